// The insert drawn on an offscreen image with the Liberation faces, judged by its pixels.
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"

#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <tuple>

#include "model/jewel/jewel_dib.h"
#include "model/jewel/jewel_object.h"

namespace discforge::jewel {
namespace {

// An image at 254 dpi, so that at 100 % one pixel is one logical unit, with a context on it.
struct Canvas {
  explicit Canvas(QColor background = Qt::white, double zoom = 100, Point topLeft = {}, int size = 900)
      : image(size, size, QImage::Format_ARGB32) {
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(background);
    painter.begin(&image);
    PrepareJewelPainter(painter, zoom, topLeft);
    dc = std::make_unique<QtDrawContext>(painter);
  }
  ~Canvas() { finish(); }
  const QImage& finish() {
    dc.reset();
    if (painter.isActive()) painter.end();
    return image;
  }
  QImage image;
  QPainter painter;
  std::unique_ptr<QtDrawContext> dc;
};

// Bounding box of the pixels that differ from `background`; empty when none do.
QRect inkBox(const QImage& image, QColor background = Qt::white) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != background) box |= QRect(x, y, 1, 1);
  return box;
}

int countColour(const QImage& image, QColor colour, QRect within) {
  int n = 0;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

bool inside(const QRect& box, const Rect& r) {
  return box.left() >= r.left && box.top() >= r.top && box.right() < r.right && box.bottom() < r.bottom;
}

LogFont font(const char* face, std::int32_t height, std::int32_t weight = 400, std::uint8_t pitchAndFamily = 2) {
  LogFont lf;
  lf.setFaceName(face);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = pitchAndFamily;
  return lf;
}

TEST(JewelQtFonts, FacesResolveToLiberationAndLinesAreAsHighAsAsked) {
  struct Case {
    const char* face;
    std::uint8_t pitchAndFamily;
    const char* family;
  };
  for (const Case& c : {Case{"Arial", 2, "Liberation Sans"}, Case{"Times New Roman", 2, "Liberation Serif"},
                        Case{"Courier New", 2, "Liberation Mono"}, Case{"System", 2, "Liberation Sans"},
                        Case{"No Such Face", 0x12, "Liberation Serif"}, Case{"", 0x32, "Liberation Mono"}}) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(QFontInfo(FontFromLogFont(font(c.face, 42, 400, c.pitchAndFamily))).family(), QString(c.family));
  }
  Canvas canvas;
  QtDrawContext& dc = *canvas.dc;
  for (std::int32_t h : {28, 42, 100, 234}) {
    dc.SelectFont(font("Arial", h));
    EXPECT_NEAR(dc.GetTextExtent("Hg").cy, h, 1) << h;
  }
  dc.SelectFont(font("Arial", -100));  // the characters 100 high: the line is higher
  EXPECT_GT(dc.GetTextExtent("Hg").cy, 105);
  dc.SelectFont(font("Courier New", 70));
  EXPECT_EQ(dc.GetTextExtent("iii").cx, dc.GetTextExtent("WWW").cx);
  const std::int32_t normal = dc.GetTextExtent("W").cx;
  dc.SelectFont(font("Arial", 70, 700));
  EXPECT_NE(dc.GetTextExtent("W").cx, normal);
  std::int32_t a = 0, c = 0;
  EXPECT_TRUE(dc.GetCharBearings('W', a, c));
  EXPECT_FALSE(dc.GetCharBearings(0xC3, a, c));  // a byte of a multi-byte character

  // Measurements are in logical units whatever the device and zoom: the insert lays out the
  // same before the view was shown and at every zoom.
  const LogFont lf = font("Times New Roman", 70);
  auto measured = CreateMeasuringContext();
  measured->SelectFont(lf);
  Canvas zoomed(Qt::white, 300);
  zoomed.dc->SelectFont(lf);
  EXPECT_EQ(measured->GetTextExtent("Track 12 - Title"), zoomed.dc->GetTextExtent("Track 12 - Title"));
}

// A text object sized to its text draws all of it inside its rectangle, turned by the
// escapement: the same pixels as in a rectangle far larger with the same starting corner.
TEST(JewelQtDrawing, TextSizedToItsRectangleDrawsWhollyInsideItAtEachEscapement) {
  struct Case {
    std::int32_t escapement;
    bool upright;
  };
  for (const Case& c : {Case{0, false}, Case{900, true}, Case{1800, false}, Case{2700, true}}) {
    SCOPED_TRACE(c.escapement);
    CJewelTextObject obj("Hello", nullptr);
    obj.m_attr.m_lf = font("Arial", 100, 700);
    obj.m_attr.m_lf.lfEscapement = c.escapement;
    obj.m_rect = {300, 300, 600, 600};
    Canvas sized;
    obj.SizeToText(*sized.dc);
    const Rect r = obj.m_rect;
    ASSERT_TRUE(obj.Draw(*sized.dc, r));
    const QRect ink = inkBox(sized.finish());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(inside(ink, r)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_EQ(ink.height() > ink.width(), c.upright);
    // The text runs most of the rectangle's length: not cut, not drawn across it.
    const int along = c.upright ? ink.height() : ink.width();
    EXPECT_GT(along, (c.upright ? r.height() : r.width()) * 6 / 10);

    Rect large = r;
    switch (c.escapement) {
      case 0:
        large.right += 300;
        large.bottom += 300;
        break;
      case 900:
        large.top -= 300;
        large.right += 300;
        break;
      case 1800:
        large.left -= 300;
        large.top -= 300;
        break;
      default:
        large.bottom += 300;
        large.left -= 300;
        break;
    }
    Canvas wide;
    ASSERT_TRUE(obj.Draw(*wide.dc, large));
    EXPECT_TRUE(wide.finish() == sized.image);
  }
}

TEST(JewelQtDrawing, TextIsClippedToItsRectangleAndFollowsTheViewMapping) {
  CJewelTextObject obj("Clipped text", nullptr);
  obj.m_attr.m_lf = font("Arial", 100);
  obj.m_rect = {200, 200, 400, 300};  // far shorter than the text
  Canvas whole;
  ASSERT_TRUE(obj.Draw(*whole.dc, {200, 200, 1200, 300}));
  Canvas cut;
  ASSERT_TRUE(obj.Draw(*cut.dc, obj.m_rect));
  const QRect ink = inkBox(cut.finish());
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_TRUE(inside(ink, obj.m_rect));
  EXPECT_GT(inkBox(whole.finish()).right(), 400);

  // At 50 % with the page scrolled by (100, 100) the same rectangle is (50, 50)-(150, 100).
  Canvas zoomed(Qt::white, 50, {100, 100});
  ASSERT_TRUE(obj.Draw(*zoomed.dc, obj.m_rect));
  const QRect small = inkBox(zoomed.finish());
  ASSERT_FALSE(small.isEmpty());
  EXPECT_TRUE(inside(small, {50, 50, 150, 100}))
      << small.x() << "," << small.y() << " " << small.width() << "x" << small.height();
  EXPECT_NEAR(small.width(), ink.width() / 2, 3);
}

TEST(JewelQtDrawing, EmptyTextAndAnOddEscapementDrawNothing) {
  struct Case {
    const char* text;
    std::int32_t escapement;
  };
  for (const Case& c : {Case{"", 0}, Case{"Hello", 450}}) {
    SCOPED_TRACE(c.escapement);
    CJewelTextObject obj(c.text, nullptr);
    obj.m_attr.m_lf.lfEscapement = c.escapement;
    obj.m_attr.m_bTransparent = 0;  // an opaque cell would show too
    obj.m_attr.m_crBackground = 0x0000FF;
    obj.m_rect = {100, 100, 700, 700};
    Canvas canvas;
    EXPECT_TRUE(obj.Draw(*canvas.dc, obj.m_rect));
    EXPECT_TRUE(inkBox(canvas.finish()).isEmpty());
  }
}

TEST(JewelQtDrawing, TransparentTextKeepsTheBackgroundAndOpaqueTextFillsItsCell) {
  const QColor blue(0, 0, 255), red(255, 0, 0);
  for (const std::uint16_t transparent : {1, 0}) {
    SCOPED_TRACE(transparent);
    CJewelTextObject obj("Hello", nullptr);
    obj.m_attr.m_lf = font("Arial", 100);
    obj.m_attr.m_bTransparent = transparent;
    obj.m_attr.m_crBackground = 0x0000FF;  // red
    obj.m_attr.m_crText = 0x000000;
    obj.m_rect = {100, 100, 800, 200};
    Canvas canvas(blue);
    ASSERT_TRUE(obj.Draw(*canvas.dc, obj.m_rect));
    const QImage& image = canvas.finish();
    const QRect cell(120, 100, 130, 95);  // the start of the text's cell, past the first bearing
    const int reds = countColour(image, red, cell), blues = countColour(image, blue, cell);
    if (transparent) {
      EXPECT_EQ(reds, 0);
      EXPECT_GT(blues, cell.width() * cell.height() / 2);
    } else {
      EXPECT_GT(reds, cell.width() * cell.height() / 2);
      EXPECT_EQ(blues, 0);
    }
    EXPECT_EQ(countColour(image, blue, QRect(100, 210, 600, 50)), 600 * 50);    // below the cell
    EXPECT_EQ(countColour(image, blue, QRect(700, 100, 100, 100)), 100 * 100);  // past its end
  }
}

TEST(JewelQtDrawing, ATrackLineTooLongForItsRectangleShowsNoTime) {
  CJewelTrackLine line;
  line.m_nNumber = 1;
  line.m_title = "Song";
  line.m_time = "12:34.00";
  line.m_attr.m_lf = font("Arial", 60);
  Canvas measure;
  measure.dc->SelectFont(line.m_attr.m_lf);
  const std::int32_t full = measure.dc->GetTextExtent("1. Song 12:34.00").cx;
  const std::int32_t time = measure.dc->GetTextExtent("12:34.00").cx;
  const std::int32_t titleEnd = 100 + measure.dc->GetTextExtent("8.8").cx + measure.dc->GetTextExtent("Song").cx;

  Canvas fits;
  ASSERT_TRUE(line.Draw(*fits.dc, {100, 100, 900, 160}));
  const QImage& a = fits.finish();
  EXPECT_FALSE(inkBox(a.copy(900 - time, 100, time, 60)).isEmpty());  // the time, at the right
  EXPECT_GE(inkBox(a).right(), 900 - 20);

  Canvas tooLong;
  const Rect narrow{100, 100, 100 + full - 5, 160};
  ASSERT_TRUE(line.Draw(*tooLong.dc, narrow));
  const QRect ink = inkBox(tooLong.finish());
  ASSERT_FALSE(ink.isEmpty());  // the number and the title
  EXPECT_LE(ink.right(), titleEnd + 10);
}

// A picture is stretched from its source rectangle, top row first, into the destination.
TEST(JewelQtDrawing, PicturesStretchTheirSourceIntoTheDestination) {
  const std::uint32_t pixels[] = {0xFFFF0000, 0xFF00FF00,   // red, green (top row)
                                  0xFF0000FF, 0xFFFFFFFF};  // blue, white
  HDIB dib = DibFromPixels(pixels, 2, 2, 2);
  ASSERT_NE(dib, nullptr);
  const QColor grey(128, 128, 128);
  Canvas whole(grey);
  EXPECT_EQ(PaintDib(*whole.dc, {100, 100, 300, 300}, dib.get(), {0, 0, 2, 2}), 1);
  const QImage& a = whole.finish();
  EXPECT_EQ(a.pixelColor(150, 150), QColor(255, 0, 0));
  EXPECT_EQ(a.pixelColor(250, 150), QColor(0, 255, 0));
  EXPECT_EQ(a.pixelColor(150, 250), QColor(0, 0, 255));
  EXPECT_EQ(a.pixelColor(250, 250), QColor(255, 255, 255));
  EXPECT_EQ(inkBox(a, grey), QRect(100, 100, 200, 200));

  Canvas part(grey);
  EXPECT_EQ(PaintDib(*part.dc, {100, 100, 300, 300}, dib.get(), {1, 0, 2, 1}), 1);  // green alone
  const QImage& b = part.finish();
  EXPECT_EQ(countColour(b, QColor(0, 255, 0), QRect(100, 100, 200, 200)), 200 * 200);

  Canvas none(grey);
  const Dib cut(dib->begin(), dib->begin() + 50);  // rows missing: no picture
  EXPECT_EQ(none.dc->StretchDib({100, 100, 300, 300}, cut, {0, 0, 2, 2}), 0);
  EXPECT_TRUE(inkBox(none.finish(), grey).isEmpty());
}

// A page scanned at 600 dpi in colour (5100 x 7016, 24 bits) is drawn: Qt's own limit would
// refuse the 137 MB it decodes to. A picture Qt cannot read is told once, with its size and why.
TEST(JewelQtDrawing, AScannedPageIsDrawnAndAnUnreadablePictureToldOnce) {
  std::vector<std::tuple<int, int, QString>> told;
  SetPictureFailureReporter([&](int w, int h, const QString& why) { told.emplace_back(w, h, why); });
  {
    HDIB scan = CreateDib(5100, 7016, 24);
    ASSERT_NE(scan, nullptr);
    const std::size_t bits = FindDibBits(*scan);
    for (std::size_t i = bits; i + 2 < scan->size(); i += 3)
      (*scan)[i] = 0xC0, (*scan)[i + 1] = 0x40, (*scan)[i + 2] = 0x20;
    const QColor colour(0x20, 0x40, 0xC0);
    Canvas page;
    EXPECT_EQ(PaintDib(*page.dc, {100, 100, 300, 400}, scan.get(), {0, 0, 5100, 7016}), 1);
    EXPECT_EQ(countColour(page.finish(), colour, QRect(110, 110, 180, 280)), 180 * 280);
  }
  EXPECT_TRUE(told.empty());

  // A 4 x 4 picture of two planes, which Qt's reader refuses.
  HDIB odd = CreateDib(4, 4, 24);
  ASSERT_NE(odd, nullptr);
  (*odd)[12] = 2;
  for (int n = 0; n < 2; ++n) {
    Canvas page;
    EXPECT_EQ(PaintDib(*page.dc, {100, 100, 300, 300}, odd.get(), {0, 0, 4, 4}), 0);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(std::get<0>(told[0]), 4);
  EXPECT_EQ(std::get<1>(told[0]), 4);
  EXPECT_TRUE(std::get<2>(told[0]).startsWith(QStringLiteral("its bitmap cannot be read (")))
      << std::get<2>(told[0]).toStdString();
  SetPictureFailureReporter({});
}

}  // namespace
}  // namespace discforge::jewel
