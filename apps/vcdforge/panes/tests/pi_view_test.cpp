// The play item view offscreen: removing a range around a used item, Copy and Paste (also after
// the copied item was removed), the cue card of an empty layout, the context menu, handing a
// dragged play item to another pane, and PNGs.
#include "apps/vcdforge/panes/pi_view.h"

#include <gtest/gtest.h>

#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::panes {
namespace {

using namespace testing;
using ui::IDNO;
using ui::IDYES;

class PiViewTest : public platform::testing::HomeFixture {};

struct PiLayout : Layout {
  CPIView* view;
  explicit PiLayout(int items, const platform::Profile* profile = nullptr) {
    for (int i = 1; i <= items; ++i) AddItem("Item " + std::to_string(i));
    view = new CPIView(views, profile, &window);
    view->setGeometry(0, 0, 420, 300);
    window.show();
    view->setFocus();
    QApplication::processEvents();
    view->OnUpdate(nullptr, 0, nullptr);
  }
  void Select(int first, int last) { view->SetSelection(first, last); }
};

TEST_F(PiViewTest, RemovingARangeKeepsTheUsedItemAndNamesIt) {
  PiLayout l(4);
  int list = l.AddPlayList("Seq", {1, 3});  // "Item 2" and "Item 4"
  l.Select(1, 3);
  l.boxes.answer(IDYES);
  ASSERT_TRUE(l.view->Command(ID_REMOVE));
  EXPECT_EQ(l.boxes.shownIds(), (std::vector<unsigned>{IDS_DELETE_PLAY_ITEMS, IDS_PLAY_ITEM_USED}));
  EXPECT_EQ(l.boxes.shown()[1].text,
            "Play item \"Item 2\" could not be deleted because a menu page or a play sequence uses it.");
  EXPECT_EQ(l.Names(), (std::vector<std::string>{"Item 2", "Item 4"}));
  // The sequence's entries follow the items down.
  auto* seq = static_cast<CPSDPlayList*>(l.doc.m_lists.GetAt(list));
  EXPECT_EQ(seq->playItems, (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(l.view->Count(), 2);
  EXPECT_TRUE(l.views.modified);

  // No: nothing goes.
  l.Select(1, 2);
  l.boxes.clear();
  l.boxes.answer(IDNO);
  l.view->Command(ID_REMOVE);
  EXPECT_EQ(l.boxes.shownIds(), std::vector<unsigned>{IDS_DELETE_PLAY_ITEMS});
  EXPECT_EQ(l.doc.m_playItems.GetSize(), 2);
}

TEST_F(PiViewTest, PastingTwiceAddsTwoCopiesOfEach) {
  PiLayout l(3);
  l.Select(1, 2);
  EXPECT_FALSE(l.view->Enabled(ID_EDIT_PASTE));
  l.view->Command(ID_EDIT_COPY);
  EXPECT_TRUE(l.view->Enabled(ID_EDIT_PASTE));
  l.view->Command(ID_EDIT_PASTE);
  l.view->Command(ID_EDIT_PASTE);
  EXPECT_EQ(l.Names(),
            (std::vector<std::string>{"Item 1", "Item 2", "Item 3", "Item 1_1", "Item 2_1", "Item 1_1", "Item 2_1"}));
  EXPECT_EQ(l.view->Count(), 7);
}

TEST_F(PiViewTest, PasteAfterTheCopiedItemWasRemovedAddsNothing) {
  PiLayout l(3);
  l.Select(2, 2);
  l.view->Command(ID_EDIT_COPY);
  EXPECT_EQ(l.view->CopiedCount(), 1u);
  l.boxes.answer(IDYES);
  l.view->Command(ID_REMOVE);
  ASSERT_EQ(l.Names(), (std::vector<std::string>{"Item 1", "Item 3"}));
  EXPECT_EQ(l.view->CopiedCount(), 0u);
  EXPECT_FALSE(l.view->Enabled(ID_EDIT_PASTE));
  l.view->Command(ID_EDIT_PASTE);  // reaches nothing (ASan watches)
  EXPECT_EQ(l.doc.m_playItems.GetSize(), 2);

  // A copy of items removed by another way (the layout emptied) is forgotten at the next update.
  l.Select(1, 2);
  l.view->Command(ID_EDIT_COPY);
  l.doc.m_playItems.RemoveAll();
  l.views.UpdateAllViews(nullptr, 0);
  EXPECT_EQ(l.view->CopiedCount(), 0u);
}

TEST_F(PiViewTest, CueCardShowsOnAnEmptyLayoutAndGoesWithTheFirstItem) {
  platform::Profile profile("Software\\Halvane Corp\\Test Panes");
  PiLayout l(0, &profile);
  ASSERT_NE(l.view->CueCard(), nullptr);
  EXPECT_TRUE(l.view->CueCard()->Text().startsWith("This view is used to add MPEG, AVI or bitmap files"));
  // Its right edge, shadow included, 14 pixels left of the view's; 20 pixels from the top.
  QRect card = l.view->CueCard()->geometry();
  EXPECT_EQ(card.top(), 20);
  EXPECT_EQ(card.left() + card.width(), l.view->width() - 14);
  EXPECT_GT(card.height(), 40);  // the long text wraps
  l.view->resize(380, 300);
  EXPECT_EQ(l.view->CueCard()->geometry().right() + 1, 380 - 14);
  ui::testing::saveScreenshot(ui::testing::grabImage(&l.window), "vcdforge_pi_view_cue_card");

  l.AddItem("First");
  l.view->PlayItemAdded(0);
  l.views.UpdateAllViews(nullptr, 1);
  EXPECT_EQ(l.view->CueCard(), nullptr);
  EXPECT_EQ(l.doc.m_nCurrentItem, 0);
  EXPECT_EQ(l.view->Count(), 1);

  ASSERT_TRUE(profile.WriteProfileInt("Settings", "bCueCards", 0).isOk());
  PiLayout quiet(0, &profile);
  EXPECT_EQ(quiet.view->CueCard(), nullptr);
}

TEST_F(PiViewTest, ContextMenuOnEmptySpaceDisablesItemCommands) {
  PiLayout l(3);
  std::map<QString, bool> enabled;
  l.view->SetMenuHook([&](QMenu& menu) {
    for (QAction* a : menu.actions()) enabled[a->text()] = a->isEnabled();
  });
  Click(l.view->viewport(), {400, 280}, Qt::RightButton);
  EXPECT_EQ(enabled,
            (std::map<QString, bool>{
                {"Copy", false}, {"Paste", false}, {"&Delete", false}, {"Play", false}, {"Properties...", false}}));
  // On an item the same commands are on; afterwards they follow the selection again.
  imglist::Rect c = l.view->Model().cellRect(2);
  Click(l.view->viewport(), {c.left + 5, c.top + 5}, Qt::RightButton);
  EXPECT_TRUE(enabled["&Delete"]);
  EXPECT_TRUE(enabled["Play"]);
  EXPECT_EQ(l.view->Model().first(), 2);
  EXPECT_TRUE(l.view->Enabled(ID_REMOVE));
}

// The menu belongs to the main window: its Play is the frame's command, which plays the clip
// selected in the view the menu was opened on.
TEST_F(PiViewTest, ContextMenuPlayIsTheMainWindowsCommand) {
  PiLayout l(3);
  bool playEnabled = false;
  l.view->SetMenuHook([&](QMenu& menu) {
    for (QAction* a : menu.actions())
      if (a->text() == "Play") {
        playEnabled = a->isEnabled();
        a->trigger();
      }
  });
  imglist::Rect c = l.view->Model().cellRect(2);
  Click(l.view->viewport(), {c.left + 5, c.top + 5}, Qt::RightButton);
  EXPECT_TRUE(playEnabled);
  EXPECT_EQ(l.window.ran, std::vector<unsigned>{ID_PLAY});
  EXPECT_EQ(l.view->Model().first(), 2);
}

// A pane that takes play items.
struct Taker : QWidget, LayoutPane {
  explicit Taker(CLayoutViews& v, QWidget* parent) : QWidget(parent), LayoutPane(v) {}
  std::vector<int> dropped;
  void OnUpdate(LayoutPane*, long, void*) override {}
  bool AcceptsDrop(QPoint) override { return true; }
  void DropPlayItem(int index, QPoint) override { dropped.push_back(index); }
};

TEST_F(PiViewTest, DraggedItemGoesToTheOtherPane) {
  PiLayout l(5);
  l.view->setGeometry(0, 0, 420, 150);
  auto* taker = new Taker(l.views, &l.window);
  taker->setGeometry(0, 160, 420, 140);
  taker->show();
  QApplication::processEvents();
  imglist::Rect c = l.view->Model().cellRect(3);
  QWidget* vp = l.view->viewport();
  QPoint p(c.left + 10, c.top + 10);
  Press(vp, p);
  MouseMove(vp, p + QPoint(2, 2));
  MouseMove(vp, p + QPoint(4, 4));
  ASSERT_TRUE(l.view->Dragging());
  QPoint over = vp->mapFrom(&l.window, QPoint(100, 200));
  MouseMove(vp, over);
  Release(vp, over);
  EXPECT_EQ(taker->dropped, std::vector<int>{2});
  // Dropped back on the list itself: nothing happens.
  Press(vp, p);
  MouseMove(vp, p + QPoint(2, 2));
  MouseMove(vp, p + QPoint(4, 4));
  Release(vp, p + QPoint(30, 0));
  EXPECT_EQ(taker->dropped, std::vector<int>{2});
  EXPECT_EQ(l.doc.m_playItems.GetSize(), 5);
}

// The Add dialog's filters as Qt reads them: each label names its patterns once, blank-separated;
// the multimedia entry the movie types, the pictures an entry of their own.
TEST_F(PiViewTest, MediaFilterLabelsNamePatternsOnce) {
  ui::setStringTable(&PaneStrings());
  const QStringList filters = QtFilter(ui::loadString(IDS_MEDIA_FILTER)).split(";;");
  EXPECT_EQ(filters, (QStringList{"All Multimedia Files (*.mpg *.mpv *.dat *.avi)",
                                  "All Bitmap Files (*.jpg *.pcx *.tif *.gif *.tga *.bmp)", "MPEG Files (*.mpg *.mpv)",
                                  "Video CD Data Files (*.dat)", "AVI Files (*.avi)", "All Files (*)"}));
}

TEST_F(PiViewTest, Screenshot) {
  PiLayout l(20);
  l.Select(3, 3);
  ui::testing::saveScreenshot(ui::testing::grabImage(&l.window), "vcdforge_pi_view");
  EXPECT_EQ(l.view->Model().imageSize(), 69);
}

}  // namespace
}  // namespace vcdforge::panes
