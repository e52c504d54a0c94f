// TrkWrt_Write through the writer driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/trackio/tests/stream_fixture.h"
#include "plugins/trackio/track_writer.h"

namespace trackio::testing {
namespace {

// An XA track's block: without and with the reserved ECC/EDC room in each sector.
struct XaCase {
  std::uint16_t ext, blockSize;
  std::uint32_t reserved;
};
constexpr XaCase kXaCases[] = {{0x0000, 2056, 0}, {0x0006, 2336, 280}};

void setXa(std::uint8_t* block, std::uint16_t ext, std::uint16_t blockSize, unsigned readBlocks) {
  put16(block + twp::kBitFlags, twp::kXa);
  put16(block + twp::kExtBitFlags, ext);
  put16(block + twp::kBlockSize, blockSize);
  put32(block + twp::kSizeWriteBuf, blockSize * 16u);
  put16(block + twp::kSizeReadBuf, std::uint16_t(blockSize * readBlocks));
}

TEST_F(StreamTest, BlockSizeNotAMultipleOfFourFailsBeforeAnyData) {
  put16(&block_[twp::kBlockSize], 2350);
  put32(&block_[twp::kSizeWriteBuf], 2350 * 20);
  put16(&block_[twp::kSizeReadBuf], 2350 * 10);
  // The writer refuses the block at its start.
  EXPECT_EQ(write({{file("a", pattern(5000, 1)).string(), 0, 5000, 5000}}), -6);
  EXPECT_EQ(errorCodes(), std::vector<std::uint16_t>{32746});
  EXPECT_TRUE(writer_->consumed().empty());
  EXPECT_EQ(get16(&block_[twp::kMarkAt]), 0x7852);
  EXPECT_EQ(get16(&block_[twp::kWindowsNt]), 1);
}

TEST_F(StreamTest, RawEntriesArePaddedWithZeros) {
  const Bytes data = pattern(1000, 3);
  ASSERT_EQ(write({{file("a", data).string(), 0, 1000, 4096}}), 0) << errorCount();
  Bytes expected = data;
  expected.resize(4096, 0);
  EXPECT_EQ(writer_->consumed(), expected);
  EXPECT_EQ(errorCount(), 0u);
  EXPECT_EQ(get32(&block_[twp::kBlocksWritten]), 2u);
  EXPECT_EQ(get32(&block_[twp::kRingStart]), 0u);  // ring fields cleared at the end
}

TEST_F(StreamTest, XaEntriesGetSubHeadersAndTheLastBlockIsMarked) {
  const Bytes data = pattern(4096, 9);
  const std::string a = file("xa", data).string();
  for (const XaCase& c : kXaCases) {
    SCOPED_TRACE(c.ext);
    setXa(&block_[0], c.ext, c.blockSize, 8);
    restartWriter();
    ASSERT_EQ(write({{a, 0, 4096, 4096, 0x000C, 0, {1, 2, 0x08, 0}}}), 0) << errorCount();
    const Bytes got = writer_->consumed();
    ASSERT_EQ(got.size(), 2u * c.blockSize);
    for (int blk = 0; blk < 2; ++blk) {
      const std::uint8_t* p = &got[std::size_t(blk) * c.blockSize];
      const std::uint8_t sub = blk == 1 ? 0x89 : 0x08;
      EXPECT_EQ(Bytes(p, p + 8), (Bytes{1, 2, sub, 0, 1, 2, sub, 0})) << blk;
      EXPECT_TRUE(std::equal(p + 8, p + 8 + 2048, data.begin() + blk * 2048)) << blk;
      EXPECT_EQ(Bytes(p + 2056, p + c.blockSize), Bytes(c.reserved, 0));
    }
    // Form-change list: {Form 1, 0} then the marked record with the running total.
    EXPECT_EQ(block_[316], 0x00);
    EXPECT_EQ(block_[321], 0x01);
    EXPECT_EQ(get32(&block_[322]), 4112u);
    EXPECT_EQ(get16(&block_[twp::kPayloadSize]), 2048);
  }
}

// Whole sectors read from a file (a disc image's Mode 2 run) keep their own subheaders and take
// the same room for ECC/EDC as inserted ones, so the ring holds sectors of one size either way.
TEST_F(StreamTest, XaSectorsFromAFileKeepTheirSubHeadersAndGetTheReservedRoom) {
  Bytes data = pattern(3 * 2056, 5);
  for (int blk = 0; blk < 3; ++blk) {
    std::uint8_t* p = &data[std::size_t(blk) * 2056];
    const std::uint8_t sub[8] = {3, 4, std::uint8_t(blk == 2 ? 0x89 : 0x08), 0,
                                 3, 4, std::uint8_t(blk == 2 ? 0x89 : 0x08), 0};
    std::copy(sub, sub + 8, p);
  }
  const std::string a = file("raw", data).string();
  for (const XaCase& c : kXaCases) {
    SCOPED_TRACE(c.ext);
    setXa(&block_[0], c.ext, c.blockSize, 2);
    restartWriter();
    ASSERT_EQ(write({{a, 0, 3 * 2056, 3 * 2056, 0x0004, 0, {0, 0, 0x08, 0}}}), 0) << errorCount();
    const Bytes got = writer_->consumed();
    ASSERT_EQ(got.size(), 3u * c.blockSize);
    for (int blk = 0; blk < 3; ++blk) {
      const std::uint8_t* p = &got[std::size_t(blk) * c.blockSize];
      EXPECT_TRUE(std::equal(p, p + 2056, data.begin() + blk * 2056)) << blk;
      EXPECT_EQ(Bytes(p + 2056, p + c.blockSize), Bytes(c.reserved, 0)) << blk;
    }
    // The form's running total counts the disc's bytes, as for inserted subheaders.
    EXPECT_EQ(get32(&block_[322]), 3u * 2056);
  }
}

TEST_F(StreamTest, FormChangesReachTheWriterWhileItWrites) {
  // Entries of alternating forms, together more than the ring: the writer reads the region table
  // while trackio adds to it, and must split its writes where the form changes.
  constexpr std::uint32_t kBlocks = 150;
  std::vector<Entry> entries;
  Bytes expected;
  std::vector<std::uint32_t> ends;  // blocks written when each entry ends
  for (int e = 0; e < 6; ++e) {
    const bool form2 = e % 2;
    const std::uint32_t piece = form2 ? 2324 : 2048;
    const Bytes data = pattern(kBlocks * piece, std::uint8_t(e + 1));
    const std::array<std::uint8_t, 4> sub = {1, std::uint8_t(e), std::uint8_t(form2 ? 0x28 : 0x08), 0};
    entries.push_back({file("f" + std::to_string(e), data).string(), 0, std::uint32_t(data.size()),
                       std::uint32_t(data.size()), 0x000C, 0, sub});
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      std::array<std::uint8_t, 4> h = sub;
      if (b == kBlocks - 1) h[2] |= 0x81;
      expected.insert(expected.end(), h.begin(), h.end());
      expected.insert(expected.end(), h.begin(), h.end());
      expected.insert(expected.end(), data.begin() + b * piece, data.begin() + (b + 1) * piece);
    }
    ends.push_back(kBlocks * std::uint32_t(e + 1));
  }
  put16(&block_[twp::kBitFlags], twp::kXa);
  put16(&block_[twp::kBlockSize], 2056);
  put32(&block_[twp::kSizeWriteBuf], 2056 * 16);
  put16(&block_[twp::kSizeReadBuf], 2056 * 8);
  ASSERT_EQ(write(entries), 0) << errorCount() << " " << errorCode(0) << " " << errorValue(0);
  EXPECT_EQ(errorCount(), 0u);
  ASSERT_EQ(writer_->consumed().size(), expected.size());
  EXPECT_TRUE(writer_->consumed() == expected);
  std::uint32_t written = 0;
  std::vector<std::uint32_t> boundaries;
  for (const Bytes& c : writer_->writeCdbs()) {
    written += std::uint32_t(c[7] << 8 | c[8]);
    boundaries.push_back(written);
  }
  EXPECT_EQ(written, 6 * kBlocks);
  for (const std::uint32_t end : ends)
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), end), boundaries.end()) << "no write ends at " << end;
}

// Whole sectors whose last one is short, then Form 2: the zeros that end the short sector count in
// the form's run and the sector they complete takes the ECC/EDC room of the whole ones, so the
// next form starts where the writer's sectors do.
TEST_F(StreamTest, ZerosEndingAShortSectorCountBeforeAFormChange) {
  Bytes whole = pattern(2056 + 960, 3);
  for (std::size_t at : {std::size_t(0), std::size_t(2056)}) {
    const std::uint8_t sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    std::copy(sub, sub + 8, whole.begin() + std::ptrdiff_t(at));
  }
  const Bytes form2 = pattern(2 * 2324, 4);
  const std::vector<Entry> entries = {
      {file("short", whole).string(), 0, 3016, 4112, 0x0004, 0, {0, 0, 0x08, 0}},
      {file("form2", form2).string(), 0, 2 * 2324, 2 * 2324, 0x000C, 0, {1, 1, 0x28, 0}}};
  for (const XaCase& c : kXaCases) {
    SCOPED_TRACE(c.ext);
    setXa(&block_[0], c.ext, c.blockSize, 8);
    restartWriter();
    ASSERT_EQ(write(entries), 0) << errorCount() << " " << errorCode(0) << " " << errorValue(0);
    EXPECT_EQ(errorCount(), 0u);
    const Bytes got = writer_->consumed();
    const std::size_t form1Out = 2056 + c.reserved, form2Out = 2332 + (c.reserved ? 4 : 0);
    ASSERT_EQ(got.size(), 2 * form1Out + 2 * form2Out);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 2056, got.begin()));
    EXPECT_TRUE(std::equal(whole.begin() + 2056, whole.end(), got.begin() + std::ptrdiff_t(form1Out)));
    EXPECT_EQ(Bytes(got.begin() + std::ptrdiff_t(form1Out + 960), got.begin() + std::ptrdiff_t(2 * form1Out)),
              Bytes(1096 + c.reserved, 0));
    std::uint32_t written = 0;
    std::vector<std::uint32_t> boundaries;
    for (const Bytes& cdb : writer_->writeCdbs()) {
      written += std::uint32_t(cdb[7] << 8 | cdb[8]);
      boundaries.push_back(written);
    }
    EXPECT_EQ(written, 4u);
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), 2u), boundaries.end());
  }
}

TEST_F(StreamTest, SwapModesReorderEveryWord) {
  const struct {
    std::uint8_t mode;
    Bytes out;
  } cases[] = {{0, {1, 2, 3, 4}}, {1, {2, 1, 4, 3}}, {2, {3, 4, 1, 2}}, {3, {4, 3, 2, 1}}};
  const std::string a = file("s", Bytes{1, 2, 3, 4, 1, 2, 3, 4}).string();
  for (const auto& c : cases) {
    block_[twp::kSwapMode] = c.mode;
    restartWriter();
    ASSERT_EQ(write({{a, 0, 8, 2048}}), 0);
    const Bytes got = writer_->consumed();
    ASSERT_EQ(got.size(), 2048u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), c.out) << int(c.mode);
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 8), c.out) << int(c.mode);
  }
}

TEST_F(StreamTest, AMissingSourceIsReportedAndWrittenAsZeros) {
  const Bytes one = pattern(2048, 1), three = pattern(2048, 3);
  ASSERT_EQ(write({{file("1", one).string(), 0, 2048, 2048},
                   {(dir_ / "missing").string(), 0, 4096, 4096},
                   {file("3", three).string(), 0, 2048, 2048}}),
            0);
  EXPECT_EQ(errorCodes(), (std::vector<std::uint16_t>{32713, 2}));
  EXPECT_EQ(errorValue(0), 2);
  Bytes expected = one;
  expected.resize(2048 + 4096, 0);
  expected.insert(expected.end(), three.begin(), three.end());
  EXPECT_EQ(writer_->consumed(), expected);
}

TEST_F(StreamTest, TenErrorsFillTheListAndStopTheWrite) {
  std::vector<Entry> entries;
  for (int i = 0; i < 6; ++i) entries.push_back({(dir_ / ("gone" + std::to_string(i))).string(), 0, 2048, 2048});
  EXPECT_EQ(write(entries), -1);
  EXPECT_EQ(errorCount(), 9u);
  EXPECT_EQ(errorCode(8), 32713);  // fifth entry's open
  EXPECT_EQ(errorCode(9), 2);      // its system code in the tenth place
  EXPECT_EQ(errorValue(9), 5);
}

TEST_F(StreamTest, ACallbackAnsweringTheAbortCodeAbortsAfterTheFirstRound) {
  options_.bytesPerSecond = 2 * 1024 * 1024;
  const Bytes big = pattern(16 << 20, 5);
  int calls = 0;
  auto cb = [](std::int32_t phase, std::uintptr_t user, std::uint8_t*) -> std::int32_t {
    if (phase == 0) ++*reinterpret_cast<int*>(user);
    return -4370;
  };
  EXPECT_EQ(write({{file("big", big).string(), 0, std::uint32_t(big.size()), 0}}, cb,
                  reinterpret_cast<std::uintptr_t>(&calls)),
            -1);
  // trackio and the writer each note the abort.
  const auto codes = errorCodes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 32740), std::ptrdiff_t(codes.size()));
  EXPECT_EQ(calls, 3);  // before the first round, after it, and after the round that aborted
  EXPECT_LT(writer_->consumed().size(), big.size());
}

TEST_F(StreamTest, AChunkTooBigForTheRingIsHandedOverLaterWithoutASecondRead) {
  options_.bytesPerSecond = 8 * 1024 * 1024;
  put16(&block_[twp::kBitFlags], twp::kReadUnit32);
  put32(&block_[twp::kNSizeReadBuf], 256 * 1024);
  put16(&block_[twp::kWantReadStaging], 1);
  const Bytes data = pattern(3 << 20, 8);
  ASSERT_EQ(write({{file("d", data).string(), 0, std::uint32_t(data.size()), 0}}, nullptr, 0, 1u << 20), 0);
  EXPECT_EQ(writer_->consumed(), data);
  EXPECT_EQ(lastSourceReads(), 12u);  // one read per 256 KiB unit
}

TEST_F(StreamTest, ATrackManyTimesTheRingIsWrittenWhole) {
  // The writer drains the ring while trackio pauses after a full ring: that pause is not the end.
  // As entries of five blocks the same data is read five blocks at a time, which the ring's size
  // (whole read units) does not divide: reads run across the ring's end.
  put32(&block_[twp::kTrackStart], 0);
  const Bytes data = pattern(4 << 20, 5);
  const std::string name = file("d", data).string();
  std::vector<Entry> pieces;
  for (std::uint32_t at = 0; at < data.size(); at += 5 * 2048)
    pieces.push_back({name, at, std::min<std::uint32_t>(at + 5 * 2048, std::uint32_t(data.size())), 0});
  for (const auto& entries : {std::vector<Entry>{{name, 0, std::uint32_t(data.size()), 0}}, pieces}) {
    SCOPED_TRACE(entries.size());
    restartWriter();
    ASSERT_EQ(write(entries), 0) << errorCount();
    EXPECT_EQ(writer_->consumed(), data);
    EXPECT_EQ(get32(&block_[twp::kBlocksWritten]), data.size() / 2048);
  }
}

TEST_F(StreamTest, AWriterErrorEndsTheWrite) {
  options_.failAfter = 4 * 2048;
  const Bytes data = pattern(3 << 20, 2);
  EXPECT_EQ(write({{file("d", data).string(), 0, std::uint32_t(data.size()), 0}}), -1);
  ASSERT_GE(errorCount(), 1u);
  EXPECT_EQ(errorCode(0), 3 + 256 * 0x0C);  // the recorder's sense: key + 256 x ASC
  EXPECT_NE(get32(&block_[twp::kErrorList + 2]) & 0x80000000u, 0u);
}

TEST_F(StreamTest, WriterDoorsAnswerTheirCodes) {
  EXPECT_EQ(TrkWrt_Init(), -3);  // no writer device
  EXPECT_EQ(TrkWrt_FlushCache(2), -3);
  const std::size_t open = ntdoor::openHandleCount();
  standUpWriter();
  TrkWrt_Free();
  EXPECT_EQ(TrkWrt_FlushCache(2), 0);
  EXPECT_EQ(ntdoor::openHandleCount(), open);
  ASSERT_EQ(TrkWrt_Init(), 256);
  block_[twp::kHostAdapter] = 3;  // no writer device serves it
  EXPECT_EQ(write({{file("a", pattern(10, 1)).string(), 0, 10, 2048}}), -5);
}

TEST_F(StreamTest, TheRecorderIsCheckedThroughPortlinkBeforeWriting) {
  put16(&block_[twp::kBitFlags], twp::kInquiryCheck);
  const std::string a = file("a", pattern(2048, 1)).string();
  const std::size_t before = ports_[0]->requests();
  ASSERT_EQ(write({{a, 0, 2048, 2048}}), 0);
  EXPECT_EQ(ports_[0]->requests(), before + 2);  // INQUIRY and TEST UNIT READY
  block_[twp::kTargetId] = 5;                    // nobody there: the writer has no recorder to start on
  EXPECT_EQ(write({{a, 0, 2048, 2048}}), -6);
  EXPECT_EQ(ports_[0]->requests(), before + 2);
}

TEST_F(StreamTest, ScsiSourcesAreReadWithRead10ThroughPortlink) {
  // Blocks 3 and 4 of the CD-ROM drive at target 2.
  Entry e{"", 3 * 2048, 5 * 2048, 5 * 2048, 0x0001, 2048, {2, 0, 0, 0}};
  ASSERT_EQ(write({e}), 0) << errorCount();
  EXPECT_EQ(writer_->consumed(), Bytes(2 * 2048, 0x5A));
}

TEST_F(StreamTest, TheWriterPassesBlocksToTheRecorderByItsTemplate) {
  put32(&block_[twp::kTrackStart], 100);
  ASSERT_EQ(write({{file("a", pattern(8192, 4)).string(), 0, 8192, 8192}}), 0);
  EXPECT_EQ(get32(&block_[twp::kBlocksWritten]), 4u);
  ASSERT_EQ(writer_->writeCdbs().size(), 1u);
  EXPECT_EQ(writer_->writeCdbs()[0], (Bytes{0x2A, 0, 0, 0, 0, 100, 0, 0, 4, 0}));
}

TEST_F(StreamTest, XaSectorsAreExtractedFromRawReadsOfADisc) {
  // A Mode 2 disc: Form 1 sectors then Form 2 sectors.
  Bytes bin;
  for (int i = 0; i < 6; ++i) {
    std::array<std::uint8_t, 2352> raw{};
    const bool form2 = i >= 3;
    Bytes user = pattern(form2 ? 2324 : 2048, std::uint8_t(i));
    scsi::encodeSector(form2 ? scsi::SectorKind::mode2Form2 : scsi::SectorKind::mode2Form1, i, user, raw,
                       {1, 0, std::uint8_t(form2 ? 0x20 : 0x08), 0});
    bin.insert(bin.end(), raw.begin(), raw.end());
  }
  file("xa.bin", bin);
  {
    std::ofstream cue(dir_ / "xa.cue");
    cue << "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  }
  ASSERT_TRUE(scsi::loadCue(dir_ / "xa.cue", dir_ / "xa.disc").isOk());
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(dir_ / "xa.disc", disc).isOk());
  scsi::SimulatedCdrom xa(atTarget2(), *scsi::findPersonality("cdrom"), std::move(disc));
  standUpCdromkern(&xa);
  put16(&block_[twp::kBitFlags], twp::kXaFromDisc);
  put16(&block_[twp::kBlockSize], 2048);
  put32(&block_[twp::kTrackSize], 6 * 2352);
  Entry e{"", 0, 6 * 2352, 6 * 2352, 0x0404, 2352, {0, 0, 0, 0}};
  ASSERT_EQ(write({e}), 0) << errorCount() << " " << (errorCount() ? errorCode(0) : 0);
  Bytes expected;
  for (int i = 0; i < 6; ++i) {
    const std::uint8_t* s = &bin[std::size_t(i) * 2352];
    expected.insert(expected.end(), s + 16, s + 16 + 8 + (i >= 3 ? 2324 : 2048));
  }
  EXPECT_EQ(writer_->consumed(), expected);
  EXPECT_EQ(get32(&block_[twp::kTrackSize]), expected.size());
  // Form 1 from 0, Form 2 from 3 x 2056, marked total.
  EXPECT_EQ(block_[316], 0x00);
  EXPECT_EQ(block_[321], 0x20);
  EXPECT_EQ(get32(&block_[322]), 3u * 2056);
  EXPECT_EQ(block_[326], 0x21);
  EXPECT_EQ(get32(&block_[327]), std::uint32_t(expected.size()));
}

TEST_F(StreamTest, ThePassListRequestNamesTheRecorder) {
  standUpCdromkern(cdrom_.get());
  const std::uint8_t address[3] = {2, 0, 0};
  const std::uint8_t ops[5] = {0x80, 0x03, 0x12, 0x0A, 0x2A};
  EXPECT_EQ(TrkVexo_PreventIo(address, 5, ops), 0);  // not bound yet
  ASSERT_EQ(TrkVexo_Init(), 1);
  EXPECT_EQ(TrkVexo_PreventIo(address, 5, ops), 1);
  Bytes rec = unitRecord();
  EXPECT_EQ(get16(rec.data() + 48), 5u);
  EXPECT_EQ(Bytes(rec.begin() + 80, rec.begin() + 85), Bytes(ops, ops + 5));
  EXPECT_EQ(TrkVexo_EnableIo(address), 1);
  EXPECT_EQ(get16(unitRecord().data() + 48), 0u);
  const std::uint8_t elsewhere[3] = {6, 0, 0};
  EXPECT_EQ(TrkVexo_PreventIo(elsewhere, 5, ops), 0);
  EXPECT_EQ(TrkVexo_Free(), 1);
  EXPECT_EQ(TrkVexo_EnableIo(address), 0);
}

TEST_F(StreamTest, TheTimingDumpGoesToTheLogFolder) {
  platform::RegKey key;
  ASSERT_TRUE(
      platform::RegKey::create(platform::Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\advanced", key)
          .isOk());
  ASSERT_TRUE(key.setDword("timeDump", 1).isOk());
  ASSERT_EQ(write({{file("a", pattern(4096, 1)).string(), 0, 4096, 4096}}), 0);
  EXPECT_FALSE(std::filesystem::exists("twDump.txt"));
  const auto dump = platform::cacheRoot() / "logs" / "twDump.txt";
  ASSERT_TRUE(std::filesystem::exists(dump));
  std::ifstream in(dump, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("ContinueFile() called"), std::string::npos);
  EXPECT_NE(text.find("Max time interval between reads is"), std::string::npos);
}

// trackio (the caller's thread) and the writer driver (its own thread) add to one block's error
// list at the same moment: four and five entries fill the nine places, none lost, none doubled.
// ntdoor::addTrackWriterError is the writer driver's push.
TEST(ErrorList, TrackioAndTheWriterAddAtOnceWithoutLosingAnEntry) {
  alignas(8) std::array<std::uint8_t, twp::kSize> block{};
  for (int round = 0; round < 3000; ++round) {
    block.fill(0);
    std::atomic<int> ready{0};
    const auto startTogether = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread writer([&] {
      startTogether();
      for (std::uint16_t c = 101; c <= 105; ++c)
        EXPECT_TRUE(ntdoor::addTrackWriterError(block.data(), c, 0x80000000u | c));
    });
    startTogether();
    for (std::uint16_t c = 1; c <= 4; ++c) EXPECT_TRUE(addError(block.data(), c, c));
    writer.join();
    ASSERT_EQ(get32(&block[twp::kErrorCount]), 9u) << "round " << round;
    std::set<std::uint16_t> codes;
    for (int k = 0; k < 9; ++k) {
      const std::uint16_t code = get16(&block[twp::kErrorList + k * 6]);
      codes.insert(code);
      // Each entry's value belongs to its code: no entry is half one adder's and half the other's.
      EXPECT_EQ(get32(&block[twp::kErrorList + k * 6 + 2]), code > 100 ? 0x80000000u | code : code);
    }
    ASSERT_EQ(codes, (std::set<std::uint16_t>{1, 2, 3, 4, 101, 102, 103, 104, 105})) << "round " << round;
    EXPECT_EQ(get16(&block[twp::kListBusy]), 0u);
  }
  // The tenth is refused and lands in the tenth place.
  EXPECT_FALSE(addError(block.data(), 7, 7));
  EXPECT_EQ(get16(&block[twp::kErrorList + 9 * 6]), 7u);
  EXPECT_EQ(get32(&block[twp::kErrorCount]), 9u);
}

}  // namespace
}  // namespace trackio::testing
