#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
  EXPECT_EQ(base[page], 0);     // decommitted memory came back zeroed
  EXPECT_EQ(base[0], 0xAB);     // untouched page kept
  EXPECT_EQ(r.base(), base);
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
