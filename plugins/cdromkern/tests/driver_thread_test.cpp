// Two threads reading one unit through private reads while the class driver reads it too.
#include <gtest/gtest.h>

#include <thread>

#include "plugins/cdromkern/tests/frame.h"

namespace cdromkern::testing {
namespace {

using kio::get32;
using kio::put16;
using kio::put32;

class ThreadedReads : public Frame {};

TEST_F(ThreadedReads, TwoReadersOfOneUnitGetTheirOwnBlocks) {
  addDrive("cdrom", 0, 2);
  ASSERT_TRUE(start());
  ask(0x8A, 8);
  const Bytes iso = smallIso();
  auto reader = [&](std::uint32_t first, bool raw, int& bad) {
    const int h = ntdoor::openDevice("\\\\.\\cdromkern0");
    for (int i = 0; i < 40; ++i) {
      const std::uint32_t block = first + static_cast<std::uint32_t>(i % 10);
      const std::uint16_t size = raw ? 2352 : 2048;
      Bytes data(size, 0);
      ntdoor::MappedRange map(data.data(), data.size());
      std::uint8_t req[24] = {};
      put32(req + 8, block);
      put32(req + 12, map.base());
      put16(req + 16, 1);
      put16(req + 18, size);
      std::uint32_t n = 0;
      const bool ok = ntdoor::deviceIoControl(h, ntCode(raw ? 0x81 : 0x80), req, 24, req, 24, &n);
      const std::size_t at = raw ? 16 : 0;
      if (!ok || get32(req) != 0 ||
          !std::equal(iso.begin() + block * 2048, iso.begin() + block * 2048 + 2048,
                      data.begin() + static_cast<std::ptrdiff_t>(at)))
        ++bad;
    }
    ntdoor::closeDevice(h);
  };
  int badCooked = 0, badRaw = 0;
  std::thread a(reader, 18, false, std::ref(badCooked));
  std::thread b(reader, 25, true, std::ref(badRaw));
  // The class driver's commands go through the filter meanwhile; whether a read finds the drive in
  // a raw block size depends on timing, so only their completion counts.
  std::uint8_t sense[18];
  Bytes block(2048);
  int completed = 0;
  for (int i = 0; i < 20; ++i)
    completed += nt::srbStatus(classSrb(0, {0x28, 0, 0, 0, 0, 20, 0, 0, 1, 0}, block.data(), 2048, sense).srbStatus) !=
                 nt::SRB_STATUS_PENDING;
  a.join();
  b.join();
  EXPECT_EQ(badCooked, 0);
  EXPECT_EQ(badRaw, 0);
  EXPECT_EQ(completed, 20);
}

}  // namespace
}  // namespace cdromkern::testing
