// Sessions recorded by genisoimage -J imported here: the layout against isoinfo's Joliet listing
// of the session, for a first session and for a second one behind it (a non-zero session start).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "model/device/image_read_device.h"
#include "model/engine/ui_requests.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/tests/layout_listing.h"
#include "plugins/isogen/tests/support/import_fixtures.h"
#include "plugins/isogen/tests/test_layout.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::joliet;
using device::ImageReadDevice;
using fsgen::testing::isoinfoListing;
using fsgen::testing::layoutItems;
using fsgen::testing::Listed;
using fsgen::testing::listedItem;
using fsgen::testing::TestLayout;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;

namespace {

namespace stdfs = std::filesystem;

const std::string kUnicodeName = "caf\xC3\xA9 \xE2\x82\xAC.txt";

std::vector<std::uint8_t> bytes(std::size_t n, unsigned seed) { return fsgen::testing::seededBytes(n, seed); }

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

using Quiet = fsgen::testing::RecordedMessages;

class JolietRecorded : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    setUiRequests(&quiet);
    const stdfs::path a = dir / "first", b = dir / "second";
    stdfs::create_directories(a / "Sub Dir" / "Deeper Still");
    stdfs::create_directories(b / "Photos 96");
    writeFile(a / "Annual Report 1996.doc", bytes(3000, 1));
    writeFile(a / "README", bytes(12, 2));
    writeFile(a / "Sub Dir" / "A long name with blanks and (brackets).text", bytes(70000, 3));
    writeFile(a / "Sub Dir" / kUnicodeName, bytes(5, 4));
    writeFile(a / "Sub Dir" / "Deeper Still" / "empty file", {});
    writeFile(b / "New in session two.txt", bytes(4, 5));
    writeFile(b / "Photos 96" / "Beach.jpeg", bytes(9000, 6));
  }
  void TearDown() override {
    setUiRequests(nullptr);
    HomeFixture::TearDown();
  }

  std::uint32_t make(const stdfs::path& image, std::vector<std::string> args) {
    std::vector<std::string> argv{genisoimage_, "-quiet", "-input-charset", "utf-8", "-o", image.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    return static_cast<std::uint32_t>(stdfs::file_size(image) / 2048);
  }

  // Session 1 is `first` with Joliet names unless `isoOnlyFirst`; session 2 adds `second` (Joliet).
  std::vector<std::uint8_t> twoSessions(std::uint32_t& second, bool isoOnlyFirst) {
    std::vector<std::string> first{"-V", "Photos 96", (dir / "first").string()};
    if (!isoOnlyFirst) first.insert(first.begin(), "-J");
    const std::uint32_t firstBlocks = make(dir / "s1.iso", first);
    second = firstBlocks + 152;
    make(dir / "s2.iso", {"-J", "-V", "second", "-C", "0," + std::to_string(second), "-M", (dir / "s1.iso").string(),
                          (dir / "second").string()});
    std::vector<std::uint8_t> disc = readFile(dir / "s1.iso");
    disc.resize(std::size_t(second) * 2048, 0);
    const std::vector<std::uint8_t> s2 = readFile(dir / "s2.iso");
    disc.insert(disc.end(), s2.begin(), s2.end());
    return disc;
  }

  std::map<std::string, Listed> jolietListing(const stdfs::path& image, std::uint32_t start) {
    std::vector<std::string> argv{isoinfo_, "-J", "-l", "-i", image.string()};
    if (start) argv.insert(argv.end(), {"-T", std::to_string(start)});
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    return isoinfoListing(out);
  }

  TempDir dir;
  Quiet quiet;
  std::string genisoimage_ = platform::testing::findTool("genisoimage");
  std::string isoinfo_ = platform::testing::findTool("isoinfo");
};

}  // namespace

TEST_F(JolietRecorded, ImportedLayoutIsWhatIsoinfoListsWithJoliet) {
  REQUIRE_TOOL(genisoimageTool, "genisoimage");
  REQUIRE_TOOL(isoinfoTool, "isoinfo");
  for (const bool isoOnlyFirst : {false, true}) {
    std::uint32_t second = 0;
    writeFile(dir / "disc.img", twoSessions(second, isoOnlyFirst));
    for (const std::uint32_t start : {0u, second}) {
      TestLayout layout;
      CFileSystemProperties* container = nullptr;
      std::unique_ptr<FileSystem> fs(initializeFileSystem(&layout.db, &container, 18));
      container->SetDataMode(kMode1);
      ImageReadDevice device(dir / "disc.img", {0, second});
      quiet.shown.clear();
      const ISORETURN r = fs->ImportFileSystem(nullptr, start, &device);
      if (isoOnlyFirst && start == 0) {
        // A session without Joliet descriptors is not imported as Joliet.
        EXPECT_EQ(r, kIsoStopped);
        EXPECT_EQ(fs->IsFSysImported(), 0);
        EXPECT_EQ(quiet.ids(), std::vector<int>{1395});
        continue;
      }
      ASSERT_EQ(r, kIsoOk) << "session at " << start;
      EXPECT_EQ(fs->IsFSysImported(), 1);
      EXPECT_STREQ(fs->GetVolumeLabel(), start ? "SECOND" : "PHOTOS96");

      std::map<std::string, Listed> imported;
      for (const auto& [path, item] : layoutItems(layout.db)) {
        if (item.type == 'F') {
          EXPECT_EQ(item.onDisc, 1) << path;
        }
        if (ascii(path)) {
          imported[path] = listedItem(item.type, item.size, item.lbn);
        }
      }
      std::map<std::string, Listed> listed;
      for (const auto& [path, l] : jolietListing(dir / "disc.img", start))
        if (ascii(path)) listed[path] = l;
      ASSERT_GE(listed.size(), 6u);
      EXPECT_EQ(imported, listed) << "session at " << start;

      const auto items = layoutItems(layout.db);
      if (!start) {
        // The name beyond ASCII, which isoinfo cannot print, comes back as it was written. (The
        // second session holds the first one's files under the names genisoimage reads back.)
        ASSERT_TRUE(items.count("Sub Dir\\" + kUnicodeName));
        EXPECT_EQ(items.at("Sub Dir\\" + kUnicodeName).size, 5);
        EXPECT_TRUE(items.count("Sub Dir\\A long name with blanks and (brackets).text"));
      } else {
        ASSERT_TRUE(items.count("New in session two.txt"));
        EXPECT_GE(items.at("Photos 96\\Beach.jpeg").lbn, std::int32_t(second));
        // The first session's files stay where they were recorded.
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const auto& kv) {
          return kv.second.type == 'F' && kv.second.lbn < std::int32_t(second);
        }));
      }
    }
  }
}
