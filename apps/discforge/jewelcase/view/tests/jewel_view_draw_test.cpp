// What the jewel view paints: pixel probes of grabbed pages, the grid, the rulers, and pictures of
// each page, the rulers and the Zoom dialog for the record.
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "ui/core/dialog.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::jewel::testing {
namespace {

using ui::testing::saveScreenshot;

bool isBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }

// True when one of the pixels within one of (x, y) along the row is black.
bool blackNear(const QImage& img, int x, int y) {
  for (int dx = -1; dx <= 1; ++dx)
    if (isBlack(img.pixel(x + dx, y))) return true;
  return false;
}

class JewelDrawTest : public ViewFixture {};

TEST_F(JewelDrawTest, FrontPagePanelsOutlineFoldAndShadow) {
  doc.m_crInsideJacket = 0x0000FF;  // red
  doc.m_crFrontCover = 0x00FF00;    // green
  const QImage img = grab();
  saveScreenshot(img, QStringLiteral("jewel_front_page"));
  const Point o = doc.m_ptFrontOrigin;
  const QPoint tl = at(o), br = at({o.x + 2440, o.y + 1209}), fold = at({o.x + 1220, o.y});
  const int midY = (tl.y() + br.y()) / 2;
  EXPECT_EQ(img.pixel(at({o.x + 600, o.y + 600})), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(at({o.x + 1800, o.y + 600})), qRgb(0, 255, 0));
  EXPECT_TRUE(blackNear(img, tl.x(), midY));
  EXPECT_TRUE(blackNear(img, br.x(), midY));
  EXPECT_TRUE(blackNear(img, fold.x(), midY));
  // The drop shadow: a pattern of dark and light pixels in the strip below the booklet.
  int dark = 0, light = 0;
  for (int x = tl.x() + 20; x < tl.x() + 40; ++x)
    for (int y = br.y() + 1; y < br.y() + 5; ++y) (qGray(img.pixel(x, y)) < 100 ? dark : light)++;
  EXPECT_GT(dark, 10);
  EXPECT_GT(light, 10);
  // Right of the sheet is the button-shadow colour.
  EXPECT_EQ(img.pixel(img.width() - 30, 100), view->palette().color(QPalette::Dark).rgb());
}

TEST_F(JewelDrawTest, BackPageSpineLines) {
  doc.m_crBackCover = 0xFFFFFF;
  view->OnPageJewelBack();
  const QImage img = grab();
  saveScreenshot(img, QStringLiteral("jewel_back_page"));
  const Rect back = doc.GetBackRect();
  const int midY = at({0, (back.top + back.bottom) / 2}).y();
  for (std::int32_t x : {back.left, back.left + 60, back.right - 60, back.right})
    EXPECT_TRUE(blackNear(img, at({x, 0}).x(), midY)) << x;
  EXPECT_FALSE(blackNear(img, at({back.left + 120, 0}).x(), midY));
}

TEST_F(JewelDrawTest, DiscLabelHubIsACheckerboardOnScreen) {
  doc.m_crDiscPrinter = 0xFF0000;  // blue
  view->OnPageDiscPrinter();
  const QImage img = grab();
  saveScreenshot(img, QStringLiteral("jewel_disc_page"));
  const Rect disc = doc.GetDiscRect();
  const QPoint centre = at({(disc.left + disc.right) / 2, (disc.top + disc.bottom) / 2});
  int black = 0, blue = 0;
  for (int y = centre.y() - 10; y < centre.y() + 10; ++y)
    for (int x = centre.x() - 10; x < centre.x() + 10; ++x) {
      const QRgb c = img.pixel(x, y);
      if (isBlack(c))
        ++black;
      else if (c == qRgb(0, 0, 255))
        ++blue;
    }
  EXPECT_GT(black, 100);
  EXPECT_GT(blue, 100);
  // Outside the hub the label is plain.
  EXPECT_EQ(img.pixel(at({disc.left + 590, disc.top + 150})), qRgb(0, 0, 255));
}

TEST_F(JewelDrawTest, FineGridIsStretchedToAtLeastNinePixels) {
  view->m_bGrid = 1;
  view->m_dGridDivX = view->m_dGridDivY = 10;
  const QImage img = grab();
  saveScreenshot(img, QStringLiteral("jewel_grid"));
  // A row of grid points on the sheet, inside the inside jacket.
  const Point o = doc.m_ptFrontOrigin;
  const QPoint from = at({o.x + 10, o.y + 10}), to = at({o.x + 1200, o.y + 1100});
  std::vector<int> xs;
  for (int y = from.y(); y < to.y() && xs.size() < 2; ++y) {
    xs.clear();
    for (int x = from.x(); x < to.x(); ++x)
      if (img.pixel(x, y) == qRgb(0, 0, 255)) xs.push_back(x);
  }
  ASSERT_GT(xs.size(), 10u);
  for (std::size_t i = 1; i < xs.size(); ++i) {
    EXPECT_GE(xs[i] - xs[i - 1], 9);
    EXPECT_LE(xs[i] - xs[i - 1], 10);
  }
}

TEST_F(JewelDrawTest, RulerScaleInTheChosenUnit) {
  struct Case {
    int units;
    int unitPixels;
    int stepLogical;
  };
  for (const Case& c : {Case{1, 28, 200}, Case{0, 72, 254}, Case{3, 3, 130}}) {
    view->SetUnits(c.units);
    EXPECT_EQ(view->horzRuler()->unitPixels(), c.unitPixels) << c.units;
    EXPECT_EQ(view->horzRuler()->majorStepLogical(), c.stepLogical) << c.units;
  }
  view->SetUnits(1);
  const QImage ruler = view->horzRuler()->renderScale();
  saveScreenshot(view->grab().toImage(), QStringLiteral("jewel_rulers"));
  // Major ticks at 0 and 2 cm: 0 and 57 pixels along the ruler from the sheet's corner.
  const QRgb tick = view->palette().color(QPalette::Dark).rgb();
  EXPECT_EQ(ruler.pixel(57, 14), tick);
  EXPECT_NE(ruler.pixel(50, 14), tick);
  // The marker follows the pointer and leaves the scale as it was.
  view->horzRuler()->TrackCursor(300, 40);
  EXPECT_TRUE(view->horzRuler()->markerDrawn());
  view->horzRuler()->TrackCursor(310, 40);
  EXPECT_EQ(view->horzRuler()->markerPosition(), 290);
  view->cornerBox()->TrackCursor(5, 5);
  EXPECT_FALSE(view->cornerBox()->markerDrawn());
}

TEST_F(JewelDrawTest, HiddenRulersPutTheSheetInTheCorner) {
  view->OnRuler();
  const QImage img = grab();
  EXPECT_TRUE(isBlack(img.pixel(0, 5)));  // the sheet's left edge
  EXPECT_TRUE(isBlack(img.pixel(5, 0)));  // and its top edge
}

TEST_F(JewelDrawTest, SelectionHandlesAreInvertedSquaresInsideTheSelection) {
  CJewelTextObject* text = addText("Handles", {400, 400, 900, 600});
  const QImage before = grab();
  view->Select(text);
  const QImage img = grab();
  saveScreenshot(img, QStringLiteral("jewel_selection"));
  Rect r = text->m_rect;
  view->LogicalToDeviceRect(r);
  // The top-left handle covers the 6 x 6 pixels inside the corner, inverted from white.
  EXPECT_EQ(before.pixel(r.left + 2, r.top + 2), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(r.left + 2, r.top + 2), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(r.right - 3, r.bottom - 3), qRgb(0, 0, 0));
  // Between the handles only the outline, one pixel outside the rectangle, is drawn.
  const int midX = (r.left + r.right) / 2 + 10;
  EXPECT_EQ(img.pixel(midX, r.top + 3), before.pixel(midX, r.top + 3));
  EXPECT_EQ(img.pixel(midX, r.top - 1), qRgb(0, 0, 0));
  EXPECT_EQ(view->selectionPaneText(), "1 item(s) selected.");
}

TEST_F(JewelDrawTest, ZoomDialogPicture) {
  ui::CDialog::setModalRunner([](ui::CDialog& d) {
    d.adjustSize();
    saveScreenshot(d.grab().toImage(), QStringLiteral("jewel_zoom_dialog"));
    return ui::IDCANCEL;
  });
  view->OnPageZoom();
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(view->GetZoomPercent(), 75);
}

}  // namespace
}  // namespace discforge::jewel::testing
