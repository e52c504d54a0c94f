// The Video CD wizard driven by script over real panes offscreen: the two routes, menu pages and
// their choices, Back into a committed page, Finish and Cancel, the number of choices, proposed
// sequence names, the Remove Play Items dialog, and a PNG of every page.
#include "apps/vcdforge/wizard/vcd_wizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/tests/pane_fixture.h"
#include "apps/vcdforge/wizard/pane_host.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"

namespace vcdforge::wizard {
namespace {

using panes::testing::Layout;
using ::wizard::kIdBack;
using ::wizard::kIdFinish;
using ::wizard::kIdNext;

// A document with real sequence and menu panes over it, and the host that joins them to the
// wizard. The head windows are children of `window`, and the raw pointers are there for the tests
// to look through.
struct WizardLayout : Layout {
  panes::CHeadSequence* seqHead;
  panes::CViewSeq* seq;
  panes::CHeadMenu* menuHead;
  panes::CViewMenu* menu;
  std::unique_ptr<PaneWizardHost> host;
  std::vector<unsigned> posted;

  // Clips are named from 1 but indexed from 0, so "Clip 1" is play item 0. START_SEQUENCE is made
  // first and empty, which puts it at list index 0; with `items` 0 the layout has no play item at
  // all.
  explicit WizardLayout(int items = 3) {
    for (int i = 1; i <= items; ++i) AddItem("Clip " + std::to_string(i));
    AddPlayList("START_SEQUENCE", {});
    seqHead = new panes::CHeadSequence(&window);
    seq = new panes::CViewSeq(views, seqHead);
    seqHead->AttachView(seq);
    seqHead->setGeometry(0, 0, 200, 300);
    menuHead = new panes::CHeadMenu(&window);
    menu = new panes::CViewMenu(views, menuHead);
    menuHead->AttachView(menu);
    menuHead->setGeometry(200, 0, 220, 300);
    window.show();
    QApplication::processEvents();
    seq->OnUpdate(nullptr, 0, nullptr);
    menu->OnInitialUpdate();
    // The host takes the views as pointers, so they have to exist by now. Its command function
    // captures `this`, so the layout must stay where it was built.
    host = std::make_unique<PaneWizardHost>(views, seq, menu);
    host->postCommand = [this](unsigned id) { posted.push_back(id); };
  }
  ~WizardLayout() { ui::CDialog::setModalRunner(nullptr); }

  // Runs the wizard; `script` drives it, `dialogs` answers the dialogs it opens.
  int Run(std::function<void(CVCDWizard&)> script, int startPage = 0) {
    // Receives the wizard and also the dialogs opened while the script is running, told apart by
    // type. Without a `dialogs` function those count as cancelled.
    ui::CDialog::setModalRunner([this, script](ui::CDialog& d) {
      if (auto* w = dynamic_cast<CVCDWizard*>(&d)) {
        w->show();
        QApplication::processEvents();
        script(*w);
        // The tests that press Finish expect IDOK from RunVcdWizard although this value is Cancel,
        // so the outcome they check has to come from the wizard and not from here.
        return int(ui::IDCANCEL);
      }
      return dialogs ? dialogs(d) : int(ui::IDCANCEL);
    });
    const int result = RunVcdWizard(doc, &window, *host, startPage);
    ui::CDialog::setModalRunner(nullptr);
    return result;
  }

  std::vector<std::string> ListNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < doc.m_lists.GetSize(); ++i) names.push_back(doc.m_lists.GetListName(i));
    return names;
  }
  // Gives null when the list found under that name is not a selection list. Tests that follow the
  // pointer rely on the page having been committed.
  CPSDSelList* Page(const std::string& name) const {
    return dynamic_cast<CPSDSelList*>(doc.m_lists.GetAt(doc.m_lists.FindListByName(name)));
  }
  // (number, name of the list it leads to) of a page's choices.
  std::vector<std::pair<int, std::string>> Choices(const std::string& page) const {
    std::vector<std::pair<int, std::string>> out;
    const CPSDSelList* p = Page(page);
    // A missing page and a page without choices both give an empty result. A test that cares about
    // the difference has to look at Page as well.
    if (!p) return out;
    // A selection packs two numbers: the low 16 bits are the choice number, the high 16 bits the
    // id of the list it leads to. 0x00030002 would be choice 2 leading to the list with id 3.
    for (std::uint32_t e : p->selections)
      out.push_back({int(e & 0xFFFF), doc.m_lists.GetListName(doc.m_lists.FindListById(std::uint16_t(e >> 16)))});
    return out;
  }
  // Returns play item indexes counted from 0, so {0, 1} means Clip 1 and Clip 2. A list that is no
  // play list gives the same empty answer as an empty one.
  std::vector<std::uint16_t> Items(const std::string& list) const {
    auto* pl = dynamic_cast<CPSDPlayList*>(doc.m_lists.GetAt(doc.m_lists.FindListByName(list)));
    return pl ? pl->playItems : std::vector<std::uint16_t>{};
  }

  // Answers the dialogs the wizard opens. It has to be set before Run reaches the action that
  // opens one, and its result becomes the result of that dialog.
  std::function<int(ui::CDialog&)> dialogs;
};

class VcdWizardTest : public platform::testing::HomeFixture {};

// Pending events are handled first, so that the picture shows the page after its last change of
// layout.
void shot(QWidget* w, const QString& name) {
  QApplication::processEvents();
  ui::testing::saveScreenshot(ui::testing::grabImage(w), name);
}

// Selects the first `n` rows of the sequence page's left list and presses "&Add >>".
void addToSequence(CVCDWizard& w, int n) {
  // The old selection is cleared so that exactly the first n rows are added. The layout needs at
  // least n play items, since the rows are used without a check.
  QListWidget* left = w.editSeq->itemList();
  left->clearSelection();
  for (int i = 0; i < n; ++i) left->item(i)->setSelected(true);
  w.editSeq->findChild<QPushButton*>("control_1072")->click();
}

// Fills the field and nothing more; the number is judged when the caller goes on with OnNext.
void setChoices(CVCDWizard& w, const QString& n) { w.menuNumSel->edit()->setText(n); }

// From the welcome page through the type page to the play items page.
void chooseType(CVCDWizard& w, int type) {
  w.OnNext();
  w.type->group()->button(type)->setChecked(true);
  w.OnNext();
}

// The menu part of the route, from the "Creating Menu Page" text page to the text page after the
// choices: background `background`, `choices` choices.
void buildMenuPage(CVCDWizard& w, int background, const QString& choices) {
  w.OnNext();  // background page
  // The background is looked up by the data of the combo entry, not by its row, so the caller does
  // not depend on the order of the entries.
  w.newMenuPage->combo()->setCurrentIndex(w.newMenuPage->combo()->findData(background));
  w.OnNext();
  setChoices(w, choices);
  w.OnNext();
  w.OnNext();  // commits
}

// Walks both routes with Next, noting the page after each step, then tries Back from the end. The
// two sequences of the menu route come from the answer "2" on the choices page, which is why page
// 3 appears twice in a row there.
TEST_F(VcdWizardTest, RoutesOfBothTypes) {
  struct Case {
    int type;
    std::vector<int> pages;  // after the type page
    std::vector<int> kinds;  // of the text pages, in order
  };
  // The text page, 7, serves several places of a route and differs by its kind. The menu route
  // meets it four times, hence four kinds; the simple route meets it twice.
  const Case cases[] = {
      {0, {2, 7, 3, 7, 8}, {1, 3}},
      // The menu's two sequences are shown one after the other on the sequence page.
      {1, {2, 7, 3, 7, 4, 5, 6, 7, 3, 3, 7, 8}, {2, 4, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    WizardLayout l;
    std::vector<int> pages, kinds;
    std::vector<QString> labels;
    const int result = l.Run([&](CVCDWizard& w) {
      EXPECT_EQ(w.windowTitle(), "Reelforge Wizard");
      EXPECT_EQ(w.button(kIdBack)->text(), "< &Back");
      EXPECT_EQ(w.button(kIdNext)->text(), "&Next >");
      EXPECT_TRUE(w.button(kIdFinish)->isHidden());
      if (c.type == 1) shot(&w, "vcd_wizard_0_welcome");
      w.OnNext();
      w.type->group()->button(c.type)->setChecked(true);
      if (c.type == 1) shot(&w, "vcd_wizard_1_type");
      w.OnNext();
      // Called once for the page after the type page and then after each Next. Two sequences in a
      // row leave the index unchanged, so the label is noted too, to tell them apart.
      auto record = [&] {
        const int at = w.GetActiveIndex();
        pages.push_back(at);
        if (at == kPageTempl) kinds.push_back(w.templ->kind);
        if (at == kPageEditSeq) labels.push_back(w.editSeq->label());
      };
      record();
      // The limit of 20 ends the loop if a change to the route keeps it from the final page; the
      // comparison of the pages then fails. The longest route here has 12 pages and so takes 11
      // steps.
      for (int step = 0; step < 20 && w.GetActiveIndex() != kPageTerm; ++step) {
        const int at = w.GetActiveIndex();
        if (c.type == 1) {
          static const char* names[] = {"",
                                        "",
                                        "2_play_items",
                                        "3_sequence",
                                        "4_menu_background",
                                        "5_menu_choices",
                                        "6_choice_sequences",
                                        "7_text",
                                        "8_final"};
          shot(&w, at == kPageTempl ? QString("vcd_wizard_7_text_kind%1").arg(w.templ->kind)
                                    : QString("vcd_wizard_%1").arg(names[at]));
        }
        // An empty copy means that the sequence shown has no items yet. The extra Next in the
        // simple route is not recorded, because the page must not change.
        if (at == kPageEditSeq && w.editSeq->copy.empty()) {
          if (c.type == 0) {
            // A simple Video CD cannot leave its start sequence empty.
            w.OnNext();
            EXPECT_EQ(w.GetActiveIndex(), kPageEditSeq);
          }
          addToSequence(w, 1);
        }
        if (at == kPageMenuNumSel) setChoices(w, "2");
        w.OnNext();
        record();
      }
      shot(&w, c.type == 1 ? "vcd_wizard_8_final" : "vcd_wizard_8_final_simple");
      EXPECT_FALSE(w.button(kIdNext)->isEnabled());
      EXPECT_TRUE(w.button(kIdFinish)->isVisible());
      EXPECT_FALSE(w.button(::wizard::kIdCancel)->isVisible());
      // Back from the final page and Next again: the final page.
      w.OnBack();
      EXPECT_EQ(w.GetActiveIndex(), kPageTempl);
      w.OnNext();
      EXPECT_EQ(w.GetActiveIndex(), kPageTerm);
      // Checked inside the script, while the menu page still exists: going back below takes it out
      // of the layout again.
      if (c.type == 1) {
        EXPECT_EQ(l.Choices("MENU1_PAGE1"),
                  (std::vector<std::pair<int, std::string>>{{1, "PLAY_SEQUENCE1"}, {2, "PLAY_SEQUENCE2"}}));
      }
      // Back all the way, every question answered Yes, ends on the type page.
      for (int i = 0; i < 30 && w.GetActiveIndex() != kPageType; ++i) w.OnBack();
      EXPECT_EQ(w.GetActiveIndex(), kPageType);
    });
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(kinds, c.kinds);
    if (c.type == 0) {
      EXPECT_EQ(labels, std::vector<QString>{"Sequence: START_SEQUENCE"});
    } else {
      EXPECT_EQ(labels, (std::vector<QString>{"Sequence: START_SEQUENCE", "Sequence: PLAY_SEQUENCE1",
                                              "Sequence: PLAY_SEQUENCE2"}));
      // Yes on the background page took the menu page and what followed it out again.
      EXPECT_EQ(l.ListNames(), std::vector<std::string>{"START_SEQUENCE"});
    }
  }
}

// A user who works in the pages and presses Enter: Enter is Next on every page, Finish on the last,
// never Back, wherever the focus was when the page changed.
TEST_F(VcdWizardTest, EnterGoesForwardFromEveryPage) {
  WizardLayout l;
  std::vector<int> pages;
  // Six presses of Enter lead from the welcome page to the final one. Before the later presses the
  // default button is checked, since that is what Enter acts on.
  l.Run([&](CVCDWizard& w) {
    w.activateWindow();
    QApplication::processEvents();
    const auto enter = [&] {
      // Goes to the widget with the focus, as a real key would, and to the wizard itself if
      // nothing has it. Qt passes a key that a control ignores on to its parent, which is how it
      // reaches the dialog.
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(&w);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      QApplication::processEvents();
      pages.push_back(w.GetActiveIndex());
    };
    // Lists the ids of the buttons that are both default and visible, each followed by a space.
    // Comparing with a single id therefore also fails when a second button is default.
    const auto defaults = [&] {
      std::string names;
      for (unsigned id : {kIdBack, kIdNext, kIdFinish})
        if (w.button(id)->isDefault() && w.button(id)->isVisible()) names += std::to_string(id) + " ";
      return names;
    };
    // Working in a page: the focus on one of its controls when Enter is pressed.
    const auto work = [&](QWidget* control) {
      // Takes the focus as a mouse click would. The ASSERT below leaves this lambda alone, so
      // after a failure the script still runs on.
      control->setFocus(Qt::MouseFocusReason);
      QApplication::processEvents();
      ASSERT_EQ(QApplication::focusWidget(), control);
    };
    enter();  // welcome
    work(w.type->group()->button(0));
    w.type->group()->button(0)->setChecked(true);
    EXPECT_EQ(defaults(), std::to_string(kIdNext) + " ");
    enter();  // type -> play items
    EXPECT_EQ(defaults(), std::to_string(kIdNext) + " ");
    enter();  // play items -> text
    EXPECT_EQ(defaults(), std::to_string(kIdNext) + " ");
    enter();  // text -> sequence
    // The focus is put into the list and the add button is then clicked by code, so the following
    // Enter is tried with the user's work done on the page itself.
    work(w.editSeq->itemList());
    addToSequence(w, 1);
    EXPECT_EQ(defaults(), std::to_string(kIdNext) + " ");
    enter();  // sequence -> text
    EXPECT_EQ(defaults(), std::to_string(kIdNext) + " ");
    enter();  // text -> final
    EXPECT_EQ(defaults(), std::to_string(kIdFinish) + " ");
    shot(&w, "vcd_wizard_8_final_by_keyboard");
  });
  EXPECT_EQ(pages, (std::vector<int>{kPageType, kPageAddPI, kPageTempl, kPageEditSeq, kPageTempl, kPageTerm}));
}

// Builds three menu pages with 2, 1 and 2 choices. Choice numbers run on through the whole menu: 1
// and 2, then 3, then 4 and 5. The second page borrows a sequence of the first, so it adds no
// list.
TEST_F(VcdWizardTest, AddPageTwiceMakesThreeMenuPagesAndReusesNamedSequences) {
  WizardLayout l;
  l.Run([&](CVCDWizard& w) {
    chooseType(w, 1);
    w.OnNext();  // text
    w.OnNext();  // start sequence
    addToSequence(w, 1);
    w.OnNext();  // "Creating Menu Page"
    buildMenuPage(w, 0, "2");
    ASSERT_EQ(w.templ->kind, 5);
    // The action button of this text page leads back to the background page, which begins another
    // page of the same menu.
    w.templ->actionButton()->click();  // "Add Page"
    ASSERT_EQ(w.GetActiveIndex(), kPageNewMenuPage);
    w.newMenuPage->combo()->setCurrentIndex(w.newMenuPage->combo()->findData(1));
    w.OnNext();
    setChoices(w, "1");
    w.OnNext();
    // The second page's choice leads to the first page's first sequence.
    EXPECT_EQ(w.menuSeq->list()->item(0)->data(Qt::UserRole).toInt(), 3);
    // A row named after a list that exists leads to that list. For that reason PLAY_SEQUENCE3, the
    // proposal for choice 3, is missing from the names below.
    w.menuSeq->list()->item(0)->setText("PLAY_SEQUENCE1");
    w.OnNext();
    w.templ->actionButton()->click();
    w.newMenuPage->combo()->setCurrentIndex(w.newMenuPage->combo()->findData(2));
    w.OnNext();
    // Two more choices take the numbers 4 and 5, and the proposed names follow the numbers, not
    // the count of sequences made.
    setChoices(w, "2");
    w.OnNext();
    w.OnNext();
    EXPECT_EQ(w.GetActiveIndex(), kPageTempl);
    EXPECT_EQ(w.templ->kind, 5);
    w.OnNext();  // the sequences after the start sequence, one after the other
    EXPECT_EQ(w.editSeq->label(), "Sequence: PLAY_SEQUENCE1");
  });
  // The script ends without Finish, yet the lists are there: a menu page and its new sequences
  // enter the layout when the page is committed, in the order of the commits.
  EXPECT_EQ(l.ListNames(),
            (std::vector<std::string>{"START_SEQUENCE", "MENU1_PAGE1", "PLAY_SEQUENCE1", "PLAY_SEQUENCE2",
                                      "MENU1_PAGE2", "MENU1_PAGE3", "PLAY_SEQUENCE4", "PLAY_SEQUENCE5"}));
  using Choices = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(l.Choices("MENU1_PAGE1"), (Choices{{1, "PLAY_SEQUENCE1"}, {2, "PLAY_SEQUENCE2"}}));
  EXPECT_EQ(l.Choices("MENU1_PAGE2"), (Choices{{3, "PLAY_SEQUENCE1"}}));
  EXPECT_EQ(l.Choices("MENU1_PAGE3"), (Choices{{4, "PLAY_SEQUENCE4"}, {5, "PLAY_SEQUENCE5"}}));
  // The background was chosen by its data 1 and is kept in the page as 2, one more than the index
  // of the play item.
  EXPECT_EQ(l.Page("MENU1_PAGE2")->playItem, 2);
  EXPECT_EQ(l.Page("MENU1_PAGE1")->returnList, 1);
  // The menu page view holds the three pages in one chain.
  EXPECT_EQ(l.menu->Chain().size(), 3u);
  EXPECT_EQ(l.Items("START_SEQUENCE"), std::vector<std::uint16_t>{0});
}

// Goes back into a second menu page twice: first to rename its sequence and commit again, then out
// past its background page, which removes it. The first page must come through both unharmed.
TEST_F(VcdWizardTest, BackFromTheTextPageReopensTheLastPageAndACommitDropsWhatFollowed) {
  WizardLayout l;
  l.Run([&](CVCDWizard& w) {
    chooseType(w, 1);
    w.OnNext();
    w.OnNext();
    addToSequence(w, 2);
    w.OnNext();
    buildMenuPage(w, 0, "2");
    w.templ->actionButton()->click();
    w.newMenuPage->combo()->setCurrentIndex(1);
    w.OnNext();
    setChoices(w, "1");
    w.OnNext();
    w.OnNext();
    // Choice 3 has made its sequence by now, which gives the second commit something to drop.
    ASSERT_EQ(l.ListNames().back(), "PLAY_SEQUENCE3");
    // Back from "Adding Pages To Menu": the second page with its own choice.
    w.OnBack();
    ASSERT_EQ(w.GetActiveIndex(), kPageMenuSeq);
    EXPECT_EQ(w.menuPage(), l.Page("MENU1_PAGE2"));
    ASSERT_EQ(w.menuSeq->list()->count(), 1);
    EXPECT_EQ(w.menuSeq->list()->item(0)->text(), "PLAY_SEQUENCE3");
    EXPECT_EQ(w.menuSeq->list()->item(0)->data(Qt::UserRole).toInt(), 3);
    // Committing under a new name replaces the page's earlier result: LOOP takes the place of
    // PLAY_SEQUENCE3.
    w.menuSeq->list()->item(0)->setText("LOOP");
    w.OnNext();
    EXPECT_EQ(w.GetActiveIndex(), kPageTempl);
    // Twice back: the background page of the second page, then, after its question, the first
    // page's choices again.
    w.OnBack();
    w.OnBack();
    w.OnBack();
    ASSERT_EQ(w.GetActiveIndex(), kPageNewMenuPage);
    // Queued just before the step that asks. Yes removes the second page, so the wizard turns to
    // the first page and its two choices.
    l.boxes.answer(ui::IDYES);
    w.OnBack();
    EXPECT_EQ(l.boxes.shownIds().back(), 493u);
    ASSERT_EQ(w.GetActiveIndex(), kPageMenuSeq);
    EXPECT_EQ(w.menuPage(), l.Page("MENU1_PAGE1"));
    EXPECT_EQ(w.menuSeq->list()->count(), 2);
  });
  // The first commit's PLAY_SEQUENCE3 went with the page committed again; its choice kept its
  // number. The second page itself went with the Yes on its background page.
  EXPECT_EQ(l.ListNames(),
            (std::vector<std::string>{"START_SEQUENCE", "MENU1_PAGE1", "PLAY_SEQUENCE1", "PLAY_SEQUENCE2"}));
  EXPECT_EQ(l.Items("START_SEQUENCE"), (std::vector<std::uint16_t>{0, 1}));
}

// The page is committed twice with the same two rows. Its choices must come out as 1 and 2 again,
// not as 3 and 4, and PLAY_SEQUENCE2 must give way to the new name.
TEST_F(VcdWizardTest, RecommittedPageKeepsItsChoiceNumbers) {
  WizardLayout l;
  l.Run([&](CVCDWizard& w) {
    chooseType(w, 1);
    w.OnNext();
    w.OnNext();
    addToSequence(w, 1);
    w.OnNext();
    buildMenuPage(w, 0, "2");
    w.OnBack();  // reopens MENU1_PAGE1
    w.menuSeq->list()->item(1)->setText("OTHER");
    w.OnNext();
  });
  EXPECT_EQ(l.Choices("MENU1_PAGE1"), (std::vector<std::pair<int, std::string>>{{1, "PLAY_SEQUENCE1"}, {2, "OTHER"}}));
  EXPECT_EQ(l.ListNames(), (std::vector<std::string>{"START_SEQUENCE", "MENU1_PAGE1", "PLAY_SEQUENCE1", "OTHER"}));
}

TEST_F(VcdWizardTest, FinishOnTheFinalPagePostsTheChosenCommand) {
  struct Case {
    int choice;
    std::vector<unsigned> posted;
  };
  // The first two choices of the final page post one command, the third posts none. A fresh layout
  // for each case keeps `posted` from carrying over.
  for (const Case& c : {Case{0, {32776}}, Case{1, {32791}}, Case{2, {}}}) {
    SCOPED_TRACE(c.choice);
    WizardLayout l;
    const int result = l.Run([&](CVCDWizard& w) {
      chooseType(w, 0);
      w.OnNext();
      w.OnNext();
      addToSequence(w, 3);
      w.OnNext();
      w.OnNext();
      ASSERT_EQ(w.GetActiveIndex(), kPageTerm);
      w.term->group()->button(c.choice)->setChecked(true);
      w.OnFinish();
    });
    // The sequence was filled on the way, before Finish; the chosen button affects what is posted
    // and not what the layout holds.
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(l.posted, c.posted);
    EXPECT_EQ(l.Items("START_SEQUENCE"), (std::vector<std::uint16_t>{0, 1, 2}));
  }
}

// Three runs with their own layouts: Cancel on the welcome page, which asks nothing; Cancel after
// a change, refused once and then confirmed; and Cancel after the type page with nothing changed.
TEST_F(VcdWizardTest, CancelAsksExceptOnTheWelcomePageAndKeepsTheModifiedFlag) {
  {
    WizardLayout l;
    EXPECT_EQ(l.Run([](CVCDWizard& w) { w.OnCancel(); }), ui::IDCANCEL);
    EXPECT_TRUE(l.boxes.shown().empty());
    EXPECT_FALSE(l.views.modified);
  }
  {
    WizardLayout l;
    bool stayed = false;
    l.Run([&](CVCDWizard& w) {
      chooseType(w, 0);
      w.OnNext();
      w.OnNext();
      addToSequence(w, 2);  // the sequence view changes the layout
      l.boxes.answer(ui::IDNO);
      w.OnCancel();
      // Read between the two answers, because after the Yes the wizard is no longer expected to be
      // open on this page.
      stayed = w.GetActiveIndex() == kPageEditSeq && w.isVisible();
      l.boxes.answer(ui::IDYES);
      w.OnCancel();
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(l.boxes.shownIds(), (std::vector<unsigned>{494, 494}));
    EXPECT_EQ(l.boxes.shown()[0].flags, ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
    // What the pages did stays, and so does the flag that says so.
    EXPECT_EQ(l.Items("START_SEQUENCE"), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_TRUE(l.views.modified);
  }
  {
    WizardLayout l;
    l.Run([&](CVCDWizard& w) {
      chooseType(w, 0);
      l.boxes.answer(ui::IDYES);
      w.OnCancel();
    });
    // The question was asked, but no page had altered the layout, so the flag must still be clear.
    EXPECT_FALSE(l.views.modified);
  }
}

// Starting on the background page runs the wizard for a single menu page. It has its own title and
// its own cancel question, 495 in place of 494, and Finish has to commit the page because no text
// page follows to do it.
TEST_F(VcdWizardTest, MenuPageModeAsksItsOwnQuestionAndFinishCommits) {
  WizardLayout l;
  const int result = l.Run(
      [&](CVCDWizard& w) {
        EXPECT_EQ(w.windowTitle(), "Menu Page Wizard");
        EXPECT_EQ(w.GetActiveIndex(), kPageNewMenuPage);
        EXPECT_FALSE(w.button(kIdBack)->isVisible());
        shot(&w, "vcd_wizard_menu_mode_background");
        l.boxes.answer(ui::IDNO);
        w.OnCancel();
        EXPECT_EQ(l.boxes.shownIds(), std::vector<unsigned>{495});
        w.OnNext();
        setChoices(w, "1");
        w.OnNext();
        // The choices page is the last one in this mode, so Finish stands where Next was.
        EXPECT_TRUE(w.button(kIdFinish)->isVisible());
        EXPECT_FALSE(w.button(kIdNext)->isVisible());
        shot(&w, "vcd_wizard_menu_mode_choices");
        w.OnFinish();
      },
      kPageNewMenuPage);
  EXPECT_EQ(result, ui::IDOK);
  // There is no final page here and so no choice of a command; nothing may be posted.
  EXPECT_TRUE(l.posted.empty());
  EXPECT_EQ(l.Choices("MENU1_PAGE1"), (std::vector<std::pair<int, std::string>>{{1, "PLAY_SEQUENCE1"}}));
}

// Tries both sides of the range: 100 is refused with one message and the page stays, while 0 is
// accepted and leads to an empty list of choices.
TEST_F(VcdWizardTest, NumberOfChoicesTakesZeroAndRefusesAHundred) {
  WizardLayout l;
  l.Run(
      [&](CVCDWizard& w) {
        w.OnNext();
        setChoices(w, "100");
        w.OnNext();
        EXPECT_EQ(w.GetActiveIndex(), kPageMenuNumSel);
        EXPECT_EQ(l.boxes.shown().size(), 1u);
        setChoices(w, "0");
        w.OnNext();
        ASSERT_EQ(w.GetActiveIndex(), kPageMenuSeq);
        EXPECT_EQ(w.menuSeq->list()->count(), 0);
        w.OnFinish();
      },
      kPageNewMenuPage);
  // Looked at first, since a page that was never made would also appear to have no choices.
  ASSERT_NE(l.Page("MENU1_PAGE1"), nullptr);
  EXPECT_TRUE(l.Page("MENU1_PAGE1")->selections.empty());
}

// A proposed name that is taken gets "_1" appended until it is free. With PLAY_SEQUENCE1 and
// PLAY_SEQUENCE1_1 both present the first row becomes PLAY_SEQUENCE1_1_1. The second row is free
// in these cases and stays plain.
TEST_F(VcdWizardTest, ProposedNamesAvoidListsOfTheLayout) {
  struct Case {
    std::vector<std::string> existing;
    std::vector<QString> rows;
  };
  const Case cases[] = {
      {{}, {"PLAY_SEQUENCE1", "PLAY_SEQUENCE2"}},
      {{"PLAY_SEQUENCE1"}, {"PLAY_SEQUENCE1_1", "PLAY_SEQUENCE2"}},
      {{"PLAY_SEQUENCE1", "PLAY_SEQUENCE1_1"}, {"PLAY_SEQUENCE1_1_1", "PLAY_SEQUENCE2"}},
  };
  for (const Case& c : cases) {
    WizardLayout l;
    for (const std::string& name : c.existing) l.AddPlayList(name, {});
    std::vector<QString> rows;
    l.Run(
        [&](CVCDWizard& w) {
          w.OnNext();
          setChoices(w, "2");
          w.OnNext();
          // The rows are copied while the page is open. The run is then cancelled, since the
          // proposals are all that counts here.
          for (int i = 0; i < w.menuSeq->list()->count(); ++i) rows.push_back(w.menuSeq->list()->item(i)->text());
          l.boxes.answer(ui::IDYES);
          w.OnCancel();
        },
        kPageNewMenuPage);
    EXPECT_EQ(rows, c.rows);
  }
}

// Marks clips 1 and 2 for removal while a list uses play item 1, which is Clip 2. Clip 1 goes,
// Clip 2 stays with a message naming it, and the reference must follow its clip from index 1 to 0.
TEST_F(VcdWizardTest, RemoveKeepsAUsedPlayItemAndNamesIt) {
  WizardLayout l;
  l.AddPlayList("Uses clip 2", {1});
  std::vector<std::string> before;
  // Set before Run, whose runner passes the remove dialog on to it once the button on the play
  // items page is clicked.
  l.dialogs = [&](ui::CDialog& d) {
    auto* dlg = dynamic_cast<CRemovePlayItemsDlg*>(&d);
    if (!dlg) return int(ui::IDCANCEL);
    EXPECT_EQ(dlg->list()->item(0)->text().left(12), "01   Clip 1");
    dlg->list()->item(0)->setSelected(true);
    dlg->list()->item(1)->setSelected(true);
    shot(dlg, "vcd_wizard_remove_play_items");
    dlg->OnOK();
    return int(ui::IDOK);
  };
  l.Run([&](CVCDWizard& w) {
    chooseType(w, 0);
    w.addPI->findChild<QPushButton*>("control_1010")->click();
    l.boxes.answer(ui::IDYES);
    w.OnCancel();
  });
  ASSERT_FALSE(l.boxes.shown().empty());
  EXPECT_EQ(l.boxes.shown()[0].stringId, 497u);
  EXPECT_EQ(l.boxes.shown()[0].text,
            "Play item \"Clip 2\" could not be deleted because a menu page or a play sequence uses it.");
  EXPECT_EQ(l.Names(), (std::vector<std::string>{"Clip 2", "Clip 3"}));
  // The list still leads to clip 2, now at index 0.
  EXPECT_EQ(l.Items("Uses clip 2"), std::vector<std::uint16_t>{0});
  EXPECT_TRUE(l.views.modified);
}

// Leaving a filled sequence by Back asks question 492. No keeps the page and its items, Yes goes
// back and empties the sequence; the ids are compared before the final Cancel adds its own
// question.
TEST_F(VcdWizardTest, BackFromAFilledSequenceAsksAndEmptiesIt) {
  WizardLayout l;
  l.Run([&](CVCDWizard& w) {
    chooseType(w, 0);
    w.OnNext();
    w.OnNext();
    addToSequence(w, 2);
    l.boxes.answer(ui::IDNO);
    w.OnBack();
    EXPECT_EQ(w.GetActiveIndex(), kPageEditSeq);
    EXPECT_EQ(l.Items("START_SEQUENCE"), (std::vector<std::uint16_t>{0, 1}));
    l.boxes.answer(ui::IDYES);
    w.OnBack();
    EXPECT_EQ(w.GetActiveIndex(), kPageTempl);
    EXPECT_EQ(l.boxes.shownIds(), (std::vector<unsigned>{492, 492}));
    l.boxes.answer(ui::IDYES);
    w.OnCancel();
  });
  EXPECT_TRUE(l.Items("START_SEQUENCE").empty());
}

// In a layout without play items there is nothing to select, so the selected item is -1 and Next
// stays on the page without a message. The cancelled run must leave no menu page behind.
TEST_F(VcdWizardTest, MenuPageNeedsABackgroundPicture) {
  WizardLayout l(0);
  l.Run(
      [&](CVCDWizard& w) {
        EXPECT_EQ(w.newMenuPage->SelectedItem(), -1);
        w.OnNext();
        EXPECT_EQ(w.GetActiveIndex(), kPageNewMenuPage);
        EXPECT_TRUE(l.boxes.shown().empty());
        l.boxes.answer(ui::IDYES);
        w.OnCancel();
      },
      kPageNewMenuPage);
  EXPECT_EQ(l.ListNames(), std::vector<std::string>{"START_SEQUENCE"});
}

// The background page's "Add from file..." takes one file, the background being one play item.
TEST_F(VcdWizardTest, MenuBackgroundIsAddedFromOneFile) {
  WizardLayout l(0);
  l.Run(
      [&](CVCDWizard& w) {
        // Called directly, with no answer prepared for the file dialog. The test is about the
        // request the page makes, which is examined after the run.
        w.newMenuPage->OnAddFromFile();
        l.boxes.answer(ui::IDYES);
        w.OnCancel();
      },
      kPageNewMenuPage);
  ASSERT_EQ(l.files.shown().size(), 1u);
  EXPECT_FALSE(l.files.shown()[0].multiple);
  EXPECT_EQ(l.files.shown()[0].caption, "Add Play Items");
  EXPECT_TRUE(l.files.shown()[0].filter.startsWith("All Multimedia Files (*.mpg *.mpv *.dat *.avi);;"));
}

// Opens the name dialog on the second row and enters the name of a list that exists. The combo
// offers the rows of the page first and then the lists of the layout.
TEST_F(VcdWizardTest, EditSequenceNameOffersTheRowsAndTheLayoutsLists) {
  WizardLayout l;
  l.AddPlayList("Intro", {0});
  std::vector<QString> offered;
  l.dialogs = [&](ui::CDialog& d) {
    auto* dlg = dynamic_cast<CSeqNameDlg*>(&d);
    if (!dlg) return int(ui::IDCANCEL);
    EXPECT_EQ(ui::WindowFaults(*dlg), QStringList());  // both labels' Alt keys reach their fields
    for (int i = 0; i < dlg->combo()->count(); ++i) offered.push_back(dlg->combo()->itemText(i));
    EXPECT_EQ(dlg->edit()->text(), "PLAY_SEQUENCE2");
    EXPECT_EQ(dlg->combo()->currentText(), "PLAY_SEQUENCE2");
    shot(dlg, "vcd_wizard_edit_sequence_name");
    dlg->edit()->setText("Intro");
    dlg->OnOK();
    return int(ui::IDOK);
  };
  l.Run(
      [&](CVCDWizard& w) {
        w.OnNext();
        setChoices(w, "2");
        w.OnNext();
        // The button edits the current row, so this selection decides that the dialog starts with
        // PLAY_SEQUENCE2 and that the new name goes into row 1.
        w.menuSeq->list()->setCurrentRow(1);
        w.menuSeq->findChild<QPushButton*>("control_1048")->click();
        EXPECT_EQ(w.menuSeq->list()->item(1)->text(), "Intro");
        EXPECT_EQ(w.menuSeq->list()->currentRow(), 1);
        w.OnFinish();
      },
      kPageNewMenuPage);
  EXPECT_EQ(offered, (std::vector<QString>{"PLAY_SEQUENCE1", "PLAY_SEQUENCE2", "START_SEQUENCE", "Intro"}));
  // The choice leads to the list that was there; no second "Intro" is made.
  EXPECT_EQ(l.Choices("MENU1_PAGE1"), (std::vector<std::pair<int, std::string>>{{1, "PLAY_SEQUENCE1"}, {2, "Intro"}}));
  // PLAY_SEQUENCE2 was a proposal in a row and no more; once renamed it is not made at all.
  EXPECT_EQ(l.ListNames(), (std::vector<std::string>{"START_SEQUENCE", "Intro", "MENU1_PAGE1", "PLAY_SEQUENCE1"}));
}

// The box has the opposite sense of the stored value: 1 is shown as unchecked, and checking it
// writes 0. When the wizard was not started at start-up the box is hidden and nothing is written,
// even though the script checks it.
TEST_F(VcdWizardTest, WelcomePageOffersTheStartUpChoiceOnlyWhenStartedAtStartUp) {
  for (bool launched : {false, true}) {
    SCOPED_TRACE(launched);
    WizardLayout l;
    std::vector<int> written;
    l.host->launched = launched;
    l.host->readLoadOnLaunch = [] { return 1; };
    l.host->writeLoadOnLaunch = [&](int v) { written.push_back(v); };
    l.Run([&](CVCDWizard& w) {
      EXPECT_EQ(w.first->check()->isVisible(), launched);
      EXPECT_FALSE(w.first->check()->isChecked());
      w.first->check()->setChecked(true);
      w.OnCancel();  // reads the box back
    });
    EXPECT_EQ(written, launched ? std::vector<int>{0} : std::vector<int>{});
    // The host clears the flag when the choice is handed over, so a wizard opened later in the
    // same session does not offer the box.
    EXPECT_FALSE(l.host->launched);
  }
}

TEST_F(VcdWizardTest, PlaybackStartsOnlyWithSomethingToPlayAndStopsWhenThePageIsLeft) {
  for (bool items : {false, true}) {
    SCOPED_TRACE(items);
    WizardLayout l;
    int started = 0, stopped = 0;
    std::function<void()> whenStopped;
    // Stands in for the player. It reports a successful start and keeps the callback, so that the
    // script can decide when playback ends.
    l.host->startPlayback = [&](QWidget*, QPoint, std::function<void()> done) {
      ++started;
      whenStopped = std::move(done);
      return true;
    };
    l.host->stopPlayback = [&] { ++stopped; };
    l.Run([&](CVCDWizard& w) {
      chooseType(w, 0);
      w.OnNext();
      w.OnNext();
      addToSequence(w, 1);
      w.OnNext();
      ASSERT_EQ(w.templ->kind, 3);
      // The only list: an empty start sequence.
      if (!items) static_cast<CPSDPlayList*>(l.doc.m_lists.GetAt(0))->playItems.clear();
      QPushButton* play = w.templ->actionButton();
      EXPECT_EQ(play->text(), "Playback...");
      play->click();
      EXPECT_EQ(started, items ? 1 : 0);
      // The button hides while something plays and returns when the callback is called. With an
      // empty sequence no player is started, and it stays visible.
      EXPECT_EQ(play->isVisible(), !items);
      if (items) {
        whenStopped();
        EXPECT_TRUE(play->isVisible());
        // A second playback is begun so that Next has one to stop. The count of 1 also shows that
        // the first, which ended by itself, was not stopped again.
        play->click();
        w.OnNext();  // leaving the page stops the player
        EXPECT_EQ(stopped, 1);
      }
      l.boxes.answer(ui::IDYES);
      w.OnCancel();
    });
  }
}

// A frame without panes: the host only counts what it is told.
struct BareHost : WizardHost {
  void PostCommand(unsigned id) override { posted.push_back(id); }
  void SetModified() override { modified = true; }
  void UpdateAllViews(long hint) override { hints.push_back(hint); }
  std::vector<unsigned> posted;
  std::vector<long> hints;
  bool modified = false;
};

// Every file becomes a play item with a picture; the name is the sheet's proposal.
struct AcceptingImport : ImportSheet {
  ImportResult Run(const ImportRequest& request) override {
    ImportResult r;
    r.ok = true;
    r.resource = std::make_unique<CVideoResource>();
    r.resource->sourcePath = request.path;
    r.name = request.name;
    r.picture = panes::testing::SolidPicture(2);
    return r;
  }
};

// Adds two files to an empty document and puts both into the sequence. With no sequence view to
// carry the change, the page's own copy holds {0, 1} while the document's list stays empty.
TEST_F(VcdWizardTest, AddedFilesBecomePlayItemsAndWithoutASequenceViewOnlyThePageCopyChanges) {
  platform::testing::TempDir dir;
  std::vector<QString> paths;
  for (const char* name : {"a.bmp", "b.bmp"}) {
    std::vector<std::uint8_t> bytes(256, 0);
    // Two signature bytes followed by zeros are enough to pass for a bitmap here, because the
    // import sheet used does not decode them.
    bytes[0] = 'B', bytes[1] = 'M';
    platform::testing::writeFile(dir.path() / name, bytes);
    paths.push_back(QString::fromStdString((dir.path() / name).string()));
  }
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs files;
  panes::PaneDocumentUi docUi;
  AcceptingImport import;
  // The document is given pointers to the user interface and import objects above, which are
  // declared first and so are destroyed after it.
  CReelfxDoc::Services services;
  services.ui = &docUi;
  services.importSheet = &import;
  CReelfxDoc doc(services);
  doc.OnNewDocument();
  BareHost host;
  // Both paths go into one answer, separated by a line break, for a dialog that takes several
  // files. One dialog must therefore yield two play items.
  files.answer(paths[0] + "\n" + paths[1]);
  // There is no WizardLayout here to set up and clear the runner, so the test does both itself.
  // Its lambda refers to locals and must be gone before the test returns.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto* w = dynamic_cast<CVCDWizard*>(&d);
    if (!w) return int(ui::IDCANCEL);
    chooseType(*w, 0);
    QPushButton* remove = w->addPI->findChild<QPushButton*>("control_1010");
    EXPECT_FALSE(remove->isEnabled());
    w->addPI->findChild<QPushButton*>("control_1071")->click();
    EXPECT_TRUE(remove->isEnabled());
    w->OnNext();
    w->OnNext();
    addToSequence(*w, 2);
    EXPECT_EQ(w->editSeq->copy, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(w->editSeq->seqList()->count(), 2);
    w->OnNext();
    w->OnNext();
    w->OnFinish();
    return int(ui::IDOK);
  });
  EXPECT_EQ(RunVcdWizard(doc, nullptr, host), ui::IDOK);
  ui::CDialog::setModalRunner(nullptr);
  ASSERT_EQ(files.shown().size(), 1u);
  EXPECT_EQ(files.shown()[0].caption, "Add Play Items");
  EXPECT_TRUE(files.shown()[0].filter.startsWith(
      "All Multimedia Files (*.mpg *.mpv *.dat *.avi);;All Bitmap Files (*.jpg *.pcx *.tif *.gif *.tga *.bmp);;"));
  ASSERT_EQ(doc.m_playItems.GetSize(), 2);
  EXPECT_EQ(doc.GetItemResource(1)->sourcePath, paths[1].toStdString());
  EXPECT_TRUE(host.modified);
  EXPECT_EQ(host.hints, (std::vector<long>{1, 1}));
  // The script picks nothing on the final page, so this is the command of the choice selected
  // beforehand, the same one that choice 0 posts in the Finish test.
  EXPECT_EQ(host.posted, std::vector<unsigned>{32776});
  // Without the sequence view the layout's sequence stays as it was.
  EXPECT_TRUE(static_cast<CPSDPlayList*>(doc.m_lists.GetAt(0))->playItems.empty());
}

}  // namespace
}  // namespace vcdforge::wizard
