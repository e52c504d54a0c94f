// The Joliet import on discs the generator made: what comes back, block sizes and session starts,
// the Mode 2 refusal, and sessions without a readable Joliet hierarchy, which are refused whole
// and leave the generator without an imported session.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "joliet_disc.h"
#include "model/device/image_read_device.h"
#include "model/engine/ui_requests.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/tests/layout_listing.h"
#include "plugins/isogen/tests/session_fixture.h"
#include "plugins/isogen/tests/support/import_fixtures.h"
#include "plugins/isogen/tests/test_layout.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::joliet;
using device::ImageReadDevice;
using fsgen::testing::JolietDiscOptions;
using fsgen::testing::layoutItems;
using fsgen::testing::makeJolietDisc;
using fsgen::testing::RecordedMessages;
using fsgen::testing::SessionFixture;
using fsgen::testing::SourceLayout;
using fsgen::testing::TestLayout;

namespace {

class JolietImport : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    setUiRequests(&messages);
  }
  void TearDown() override {
    setUiRequests(nullptr);
    HomeFixture::TearDown();
  }
  // A fresh Joliet generator over a fresh layout, as discforge makes one.
  struct Target {
    TestLayout layout;
    CFileSystemProperties* container = nullptr;
    std::unique_ptr<FileSystem> fs{initializeFileSystem(&layout.db, &container, 18)};
  };
  ISORETURN import(Target& t, const std::vector<std::uint8_t>& disc, std::uint32_t start, DataMode mode) {
    t.container->SetDataMode(mode);
    ImageReadDevice device(disc);
    return t.fs->ImportFileSystem(nullptr, start, &device);
  }
  // Names and sizes of what a layout holds ("SUB\\NAME" -> size, -1 for a directory).
  static std::map<std::string, std::int32_t> shape(layoutdb::Database& db) {
    std::map<std::string, std::int32_t> out;
    for (const auto& [path, item] : layoutItems(db)) out[path] = item.type == 'D' ? -1 : item.size;
    return out;
  }

  RecordedMessages messages;
};

void someFiles(SourceLayout& layout) {
  layout.file("\\Annual Report 1996.doc", 3000);
  layout.file("\\README", 10);
  layout.file("\\Photos 96\\caf\xC3\xA9 \xE2\x82\xAC.txt", 5000);
  layout.file("\\Photos 96\\Nested Folder\\deep.bin", 70000);
  layout.dir("\\Empty Dir");
}

}  // namespace

TEST_F(JolietImport, RoundTripAtAnyBlockSizeAndSessionStart) {
  struct Case {
    std::uint16_t blockSize;
    std::uint32_t sessionStart;
  };
  for (const Case c : {Case{2048, 0}, Case{2048, 1000}, Case{1024, 0}, Case{512, 37}}) {
    SourceLayout source;
    someFiles(source);
    const auto disc = makeJolietDisc(source, {kMode1, c.blockSize, c.sessionStart, "Photos 96"});
    Target t;
    ASSERT_EQ(import(t, disc, c.sessionStart, kMode1), kIsoOk) << c.blockSize << " " << c.sessionStart;
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(t.fs->IsFSysImported(), 1);
    EXPECT_EQ(t.fs->GetLogicalBlockSize(), c.blockSize);
    EXPECT_STREQ(t.fs->GetVolumeLabel(), "PHOTOS96");  // the descriptor's rules on the way in
    EXPECT_EQ(shape(t.layout.db), shape(source.db)) << c.blockSize << " " << c.sessionStart;
    // Files keep their recorded blocks, counted from the disc's start.
    const auto items = layoutItems(t.layout.db);
    const auto placed = layoutItems(source.db);
    const std::int32_t S = static_cast<std::int32_t>(c.sessionStart * (2048 / c.blockSize));
    EXPECT_EQ(items.at("Annual Report 1996.doc").lbn, S + placed.at("Annual Report 1996.doc").lbn);
    EXPECT_EQ(items.at("Annual Report 1996.doc").onDisc, 1);
  }
}

TEST_F(JolietImport, Mode2LayoutRefusesSessionsOfSmallerBlocks) {
  SourceLayout source;
  someFiles(source);
  const auto disc = makeJolietDisc(source, {kMode1, 1024, 0, ""});
  Target t;
  EXPECT_EQ(import(t, disc, 0, kMode2Form1), kIsoStopped);
  EXPECT_EQ(messages.ids(), std::vector<int>{10027});
  EXPECT_EQ(t.fs->IsFSysImported(), 0);
  EXPECT_TRUE(layoutItems(t.layout.db).empty());
  EXPECT_EQ(t.fs->GetLogicalBlockSize(), 2048);
}

TEST_F(JolietImport, SessionsWithoutAReadableJolietHierarchyAreRefused) {
  SourceLayout source;
  someFiles(source);
  const auto good = makeJolietDisc(source, {});

  struct Case {
    const char* what;
    std::vector<std::uint8_t> disc;
  };
  std::vector<Case> cases;
  {
    SessionFixture iso(0, 2048);  // an ISO 9660 session: primary descriptor and terminator only
    iso.addFile(1, "FILE.TXT;1", 10);
    cases.push_back({"no supplementary descriptor", iso.build()});
  }
  {
    auto d = good;
    d[17 * 2048 + 88] = 0;  // the escape sequence is gone: not a Joliet descriptor
    cases.push_back({"supplementary descriptor without the Joliet escape", d});
  }
  cases.push_back(
      {"disc ends before the descriptors", std::vector<std::uint8_t>(good.begin(), good.begin() + 17 * 2048)});
  cases.push_back(
      {"disc ends inside the hierarchy", std::vector<std::uint8_t>(good.begin(), good.begin() + 24 * 2048)});
  {
    auto d = good;
    d[17 * 2048 + 140] = 0xFF;  // the type L table far beyond the session
    d[17 * 2048 + 141] = 0xFF;
    cases.push_back({"path table outside the session", d});
  }
  {
    // A name of 35 bytes: half a character at its end, a broken hierarchy.
    auto d = good;
    const std::string name = "Annual Report 1996.doc;1";
    std::vector<std::uint8_t> units;
    for (char ch : name) units.insert(units.end(), {0, static_cast<std::uint8_t>(ch)});
    const auto at = std::search(d.begin() + 19 * 2048, d.end(), units.begin(), units.end());
    ASSERT_NE(at, d.end());
    ASSERT_EQ(at[-1], units.size());
    at[-1] = 35;
    cases.push_back({"file name of odd length", d});
  }
  for (const Case& c : cases) {
    messages.shown.clear();
    Target t;
    EXPECT_EQ(import(t, c.disc, 0, kMode1), kIsoStopped) << c.what;
    EXPECT_EQ(t.fs->IsFSysImported(), 0) << c.what;
    EXPECT_TRUE(layoutItems(t.layout.db).empty()) << c.what;
    EXPECT_EQ(messages.ids(), std::vector<int>{1395}) << c.what;
  }
}

// The first session is ISO 9660 only, the second Joliet: the second's own descriptor set is read.
TEST_F(JolietImport, SecondSessionFindsItsOwnSupplementaryDescriptor) {
  SessionFixture first(0, 2048);
  first.addFile(1, "OLD.TXT;1", 10);
  std::vector<std::uint8_t> disc = first.build();
  SourceLayout source;
  someFiles(source);
  const std::uint32_t second = static_cast<std::uint32_t>(disc.size() / 2048) + 152;
  const auto joliet = makeJolietDisc(source, {kMode1, 2048, second, ""});
  disc.resize(std::size_t(second) * 2048, 0);
  disc.insert(disc.end(), joliet.begin() + std::size_t(second) * 2048, joliet.end());

  Target atFirst;
  EXPECT_EQ(import(atFirst, disc, 0, kMode1), kIsoStopped);
  EXPECT_EQ(atFirst.fs->IsFSysImported(), 0);
  Target atSecond;
  ASSERT_EQ(import(atSecond, disc, second, kMode1), kIsoOk);
  EXPECT_EQ(shape(atSecond.layout.db), shape(source.db));
}

// A disc made elsewhere whose directory holds two names that differ only in case: the layout
// takes them for one name, so the later comes in as "~1" instead of being left out.
TEST_F(JolietImport, NamesThatDifferOnlyInCaseBothComeIn) {
  SourceLayout source;
  source.file("\\readme.txt", 10);
  source.file("\\README.TXU", 20);
  auto disc = makeJolietDisc(source, {kMode1, 2048, 0, "Twins"});
  // "README.TXU" becomes "README.TXT" in its Joliet record.
  const std::vector<std::uint8_t> id = {0, 'R', 0, 'E', 0, 'A', 0, 'D', 0, 'M', 0, 'E', 0, '.', 0, 'T', 0, 'X', 0, 'U'};
  const auto at = std::search(disc.begin(), disc.end(), id.begin(), id.end());
  ASSERT_NE(at, disc.end());
  *(at + long(id.size()) - 1) = 'T';
  Target t;
  ASSERT_EQ(import(t, disc, 0, kMode1), kIsoOk);
  EXPECT_EQ(shape(t.layout.db), (std::map<std::string, std::int32_t>{{"README.TXT", 20}, {"readme~1.txt", 10}}));
}
