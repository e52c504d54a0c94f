// QImage to DIB: colours in blue, green, red order, rows bottom first, padding zero, through any
// image format the window side may hold.
#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/qt/jewel_dib_qt.h"

namespace discforge::jewel {
namespace {

TEST(JewelDibQt, ImageBecomesBottomUpBgr) {
  for (QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Indexed8}) {
    SCOPED_TRACE(format);
    QImage src(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) src.setPixel(x, y, qRgb(10 * x, 100 + y, 200 - x - y));
    QImage img = format == QImage::Format_Indexed8 ? src.convertToFormat(format, Qt::ThresholdDither)
                                                   : src.convertToFormat(format);
    HDIB dib = DibFromBitmap(img);
    ASSERT_TRUE(dib);
    ASSERT_TRUE(DibIsValid(*dib));
    EXPECT_EQ(DibWidth(*dib), 5);
    EXPECT_EQ(DibHeight(*dib), 3);
    EXPECT_EQ(DibBitCount(*dib), 24);
    const std::uint8_t* rows = dib->data() + FindDibBits(*dib);
    for (int y = 0; y < 3; ++y) {
      const std::uint8_t* row = rows + (2 - y) * 16;  // 15 bytes padded to 16, bottom row first
      for (int x = 0; x < 5; ++x) {
        const QRgb want = img.pixel(x, y);
        EXPECT_EQ(row[3 * x], qBlue(want));
        EXPECT_EQ(row[3 * x + 1], qGreen(want));
        EXPECT_EQ(row[3 * x + 2], qRed(want));
      }
      EXPECT_EQ(row[15], 0);
    }
  }
  EXPECT_FALSE(DibFromBitmap(QImage()));
}

}  // namespace
}  // namespace discforge::jewel
