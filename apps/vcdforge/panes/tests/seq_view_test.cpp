// The play sequence view in its header bar offscreen: reordering by dragging (a drop on its own
// row or the row before does nothing), dragging an entry out, the sequence box, deleting
// sequences, and a PNG.
#include "apps/vcdforge/panes/seq_view.h"

#include <QComboBox>

#include <map>

#include <gtest/gtest.h>

#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/pi_view.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::panes {
namespace {

using namespace testing;
using ui::IDYES;

class SeqViewTest : public platform::testing::HomeFixture {};

struct SeqLayout : Layout {
  CHeadSequence* head;
  CViewSeq* view;
  int start, other, linked;
  SeqLayout() {
    for (int i = 1; i <= 5; ++i) AddItem("Item " + std::to_string(i));
    start = AddPlayList("START_SEQUENCE", {0, 1, 2, 3, 4});
    other = AddPlayList("Other", {4});
    linked = AddPlayList("Linked", {});
    auto menu = std::make_unique<CPSDSelList>();
    menu->name = "Menu";
    doc.m_lists.AddList(std::move(menu));
    static_cast<CPSDSelList*>(doc.m_lists.GetAt(3))->SetLink(doc.m_lists.GetAt(linked)->listId, kLinkDefault);
    head = new CHeadSequence(&window);
    view = new CViewSeq(views, head);
    head->AttachView(view);
    head->setGeometry(0, 0, 420, 300 + head->HeaderHeight() + 6);
    window.resize(420, 310 + head->HeaderHeight());
    window.show();
    view->setFocus();
    QApplication::processEvents();
    view->OnUpdate(nullptr, 0, nullptr);
  }
  std::vector<std::uint16_t> Entries() const { return view->Sequence()->playItems; }
  // Drags entry `item` with the cursor 30 pixels into its cell and lets go at y (viewport).
  void DragEntry(int item, int releaseY) {
    QWidget* vp = view->viewport();
    imglist::Rect c = view->Model().cellRect(item);
    QPoint p(c.left + 20, c.top + 30);
    Press(vp, p);
    MouseMove(vp, p + QPoint(0, 1));
    MouseMove(vp, p + QPoint(0, 2));
    ASSERT_TRUE(view->Dragging());
    MouseMove(vp, {p.x(), releaseY});
    Release(vp, {p.x(), releaseY});
  }
};

TEST_F(SeqViewTest, DragInsideReordersExceptOntoItsOwnOrThePreviousRow) {
  SeqLayout l;
  ASSERT_EQ(l.view->Count(), 5);
  ASSERT_EQ(l.view->Model().rowHeight(), 73);
  // Item 2's picture (60 x 45) hangs 18 pixels above the cursor: the row under its bottom edge
  // is where it goes.
  struct Case {
    int releaseY;
    std::vector<std::uint16_t> entries;
  } cases[] = {
      {103, {0, 1, 2, 3, 4}},  // the row before
      {140, {0, 1, 2, 3, 4}},  // its own row
      {250, {0, 2, 1, 3, 4}},  // behind item 3
  };
  for (const Case& c : cases) {
    l.DragEntry(2, c.releaseY);
    EXPECT_EQ(l.Entries(), c.entries) << c.releaseY;
  }
  EXPECT_EQ(l.view->Model().first(), 3);
  EXPECT_TRUE(l.views.modified);
}

TEST_F(SeqViewTest, DraggingAnEntryOutRemovesOnlyTheEntry) {
  SeqLayout l;
  // The play item pane beside the sequence pane: only a drop beside the list leaves it.
  auto* items = new CPIView(l.views, nullptr, &l.window);
  items->setGeometry(430, 0, 300, 300);
  l.window.resize(730, l.head->height());
  items->show();
  items->OnUpdate(nullptr, 0, nullptr);
  QApplication::processEvents();
  QWidget* vp = l.view->viewport();
  imglist::Rect c = l.view->Model().cellRect(1);
  QPoint p(c.left + 20, c.top + 30);
  Press(vp, p);
  MouseMove(vp, p + QPoint(0, 1));
  MouseMove(vp, p + QPoint(0, 2));
  QPoint over = vp->mapFrom(&l.window, QPoint(500, 100));
  MouseMove(vp, over);
  Release(vp, over);
  EXPECT_EQ(l.Entries(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(l.doc.m_playItems.GetSize(), 5);
  EXPECT_EQ(l.view->Count(), 4);

  // The other way: an item dragged from the play item view is appended.
  l.view->DropPlayItem(0, {});
  EXPECT_EQ(l.Entries(), (std::vector<std::uint16_t>{1, 2, 3, 4, 0}));
}

TEST_F(SeqViewTest, TheBoxChoosesTheSequenceWithoutRefilling) {
  SeqLayout l;
  QComboBox* box = l.head->SequenceBox();
  ASSERT_EQ(box->count(), 3);  // play lists only, sorted
  EXPECT_EQ(box->itemText(0), "Linked");
  EXPECT_EQ(box->itemText(1), "Other");
  EXPECT_EQ(box->itemText(2), "START_SEQUENCE");
  EXPECT_EQ(box->currentText(), "START_SEQUENCE");
  box->setCurrentIndex(1);
  EXPECT_EQ(l.view->SequenceIndex(), l.other);
  EXPECT_EQ(l.view->Count(), 1);
  EXPECT_EQ(box->count(), 3);
  box->setCurrentIndex(0);  // an empty sequence: an empty view
  EXPECT_EQ(l.view->Count(), 0);
  EXPECT_EQ(l.view->Model().totalSize(), (imglist::Size{0, 0}));
  // A sequence shown from elsewhere (the wizard's pages) is the one the box names.
  l.view->ShowSequence(l.other);
  EXPECT_EQ(l.view->Count(), 1);
  EXPECT_EQ(box->currentText(), "Other");
  EXPECT_EQ(box->count(), 3);
}

TEST_F(SeqViewTest, DeletingSequences) {
  SeqLayout l;
  QComboBox* box = l.head->SequenceBox();
  box->setFocus();
  ASSERT_TRUE(box->hasFocus());
  ASSERT_TRUE(l.view->Enabled(ID_REMOVE));
  // The start sequence: refused.
  box->setCurrentIndex(box->findText("START_SEQUENCE"));
  l.view->Command(ID_REMOVE);
  ASSERT_EQ(l.boxes.shownIds(), std::vector<unsigned>{IDS_CANNOT_DELETE_SEQUENCE});
  EXPECT_EQ(l.boxes.shown()[0].text, "You could not delete the \"START_SEQUENCE\" play sequence.");
  // A sequence a menu page links to: asked, then refused.
  l.boxes.clear();
  box->setCurrentIndex(box->findText("Linked"));
  l.boxes.answer(IDYES);
  l.view->Command(ID_REMOVE);
  EXPECT_EQ(l.boxes.shownIds(), (std::vector<unsigned>{IDS_DELETE_SEQUENCE, IDS_SEQUENCE_USED}));
  EXPECT_EQ(l.doc.m_lists.GetSize(), 4);
  // Any other: gone, and the box follows.
  l.boxes.clear();
  box->setCurrentIndex(box->findText("Other"));
  l.boxes.answer(IDYES);
  l.view->Command(ID_REMOVE);
  EXPECT_EQ(l.boxes.shownIds(), std::vector<unsigned>{IDS_DELETE_SEQUENCE});
  EXPECT_EQ(l.doc.m_lists.GetSize(), 3);
  EXPECT_EQ(box->count(), 2);
  // The box keeps the list index it had: now that of the next list.
  EXPECT_EQ(l.view->SequenceIndex(), 1);
  EXPECT_EQ(box->currentText(), "Linked");
}

TEST_F(SeqViewTest, RemoveTakesTheSelectedEntries) {
  SeqLayout l;
  l.view->SetSelection(2, 3);
  l.view->Command(ID_REMOVE);
  EXPECT_EQ(l.Entries(), (std::vector<std::uint16_t>{0, 3, 4}));
  EXPECT_TRUE(l.boxes.shown().empty());
  l.view->RemoveEntries(2, 10);  // clipped to the entries there are
  EXPECT_EQ(l.Entries(), (std::vector<std::uint16_t>{0, 3}));
  l.view->RemoveEntries(5, 1);
  EXPECT_EQ(l.Entries(), (std::vector<std::uint16_t>{0, 3}));
}

// The menu on an entry: Play is the main window's (the entry's clip), Copy and Paste are greyed.
TEST_F(SeqViewTest, ContextMenuPlayIsTheMainWindowsCommand) {
  SeqLayout l;
  std::map<QString, bool> enabled;
  l.view->SetMenuHook([&](QMenu& menu) {
    for (QAction* a : menu.actions()) {
      enabled[a->text()] = a->isEnabled();
      if (a->text() == "Play") a->trigger();
    }
  });
  imglist::Rect c = l.view->Model().cellRect(2);
  Click(l.view->viewport(), {c.left + 5, c.top + 5}, Qt::RightButton);
  EXPECT_EQ(enabled,
            (std::map<QString, bool>{
                {"Copy", false}, {"Paste", false}, {"&Delete", true}, {"Play", true}, {"Properties...", true}}));
  EXPECT_EQ(l.window.ran, std::vector<unsigned>{ID_PLAY});
}

// The selected entry's cell is drawn in the light blue of a selection, the others are not.
TEST_F(SeqViewTest, Screenshot) {
  SeqLayout l;
  l.view->SetSelection(2, 0);
  const QImage grab = ui::testing::grabImage(&l.window);
  ui::testing::saveScreenshot(grab, "vcdforge_sequence_view");
  const auto cellCorner = [&](int item) {
    const imglist::Rect c = l.view->Model().cellRect(item);
    // The bottom right corner: the entry's number is written at the top left.
    return grab.pixelColor(l.view->viewport()->mapTo(&l.window, QPoint(c.right - 2, c.bottom - 2)));
  };
  EXPECT_EQ(cellCorner(2), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_NE(cellCorner(1), QColor(0xA6, 0xCA, 0xF0));
}

}  // namespace
}  // namespace vcdforge::panes
