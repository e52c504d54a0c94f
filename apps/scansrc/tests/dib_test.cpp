/*
 * Tests the bitmap class and its row helpers on real memory blocks. Create lays out one block with
 * a 40-byte header, the colour table and the pixel rows, and the tests lock its handle to read
 * header fields at their byte offsets. SaveBMP and Resample then work on the block the object
 * holds, and misuse shows as a CCException with a code. FlipRows and SpreadRows are tried apart
 * from the class, on plain byte vectors.
 */
#include <gtest/gtest.h>

#include "apps/scansrc/dib_util.h"
#include "apps/scansrc/image_errors.h"
#include "platform/core/byte_order.h"
#include "platform/core/testing/test_env.h"

namespace scansrc {
namespace {

namespace le = platform::le;

TEST(DibUtil, CreateGivesTheHeaderAndTableOfItsDepth) {
  struct Case {
    std::uint32_t w, h;
    std::uint16_t bits, stored;
    std::uint32_t row, table, image;
  };
  // Rows are padded to four bytes: 5 pixels at 16 bits are stored at 24, so 15 bytes become 16 and
  // two rows take 32.
  const Case cases[] = {
      {100, 10, 24, 24, 300, 0, 3000}, {100, 10, 8, 8, 100, 1024, 1000},
      {13, 3, 1, 1, 4, 8, 12},         {13, 3, 3, 4, 8, 64, 24},  // depths are rounded up
      {5, 2, 16, 24, 16, 0, 32},
  };
  for (const Case& c : cases) {
    CCDIBUtil dib;
    dib.SetResolution(300, 300);
    dib.Create(c.w, c.h, c.bits);
    const std::span<std::uint8_t> b = platform::twain::TwainLock(dib.Handle());
    EXPECT_EQ(b.size(), 40 + c.table + c.image) << c.bits;
    EXPECT_EQ(le::get16(b.data() + 14), c.stored);
    EXPECT_EQ(le::get32(b.data() + 20), c.image);
    EXPECT_EQ(le::get32(b.data() + 24), 300u * 3937 / 100);
    EXPECT_EQ(dib.ColorTableSize(), c.table);
    EXPECT_EQ(dib.BitsPointer() - b.data(), static_cast<std::ptrdiff_t>(40 + c.table));
  }
}

TEST(DibUtil, AttachKeepsTheHeldBlock) {
  CCDIBUtil dib;
  dib.Create(2, 2, 8);
  const auto held = dib.Handle();
  const auto other = platform::twain::TwainAlloc(64);
  try {
    dib.Attach(other);
    ADD_FAILURE();
  } catch (const CCException& e) {
    EXPECT_EQ(e.GetCode(), EX_DIB_EXISTS);
  }
  // The refused block still belongs to the caller, which frees it below.
  EXPECT_EQ(dib.Handle(), held);
  platform::twain::TwainFree(other);
  CCDIBUtil none;
  try {
    none.Width();
    ADD_FAILURE();
  } catch (const CCException& e) {
    EXPECT_EQ(e.GetCode(), EX_DIB_NOT_EXIST);
  }
}

TEST(DibUtil, FlipWithRedBlueExchangesTheMiddleRowToo) {
  std::vector<std::uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  FlipRows(rows, 3, 4, true);
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{9, 8, 7, 0, 6, 5, 4, 0, 3, 2, 1, 0}));
  std::vector<std::uint8_t> packed = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE};
  // The rows widen inside the same buffer, so the last one must move first: the padding of row 0
  // lands on the 4 that starts row 1.
  SpreadRows(packed, 2, 3, 4, false);
  EXPECT_EQ(packed, (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST(DibUtil, SaveBmpOfOneBit) {
  platform::testing::TempDir dir;
  CCDIBUtil dib;
  dib.Create(9, 2, 1);
  dib.SetBlackWhiteColorTable();
  const std::string path = (dir / "b.bmp").string();
  EXPECT_EQ(dib.SaveBMP(path), 1);
  const std::vector<std::uint8_t> f = platform::testing::readFile(path);
  const std::size_t block = platform::twain::TwainLock(dib.Handle()).size();
  // The pixels start after 14 bytes of file header, 40 of bitmap header and two 4-byte colours, 62
  // in all.
  EXPECT_EQ(le::get32(f.data() + 10), 62u);
  EXPECT_EQ(le::get32(f.data() + 2), block + 14);
  EXPECT_EQ(f.size(), block + 14);
}

TEST(DibUtil, ResampleOnlyShrinks) {
  CCDIBUtil dib;
  dib.Create(8, 4, 8);
  std::uint8_t* p = dib.BitsPointer();
  for (int i = 0; i < 32; ++i) p[i] = static_cast<std::uint8_t>(i);
  const auto before = platform::twain::TwainLock(dib.Handle());
  const std::vector<std::uint8_t> copy(before.begin(), before.end());
  dib.Resample(8, 4, 0, 0, 7, 3);
  dib.Resample(9, 4, 0, 0, 7, 3);
  const auto same = platform::twain::TwainLock(dib.Handle());
  EXPECT_EQ(std::vector<std::uint8_t>(same.begin(), same.end()), copy);
  dib.Resample(4, 2, 0, 0, 7, 3);
  EXPECT_EQ(dib.Width(), 4);
  EXPECT_EQ(dib.Height(), 2);
  // The pointer is fetched anew, since p was taken from the block as it was before the resampling.
  const std::uint8_t* q = dib.BitsPointer();
  // Columns 0, 2, 4, 6; rows 0 and MulDiv(3, 1, 2) = 2.
  EXPECT_EQ((std::vector<std::uint8_t>(q, q + 8)), (std::vector<std::uint8_t>{0, 2, 4, 6, 16, 18, 20, 22}));
}

}  // namespace
}  // namespace scansrc
