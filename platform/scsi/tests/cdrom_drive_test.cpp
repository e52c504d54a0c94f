/*
 * Sends raw command blocks to the simulated CD-ROM drive and checks the host status, target
 * status, sense and data that come back. The fixture builds a 40-block disc file in which block n
 * starts with the byte n, and a drive opens that file when it is created, so a test that wants
 * another disc must replace it first. Time is a counter in the fixture: the drive's waits advance
 * it and tests advance it themselves, so time-outs and audio playback run without real delays.
 */
#include "platform/scsi/cdrom_drive.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/scsi/tests/drive_test_util.h"

namespace scsi {
namespace {

using platform::testing::TempDir;
using testing::numberedImage;
using testing::send;
using testing::Sent;

class CdromDriveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loadIso(numberedImage(dir_ / "in.iso", 40), dir_ / "d.disc").isOk()); }
  std::unique_ptr<SimulatedCdrom> drive(const std::string& script = "") {
    std::vector<Fault> faults;
    EXPECT_TRUE(parseFaultScript(script, faults).isOk()) << script;
    DiscFile disc;
    EXPECT_TRUE(DiscFile::open(dir_ / "d.disc", disc).isOk());
    DeviceInfo info;
    info.name = "sim:TEST";
    auto d = std::make_unique<SimulatedCdrom>(info, *findPersonality("cdrom"), std::move(disc), std::move(faults));
    // The drive's sleep moves the fake clock, while slept_ adds up only what the drive itself
    // waited. Both callbacks capture the fixture, so the drive must not outlive it.
    d->setClock([this] { return nowMs_; },
                [this](std::uint32_t ms) {
                  slept_ += ms;
                  nowMs_ += ms;
                });
    return d;
  }
  Sent read(Transport& t, std::uint32_t lba, std::uint16_t count, std::uint32_t timeoutMs = 30000) {
    const auto c = testing::read10(lba, count);
    return send(t, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]}, std::size_t(count) * 2048,
                Direction::fromDevice, timeoutMs);
  }
  TempDir dir_;
  std::uint64_t nowMs_ = 1000;
  std::uint64_t slept_ = 0;
};

bool same(const SenseKey& a, const SenseKey& b) { return a.key == b.key && a.asc == b.asc && a.ascq == b.ascq; }

TEST_F(CdromDriveTest, ScriptedFaultsEndWithTheirStatusAndSense) {
  struct Step {
    std::uint8_t op;  // 0x00 TEST UNIT READY, 0x28 READ(10) of blocks 3..6
    HostStatus host;
    std::uint8_t status;
    SenseKey sense;
  };
  struct Case {
    const char* script;
    std::vector<Step> steps;
  };
  const Step ready{0x00, HostStatus::ok, kStatusGood, kSenseNone};
  const Step ua{0x00, HostStatus::ok, kStatusCheckCondition, kSenseReset};
  const Case cases[] = {
      {"unit-attention 5", {ua, ua, ua, ua, ua, ready, ready}},
      {"not-ready 1  # spinning up", {{0x00, HostStatus::ok, kStatusCheckCondition, kSenseBecomingReady}, ready}},
      {"no-disc",
       {{0x00, HostStatus::ok, kStatusCheckCondition, kSenseNoDisc},
        {0x28, HostStatus::ok, kStatusCheckCondition, kSenseNoDisc}}},
      {"medium-error 5", {ready, {0x28, HostStatus::ok, kStatusCheckCondition, kSenseUnrecoveredRead}}},
      {"slow-read 200", {ready, {0x28, HostStatus::timeout, kStatusGood, kSenseNone}}},
  };
  // A new drive per case, so no fault carries over. Within a case the steps share one drive:
  // "unit-attention 5" must fail five commands and pass the next two.
  for (const Case& c : cases) {
    auto d = drive(c.script);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // The 50 ms limit is what makes the 200 ms slow read time out; blocks 3..6 take in the bad
      // block 5.
      const Sent got = s.op == 0 ? send(*d, {0, 0, 0, 0, 0, 0}) : read(*d, 3, 4, 50);
      SCOPED_TRACE(std::string(c.script) + " step " + std::to_string(i));
      EXPECT_EQ(got.outcome.host, s.host);
      EXPECT_EQ(got.outcome.target, s.status);
      EXPECT_TRUE(same(got.key(), s.sense)) << int(got.key().key) << "/" << int(got.key().asc);
      // The extra command must not use up a fault count, or the five unit attentions would run out
      // early.
      if (got.outcome.target == kStatusCheckCondition) {
        // REQUEST SENSE hands the same sense out again.
        const Sent again = send(*d, {0x03, 0, 0, 0, 18, 0}, 18);
        EXPECT_TRUE(same(parseSense(again.data), s.sense));
      }
    }
  }
  // The medium error names its block and moves the blocks before it.
  auto d = drive("medium-error 5");
  const Sent bad = read(*d, 3, 4);
  // Blocks 3 and 4 arrive before block 5 fails, hence 4096 bytes.
  EXPECT_EQ(bad.outcome.transferred, 2u * 2048);
  // Bytes 3..6 of fixed-format sense hold the block number, high byte first; the top bit of byte 0
  // marks them valid.
  EXPECT_EQ((bad.sense[3] << 24 | bad.sense[4] << 16 | bad.sense[5] << 8 | bad.sense[6]), 5);
  EXPECT_TRUE(bad.sense[0] & 0x80);
  // A slow read inside its time-out takes its time and succeeds.
  d = drive("slow-read 200");
  // Cleared so that only the next read counts; its 500 ms limit leaves room for the full 200 ms.
  slept_ = 0;
  const Sent slow = read(*d, 3, 1, 500);
  EXPECT_TRUE(slow.outcome.isGood());
  EXPECT_EQ(slept_, 200u);
}

TEST(FaultScript, RefusesBadScripts) {
  std::vector<Fault> f;
  for (const char* bad :
       {"explode", "unit-attention", "unit-attention x", "medium-error 99999999999", "no-disc 3", "slow-read -1"})
    EXPECT_FALSE(parseFaultScript(bad, f).isOk()) << bad;
  // The extra table adds a fault name that takes one argument. The size check also shows that the
  // comment line and the refused scripts leave no entry behind.
  ASSERT_TRUE(parseFaultScript("# recorder faults\nbuffer-underrun 7\n", f, {{"buffer-underrun", 1}}).isOk());
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].args[0], 7u);
}

TEST_F(CdromDriveTest, InquiryReadsAndBlockLengths) {
  auto d = drive();
  const Sent inq = send(*d, {0x12, 0, 0, 0, 36, 0}, 36);
  ASSERT_EQ(inq.data.size(), 36u);
  EXPECT_EQ(inq.data[0], 5);
  EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 16), "HALVANE ");
  EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 32), "SIM CD-ROM      ");

  const Sent blocks = read(*d, 7, 2);
  ASSERT_EQ(blocks.data.size(), 4096u);
  EXPECT_EQ(blocks.data[0], 7);
  EXPECT_EQ(blocks.data[2048], 8);
  // Block 39 is the last, so two blocks from there run past the end.
  EXPECT_EQ(read(*d, 39, 2).key().asc, kSenseLbaOutOfRange.asc);

  // MODE SELECT to 2352-byte blocks: READ(10) hands out raw sectors; MODE SENSE reports it.
  std::vector<std::uint8_t> sel = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30};
  // The list is a 4-byte header, whose last byte gives the descriptor length 8, then the
  // descriptor, which ends in the block length 0x000930 = 2352.
  EXPECT_TRUE(send(*d, {0x15, 0x10, 0, 0, 12, 0}, 0, Direction::toDevice, 1000, sel).outcome.isGood());
  const Sent sense = send(*d, {0x1A, 0, 0x01, 0, 255, 0}, 255);
  ASSERT_GE(sense.data.size(), 12u);
  EXPECT_EQ(sense.data[3], 8);
  EXPECT_EQ((sense.data[9] << 16 | sense.data[10] << 8 | sense.data[11]), 2352);
  const auto c = testing::read10(7, 1);
  const Sent raw = send(*d, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]}, 2352);
  ASSERT_EQ(raw.data.size(), 2352u);
  // A raw sector starts with 12 sync bytes and a 3-byte time, so the mode is byte 15 and user data
  // begins at 16.
  EXPECT_EQ(raw.data[15], 1);  // mode byte
  EXPECT_EQ(raw.data[16], 7);
  sel[11] = 0x31;  // 2353: refused
  EXPECT_EQ(send(*d, {0x15, 0x10, 0, 0, 12, 0}, 0, Direction::toDevice, 1000, sel).key().asc,
            kSenseParameterInvalid.asc);

  // READ CD: user data only, and header plus user data plus EDC/ECC.
  const Sent user = send(*d, {0xBE, 0, 0, 0, 0, 9, 0, 0, 1, 0x10, 0, 0}, 2352);
  // The buffer has room for 2352 bytes, but byte 9 of the command asks for user data alone.
  ASSERT_EQ(user.data.size(), 2048u);
  EXPECT_EQ(user.data[0], 9);
  const Sent full = send(*d, {0xBE, 0x08, 0, 0, 0, 9, 0, 0, 1, 0xF8, 0, 0}, 2352);
  ASSERT_EQ(full.data.size(), 2352u);
  EXPECT_EQ(full.data[1], 0xFF);
  // An audio sector type asked of a data track is refused.
  EXPECT_EQ(send(*d, {0xBE, 0x04, 0, 0, 0, 9, 0, 0, 1, 0x10, 0, 0}, 2352).key().asc, kSenseIncompatibleFormat.asc);
}

TEST_F(CdromDriveTest, EjectAndPreventAndUnknownCommands) {
  auto d = drive();
  EXPECT_TRUE(send(*d, {0x1E, 0, 0, 0, 1, 0}).outcome.isGood());
  // With byte 4 set to 2 this asks for an eject; 3, further down, loads the disc again. It is
  // refused until the next command lifts the prevention.
  EXPECT_EQ(send(*d, {0x1B, 0, 0, 0, 2, 0}).key().asc, 0x53);  // removal prevented
  EXPECT_TRUE(send(*d, {0x1E, 0, 0, 0, 0, 0}).outcome.isGood());
  EXPECT_TRUE(send(*d, {0x1B, 0, 0, 0, 2, 0}).outcome.isGood());
  EXPECT_EQ(send(*d, {0, 0, 0, 0, 0, 0}).key().asc, 0x3A);
  EXPECT_TRUE(send(*d, {0x1B, 0, 0, 0, 3, 0}).outcome.isGood());
  // Loading raises one medium-changed report: the first command takes it and the second finds the
  // drive ready.
  EXPECT_TRUE(same(send(*d, {0, 0, 0, 0, 0, 0}).key(), kSenseMediumChanged));
  EXPECT_TRUE(send(*d, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  EXPECT_TRUE(same(send(*d, {0xFF, 0, 0, 0, 0, 0}).key(), kSenseInvalidOpcode));
  // A request the transport cannot carry ends with a host status, not a crash.
  Request r;
  r.cdbLength = 3;
  std::uint8_t s[18];
  r.sense = s;
  EXPECT_EQ(d->execute(r).host, HostStatus::error);
}

TEST_F(CdromDriveTest, PlaysAudioWithPauseAndResume) {
  // An audio track of 750 blocks (10 seconds) from a BIN/CUE pair.
  std::vector<std::uint8_t> pcm(750 * 2352, 0x11);
  platform::testing::writeFile(dir_ / "a.bin", pcm);
  const std::string cue = "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  platform::testing::writeFile(dir_ / "a.cue", {cue.begin(), cue.end()});
  // Replaces the data disc from SetUp, so it must run before drive() opens the file.
  ASSERT_TRUE(loadCue(dir_ / "a.cue", dir_ / "d.disc").isOk());
  auto d = drive();
  // READ SUB-CHANNEL for the current position: byte 1 is the audio status, bytes 8..11 the
  // absolute block, high byte first.
  auto position = [&](std::uint8_t& status) {
    const Sent s = send(*d, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
    EXPECT_EQ(s.data.size(), 16u);
    status = s.data[1];
    return std::uint32_t(s.data[8] << 24 | s.data[9] << 16 | s.data[10] << 8 | s.data[11]);
  };
  std::uint8_t status = 0;
  EXPECT_EQ(send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).key().asc, 0x2C);           // nothing to pause
  EXPECT_TRUE(send(*d, {0x45, 0, 0, 0, 0, 0, 0, 0x02, 0xEE, 0}).outcome.isGood());  // 750 blocks
  nowMs_ += 2000;
  // Two seconds at 75 blocks each give 150.
  EXPECT_EQ(position(status), 150u);
  EXPECT_EQ(status, 0x11);
  EXPECT_TRUE(send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).outcome.isGood());
  // Time spent paused must not move the position.
  nowMs_ += 5000;
  EXPECT_EQ(position(status), 150u);
  EXPECT_EQ(status, 0x12);
  EXPECT_TRUE(send(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).outcome.isGood());
  nowMs_ += 1000;
  // Play resumes at 150, and one second adds 75.
  EXPECT_EQ(position(status), 225u);
  nowMs_ += 60000;
  // A minute runs far beyond the end, so the position stops at the track's length.
  EXPECT_EQ(position(status), 750u);
  EXPECT_EQ(status, 0x13);
  // The completed status 0x13 is handed out once; asking again gives 0x15.
  position(status);
  EXPECT_EQ(status, 0x15);
  // Audio cannot be read as 2048-byte blocks.
  EXPECT_EQ(read(*d, 0, 1).key().asc, kSenseIncompatibleFormat.asc);
}

}  // namespace
}  // namespace scsi
