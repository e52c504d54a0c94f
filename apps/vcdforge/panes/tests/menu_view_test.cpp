// The menu structure (chain, new pages, removal) and the menu page pane offscreen: "Remove
// Page..." following the list's focus, drops starting the wizard's new-page mode, the column strip's
// edge rule, and a PNG.
#include "apps/vcdforge/panes/menu_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <map>

#include <gtest/gtest.h>

#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/menu_pages.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace vcdforge::panes {
namespace {

using namespace testing;
using ui::IDYES;

class MenuViewTest : public platform::testing::HomeFixture {};

struct MenuLayout : Layout {
  MenuLayout() {
    AddItem("Background");
    AddPlayList("START_SEQUENCE", {0});
  }
  // A page with choices (number, list index) appended to the lists; its index.
  int AddPage(const std::string& name, std::vector<std::pair<int, int>> choices = {}) {
    auto page = std::make_unique<CPSDSelList>();
    page->name = name;
    page->playItem = 1;
    int index = doc.m_lists.AddList(std::move(page));
    for (auto [number, list] : choices) Page(index)->SetLink(doc.m_lists.GetAt(list)->listId, kLinkSelection + number);
    return index;
  }
  CPSDSelList* Page(int index) { return static_cast<CPSDSelList*>(doc.m_lists.GetAt(index)); }
  std::uint16_t Id(int index) { return doc.m_lists.GetAt(index)->listId; }
  std::vector<std::pair<int, std::uint16_t>> Choices(int index) {
    std::vector<std::pair<int, std::uint16_t>> out;
    for (std::uint32_t e : Page(index)->selections) out.push_back({int(e & 0xFFFF), std::uint16_t(e >> 16)});
    return out;
  }
  // Links pages (by index) into a chain closed to a ring.
  void Ring(std::vector<int> pages) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      int next = pages[(i + 1) % pages.size()];
      Page(pages[i])->SetLink(Id(next), kLinkNext);
      Page(next)->SetLink(Id(pages[i]), kLinkPrevious);
    }
  }
};

TEST_F(MenuViewTest, NewPagesLinkIntoARing) {
  MenuLayout l;
  int first = l.AddPage("Menu 1");
  std::vector<CPSDSelList*> chain;
  LinkNewPage(l.doc.m_lists, chain, first);  // no page yet: behind the start sequence, next itself
  EXPECT_EQ(l.doc.m_lists.GetAt(0)->nextList, l.Id(first));
  EXPECT_EQ(l.Page(first)->prevList, l.Id(0));
  EXPECT_EQ(l.Page(first)->nextList, l.Id(first));
  chain = BuildPageChain(l.doc.m_lists, first);
  ASSERT_EQ(chain.size(), 1u);
  int second = l.AddPage("Menu 2");
  LinkNewPage(l.doc.m_lists, chain, second);
  EXPECT_EQ(l.Page(first)->nextList, l.Id(second));
  EXPECT_EQ(l.Page(second)->prevList, l.Id(first));
  EXPECT_EQ(l.Page(second)->nextList, l.Id(first));
  chain = BuildPageChain(l.doc.m_lists, second);
  EXPECT_EQ(chain, (std::vector<CPSDSelList*>{l.Page(first), l.Page(second)}));
  EXPECT_EQ(NextChoiceNumber(nullptr), 1);
}

TEST_F(MenuViewTest, RemovingAPageDeletesOnlyOrphanedSequencesAndRenumbers) {
  MenuLayout l;
  int orphan = l.AddPlayList("Orphan", {});
  int kept = l.AddPlayList("Kept", {});  // also reached from the last page
  int full = l.AddPlayList("Full", {0});
  int p1 = l.AddPage("Menu 1", {{1, orphan}, {2, kept}, {3, full}});
  int p2 = l.AddPage("Menu 2", {{4, kept}, {5, 0}});
  l.Ring({p1, p2});
  std::vector<CPSDSelList*> chain = BuildPageChain(l.doc.m_lists, p1);
  ASSERT_EQ(chain.size(), 2u);
  std::uint16_t keptId = l.Id(kept), fullId = l.Id(full), p2Id = l.Id(p2), startId = l.Id(0);
  RemovePage(l.doc.m_lists, chain, l.Page(p1));
  EXPECT_TRUE(chain.empty());
  // "Orphan" went; "Kept" (still linked) and "Full" (not empty) stay.
  std::vector<std::string> names;
  for (int i = 0; i < l.doc.m_lists.GetSize(); ++i) names.push_back(l.doc.m_lists.GetListName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"START_SEQUENCE", "Kept", "Full", "Menu 2"}));
  int left = l.doc.m_lists.FindListById(p2Id);
  EXPECT_EQ(l.Choices(left), (std::vector<std::pair<int, std::uint16_t>>{{1, keptId}, {2, startId}}));
  (void)fullId;
}

struct MenuPane : MenuLayout {
  CHeadMenu* head;
  CViewMenu* view;
  QLineEdit* elsewhere;
  std::vector<int> wizard;
  MenuPane() {
    head = new CHeadMenu(&window);
    view = new CViewMenu(views, head);
    head->AttachView(view);
    head->setGeometry(0, 0, 420, 300);
    elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 300, 420, 20);
    window.resize(420, 320);
    view->SetWizardHook([this](int mode) { wizard.push_back(mode); });
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    view->OnInitialUpdate();
  }
};

TEST_F(MenuViewTest, RemovePageButtonFollowsTheListFocus) {
  {
    MenuPane empty;
    empty.view->setFocus();
    EXPECT_TRUE(empty.view->ListBox()->hasFocus());
    EXPECT_FALSE(empty.head->RemovePageButton()->isEnabled());
    EXPECT_EQ(empty.view->ListBox()->count(), 0);
  }

  MenuPane l;
  int p1 = l.AddPage("Menu 1"), p2 = l.AddPage("Menu 2");
  l.Ring({p1, p2});
  l.view->OnUpdate(nullptr, 0, nullptr);
  ASSERT_EQ(l.view->ListBox()->count(), 2);
  l.elsewhere->setFocus();
  EXPECT_FALSE(l.head->RemovePageButton()->isEnabled());
  l.view->setFocus();
  EXPECT_TRUE(l.head->RemovePageButton()->isEnabled());
  l.elsewhere->setFocus();
  EXPECT_FALSE(l.head->RemovePageButton()->isEnabled());
  l.view->setFocus();
  l.head->RemovePageButton()->setFocus();  // the button itself taking the focus keeps it on
  EXPECT_TRUE(l.head->RemovePageButton()->isEnabled());

  // Remove Page asks, then removes the selected page.
  l.view->ListBox()->setFocus();
  l.view->ListBox()->setCurrentRow(1);
  l.boxes.answer(IDYES);
  l.head->RemovePageButton()->click();
  EXPECT_EQ(l.boxes.shownIds(), std::vector<unsigned>{IDS_DELETE_MENU_PAGE});
  EXPECT_EQ(l.view->ListBox()->count(), 1);
}

// The menu on a page: Play and Properties... are the main window's commands (on the selected
// page); Remove asks, then removes the page as "Remove Page..." does.
TEST_F(MenuViewTest, ContextMenuCommandsAllWork) {
  MenuPane l;
  int p1 = l.AddPage("Menu 1"), p2 = l.AddPage("Menu 2");
  l.Ring({p1, p2});
  l.view->OnUpdate(nullptr, 0, nullptr);
  QString choose;
  std::map<QString, bool> enabled;
  l.view->SetMenuHook([&](QMenu& menu) {
    for (QAction* a : menu.actions()) {
      enabled[a->text()] = a->isEnabled();
      if (a->text() == choose) a->trigger();
    }
  });
  CMenuListBox* list = l.view->ListBox();
  auto rightClickRow = [&](int row) {
    Click(list->viewport(), list->visualItemRect(list->item(row)).center(), Qt::RightButton);
  };
  choose = "Play";
  rightClickRow(1);
  EXPECT_EQ(enabled, (std::map<QString, bool>{{"Remove", true}, {"Play", true}, {"Properties...", true}}));
  choose = "Properties...";
  rightClickRow(1);
  EXPECT_EQ(l.window.ran, (std::vector<unsigned>{ID_PLAY, ID_MENU_PROPERTIES}));
  EXPECT_EQ(l.view->GetSelectedPage(), l.Page(p2));

  choose = "Remove";
  l.boxes.answer(IDYES);
  rightClickRow(1);
  EXPECT_EQ(l.boxes.shownIds(), std::vector<unsigned>{IDS_DELETE_MENU_PAGE});
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(l.view->GetSelectedPage()->name, "Menu 1");
}

TEST_F(MenuViewTest, DroppedItemStartsTheWizardsNewPageMode) {
  MenuPane l;
  l.AddItem("Second");
  l.view->DropPlayItem(1, {});
  QApplication::processEvents();
  EXPECT_EQ(l.wizard, std::vector<int>{4});
  EXPECT_EQ(l.view->m_nNewPageBackground, 1);
  // A dropped file: added as a play item, which the wizard proposes as background.
  l.view->PlayItemAdded(0);
  QApplication::processEvents();
  EXPECT_EQ(l.wizard, (std::vector<int>{4, 4}));
  EXPECT_EQ(l.view->m_nNewPageBackground, 0);
  l.head->NewPageButton()->click();
  EXPECT_EQ(l.view->m_nNewPageBackground, -1);
}

TEST_F(MenuViewTest, ColumnEdgeRule) {
  MenuPane l;
  CColumnStrip* strip = l.head->Strip();
  std::array<std::uint16_t, 3> edges = l.view->ColumnEdges();
  ASSERT_EQ(edges, (std::array<std::uint16_t, 3>{100, 150, 400}));
  // Growing the first column moves every later edge as far.
  EXPECT_TRUE(strip->ResizeColumn(0, 130));
  EXPECT_EQ(l.view->ColumnEdges(), (std::array<std::uint16_t, 3>{130, 180, 430}));
  // Shrinking the second left of its caption stops at caption + average character + 1.
  QFont font("Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  QFontMetrics fm(font);
  int minimum = fm.horizontalAdvance("Item") + fm.averageCharWidth() + 1;
  EXPECT_TRUE(strip->ResizeColumn(1, 131));
  EXPECT_EQ(l.view->ColumnEdges()[1], 130 + minimum);
  EXPECT_EQ(l.view->ColumnEdges()[2], 430 - (50 - minimum));
  EXPECT_FALSE(strip->ResizeColumn(1, 130 + minimum));
}

TEST_F(MenuViewTest, Screenshot) {
  MenuPane l;
  int seq = l.AddPlayList("Sequence A", {0});
  int p1 = l.AddPage("Menu 1", {{1, seq}, {2, 0}}), p2 = l.AddPage("Menu 2", {{3, seq}});
  l.Ring({p1, p2});
  l.view->OnUpdate(nullptr, 0, nullptr);
  l.view->setFocus();
  QApplication::processEvents();
  ui::testing::saveScreenshot(ui::testing::grabImage(&l.window), "vcdforge_menu_view");
  EXPECT_EQ(l.view->ListBox()->count(), 2);
}

}  // namespace
}  // namespace vcdforge::panes
