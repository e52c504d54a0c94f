// The simulated recorder's drive buffer: WRITEs answered once queued, their sectors encoded and
// stored by helper threads.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstring>
#include <fstream>
#include <optional>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/recorder_drive.h"
#include "platform/scsi/tests/recorder_host.h"

namespace scsi {
namespace {

using platform::testing::TempDir;
using testing::Bytes;
using testing::Host;
using testing::sendCdb;
using testing::Sent;

TEST(RecorderThreads, ALongWriteStoresTheSectorsAByteAtATimeEncoderMakes) {
  // Long writes are shared out to helper threads, short ones made on the caller's: every sector
  // must still be its own, in every data form.
  struct Case {
    std::uint8_t form;
    std::uint16_t blockSize;
  } cases[] = {{1, 2048}, {0x82, 2332}, {0x83, 2056}, {4, 2352}};
  constexpr std::uint32_t kBlocks = 1200;
  // Long writes, the host's usual write size and single blocks.
  const std::uint16_t kWrites[] = {600, 31, 31, 1, 1, 31, 505};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.form));
    TempDir dir;
    DiscFile blank;
    ASSERT_TRUE(DiscFile::createBlank(dir / "r.disc", kBlank80Minutes, blank).isOk());
    auto r = testing::makeRecorder(dir / "r.disc");
    ASSERT_NE(r, nullptr);
    Host h{*r};
    ASSERT_TRUE(h.writeParameters(c.form, c.blockSize, false).outcome.isGood());
    ASSERT_TRUE(h.declareFirstTrack(kBlocks + 2));
    ASSERT_TRUE(h.writeCopies(5, 145, Host::descriptorSector(1, c.blockSize)));
    Bytes data(std::size_t(kBlocks) * c.blockSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    if (c.form & 0x80)
      for (std::uint32_t b = 0; b < kBlocks; ++b) {  // sub-headers, Form 2 on every third block
        std::uint8_t* p = &data[std::size_t(b) * c.blockSize];
        const std::uint8_t sub[4] = {1, 0, std::uint8_t(b % 3 ? 0x08 : 0x28), 0};
        std::memcpy(p, sub, 4);
        std::memcpy(p + 4, sub, 4);
      }
    std::uint32_t at = 0;
    for (const std::uint16_t n : kWrites) {
      const auto from = data.begin() + std::ptrdiff_t(std::size_t(at) * c.blockSize);
      ASSERT_TRUE(h.write(std::int32_t(150 + at), n, Bytes(from, from + std::ptrdiff_t(std::size_t(n) * c.blockSize)))
                      .outcome.isGood());
      at += n;
    }
    ASSERT_EQ(at, kBlocks);
    ASSERT_TRUE(h.closeTrack().outcome.isGood());
    std::ifstream sectors(DiscFile::sectorsPath(dir / "r.disc"), std::ios::binary);
    sectors.seekg(std::streamoff(150) * std::streamoff(kRawSectorSize));
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      const std::uint8_t* p = &data[std::size_t(b) * c.blockSize];
      std::uint8_t got[kRawSectorSize] = {}, want[kRawSectorSize];
      sectors.read(reinterpret_cast<char*>(got), kRawSectorSize);
      if (c.form == 4) {
        std::memcpy(want, p, kRawSectorSize);
      } else if (c.form == 1) {
        reference::encodeSector(SectorKind::mode1, std::int32_t(150 + b), {p, 2048}, want);
      } else if (c.form == 0x83) {
        reference::encodeSector(SectorKind::mode2Form1, std::int32_t(150 + b), {p + 8, 2048}, want,
                                {p[0], p[1], p[2], p[3]});
      } else {
        const bool form2 = p[2] & 0x20;
        reference::encodeSector(form2 ? SectorKind::mode2Form2 : SectorKind::mode2Form1, std::int32_t(150 + b),
                                {p + 8, std::size_t(form2 ? 2324 : 2048)}, want, {p[0], p[1], p[2], p[3]});
      }
      ASSERT_EQ(std::memcmp(got, want, kRawSectorSize), 0) << "block " << 150 + b;
    }
  }
}

// A queued block the disc file refuses is reported once, by the next WRITE or the close, as a
// write error at the first block of the share that failed; later commands see the disc as burnt.
TEST(RecorderThreads, AQueuedBlockThatCannotBeStoredFailsTheNextWriteOrTheClose) {
  TempDir dir;
  DiscFile blank;
  ASSERT_TRUE(DiscFile::createBlank(dir / "r.disc", kBlank80Minutes, blank).isOk());
  auto r = testing::makeRecorder(dir / "r.disc");
  ASSERT_NE(r, nullptr);
  Host h{*r};
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  ASSERT_TRUE(h.declareFirstTrack(402));
  ASSERT_TRUE(h.writeCopies(5, 145, Host::descriptorSector(1, 2048)));
  // The sectors file may not grow past block 200.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit low = old;
  low.rlim_cur = 200 * kRawSectorSize;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  std::optional<Sent> failed;
  for (std::int32_t lba = 150; lba < 550 && !failed; lba += 31) {
    Sent s = h.write(lba, std::uint16_t(std::min(31, 550 - lba)), Bytes(31 * 2048, 7));
    if (!s.outcome.isGood()) failed = s;
  }
  if (!failed) {
    Sent s = h.closeTrack();
    if (!s.outcome.isGood()) failed = s;
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->key().key, 3);
  EXPECT_EQ(failed->key().asc, 0x0C);
  EXPECT_EQ(failed->sense[0], 0xF0);  // information valid: the block
  const std::uint32_t at =
      std::uint32_t(failed->sense[3]) << 24 | failed->sense[4] << 16 | failed->sense[5] << 8 | failed->sense[6];
  EXPECT_EQ(at, 181u);  // the write from 181 crosses the limit
  // Reported once: the next command is answered as usual.
  EXPECT_TRUE(sendCdb(*r, {0, 0, 0, 0, 0, 0}).outcome.isGood());
}

}  // namespace
}  // namespace scsi
