// The player's reading threads against a scripted back-end: the retry after stopping play, a
// drive without digital audio, and stopping an extraction from the user-interface thread while
// its thread waits for a message (run again under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "model/audio/cd_player.h"
#include "model/audio/tests/message_log.h"
#include "platform/core/testing/test_env.h"

namespace audio {
namespace {

using platform::testing::readFile;

using testing::MessageLog;
using testing::Shown;

// A back-end whose reads and audio state the test decides.
class ScriptedBackend : public cdrom::cdrom_cl {
 public:
  int OpenDrive(int) override { return 0; }
  int CloseDrive() override { return 0; }
  int CanReadAudio() override { return audio; }
  // State 2 while `playing` is set, otherwise 1, so a caller sees the change as soon as StopAudio
  // has run.
  int GetStatus(std::uint16_t* disc, int* state) override {
    *disc = 1;
    *state = playing ? 2 : 1;
    return 0;
  }
  int StopAudio() override {
    playing = false;
    ++stops;
    return 0;
  }
  // Turns a byte count into whole 2352-byte blocks. BeginAudioRead divides by the result, so a
  // size below one block must not be set before it.
  void SetReadSize(int bytes) override { perRead = static_cast<std::uint32_t>(bytes / 2352); }
  // Rounds the number of reads up so that a short tail gets its own read: 25 blocks at 10 a read
  // give 3 reads, of 10, 10 and 5 blocks. `left` carries the remainder over to ReadAudioChunk.
  void BeginAudioRead(std::uint32_t, std::uint32_t count, int* total, int* reads, int* buffer, int, int) override {
    left = count;
    *total = static_cast<int>(count * 2352);
    *reads = static_cast<int>((count + perRead - 1) / perRead);
    *buffer = static_cast<int>(perRead * 2352);
  }
  int ReadAudioChunk(int* bytes, void* buffer) override {
    // Counted before the failure checks, so failed attempts show up in `reads` too.
    ++reads;
    // This error goes away once StopAudio clears `playing`, which lets a retry succeed;
    // `failAlways` below outlasts the stop.
    if (failWhilePlaying && playing) return 0x8003;
    if (failAlways) return 0x8003;
    const std::uint32_t n = std::min(perRead, left);
    std::memset(buffer, 0x5A, n * 2352);
    left -= n;
    *bytes = static_cast<int>(n * 2352);
    return 0;
  }
  // Keeps just the last request, not a count, so `locked` tells whether the door was left locked
  // at the end.
  int LockDoor(int lock) override {
    locked = lock != 0;
    return 0;
  }
  int audio = 1;
  bool playing = false, failWhilePlaying = false, failAlways = false, locked = false;
  int stops = 0, reads = 0;
  std::uint32_t perRead = 10, left = 0;
};

// A player whose ring-buffer managers cannot be made when the test says so.
class Player : public CDPlayer {
 public:
  using CDPlayer::CDPlayer;
  bool noManager = false;

 protected:
  // A null result stands in for a ring buffer that cannot be had, without using up any memory.
  std::unique_ptr<engine::CAsynchIoMgr> MakeManager(bool audio, std::uint32_t ringBytes) override {
    return noManager ? nullptr : CDPlayer::MakeManager(audio, ringBytes);
  }
};

class ScriptedReading : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // The player owns the back-end; the fixture keeps a raw pointer to script it, valid only while
    // the player holds that object.
    player.SetBackendFactory([this] {
      auto b = std::make_unique<ScriptedBackend>();
      backend = b.get();
      return b;
    });
    player.SetMessageBox(messages.fn());
    (void)player.CreateCdromBackend((home.path() / "db.cdb").string());
    ASSERT_NE(player.backend(), nullptr);
  }
  platform::testing::TempDir home;
  // Each integer setting answers with its default, so no stored configuration can change the read
  // sizes.
  Player player{[](const std::string&, const std::string&, int def) { return def; }};
  ScriptedBackend* backend = nullptr;
  MessageLog messages;
};

TEST_F(ScriptedReading, AReadErrorWhilePlayingIsRetriedOnceAfterStopping) {
  backend->playing = true;
  backend->failWhilePlaying = true;
  const auto wav = home.path() / "t.wav";
  EXPECT_EQ(player.ExtractToWaveFile(0, 0, 25, wav.string(), 0, nullptr), 1);
  EXPECT_EQ(backend->stops, 1);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(readFile(wav).size(), 44u + 25 * 2352);

  // Not playing: the first error stands.
  backend->failAlways = true;
  // Restarts the count, as the successful extraction above has already added its own reads.
  backend->reads = 0;
  EXPECT_EQ(player.ExtractToWaveFile(0, 0, 25, wav.string(), 0, nullptr), 2);
  // `playing` has been false since the stop above, so there is no play to stop and no second
  // attempt.
  EXPECT_EQ(backend->reads, 1);
  EXPECT_EQ(messages.ids(), std::vector<unsigned>{56});
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(backend->locked);
}

TEST_F(ScriptedReading, ADriveWithoutDigitalAudioGivesFiftyNine) {
  backend->audio = 0;
  const auto wav = home.path() / "t.wav";
  EXPECT_EQ(player.CopyTrackToWave(0, 0, 25, wav.string(), 0), 0);
  EXPECT_EQ(messages.ids(), std::vector<unsigned>{59});
  EXPECT_EQ(player.holdPolling.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(backend->locked);
}

TEST_F(ScriptedReading, NoManagerLeavesNoFileAndAnUnlockedDoor) {
  player.noManager = true;
  const auto wav = home.path() / "t.wav";
  EXPECT_EQ(player.ExtractToWaveFile(0, 0, 25, wav.string(), 0, nullptr), 2);
  ASSERT_EQ(messages.ids(), std::vector<unsigned>{55});
  // 10 blocks a read, 20 reads: 470400 bytes.
  EXPECT_NE(messages.shown[0].text.find("(460K required)"), std::string::npos) << messages.shown[0].text;
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(backend->locked);

  struct Sink : DataOutput {
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
  } sink;
  // ids() is compared with the whole log, so message 55 has to go first.
  messages.shown.clear();
  EXPECT_EQ(player.ReadDataTrack(1, 0, 10, sink, 0, nullptr, nullptr), 2);
  ASSERT_EQ(messages.ids(), std::vector<unsigned>{240});
  // 400K is 409600 bytes, or 200 blocks of 2048: the same 20 reads of 10 blocks as for audio, with
  // smaller blocks.
  EXPECT_NE(messages.shown[0].text.find("(400K required)"), std::string::npos) << messages.shown[0].text;
  EXPECT_FALSE(backend->locked);
}

// The user-interface thread stops a running extraction (run again under ThreadSanitizer).
TEST_F(ScriptedReading, StopFromTheUserInterfaceThreadWhileMessagesWait) {
  backend->failAlways = false;
  const auto wav = home.path() / "t.wav";
  // 200000 blocks are 20000 reads at 10 a read, long enough for the stop to arrive while the
  // thread is still working.
  ASSERT_TRUE(player.BeginWaveExtraction(0, 0, 200000, wav.string()));
  player.StopManager();
  // Stopping does not finish the extraction: the status stays non-zero here, and EndExtraction
  // follows before the door is checked.
  EXPECT_NE(player.GetExtractionStatus(), 0);
  player.EndExtraction();
  EXPECT_FALSE(backend->locked);

  // A thread waiting for its message is served while the stop waits.
  backend->failAlways = true;
  ASSERT_TRUE(player.BeginWaveExtraction(0, 0, 200000, wav.string()));
  player.StopManager();
  player.EndExtraction();
  // Zero or one, because the stop may come before or after the failing read raises its message.
  EXPECT_LE(messages.shown.size(), 1u);
  for (const Shown& s : messages.shown) EXPECT_TRUE(s.onUiThread);
}

}  // namespace
}  // namespace audio
