// A simulated drive's PLAY AUDIO into the CD audio outputs: what plays reaches the WAV sink at the
// pace of the drive's clock, byte for byte as the disc holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "formats/media/wave_out.h"
#include "platform/core/cd_audio_out.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/tests/drive_test_util.h"

namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using scsi::testing::send;

// PCM data of a WAV file written by WavFileSink (44-byte header).
std::vector<std::uint8_t> waveData(const std::filesystem::path& p) {
  auto bytes = readFile(p);
  if (bytes.size() < 44) return {};
  return {bytes.begin() + 44, bytes.end()};
}

class CdAudio : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    media::InstallCdAudioOut();
    // Two audio tracks of 20 s and 5 s, each block numbered so that a shifted block shows.
    std::vector<std::uint8_t> pcm(1875 * 2352);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>((i / 2352) * 7 + i % 251);
    platform::testing::writeFile(dir / "a.bin", pcm);
    const std::string cue =
        "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:20:00\n";
    platform::testing::writeFile(dir / "a.cue", {cue.begin(), cue.end()});
    ASSERT_TRUE(scsi::loadCue(dir / "a.cue", dir / "d.disc").isOk());
    bin = pcm;
  }
  void TearDown() override {
    platform::SetCdAudioOutFactory(nullptr);
    HomeFixture::TearDown();
  }
  TempDir dir;
  std::vector<std::uint8_t> bin;
  std::uint64_t nowMs = 1000;
};

TEST_F(CdAudio, PlayReachesTheWaveSinkAtTheClocksPace) {
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(dir / "d.disc", disc).isOk());
  scsi::DeviceInfo info;
  info.name = "sim:TEST";
  scsi::SimulatedCdrom d(info, *scsi::findPersonality("cdrom"), std::move(disc));
  d.setClock([this] { return nowMs; }, [this](std::uint32_t ms) { nowMs += ms; });
  d.setAudioOut(platform::MakeCdAudioOut("wav:" + (dir / "out.wav").string()));
  // PLAY AUDIO(10) of 750 blocks from block 1000 (into the second track).
  ASSERT_TRUE(send(d, {0x45, 0, 0, 0, 0x03, 0xE8, 0, 0x02, 0xEE, 0}).outcome.isGood());
  nowMs += 4000;                                                             // 300 blocks played
  ASSERT_TRUE(send(d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).outcome.isGood());  // pause
  nowMs += 60000;                                                            // paused: nothing
  ASSERT_TRUE(send(d, {0x00, 0, 0, 0, 0, 0}).outcome.isGood());
  ASSERT_TRUE(send(d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).outcome.isGood());  // resume
  nowMs += 60000;                                                            // past the end
  ASSERT_TRUE(send(d, {0x00, 0, 0, 0, 0, 0}).outcome.isGood());
  const auto got = waveData(dir / "out.wav");
  ASSERT_EQ(got.size(), 750u * 2352);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bin.begin() + 1000 * 2352));

  // A stop ends the file with what played until then.
  ASSERT_TRUE(send(d, {0x45, 0, 0, 0, 0, 0, 0, 0x02, 0xEE, 0}).outcome.isGood());
  nowMs += 2000;
  ASSERT_TRUE(send(d, {0x1B, 0, 0, 0, 0, 0}).outcome.isGood());  // STOP
  nowMs += 2000;
  ASSERT_TRUE(send(d, {0x00, 0, 0, 0, 0, 0}).outcome.isGood());
  const auto part = waveData(dir / "out.wav");
  ASSERT_EQ(part.size(), 150u * 2352);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), bin.begin()));
}

TEST_F(CdAudio, TheDrivesSubkeyNamesTheOutput) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", dir / "d.disc").isOk());
  platform::RegKey key;
  ASSERT_TRUE(
      platform::RegKey::open(platform::Hive::localMachine, std::string(scsi::kDevicesKey) + "\\CD-ROM", key).isOk());
  ASSERT_TRUE(key.setString("audioOut", "wav:" + (dir / "sub.wav").string()).isOk());
  std::unique_ptr<scsi::Transport> t;
  ASSERT_TRUE(scsi::openDrive("sim:CD-ROM", t).isOk());
  while (send(*t, {0x00, 0, 0, 0, 0, 0}).outcome.target != scsi::kStatusGood) {
  }
  // 75 blocks from block 0, played out in real time (one second).
  ASSERT_TRUE(send(*t, {0x45, 0, 0, 0, 0, 0, 0, 0, 75, 0}).outcome.isGood());
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       waveData(dir / "sub.wav").size() < 75u * 2352 && std::chrono::steady_clock::now() < end;) {
    usleep(10000);
    (void)send(*t, {0x00, 0, 0, 0, 0, 0});
  }
  const auto got = waveData(dir / "sub.wav");
  ASSERT_EQ(got.size(), 75u * 2352);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bin.begin()));
}

}  // namespace
