// discdup's player on simulated CD-ROM drives behind the CD-ROM driver, holding discs made with
// genisoimage and sox: the tracks cd-info lists from the disc's BIN/CUE export, the disc's name from
// the title database, the CD Plus check on a two-session disc, and a speed test over the driver.
#include <gtest/gtest.h>

#include "apps/discdup/core/source_disc.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "platform/scsi/testing/disc_oracles.h"

namespace discdup {
namespace {

using platform::testing::runChecked;

using scsi::testing::CdInfoTrack;
using scsi::testing::cdInfoTracks;

// Every reading of the clock is one second later: a test's speed is the blocks it timed.
class SecondPerLook : public SpeedClock {
 public:
  std::uint64_t nowMs() override { return now_ += 1000; }
  void waitMs(unsigned ms) override { now_ += ms; }

 private:
  std::uint64_t now_ = 0;
};

class ReaderOnDrive : public cdrom::testing::KernelDrive {
 protected:
  void TearDown() override {
    player.reset();
    KernelDrive::TearDown();
  }
  std::unique_ptr<CDPlayer> openPlayer() {
    auto p = std::make_unique<CDPlayer>();
    EXPECT_TRUE(p->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string()));
    // The first status query meets the new disc's unit attention.
    bool loaded = false;
    for (int i = 0; i < 3 && !loaded; ++i) loaded = p->UpdateDiscStatus(false);
    EXPECT_TRUE(loaded);
    return p;
  }
  // A Mode 1 track of about 1000 blocks and two audio tracks of 10 and 4 seconds.
  std::filesystem::path mixedDisc() {
    isoOf("data", 2000000);
    soxTrack("a1.raw", 10, 440, 550);
    soxTrack("a2.raw", 4, 880, 990);
    return discFromCue("mixed",
                       "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                       "FILE \"a1.raw\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                       "    INDEX 01 00:00:00\n"
                       "FILE \"a2.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  }
  std::unique_ptr<CDPlayer> player;
};

TEST_F(ReaderOnDrive, TrackTypesAndLengthsAreWhatCdInfoLists) {
  REQUIRE_TOOL(cdInfo, "cd-info");
  const auto disc = mixedDisc();
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
  ASSERT_TRUE(scsi::exportBinCue(f, dir() / "out.bin", dir() / "out.cue").isOk());
  const std::vector<CdInfoTrack> listed =
      cdInfoTracks(runChecked({cdInfo, "--no-header", "--cue-file", (dir() / "out.cue").string()}));
  ASSERT_EQ(listed.size(), 4u);
  ASSERT_EQ(listed.back().number, 170);

  addRDrive(disc);
  ASSERT_TRUE(start());
  player = openPlayer();
  ASSERT_EQ(player->trackList.GetSize(), 3);
  const std::uint32_t leadOut = listed.back().start;
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    // The last track runs to the lead-out, as cd-info lists it (its 4 s are 300 blocks).
    const std::uint32_t next = p < 2 ? listed[std::size_t(p) + 1].start : leadOut;
    EXPECT_EQ(player->trackList.GetTrackStart(p), listed[std::size_t(p)].start);
    EXPECT_EQ(player->trackList.GetTrackLength(p), next - listed[std::size_t(p)].start);
    EXPECT_EQ(QueryTrackType(*player->backend(), p + 1), listed[std::size_t(p)].data ? kTypeMode1 : kTypeAudio);
  }
  const DiscProperties props = BuildDiscProperties("Mixed", *player);
  ASSERT_EQ(props.entries.size(), 3u);
  EXPECT_EQ(props.entries[0].type, "Data (Mode 1)");
  EXPECT_EQ(props.entries[1].type, "Audio");
  EXPECT_EQ(props.tracks, "3");
  EXPECT_FALSE(IsCDPlusDisc(*player));
  EXPECT_EQ(GetRequiredMedia(*player), 173u);

  // Speeds over the driver: every track type's reads succeed across its timed range (partial
  // tests, so nothing is cached), the unit held and released, the door unlocked again.
  SecondPerLook clock;
  std::vector<unsigned> messages;
  ReadServices services{&clock, nullptr, [&](unsigned id) { messages.push_back(id); }};
  const std::uint32_t dataBlocks = player->trackList.GetTrackLength(0);
  const ReadSpeedAnswer a = DetermineReadSpeed(*player, services);
  EXPECT_TRUE(messages.empty());
  const long audioTimed = (long(player->trackList.GetTrackLength(1)) - 230) / 10 * 10 - 10;
  const long dataTimed = (long(dataBlocks) - 230) / 10 * 10 - 10;
  EXPECT_EQ(a.speed, std::min(audioTimed, dataTimed));
  EXPECT_EQ(player->holdCount(), 0);
  EXPECT_EQ(ReadCachedSpeed(player->CurrentDriveName(), kTypeAudio), 0u);
}

TEST_F(ReaderOnDrive, TheNameComesFromTheTitleDatabaseElseUntitled) {
  addRDrive(mixedDisc());
  ASSERT_TRUE(start());
  player = openPlayer();
  EXPECT_EQ(DiscNameOf(*player), "<Untitled> Source disc for duplication");
  const std::string title = "Ocean Sounds", artist = "The Tides";
  player->trackList.SetDiscTitle(&title);
  player->trackList.SetArtist(&artist);
  player->trackList.SaveTitles(true, false);
  player.reset();
  player = openPlayer();
  EXPECT_EQ(DiscNameOf(*player), "Ocean Sounds - The Tides");
}

TEST_F(ReaderOnDrive, AnAudioFirstDataLastTwoSessionDiscIsCDPlus) {
  soxTrack("a1.raw", 6, 440, 550);
  soxTrack("a2.raw", 5, 880, 990);
  const auto disc = discFromCue("audio",
                                "FILE \"a1.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                "FILE \"a2.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  ASSERT_TRUE(scsi::appendIsoSession(disc, isoOf("data", 100000)).isOk());
  addRDrive(disc);
  ASSERT_TRUE(start());
  player = openPlayer();
  ASSERT_GE(player->trackList.GetSize(), 3);
  int first = 0, last = 0;
  ASSERT_TRUE(QuerySessions(*player, first, last));
  EXPECT_EQ(last, first + 1);
  EXPECT_TRUE(IsCDPlusDisc(*player));
  EXPECT_EQ(BuildDiscProperties("x", *player).sessions, "2");
  // The first session's last track ends with its session (sox's five seconds), not at the data
  // session's track over the lead-out and lead-in between them.
  EXPECT_EQ(player->trackList.GetTrackLength(1), 5u * 75);
}

}  // namespace
}  // namespace discdup
