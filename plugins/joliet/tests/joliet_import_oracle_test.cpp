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

namespace {

// pycdlib reads the Joliet tree of the session whose descriptors are at block 16: one line per
// file, its identifier's bytes as recorded (UTF-16BE, version included) in hex, its extent and
// its length.
const char* const kPycdlibJolietFiles =
    "import sys, pycdlib\n"
    "p = pycdlib.PyCdlib()\n"
    "p.open(sys.argv[1])\n"
    "def walk(rec):\n"
    "    for c in rec.children:\n"
    "        if c is None or c.is_dot() or c.is_dotdot():\n"
    "            continue\n"
    "        if c.is_dir():\n"
    "            walk(c)\n"
    "        else:\n"
    "            print(c.file_identifier().hex(), c.extent_location(), c.get_data_length())\n"
    "walk(p.joliet_vd.root_directory_record())\n";

std::vector<std::string> outputLines(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// UTF-16BE of an ASCII name, as a Joliet record holds it, in hex.
std::string jolietHex(const std::string& ascii) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : ascii) out += std::string("00") + digits[c >> 4] + digits[c & 15];
  return out;
}

}  // namespace

// Names that end in dots or hold dots and blanks, recorded on Joliet and imported: each comes back
// under the name it was written for (the '.' a name without one is given is the only one dropped),
// and the next session generated from the imported layout writes every identifier as the first
// did, so pycdlib's identifiers and xorriso's names are the same in both sessions.
TEST_F(JolietRecorded, ImportedNamesOfDotsAndBlanksAreWrittenAgainAsTheyWere) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  struct Case {
    std::string name;      // in the first session's layout
    std::string recorded;  // its Joliet identifier
    std::string imported;  // the name it comes back as
  };
  const std::string n63(63, 'n'), m62(62, 'm');
  const std::vector<Case> cases = {
      {". ..", ". ..;1", ". .."},
      {". .", ". .;1", ". ."},
      {"a..", "a..;1", "a.."},
      {"..a", "..a;1", "..a"},
      {".. .", ".. .;1", ".. ."},
      {"a . b", "a . b;1", "a . b"},
      {"x.y.", "x.y.;1", "x.y."},
      {"b", "b.;1", "b"},
      {"c d.txt", "c d.txt;1", "c d.txt"},
      {"abc .", "abc .;1", "abc "},  // the one '.' taken for the one a name without any is given
      {m62 + "..", m62 + "..;1", m62 + ".."},
      {n63 + "a", n63 + "a.;1", n63 + "a"},
      {n63 + "b", n63 + "b.;1", n63 + "b"},
      {"sub\\z..", "z..;1", "sub\\z.."},
  };
  SourceLayout first;
  for (std::size_t i = 0; i < cases.size(); ++i) first.file("\\" + cases[i].name, bytes(100 + i, unsigned(30 + i)));
  const std::vector<std::uint8_t> s1 = makeJolietDisc(first, {kMode1, 2048, 0, "Dots"});
  const std::uint32_t second = static_cast<std::uint32_t>(s1.size() / 2048) + 152;

  SourceLayout next;
  CFileSystemProperties* container = nullptr;
  std::unique_ptr<JolietFileSys> fs(static_cast<JolietFileSys*>(initializeFileSystem(&next.db, &container, 18)));
  container->SetDataMode(kMode1);
  {
    ImageReadDevice device(s1);
    ASSERT_EQ(fs->ImportFileSystem(nullptr, 0, &device), kIsoOk);
  }
  std::map<std::string, std::int32_t> imported, written;
  for (const auto& [path, item] : layoutItems(next.db))
    if (item.type == 'F') imported[path] = item.size;
  for (std::size_t i = 0; i < cases.size(); ++i) written[cases[i].imported] = std::int32_t(100 + i);
  EXPECT_EQ(imported, written) << "every file under the name it was written for";

  {
    fsgen::testing::RecordingDisc disc;
    disc.sessionStart = second;
    fsgen::testing::ScriptedQuestions questions;
    fsgen::testing::TestOwner owner(next.folder() / "fsys.img");
    engine::CVbt worker(&owner);
    ASSERT_EQ(fsgen::testing::runGeneration(worker, *fs, disc, questions), 0u);
  }
  std::vector<std::uint8_t> image = s1;
  image.resize(std::size_t(second) * 2048, 0);
  const std::vector<std::uint8_t> s2 = readFile(next.folder() / "fsys.img");
  image.insert(image.end(), s2.begin(), s2.end());
  image.resize(std::size_t(second + fs->sessionEndBlock()) * 2048, 0);
  writeFile(dir / "disc.img", image);
  writeFile(dir / "s1.img", s1);
  // The last session as a reader that mounts it sees it: its descriptors at block 16.
  for (std::size_t b = 16; (second + b + 1) * 2048 <= image.size(); ++b) {
    std::copy_n(image.begin() + long((second + b) * 2048), 2048, image.begin() + long(b * 2048));
    if (image[b * 2048] == 255) break;
  }
  writeFile(dir / "last.img", image);

  const auto pycdlib = [&](const stdfs::path& disc) {
    return outputLines({python, "-c", kPycdlibJolietFiles, disc.string()});
  };
  const std::vector<std::string> before = pycdlib(dir / "s1.img");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto it = std::find_if(before.begin(), before.end(), [&](const std::string& line) {
      return line.rfind(jolietHex(cases[i].recorded) + " ", 0) == 0;
    });
    EXPECT_NE(it, before.end()) << cases[i].name << " is recorded as " << cases[i].recorded;
  }
  EXPECT_EQ(before.size(), cases.size());
  EXPECT_EQ(pycdlib(dir / "last.img"), before) << "the identifiers of the next session";

  const auto xorrisoFound = [&](const std::vector<std::string>& load) {
    std::vector<std::string> argv{xorriso, "-abort_on", "FAILURE"};
    argv.insert(argv.end(), load.begin(), load.end());
    argv.insert(argv.end(), {"-indev", (dir / "disc.img").string(), "-find", "/", "-type", "f"});
    std::vector<std::string> lines;
    for (const std::string& line : outputLines(argv))
      if (line.rfind("'/", 0) == 0) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> firstFound = xorrisoFound({"-load", "sbsector", "0"});
  EXPECT_EQ(firstFound.size(), cases.size());
  EXPECT_EQ(xorrisoFound({"-load", "sbsector", std::to_string(second)}), firstFound) << "the names xorriso reads";
}
