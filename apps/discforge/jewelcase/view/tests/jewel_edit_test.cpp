// Editing the insert with the mouse: selection, the tracker, the rubber band, the origin drag,
// automatic scrolling and the zoom tool.
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "ui/core/dialog.h"

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"

namespace discforge::jewel::testing {
namespace {

// These tests send Qt mouse events to the view's canvas in pixels, then compare the selection, the
// object rectangles and the pointer's state in logical units. Menus and modal dialogs would wait
// for a user, so SetUp puts recorders in their place and the tests read what was asked for from
// popups and dialogs.
class JewelEditTest : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // Returning no action stands for a menu closed without a choice, so a right click leaves only
    // its selection change and its name in the list.
    view->pointer().setPopupRunner([this](QMenu& menu, QPoint) {
      popups.push_back(menu.objectName());
      return nullptr;
    });
    // The runner is static, shared by every dialog of the process, and captures this fixture. That
    // is why TearDown takes it out again.
    ui::CDialog::setModalRunner([this](ui::CDialog&) {
      ++dialogs;
      return ui::IDCANCEL;
    });
  }
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    ViewFixture::TearDown();
  }
  QWidget* canvas() { return view->canvas(); }
  // The pixel at the middle of a logical rectangle.
  QPoint middle(Rect r) { return at({(r.left + r.right) / 2, (r.top + r.bottom) / 2}); }
  void click(QPoint p, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(canvas(), Qt::LeftButton, mods, p); }
  // Coordinates are canvas pixels. The stop halfway gives the view an intermediate move before the
  // final one. The modifiers go with the press and the release only, as QTest's mouseMove takes
  // none.
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(canvas(), Qt::LeftButton, mods, from);
    QTest::mouseMove(canvas(), (from + to) / 2);
    QTest::mouseMove(canvas(), to);
    QTest::mouseRelease(canvas(), Qt::LeftButton, mods, to);
  }
  std::vector<CJewelObject*> selected() const { return view->selection(); }

  std::vector<QString> popups;
  int dialogs = 0;
};

TEST_F(JewelEditTest, ClicksShiftAndTheRubberBandBuildTheSelection) {
  CJewelObject* a = addText("A", {300, 300, 700, 500});
  CJewelObject* b = addText("B", {900, 300, 1300, 600});
  CJewelObject* c = addText("C", {300, 800, 800, 1000});

  click(middle(a->m_rect));
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{a}));
  // Shift adds and never toggles.
  click(middle(b->m_rect), Qt::ShiftModifier);
  click(middle(b->m_rect), Qt::ShiftModifier);
  click(middle(c->m_rect), Qt::ShiftModifier);
  // The comparison is ordered, and b stands there once although it was clicked twice.
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{a, b, c}));
  // Shift+double click removes (two stay selected, so no editor opens).
  QTest::mouseDClick(canvas(), Qt::LeftButton, Qt::ShiftModifier, middle(b->m_rect));
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{a, c}));
  EXPECT_EQ(dialogs, 0);

  // A null argument means everything: Deselect(nullptr) empties the selection, and Select(nullptr)
  // further down takes all three objects.
  view->Deselect(nullptr);
  view->Select(a);
  // Shift on the background clears first; the band merely touching b and c selects both.
  drag(at({740, 560}), at({1000, 850}), Qt::ShiftModifier);
  // The band covers x 740 to 1000 and y 560 to 850. It overlaps b in x 900 to 1000, y 560 to 600,
  // and c in x 740 to 800, y 800 to 850. It starts right of and below a, which ends at (700, 500).
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{b, c}));
  EXPECT_FALSE(view->pointer().m_bRubberBand);
  EXPECT_EQ(view->pointer().m_ptCurrent, QPoint());

  // A right click on an unselected object leaves exactly it selected, with its class's popup.
  QTest::mouseClick(canvas(), Qt::RightButton, {}, middle(a->m_rect));
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{a}));
  QTest::mouseClick(canvas(), Qt::RightButton, {}, at({2000, 1100}));
  EXPECT_EQ(popups, (std::vector<QString>{"_TextObjectPopup_", "_BackgroundPopup_"}));

  view->Select(nullptr);
  EXPECT_EQ(selected(), (std::vector<CJewelObject*>{a, b, c}));
}

TEST_F(JewelEditTest, MovingKeepsTheSizeAndSnapsTheTopLeftCornerToTheGrid) {
  struct Case {
    const char* name;
    int units;
    double divisions;
    bool snap;
  };
  const Case cases[] = {
      {"no snap", 1, 1, false},
      {"centimetre grid", 1, 1, true},
      {"inch grid, 4 divisions", 0, 4, true},
      {"points, 10 divisions", 4, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The selection holds plain pointers, so it is emptied before the objects behind them are
    // deleted.
    view->Deselect(nullptr);
    doc.DeleteAllObjects();
    CJewelObject* o = addText("moved", {333, 417, 1111, 759});
    view->m_nUnits = c.units;
    view->m_bGrid = view->m_bSnapToGrid = c.snap;
    view->m_dGridDivX = view->m_dGridDivY = c.divisions;
    // Pressing in the middle keeps the press away from the edges, so the drag moves the object
    // instead of resizing it.
    const QPoint from = middle(o->m_rect);
    drag(from, from + QPoint(37, 23));
    // 1111 - 333 = 778 and 759 - 417 = 342. Only the top left corner is fitted to the grid; the
    // far edges follow it, so they need not lie on a grid line.
    EXPECT_EQ(o->m_rect.width(), 778);
    EXPECT_EQ(o->m_rect.height(), 342);
    EXPECT_GT(o->m_rect.left, 333 + 40);
    EXPECT_GT(o->m_rect.top, 417 + 20);
    if (c.snap) {
      // The distance between grid lines is the unit's length over its divisions, truncated. A
      // short unit with many divisions would give 0, and the lower limit of 1 keeps the remainder
      // below from dividing by zero.
      const int step = std::max(1, int(view->GetUnitFactor() / c.divisions));
      EXPECT_EQ(o->m_rect.left % step, 0);
      EXPECT_EQ(o->m_rect.top % step, 0);
    }
    EXPECT_FALSE(view->pointer().tracking());
  }
}

TEST_F(JewelEditTest, TrackerKeepsAspectAndFivePixelsInThePageArea) {
  CJewelObject* o = addText("wide", {400, 400, 2400, 1400});  // 2 : 1
  view->Select(o);
  CJewelTracker t(*view);
  t.m_bKeepAspect = 1;
  // The tracker's rectangles are in canvas pixels, not in the logical units given to addText.
  const Rect start = t.m_rectStart;

  // The right handle: the height follows the width; dragged past the left edge, 10 pixels stay.
  Rect r = t.Track(5, 40, 0);
  // Track takes a handle number and an offset from the start rectangle: 5 is the right handle, 8
  // moves the whole. Offsets do not add up from call to call, so the later move has the full start
  // width again although the call before it had shrunk the rectangle to 10.
  EXPECT_EQ(r.width(), start.width() + 40);
  EXPECT_EQ(r.height(), int(r.width() * 0.5f));
  r = t.Track(5, -start.width() - 50, 0);
  EXPECT_EQ(r.width(), 10);
  EXPECT_EQ(r.height(), 5);
  EXPECT_EQ(view->m_bTrackMoving, 0);

  // Moves far off either way leave 5 pixels inside, never under the rulers.
  const QSize c = canvas()->size();
  r = t.Track(8, 5000, 5000);
  EXPECT_EQ(r.left, c.width() - 5);
  EXPECT_EQ(r.top, c.height() - 5);
  EXPECT_EQ(r.width(), start.width());
  EXPECT_EQ(view->m_bTrackMoving, 1);
  r = t.Track(8, -5000, -5000);
  // The page area begins behind the ruler, so the 5 remaining pixels are counted from the ruler's
  // edge and not from 0.
  EXPECT_EQ(r.right, kRulerThickness + 5);
  EXPECT_EQ(r.bottom, kRulerThickness + 5);
  // Most of this rectangle lies left of the canvas; what is drawn is cut off at the ruler.
  EXPECT_EQ(t.DrawTrackerRect(r).left, kRulerThickness);
}

TEST_F(JewelEditTest, ResizingScalesObjectsInsideTheSelectionAndFlatOnesDoNotDivideByZero) {
  CJewelObject* a = addText("A", {100, 100, 300, 200});
  CJewelObject* b = addText("B", {300, 200, 500, 300});
  view->m_bAutoFontSize = 0;
  view->Select(nullptr);
  view->ResizeSelection({100, 100, 500, 300}, {100, 100, 900, 400});
  // The width grows from 400 to 800, factor 2, and the height from 200 to 300, factor 1.5, both
  // measured from (100, 100). The right edge of a becomes 100 + 200 * 2 = 500 and its bottom 100 +
  // 100 * 1.5 = 250, so the corner it shares with b stays shared.
  EXPECT_EQ(a->m_rect, (Rect{100, 100, 500, 250}));
  EXPECT_EQ(b->m_rect, (Rect{500, 250, 900, 400}));
  EXPECT_TRUE(layout.IsModified());

  // A line of no height: resizing and keeping its aspect leave its height alone.
  view->Deselect(nullptr);
  CJewelObject* flat = addText("flat", {1000, 600, 1400, 600});
  view->Select(flat);
  CJewelTracker t(*view);
  t.m_bKeepAspect = 1;
  const Rect tracked = t.Track(5, 30, 0);
  EXPECT_EQ(tracked.height(), t.m_rectStart.height());
  // The old height is 0, so no vertical factor exists. Only x is scaled, 400 to 800.
  view->ResizeSelection({1000, 600, 1400, 600}, {1000, 600, 1800, 600});
  EXPECT_EQ(flat->m_rect, (Rect{1000, 600, 1800, 600}));
}

TEST_F(JewelEditTest, OriginDragMovesThePageAndItsObjectsUnlessReleasedAboveAndLeftOfTheSheet) {
  CJewelObject* o = addText("A", {500, 500, 900, 700});
  const Point origin = doc.GetCurrentOrigin();

  // The drag begins on the box where the rulers meet, while its moves and its release go to the
  // canvas.
  QTest::mousePress(view->cornerBox(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(view->pointer().m_bOriginDrag);
  QTest::mouseMove(canvas(), QPoint(8, 8));
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, QPoint(8, 8));
  // Pixel (8, 8) is above and left of the sheet, so this release abandons the drag.
  EXPECT_EQ(doc.GetCurrentOrigin(), origin);
  EXPECT_EQ(o->m_rect, (Rect{500, 500, 900, 700}));

  QTest::mousePress(view->cornerBox(), Qt::LeftButton, {}, QPoint(5, 5));
  const QPoint to = at({origin.x + 300, origin.y + 200});
  QTest::mouseMove(canvas(), to);
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, to);
  // The release point is converted back from whole pixels, because that rounding can put it beside
  // the exact 300 and 200 asked for.
  Point expected{to.x(), to.y()};
  view->DeviceToLogicalPoint(expected);
  EXPECT_EQ(doc.GetCurrentOrigin(), expected);
  EXPECT_EQ(o->m_rect, (Rect{500, 500, 900, 700}.moved({expected.x - origin.x, expected.y - origin.y})));
  EXPECT_FALSE(view->pointer().m_bOriginDrag);
}

TEST_F(JewelEditTest, AutomaticScrollingStartsOutsideThePageArea) {
  view->SetZoomPercent(200);
  view->RecalcScrollSizes();
  QScrollBar* h = view->scrollArea()->horizontalScrollBar();
  // Without a scroll range the timer could not move anything, so the enlarged page has to be wider
  // than the window first.
  ASSERT_GT(h->maximum(), 0);
  const QPoint start = at({300, 300});
  QTest::mousePress(canvas(), Qt::LeftButton, {}, start);
  QTest::mouseMove(canvas(), start + QPoint(10, 10));
  EXPECT_FALSE(view->pointer().m_bAutoScrollTimer);
  const QPoint beyond(canvas()->width() + 30, start.y() + 10);
  QTest::mouseMove(canvas(), beyond);
  EXPECT_TRUE(view->pointer().m_bAutoScrollTimer);
  const int before = h->value();
  const QPoint anchor = view->pointer().m_ptAnchor;
  // Calling the handler directly gives one scroll step without waiting for the clock.
  view->pointer().OnTimer();
  EXPECT_GT(h->value(), before);
  // The anchor is kept in canvas pixels. When the page slides left by 20, the anchor has to go
  // left by 20 as well, or the band would lose the page spot it started from.
  EXPECT_EQ(view->pointer().m_ptAnchor.x(), anchor.x() - (h->value() - before));
  QTest::mouseMove(canvas(), start);
  EXPECT_FALSE(view->pointer().m_bAutoScrollTimer);
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, start);
  EXPECT_FALSE(view->pointer().m_bRubberBand);

  // With both rulers hidden the page area is the whole client area.
  view->OnRuler();
  EXPECT_EQ(view->PageArea(), canvas()->rect());
}

TEST_F(JewelEditTest, ZoomToolStopsAtSixteenHundredAndTwentyFour) {
  ASSERT_TRUE(view->OnCmdMsg(42026, nullptr));
  EXPECT_TRUE(view->m_bZoomTool);
  const QPoint p(300, 300);
  std::vector<int> zooms;
  for (int i = 0; i < 6; ++i) {
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, p);
    zooms.push_back(view->GetZoomPercent());
  }
  // From 150 on a left click doubles the zoom, and 1200 stops at 1600 instead of reaching 2400.
  // The right button halves it: 25 would give 12 and stops at 24.
  EXPECT_EQ(zooms, (std::vector<int>{150, 300, 600, 1200, 1600, 1600}));
  zooms.clear();
  for (int i = 0; i < 8; ++i) {
    QTest::mouseClick(canvas(), Qt::RightButton, {}, p);
    zooms.push_back(view->GetZoomPercent());
  }
  EXPECT_EQ(zooms, (std::vector<int>{800, 400, 200, 100, 50, 25, 24, 24}));
  // The tool starts no origin drag, and a press selects nothing.
  CJewelObject* o = addText("A", {500, 500, 900, 700});
  QTest::mousePress(view->cornerBox(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(view->pointer().m_bOriginDrag);
  QTest::mousePress(canvas(), Qt::LeftButton, {}, middle(o->m_rect));
  EXPECT_TRUE(selected().empty());
  // The same command turns the tool off, here with both presses still held. The releases after it
  // pair up with those presses.
  ASSERT_TRUE(view->OnCmdMsg(42026, nullptr));
  EXPECT_FALSE(view->m_bZoomTool);
  QTest::mouseRelease(canvas(), Qt::LeftButton, {}, middle(o->m_rect));
  QTest::mouseRelease(view->cornerBox(), Qt::LeftButton, {}, QPoint(5, 5));
}

}  // namespace
}  // namespace discforge::jewel::testing
