// The builder against a stand-in discforge: what a whole creation puts where (fixed sectors,
// tracks, file numbers, data modes, the rewritten INFO.VCD, PSD.VCD and ENTRIES.VCD), and how each
// failure ends it: the message, no recording, and the clean-up all the same.
#include "apps/vcdforge/build/builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "apps/vcdforge/build/tests/builder_fixture.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using testing::FakeChannel;
using testing::FakeDiscforge;

using testing::BuilderTest;

// Dispatch ids of the file object's setters, as the fake keeps them.
enum {
  kDataMode = 4,
  kFixedBlock = 14,
  kNonDeletable = 15,
  kFixedTrack = 17,
  kSubheaders = 21,
  kPhysical = 210,
  kFileNumber = 24
};

TEST_F(BuilderTest, ACreationPlacesEveryFileAndCompletesItsTables) {
  trackAndSegment();
  doc->m_strVolumeLabel = "VIDEOCD";
  ASSERT_EQ(create(), 1) << ::testing::PrintToString(shown());
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(shown());
  for (const char* c : {"NewLayout", "DiscFormat 5", "SetForegroundWindow", "CreateCD", "ShowWindow 0"})
    EXPECT_TRUE(called(c)) << c;
  // ISO 9660 with 8.3 names, the layout's label; no publisher given, none set.
  EXPECT_TRUE(called("filesystem.11 1"));
  EXPECT_TRUE(called("filesystem.5 VIDEOCD"));
  EXPECT_FALSE(called("filesystem.6 "));
  for (const char* dir : {"\\VCD", "\\CDDA", "\\CDI", "\\KARAOKE", "\\MPEGAV", "\\SEGMENT"})
    EXPECT_TRUE(df.dirs.count(dir)) << dir;

  const struct {
    const char* name;
    std::int64_t sector;
  } vcd[] = {{"INFO.VCD", 150}, {"ENTRIES.VCD", 151}, {"LOT.VCD", 152}, {"PSD.VCD", 184}};
  for (const auto& f : vcd) {
    EXPECT_EQ(df.prop("\\VCD", f.name, kFixedBlock), f.sector) << f.name;
    EXPECT_EQ(df.prop("\\VCD", f.name, kNonDeletable), 1) << f.name;
    EXPECT_EQ(df.prop("\\VCD", f.name, kDataMode), -1) << f.name;
  }
  // The segment: 3 sectors in the first slot, at 225 (a PSD of 32 bytes), Form 2, file number 1.
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kFixedBlock), 225);
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kDataMode), 3);
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kPhysical), 3 * 2332);
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kFileNumber), 1);
  EXPECT_EQ(df.find("\\SEGMENT", "ITEM0001.DAT")->size, 3 * 2048);
  // The track: 30 + 10 + 45 sectors, track 2, file number 1, no fixed sector.
  EXPECT_EQ(df.prop("\\MPEGAV", "MUSIC01.DAT", kFixedTrack), 2);
  EXPECT_EQ(df.prop("\\MPEGAV", "MUSIC01.DAT", kFileNumber), 1);
  EXPECT_EQ(df.prop("\\MPEGAV", "MUSIC01.DAT", kPhysical), 85 * 2332);
  EXPECT_EQ(df.prop("\\MPEGAV", "MUSIC01.DAT", kFixedBlock), -1);

  // discforge called back with the track at 4,350: the entry 02 01 00 00.
  EXPECT_TRUE(posted);
  const Bytes entries = generated("\\VCD", "ENTRIES.VCD");
  ASSERT_EQ(entries.size(), 2048u);
  EXPECT_EQ(Bytes(entries.begin() + 10, entries.begin() + 16), (Bytes{0, 1, 2, 1, 0, 0}));
  // INFO.VCD's segment table: one slot; the first segment at 225 (00 05 00).
  const Bytes info = generated("\\VCD", "INFO.VCD");
  ASSERT_EQ(info.size(), 2048u);
  EXPECT_EQ(Bytes(info.begin() + 48, info.begin() + 51), (Bytes{0, 5, 0}));
  EXPECT_EQ(Bytes(info.begin() + 54, info.begin() + 56), (Bytes{0, 1}));
  EXPECT_EQ(info[56] & 0x20, 0);
  // PSD.VCD rewritten with the play item numbers: the track 2, the segment 1000.
  const Bytes psd = generated("\\VCD", "PSD.VCD");
  ASSERT_EQ(psd.size(), 32u);
  EXPECT_EQ(Bytes(psd.begin() + 14, psd.begin() + 18), (Bytes{0, 2, 0x03, 0xE8}));
  // The converted files stay for discforge; the creation's own data is gone.
  EXPECT_EQ(pt::readFile(df.find("\\MPEGAV", "MUSIC01.DAT")->source).size(), 85u * 2332);
  EXPECT_FALSE(doc->m_pBuildItems);
}

TEST_F(BuilderTest, AnImageIsAskedForWithItsPath) {
  trackAndSegment();
  const std::string image = (home() / "disc.cif").string();
  ASSERT_EQ(create(image), 1);
  EXPECT_TRUE(called("CreateImage " + image));
  EXPECT_FALSE(called("CreateCD"));
  EXPECT_EQ(ImageFilePath("/a/disc"), "/a/disc.cif");
  EXPECT_EQ(ImageFilePath("/a/disc.CiF"), "/a/disc.CiF");
  EXPECT_EQ(ImageFilePath("/a/disc.img"), "/a/disc.img.cif");
}

// Each failure: the messages shown, and discforge never asked to record; the clean-up runs.
TEST_F(BuilderTest, FailuresEndTheCreationWithTheirMessagesAndAlwaysCleanUp) {
  const struct Case {
    const char* name;
    std::function<void(BuilderTest&)> arrange;
    std::vector<int> messages;
    bool recorded;
  } cases[] = {
      {"discforge's recording raises", [](BuilderTest& t) { t.df.failAt = "CreateCD"; }, {IDS_OLE_ERROR}, false},
      {"discforge answers failure", [](BuilderTest& t) { t.df.created = false; }, {}, true},
      {"new layout refused",
       [](BuilderTest& t) { t.df.failAt = "NewLayout"; },
       {IDS_OLE_ERROR, IDS_BUILD_FAILED},
       false},
      {"INFO.VCD refused",
       [](BuilderTest& t) { t.df.refuse = {"INFO.VCD"}; },
       {IDS_ADD_FILE_FAILED, IDS_BUILD_FAILED},
       false},
      {"a segment added but not found to place",
       [](BuilderTest& t) { t.df.vanish = {"ITEM0001.DAT"}; },
       {IDS_ADD_FILE_FAILED, IDS_BUILD_FAILED},
       false},
      {"a track refused", [](BuilderTest& t) { t.df.refuse = {"MUSIC01.DAT"}; }, {IDS_BUILD_FAILED}, false},
      {"directories refused",
       [](BuilderTest& t) { t.df.failAt = "SetCurrentDir1 \\CDDA"; },
       {IDS_OLE_ERROR, IDS_BUILD_FAILED},
       false},
      {"an input emptied after collection",
       [](BuilderTest& t) { pt::writeFile(t.clips / "STILL.MPG", Bytes()); },
       {IDS_BUILD_FAILED},
       false},
  };
  for (const Case& c : cases) {
    SetUp();
    ui.messages.clear();
    df = FakeDiscforge{};
    trackAndSegment();
    c.arrange(*this);
    EXPECT_EQ(create(), 0) << c.name;
    EXPECT_EQ(shown(), c.messages) << c.name;
    EXPECT_EQ(called("CreateCD"), c.recorded) << c.name;
    EXPECT_TRUE(called("ShowWindow 0")) << c.name;
    EXPECT_FALSE(doc->m_pBuildItems) << c.name;
    TearDown();
  }
}

TEST_F(BuilderTest, ASecondCreationRemovesTheFirstOnesFiles) {
  trackAndSegment();
  ASSERT_EQ(create(), 1);
  const std::string firstTrack = df.find("\\MPEGAV", "MUSIC01.DAT")->source;
  ASSERT_TRUE(fs::exists(firstTrack));
  ASSERT_EQ(create(), 1);
  EXPECT_FALSE(fs::exists(firstTrack));
  EXPECT_TRUE(fs::exists(df.find("\\MPEGAV", "MUSIC01.DAT")->source));
}

// Root files whose names shorten alike (info.txt from two folders) both reach the root, each
// under its own name, and the volume descriptor names each; one file chosen twice goes once.
TEST_F(BuilderTest, RootFilesThatShortenAlikeAreKeptApart) {
  trackAndSegment();
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(home() / folder);
    std::ofstream(home() / folder / "info.txt") << "notes of " << folder;
  }
  doc->m_strCopyrightFile = (home() / "a" / "info.txt").string();
  doc->m_strAbstractFile = (home() / "b" / "info.txt").string();
  doc->m_strBibliographyFile = (home() / "a" / "info.txt").string();
  ASSERT_EQ(create(), 1) << ::testing::PrintToString(shown());
  ASSERT_TRUE(df.find("\\", "INFO.TXT"));
  ASSERT_TRUE(df.find("\\", "INFO_2.TXT"));
  EXPECT_EQ(df.find("\\", "INFO.TXT")->source, doc->m_strCopyrightFile);
  EXPECT_EQ(df.find("\\", "INFO_2.TXT")->source, doc->m_strAbstractFile);
  EXPECT_EQ(df.dirs["\\"].size(), 2u);
  // One field names the second file (the volume's fields are given more than once).
  std::set<std::string> named;
  for (const std::string& c : df.calls)
    if (c.rfind("filesystem.", 0) == 0 && c.find("INFO_2.TXT") != std::string::npos) named.insert(c);
  EXPECT_EQ(named.size(), 1u);
}

TEST_F(BuilderTest, CdiFilesFollowTheSegmentsByKindWithTheirFlags) {
  trackAndSegment();
  const fs::path folder = home() / "cdi";
  fs::create_directories(folder);
  CdiFileList cdi;
  cdi.LoadDefaults(folder.string());
  const std::map<std::string, std::size_t> sizes = {
      {"cdi_vcd.app", 5000}, {"cdi_font.fnt", 2048}, {"cdi_cc.fnt", 100},  {"cdi_pvol.dat", 10},
      {"cdi_nvol.dat", 10},  {"cdi_a32.rtf", 2333},  {"cdi_bum.dat", 2332}};
  for (const auto& [name, size] : sizes) pt::writeFile(folder / name, Bytes(size, 1));
  ASSERT_EQ(create("", &cdi), 1) << ::testing::PrintToString(shown());
  EXPECT_TRUE(called("filesystem.9 CDI/CDI_VCD.APP;1"));  // as the disc names the file
  // After the one segment slot (225 to 374): the start-up file, the real-time files, the others.
  const struct {
    const char* name;
    std::int64_t sector, mode, number;
  } want[] = {{"CDI_VCD.APP", 375, -1, -1},  {"CDI_A32.RTF", 378, 100, 1}, {"CDI_BUM.DAT", 380, 3, 1},
              {"CDI_FONT.FNT", 381, -1, -1}, {"CDI_CC.FNT", 382, -1, -1},  {"CDI_PVOL.DAT", 383, -1, -1},
              {"CDI_NVOL.DAT", 384, -1, -1}};
  for (const auto& w : want) {
    EXPECT_EQ(df.prop("\\CDI", w.name, kFixedBlock), w.sector) << w.name;
    EXPECT_EQ(df.prop("\\CDI", w.name, kDataMode), w.mode) << w.name;
    EXPECT_EQ(df.prop("\\CDI", w.name, kFileNumber), w.number) << w.name;
  }
  EXPECT_EQ(df.find("\\CDI", "CDI_A32.RTF")->size, 2048);

  // One file missing: message 159 alone, and nothing recorded.
  fs::remove(folder / "cdi_pvol.dat");
  ui.messages.clear();
  df.calls.clear();
  EXPECT_EQ(create("", &cdi), 0);
  EXPECT_EQ(shown(), std::vector<int>{IDS_CDI_FILE_MISSING});
  EXPECT_NE(ui.messages[0].text.find((folder / "cdi_pvol.dat").string()), std::string::npos);
  // It says how to go on without the player.
  EXPECT_NE(ui.messages[0].text.find("clear \"Include CD-I player application on Video CDs\""), std::string::npos)
      << ui.messages[0].text;
  EXPECT_FALSE(called("CreateCD"));

  // Two files that the disc names alike (cdi_bum.dat and CDI_BUM.DAT from another folder): the
  // second cannot go under the name a player asks for, and the user is told; nothing recorded.
  pt::writeFile(folder / "cdi_pvol.dat", Bytes(10, 1));
  fs::create_directories(home() / "other");
  pt::writeFile(home() / "other" / "CDI_BUM.DAT", Bytes(2332, 2));
  cdi.Add((home() / "other" / "CDI_BUM.DAT").string(), kCdiNormal);
  ui.messages.clear();
  df.calls.clear();
  EXPECT_EQ(create("", &cdi), 0);
  EXPECT_EQ(shown(), std::vector<int>{IDS_ADD_FILE_FAILED});
  EXPECT_FALSE(called("CreateCD"));
}

TEST_F(BuilderTest, ASegmentOverItsSlotsIsReportedBeforeItIsAdded) {
  // 256 slots of 150 sectors: one more than the item's number holds.
  const int track = item("MOVIE.MPG", 10, 300), seg = item("LONG.MPG", 255 * 150 + 1, 20);
  playList({std::uint16_t(track), std::uint16_t(seg)});
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(shown(), (std::vector<int>{IDS_SEGMENT_TOO_LONG, IDS_BUILD_FAILED}));
  EXPECT_EQ(df.find("\\SEGMENT", "ITEM0001.DAT"), nullptr);
  EXPECT_FALSE(called("CreateCD"));
}

}  // namespace
}  // namespace vcdforge
