// Reading a source CD on a simulated CD-ROM drive into a disc model, reading blocks of it, and the
// sources that copy its tracks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "model/cdrom/cdrom_driver.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/source_disc.h"
#include "model/engine/tests/audio_fakes.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/engine/tests/sim_cdrom.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/disc_image.h"

namespace engine {
namespace {

using testing::SimCdrom;

class FakeSourceServices : public DiscCopyServices {
 public:
  cdrom::CdromAccess* CurrentDrive() override { return drive; }
  bool IsSourceDiscPresent(std::uint32_t) override { return present; }
  int ReadDataTrack(int mode, std::uint32_t, std::uint32_t length, int fd, ProgressWindow*,
                    std::vector<FormChange>& changes) override {
    readModes.push_back(mode);
    std::vector<std::uint8_t> bytes(std::size_t(length) * 2048, 0x5A);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 0;
    changes = forms;
    return readAnswer;
  }
  bool AskForSourceDisc(std::uint32_t identity, const std::string& name) override {
    asked.push_back({identity, name});
    return retry;
  }
  cdrom::CdromAccess* drive = nullptr;
  bool present = true, retry = false;
  int readAnswer = 1;
  std::vector<FormChange> forms;
  std::vector<int> readModes;
  std::vector<std::pair<std::uint32_t, std::string>> asked;
};

class SourceDiscTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices().isOk());
    services.drive = &drive;
  }
  // A one-session disc of audio tracks of these lengths, in the simulated CD-ROM drive.
  std::filesystem::path audioDisc(std::vector<std::uint32_t> lengths) {
    const auto path = home() / "audio.disc";
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::createBlank(path, scsi::kMaxCapacity, f).isOk());
    scsi::DiscDescription d;
    std::uint32_t at = 0;
    std::uint8_t n = 1;
    for (std::uint32_t len : lengths) {
      std::vector<std::uint8_t> zeros(std::size_t(len) * 2352);
      EXPECT_TRUE(f.writeRaw(at, zeros).isOk());
      d.tracks.push_back({n++, 1, scsi::TrackMode::audio, 0, at, len});
      at += len;
    }
    d.sessions.push_back({1, 0, at});
    EXPECT_TRUE(f.commit(d).isOk());
    EXPECT_TRUE(scsi::insertDisc("sim:CD-ROM", path).isOk());
    return path;
  }
  // genisoimage's image of a folder with one file, placed at the disc's next session.
  std::filesystem::path isoAt(const std::string& name, const std::string& dashC, const std::string& previous) {
    const auto dir = home() / (name + ".d");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / (name + ".txt")) << name;
    const auto iso = home() / (name + ".iso");
    std::vector<std::string> argv = {tool, "-quiet", "-V", name, "-o", iso.string()};
    if (!dashC.empty()) argv.insert(argv.end(), {"-C", dashC});
    if (!previous.empty()) argv.insert(argv.end(), {"-M", previous});
    argv.push_back(dir.string());
    EXPECT_EQ(platform::testing::runTool(argv), 0);
    return iso;
  }
  std::uint32_t blocksOf(const std::filesystem::path& p) {
    return static_cast<std::uint32_t>(std::filesystem::file_size(p) / 2048);
  }

  testing::ScopedEnvironment env;
  SimCdrom drive;
  FakeSourceServices services;
  std::string tool;
};

// The access classes over the CD-ROM driver, counting sector reads as the simulated drive does.
class DriverDrive : public cdrom::cWinNTcd {
 public:
  int ReadSectors(std::uint32_t a, std::uint32_t c, void* b) override {
    ++reads;
    return cWinNTcd::ReadSectors(a, c, b);
  }
  int ReadRawSectors(std::uint32_t a, std::uint32_t c, void* b) override {
    ++reads;
    return cWinNTcd::ReadRawSectors(a, c, b);
  }
  int reads = 0;
};

// The same discs read through the test's drive (false) and through the access classes over the
// CD-ROM driver (true). The classes' record runs the last track to the lead-out, and their gap of
// a data track followed by another is 150 blocks, so their data tracks come out at their image's
// size where the test's drive, which knows no gaps, keeps those blocks. The driver's drive reports
// its sessions; the profile has the reader probe them as it does for the test's drive.
class SourceDiscOnDrives : public SourceDiscTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    driver_.reset();
    if (GetParam()) {
      // The CD-ROM filter started over the class devices goes with them (else its exit handler
      // would undo hooks in deleted devices).
      nt::stopStorage();
      EXPECT_EQ(nt::findDriver("\\Driver\\cdromkern"), nullptr);
      cdrom::ForgetDriveLists();
    }
    SourceDiscTest::TearDown();
  }
  // Call once the disc is in the drive.
  void useDrive() {
    if (!GetParam()) return;
    cdrom::ForgetDriveLists();
    ASSERT_TRUE(nt::startStorage().isOk());
    driver_ = std::make_unique<DriverDrive>();
    ASSERT_TRUE(driver_->IsAvailable());
    services.drive = driver_.get();
    ASSERT_TRUE(driver_->OpenDrive("sim:CD-ROM"));
    EXPECT_TRUE(driver_->ReportsMultisession());
    driver_->CloseDrive();
    env.profile.values["Advanced/OverrideDriveCaps"] = 1;
  }
  cdrom::CdromAccess& access() { return driver_ ? static_cast<cdrom::CdromAccess&>(*driver_) : drive; }
  int reads() const { return driver_ ? driver_->reads : drive.reads; }
  bool classes() const { return GetParam(); }

  std::unique_ptr<DriverDrive> driver_;
};

INSTANTIATE_TEST_SUITE_P(Drives, SourceDiscOnDrives, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AccessClasses" : "TestDrive"; });

TEST_P(SourceDiscOnDrives, SingleSessionAudioDiscGivesOneSessionWithoutAProbe) {
  audioDisc({300, 450});
  useDrive();
  DiscDescriptor disc;
  ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 77, 0), 1);
  EXPECT_EQ(reads(), 0) << "an audio disc is never probed";
  ASSERT_EQ(disc.GetSessionCount(), 1);
  SesnDescriptor* s = disc.GetSession(0);
  ASSERT_EQ(s->GetTrackCount(), 2);
  auto* t1 = dynamic_cast<CdTrackCopySource*>(s->GetTrack(0)->GetFirstSource());
  auto* t2 = dynamic_cast<CdTrackCopySource*>(s->GetTrack(1)->GetFirstSource());
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->GetStartAddress(), 0u);
  EXPECT_EQ(t1->GetLengthInBlocks(), 300u);
  EXPECT_EQ(t2->GetStartAddress(), 300u);
  // The last track runs to the lead-out.
  EXPECT_EQ(t2->GetLengthInBlocks(), 450u);
  EXPECT_EQ(t1->kind(), 0u);
  EXPECT_EQ(t2->identity(), 77u);
  EXPECT_EQ(s->GetTrack(1)->trackType(), common::kTrackAudio);
  EXPECT_TRUE(env.messages.shown.empty());
}

TEST_P(SourceDiscOnDrives, AudioThenTwoDataSessionsSplitsAtEachVolume) {
  tool = platform::testing::findTool("genisoimage");
  ASSERT_FALSE(tool.empty()) << "outside tool 'genisoimage' is not installed";
  const auto path = audioDisc({300, 450});
  // Session 2 at 750 + 11400 = 12150; genisoimage places it there.
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(path, f).isOk());
  ASSERT_EQ(scsi::multisessionInfo(f.description()), "0,12150");
  const auto iso1 = isoAt("FIRST", "0,12150", "");
  ASSERT_TRUE(scsi::appendIsoSession(path, iso1).isOk());
  const std::uint32_t len3 = blocksOf(iso1);
  // The second session's -M image: the disc's data at its own block addresses.
  const auto whole = home() / "whole.iso";
  {
    std::vector<std::uint8_t> bytes = platform::testing::readFile(iso1);
    std::ofstream out(whole, std::ios::binary);
    out.seekp(std::streamoff(12150) * 2048);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(scsi::DiscFile::open(path, f).isOk());
  const std::uint32_t s3 = 12150 + len3 + 6900;
  ASSERT_EQ(scsi::multisessionInfo(f.description()), "12150," + std::to_string(s3));
  const auto iso2 = isoAt("SECOND", "12150," + std::to_string(s3), whole.string());
  ASSERT_TRUE(scsi::appendIsoSession(path, iso2).isOk());
  const std::uint32_t len4 = blocksOf(iso2);
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", path).isOk());
  useDrive();

  // By hand: the drive's lengths run from start to start; the probe finds volumes at tracks 3
  // and 4. Session 1 ends 11250 before track 3, session 2 6750 before track 4, session 3 6750
  // before its lead-out; track 2 and track 3 end where their sessions end.
  DiscDescriptor disc;
  ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 5, 0), 1);
  EXPECT_GT(reads(), 0);
  ASSERT_EQ(disc.GetSessionCount(), 3);
  struct Expect {
    int session, track;
    std::uint32_t start, length, kind;
  } expected[] = {
      {0, 0, 0, 300, 0},
      {0, 1, 300, 12150 - 11250 - 300, 0},
      {1, 0, 12150, classes() ? len3 : s3 - 6750 - 12150, 1},
      {2, 0, s3, len4, 1},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.session * 10 + e.track);
    SesnDescriptor* s = disc.GetSession(e.session);
    ASSERT_NE(s->GetTrack(e.track), nullptr);
    auto* src = dynamic_cast<CdTrackCopySource*>(s->GetTrack(e.track)->GetFirstSource());
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->GetStartAddress(), e.start);
    EXPECT_EQ(src->GetLengthInBlocks(), e.length);
    EXPECT_EQ(src->kind(), e.kind);
  }

  // The table itself, with the session ends.
  ASSERT_TRUE(access().OpenDrive("sim:CD-ROM"));
  int first = 0, last = 0;
  auto table = BuildSessionTable(access(), disc, first, last);
  ASSERT_TRUE(table);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  const SourceSession want[] = {{1, 1, 2, 12150 - 11250, 0},
                                {2, 3, 3, s3 - 6750 - (classes() ? 150 : 0), 12150},
                                {3, 4, 4, s3 + len4 - 6750, s3}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*table)[i].number, want[i].number);
    EXPECT_EQ((*table)[i].firstTrack, want[i].firstTrack);
    EXPECT_EQ((*table)[i].lastTrack, want[i].lastTrack);
    EXPECT_EQ((*table)[i].end, want[i].end);
    EXPECT_EQ((*table)[i].start, want[i].start);
  }
  EXPECT_EQ((*table)[3].number, 0);
}

TEST_F(SourceDiscTest, OverrideDriveCapsProbesADriveThatReportsSessions) {
  audioDisc({300});
  drive.reportsSessions = true;
  drive.sessions = {{1, 1, 1, 300 + 150, 150}};
  DiscDescriptor disc;
  ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
  // The drive's own session table keeps the drive's addresses.
  EXPECT_EQ(dynamic_cast<DiscCopySource*>(disc.GetSession(0)->GetTrack(0)->GetFirstSource())->GetStartAddress(), 150u);

  env.profile.values["Advanced/OverrideDriveCaps"] = 1;
  DiscDescriptor probed;
  ASSERT_EQ(probed.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
  EXPECT_EQ(dynamic_cast<DiscCopySource*>(probed.GetSession(0)->GetTrack(0)->GetFirstSource())->GetStartAddress(), 0u);
}

// A data track starts at its logical block whichever table it came from, so that it is read where
// it lies on the disc.
TEST_F(SourceDiscTest, DataTrackStartsAtItsLogicalBlockFromEitherTable) {
  tool = platform::testing::findTool("genisoimage");
  ASSERT_FALSE(tool.empty()) << "outside tool 'genisoimage' is not installed";
  const auto iso = isoAt("DATA", "", "");
  ASSERT_TRUE(scsi::loadIso(iso, home() / "data.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", home() / "data.disc").isOk());
  drive.reportsSessions = true;
  drive.sessions = {{1, 1, 1, blocksOf(iso) + 150, 150}};
  for (int probe : {0, 1}) {
    SCOPED_TRACE(probe);
    env.profile.values["Advanced/OverrideDriveCaps"] = probe;
    DiscDescriptor disc;
    ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
    auto* source = dynamic_cast<CdTrackCopySource*>(disc.GetSession(0)->GetTrack(0)->GetFirstSource());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->kind(), 1u);
    EXPECT_EQ(source->GetStartAddress(), 0u);
  }
}

// A drive whose table of contents is whatever the test says.
class TableDrive : public SimCdrom {
 public:
  struct T {
    std::uint32_t start, length;
    std::uint8_t control;
  };
  bool OpenDrive(const std::string&) override { return true; }
  int CloseDrive() override { return 0; }
  bool GetDiscInfo(bool& p, bool& u) override { return p = u = true; }
  bool GetTocSummary(int& c, int& f, int& l) override {
    c = count, f = 1, l = count;
    return true;
  }
  bool GetTrackEntry(int n, std::uint32_t& s, std::uint32_t& l, std::uint8_t& c) override {
    const T& t = tracks[static_cast<std::size_t>(n - 1) % tracks.size()];
    s = t.start, l = t.length, c = t.control;
    return true;
  }
  void SetTrackEntry(int n, std::uint32_t s, std::uint32_t l) override {
    if (n >= 1 && static_cast<std::size_t>(n) <= tracks.size())
      tracks[static_cast<std::size_t>(n - 1)] = {s, l, tracks[static_cast<std::size_t>(n - 1)].control};
  }
  int GetTrackPregap(int n, std::uint32_t& blocks) override {
    if (static_cast<std::size_t>(n) > gaps.size()) return 1;
    blocks = gaps[static_cast<std::size_t>(n - 1)];
    return 0;
  }
  bool IsAvailable() override { return true; }
  int GetTrackMode(int, std::uint8_t& m, std::uint8_t& f) override {
    m = 1, f = 0;
    return 0;
  }
  // Blocks from `image` placed at `base`, zeros elsewhere.
  int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, std::size_t(count) * 2048);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = (std::size_t(address) + i - base) * 2048;
      if (address + i >= base && at + 2048 <= image.size()) std::memcpy(out + i * 2048, image.data() + at, 2048);
    }
    return 0;
  }
  std::vector<std::uint8_t> image;
  std::uint32_t base = 0;
  int count = 1;
  std::vector<T> tracks;
  std::vector<std::uint32_t> gaps;  // the drive's answer to the gap query of track n
  std::uint32_t leadOut = 0;
  std::uint32_t GetLeadOut() const override { return leadOut; }
};

// A data track followed by audio: the drive's table runs the data track up to the audio track's
// start, over its two-second pregap, which no drive reads back as data. Whichever table the
// tracks come from, the data track ends before the gap. Where a table ends the last track a block
// before the lead-out, the copy reads that block too.
TEST_F(SourceDiscTest, DataTrackEndsBeforeTheAudioPregapAndTheLastAudioTrackAtTheLeadOut) {
  TableDrive mixed;
  mixed.count = 2;
  mixed.gaps = {150};
  mixed.leadOut = 1289;
  mixed.reportsSessions = true;
  mixed.sessions = {{1, 1, 2, 1289, 150}};
  services.drive = &mixed;
  for (int probe : {0, 1}) {
    SCOPED_TRACE(probe);
    env.profile.values["Advanced/OverrideDriveCaps"] = probe;
    mixed.tracks = {{150, 764, 0x40}, {914, 374, 0}};
    DiscDescriptor disc;
    ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
    ASSERT_EQ(disc.GetSession(0)->GetTrackCount(), 2);
    EXPECT_EQ(disc.GetSession(0)->GetTrack(0)->GetFirstSource()->GetLengthInBlocks(), 614u);
    EXPECT_EQ(disc.GetSession(0)->GetTrack(1)->GetFirstSource()->GetLengthInBlocks(), 375u);
  }
}

// A data disc of 1032 blocks in a player's table of 1031: the copy reads the last block too, as it
// does an audio track's.
TEST_F(SourceDiscTest, ALastDataTrackRunsToTheLeadOut) {
  TableDrive one;
  one.count = 1;
  one.leadOut = 150 + 1032;
  one.reportsSessions = true;
  one.sessions = {{1, 1, 1, 150 + 1032, 150}};
  services.drive = &one;
  for (int probe : {0, 1}) {
    SCOPED_TRACE(probe);
    env.profile.values["Advanced/OverrideDriveCaps"] = probe;
    one.tracks = {{150, 1031, 0x40}};
    DiscDescriptor disc;
    ASSERT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
    ASSERT_EQ(disc.GetSession(0)->GetTrackCount(), 1);
    EXPECT_EQ(disc.GetSession(0)->GetTrack(0)->GetFirstSource()->GetLengthInBlocks(), 1032u);
  }
}

TEST_F(SourceDiscTest, UntrustworthyTablesOfContentsAreRefusedWith1413) {
  struct Case {
    const char* what;
    int count;
    std::vector<TableDrive::T> tracks;
  } cases[] = {
      {"no tracks", 0, {{150, 10, 0}}},
      {"100 tracks", 100, {{150, 10, 0}}},
      {"start before the lead-in's end", 1, {{100, 10, 0}}},
      {"end past a full disc", 1, {{150, kMaxSourceDiscBlocks, 0}}},
      {"start past a full disc", 1, {{kMaxSourceDiscBlocks + 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableDrive bad;
    bad.count = c.count;
    bad.tracks = c.tracks;
    services.drive = &bad;
    env.messages.shown.clear();
    DiscDescriptor disc;
    EXPECT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 0);
    EXPECT_EQ(env.messages.ids(), std::vector<int>{1413});
  }
}

// A drive's session records number the tracks across the disc. Records that go back over tracks
// already read (found by source_toc_fuzz: 65 tracks twice and three more sessions of tracks 1
// and 2, 136 tracks in all) are a bad table, not a disc of more than 99 tracks.
TEST_F(SourceDiscTest, SessionRecordsGoingBackOverTheirTracksAreRefusedWith1413) {
  struct Case {
    const char* what;
    std::vector<cdrom::SessionRecord> sessions;
    int tracks;  // read, or 0 when refused
  } cases[] = {
      {"past 99 tracks in all",
       {{1, 1, 65, 750, 150}, {2, 1, 2, 750, 150}, {3, 1, 2, 675, 150}, {4, 1, 2, 750, 150}, {5, 1, 65, 750, 150}},
       0},
      {"one track read twice", {{1, 1, 2, 750, 150}, {2, 2, 3, 1500, 900}}, 0},
      {"tracks running on", {{1, 1, 2, 750, 150}, {2, 3, 3, 1500, 900}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableDrive drive;
    drive.count = 2;
    drive.tracks = {{150, 300, 0x40}, {450, 300, 0x40}};
    drive.reportsSessions = true;
    drive.sessions = c.sessions;
    services.drive = &drive;
    env.messages.shown.clear();
    DiscDescriptor disc;
    EXPECT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), c.tracks ? 1 : 0);
    if (c.tracks) {
      EXPECT_EQ(disc.GetTrackCount(), c.tracks);
    }
    EXPECT_EQ(env.messages.ids(), c.tracks ? std::vector<int>{} : std::vector<int>{1413});
  }
}

TEST_F(SourceDiscTest, ASessionCutThatWouldMakeALengthNegativeIsRefused) {
  tool = platform::testing::findTool("genisoimage");
  ASSERT_FALSE(tool.empty()) << "outside tool 'genisoimage' is not installed";
  TableDrive bad;
  bad.image = platform::testing::readFile(isoAt("VOL", "", ""));
  bad.base = 1000;
  bad.count = 2;
  // Track 2 holds a volume, so session 1 ends 11250 blocks before it: before track 1 starts.
  bad.tracks = {{150, 1000, 0x40}, {1150, 500, 0x40}};
  services.drive = &bad;
  DiscDescriptor disc;
  EXPECT_EQ(disc.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 0);
  EXPECT_EQ(env.messages.ids(), std::vector<int>{1413});

  // With room for the cut the same disc splits in two.
  bad.tracks = {{150, 12000, 0x40}, {12150, 500, 0x40}};
  bad.base = 12000;
  env.messages.shown.clear();
  DiscDescriptor fine;
  EXPECT_EQ(fine.ReadSourceToc(services, "sim:CD-ROM", 0, 0), 1);
  EXPECT_EQ(fine.GetSessionCount(), 2);
}

}  // namespace
}  // namespace engine
