// The driver back-end as the driver sees it: request blocks byte for byte at the door, status
// translation, the refusal of impossible tables of contents, sector classification, shared device
// state, and the records' arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "model/cdrom/tests/fake_driver.h"

namespace cdrom::testing {
namespace {

// Builds an expected request block: zeros, then 32-bit words and single bytes at the given
// offsets. Offsets that are not named must be zero in the driver's log as well, so a stray byte in
// a request fails the comparison.
Bytes block(std::initializer_list<std::pair<std::size_t, std::uint32_t>> words32, std::size_t size,
            std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
  Bytes b(size, 0);
  for (auto [at, v] : words32) put32(b.data() + at, v);
  // Bytes go in after the words, so a byte given inside a word's range replaces that part of it.
  for (auto [at, v] : bytes) b[at] = v;
  return b;
}

using DriverDoor = FakeDoor;

// Sends one request of each kind and compares the whole block that reaches the fake driver. The
// log is cleared before each step, so the counts and indexes below refer to that step alone.
TEST_F(DriverDoor, RequestBlocksKeepTheirBytes) {
  toc(1, 2, 150 + 1000, {150, 600});
  cWinNTcd cd;
  ASSERT_TRUE(cd.IsAvailable());
  ASSERT_EQ(cd.GetDriveCount(), 2);
  ASSERT_EQ(cd.OpenDrive(2), 0);
  // Drives count from 1 for the caller and from 0 for the driver. This is why the first word of
  // each block expected below is 1.
  EXPECT_EQ(cd.unit, 1);
  driver->log.clear();

  ASSERT_EQ(cd.ReadDiscInfo(), 0);
  ASSERT_EQ(driver->of(0x0B).size(), 1u);
  EXPECT_EQ(driver->of(0x0B)[0].block, block({{0, 1}}, 32, {{18, 0}, {28, 0}}));
  // Two requests for a table of two tracks, the second with 2 at offset 4.
  ASSERT_EQ(driver->of(0x0C).size(), 2u);
  EXPECT_EQ(driver->of(0x0C)[1].block, block({{0, 1}, {4, 2}}, 16));

  // The session form of the same request.
  driver->log.clear();
  SessionToc toc{};
  // Only the request matters here, so the call's result is not checked. Against the plain form,
  // the session number 2 stands at offset 18 and the word at offset 28 is 4.
  cd.GetSessionInfo(2, &toc);
  ASSERT_EQ(driver->of(0x0B).size(), 1u);
  EXPECT_EQ(driver->of(0x0B)[0].block, block({{0, 1}, {28, 4}}, 32, {{18, 2}}));

  // READ_EX: the buffer travels as a mapped address that resolves to the caller's buffer.
  Bytes data(3 * 2352);
  const std::uint8_t* seenBuffer = nullptr;
  driver->answers[0x87] = [&](std::uint8_t* b, std::uint32_t) {
    seenBuffer = ntdoor::resolve(get32(b + 12), 3 * 2352);
  };
  driver->log.clear();
  ASSERT_EQ(cd.ReadRawSectors(100, 3, data.data()), 0);
  ASSERT_EQ(driver->of(0x87).size(), 1u);
  // The first block is at offset 8, the count at 16, the bytes per sector at 18 and the kind of
  // read at 20. Raw reads send 2352 and 1, and the cooked read below sends 2048 and 0.
  Bytes want = block({{0, 1}, {4, 0}, {8, 100}}, 24);
  put16(want.data() + 16, 3);
  put16(want.data() + 18, 2352);
  put16(want.data() + 20, 1);
  Bytes got = driver->of(0x87)[0].block;
  // The mapped address at offset 12 can differ from run to run. It is checked to be set and then
  // cleared in the copy, so the rest can be compared as a whole.
  EXPECT_NE(get32(got.data() + 12), 0u);
  put32(got.data() + 12, 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(seenBuffer, data.data());
  driver->log.clear();
  ASSERT_EQ(cd.ReadSectors(7, 1, data.data()), 0);
  got = driver->of(0x87)[0].block;
  EXPECT_EQ(get16(got.data() + 18), 2048);
  EXPECT_EQ(get16(got.data() + 20), 0);

  // Only the first output's volume changes.
  driver->answers[0x09] = [](std::uint8_t* b, std::uint32_t) { b[4] = 1, b[5] = 0x22, b[6] = 2, b[7] = 0x44; };
  driver->log.clear();
  // The driver takes all volumes in one block, so the back-end first reads them with 0x09 and
  // sends them back with 0x0A. Only byte 5 changes, from 0x22 to 0x99; 0x44 for the second output
  // must survive.
  ASSERT_EQ(cd.SetChannelVolume(1, 0x99), 0);
  ASSERT_EQ(driver->of(0x0A).size(), 1u);
  EXPECT_EQ(driver->of(0x0A)[0].block, block({{0, 1}}, 12, {{4, 1}, {5, 0x99}, {6, 2}, {7, 0x44}}));

  // Play from the head to the end of the last track: the head's block plus 150 up to its end.
  driver->answers[0x04] = [](std::uint8_t* b, std::uint32_t) { put32(b + 8, 1000); };
  driver->log.clear();
  ASSERT_EQ(cd.PlayTrack(0, 0, 0), 0);
  ASSERT_EQ(driver->of(0x04).size(), 1u);
  // The log holds the block as it was sent. Offset 8 is still 0 here, although the answer put the
  // head's block 1000 there.
  EXPECT_EQ(driver->of(0x04)[0].block, block({{0, 1}, {4, 0}}, 12));
  ASSERT_EQ(driver->of(0x0E).size(), 1u);
  // Track 2 starts at 600 and is 550 long, so it ends at 1150. The play request takes logical
  // blocks, hence the 150 taken off again.
  const std::uint32_t end = cd.GetDiscInfo(0)->tracks[1].start + cd.GetDiscInfo(0)->tracks[1].length;
  EXPECT_EQ(end, 150u + 1000);
  EXPECT_EQ(driver->of(0x0E)[0].block, block({{0, 1}, {8, 1000}, {16, end - 150}}, 24));
}

// Checks the translation of each driver status to the back-end's code. The last pair has a value
// in its upper 16 bits and still translates like plain 12, so those bits do not count for ordinary
// statuses.
TEST(TranslateStatus, EveryStatusOfTheTable) {
  // status: code, as the driver's table gives them.
  const std::pair<std::uint32_t, int> plain[] = {{0, 0},
                                                 {1, 0x8002},
                                                 {2, 0x8002},
                                                 {3, 0x8002},
                                                 {4, 0x8007},
                                                 {5, 0x8007},
                                                 {6, 0x8003},
                                                 {7, 0x8000},
                                                 {8, 0x8000},
                                                 {9, 0x8003},
                                                 {10, 0x800F},
                                                 {11, 0x800B},
                                                 {12, 0x800A},
                                                 {13, 0x8007},
                                                 {14, 0x8008},
                                                 {15, 0x800A},
                                                 {16, 0x8007},
                                                 {17, 0x800B},
                                                 {18, 0x800A},
                                                 {19, 0x8007},
                                                 {20, 0x8007},
                                                 {21, 0x8007},
                                                 {22, 0x800F},
                                                 {23, 0x8002},
                                                 {24, 0x8007},
                                                 {25, 0x800C},
                                                 {26, 0x800C},
                                                 {27, 0x800C},
                                                 {28, 0x800C},
                                                 {29, 0x800C},
                                                 {30, 0x800C},
                                                 {31, 0x800C},
                                                 {32, 0x800A},
                                                 {33, 0x800C},
                                                 {34, 0x800C},
                                                 {35, 0x800C},
                                                 {36, 0x800C},
                                                 {37, 0x8002},
                                                 {38, 0x8002},
                                                 {39, 0x800D},
                                                 {40, 0x800B},
                                                 // The table has no 41; 42 and above are unknown.
                                                 {41, 0x8002},
                                                 {42, 0x8002},
                                                 {1000, 0x8002},
                                                 {0x00070000 | 12, 0x800A}};
  for (auto [status, code] : plain) EXPECT_EQ(TranslateStatus(status), code) << status;
  const int check[] = {0x8002, 0x8002, 0x8002, 0x8004, 0x8002, 0x800C, 0x800F, 0x8000, 0x800B, 0x8002, 0x8002, 0x8002};
  // Status 773 is the exception: its upper 16 bits carry a sub-code that picks the answer.
  // Sub-code 3, for example, gives 0x8004.
  for (std::uint32_t sub = 0; sub < 12; ++sub)
    EXPECT_EQ(TranslateStatus(773 | sub << 16), check[sub]) << "sub-code " << sub;
}

// Each table breaks one rule: at least one track, first not above last, at most 99 tracks, and no
// start beyond the lead-out. The refusal must also wipe what an earlier read left in the record.
TEST_F(DriverDoor, ImpossibleTablesOfContentsAreRefusedAndLeaveTheRecordReset) {
  struct Case {
    const char* what;
    std::uint8_t first, last;
    std::uint32_t leadOut;
    std::vector<std::uint32_t> starts;
  } cases[] = {
      {"no tracks", 1, 0, 5000, {}},
      {"first above last", 3, 2, 5000, {150, 300}},
      {"100 tracks", 1, 100, 90000, std::vector<std::uint32_t>(100, 150)},
      {"a start past the lead-out", 1, 2, 5000, {150, 6000}},
  };
  cWinNTcd cd;
  ASSERT_EQ(cd.OpenDrive(1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good table is read first in each round, so the record is filled and the state is 3.
    // Without it, an untouched record would look the same as one that was reset.
    toc(1, 1, 1000, {150});
    ASSERT_EQ(cd.ReadDiscInfo(), 0);
    toc(c.first, c.last, c.leadOut, c.starts);
    EXPECT_EQ(cd.ReadDiscInfo(), -1);
    const discInfo_cl* d = cd.GetDiscInfo(0);
    EXPECT_EQ(d->trackCount, 0);
    EXPECT_EQ(d->signature, kUnknownSignature);
    EXPECT_EQ(d->tracks[0].name, "Track 1");
    EXPECT_NE(cd.state, 3);
  }
  // A start below 00:02:00 enters as 150.
  toc(1, 2, 2000, {20, 700});
  // The start is raised from 20 to 150 before the lengths are worked out, so the first track is
  // 700 - 150 = 550 blocks long and not 680.
  ASSERT_EQ(cd.ReadDiscInfo(), 0);
  EXPECT_EQ(cd.GetDiscInfo(0)->tracks[0].start, 150u);
  EXPECT_EQ(cd.GetDiscInfo(0)->tracks[0].length, 550u);
}

// The fake drive hands out one Mode 2 sector made by hand. The submode byte also has bit 0x08 set,
// and the form must still come back as 0x20 alone.
TEST_F(DriverDoor, SectorInformationFromTheRawSectorOrTheReadsError) {
  cWinNTcd cd;
  ASSERT_EQ(cd.OpenDrive(1), 0);
  Bytes sector(2352, 0);
  sector[15] = 2;
  sector[16] = 1, sector[17] = 3, sector[18] = 0x20 | 0x08, sector[19] = 0x0F;
  // Each byte carries its own offset modulo 256, so data copied from a wrong position in the
  // sector does not match.
  for (int i = 24; i < 2352; ++i) sector[i] = static_cast<std::uint8_t>(i);
  std::uint32_t status = 0;
  driver->answers[0x87] = [&](std::uint8_t* b, std::uint32_t) {
    // The test switches the driver's behaviour through `status`: a nonzero value goes into the
    // block's first word, and no sector data is delivered.
    if (status) {
      put32(b, status);
      return;
    }
    std::memcpy(ntdoor::resolve(get32(b + 12), 2352), sector.data(), 2352);
  };
  Bytes out(2352, 0xEE);
  SectorInfo info{};
  ASSERT_EQ(cd.ReadSectorInfo(16, 1, out.data(), &info), 0);
  EXPECT_EQ(info.mode, 2);
  EXPECT_EQ(info.fileNumber, 1);
  EXPECT_EQ(info.channelNumber, 3);
  EXPECT_EQ(info.form, 0x20);
  EXPECT_EQ(info.codingInfo, 0x0F);
  EXPECT_EQ(+info.userBytes, 2332u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2332), Bytes(sector.begin() + 16, sector.begin() + 16 + 2332));

  // A failed read answers its error and leaves the record and the buffer as they were.
  status = 773 | 3u << 16;
  const SectorInfo before = info;
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(cd.ReadSectorInfo(17, 1, out.data(), &info), 0x8004);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(out, Bytes(2352, 0xEE));
  // Counts other than one sector are refused without a read.
  driver->log.clear();
  EXPECT_EQ(cd.ReadSectorInfo(17, 0, out.data(), &info), -1);
  EXPECT_EQ(cd.ReadSectorInfo(17, 2, out.data(), &info), -1);
  EXPECT_TRUE(driver->of(0x87).empty());
}

// Handles are compared with the number open before the first instance, so those held elsewhere do
// not matter. Destroying the second instance must leave the devices usable for the first, and the
// count returns to its old value once both are gone.
TEST_F(DriverDoor, InstancesShareTheDevicesAndTheLastClosesThem) {
  const std::size_t open = ntdoor::openHandleCount();
  {
    cWinNTcd first;
    EXPECT_EQ(ntdoor::openHandleCount(), open + 7);
    {
      cWinNTcd second;
      EXPECT_TRUE(second.IsAvailable());
      EXPECT_EQ(second.GetDriveCount(), 2);
      ASSERT_EQ(second.OpenDrive(1), 0);
      EXPECT_EQ(second.CloseDrive(), 0);
    }
    // The first still reaches the driver after the second is gone.
    EXPECT_TRUE(first.IsAvailable());
    ASSERT_EQ(first.OpenDrive(1), 0);
    std::uint16_t caps = 0;
    driver->log.clear();
    EXPECT_EQ(first.GetDeviceCaps(&caps), 0);
    EXPECT_EQ(driver->of(0x02).size(), 1u);
  }
  EXPECT_EQ(ntdoor::openHandleCount(), open);
}

// The buffer has to hold ten raw blocks, 23520 bytes, whatever the format, because sectors are
// read into it and converted there. Only the total shrinks: 25 blocks of 8-bit mono are 25 * 588 =
// 14700 bytes.
TEST_F(DriverDoor, AudioChunksConvertInPlace) {
  cWinNTcd cd;
  ASSERT_EQ(cd.OpenDrive(1), 0);
  int total = 0, reads = 0, buffer = 0;
  cd.BeginAudioRead(1000, 25, &total, &reads, &buffer, 0, 0);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(buffer, 23520);
  EXPECT_EQ(total, 25 * 2352);
  cd.BeginAudioRead(1000, 25, &total, &reads, &buffer, 3, 0);
  EXPECT_EQ(total, 14700);

  // Every frame a left -1 and a right 1: their 16-bit mono mix is 0.
  std::vector<std::uint32_t> starts;
  driver->answers[0x87] = [&](std::uint8_t* b, std::uint32_t) {
    // The answer fills as many blocks as the request asks for, so the short last read of 5 blocks
    // is served too.
    const std::uint32_t n = get16(b + 16);
    starts.push_back(get32(b + 8));
    std::uint8_t* p = ntdoor::resolve(get32(b + 12), std::size_t(n) * 2352);
    for (std::uint32_t i = 0; i < n * 588; ++i) put16(p + 4 * i, 0xFFFF), put16(p + 4 * i + 2, 1);
  };
  cd.BeginAudioRead(1000, 25, &total, &reads, &buffer, 2, 0);
  // The filler is not zero, so the zeros expected after the conversion must have been written by
  // it.
  Bytes chunk(23520, 0x55);
  int bytes = 0;
  int sum = 0;
  for (int r = 0; r < reads; ++r) {
    ASSERT_EQ(cd.ReadAudioChunk(&bytes, chunk.data()), 0);
    sum += bytes;
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + bytes), Bytes(bytes, 0));
  }
  EXPECT_EQ(sum, total);
  // Table address 1000 is logical block 850, and each read moves on by ten blocks.
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{850, 860, 870}));
}

// The signature keeps only 13 bits of the sum of start seconds, so different discs can share one.
// The first disc's sum is 2 + 400 + 800 = 1202.
TEST(DiscRecord, SignatureCountsTheStartSumModulo0x2000) {
  auto disc = [](std::vector<std::uint32_t> starts, std::uint32_t end) {
    auto d = std::make_unique<discInfo_cl>();
    d->trackCount = static_cast<std::uint8_t>(starts.size());
    d->endAddress = end;
    d->SetTrackCount(1);
    for (std::size_t i = 0; i < starts.size(); ++i) d->tracks[i].start = starts[i];
    return d;
  };
  const auto a = disc({150, 30000, 60000}, 200000);
  const std::uint32_t sum = 150 / 75 + 30000 / 75 + 60000 / 75;
  EXPECT_EQ(a->ComputeSignature(), (3u << 25) + ((sum & 0x1FFF) << 12) + 200000 / 150);
  // The same count and end, the sum 0x2000 larger.
  const auto b = disc({150, 30000, 60000 + 0x2000 * 75}, 200000);
  EXPECT_EQ(b->ComputeSignature(), a->ComputeSignature());
  const auto c = disc({150, 30000, 60000 + 75}, 200000);
  EXPECT_NE(c->ComputeSignature(), a->ComputeSignature());
}

// The id adds up to three packed addresses. With one or two tracks the lead-out, one past the end
// address, is the last term: 9999 gives 10000, or 02:13:25, packed as 0x020D19. From three tracks
// on, the third start takes its place, and no tracks give 0.
TEST(DiscRecord, MusicBoxIdOfShortDiscsTakesTheLeadOut) {
  auto disc = [](std::vector<std::uint32_t> starts, std::uint32_t end) {
    auto d = std::make_unique<discInfo_cl>();
    d->trackCount = static_cast<std::uint8_t>(starts.size());
    d->endAddress = end;
    d->SetTrackCount(1);
    for (std::size_t i = 0; i < starts.size(); ++i) d->tracks[i].start = starts[i];
    return d;
  };
  auto packed = [](std::uint32_t f) { return (f / 4500 << 16) + (f % 4500 / 75 << 8) + f % 75; };
  EXPECT_EQ(disc({}, 0)->ComputeMusicBoxId(), 0u);
  EXPECT_EQ(disc({150}, 9999)->ComputeMusicBoxId(), packed(150) + packed(10000));
  EXPECT_EQ(disc({150, 4567}, 9999)->ComputeMusicBoxId(), packed(150) + packed(4567) + packed(10000));
  EXPECT_EQ(disc({150, 4567, 8000}, 9999)->ComputeMusicBoxId(), packed(150) + packed(4567) + packed(8000));
}

// The values sit on the edges of the fields: 4499 is 00:59:74, 4500 is 01:00:00 and 449999 is
// 99:59:74. The two fixed numbers below tell the forms apart, as a round trip alone would not:
// minute 2 is in bits 16 to 23 of the first and in the lowest byte of the second.
TEST(Addresses, BothPackedFormsRoundTrip) {
  for (std::uint32_t f : {0u, 150u, 4499u, 4500u, 333000u, 449999u}) {
    EXPECT_EQ(FramesFromMsf(PackedMsfFromFrames(f)), f);
    EXPECT_EQ(FramesFromMciMsf(MciMsfFromFrames(f)), f);
  }
  EXPECT_EQ(FramesFromMsf(0x00020010), 2 * 4500u + 16);
  EXPECT_EQ(FramesFromMciMsf(0x00100002), 2 * 4500u + 16);
}

// Format 11 is 8-bit mono at a quarter of the rate, so 16 source bytes become one and 23520 become
// 1470. A block's 588 frames divide by 4 without a rest, which is why each block gives a whole 147
// bytes.
TEST(AudioFormats, Format11ReducesTenBlocksTo1470Bytes) {
  Bytes b(23520);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(ConvertAudio(b.data(), 10, 11, 0), 1470u);
  EXPECT_EQ(FormatBytesPerBlock(11) * 10, 1470u);
  const std::uint32_t perBlock[12] = {2352, 1176, 1176, 588, 1176, 588, 588, 294, 588, 294, 294, 147};
  for (int f = 0; f < 12; ++f) {
    // A new buffer for each format, since the conversion overwrites its input.
    Bytes x(2352 * 3, 1);
    EXPECT_EQ(ConvertAudio(x.data(), 3, f, 0), 3 * perBlock[f]) << f;
    EXPECT_EQ(FormatBytesPerBlock(f), perBlock[f]) << f;
  }
}

}  // namespace
}  // namespace cdrom::testing
