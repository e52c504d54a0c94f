/*
 * Checks string tables, commands, menus, message boxes, dialogs, property sheets, idle work and
 * the clock. A command travels along a route of targets, and the bars show the state those targets
 * report. A modal window would block the test, so message boxes are answered from a script or
 * pressed by a timer that fires inside the box's own event loop, and dialogs run through a
 * function the test installs. String table, dialog runner, help viewer and help section are shared
 * by the whole process, so a test that sets one puts it back before it ends.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

#include "ui/core/clock.h"
#include "ui/core/command_bars.h"
#include "ui/core/dialog.h"
#include "ui/core/document.h"
#include "ui/core/enable_window.h"
#include "ui/core/help.h"
#include "ui/core/idle.h"
#include "ui/core/message_box.h"
#include "ui/core/property_sheet.h"
#include "ui/core/strings.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/wait_cursor.h"
#include "ui/core/window_check.h"

using namespace ui;
namespace uit = ui::testing;

namespace {

// The text of 200 has two parts: the prompt before the line break and the tool tip after it.
// Number 57345 is in the framework's own table too, which shows which of the two is asked first.
const StringTable kTable{
    {100, "The file \"%1\" is in \"%2\"."},
    {101, "Ready to go"},
    {200, "Do a thing\nThing"},
    {57345, "Idle here"},
};

// Installs the table for one scope; the destructor takes it out again even when a failed ASSERT
// leaves the test early. The table is passed by address and has to outlive the scope.
struct TableScope {
  TableScope() { setStringTable(&kTable); }
  ~TableScope() { setStringTable(nullptr); }
};

}  // namespace

TEST(StringTable, FormatsArgumentsAndSplitsPrompts) {
  TableScope t;
  struct Case {
    QString pattern;
    QStringList args;
    QString expected;
  } cases[] = {
      {"%1 and %2", {"a", "b"}, "a and b"},
      {"%2%1", {"x", "y"}, "yx"},
      {"%1 then %3", {"only"}, "only then %3"},  // missing argument stays
      {"100%", {"z"}, "100%"},
      {"%1", {"%2"}, "%2"},  // arguments are not scanned again
  };
  for (const auto& c : cases) EXPECT_EQ(formatString(c.pattern, c.args), c.expected) << c.pattern.toStdString();
  EXPECT_EQ(formatMessage(100, {"A.WAV", "/tmp"}), "The file \"A.WAV\" is in \"/tmp\".");
  EXPECT_EQ(promptText(200), "Do a thing");
  EXPECT_EQ(toolTipText(200), "Thing");
  EXPECT_EQ(toolTipText(101), "");
  EXPECT_EQ(loadString(57345), "Idle here");  // the program's table comes before the framework's
  // With the program's table gone the same number finds the framework's text, and a number in
  // neither table gives empty text instead of a failure.
  setStringTable(nullptr);
  EXPECT_EQ(loadString(57345), "Ready");
  EXPECT_EQ(loadString(999999), "");
}

TEST(MessageBoxes, ScriptedBoxesRecordAndAnswer) {
  TableScope t;
  ScriptedMessageBoxes boxes;
  boxes.answer(IDNO);
  EXPECT_EQ(messageBox(100, {"F", "D"}, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(AfxMessageBox(101, MB_YESNOCANCEL), IDYES);  // queue empty: the first button
  EXPECT_EQ(AfxMessageBox(QStringLiteral("plain"), MB_OKCANCEL), IDOK);
  ASSERT_EQ(boxes.shown().size(), 3u);
  EXPECT_EQ(boxes.shown()[0].text, "The file \"F\" is in \"D\".");
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
  // A box given its text directly has no string number and is recorded as 0.
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{100, 101, 0}));
}

namespace {

class RecordingView : public CView {
 public:
  std::vector<long> hints;
  void OnUpdate(CView*, long hint, platform::CObject*) override { hints.push_back(hint); }
};

struct Targets : CommandRoute {
  std::vector<CCmdTarget*> chain;
  std::vector<CCmdTarget*> commandTargets() override { return chain; }
};

}  // namespace

// Relabelled buttons answer as the standard buttons they stand for: pressing "&Continue" in
// place of Cancel gives IDCANCEL.
TEST(MessageBoxes, RelabelledButtonsKeepTheirAnswers) {
  QtMessageBoxes real;
  MessageBoxRequest r;
  r.text = "Go on?";
  r.flags = MB_OKCANCEL;
  r.buttonTexts = {"&Stop", "&Continue"};
  // The texts replace the flags' buttons in order: "&Stop" takes OK's place and "&Continue"
  // Cancel's. Both are pressed in turn.
  for (auto [press, answer] : {std::pair{"&Continue", IDCANCEL}, {"&Stop", IDOK}}) {
    QStringList seen;
    // Armed before show(), which does not return until the box is answered; the timer then fires
    // inside the box's event loop. press gets a copy of its own because a C++17 lambda cannot
    // capture a structured binding.
    QTimer::singleShot(0, [&, press = QString(press)] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == press) b->click();
      }
    });
    EXPECT_EQ(real.show(r), answer) << press;
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"&Continue", "&Stop"}));
  }
}

// A box with MB_HELP offers "&Help": the press opens the program's help and the box waits for
// its answer.
TEST(MessageBoxes, HelpOpensTheHelpAndLeavesTheBoxOpen) {
  std::vector<QUrl> opened;
  SetHelpViewer([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  SetProgramHelpSection(QStringLiteral("discforge"));
  QtMessageBoxes real;
  bool enabled = false, stayed = false;
  QStringList faults;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "&Help") {
          enabled = b->isEnabled();
          b->click();
        }
      // Lets a close that the click may have queued happen now, so a box still visible has really
      // stayed.
      QCoreApplication::processEvents();
      stayed = box->isVisible();
      faults = WindowFaults(*box);
      // Help gives no answer, so the box must still be ended, or show() would not return.
      box->button(QMessageBox::No)->click();
    }
  });
  EXPECT_EQ(real.show({"Save this change?", "Caption", MB_YESNO | MB_ICONSTOP | MB_HELP, 0, 0, {}}), IDNO);
  SetHelpViewer(nullptr);
  SetProgramHelpSection(QString());
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(stayed) << "the box closed at Help";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fragment(), "discforge");
  EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
}

// Enter answers with the default button: the first, or the one MB_DEFBUTTON2/3 names.
TEST(MessageBoxes, EnterPressesTheDefaultButtonTheFlagsName) {
  // MB_DEFBUTTON2 and 3 count the buttons in the order of the flag's name: in MB_YESNOCANCEL, No
  // is the second and Cancel the third.
  struct Row {
    unsigned flags;
    int answer;
  } rows[] = {
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first stays the default
  };
  QtMessageBoxes real;
  for (const Row& row : rows) {
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          // Sent to the box and not to a button, so the box itself picks its default button.
          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QCoreApplication::sendEvent(box, &enter);
        }
    });
    EXPECT_EQ(real.show({"Save changes?", "Caption", row.flags, 0, 0, {}}), row.answer) << std::hex << row.flags;
  }
}

// A message names a file as it is: "<b>" is no markup and "&D" no Alt key, so the window check
// finds nothing in it either.
TEST(MessageBoxes, ANamesAmpersandAndAngleBracketsShowAsTheyAre) {
  QtMessageBoxes real;
  QString format;
  QStringList faults, shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        format = box->textFormat() == Qt::PlainText ? "plain" : "other";
        faults = WindowFaults(*box);
        // Reads the labels that draw the text, where a doubled '&' would show, not just the string
        // the box was given.
        for (QLabel* l : box->findChildren<QLabel*>())
          if (l->text().contains("R&D")) shown << l->text();
        box->button(QMessageBox::Ok)->click();
      }
  });
  real.show({"The file /home/me/R&D/<b>x</b>.wav could not be opened.", "Caption", MB_OK, 0, 0, {}});
  EXPECT_EQ(format, "plain");
  EXPECT_EQ(shown, QStringList{"The file /home/me/R&D/<b>x</b>.wav could not be opened."});
  EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
}

// A real box shows a long path cut in its middle and a long text cut at its end, so a name of
// megabytes is on screen at once; short words and texts stay whole.
TEST(MessageBoxes, LongPathsAndTextsAreShownCut) {
  // The path is one word of over eight million characters (8 << 20 is 8388608), with 'a' near its
  // start and 'b' before its end, so the result shows which parts were kept.
  const QString head = "/home/user/" + QString(300, 'a');
  const QString path = head + QString(8 << 20, 'b') + "/end.cl2";
  const QString text = "The file " + path + " could not be written.";
  QtMessageBoxes real;
  QString shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
      }
  });
  EXPECT_EQ(real.show({text, "Caption", MB_OK, 0, 0, {}}), IDOK);
  const QString word = shown.section(' ', 2, 2);
  EXPECT_TRUE(shown.startsWith("The file /home/user/aaa")) << shown.left(80).toStdString();
  EXPECT_TRUE(shown.endsWith("bbb/end.cl2 could not be written.")) << shown.right(80).toStdString();
  // A cut word fills nearly all of its 260 characters, with one ellipsis (U+2026) for the part
  // left out.
  EXPECT_LE(word.size(), 260);
  EXPECT_GE(word.size(), 250);
  EXPECT_EQ(word.count(QChar(0x2026)), 1);

  // No word here is long, but 2000 times 5 characters make 10000, so the text is cut at its end.
  // Without the ellipsis the rest must be an untouched start of the original.
  const QString many = QString("word ").repeated(2000);
  const QString cut = elidedForDisplay(many);
  EXPECT_LE(cut.size(), 4000);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
  EXPECT_TRUE(many.startsWith(cut.chopped(1)));
  // The second text sits at the limits: its first word has 260 characters, and 260 + 14 * 260
  // gives 3900 in all, still under 4000.
  for (const QString& whole :
       {QString("Short words, a short text."), QString(260, 'x') + (" " + QString(259, 'y')).repeated(14)})
    EXPECT_EQ(elidedForDisplay(whole), whole);
}

TEST(Documents, UpdateAllViewsSkipsTheSenderAndSurvivesRemoval) {
  CDocument doc;
  auto a = std::make_unique<RecordingView>();
  auto b = std::make_unique<RecordingView>();
  a->attachDocument(&doc);
  b->attachDocument(&doc);
  // A view that passes itself as the sender is skipped: a records nothing, b gets the 4.
  doc.UpdateAllViews(a.get(), 4);
  EXPECT_TRUE(a->hints.empty());
  EXPECT_EQ(b->hints, std::vector<long>{4});
  b.reset();  // a destroyed view leaves its document
  EXPECT_EQ(doc.views().size(), 1u);
  // Without a sender all views left are told. A view still listed after its destruction would be
  // called here through a dead pointer.
  doc.UpdateAllViews(nullptr, 0x4000);
  EXPECT_EQ(a->hints, std::vector<long>{0x4000});
  doc.SetModifiedFlag();
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_FALSE(doc.IsModified());
}

TEST(Commands, RouteAsksTargetsInOrderAndDisablesUnknownIds) {
  CCmdTarget view, doc, frame;
  std::vector<std::string> ran;
  view.onCommand(1, [&] { ran.push_back("view1"); });
  doc.onCommand(1, [&] { ran.push_back("doc1"); });
  doc.onCommand(2, [&] { ran.push_back("doc2"); });
  frame.onUpdate(2, [](CCmdUI& ui) { ui.Enable(false); });  // behind the document: not asked
  frame.onUpdate(3, [](CCmdUI& ui) { ui.SetRadio(true); });
  frame.onCommandRange(10, 12, [&](unsigned id) { ran.push_back("range" + std::to_string(id)); });
  Targets route;
  route.chain = {&view, nullptr, &doc, &frame};

  EXPECT_TRUE(route.execute(1));
  EXPECT_TRUE(route.execute(2));
  EXPECT_FALSE(route.execute(3));  // an update handler alone runs nothing
  EXPECT_TRUE(route.execute(11));
  EXPECT_FALSE(route.execute(99));
  EXPECT_EQ(ran, (std::vector<std::string>{"view1", "doc2", "range11"}));

  CCmdUI two(2), three(3), unknown(99);
  route.update(two);
  route.update(three);
  route.update(unknown);
  // The document handles 2 and has no update handler, which is enough to enable it; the search
  // ends there and the frame's Enable(false) goes unheard.
  EXPECT_TRUE(two.enabled());
  EXPECT_TRUE(three.checked());
  EXPECT_TRUE(three.radio());
  EXPECT_FALSE(unknown.enabled());
}

// execute() asks the update handler on each call, so a command the user sees greyed cannot be run
// by its number, and a change of the flag counts at once.
TEST(Commands, DisabledCommandDoesNotRun) {
  CCmdTarget t;
  int runs = 0;
  bool enabled = false;
  t.onCommand(5, [&] { ++runs; });
  t.onUpdate(5, [&](CCmdUI& ui) { ui.Enable(enabled); });
  Targets route;
  route.chain = {&t};
  EXPECT_FALSE(route.execute(5));
  enabled = true;
  EXPECT_TRUE(route.execute(5));
  EXPECT_EQ(runs, 1);
}

TEST(CommandBars, MenusToolBarsAndPanesShowUpdateState) {
  TableScope t;
  QMainWindow window;
  CCmdTarget target;
  Targets route;
  route.chain = {&target};
  bool checked = false;
  int runs = 0;
  target.onCommand(200, [&] { ++runs; });
  target.onUpdate(200, [&](CCmdUI& ui) { ui.SetCheck(checked); });
  target.onUpdate(101, [&](CCmdUI& ui) { ui.Enable(checked); });
  CommandBars bars(&window, route);
  bars.setMenu({{"&File", {{200, "&Thing\tCtrl+T"}, separator(), {300, "&Gone"}}}});
  auto* tb = new QToolBar(&window);
  window.addToolBar(tb);
  bars.setToolBar(tb, {200, 0, 300}, QPixmap());
  bars.setStatusPanes(window.statusBar(), {0, 101});

  QMenu* file = bars.popup(0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->actions().size(), 3);
  EXPECT_EQ(file->actions()[0]->text(), "&Thing\tCtrl+T");
  EXPECT_TRUE(file->actions()[1]->isSeparator());
  EXPECT_FALSE(uit::findCommand(&window, 300)->isEnabled());  // nobody handles 300
  EXPECT_EQ(uit::findCommand(&window, 200)->toolTip(), "Thing");

  checked = true;
  // Qt sends this signal when a menu is about to open; emitting it by hand refreshes the items
  // without showing the menu. The status panes are not part of that and wait for idleUpdate().
  emit file->aboutToShow();
  EXPECT_TRUE(uit::findCommand(&window, 200)->isChecked());
  EXPECT_EQ(bars.pane(101)->text(), "");  // the pane's update ran at setup: disabled, blank
  bars.idleUpdate();
  EXPECT_EQ(bars.pane(101)->text(), "Ready to go");

  bars.setAccelerators({{200, QKeySequence("Ctrl+T")}});
  EXPECT_EQ(uit::findCommand(&window, 200)->shortcut(), QKeySequence("Ctrl+T"));
  uit::findCommand(&window, 200)->trigger();
  EXPECT_EQ(runs, 1);
}

// A command's menu item, tool-bar button and key show one state and run one command: a key pressed
// after the state changed acts on the new state before any idle pass; a menu left open follows an
// idle pass as the tool bar does, for its items on the bar and off it; a command with a key only
// in a closed menu is brought up to date by the idle pass.
TEST(CommandBars, MenuButtonAndKeyFollowOneStateAtEveryMoment) {
  TableScope t;
  QMainWindow window;
  CCmdTarget target;
  Targets route;
  route.chain = {&target};
  bool on = false;
  std::vector<unsigned> ran;
  // Three kinds of command: 400 is in a menu, on the tool bar and on a key, 401 only in a menu,
  // 402 in a menu and on a key.
  for (unsigned id : {400u, 401u, 402u}) {
    target.onCommand(id, [&ran, id] { ran.push_back(id); });
    target.onUpdate(id, [&](CCmdUI& ui) { ui.Enable(on); });
  }
  CommandBars bars(&window, route);
  bars.setMenu({{"&Search", {{400, "Find &Next F3"}, {401, "&Other"}}}, {"&Tools", {{402, "&Keyed"}}}});
  bars.setAccelerators({{400, QKeySequence(Qt::Key_F3)}, {402, QKeySequence(Qt::Key_F4)}});
  auto* tb = new QToolBar(&window);
  window.addToolBar(tb);
  bars.setToolBar(tb, {400}, QPixmap());
  auto* focus = new QLineEdit(&window);
  window.setCentralWidget(focus);
  window.show();
  window.activateWindow();
  focus->setFocus();
  // A shortcut works only in an active window, and activation comes from the window system later,
  // so wait for the focus to arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; }, 10000));

  bars.idleUpdate();
  EXPECT_FALSE(uit::findCommand(&window, 402)->isEnabled());
  // The action still carries the greyed state of the last idle pass, so the key press has to ask
  // for the state afresh or F3 would do nothing.
  on = true;
  QTest::keyClick(focus, Qt::Key_F3);
  EXPECT_EQ(ran, std::vector<unsigned>{400}) << "F3 did not act on the command's state of the moment";
  bars.idleUpdate();
  EXPECT_TRUE(uit::findCommand(&window, 402)->isEnabled()) << "a key's command kept a stale state";

  QMenu* search = bars.popup(0);
  // popup() returns at once, unlike exec(), which leaves the test free to run an idle pass while
  // the menu is open.
  search->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->isVisible(); }, 10000));
  on = false;
  bars.idleUpdate();
  EXPECT_FALSE(uit::findCommand(&window, 400)->isEnabled());
  EXPECT_FALSE(uit::findCommand(&window, 401)->isEnabled()) << "the open menu's item off the bar kept its state";
  search->hide();
}

// A window that took no input behind a splash window gives the keys back to the widget that had them.
TEST(EnableWindow, TheFocusComesBackWhereItWas) {
  QMainWindow window;
  auto* client = new QWidget(&window);
  auto* first = new QLineEdit(client);
  auto* second = new QLineEdit(client);
  second->move(0, 40);
  window.setCentralWidget(client);
  // The second field, so that a focus merely given to the first field in line would be noticed.
  second->setFocus();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == second; }, 10000));
  EnableWindow(&window, false);
  EXPECT_FALSE(first->isEnabled());
  EnableWindow(&window, true);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), second);
}

namespace {

// Ties three controls to three members. DoDataExchange serves both directions: members to controls
// when the dialog starts, controls to members on OK.
class NameDialog : public CDialog {
 public:
  explicit NameDialog()
      : CDialog(nullptr, 42), edit(new QLineEdit(this)), count(new QLineEdit(this)), box(new QCheckBox(this)) {}
  QLineEdit* edit;
  QLineEdit* count;
  QCheckBox* box;
  QString name = "INITIAL";
  int number = 3;
  int flag = 1;

 protected:
  void DoDataExchange(CDataExchange& dx) override {
    dx.Text(edit, name);
    dx.Text(count, number);
    // Comes after the Text() of the same field, so it judges the number just read against the
    // limits 1 and 99.
    dx.MinMax(count, number, 1, 99);
    dx.Check(box, flag);
  }
};

// While it lives, DoModal() calls the given function in place of a real modal loop, and that
// function acts as the user would.
struct RunnerScope {
  explicit RunnerScope(CDialog::ModalRunner r) { CDialog::setModalRunner(std::move(r)); }
  ~RunnerScope() { CDialog::setModalRunner(nullptr); }
};

}  // namespace

// Idle work that must wait for the main loop asks whether a dialog runs modally.
TEST(Dialogs, ModalDepthCountsNestedDialogs) {
  NameDialog outer, inner;
  std::vector<int> depths;
  RunnerScope runner([&](CDialog& d) {
    depths.push_back(CDialog::ModalDepth());
    // The same function runs again for the inner dialog, one level deeper; the address test keeps
    // that second call from opening a further one.
    if (&d == &outer) inner.DoModal();
    return IDCANCEL;
  });
  EXPECT_EQ(CDialog::ModalDepth(), 0);
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  EXPECT_EQ(CDialog::ModalDepth(), 0);
}

TEST(Dialogs, DataExchangeFillsControlsAndValidatesOnOk) {
  ScriptedMessageBoxes boxes;
  NameDialog dlg;
  int attempts = 0;
  RunnerScope runner([&](CDialog& d) {
    auto& n = static_cast<NameDialog&>(d);
    EXPECT_EQ(n.edit->text(), "INITIAL");
    EXPECT_TRUE(n.box->isChecked());
    n.edit->setText("CHANGED");
    n.count->setText("500");
    n.OnOK();  // out of range: stays open with a message
    ++attempts;
    EXPECT_EQ(boxes.shown().size(), 1u);
    n.count->setText("12");
    n.box->setChecked(false);
    n.OnOK();
    return IDCANCEL;  // ignored: the dialog ended itself
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(dlg.name, "CHANGED");
  EXPECT_EQ(dlg.number, 12);
  EXPECT_EQ(dlg.flag, 0);
}

namespace {

class CountPage : public CPropertyPage {
 public:
  CountPage(const char* caption, bool refuseLeave = false)
      : CPropertyPage(0, caption), edit(new QLineEdit(this)), refuseLeave_(refuseLeave) {}
  QLineEdit* edit;
  int value = 7;
  int applied = 0;
  int canceled = 0;
  bool OnKillActive() override { return !refuseLeave_ && CPropertyPage::OnKillActive(); }
  void OnOK() override {
    ++applied;
    CPropertyPage::OnOK();
  }
  void OnCancel() override { ++canceled; }

 protected:
  void DoDataExchange(CDataExchange& dx) override { dx.Text(edit, value); }

 private:
  bool refuseLeave_;
};

}  // namespace

TEST(PropertySheets, OkAppliesOnlyPagesThatWereShown) {
  CPropertySheet sheet("Props");
  auto* first = new CountPage("General");
  auto* second = new CountPage("Other");
  sheet.AddPage(first);
  sheet.AddPage(second);
  RunnerScope runner([&](CDialog&) {
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(first->edit->text(), "7");
    first->edit->setText("9");
    first->SetModified();
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    sheet.OnOK();
    // Not what DoModal() returns: the sheet has ended itself in OnOK(), so the answer is IDOK.
    return 0;
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(first->value, 9);
  EXPECT_EQ(first->applied, 1);
  EXPECT_EQ(second->applied, 0);  // never shown, never asked
  EXPECT_FALSE(sheet.applyButton()->isEnabled());
}

TEST(PropertySheets, PageThatRefusesToLeaveStaysActive) {
  CPropertySheet sheet("Props");
  auto* first = new CountPage("A", /*refuseLeave=*/true);
  auto* second = new CountPage("B");
  sheet.AddPage(first);
  sheet.AddPage(second);
  RunnerScope runner([&](CDialog&) {
    // The page being left is asked through OnKillActive(); its refusal makes the change fail with
    // page 0 still in front.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    sheet.OnCancel();
    return 0;
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(first->canceled, 1);
  // Cancel, like OK, goes only to pages that have been shown.
  EXPECT_EQ(second->canceled, 0);
}

TEST(Idle, HandlerRunsWhenTheLoopIsIdleWithGrowingCount) {
  std::vector<long> counts;
  // True asks for another call with the count one higher, false ends the round: the calls get 0, 1
  // and 2.
  IdleDriver idle([&](long count) {
    counts.push_back(count);
    return count < 2;
  });
  QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  ASSERT_GE(counts.size(), 3u);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 2);
  counts.clear();
  // Runs a whole round without the event loop and returns the number of calls, again for 0, 1 and
  // 2.
  EXPECT_EQ(idle.runNow(), 3);
}

TEST(Services, ManualClockAndWaitCursorNest) {
  {
    // Takes over tickCount() while it lives, so five minutes pass without waiting: 500 + 300000 is
    // 300500.
    ManualClock clock;
    clock.setTickMs(500);
    EXPECT_EQ(tickCount(), 500u);
    clock.advance(300000);
    EXPECT_EQ(tickCount(), 300500u);
  }
  EXPECT_NE(tickCount(), 300500u);
  {
    CWaitCursor outer;
    {
      CWaitCursor inner;
      EXPECT_EQ(CWaitCursor::depth(), 2);
    }
    EXPECT_EQ(CWaitCursor::depth(), 1);
  }
  EXPECT_EQ(CWaitCursor::depth(), 0);
}
