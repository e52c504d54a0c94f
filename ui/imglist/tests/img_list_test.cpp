// The thumbnail list window offscreen: drags start on the second move and never from a marked
// item, the drag auto-scroll timer starts and stops once, drops and refused drops, the drag
// image's fly-back, the picture cache under painting, and PNGs of both variants.
#include "ui/imglist/img_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace imglist {
namespace {

// Since 37 and 360 share no factor, items less than 360 apart get different hues: item 1 has hue
// 37, item 10 has 370 % 360 = 10.
QImage makePicture(int item, QSize size) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(QColor::fromHsv((item * 37) % 360, 160, 220));
  QPainter p(&img);
  p.setPen(Qt::black);
  p.drawEllipse(QRect(QPoint(4, 4), size - QSize(9, 9)));
  return img;
}

// Supplies the pictures and the drop decisions the list asks for, and records what it reports
// back. Tests steer it through marked, accept and scrollSelf, then read made, selected and drops.
class TestList : public CImgList {
 public:
  using CImgList::CancelMode;
  explicit TestList(Variant v, QWidget* parent = nullptr) : CImgList(v, parent) {}
  std::set<int> marked;
  int made = 0;
  bool accept = false;
  bool scrollSelf = false;
  std::vector<int> selected;
  std::vector<std::pair<QWidget*, QPoint>> drops;
  QImage GetItemImage(int item) override {
    ++made;
    return makePicture(item, {52, 40});
  }
  bool IsItemMarked(int item, int) override { return marked.count(item) != 0; }
  void OnItemSelected(int item) override { selected.push_back(item); }
  // A nonzero row count returns true even while accept is false, so a test can exercise
  // auto-scrolling without accepting drops. With both switches off, each drop is refused.
  bool GetDropTarget(QWidget** target, int* rows, QPoint* point) override {
    *rows = scrollSelf ? DropScrollRows(*point - QPoint(10, 10), {40, 40}) : 0;
    if (!*target) *target = this;
    return accept || *rows != 0;
  }
  void DropItems(QWidget* target, QPoint* point) override { drops.push_back({target, *point}); }
};

// Counts how often each timer is set and killed.
struct CountingTimers : ui::ManualWindowTimers {
  std::map<unsigned, int> sets, kills;
  void set(QObject* owner, unsigned id, unsigned period, std::function<void()> tick) override {
    // Counts a set even if the timer already runs, so a needless restart on a later mouse move
    // would show as 2.
    ++sets[id];
    ManualWindowTimers::set(owner, id, period, std::move(tick));
  }
  void kill(QObject* owner, unsigned id) override {
    // Must ask before the base call, which ends the timer. Kills of a timer that is not running
    // are left out, so the list may kill freely and one real stop still counts as 1.
    if (isSet(owner, id)) ++kills[id];
    ManualWindowTimers::kill(owner, id);
  }
};

void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, mods);
  // sendEvent delivers synchronously, so the list has finished handling the event when this
  // returns and a test can check its state at once.
  QApplication::sendEvent(w, &e);
}
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
}
// As Qt reports it, a move has no button of its own and carries the held one in the button set; a
// release names its button, which has already left the set.
void move(QWidget* w, QPoint p) { mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, QPoint p) { mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

// A list inside a shown top-level widget, which owns it and deletes it. Tests that use
// CountingTimers declare them before the window, so that they exist when the list is built and
// outlive it.
struct Window {
  QWidget top;
  TestList* list;
  explicit Window(Variant v, int count = 20, QSize size = {320, 240}) {
    top.resize(size + QSize(40, 40));
    list = new TestList(v, &top);
    list->setGeometry(20, 20, size.width(), size.height());
    top.show();
    // Focus comes before SetList because an unfocused list keeps its selection aside; focused, it
    // starts with item 1 selected.
    list->setFocus();
    QApplication::processEvents();
    list->SetList(count, 60, 0);
    QApplication::processEvents();
  }
  QWidget* vp() { return list->viewport(); }
  QPoint centre(int item) {
    Rect c = list->Model().cellRect(item);
    return {(c.left + c.right) / 2, (c.top + c.bottom) / 2};
  }
};

TEST(CImgList, DragStartsOnTheSecondMoveAndNeverFromAMarkedItem) {
  CountingTimers timers;
  Window w(Variant::Video);
  QPoint c = w.centre(2);
  press(w.vp(), c);
  EXPECT_EQ(w.list->Model().first(), 2);
  // The first move after the press must not start a drag; only the second one does.
  move(w.vp(), c + QPoint(3, 0));
  EXPECT_FALSE(w.list->Dragging());
  move(w.vp(), c + QPoint(6, 0));
  ASSERT_TRUE(w.list->Dragging());
  ASSERT_NE(w.list->DragImage(), nullptr);
  EXPECT_TRUE(w.top.findChild<QWidget*>("imglist_drag_image"));
  // Refused: the image slides back to where it was taken, in 10 steps at most, and goes.
  std::vector<QPoint> steps;
  w.list->DragImage()->SetMoveObserver([&](QPoint p) { steps.push_back(p); });
  QRect startRect = w.list->DragImage()->Rect();
  move(w.vp(), c + QPoint(80, 60));
  // Drops the positions seen while the mouse was dragging, so that only the fly-back is counted.
  steps.clear();
  release(w.vp(), c + QPoint(80, 60));
  EXPECT_FALSE(w.list->Dragging());
  // The image travels 74 pixels across and 60 down from where the drag began, so ten steps all
  // land on different points and none is skipped.
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps.back(), startRect.topLeft());  // back where the drag began
  EXPECT_FALSE(w.top.findChild<QWidget*>("imglist_drag_image"));
  EXPECT_TRUE(w.list->drops.empty());

  // A marked item can still be selected by the press, but four moves, twice what started the drag
  // above, leave it in place.
  w.list->marked = {5};
  QPoint m = w.centre(5);
  press(w.vp(), m);
  EXPECT_EQ(w.list->Model().first(), 5);
  for (int i = 1; i <= 4; ++i) move(w.vp(), m + QPoint(4 * i, 0));
  EXPECT_FALSE(w.list->Dragging());
  release(w.vp(), m);
}

TEST(CImgList, AcceptedDropHandsTheItemsOver) {
  CountingTimers timers;
  Window w(Variant::Video);
  w.list->accept = true;
  QPoint c = w.centre(3);
  press(w.vp(), c);
  move(w.vp(), c + QPoint(2, 2));
  move(w.vp(), c + QPoint(4, 4));
  ASSERT_TRUE(w.list->Dragging());
  move(w.vp(), w.centre(7));
  release(w.vp(), w.centre(7));
  ASSERT_EQ(w.list->drops.size(), 1u);
  // DropItems receives the point in screen coordinates, not the viewport's.
  EXPECT_EQ(w.list->drops[0].second, w.vp()->mapToGlobal(w.centre(7)));
  EXPECT_EQ(w.list->DragImage(), nullptr);
}

TEST(CImgList, AutoScrollTimerStartsAndStopsOnce) {
  CountingTimers timers;
  Window w(Variant::Video, 60);
  w.list->scrollSelf = true;
  // The view in the middle of the list, so that it can scroll both ways.
  w.list->OnScrollRows(3);
  int scrolledTo = w.list->Model().scrollPos().y;
  ASSERT_GT(scrolledTo, 0);
  // The second item of the fourth row: with three rows scrolled off, that row is at the top of the
  // view.
  QPoint c = w.centre(w.list->Model().columns() * 3 + 2);
  press(w.vp(), c);
  move(w.vp(), c + QPoint(0, 2));
  move(w.vp(), c + QPoint(0, 4));
  ASSERT_TRUE(w.list->Dragging());
  unsigned id = w.list->DragScrollTimer();
  EXPECT_EQ(id, 101u);
  // Moving inside the list asks for no scrolling, so starting the drag alone must not set the
  // timer.
  EXPECT_EQ(timers.sets[id], 0);
  // Above the list: the timer starts, once, however often the mouse moves there.
  move(w.vp(), {c.x(), -40});
  move(w.vp(), {c.x(), -60});
  EXPECT_EQ(timers.sets[id], 1);
  EXPECT_EQ(timers.period(w.list, id), 200u);
  // The tick is fired by hand, so the test does not wait out the 200 ms period.
  ASSERT_TRUE(timers.tick(w.list, id));
  EXPECT_LT(w.list->Model().scrollPos().y, scrolledTo);
  // Back inside: it stops, once; the drag goes on.
  move(w.vp(), c);
  move(w.vp(), c + QPoint(1, 0));
  EXPECT_EQ(timers.kills[id], 1);
  EXPECT_FALSE(timers.isSet(w.list, id));
  EXPECT_TRUE(w.list->Dragging());
  // Ends the drag without a mouse release; the set count below shows that this did not start the
  // timer again.
  w.list->CancelMode();
  EXPECT_FALSE(w.list->Dragging());
  EXPECT_EQ(timers.sets[id], 1);
}

TEST(CImgList, ShiftPressFollowsTheMouseOnTheRangeTimer) {
  CountingTimers timers;
  Window w(Variant::Photo);
  press(w.vp(), w.centre(6));
  release(w.vp(), w.centre(6));
  press(w.vp(), w.centre(7), Qt::ShiftModifier);
  unsigned id = w.list->RangeDragTimer();
  EXPECT_EQ(id, 5u);
  EXPECT_TRUE(timers.isSet(w.list, id));
  mouse(w.vp(), QEvent::MouseMove, {w.centre(6).x(), -300}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  timers.tick(w.list, id);
  EXPECT_EQ(w.list->Model().first(), 1);
  // The range was 6 to 7 with 6 as the anchor. The tick moves only first, giving 1 to 7, whereas a
  // Shift click on item 1 would swing round the anchor and give 1 to 6.
  EXPECT_EQ(w.list->Model().last(), 7);
  release(w.vp(), {0, -300});
  EXPECT_FALSE(timers.isSet(w.list, id));
}

TEST(CImgList, KeysAndFocusReachTheModel) {
  Window w(Variant::Video);
  ASSERT_TRUE(w.list->hasFocus());
  // Discards the reports from the window's setup, so that the list compared below holds just the
  // two key presses.
  w.list->selected.clear();
  key(w.list, Qt::Key_Right);
  key(w.list, Qt::Key_Down);
  EXPECT_EQ(w.list->Model().first(), 2 + w.list->Model().columns());
  EXPECT_EQ(w.list->selected, (std::vector<int>{2, 2 + w.list->Model().columns()}));
  // With 4 columns the keys go 1, 2, 6, and Shift Left then stretches the range to 5 to 6 with 6
  // as the anchor.
  key(w.list, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(w.list->Model().last() - w.list->Model().first(), 1);
  EXPECT_EQ(w.list->OnSelectItem(21), 0);
  EXPECT_EQ(w.list->Model().first(), 1 + w.list->Model().columns());  // ignored: beyond count
  int first, last;
  w.list->GetSelectedRange(first, last);
  EXPECT_EQ(first, 1 + w.list->Model().columns());
  EXPECT_EQ(last - first, 1);
}

TEST(CImgList, PaintingKeepsTheCacheBounded) {
  // At most 5 cells of 60 pixels fit in 320, so 200 items make at least 40 rows and each of the 30
  // scrolls really moves the view.
  Window w(Variant::Video, 200, {320, 200});
  w.list->made = 0;
  for (int i = 0; i < 30; ++i) {
    w.list->OnScrollRows(1);
    // repaint paints immediately, where update would merge the requests and leave the rows in
    // between unpainted.
    w.vp()->repaint();
  }
  EXPECT_GT(w.list->made, 0);
  // Scrolling back over cached rows makes nothing new for the rows still cached.
  int made = w.list->made;
  // The loop's last pass painted this same view, so the pictures must all come from the cache; a
  // limit below the number of visible cells would fail here.
  w.vp()->repaint();
  EXPECT_EQ(w.list->made, made);
}

TEST(CImgList, DragImageFlyBackSteps) {
  // The third argument sets the number of steps: 0 still gives 10 and 500 gives 100. A short way
  // yields fewer points, equal ends yield none, and the last point is the destination.
  EXPECT_EQ(CDragImage::AnimationPoints({100, 100}, {0, 0}, 0).size(), 10u);
  EXPECT_EQ(CDragImage::AnimationPoints({1000, 0}, {0, 0}, 500).size(), 100u);
  EXPECT_EQ(CDragImage::AnimationPoints({5, 0}, {0, 0}, 100).size(), 5u);  // repeated points skipped
  EXPECT_TRUE(CDragImage::AnimationPoints({3, 3}, {3, 3}, 10).empty());
  EXPECT_EQ(CDragImage::AnimationPoints({100, 50}, {0, 0}, 10).back(), QPoint(0, 0));
}

TEST(CImgList, ScreenshotsOfBothVariants) {
  for (Variant v : {Variant::Video, Variant::Photo}) {
    Window w(v);
    w.list->marked = {4, 9};
    w.list->SetSelection(6, 8);
    // The marks were changed behind the list's back, so the whole viewport is painted again before
    // the grab.
    w.vp()->repaint();
    QImage shot = ui::testing::grabImage(&w.top);
    auto path = ui::testing::saveScreenshot(shot, v == Variant::Video ? "imglist_video_grid" : "imglist_photo_grid");
    EXPECT_TRUE(std::filesystem::exists(path));
    // The selected cells carry the highlight; an unselected one does not.
    QImage list = ui::testing::grabImage(w.vp());
    Rect sel = w.list->Model().cellRect(7), plain = w.list->Model().cellRect(2);
    // A 52 pixel wide picture centred in a 60 pixel cell leaves 4 pixels free on each side, so a
    // probe one pixel in from the left reads the cell's ground.
    EXPECT_EQ(list.pixelColor(sel.left + 1, sel.bottom - 2), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_NE(list.pixelColor(plain.left + 1, plain.bottom - 2), QColor(0xA6, 0xCA, 0xF0));
    if (v == Variant::Photo) {
      // The check mark's white ground near the marked cell's bottom right corner.
      Rect m = w.list->Model().cellRect(4);
      Point l = w.list->Model().labelOffset();
      // For 60 pixel cells the label offset is (1, -1), so the probe lies 45 pixels right of and
      // 47 below the cell's corner.
      EXPECT_EQ(list.pixelColor(m.left + 60 - l.x - 14, m.top + 60 - l.y - 14), QColor(Qt::white));
    }
  }
}

}  // namespace
}  // namespace imglist
