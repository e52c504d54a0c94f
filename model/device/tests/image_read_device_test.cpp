#include <gtest/gtest.h>

#include <vector>

#include "model/device/image_read_device.h"
#include "platform/core/testing/test_env.h"

namespace device {
namespace {

using platform::testing::TempDir;
using platform::testing::writeFile;

// Three and a half blocks; byte i of block b is b * 16 + i % 16.
std::vector<std::uint8_t> image() {
  std::vector<std::uint8_t> bytes(3 * 2048 + 1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 2048 * 16 + i % 16);
  return bytes;
}

TEST(ImageReadDevice, ReadsWholeBlocksFromFileOrMemory) {
  TempDir dir;
  writeFile(dir / "disc.img", image());
  ImageReadDevice fromFile(dir / "disc.img");
  ImageReadDevice fromMemory(image());
  for (ImageReadDevice* d : {&fromFile, &fromMemory}) {
    ASSERT_TRUE(d->IsValid());
    EXPECT_EQ(d->imageBlocks(), 4u);
    std::vector<std::uint8_t> buf(2 * 2048, 0xEE);
    ASSERT_TRUE(d->Read(1, 2, buf.data()));
    EXPECT_EQ(buf[0], 16);
    EXPECT_EQ(buf[2048 + 5], 32 + 5);
    // The last block is partial: what the image lacks reads as zeros.
    ASSERT_TRUE(d->Read(3, 1, buf.data()));
    EXPECT_EQ(buf[1023], 48 + 1023 % 16);
    EXPECT_EQ(buf[1024], 0);
    EXPECT_EQ(buf[2047], 0);
    // Past the end, or running past it: refused.
    EXPECT_FALSE(d->Read(4, 1, buf.data()));
    EXPECT_FALSE(d->Read(3, 2, buf.data()));
    EXPECT_FALSE(d->Read(0xFFFFFFFFu, 0xFFFFFFFFu, buf.data()));
  }
  EXPECT_FALSE(ImageReadDevice(dir / "missing.img").IsValid());
  EXPECT_FALSE(ImageReadDevice(dir.path()).IsValid());  // a folder is no image
}

TEST(ImageReadDevice, SessionsFormTheTableOfContents) {
  ImageReadDevice d(image(), {0, 2});
  CDiscToc toc;
  ASSERT_TRUE(d.ReadToc(toc));
  ASSERT_EQ(toc.GetTrackCount(), 2);
  EXPECT_EQ(toc.GetTrack(1)->start, 2u);
  EXPECT_EQ(toc.GetTrack(1)->control, 0x40);
  CMediaInfo info;
  d.GetMediaInfo(info);
  EXPECT_EQ(info.lastSession, 2);
  EXPECT_EQ(info.blocks, 4u);
  d.SetErrorLogState(0);
  EXPECT_EQ(d.GetErrorLogState(), 0);
}

}  // namespace
}  // namespace device
