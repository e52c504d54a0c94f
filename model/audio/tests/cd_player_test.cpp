// The CD player on a simulated drive behind the CD-ROM driver: reading and naming a disc, disc
// changes, drive selection, the drive lock, playing into a WAV sink, the gap after an Enhanced
// CD's last audio track, and a stored play program.
#include "model/audio/cd_player.h"

#include <gtest/gtest.h>

#include "formats/media/wave_out.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "platform/core/cd_audio_out.h"
#include "platform/core/paths.h"

namespace audio {
namespace {

using cdrom::testing::Bytes;
using platform::testing::readFile;
using platform::testing::writeFile;

class PlayerOnDrive : public cdrom::testing::KernelDrive {
 protected:
  void SetUp() override {
    KernelDrive::SetUp();
    media::InstallCdAudioOut();
  }
  void TearDown() override {
    player.reset();
    platform::SetCdAudioOutFactory(nullptr);
    KernelDrive::TearDown();
  }
  // Audio of `blocks` blocks, each block's bytes telling its number.
  std::string audioFile(const std::string& name, std::uint32_t blocks, std::uint8_t seed) {
    Bytes pcm(std::size_t(blocks) * 2352);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(seed + (i / 2352) * 3 + i % 7);
    writeFile(dir() / name, pcm);
    return name;
  }
  // Three audio tracks of 3 minutes, 20 s and 30 s.
  std::filesystem::path audioDisc(const std::string& name = "audio") {
    std::string cue;
    int n = 1;
    for (auto [blocks, seed] : {std::pair{13500u, 1}, {1500u, 2}, {2250u, 3}}) {
      char track[128];
      std::snprintf(track, sizeof track, "FILE \"%s\" BINARY\n  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n",
                    audioFile(name + std::to_string(n) + ".raw", blocks, static_cast<std::uint8_t>(seed)).c_str(), n);
      cue += track;
      ++n;
    }
    return discFromCue(name, cue);
  }
  // The drive of SetUp's disc with the WAV sink, and the player on it.
  void startPlayer(const std::filesystem::path& disc) {
    addRDrive(disc);
    drives_.back()->drive->setAudioOut(platform::MakeCdAudioOut("wav:" + (dir() / "played.wav").string()));
    ASSERT_TRUE(start());
    player = std::make_unique<CDPlayer>(CDPlayer::ProfileInt{}, [this](unsigned id) { messages.push_back(id); });
    ASSERT_TRUE(player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string()) || player->backend() != nullptr);
    ASSERT_NE(player->backend(), nullptr);
    ASSERT_NE(dynamic_cast<cdrom::cWinNTcd*>(player->backend()), nullptr);
  }
  // The first status query meets the new disc's unit attention.
  bool update(bool keepState) {
    for (int i = 0; i < 3; ++i)
      if (player->UpdateDiscStatus(keepState)) return true;
    return false;
  }
  scsi::SimulatedCdrom& drive() { return *drives_.back()->drive; }

  platform::Profile profile;
  std::unique_ptr<CDPlayer> player;
  std::vector<unsigned> messages;
};

// A machine with no CD-ROM drive: the player has no back-end and says nothing; "cannot be
// properly controlled" is for a drive that is there.
TEST_F(PlayerOnDrive, NoDriveAtAllIsNothingToComplainAbout) {
  for (const auto& entry : std::filesystem::directory_iterator("/dev"))
    if (entry.path().filename().string().rfind("sr", 0) == 0) GTEST_SKIP() << "this machine has " << entry.path();
  ASSERT_FALSE(start());
  player = std::make_unique<CDPlayer>(CDPlayer::ProfileInt{}, [this](unsigned id) { messages.push_back(id); });
  EXPECT_FALSE(player->CreateCdromBackend((dir() / "db" / "caudiodb.cdb").string()));
  EXPECT_EQ(player->backend(), nullptr);
  EXPECT_EQ(player->GetDriveCount(), 0);
  EXPECT_EQ(messages, std::vector<unsigned>{});
}

TEST_F(PlayerOnDrive, TracksAreNamedFromTheDatabaseTheIniOrByDefault) {
  startPlayer(audioDisc());
  ASSERT_TRUE(update(false));
  cdtracks::CDTrackList& list = player->trackList;
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list.GetTrackName(1), "Track 2");
  EXPECT_NE(list.notInDatabase, 0);

  // The CD player's INI knows the disc.
  const std::uint32_t id = list.discInfo->ComputeMusicBoxId();
  const std::string ini = "[" + std::to_string(id) + "]\nDiscTitle=From Ini\nTrack2=Second\n";
  writeFile(platform::configurationRoot() / "MUSICBOX.INI", Bytes(ini.begin(), ini.end()));
  ASSERT_TRUE(update(false));
  EXPECT_EQ(list.notInDatabase, 0);
  EXPECT_EQ(list.GetArtist(), "From Ini");
  EXPECT_EQ(list.GetTrackName(1), "Second");
  EXPECT_EQ(list.GetTrackName(2), "Track 3");

  // Renamed and saved: the database answers from now on, the INI no longer asked.
  std::filesystem::remove(platform::configurationRoot() / "MUSICBOX.INI");
  const std::string name = "A name of more than forty characters, kept whole";
  list.SetTrackName(2, &name);
  list.SaveTitles(true, false);
  ASSERT_TRUE(update(false));
  EXPECT_EQ(list.notInDatabase, 0);
  EXPECT_EQ(list.GetTrackName(2), name);
  EXPECT_EQ(list.GetTrackName(1), "Second");
  EXPECT_TRUE(std::filesystem::exists(dir() / "db" / "CDAUDIOT.DBF"));
}

TEST_F(PlayerOnDrive, DiscChangesAndDriveSelection) {
  startPlayer(audioDisc());
  ASSERT_TRUE(update(true));
  EXPECT_EQ(player->discState, 1);
  EXPECT_EQ(player->GetDiscChange(true), 0);

  // The user takes the disc out.
  drive().changeDisc(scsi::DiscFile());
  int change = 0;
  for (int i = 0; i < 3 && (change = player->GetDiscChange(true)) == 3; ++i) {
  }
  EXPECT_EQ(change, 2);
  EXPECT_FALSE(player->UpdateDiscStatus(true));
  EXPECT_EQ(player->discState, 2);
  EXPECT_EQ(player->trackList.GetSize(), 0);

  // ... and puts another one in.
  scsi::DiscFile other;
  ASSERT_TRUE(scsi::DiscFile::open(audioDisc("other"), other).isOk());
  drive().changeDisc(std::move(other));
  for (int i = 0; i < 3 && (change = player->GetDiscChange(true)) == 3; ++i) {
  }
  EXPECT_EQ(change, 1);

  // Selecting the current drive by its name does not reopen it.
  const std::string name = player->QueryCurrentDrive();
  ASSERT_FALSE(name.empty());
  drives_.back()->forget();
  EXPECT_TRUE(player->SelectDriveByLetter(name));
  EXPECT_TRUE(drives_.back()->seen().empty());
  EXPECT_FALSE(player->SelectDriveByLetter(name + "x"));
}

TEST_F(PlayerOnDrive, LockDriveCountsAndHonoursTheSetting) {
  startPlayer(audioDisc());
  drives_.back()->forget();
  EXPECT_FALSE(player->LockDrive(false));  // nothing held
  EXPECT_TRUE(drives_.back()->seen().empty());
  EXPECT_TRUE(player->LockDrive(true));
  EXPECT_EQ(player->lockCount, 1);
  EXPECT_TRUE(player->LockDrive(false));
  EXPECT_EQ(player->lockCount, 0);
  ASSERT_TRUE(profile.WriteProfileInt("Advanced", "bBlockCdromAccess", 0).isOk());
  EXPECT_FALSE(player->LockDrive(true));
  EXPECT_EQ(player->lockCount, 0);
}

TEST_F(PlayerOnDrive, PlayTrackPlaysTenSecondsIntoTheSink) {
  const auto disc = audioDisc();
  startPlayer(disc);
  std::uint64_t now = 5000;
  drive().setClock([&] { return now; }, [&](std::uint32_t ms) { now += ms; });
  ASSERT_TRUE(update(false));
  player->PlayTrack(0, 10);
  EXPECT_EQ(player->GetAudioState(), 2);
  now += 20000;
  EXPECT_EQ(player->GetAudioState(), 1);
  const Bytes wav = readFile(dir() / "played.wav");
  ASSERT_EQ(wav.size(), 44u + 750 * 2352);
  const Bytes bin = readFile(dir() / "audio1.raw");
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), bin.begin()));
}

TEST_F(PlayerOnDrive, GapAfterTheLastAudioTrackOfAnEnhancedCd) {
  const auto disc = audioDisc();
  const auto iso = isoOf("data", 100000);
  ASSERT_TRUE(scsi::appendIsoSession(disc, iso).isOk());
  startPlayer(disc);
  ASSERT_TRUE(update(false));
  ASSERT_EQ(player->trackList.GetSize(), 4);
  EXPECT_TRUE(player->IsAudioBeforeData(3));
  EXPECT_FALSE(player->IsAudioBeforeData(2));
  EXPECT_EQ(player->GetSessionOfTrack(3), 1);
  EXPECT_EQ(player->GetSessionOfTrack(4), 2);
  EXPECT_GE(player->MeasureTrackPregap(2, false), 11402u);
  ASSERT_TRUE(profile.WriteProfileInt("Advanced", "NoCDPlusGap", 1).isOk());
  const std::uint32_t without = player->MeasureTrackPregap(2, false);
  EXPECT_GE(without, 11250u);
  EXPECT_LT(without, 11402u);
}

TEST_F(PlayerOnDrive, AStoredProgramReordersAndSelects) {
  startPlayer(audioDisc());
  ASSERT_TRUE(update(false));
  cdtracks::CDTrackList& list = player->trackList;
  const std::string artist = "Artist";
  list.SetArtist(&artist);
  list.swapItems(0, 2);  // 3 2 1
  list.SetTrackSelected(1, false);
  list.SaveTitles(true, true);
  ASSERT_TRUE(update(false));
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list.GetItem(0)->GetTrackNumber(), 3u);
  EXPECT_EQ(list.GetItem(1)->GetTrackNumber(), 2u);
  EXPECT_EQ(list.GetItem(2)->GetTrackNumber(), 1u);
  EXPECT_FALSE(list.GetItem(1)->IsSelected());
  EXPECT_TRUE(list.GetItem(0)->IsSelected());
  // Tracks 3 and 1; the last track runs to the lead-out.
  EXPECT_EQ(list.selectedLength, 13500u + 2250u);
}

}  // namespace
}  // namespace audio
