// The builder against a stand-in discforge: what a whole creation puts where (fixed sectors,
// tracks, file numbers, data modes, the rewritten INFO.VCD, PSD.VCD and ENTRIES.VCD), and how each
// failure ends it: the message, no recording, and the clean-up all the same.
#include "vcdforge/build/builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "vcdforge/build/tests/fake_discforge.h"
#include "vcdforge/model/strings.h"
#include "vcdforge/model/tests/fakes.h"
#include "vcdforge/model/tests/temp_fakes.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using testing::FakeChannel;
using testing::FakeDiscforge;

// An MPEG-1 system stream of `packs` video packs of 2,324 bytes.
Bytes stream(int packs) {
  // Each pack is exactly one Form 2 sector's data, so `packs` is also the number of sectors. The
  // rate bytes 80 1B 91 read as 27 * 128 + 72 = 3528, the rate the conversion wants, and the 0x55
  // filling cannot form a start code by chance.
  Bytes out;
  for (int i = 0; i < packs; ++i) {
    Bytes p{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, 0xE0, 0x09, 0x06};
    p.resize(2324, 0x55);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Fixture with a document over fake volumes, encoder and temp services, and one fake discforge
// that keeps the files and calls of a creation. A test adds items and a play list, runs
// `create()`, then reads `df` and `ui.messages`. The members are public because the failure cases
// reach them through a `BuilderTest&`, which protected access would not allow from a derived test.
class BuilderTest : public pt::HomeFixture {
 public:
  void SetUp() override {
    HomeFixture::SetUp();
    // Mounted before `FromPath` looks `clips` up in the volumes; its result is used below without
    // a check.
    volumes.Mount("/", "ROOT", 1);
    clips = home() / "clips";
    temp = home() / "temp";
    fs::create_directories(clips);
    fs::create_directories(temp);
    // The temp folder gets a mount with free space of its own, which the `CTempDirSet` made in
    // `create()` finds through `temps`.
    temps.mounts[temp.string()] = "/t";
    temps.freeByMount["/t"] = 1000;
    CReelfxDoc::Services s;
    s.ui = &ui;
    s.volumes = &volumes;
    s.encoder = &encoder;
    doc = std::make_unique<CReelfxDoc>(s);
    doc->m_drives.AddDrive(*SourceDrive::FromPath(clips.string(), volumes));
    doc->m_strAlbumId = "ALBUM";
  }
  // A conforming MPEG system stream: 30 frames or more make a track, fewer a segment.
  int item(const std::string& name, int packs, std::uint32_t frames) {
    // Writes the clip to disk as well as describing it in the document. The counts are
    // independent: `packs` sets the sectors the file needs, `frames` whether it becomes a track or
    // a segment. Returns the index that play lists refer to.
    auto r = std::make_unique<CMPEGRes>(kMediaMpegSystem);
    r->frameCount = frames;
    r->audioBitRate = 224000;
    r->videoBitRate = 1150000;
    r->sourcePath = (clips / name).string();
    pt::writeFile(r->sourcePath, stream(packs));
    const int res = doc->m_resources.Add(std::move(r));
    auto p = std::make_unique<CPlayItem>();
    p->name = name;
    // References count from 1, so the index is stored plus one.
    p->resourceRef = std::uint16_t(res + 1);
    p->SetOutputFormat(kNtsc);
    p->itemFlags |= 1;
    return doc->m_playItems.AddItem(std::move(p));
  }
  void playList(std::vector<std::uint16_t> items) {
    auto l = std::make_unique<CPSDPlayList>();
    l->playItems = std::move(items);
    doc->m_lists.AddList(std::move(l));
  }
  // A track of 10 packs and a segment of 3, played in one list.
  void trackAndSegment() {
    const int track = item("MOVIE.MPG", 10, 300), seg = item("STILL.MPG", 3, 1);
    playList({std::uint16_t(track), std::uint16_t(seg)});
  }
  // Runs a whole creation and returns the builder's answer, 1 for success and 0 for failure. An
  // empty `image` records a disc, a path makes an image file. It clears neither `df` nor
  // `ui.messages`, so a test that creates twice has to do so itself where it matters.
  int create(const std::string& image = "", const CdiFileList* cdi = nullptr) {
    autoclient::ICDWriterDoc d(std::make_unique<FakeChannel>(df, "/doc"));
    autoclient::IAutoView v(std::make_unique<FakeChannel>(df, "/view"));
    autoclient::IAutoFilePriorities p(std::make_unique<FakeChannel>(df, "/priorities"));
    CVcdBuilder::Options o;
    o.cdi = cdi;
    // Every creation gets a new `CTempDirSet`, but over the same temp folder and the same profile.
    o.makeTempDirs = [this] {
      platform::Profile profile("Software\\Halvane Corp\\Reelforge");
      return std::make_unique<CTempDirSet>(profile, temps, temp.string(), std::nullopt);
    };
    CVcdBuilder builder(*doc, {d, v, p}, ui, &encoder, o);
    // Refers to the local `builder`, so it is good only during this call; the next `create()`
    // replaces it.
    df.onCreate = [&] { posted = builder.PostDiscCreation(); };
    // The steps run straight through on this thread, without the progress dialog.
    return builder.CreateFromLayout(image, [&](CVcdBuilder& b) { return RunBuildSteps(b, ui, {}); });
  }
  // The ids of the messages in the order shown, so that a comparison checks the order and the
  // count too.
  std::vector<int> shown() const {
    std::vector<int> ids;
    for (const auto& m : ui.messages) ids.push_back(m.id);
    return ids;
  }
  // Compares the whole text of a call, arguments included: "CreateImage" alone does not match a
  // logged "CreateImage /a/disc.cif".
  bool called(const std::string& call) const {
    return std::find(df.calls.begin(), df.calls.end(), call) != df.calls.end();
  }
  // Reads what the file holds now, so it shows the tables as they were left after the callback. A
  // file that was not added gives no bytes; the tests check the size before they take ranges from
  // the result.
  Bytes generated(const std::string& dir, const std::string& name) {
    testing::FakeFile* f = df.find(dir, name);
    return f ? pt::readFile(f->source) : Bytes();
  }

  testing::FakeVolumes volumes;
  testing::FakeUi ui;
  testing::FakeEncoder encoder;
  testing::FakeTempServices temps;
  FakeDiscforge df;
  bool posted = false;
  fs::path clips, temp;
  std::unique_ptr<CReelfxDoc> doc;
};

// Dispatch ids of the file object's setters, as the fake keeps them.
enum { kDataMode = 4, kFixedBlock = 14, kNonDeletable = 15, kFixedTrack = 17, kSubheaders = 21, kPhysical = 210,
       kFileNumber = 24 };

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
    // LOT.VCD begins at 152 and PSD.VCD at 184, which leaves 32 sectors for the former. The -1
    // expected for the data mode below means that none was set.
    EXPECT_EQ(df.prop("\\VCD", f.name, kFixedBlock), f.sector) << f.name;
    EXPECT_EQ(df.prop("\\VCD", f.name, kNonDeletable), 1) << f.name;
    EXPECT_EQ(df.prop("\\VCD", f.name, kDataMode), -1) << f.name;
  }
  // The segment: 3 sectors in the first slot, at 225 (a PSD of 32 bytes), Form 2, file number 1.
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kFixedBlock), 225);
  EXPECT_EQ(df.prop("\\SEGMENT", "ITEM0001.DAT", kDataMode), 3);
  // Two measures of the same 3 sectors: the converted file has 2332 bytes in each, an 8-byte
  // subheader and 2324 of data, while the size given for the file counts 2048 for each.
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
  // The first two bytes are the number of entries, 1; then come the track, 2, and its address as
  // minute, second and frame: 4350 + 150 = 4500 frames, at 75 a second 60 seconds, so 01 00 00.
  EXPECT_EQ(Bytes(entries.begin() + 10, entries.begin() + 16), (Bytes{0, 1, 2, 1, 0, 0}));
  // INFO.VCD's segment table: one slot; the first segment at 225 (00 05 00).
  const Bytes info = generated("\\VCD", "INFO.VCD");
  ASSERT_EQ(info.size(), 2048u);
  // The same reckoning for the segment: 225 + 150 = 375 frames, which is 5 seconds, so 00 05 00.
  EXPECT_EQ(Bytes(info.begin() + 48, info.begin() + 51), (Bytes{0, 5, 0}));
  EXPECT_EQ(Bytes(info.begin() + 54, info.begin() + 56), (Bytes{0, 1}));
  EXPECT_EQ(info[56] & 0x20, 0);
  // PSD.VCD rewritten with the play item numbers: the track 2, the segment 1000.
  const Bytes psd = generated("\\VCD", "PSD.VCD");
  ASSERT_EQ(psd.size(), 32u);
  // Each number takes two bytes, the high one first: 03 E8 is 3 * 256 + 232 = 1000.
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
  // The ending is matched without regard to case and a name that has it is left as it is; another
  // extension is kept, with ".cif" put after it.
  EXPECT_EQ(ImageFilePath("/a/disc"), "/a/disc.cif");
  EXPECT_EQ(ImageFilePath("/a/disc.CiF"), "/a/disc.CiF");
  EXPECT_EQ(ImageFilePath("/a/disc.img"), "/a/disc.img.cif");
}

// Each failure: the messages shown, and discforge never asked to record; the clean-up runs.
TEST_F(BuilderTest, FailuresEndTheCreationWithTheirMessagesAndAlwaysCleanUp) {
  // `arrange` spoils one thing just before the creation. `recorded` tells whether "CreateCD" is in
  // the log: it is when discforge merely answers failure, which also shows no message, but not
  // when the call raises.
  const struct Case {
    const char* name;
    std::function<void(BuilderTest&)> arrange;
    std::vector<int> messages;
    bool recorded;
  } cases[] = {
      {"discforge's recording raises", [](BuilderTest& t) { t.df.failAt = "CreateCD"; }, {IDS_OLE_ERROR}, false},
      {"discforge answers failure", [](BuilderTest& t) { t.df.created = false; }, {}, true},
      {"new layout refused", [](BuilderTest& t) { t.df.failAt = "NewLayout"; }, {IDS_OLE_ERROR, IDS_BUILD_FAILED},
       false},
      {"INFO.VCD refused", [](BuilderTest& t) { t.df.refuse = {"INFO.VCD"}; },
       {IDS_ADD_FILE_FAILED, IDS_BUILD_FAILED}, false},
      {"a segment added but not found to place",
       [](BuilderTest& t) { t.df.vanish = {"ITEM0001.DAT"}; }, {IDS_ADD_FILE_FAILED, IDS_BUILD_FAILED}, false},
      {"a track refused", [](BuilderTest& t) { t.df.refuse = {"MUSIC01.DAT"}; }, {IDS_BUILD_FAILED}, false},
      {"directories refused", [](BuilderTest& t) { t.df.failAt = "SetCurrentDir1 \\CDDA"; },
       {IDS_OLE_ERROR, IDS_BUILD_FAILED}, false},
      {"an input emptied after collection",
       [](BuilderTest& t) { pt::writeFile(t.clips / "STILL.MPG", Bytes()); }, {IDS_BUILD_FAILED}, false},
  };
  for (const Case& c : cases) {
    // The cases share one test, so each sets the fixture up again for a fresh document and fresh
    // clips. `SetUp` leaves the messages and the fake discforge as they were; these two are
    // cleared by hand.
    SetUp();
    ui.messages.clear();
    df = FakeDiscforge{};
    trackAndSegment();
    // Has to follow `trackAndSegment()`, which writes the clips: the last case empties STILL.MPG,
    // and would otherwise find it written anew.
    c.arrange(*this);
    EXPECT_EQ(create(), 0) << c.name;
    EXPECT_EQ(shown(), c.messages) << c.name;
    EXPECT_EQ(called("CreateCD"), c.recorded) << c.name;
    // Hiding discforge's window and dropping the build items are the signs of the clean-up,
    // expected after each failure however early it came.
    EXPECT_TRUE(called("ShowWindow 0")) << c.name;
    EXPECT_FALSE(doc->m_pBuildItems) << c.name;
    TearDown();
  }
}

TEST_F(BuilderTest, ASecondCreationRemovesTheFirstOnesFiles) {
  trackAndSegment();
  ASSERT_EQ(create(), 1);
  // Copied before the second creation, which gives the track in `df` a new source.
  const std::string firstTrack = df.find("\\MPEGAV", "MUSIC01.DAT")->source;
  ASSERT_TRUE(fs::exists(firstTrack));
  ASSERT_EQ(create(), 1);
  EXPECT_FALSE(fs::exists(firstTrack));
  EXPECT_TRUE(fs::exists(df.find("\\MPEGAV", "MUSIC01.DAT")->source));
}

TEST_F(BuilderTest, CdiFilesFollowTheSegmentsByKindWithTheirFlags) {
  trackAndSegment();
  const fs::path folder = home() / "cdi";
  fs::create_directories(folder);
  CdiFileList cdi;
  cdi.LoadDefaults(folder.string());
  // The sizes are picked around the sector limits: 5000 bytes take 3 sectors of 2048, and 2048
  // bytes just one. The two files with a data mode count in 2332 bytes, so 2333 take 2 sectors and
  // 2332 one.
  const std::map<std::string, std::size_t> sizes = {{"cdi_vcd.app", 5000}, {"cdi_font.fnt", 2048},
                                                    {"cdi_cc.fnt", 100},   {"cdi_pvol.dat", 10},
                                                    {"cdi_nvol.dat", 10},  {"cdi_a32.rtf", 2333},
                                                    {"cdi_bum.dat", 2332}};
  for (const auto& [name, size] : sizes) pt::writeFile(folder / name, Bytes(size, 1));
  ASSERT_EQ(create("", &cdi), 1) << ::testing::PrintToString(shown());
  EXPECT_TRUE(called("filesystem.9 CDI/cdi_vcd.app;1"));
  // After the one segment slot (225 to 374): the start-up file, the real-time files, the others.
  const struct {
    const char* name;
    std::int64_t sector, mode, number;
  } want[] = {{"CDI_VCD.APP", 375, -1, -1}, {"CDI_A32.RTF", 378, 100, 1}, {"CDI_BUM.DAT", 380, 3, 1},
              {"CDI_FONT.FNT", 381, -1, -1}, {"CDI_CC.FNT", 382, -1, -1}, {"CDI_PVOL.DAT", 383, -1, -1},
              {"CDI_NVOL.DAT", 384, -1, -1}};
  // Each file starts where the one before it ends: 375 + 3 = 378, then 378 + 2 = 380, 380 + 1 =
  // 381, and one sector for each of the rest. A -1 stands for a mode or file number that was not
  // set.
  for (const auto& w : want) {
    EXPECT_EQ(df.prop("\\CDI", w.name, kFixedBlock), w.sector) << w.name;
    EXPECT_EQ(df.prop("\\CDI", w.name, kDataMode), w.mode) << w.name;
    EXPECT_EQ(df.prop("\\CDI", w.name, kFileNumber), w.number) << w.name;
  }
  // Of the 2333 bytes one whole sector of 2332 counts, as 2048, although the file is given two
  // sectors on the disc.
  EXPECT_EQ(df.find("\\CDI", "CDI_A32.RTF")->size, 2048);

  // One file missing: message 159 alone, and nothing recorded.
  fs::remove(folder / "cdi_pvol.dat");
  // The first creation succeeded and logged its "CreateCD", so the log must be emptied for the
  // check below to tell anything.
  ui.messages.clear();
  df.calls.clear();
  EXPECT_EQ(create("", &cdi), 0);
  EXPECT_EQ(shown(), std::vector<int>{IDS_CDI_FILE_MISSING});
  // The message has to name the missing file with its full path.
  EXPECT_NE(ui.messages[0].text.find((folder / "cdi_pvol.dat").string()), std::string::npos);
  EXPECT_FALSE(called("CreateCD"));
}

// The clip has 255 * 150 + 1 = 38251 packs of one sector each: 38250 fill 255 slots and the last
// one opens slot 256. Its 20 frames, fewer than 30, make it a segment.
TEST_F(BuilderTest, ASegmentOverItsSlotsIsReportedBeforeItIsAdded) {
  // 256 slots of 150 sectors: one more than the item's number holds.
  const int track = item("MOVIE.MPG", 10, 300), seg = item("LONG.MPG", 255 * 150 + 1, 20);
  playList({std::uint16_t(track), std::uint16_t(seg)});
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(shown(), (std::vector<int>{IDS_SEGMENT_TOO_LONG, IDS_BUILD_FAILED}));
  // The file must never have reached discforge: the length is checked ahead of the adding.
  EXPECT_EQ(df.find("\\SEGMENT", "ITEM0001.DAT"), nullptr);
  EXPECT_FALSE(called("CreateCD"));
}

}  // namespace
}  // namespace vcdforge
