/*
 * Checks the bitmap conversion and the frames by reading single pixels back from small images. The
 * first test writes raw pixel bytes at several depths and compares the converted colours, then
 * does the same for the screen copy. The other two paint on a green ground, a colour that no frame
 * uses, so a misplaced line or an unpainted spot shows up as a wrong pixel.
 */
#include "apps/vcdforge/picture/dib_qt.h"

#include <QPainter>

#include <cstring>

#include <gtest/gtest.h>

namespace vcdforge {
namespace {

// Bytes go in as blue, green, red, the order in which a 24-bit row stores them, so the arguments
// 0, 0, 255 make a red picture.
CDib solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  CDib d;
  EXPECT_TRUE(d.Create(w, h, 24));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      d.Row(y)[3 * x] = b;
      d.Row(y)[3 * x + 1] = g;
      d.Row(y)[3 * x + 2] = r;
    }
  return d;
}

TEST(DibQt, PixelsOfEveryDepthTopRowFirst) {
  RgbQuad table[256] = {};
  table[1] = RgbQuad{0x10, 0x20, 0x30, 0};
  CDib pal;
  ASSERT_TRUE(pal.Create(3, 2, 8, table));
  pal.Row(0)[2] = 1;
  QImage img = DibToQImage(pal);
  EXPECT_EQ(img.pixel(2, 0), qRgb(0x30, 0x20, 0x10));
  EXPECT_EQ(img.pixel(2, 1), qRgb(0, 0, 0));

  CDib hi;
  ASSERT_TRUE(hi.Create(2, -2, 16));  // top-down rows
  const std::uint16_t red = 0x7C00;
  // The second pixel of the first stored row, which is the top row because the height is negative.
  std::memcpy(hi.Bits() + 2, &red, 2);
  img = DibToQImage(hi);
  EXPECT_EQ(img.pixel(1, 0), qRgb(0xF8, 0, 0));

  CDib mono;
  ASSERT_TRUE(mono.Create(9, 1, 1));
  mono.SetColors(RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0});
  // The top bit of the second byte is pixel 8; pixel 7 is the last bit of the first byte and stays
  // 0.
  mono.Row(0)[1] = 0x80;
  img = DibToQImage(mono);
  EXPECT_EQ(img.pixel(8, 0), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(7, 0), qRgb(0, 0, 0));
  EXPECT_TRUE(DibToQImage(CDib()).isNull());

  // Two colours of its own: black and white on the screen, its own colours kept.
  CDib two;
  ASSERT_TRUE(two.Create(9, 2, 1));
  two.SetColors(RgbQuad{0, 0, 200, 0}, RgbQuad{0, 200, 0, 0});
  // Pixel 0 of the lower row takes the second colour, a green, and must still come out white.
  two.Row(1)[0] = 0x80;
  QSize size;
  const QImage device = CreateDeviceBitmap(two, &size);
  EXPECT_EQ(size, QSize(9, 2));
  EXPECT_EQ(device.depth(), 1);
  EXPECT_EQ(device.pixel(0, 1), qRgb(255, 255, 255));
  EXPECT_EQ(device.pixel(1, 1), qRgb(0, 0, 0));
  RgbQuad c0, c1;
  ASSERT_TRUE(two.GetColors(c0, c1));
  EXPECT_EQ(c0.red, 200);
  EXPECT_EQ(c1.green, 200);
  EXPECT_EQ(CreateDeviceBitmap(pal, &size).pixel(2, 0), qRgb(0x30, 0x20, 0x10));
  EXPECT_TRUE(CreateDeviceBitmap(CDib(), &size).isNull());
  // The call before left 3 x 2 here, so this shows that the size is reset for an empty picture.
  EXPECT_EQ(size, QSize(0, 0));
}

TEST(DibQt, PictureInAFramedCell) {
  const FrameColours colours;
  // In the third case a width of 31 leaves 60 * 31 / 100 = 18.6 rows, expected as 18, and centring
  // gives (30 - 18 + 1) / 2 = 6 for py.
  struct Case {
    int w, h, flags;
    bool highlighted;
    int px, py, pw, ph;  // where the picture must land
  } cases[] = {
      {20, 10, kCentreHorizontally | kCentreVertically, false, 10, 10, 20, 10},
      {20, 10, 0, true, 4, 4, 20, 10},
      {100, 60, kCentreVertically, false, 4, 6, 31, 18},  // fitted into 31 x 21
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const CDib pic = solid(c.w, c.h, 0, 0, 255);
    QImage cell(40, 30, QImage::Format_RGB32);
    cell.fill(Qt::green);
    QPainter p(&cell);
    EXPECT_TRUE(DrawInFrame(p, pic, 0, 0, 40, 30, c.flags, c.highlighted, colours));
    // Painting must be finished before the pixels are read.
    p.end();
    EXPECT_EQ(cell.pixel(c.px, c.py), qRgb(255, 0, 0));
    EXPECT_EQ(cell.pixel(c.px + c.pw - 1, c.py + c.ph - 1), qRgb(255, 0, 0));
    EXPECT_EQ(cell.pixel(c.px - 1, c.py), colours.shadow.rgb());
    EXPECT_EQ(cell.pixel(c.px + c.pw, c.py), colours.highlight.rgb());
    EXPECT_EQ(cell.pixel(c.px, c.py + c.ph), colours.highlight.rgb());
    EXPECT_EQ(cell.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(cell.pixel(39, 29), qRgb(0, 0, 0));
    EXPECT_EQ(cell.pixel(1, 15), colours.face.rgb());
    const QColor background = c.highlighted ? HighlightedCellColour() : colours.face;
    // Row 27 lies just inside the face line, which runs along row 28, so this pixel shows the
    // cell's fill.
    EXPECT_EQ(cell.pixel(2, 28 - 1), background.rgb());
  }
  // An empty picture shows the icon, centred.
  QImage cell(40, 40, QImage::Format_RGB32);
  QPainter p(&cell);
  // The 32-pixel icon starts at (40 - 32 + 1) / 2 = 4, with its shadow line at 3. The answer is
  // false although the cell is fully painted.
  EXPECT_FALSE(DrawInFrame(p, CDib(), 0, 0, 40, 40, kCentreHorizontally | kCentreVertically, false, colours));
  p.end();
  EXPECT_EQ(cell.pixel(4, 4), qRgb(255, 255, 255));  // the icon's own background
  EXPECT_EQ(cell.pixel(3, 4), colours.shadow.rgb());
}

TEST(DibQt, SunkenFrameAroundARectangle) {
  const FrameColours colours;
  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(Qt::green);
  QPainter p(&img);
  // The rectangle's outer edges are 15 and 13, so the outer ring runs from (3, 3) to (16, 14) and
  // the black line from 4.
  DrawSunkenFrame(p, QRect(5, 5, 10, 8), colours);
  p.end();
  EXPECT_EQ(img.pixel(3, 3), colours.shadow.rgb());       // (left - 2, top - 2)
  EXPECT_EQ(img.pixel(16, 14), colours.highlight.rgb());  // (right + 1, bottom + 1)
  EXPECT_EQ(img.pixel(16, 3), colours.highlight.rgb());
  EXPECT_EQ(img.pixel(4, 4), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(4, 13), qRgb(0, 0, 0));
  // The rectangle itself must stay untouched.
  EXPECT_EQ(img.pixel(5, 5), qRgb(0, 255, 0));
}

}  // namespace
}  // namespace vcdforge
