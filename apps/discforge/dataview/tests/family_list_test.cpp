// The family list: entries its owner lets go are dragged to a new place, the insertion mark
// follows the cursor, and the list scrolls at its edges on the program's clock.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/family_list.h"
#include "drag_helpers.h"
#include "ui/core/clock.h"
#include "ui/core/testing/ui_testing.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;

namespace {

// Answers 2025 from a table and records both messages.
class RecordingOwner : public CFamilyListOwner {
 public:
  // Every query is recorded before the answer is given, so a test can check both how often the
  // list asks and which row it asks about.
  bool OnFamilyDragQuery(CFamilyList&, int index) override {
    queries.push_back(index);
    return index != refused;
  }
  void OnFamilyMove(CFamilyList&, int insertBefore, int dragged) override { moves.push_back({insertBefore, dragged}); }
  // Rows start at 0, so the default of -1 matches no row and every drag is allowed until a test
  // names a row here.
  int refused = -1;
  std::vector<int> queries;
  // The pair holds the insertion index first and the dragged row second: {10, 0} means row 0 goes
  // in front of index 10, which is past the end of ten entries.
  std::vector<std::pair<int, int>> moves;
};

class FamilyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<CFamilyList>(&owner);
    for (int i = 0; i < 10; ++i) {
      families.push_back(
          std::make_unique<CFamilyHelper>("FAMILY " + std::to_string(i), rgb(40 * (i % 6), 200 - 15 * i, 90)));
      // The list gets a raw pointer while the vector keeps ownership. Growth of the vector moves
      // the unique_ptrs but not the helpers, so pointers handed out earlier stay valid.
      list->AddFamily(families.back().get());
    }
    list->SetDragAllowed(true);
    // The frame takes its width at top and bottom, so adding it twice leaves a viewport four
    // entries high. Ten entries then overflow it, which the edge scrolling test needs.
    list->resize(160, 4 * entry() + 2 * list->frameWidth());
    list->show();
    QApplication::processEvents();
  }
  int entry() const { return list->visualItemRect(list->item(0)).height(); }
  // The point is in viewport coordinates and shifts with the scroll position, so it has to be
  // fetched again after a scroll.
  QPoint entryPoint(int i) const { return list->visualItemRect(list->item(i)).center(); }
  void press(const QPoint& at) {
    QWidget* port = list->viewport();
    QMouseEvent e(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  }
  void moveTo(const QPoint& at) {
    QWidget* port = list->viewport();
    // As in Qt's own move events, no button changes (NoButton) while the left one stays held. The
    // release below is the reverse: the left button changes and none remains down.
    QMouseEvent e(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  }
  void release(const QPoint& at) {
    QWidget* port = list->viewport();
    QMouseEvent e(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &e);
  }
  void dragOver(const QMimeData* data, const QPoint& at) {
    QDragMoveEvent e(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &e);
  }
  // Qt's start distance is the travel that turns a press into a drag; with a distance of 10 this
  // gives 13 pixels. The shift is sideways only, so the cursor stays at the height of the same
  // entry.
  QPoint beyond(const QPoint& p) const { return p + QPoint(QApplication::startDragDistance() + 3, 0); }

  // Members are destroyed in reverse order: the list goes first, then the helpers and the owner it
  // points to. Moving the list above them would leave it with dangling pointers during teardown.
  RecordingOwner owner;
  std::vector<std::unique_ptr<CFamilyHelper>> families;
  std::unique_ptr<CFamilyList> list;
};

}  // namespace

TEST_F(FamilyListTest, RefusedEntryIsOnlySelected) {
  owner.refused = 1;
  DragScript script;
  press(entryPoint(1));
  moveTo(beyond(entryPoint(1)));
  release(beyond(entryPoint(1)));
  // Exactly one query for row 1 shows that the owner was asked and that its refusal, not a missed
  // drag start, kept the script from running.
  EXPECT_EQ(owner.queries, std::vector<int>{1});
  EXPECT_EQ(script.runs, 0);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_TRUE(list->item(1)->isSelected());
  EXPECT_TRUE(owner.moves.empty());
}

// The mark follows the cursor; below the last entry it sits past the end, and the drop there
// sends that index.
TEST_F(FamilyListTest, MarkFollowsTheCursorAndADropBelowTheEndMovesPastIt) {
  list->resize(160, 14 * entry());  // every entry shown, room below them
  QApplication::processEvents();
  DragScript script;
  std::vector<int> marks;
  QImage marked;
  bool dropped = false;
  // This runs inside the second mouse event, moveTo, while the drag is in progress. The enter,
  // moves and drop are therefore sent by hand here, and the returned action is the outcome of the
  // drag.
  script.run = [&](QDrag& d) {
    QDragEnterEvent enter(entryPoint(2), Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    marks.push_back(list->insertionMark());
    dragOver(d.mimeData(), entryPoint(5));
    marks.push_back(list->insertionMark());
    // The picture has to be taken in mid-drag, because the drop resets the mark to -1.
    marked = ui::testing::grabImage(list.get());
    // One entry height under the last entry's bottom is still inside the viewport, which has room
    // for about fourteen.
    const QPoint below(20, list->visualItemRect(list->item(9)).bottom() + entry());
    dragOver(d.mimeData(), below);
    marks.push_back(list->insertionMark());
    QDropEvent drop(QPointF(below), Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    dropped = drop.isAccepted();
    return dropped ? Qt::MoveAction : Qt::IgnoreAction;
  };
  press(entryPoint(0));
  moveTo(beyond(entryPoint(0)));
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(marks, (std::vector<int>{2, 5, 10}));
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0], std::make_pair(10, 0));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(list->insertionMark(), -1);
  ui::testing::saveScreenshot(marked, "dataview_family_list_mark");
  // The dotted mark is drawn across the top of entry 5.
  const QPoint top = list->viewport()->mapTo(list.get(), list->visualItemRect(list->item(5)).topLeft());
  // The picture includes the frame, hence the mapping from viewport to list coordinates. Of 90
  // sampled columns more than 20 must be dark, which leaves room for the gaps between the dots.
  int dark = 0;
  for (int x = 30; x < 120; ++x) dark += marked.pixelColor(top.x() + x, top.y()).lightness() < 80;
  EXPECT_GT(dark, 20);

  // Data from elsewhere, files or no drag of this list: nothing is moved.
  QMimeData files;
  files.setData("text/uri-list", "file:///tmp\r\n");
  QMimeData stray;
  // The format is the list's own, but the earlier drag has ended, so the format alone must not be
  // enough for a drop to be accepted.
  stray.setData(QString::fromLatin1(kFamilyListFormat), QByteArray());
  for (const QMimeData* data : {static_cast<const QMimeData*>(&files), static_cast<const QMimeData*>(&stray)}) {
    QDropEvent drop(QPointF(entryPoint(3)), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
  }
  EXPECT_EQ(owner.moves.size(), 1u);
}

// A third of an entry at each edge scrolls at once; the next step in the same direction waits
// until more than 40 ms have passed; leaving the zone starts over.
TEST_F(FamilyListTest, EdgeScrollingOnTheProgramsClock) {
  ui::ManualClock clock;
  QMimeData data;
  // Empty data in the list's format is enough here: scrolling depends on the drag events, and no
  // drop is made.
  data.setData(QString::fromLatin1(kFamilyListFormat), QByteArray());
  QScrollBar* bar = list->verticalScrollBar();
  // The checks below reach a scroll value of 3, so the range must allow it.
  ASSERT_GT(bar->maximum(), 2);
  const int height = list->viewport()->height();
  const int zone = entry() / 3;
  // With entries 18 pixels high and a viewport of 72, the zone is 6: bottom is y = 67, inside the
  // last six rows, outsideZone is 64 and top is 4, inside the first six.
  const QPoint bottom(20, height - zone + 1);
  const QPoint outsideZone(20, height - zone - 2);
  const QPoint top(20, zone - 2);

  QDragEnterEvent enter(outsideZone, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  EXPECT_EQ(bar->value(), 0);
  dragOver(&data, bottom);
  EXPECT_EQ(bar->value(), 1) << "at once";
  dragOver(&data, bottom);
  EXPECT_EQ(bar->value(), 1);
  clock.advance(40);
  dragOver(&data, bottom);
  EXPECT_EQ(bar->value(), 1) << "40 ms are not enough";
  // The refused moves at 0 and 40 ms must not restart the wait; otherwise this move, 41 ms after
  // the first step but 1 ms after the last attempt, would not scroll.
  clock.advance(1);
  dragOver(&data, bottom);
  EXPECT_EQ(bar->value(), 2);
  dragOver(&data, outsideZone);
  EXPECT_EQ(list->scrollDirection(), 0);
  // The clock has not advanced since the last step, so only the reset on leaving the zone can
  // explain this scroll.
  dragOver(&data, bottom);
  EXPECT_EQ(bar->value(), 3) << "a new start scrolls at once";
  dragOver(&data, top);
  EXPECT_EQ(bar->value(), 2) << "the other direction at once";
  dragOver(&data, top);
  EXPECT_EQ(bar->value(), 2);
  QDragLeaveEvent leave;
  QApplication::sendEvent(list->viewport(), &leave);
  EXPECT_EQ(list->scrollDirection(), 0);
  EXPECT_EQ(list->insertionMark(), -1);
}
