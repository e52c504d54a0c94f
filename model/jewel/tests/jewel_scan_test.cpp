// The scan files and the strip writer: sizes in 64 bits, names made exclusively in a private
// folder, strips split anywhere, rows past the height and strips longer than their buffer.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "model/jewel/jewel_clip_record.h"
#include "model/jewel/jewel_scan.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"

namespace discforge::jewel {
namespace {

namespace fs = std::filesystem;

TEST(ScanSizeTest, ComputedIn64BitsAndRefusedWhenTooLarge) {
  // Rows are padded to four bytes before multiplying: 13 pixels at 24 bits are 39 bytes, padded to
  // 40, times 7 is 280; at 1 bit they fit in 4 bytes, giving 28. Zero or negative input gives no
  // value at all, which a caller cannot mistake for a size.
  struct Case {
    std::int64_t bits, width, height;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {24, 13, 7, 280},
      {1, 13, 7, 28},
      {8, 1, 1, 4},
      {24, 100000, 100000, std::nullopt},  // 30 GB: wraps in 32 bits
      {32, 65536, 65536, std::nullopt},    // exactly 2^34: 0 in 32 bits
      {24, 0, 5, std::nullopt},
      {24, 5, -1, std::nullopt},
      {-8, 5, 5, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanImageBytes(c.bits, c.width, c.height), c.bytes) << c.width << "x" << c.height;
}

class ScanFileTest : public platform::testing::HomeFixture {};

TEST_F(ScanFileTest, NamesCountOnSkipNamesInUseAndAreCreatedPrivately) {
  const fs::path folder = ScanFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, platform::cacheRoot() / "scans");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Someone's file (or link) under the next name is never opened.
  fs::create_symlink("/nonexistent/target", folder / "Halvane2.bmp");
  { std::ofstream(folder / "Halvane3.bmp") << "keep"; }
  int counter = 0;
  std::vector<std::string> names;
  // The first call takes name 1. The second finds a dangling link at 2 and a file at 3, passes
  // over both and creates 4, leaving the counter at the number last used. A link counts as taken
  // even though its target does not exist.
  for (int i = 0; i < 2; ++i) {
    fs::path path;
    const int fd = CreateScanFile(folder, counter, path);
    ASSERT_GE(fd, 0);
    // The mode is read through the descriptor, so it belongs to the file that was created and not
    // to whatever the name may point to.
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
    names.push_back(path.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Halvane1.bmp", "Halvane4.bmp"}));
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(platform::testing::readFile(folder / "Halvane3.bmp"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// A 24-bit picture of `w` x `h` whose source bytes are (row, column) codes, sent in strips.
std::vector<std::uint8_t> runStrips(int w, int h, int extraRows, const std::vector<std::size_t>& strips, bool& ok) {
  const std::uint32_t r = static_cast<std::uint32_t>(*ScanRowBytes(24, w));
  std::vector<std::uint8_t> source;
  // Surplus rows are filled with 0xEE. With the 5 x 4 pictures used here the real codes run from 0
  // to 63, so a single 0xEE in the output shows that a surplus row got through.
  for (int y = 0; y < h + extraRows; ++y)
    for (std::uint32_t i = 0; i < r; ++i) source.push_back(static_cast<std::uint8_t>(y < h ? y * 16 + i : 0xEE));
  // An anonymous file in memory: it needs no name or cleanup and disappears when the descriptor is
  // closed.
  const int fd = memfd_create("scan", MFD_CLOEXEC);
  ScanStripWriter writer;
  ok = writer.Reset(fd, r, static_cast<std::uint32_t>(h), 0, true, static_cast<std::uint32_t>(w));
  std::size_t at = 0;
  for (std::size_t n : strips) {
    if (at >= source.size()) break;
    // The last strip is cut to what is left. Sizes 1 to 11 add up to 66 for a 64-byte picture, so
    // the eleventh carries 9 bytes.
    n = std::min(n, source.size() - at);
    // Each strip gets a buffer of exactly its own length, so the writer has to carry a split row
    // over by itself and cannot look ahead.
    std::vector<std::uint8_t> buffer(source.begin() + std::ptrdiff_t(at), source.begin() + std::ptrdiff_t(at + n));
    ok = ok && writer.Write(buffer, n);
    at += n;
  }
  ok = ok && writer.Finish();
  struct stat st {};
  ::fstat(fd, &st);
  std::vector<std::uint8_t> file(static_cast<std::size_t>(st.st_size));
  if (!file.empty()) (void)::pread(fd, file.data(), file.size(), 0);
  ::close(fd);
  return file;
}

TEST(ScanStripWriterTest, RowsGoBottomUpInBlueGreenRedWhereverTheStripsSplit) {
  const int w = 5, h = 4;  // row of 15 bytes padded to 16
  // The splits cover the whole picture at once, cuts inside a pixel, cuts on row ends, and a strip
  // that runs one byte into the next row.
  const std::vector<std::vector<std::size_t>> splits = {
      {64}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {16, 16, 16, 16}, {17, 47}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7}};
  for (const auto& strips : splits) {
    bool ok = false;
    const std::vector<std::uint8_t> file = runStrips(w, h, 0, strips, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(file.size(), 54u + 16 * 4);
    for (int y = 0; y < h; ++y) {
      // The headers take 14 + 40 = 54 bytes, and the top source row sits last in the file.
      const std::uint8_t* row = &file[54 + 16 * std::size_t(h - 1 - y)];
      for (int x = 0; x < w; ++x) {
        // Source byte i of row y is y * 16 + i; the file holds each pixel's bytes reversed.
        EXPECT_EQ(row[x * 3], std::uint8_t(y * 16 + x * 3 + 2)) << strips.size() << " strips, " << x << "," << y;
        EXPECT_EQ(row[x * 3 + 1], std::uint8_t(y * 16 + x * 3 + 1));
        EXPECT_EQ(row[x * 3 + 2], std::uint8_t(y * 16 + x * 3));
      }
      EXPECT_EQ(row[15], std::uint8_t(y * 16 + 15)) << "padding unchanged";
    }
  }
}

TEST(ScanStripWriterTest, RowsPastTheHeightAreDroppedAndOversizedStripsFail) {
  bool ok = false;
  // Seven rows of 16 make 112 bytes, of which 64 belong to the picture. The fourth strip, bytes 60
  // to 79, straddles that end, so part of it must be kept and the rest dropped without an error.
  const std::vector<std::uint8_t> file = runStrips(5, 4, 3, {20, 20, 20, 20, 20, 20}, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(file.size(), 54u + 64) << "nothing lands after the picture or before the header";
  EXPECT_EQ(std::count(file.begin(), file.end(), 0xEE), 0);

  const int fd = memfd_create("scan", MFD_CLOEXEC);
  ScanStripWriter writer;
  ASSERT_TRUE(writer.Reset(fd, 16, 4, 0, true, 5));
  std::vector<std::uint8_t> buffer(10, 1);
  // A length of 11 for a 10-byte buffer is refused. The next call shows that the refusal does not
  // spoil the writer.
  EXPECT_FALSE(writer.Write(buffer, 11));
  EXPECT_TRUE(writer.Write(buffer, 10));
  struct stat st {};
  ::fstat(fd, &st);
  // Ten bytes do not even fill one row and Finish has not run, yet the file already has its full
  // size.
  EXPECT_EQ(st.st_size, 54 + 64);
  ::close(fd);
}

}  // namespace
}  // namespace discforge::jewel
