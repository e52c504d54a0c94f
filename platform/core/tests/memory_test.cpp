#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/reserved_range.h"

using namespace platform;

TEST(ReservedRange, CommitDecommitKeepsAddresses) {
  ReservedRange r;
  ASSERT_TRUE(r.reserve(60u << 20).isOk());
  std::uint8_t* base = r.base();
  const std::size_t page = ReservedRange::pageSize();
  ASSERT_TRUE(r.commit(0, 3 * page).isOk());
  std::memset(base, 0xAB, 3 * page);
  ASSERT_TRUE(r.commit(3 * page, page).isOk());
  EXPECT_EQ(base[3 * page], 0);  // fresh pages are zero
  ASSERT_TRUE(r.decommit(page, 2 * page).isOk());
  ASSERT_TRUE(r.commit(page, page).isOk());
  EXPECT_EQ(base[page], 0);  // decommitted memory came back zeroed
  EXPECT_EQ(base[0], 0xAB);  // untouched page kept
  EXPECT_EQ(r.base(), base);
}

TEST(ReservedRange, AlignedRangesWithHugePages) {
  constexpr std::size_t k2MB = 2u << 20;
  for (int i = 0; i < 4; ++i) {
    ReservedRange r;
    ASSERT_TRUE(r.reserve(16 * k2MB + 4096, k2MB).isOk());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.base()) % k2MB, 0u);
    EXPECT_EQ(r.size(), 16 * k2MB + 4096);
    r.preferHugePages();  // only advice: a kernel without huge pages works as before
    ASSERT_TRUE(r.commit(0, 2 * k2MB).isOk());
    std::memset(r.base(), 0xCD, 2 * k2MB);
    ASSERT_TRUE(r.commit(16 * k2MB, 4096).isOk());  // the last page, beyond the aligned part
    r.base()[16 * k2MB + 4095] = 1;
    ASSERT_TRUE(r.decommit(0, k2MB).isOk());
    ASSERT_TRUE(r.commit(0, k2MB).isOk());
    EXPECT_EQ(r.base()[0], 0);
    EXPECT_EQ(r.base()[k2MB], 0xCD);
  }
  ReservedRange bad;
  EXPECT_FALSE(bad.reserve(k2MB, 3 * 4096 * 4096).isOk());  // not a power of two
}

// Kilobytes of huge pages behind [from, to), as the kernel lists the process's mappings.
long hugeKiB(const std::uint8_t* from, const std::uint8_t* to) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  long total = 0;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2) {  // a mapping's first line
      inside = start < reinterpret_cast<std::uintptr_t>(to) && end > reinterpret_cast<std::uintptr_t>(from);
      continue;
    }
    long kib = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kib) == 1) total += kib;
  }
  return total;
}

// A range filled from its start: a small user holds about what it uses; a large one grows in
// whole steps of the size given (huge pages when they are preferred); the end of the range bounds
// both. With small pages preferred, none of the memory is in huge pages, even where the kernel
// makes them of its own accord.
TEST(ReservedRange, PopulateGrowsSmallThenInHugeSteps) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
  for (const bool small : {false, true}) {
    ReservedRange r;
    ASSERT_TRUE(r.reserve(9 * kMiB, 2 * kMiB).isOk());
    if (small)
      r.preferSmallPages();
    else
      r.preferHugePages();
    struct Step {
      std::size_t needed, populated;
    };
    const Step steps[] = {{1, 512 * kKiB},      {512 * kKiB, 512 * kKiB}, {600 * kKiB, 1 * kMiB},
                          {1 * kMiB, 1 * kMiB}, {2 * kMiB - 1, 2 * kMiB}, {2 * kMiB + 1, 4 * kMiB},
                          {5 * kMiB, 6 * kMiB}, {9 * kMiB, 9 * kMiB}};
    std::size_t populated = 0;
    for (const Step& s : steps) {
      ASSERT_TRUE(r.populate(populated, s.needed, 2 * kMiB).isOk()) << s.needed;
      EXPECT_EQ(populated, s.populated) << s.needed;
      r.base()[populated - 1] = 1;  // writable to its end
    }
    EXPECT_FALSE(r.populate(populated, 9 * kMiB + 1, 2 * kMiB).isOk());  // beyond the range
    EXPECT_EQ(populated, 9 * kMiB);
    if (small) {
      EXPECT_EQ(hugeKiB(r.base(), r.base() + r.size()), 0);
      ASSERT_TRUE(r.decommit(0, 4 * kMiB).isOk());  // fresh pages in place keep the advice
      ASSERT_TRUE(r.commit(0, 4 * kMiB).isOk());
      std::memset(r.base(), 1, 4 * kMiB);
      EXPECT_EQ(hugeKiB(r.base(), r.base() + r.size()), 0);
    }
  }
}

TEST(ReservedRange, RefusesOutsideTheRange) {
  ReservedRange r;
  EXPECT_FALSE(r.commit(0, 1).isOk());  // nothing reserved
  ASSERT_TRUE(r.reserve(1 << 20).isOk());
  EXPECT_FALSE(r.commit(r.size(), 1).isOk());
  EXPECT_FALSE(r.commit(r.size() - 1, 2).isOk());
  EXPECT_FALSE(r.commit(0, 0).isOk());
  EXPECT_FALSE(r.reserve(1 << 20).isOk());  // already reserved
}

TEST(DynamicLibrary, LoadsByBareNameFromLibraryFolderOnly) {
  unsetenv("DISCFORGE_LIBDIR");  // the lib folder beside bin/
  std::shared_ptr<DynamicLibrary> lib, again;
  ASSERT_TRUE(DynamicLibrary::load("dftestplugin", lib).isOk());
  auto answer = lib->function<int (*)()>("DfTestAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib->symbol("NoSuchSymbol"), nullptr);
  ASSERT_TRUE(DynamicLibrary::load("libdftestplugin.so", again).isOk());
  EXPECT_EQ(lib.get(), again.get());  // shared, reference-counted

  for (const char* bad : {"../lib/libdftestplugin.so", "/usr/lib/libc.so", "sub/dftestplugin", ""}) {
    std::shared_ptr<DynamicLibrary> refused;
    EXPECT_FALSE(DynamicLibrary::load(bad, refused).isOk()) << bad;
    EXPECT_EQ(refused, nullptr);
  }
  std::shared_ptr<DynamicLibrary> missing;
  EXPECT_EQ(DynamicLibrary::load("nosuchlibrary", missing).code(), Errc::notFound);
}
