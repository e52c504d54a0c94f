#include "platform/scsi/recorder_drive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/scsi/medium_changer.h"
#include "platform/scsi/tests/recorder_host.h"

namespace scsi {
namespace {

using platform::testing::TempDir;
using testing::Bytes;
using testing::Host;
using testing::makeRecorder;
using testing::sendCdb;
using testing::Sent;

void expectSense(const Sent& s, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
  EXPECT_EQ(s.outcome.target, kStatusCheckCondition);
  const SenseKey k = s.key();
  EXPECT_EQ(k.key, key);
  EXPECT_EQ(k.asc, asc);
  EXPECT_EQ(k.ascq, ascq);
}

class RecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<SimulatedRecorder> blank(std::uint32_t capacity = kBlank80Minutes, const std::string& script = "") {
    DiscFile f;
    EXPECT_TRUE(DiscFile::createBlank(disc(), capacity, f).isOk());
    auto r = makeRecorder(disc(), script);
    r->setClock([this] { return nowMs_; }, [this](std::uint32_t ms) { nowMs_ += ms; });
    return r;
  }
  std::filesystem::path disc() const { return dir_ / "r.disc"; }

  // One data track in Mode 1 the way the protocol writes it: pregap region with descriptor
  // sectors, track region with the data and two run-out blocks; then closed.
  void writeDataTrack(Host& h, std::int32_t start, std::uint8_t track, std::uint32_t blocks, std::uint8_t form = 1,
                      std::uint32_t blockSize = 2048) {
    ASSERT_TRUE(h.speed(2).outcome.isGood());
    ASSERT_TRUE(h.writeParameters(form, static_cast<std::uint16_t>(blockSize), false).outcome.isGood());
    ASSERT_TRUE(h.opc().outcome.isGood());
    ASSERT_TRUE(h.prepareTrack().outcome.isGood());
    ASSERT_TRUE(h.region(start, 150).outcome.isGood());
    ASSERT_TRUE(h.track(track, 0, 0x41).outcome.isGood());
    ASSERT_TRUE(h.region(start + 150, blocks + 2).outcome.isGood());
    ASSERT_TRUE(h.track(track, 1, 0x41).outcome.isGood());
    ASSERT_TRUE(h.writeCopies(start + 5, 145, Host::descriptorSector(track, blockSize)));
    Bytes data(std::size_t(blocks) * blockSize);
    for (std::uint32_t b = 0; b < blocks; ++b) {
      data[std::size_t(b) * blockSize + (blockSize == 2048 ? 0 : 8)] = static_cast<std::uint8_t>(b);
      data[std::size_t(b) * blockSize + (blockSize == 2048 ? 1 : 9)] = static_cast<std::uint8_t>(b >> 8);
    }
    ASSERT_TRUE(h.writeData(start + 150, data, blockSize));
    ASSERT_TRUE(h.closeTrack().outcome.isGood());
  }

  TempDir dir_;
  std::uint64_t nowMs_ = 1000;
};

TEST_F(RecorderTest, BlankDiscsAnswerAsTheFamilyDoes) {
  for (std::uint32_t capacity : {kBlank74Minutes, kBlank80Minutes}) {
    auto r = blank(capacity);
    Host h{*r};
    expectSense(h.readToc(0), 8, 0x8F);
    expectSense(h.readPma(), 8, 0xB5);
    const Sent cap = sendCdb(*r, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}, Direction::fromDevice, {}, 8);
    ASSERT_TRUE(cap.outcome.isGood());
    EXPECT_EQ(cap.data, (Bytes{std::uint8_t((capacity - 1) >> 24), std::uint8_t((capacity - 1) >> 16),
                               std::uint8_t((capacity - 1) >> 8), std::uint8_t(capacity - 1), 0, 0, 8, 0}));
    const Sent page0 = h.modeSense(0x00, 12);
    ASSERT_TRUE(page0.outcome.isGood());
    EXPECT_EQ(page0.data, (Bytes{11, 0, 0, 8, 1, 0, 0, 0, 0, 0, 8, 0}));
    EXPECT_EQ(r->writableStart(), -150);
  }
  // 74 minutes: 73:59:74 is the last block.
  EXPECT_EQ(kBlank74Minutes + 150, 74u * 4500 - 1);
}

TEST_F(RecorderTest, InquiryGivesBothLengthsAndTheTextsOfTheSettings) {
  DiscFile f;
  ASSERT_TRUE(DiscFile::createBlank(disc(), kBlank80Minutes, f).isOk());
  auto r = makeRecorder(disc(), "", "TEAC");
  const Sent full = sendCdb(*r, {0x12, 0, 0, 0, 98, 0}, Direction::fromDevice, {}, 98);
  ASSERT_EQ(full.data.size(), 56u);
  EXPECT_EQ(full.data[0], 4);
  EXPECT_EQ(full.data[4], 51);
  EXPECT_EQ(std::string(full.data.begin() + 8, full.data.begin() + 16), "TEAC    ");
  EXPECT_EQ(std::string(full.data.begin() + 16, full.data.begin() + 32), "SIM RECORDER    ");
  EXPECT_EQ(sendCdb(*r, {0x12, 0, 0, 0, 36, 0}, Direction::fromDevice, {}, 36).data.size(), 36u);
  const Sent buffer = sendCdb(*r, {0xEF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::fromDevice, {}, 4);
  ASSERT_TRUE(buffer.outcome.isGood());
  EXPECT_EQ((buffer.data[1] << 8 | buffer.data[2]) >> 6, 64);  // 64 x 16 KiB
}

TEST_F(RecorderTest, DataTrackRegionsGiveHandComputedPmaAndToc) {
  auto r = blank();
  Host h{*r};
  writeDataTrack(h, 0, 1, 10000);
  // Track 1 from 150 (00:04:00) to 10152 (02:17:27).
  const Bytes pma = {0, 12, 0x01, 0x01, 0x14, 0, 0x01, 0x02, 0x17, 0x27, 0, 0x00, 0x04, 0x00};
  EXPECT_EQ(h.readPma().data, pma);
  expectSense(h.readToc(0), 3, 0x94);  // the session is open
  EXPECT_EQ(r->writableStart(), 10152);
  // Already burnt, then outside every region.
  expectSense(h.region(10000, 10), 5, 0xB6);
  expectSense(h.write(10152, 1, Bytes(2048)), 5, 0x21);

  ASSERT_TRUE(h.toc({0x41, 0x01, 0x00, 0x04, 0x00, 0x41, 0xA0, 0x01, 0x00, 0x00,
                     0x41, 0xA1, 0x01, 0x00, 0x00, 0x41, 0xA2, 0x02, 0x17, 0x27})
                  .outcome.isGood());
  ASSERT_TRUE(h.closeSession().outcome.isGood());

  EXPECT_EQ(h.readToc(0).data, (Bytes{0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 150, 0, 0x14, 0xAA, 0, 0, 0, 0x27, 0xA8}));
  EXPECT_EQ(h.readToc(1).data, (Bytes{0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 150}));
  // B0: the next program area (the next session's first pregap) at 10152 + 11250 = 21402 (04:47:27),
  // its first track at 21552 as genisoimage's "-C" pair has it; outermost lead-out 79:59:74.
  const Bytes full = {0,    68,   1,    1,    1,    0x14, 0,    0xA0, 0,    0,    0,    0,    0x01, 0x00,
                      0,    1,    0x14, 0,    0xA1, 0,    0,    0,    0,    0x01, 0,    0,    1,    0x14,
                      0,    0xA2, 0,    0,    0,    0,    0x02, 0x17, 0x27, 1,    0x14, 0,    0x01, 0,
                      0,    0,    0,    0x00, 0x04, 0x00, 1,    0x54, 0,    0xB0, 0x04, 0x47, 0x27, 2,
                      0x79, 0x59, 0x74, 1,    0x54, 0,    0xC0, 0,    0,    0,    0,    0x97, 0x27, 0x00};
  EXPECT_EQ(h.readToc(2).data, full);
  EXPECT_EQ(h.readPma().data, pma);
  EXPECT_EQ(r->writableStart(), 21402);

  // The drive's own blocks and the host's: link at 0-4 is before the track; descriptors at 5-149,
  // data from 150, run-out at 10150 and 10151.
  DiscFile f;
  ASSERT_TRUE(DiscFile::open(disc(), f).isOk());
  ASSERT_EQ(f.description().tracks.size(), 1u);
  EXPECT_EQ(f.description().tracks[0].mode, TrackMode::mode1);
  std::uint8_t raw[kRawSectorSize];
  ASSERT_TRUE(f.readRaw(150 + 258, raw).isOk());
  EXPECT_EQ(raw[15], 1);
  EXPECT_EQ(raw[16], 258 & 0xFF);
  EXPECT_EQ(raw[17], 1);
  std::uint8_t expected[kRawSectorSize];
  encodeSector(SectorKind::mode1, 10151, Bytes(2048), expected);
  ASSERT_TRUE(f.readRaw(10151, raw).isOk());
  EXPECT_EQ(std::memcmp(raw, expected, kRawSectorSize), 0);
  const auto read = testing::read10(150, 1);
  const Sent back = sendCdb(*r, read, Direction::fromDevice, {}, 2048);
  ASSERT_TRUE(back.outcome.isGood());
  EXPECT_EQ(back.data[0], 0);
  EXPECT_EQ(back.data[1], 0);
}

TEST_F(RecorderTest, ThreePacketsFollowTheirRegions) {
  auto r = blank();
  Host h{*r};
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  ASSERT_TRUE(h.prepareTrack().outcome.isGood());
  ASSERT_TRUE(h.region(1000, 150).outcome.isGood());
  ASSERT_TRUE(h.track(1, 0, 0x41).outcome.isGood());
  // First packet: 145 descriptor sectors and 32 data blocks, 177 blocks from 1005.
  ASSERT_TRUE(h.region(1150, 177 - 150 + 7).outcome.isGood());
  ASSERT_TRUE(h.track(1, 1, 0x41).outcome.isGood());
  ASSERT_TRUE(h.writeCopies(1005, 145, Host::descriptorSector(1, 2048)));
  ASSERT_TRUE(h.writeData(1150, Bytes(32 * 2048, 0x11), 2048));
  for (std::uint8_t packet : {2, 3}) {
    const std::int32_t start = packet == 2 ? 1184 : 1223;
    ASSERT_TRUE(h.region(start, 32 + 7).outcome.isGood());
    ASSERT_TRUE(h.track(1, packet, 0x41).outcome.isGood());
    expectSense(h.write(start, 1, Bytes(2048)), 5, 0x21);  // the link block is the drive's
    ASSERT_TRUE(h.writeData(start + 5, Bytes(32 * 2048, packet), 2048));
  }
  ASSERT_TRUE(h.closeTrack().outcome.isGood());
  // Track 1 from 1150 (00:17:25) to 1262 (00:18:62).
  EXPECT_EQ(h.readPma().data, (Bytes{0, 12, 1, 1, 0x14, 0, 0x01, 0x00, 0x18, 0x62, 0, 0x00, 0x17, 0x25}));
  ASSERT_TRUE(h.toc({0x41, 0x01, 0x00, 0x17, 0x25, 0x41, 0xA0, 0x01, 0x00, 0x00,
                     0x41, 0xA1, 0x01, 0x00, 0x00, 0x41, 0xA2, 0x00, 0x18, 0x62})
                  .outcome.isGood());
  ASSERT_TRUE(h.closeSession().outcome.isGood());
  // Data of the second packet starts at 1189; 1182-1183 run out, 1184-1188 link and run in.
  const Sent second = sendCdb(*r, testing::read10(1182, 8), Direction::fromDevice, {}, 8 * 2048);
  ASSERT_TRUE(second.outcome.isGood());
  for (int b = 0; b < 7; ++b) EXPECT_EQ(second.data[std::size_t(b) * 2048 + 100], 0) << b;
  EXPECT_EQ(second.data[7 * 2048 + 100], 2);
  EXPECT_EQ(h.readToc(0).data,
            (Bytes{0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0x04, 0x7E, 0, 0x14, 0xAA, 0, 0, 0, 0x04, 0xEE}));
  EXPECT_EQ(h.readToc(1).data, (Bytes{0, 10, 1, 1, 0, 0x14, 1, 0, 0, 0, 0x04, 0x7E}));
  // B0: 1262 + 11250 = 12512 (02:48:62).
  EXPECT_EQ(
      h.readToc(2).data,
      (Bytes{0,    68, 1,    1,    1,    0x14, 0,    0xA0, 0,    0,    0,    0,    0x01, 0x00, 0,    1,    0x14, 0,
             0xA1, 0,  0,    0,    0,    0x01, 0,    0,    1,    0x14, 0,    0xA2, 0,    0,    0,    0,    0x00, 0x18,
             0x62, 1,  0x14, 0,    0x01, 0,    0,    0,    0,    0x00, 0x17, 0x25, 1,    0x54, 0,    0xB0, 0x02, 0x48,
             0x62, 2,  0x79, 0x59, 0x74, 1,    0x54, 0,    0xC0, 0,    0,    0,    0,    0x97, 0x27, 0x00}));
}

TEST_F(RecorderTest, DiscTypesSessionsAndAClosedDisc) {
  struct Case {
    std::uint8_t form;
    std::uint32_t blockSize;
    std::uint8_t discType;
    std::uint8_t medium;
    TrackMode mode;
  };
  for (const Case& c : {Case{1, 2048, 0x00, 0x81, TrackMode::mode1}, Case{0x83, 2056, 0x20, 0x82, TrackMode::mode2Xa},
                        Case{0x82, 2332, 0x10, 0x83, TrackMode::mode2Xa}}) {
    auto r = blank();
    Host h{*r};
    writeDataTrack(h, -150, 1, 300, c.form, c.blockSize);
    // Track 1 at 0 (00:02:00), lead-out 302 (00:06:02).
    ASSERT_TRUE(h.toc({0x41, 0x01, 0x00, 0x02, 0x00, 0x41, 0xA0, 0x01, c.discType, 0x00,
                       0x41, 0xA1, 0x01, 0x00, 0x00, 0x41, 0xA2, 0x00, 0x06,       0x02})
                    .outcome.isGood());
    ASSERT_TRUE(h.closeSession().outcome.isGood());
    const Sent full = h.readToc(2);
    ASSERT_GE(full.data.size(), 15u);
    EXPECT_EQ(full.data[4 + 3], 0xA0);
    EXPECT_EQ(full.data[4 + 9], c.discType);
    EXPECT_EQ(h.modeSense(0x00, 12).data[1], c.medium);
    DiscFile f;
    ASSERT_TRUE(DiscFile::open(disc(), f).isOk());
    EXPECT_EQ(f.description().tracks[0].mode, c.mode);
    EXPECT_EQ(f.description().sessions[0].discType, c.discType);
  }
  // A second session, closing the disc: no B0, nothing more may be declared.
  auto r = makeRecorder(disc());
  Host h{*r};
  const std::int32_t next = r->writableStart();
  // The second session's pregap from there: its track where genisoimage's "-C" pair puts it.
  EXPECT_EQ(next, 302 + 11250);
  writeDataTrack(h, next, 2, 100);
  const std::int32_t start = next + 150, leadOut = start + 102;
  Bytes items = {0x41, 0x02};
  for (std::uint8_t b : testing::bcdTime(start)) items.push_back(b);
  for (std::uint8_t b : {0x41, 0xA0, 0x02, 0x00, 0x00, 0x41, 0xA1, 0x02, 0x00, 0x00, 0x41, 0xA2}) items.push_back(b);
  for (std::uint8_t b : testing::bcdTime(leadOut)) items.push_back(b);
  ASSERT_TRUE(h.toc(items).outcome.isGood());
  ASSERT_TRUE(h.closeSession(true).outcome.isGood());
  const Sent full = h.readToc(2);
  EXPECT_EQ(full.data[3], 2);
  for (std::size_t at = 4; at + 11 <= full.data.size(); at += 11) EXPECT_NE(full.data[at + 3], 0xB0);
  EXPECT_EQ(h.readToc(1).data, (Bytes{0, 10, 1, 2, 0, 0x14, 2, 0, testing::be32(static_cast<std::uint32_t>(start))[0],
                                      testing::be32(static_cast<std::uint32_t>(start))[1],
                                      testing::be32(static_cast<std::uint32_t>(start))[2],
                                      testing::be32(static_cast<std::uint32_t>(start))[3]}));
  EXPECT_EQ(h.modeSense(0x00, 12).data[1], 0x01);
  expectSense(h.region(leadOut + 20000, 150), 5, 0xB6);
}

// Closed tracks of a session still open read back, as they will once the session is closed (a
// track runs up to the next one's start); blocks past the last closed track stay unreadable.
TEST_F(RecorderTest, ClosedTracksOfTheOpenSessionReadBack) {
  struct Case {
    std::uint8_t form;
    std::uint32_t blockSize;
  };
  for (const Case& c : {Case{1, 2048}, Case{0x83, 2056}}) {
    SCOPED_TRACE(int(c.form));
    auto r = blank();
    Host h{*r};
    writeDataTrack(h, -150, 1, 300, c.form, c.blockSize);  // data 0-299, run-out 300-301
    const std::int32_t second = r->writableStart();
    ASSERT_EQ(second, 302);
    writeDataTrack(h, second, 2, 40, c.form, c.blockSize);  // data 452-491, run-out 492-493
    expectSense(h.readToc(0), 3, 0x94);                     // the session is still open

    struct Block {
      std::uint32_t lba;
      int value;  // the block number the track writer put in its first two bytes; -1: zeros
    };
    for (const Block& b : {Block{0, 0}, Block{258, 258}, Block{299, 299}, Block{300, -1}, Block{303, -1}, Block{452, 0},
                           Block{491, 39}, Block{493, -1}}) {
      const Sent s = sendCdb(*r, testing::read10(b.lba, 1), Direction::fromDevice, {}, 2048);
      ASSERT_TRUE(s.outcome.isGood()) << b.lba;
      ASSERT_EQ(s.data.size(), 2048u);
      const int want = b.value < 0 ? 0 : b.value;
      EXPECT_EQ(s.data[0], want & 0xFF) << b.lba;
      EXPECT_EQ(s.data[1], want >> 8) << b.lba;
    }
    // READ CD of the user data alone.
    const Sent cd = sendCdb(*r, {0xBE, 0, 0, 0, 0x01, 0x02, 0, 0, 1, 0x10, 0, 0}, Direction::fromDevice, {}, 2048);
    ASSERT_TRUE(cd.outcome.isGood());
    ASSERT_EQ(cd.data.size(), 2048u);
    EXPECT_EQ(cd.data[0], 258 & 0xFF);
    EXPECT_EQ(cd.data[1], 258 >> 8);

    // Unrecorded: past the last closed track, also within one request that starts on recorded blocks.
    expectSense(sendCdb(*r, testing::read10(494, 1), Direction::fromDevice, {}, 2048), 5, 0x21);
    expectSense(sendCdb(*r, testing::read10(5000, 1), Direction::fromDevice, {}, 2048), 5, 0x21);
    const Sent across = sendCdb(*r, testing::read10(492, 4), Direction::fromDevice, {}, 4 * 2048);
    expectSense(across, 5, 0x21);
    EXPECT_EQ(across.data.size(), 2u * 2048);
    // The blocks of a track not yet closed are not readable either.
    ASSERT_TRUE(h.prepareTrack().outcome.isGood());
    ASSERT_TRUE(h.region(494, 150).outcome.isGood());
    ASSERT_TRUE(h.track(3, 0, 0x41).outcome.isGood());
    ASSERT_TRUE(h.region(644, 12).outcome.isGood());
    ASSERT_TRUE(h.track(3, 1, 0x41).outcome.isGood());
    ASSERT_TRUE(h.writeData(644, Bytes(10 * c.blockSize), c.blockSize));
    expectSense(sendCdb(*r, testing::read10(644, 1), Direction::fromDevice, {}, 2048), 5, 0x21);
  }
}

TEST_F(RecorderTest, ScriptedFaultsGiveTheirSense) {
  {
    auto r = blank(kBlank80Minutes, "unit-attention 5");
    for (int i = 0; i < 5; ++i) expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 6, 0x29);
    EXPECT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
    DiscFile other;
    ASSERT_TRUE(DiscFile::createBlank(dir_ / "other.disc", kBlank74Minutes, other).isOk());
    r->changeDisc(std::move(other));
    expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 6, 0x28);
    EXPECT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  }
  {
    auto r = blank(kBlank80Minutes, "stopped");
    expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 2, 0x04, 0x02);
    expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 2, 0x04, 0x02);
    EXPECT_TRUE(sendCdb(*r, {0x1B, 0, 0, 0, 1, 0}).outcome.isGood());
    EXPECT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  }
  {
    auto r = blank(kBlank80Minutes, "opc-failure 1; close-failure 1; write-error 160");
    Host h{*r};
    expectSense(h.opc(), 3, 0xAF);
    EXPECT_TRUE(h.opc().outcome.isGood());
    ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
    ASSERT_TRUE(h.declareFirstTrack(102));
    const Sent failed = h.write(150, 20, Bytes(20 * 2048));
    expectSense(failed, 3, 0x0C);
    EXPECT_EQ(failed.outcome.transferred, 10u * 2048);
    EXPECT_EQ(failed.sense[0], 0xF0);  // information valid: the block
    EXPECT_EQ(failed.sense[6], 160);
    ASSERT_TRUE(h.writeData(170, Bytes(80 * 2048), 2048));
    ASSERT_TRUE(h.closeTrack().outcome.isGood());
    ASSERT_TRUE(h.toc({0x41, 0x01, 0x00, 0x04, 0x00, 0x41, 0xA0, 0x01, 0x00, 0x00,
                       0x41, 0xA1, 0x01, 0x00, 0x00, 0x41, 0xA2, 0x00, 0x05, 0x27})
                    .outcome.isGood());
    expectSense(h.closeSession(), 4, 0x44);
    expectSense(h.readToc(0), 3, 0x94);
    ASSERT_TRUE(h.closeSession().outcome.isGood());
    EXPECT_TRUE(h.readToc(0).outcome.isGood());
  }
}

TEST_F(RecorderTest, BufferDrainsInRealTimeAndRunsDry) {
  // At 4x the drive burns 300 blocks a second; the buffer holds 512 blocks of 2048 bytes.
  auto r = blank(kBlank80Minutes, "real-time 1");
  Host h{*r};
  ASSERT_TRUE(h.speed(2).outcome.isGood());
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  ASSERT_TRUE(h.declareFirstTrack(2002));
  // A feeder that keeps up: 30 blocks every 100 ms (the drive burns 30 in that time).
  const std::uint64_t begin = nowMs_;
  std::int32_t lba = 5;
  for (int i = 0; i < 40; ++i, lba += 30) {
    ASSERT_TRUE(h.write(lba, 30, Bytes(30 * 2048)).outcome.isGood()) << i;
    nowMs_ += 99;
  }
  // Fed faster than it burns, the host is held back until there is room: real time passes.
  for (int i = 0; i < 20; ++i, lba += 32) ASSERT_TRUE(h.write(lba, 32, Bytes(32 * 2048, 0x77)).outcome.isGood());
  EXPECT_GE(nowMs_ - begin, 40u * 99 + 300);
  // The feeder stalls for five seconds: the buffer runs dry inside the region.
  nowMs_ += 5000;
  expectSense(h.write(lba, 1, Bytes(2048)), 3, 0xBA);
  // The track stays as far as it was burnt: its regions are gone, the disc still open there.
  expectSense(h.write(lba, 1, Bytes(2048)), 5, 0x21);
  EXPECT_EQ(r->writableStart(), -150);

  // The host recovers such a disc: test writes of one block find the end of the burnt area
  // (0xB6 below it), then one region over it closes the track.
  ASSERT_TRUE(h.writeParameters(4, 2352, true, true).outcome.isGood());
  std::int32_t low = -150, high = 330000;
  while (high - low > 1) {
    const std::int32_t probe = low + (high - low) / 2;
    const Sent s = h.write(probe, 1, Bytes(2352));
    if (s.outcome.isGood())
      high = probe;
    else if (s.key().asc == 0xB6)
      low = probe;
    else
      FAIL() << "probe " << probe << " sense " << int(s.key().asc);
  }
  EXPECT_EQ(high, lba);
  ASSERT_TRUE(h.writeParameters(4, 2352, true, false).outcome.isGood());
  ASSERT_TRUE(h.region(-150, static_cast<std::uint32_t>(high + 150)).outcome.isGood());
  ASSERT_TRUE(h.track(1, 1, 0x51).outcome.isGood());
  ASSERT_TRUE(h.closeTrack().outcome.isGood());
  Bytes pma = {0, 12, 1, 1, 0x15, 0, 0x01};
  for (std::uint8_t b : testing::bcdTime(high)) pma.push_back(b);
  for (std::uint8_t b : {0, 0, 0, 0}) pma.push_back(b);
  EXPECT_EQ(h.readPma().data, pma);
  // The burnt blocks stay as they were: no run-out written over the last of them.
  std::ifstream sectors(DiscFile::sectorsPath(disc()), std::ios::binary);
  sectors.seekg(static_cast<std::streamoff>(std::uint64_t(high - 1) * kRawSectorSize + 16));
  EXPECT_EQ(sectors.get(), 0x77);
}

TEST_F(RecorderTest, ATestWriteLeavesTheDiscUnchanged) {
  auto r = blank();
  Host h{*r};
  ASSERT_TRUE(h.writeParameters(1, 2048, false, true).outcome.isGood());
  EXPECT_EQ(h.modeSense(0x21, 15).data[14], 3);
  ASSERT_TRUE(h.region(-150, 150).outcome.isGood());
  ASSERT_TRUE(h.track(1, 0, 0x41).outcome.isGood());
  ASSERT_TRUE(h.region(0, 102).outcome.isGood());
  ASSERT_TRUE(h.track(1, 1, 0x41).outcome.isGood());
  ASSERT_TRUE(h.writeData(0, Bytes(100 * 2048, 7), 2048));
  ASSERT_TRUE(h.closeTrack().outcome.isGood());
  expectSense(h.readPma(), 8, 0xB5);
  expectSense(h.readToc(0), 8, 0x8F);
  EXPECT_EQ(std::filesystem::file_size(DiscFile::sectorsPath(disc())), 0u);
}

TEST_F(RecorderTest, MalformedListsAreRefused) {
  auto r = blank();
  Host h{*r};
  struct Case {
    const char* what;
    Bytes cdb;
    Bytes data;
    std::uint8_t asc;
  };
  const Case cases[] = {
      {"page running past the list", {0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x31, 9, 2, 0}, 0x26},
      {"unknown page", {0x15, 0x10, 0, 0, 8, 0}, {0, 0, 0, 0, 0x3E, 2, 0, 0}, 0x26},
      {"block size not of the data form",
       {0x15, 0x10, 0, 0, 15, 0},
       {0, 0x81, 0, 8, 1, 0, 0, 0, 0, 0, 9, 0x30, 0x21, 1, 0},
       0x26},
      {"list longer than the data", {0x15, 0x10, 0, 0, 40, 0}, {0, 0, 0, 0}, 0x24},
      {"descriptor list of 6 bytes", {0xC2, 0, 0, 0, 0, 0, 0, 0, 6, 0}, {0, 0, 0, 0, 0, 0}, 0x24},
      {"list length beyond the buffer", {0xC2, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, {0, 0, 0, 0}, 0x24},
      {"descriptor without a region", {0xC2, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {0, 0x41, 1, 1}, 0x2C},
      {"item with a bad point", {0xC2, 0, 0, 0, 0, 0, 0, 0, 8, 0}, {0, 0, 0, 0x41, 0xBB, 0, 0, 0}, 0x26},
      {"item time not BCD", {0xC2, 0, 0, 0, 0, 0, 0, 0, 8, 0}, {0, 0, 0, 0x41, 0x01, 0, 0x7A, 0}, 0x26},
      {"write longer than its data", {0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 0x80}, Bytes(2048), 0x24},
  };
  for (const Case& c : cases) {
    const Sent s = sendCdb(*r, c.cdb, Direction::toDevice, c.data);
    EXPECT_EQ(s.key().key, 5) << c.what;
    EXPECT_EQ(s.key().asc, c.asc) << c.what;
  }
  ASSERT_TRUE(h.region(0, 150).outcome.isGood());
  EXPECT_EQ(h.track(2, 0, 0x41).key().asc, 0x26);  // track 1 comes first
}

TEST_F(RecorderTest, TheChangerExchangesTheRecordersDisc) {
  auto r = blank();
  Host h{*r};
  writeDataTrack(h, -150, 1, 20);
  DiscFile other;
  ASSERT_TRUE(DiscFile::createBlank(dir_ / "other.disc", kBlank74Minutes, other).isOk());
  DeviceInfo info;
  info.name = "sim:Changer";
  SimulatedChanger changer(info, *r, {dir_ / "other.disc", {}});
  const Sent inq = sendCdb(changer, {0x12, 0, 0, 0, 36, 0}, Direction::fromDevice, {}, 36);
  ASSERT_EQ(inq.data.size(), 36u);
  EXPECT_EQ(inq.data[0], kMediumChangerType);
  // Transport 0, source slot 2 into the drive (1), the drive's disc into slot 3.
  const Bytes exchange = {0xA6, 0, 0, 0, 0, 2, 0, 1, 0, 3, 0, 0};
  ASSERT_TRUE(sendCdb(changer, exchange).outcome.isGood());
  EXPECT_EQ(changer.slots()[0], std::filesystem::path{});
  EXPECT_EQ(changer.slots()[1], disc());
  expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 6, 0x28);
  expectSense(h.readPma(), 8, 0xB5);                       // the blank one
  expectSense(sendCdb(changer, exchange), 5, 0x3B, 0x0E);  // slot 2 is empty now
  ASSERT_TRUE(sendCdb(changer, {0xA6, 0, 0, 0, 0, 3, 0, 1, 0, 2, 0, 0}).outcome.isGood());
  EXPECT_EQ(sendCdb(*r, {0, 0, 0, 0, 0, 0}).key().key, 6);
  EXPECT_EQ(h.readPma().data.size(), 14u);  // the open session is back
  EXPECT_EQ(changer.slots()[0], dir_ / "other.disc");
  expectSense(sendCdb(changer, {0xA6, 0, 0, 0, 0, 9, 0, 1, 0, 2, 0, 0}), 5, 0x21, 0x01);
}

// The disc file made anew behind the drive (discimg blank while a program holds the drive): the
// next command reports the disc change, and the drive answers from the new disc, once.
TEST_F(RecorderTest, ADiscFileMadeAnewIsADiscChange) {
  auto r = blank();
  Host h{*r};
  writeDataTrack(h, -150, 1, 20);
  EXPECT_EQ(h.readPma().data.size(), 14u);
  {
    DiscFile fresh;
    ASSERT_TRUE(DiscFile::createBlank(disc(), kBlank80Minutes, fresh).isOk());
  }
  expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 6, 0x28);
  ASSERT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  expectSense(h.readPma(), 8, 0xB5);  // blank
  // What the drive writes itself is no change.
  writeDataTrack(h, -150, 1, 20);
  ASSERT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  EXPECT_EQ(h.readPma().data.size(), 14u);
  // Ejected, then a new disc: whoever put it in closed the tray.
  ASSERT_TRUE(sendCdb(*r, {0x1B, 0, 0, 0, 2, 0}).outcome.isGood());
  expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 2, 0x3A, 0x02);
  {
    DiscFile fresh;
    ASSERT_TRUE(DiscFile::createBlank(disc(), kBlank80Minutes, fresh).isOk());
  }
  expectSense(sendCdb(*r, {0, 0, 0, 0, 0, 0}), 6, 0x28);
  ASSERT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  expectSense(h.readPma(), 8, 0xB5);
}

TEST_F(RecorderTest, AHostHeldBackForRoomFindsTheBufferFull) {
  // A hundred thousand times 4x: 30000 blocks a millisecond, so any wait for room overruns the
  // time the 512-block buffer needs to empty.
  auto r = blank(kBlank80Minutes, "real-time 100000");
  Host h{*r};
  ASSERT_TRUE(h.speed(2).outcome.isGood());
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  ASSERT_TRUE(h.declareFirstTrack(2002));
  // Within one millisecond the host fills the buffer and is held back for room, write after
  // write: the drive takes each as room comes and stays in its place.
  const std::uint64_t begin = nowMs_;
  std::int32_t lba = 5;
  for (int i = 0; i < 24; ++i, lba += 32)
    ASSERT_TRUE(h.write(lba, 32, Bytes(32 * 2048)).outcome.isGood()) << i << " at " << nowMs_ - begin << " ms";
  EXPECT_GT(nowMs_, begin);
  // Then the host falls behind: the write that finds the buffer empty says so, the ones after it
  // find the track given up.
  nowMs_ += 1;
  expectSense(h.write(lba, 32, Bytes(32 * 2048)), 3, 0xBA);
  expectSense(h.write(lba, 32, Bytes(32 * 2048)), 5, 0x21);
}

TEST_F(RecorderTest, TheTimeScaleMakesARealClockDrainFaster) {
  // A thousand times 4x: the 512-block buffer empties in under 2 ms of real time.
  DiscFile f;
  ASSERT_TRUE(DiscFile::createBlank(disc(), kBlank80Minutes, f).isOk());
  auto r = makeRecorder(disc(), "real-time 1000");
  Host h{*r};
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  ASSERT_TRUE(h.declareFirstTrack(502));
  ASSERT_TRUE(h.write(5, 100, Bytes(100 * 2048)).outcome.isGood());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  expectSense(h.write(105, 1, Bytes(2048)), 3, 0xBA);
}

}  // namespace
}  // namespace scsi
