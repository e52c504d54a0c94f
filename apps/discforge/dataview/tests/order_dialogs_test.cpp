// The File Ordering tab's dialogs as a user meets them: New Priority and the Priority Properties
// sheet with the default levels they save, Find Files, Re-order files, File Priority and File
// Properties, each opened by the view's command and answered in place.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/family_combos.h"
#include "apps/discforge/dataview/order_file_dialogs.h"
#include "apps/discforge/dataview/order_list.h"
#include "apps/discforge/dataview/order_tree.h"
#include "apps/discforge/dataview/order_view.h"
#include "apps/discforge/dataview/priority_dialogs.h"
#include "model/database/family.h"
#include "ui/core/help.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_check.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;
using layoutdb::Family;

namespace {

// Runs the priority, search, sort and file dialogs through the program's own commands and checks
// what they leave behind. A test fills the layout database directly, calls reload() so the tab
// shows it, selects a family or rows, and hands dialogs.answer() a handler. Only then does it call
// executeCommand(), because the handler has to be in place when the command opens the dialog. The
// handler works the controls and returns the dialog's result, and the assertions after the command
// look at the database, the tree, the document or the profile. A few plain tests call the name
// matcher and the default-level writer without any window.
constexpr char kLevels[] = "Default Priority Levels";

// Starts with the File Ordering tab open and no layout database: db() stays null until a test
// calls openLayout(). The tree then shows the document's own two families, which
// NewPriorityWithoutDatabaseGoesToTheDocumentsList relies on.
class OrderDialogsTest : public DataViewTest {
 protected:
  void SetUp() override {
    DataViewTest::SetUp();
    // Generation is switched off and the worker stopped before the tab opens, so the tests edit
    // the layout database with no generation started beside them.
    app->worker()->EnableGeneration(false);
    doc->StopWorker();
    // Both group settings are written before command 32818, so they are already in place when the
    // tab opens.
    profile->writeInt("File Order Groups", "bShowGroupsInFileOrder", 0);
    profile->writeInt("File Order Groups", "MaxFilesInFileOrderGroup", 1000);
    ASSERT_TRUE(frame->executeCommand(32818));  // the File Ordering tab
    order = frame->orderView();
    ASSERT_NE(order, nullptr);
    QApplication::processEvents();
  }
  void prepareProfile(discforge::preferences::MemoryProfile& p) override { p.writeInt("Optimizer", "Goal", 0); }
  void TearDown() override {
    // Both setters are static, so what they hold outlives a single test, and the lambdas installed
    // by the tests capture local counters by reference. Clearing them here keeps a later test from
    // calling into a finished one.
    CFindFilesDlg::setProcessHook(nullptr);
    COrderView::setBeeper(nullptr);
    DataViewTest::TearDown();
  }

  // A layout database with the document's families "Fastest Access" (1) and "Faster Access" (2).
  layoutdb::Database* openLayout() {
    layoutdb::Database* d = view->OpenLayoutDatabase();
    EXPECT_NE(d, nullptr);
    reload();
    return d;
  }
  // Relies on AddFamily putting the new family last among the positive positions: with two
  // families it lands at 3, is fetched there, and is then moved to the requested place. After the
  // move the positive count is 2 again, so a second call works the same way. Callers add -1 before
  // -2.
  Family* addBelow(const std::string& name, int position) {
    EXPECT_TRUE(db()->AddFamily(name));
    Family* f = db()->GetFamilyAt(db()->GetFamilyCountPositive());
    f->SetPosition(position);
    return f;
  }
  // Adds the files to the root directory in the given order, which the ordering tests build on. A
  // null family leaves them in the normal one. The ASSERT inside ends just this helper, not the
  // calling test, so a failure shows up there as missing files.
  void addFiles(const std::vector<std::string>& names, Family* family = nullptr, int size = 100,
                int time = 1700000000) {
    for (const auto& n : names) {
      layoutdb::FileParams p;
      p.name = n;
      p.size = size;
      p.time = time;
      p.sourcePath = "/src/" + n;
      FNode* f = nullptr;
      ASSERT_TRUE(db()->GetRootNode()->AddFile(&p, 0, &f, family)) << n;
    }
  }
  // Hint 0 asks for a full update. Events are processed afterwards so that anything the views post
  // is done before the test reads the tree or the list.
  void reload() {
    doc->UpdateAllViews(nullptr, 0);
    QApplication::processEvents();
  }
  std::vector<std::string> familyNames(Family* f) const {
    std::vector<std::string> out;
    f->IsOKToUpdate();
    for (int i = 0; i < f->GetFileCount(); ++i) out.push_back(f->GetFileAt(i)->GetName());
    return out;
  }
  // Compares the exact text of the top-level rows and returns the first match, or null when no row
  // has the name. selectFamily() hands that null on to Qt, which then leaves the tree without a
  // current item.
  QTreeWidgetItem* familyItem(const std::string& name) const {
    for (int i = 0; i < order->tree()->topLevelItemCount(); ++i)
      if (order->tree()->topLevelItem(i)->text(0).toStdString() == name) return order->tree()->topLevelItem(i);
    return nullptr;
  }
  std::vector<std::string> treeNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < order->tree()->topLevelItemCount(); ++i)
      out.push_back(order->tree()->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  // Makes the tree the active pane as well as moving its current item, because command 48006
  // depends on the pane: here it opens the family's sheet, while after selectRows() it opens the
  // file's properties.
  void selectFamily(const std::string& name) {
    order->tree()->setCurrentItem(familyItem(name));
    order->setActivePane(order->tree());
    QApplication::processEvents();
  }
  COrderList* list() const { return order->listPane()->list(); }
  // Works on the rows now in the list, so the family has to be selected first. A name without a
  // row is skipped silently, and the list pane becomes the active one.
  void selectRows(const std::vector<std::string>& names) {
    list()->clearSelection();
    for (int r = 0; r < list()->count(); ++r)
      for (const auto& n : names)
        if (list()->FileAt(r)->GetName() == n) list()->item(r)->setSelected(true);
    order->setActivePane(order->listPane());
  }
  static std::vector<int> positions(const FamilyWorkList& work) {
    std::vector<int> out;
    for (const auto& e : work) out.push_back(e->position);
    return out;
  }
  // Controls carry their numeric id as Qt object name, so id 14034 is looked up as "14034". The
  // result is null when the widget has no such button.
  static QPushButton* button(QWidget* w, int id) { return w->findChild<QPushButton*>(QString::number(id)); }

  // Takes the handler for the dialog the next command opens and records the template ids of those
  // shown. The Priority Properties sheet is recorded as 0.
  ScriptedDialogs dialogs;
  // Fetched from the frame in SetUp() and not deleted by the fixture.
  COrderView* order = nullptr;
};

// ---- New Priority

TEST_F(OrderDialogsTest, NewPriorityOpensOnTopWithAFreeColourAndRebuildsEvenAfterCancel) {
  openLayout();
  // Maroon and purple are taken on purpose: the colour offered for the new priority has to be one
  // no family uses, and olive is the one expected below.
  db()->GetFamilyAt(1)->SetColor(std::int32_t(rgb(128, 0, 0)));    // maroon
  db()->GetFamilyAt(2)->SetColor(std::int32_t(rgb(128, 0, 128)));  // purple
  reload();
  // Renamed behind the view's back: only a rebuild shows it.
  db()->GetFamilyAt(2)->SetName("Renamed");
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    EXPECT_EQ(dlg.list()->currentRow(), 0);
    EXPECT_EQ(dlg.list()->familyAt(0)->name, "New Priority");
    // Four rows: the new entry, the two families of the layout and the normal one.
    EXPECT_EQ(dlg.list()->count(), 4);
    EXPECT_FALSE(dlg.upButton()->isEnabled());
    EXPECT_TRUE(dlg.downButton()->isEnabled());
    EXPECT_EQ(dlg.colourCombo()->GetSelectedColor(), rgb(128, 128, 0));  // olive
    EXPECT_EQ(dlg.nameEdit()->text(), "New Priority");
    // Only the new entry may be dragged.
    EXPECT_TRUE(dlg.OnFamilyDragQuery(*dlg.list(), 0));
    EXPECT_FALSE(dlg.OnFamilyDragQuery(*dlg.list(), 1));
    EXPECT_FALSE(dlg.OnFamilyDragQuery(*dlg.list(), 2));
    shot("order_new_priority", &dlg);
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{14004});
  EXPECT_EQ(db()->GetFamilyCountPositive(), 2);
  // The new name appears although the dialog was cancelled and nothing else refreshed the tree, so
  // the command itself rebuilds it. The family count of 2 above shows that Cancel added nothing.
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Renamed", "Normal priority"}));
}

// A name typed into "Name:" shows in the new family's row as it is typed (and as a screen reader
// reads the row), in New Priority and on the sheet's "Priority" page alike, without a move.
TEST_F(OrderDialogsTest, ATypedNameShowsInTheRowAsItIsTyped) {
  openLayout();
  reload();
  // Sends one key press per character instead of calling setText(), so the field goes through each
  // intermediate text as it does for a user. selectAll() makes the first character replace the old
  // name. The key code can be 0 because the event carries the character as text.
  auto type = [](QLineEdit& edit, const QString& text) {
    edit.setFocus();
    edit.selectAll();
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&edit, &press);
    }
  };
  // Returns the visible text and the accessible text of a row together, so one comparison catches
  // either of them lagging behind the name field.
  auto rowTexts = [](CFamilyList& list, int row) {
    return QStringList{list.item(row)->text(), list.item(row)->data(Qt::AccessibleTextRole).toString()};
  };
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    type(*dlg.nameEdit(), QStringLiteral("Fast"));
    EXPECT_EQ(rowTexts(*dlg.list(), 0), (QStringList{"Fast", "Fast"}));
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
  selectFamily("Faster Access");
  dialogs.answer([&](ui::CDialog& d) {
    CPriorityEditPage* page = dynamic_cast<CPriorityProperty&>(d).editPage();
    type(*page->nameEdit(), QStringLiteral("Quicker"));
    // "Faster Access" is the second family, hence row 1 on the sheet, whereas the new entry in the
    // dialog above sits in row 0.
    EXPECT_EQ(rowTexts(*page->list(), 1), (QStringList{"Quicker", "Quicker"}));
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48006));
}

TEST_F(OrderDialogsTest, NewPriorityMovedBelowNormalTakesMinusOneAndRenumbersTheOthers) {
  openLayout();
  addBelow("Slow", -1);
  addBelow("Slower", -2);
  reload();
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    dlg.nameEdit()->setText("Urgent");
    // Three steps take the new entry from row 0 past Fastest, Faster and the normal family to row
    // 3. The first place below normal is -1, so "Slow" has to go from -1 to -2 and "Slower" from
    // -2 to -3, while the positive families keep 1 and 2.
    for (int i = 0; i < 3; ++i) dlg.downButton()->click();
    EXPECT_EQ(dlg.newIndex(), 3);
    EXPECT_EQ(dlg.list()->familyAt(2)->name, "Normal priority");
    EXPECT_TRUE(dlg.upButton()->isEnabled());
    dlg.OnOK();
    EXPECT_EQ(dlg.newPosition(), -1);
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
  ASSERT_EQ(db()->GetFamilyCountNegative(), 3);
  EXPECT_EQ(db()->GetFamilyAt(-1)->GetName(), "Urgent");
  EXPECT_EQ(db()->GetFamilyAt(-2)->GetName(), "Slow");
  EXPECT_EQ(db()->GetFamilyAt(-3)->GetName(), "Slower");
  EXPECT_EQ(db()->GetFamilyAt(1)->GetName(), "Fastest Access");
  EXPECT_EQ(db()->GetFamilyAt(2)->GetName(), "Faster Access");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Faster Access", "Normal priority", "Urgent",
                                                   "Slow", "Slower"}));
}

TEST_F(OrderDialogsTest, NewPriorityMoveButtonsRenumberTheWorkList) {
  openLayout();
  addBelow("Slow", -1);
  reload();
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    std::vector<int> seen;
    dlg.downButton()->click();  // below Fastest
    dlg.downButton()->click();  // below Faster
    dlg.downButton()->click();  // below normal
    for (int r = 0; r < dlg.list()->count(); ++r) seen.push_back(dlg.list()->familyAt(r)->position);
    // Read from top to bottom: Fastest 1, Faster 2, normal 0, the new entry -1, and "Slow" pushed
    // from -1 to -2. Numbers count up to the normal entry and start again at -1 below it.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, -1, -2}));
    dlg.downButton()->click();  // last
    EXPECT_FALSE(dlg.downButton()->isEnabled());
    // The normal entry does not move: a beep.
    int beeps = 0;
    COrderView::setBeeper([&] { ++beeps; });
    // Row 2 holds the normal entry at this point. MoveEntry takes the source row first and the
    // target second.
    dlg.MoveEntry(2, 0);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(dlg.list()->familyAt(2)->name, "Normal priority");
    // Dropped by the list (message 2026) on top: first again.
    dlg.OnFamilyMove(*dlg.list(), 0, 4);
    EXPECT_EQ(dlg.newIndex(), 0);
    EXPECT_EQ(dlg.list()->familyAt(0)->position, 1);
    EXPECT_EQ(dlg.GetNewPosition(), 1);
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
}

TEST_F(OrderDialogsTest, NewPriorityRefusesANameAnotherFamilyHasInAnyLetterCase) {
  openLayout();
  // The first name repeats an existing one exactly, and the other two differ from theirs in letter
  // case alone. The last is the normal family's, which counts as taken too.
  for (const char* name : {"Fastest Access", "FASTEST ACCESS", "normal PRIORITY"}) {
    // Cleared on each pass, so the check for exactly one message box does not count the box of the
    // previous name.
    boxes.clear();
    dialogs.answer([&](ui::CDialog& d) {
      auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
      dlg.nameEdit()->setText(QString::fromUtf8(name));
      dlg.OnOK();  // refused: the dialog stays
      return int(ui::IDCANCEL);
    });
    ASSERT_TRUE(frame->executeCommand(48004));
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{14013}) << name;
    // The message quotes the name as it was typed, not as the other family spells it.
    EXPECT_EQ(boxes.shown().at(0).text,
              QStringLiteral("The name \"%1\" is already used for another priority level.  Please use a unique name.")
                  .arg(QString::fromUtf8(name)));
    EXPECT_EQ(db()->GetFamilyCountPositive(), 2) << name;
  }
}

TEST_F(OrderDialogsTest, NewPriorityThatTheDatabaseRefusesChangesNoOtherFamily) {
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  Family* faster = db()->GetFamilyAt(2);
  const auto fastestColour = fastest->GetColor(), fasterColour = faster->GetColor();
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    // A family the dialog's list does not know takes the name first.
    EXPECT_TRUE(db()->AddFamily("LATE"));
    dlg.nameEdit()->setText("late");
    // One step down asks for position 2, so "Faster Access" would have to move to 3. If the others
    // were renumbered before the refusal was noticed, the pointer checks below would fail.
    dlg.downButton()->click();
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
  ASSERT_EQ(db()->GetFamilyCountPositive(), 3);
  EXPECT_EQ(db()->GetFamilyAt(1), fastest);
  EXPECT_EQ(db()->GetFamilyAt(2), faster);
  EXPECT_EQ(db()->GetFamilyAt(3)->GetName(), "LATE");
  EXPECT_EQ(fastest->GetColor(), fastestColour);
  EXPECT_EQ(faster->GetColor(), fasterColour);
  // The colour chosen in the dialog must not end up on the family that happens to hold the name.
  EXPECT_EQ(db()->GetFamilyAt(3)->GetColor(), 0);
}

TEST_F(OrderDialogsTest, NewPriorityWithoutDatabaseGoesToTheDocumentsList) {
  ASSERT_EQ(db(), nullptr);
  reload();
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CNewPriorityDlg&>(d);
    dlg.nameEdit()->setText("Prepared");
    dlg.downButton()->click();  // between the two document families
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(48004));
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Prepared", "Faster Access", "Normal priority"}));
  CDataPrefs& prefs = doc->dataPrefs();
  ASSERT_EQ(prefs.GetSize(), 3);
  // Collected into a map because the test fixes each family's position, not the order in which the
  // document stores them. The new level takes 2 and "Faster Access" moves on to 3.
  std::map<std::string, int> byName;
  for (int i = 0; i < prefs.GetSize(); ++i) byName[prefs.GetAt(i).name] = prefs.GetAt(i).position;
  EXPECT_EQ(byName, (std::map<std::string, int>{{"Fastest Access", 1}, {"Prepared", 2}, {"Faster Access", 3}}));
  EXPECT_TRUE(doc->IsModified());
}

// ---- the default levels

TEST_F(OrderDialogsTest, SaveAsDefaultsWritesExactlyTheLevelsAndCancelKeepsThem) {
  openLayout();
  db()->GetFamilyAt(1)->SetColor(std::int32_t(rgb(0, 128, 0)));  // green
  addBelow("Slow", -1);
  reload();
  // A level left from an earlier save. The sheet has no third positive family, so saving must
  // remove this entry rather than write over it.
  profile->writeString(kLevels, "Priority3", "000000ff OLD");
  dialogs.answer([&](ui::CDialog& d) {
    auto& sheet = dynamic_cast<CPriorityProperty&>(d);
    CPriorityEditPage* page = sheet.editPage();
    // "Faster Access" (started on) moves up: positions 2, 1 from the top become 1, 2.
    EXPECT_EQ(sheet.editedIndex(), 1);
    page->upButton()->click();
    EXPECT_EQ(positions(sheet.list()), (std::vector<int>{1, 2, 0, -1}));
    // Forgets the writes made so far, including the stale level above, so the comparison below
    // sees just those of the defaults button.
    profile->clearWrites();
    page->defaultsButton()->click();
    return int(ui::IDCANCEL);
  });
  selectFamily("Faster Access");
  ASSERT_TRUE(frame->executeCommand(48006));
  ASSERT_EQ(dialogs.shown, std::vector<unsigned>{0});
  std::vector<std::pair<std::string, std::string>> written;
  for (const auto& w : profile->writes()) written.push_back({w.entry, w.value.text});
  // Each value is the colour as eight hex digits, a space and the name, with red in the lowest
  // byte: rgb(0, 128, 0) gives 00008000. The moved order is what gets saved, so "Faster Access" is
  // Priority1 although the sheet is then cancelled.
  EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{{"Priority1", "00800000 Faster Access"},
                                                                       {"Priority2", "00008000 Fastest Access"},
                                                                       {"Priority-1", "00000000 Slow"}}));
  EXPECT_FALSE(profile->has(kLevels, "Priority3"));
  // Cancel left the database as it was, and the saved levels stay.
  EXPECT_EQ(db()->GetFamilyAt(1)->GetName(), "Fastest Access");
  EXPECT_EQ(profile->getString(kLevels, "Priority1", ""), "00800000 Faster Access");

  // A new document's view reads them.
  doc->SetModifiedFlag(false);
  ASSERT_TRUE(frame->executeCommand(57600));  // File New
  QApplication::processEvents();
  ASSERT_EQ(db(), nullptr);
  // The new tree follows the saved levels: the positive ones, then normal, then "Slow" from
  // Priority-1.
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Faster Access", "Fastest Access", "Normal priority", "Slow"}));
}

TEST(DefaultLevels, SaveDeletesTheSectionFirstAndSkipsNormalAndFixed) {
  discforge::preferences::MemoryProfile p;
  p.writeString(kLevels, "Priority5", "00000000 GONE");
  FamilyWorkList work;
  auto add = [&](const char* name, std::uint32_t colour, int position) {
    work.push_back(std::make_unique<CFamilyHelper>(name, colour));
    work.back()->position = position;
  };
  // The fixed entry's position is 100000, so without the exception it would be stored as
  // Priority100000. The normal entry would likewise become Priority0. Both keys are checked below.
  add("FIXED", 0xFF, kFixedEntryPosition);
  add("TOP", rgb(0, 128, 0), 1);
  add("Normal", 0xFFFFFF, 0);
  add("LOW", rgb(255, 0, 0), -1);
  EXPECT_TRUE(SaveDefaultLevels(p, work));
  EXPECT_FALSE(p.has(kLevels, "Priority5"));
  EXPECT_EQ(p.getString(kLevels, "Priority1", ""), "00008000 TOP");
  EXPECT_EQ(p.getString(kLevels, "Priority-1", ""), "000000ff LOW");
  EXPECT_FALSE(p.has(kLevels, "Priority0"));
  EXPECT_FALSE(p.has(kLevels, "Priority100000"));
}

// ---- Priority Properties

TEST_F(OrderDialogsTest, PropertiesKeepNormalAndFixedReadOnlyAndTheFixedCopyAt100000) {
  openLayout();
  addFiles({"PINNED.DAT"});
  // The sizes feed the totals on the "Files" page: normal holds 3 files of 10 bytes, 30 in all,
  // and the others are the pinned file with 100 bytes plus two of 400, giving 3 files and 900
  // bytes.
  addFiles({"A1", "A2"}, db()->GetFamilyAt(1), 400);
  addFiles({"N1", "N2", "N3"}, nullptr, 10);
  // A fixed block number takes the file out of the normal family and into the fixed one, which
  // then appears as an extra row on top of the tree. A result of 0 means it was accepted.
  ASSERT_EQ(fileAt("\\PINNED.DAT")->SetFixedLBN(400), 0);
  reload();
  ASSERT_EQ(treeNames().size(), 4u);
  // Read from the tree, so the test does not depend on how the fixed family is labelled.
  const std::string fixedName = treeNames().at(0);

  // The fixed family on top: read only.
  dialogs.answer([&](ui::CDialog& d) {
    auto& sheet = dynamic_cast<CPriorityProperty&>(d);
    CPriorityEditPage* page = sheet.editPage();
    EXPECT_FALSE(page->editable);
    EXPECT_FALSE(page->nameEdit()->isEnabled());
    EXPECT_FALSE(page->colourCombo()->isEnabled());
    EXPECT_FALSE(page->upButton()->isEnabled());
    EXPECT_FALSE(page->downButton()->isEnabled());
    EXPECT_FALSE(sheet.applyButton()->isVisible());
    // Another entry moved above the fixed copy: the copy keeps 100000.
    page->MoveEntry(2, 0);
    page->Renumber();
    // The rows were fixed, Fastest, Faster, normal. Moving row 2 to row 0 gives Faster, fixed,
    // Fastest, normal, and the numbering passes over the fixed copy: 1, 100000, 2, 0.
    EXPECT_EQ(positions(sheet.list()), (std::vector<int>{1, kFixedEntryPosition, 2, 0}));
    return int(ui::IDCANCEL);
  });
  selectFamily(fixedName);
  ASSERT_TRUE(frame->executeCommand(48006));

  // The normal family: read only; its "Files" page counts the others.
  dialogs.answer([&](ui::CDialog& d) {
    auto& sheet = dynamic_cast<CPriorityProperty&>(d);
    EXPECT_FALSE(sheet.editPage()->editable);
    EXPECT_FALSE(sheet.editPage()->nameEdit()->isEnabled());
    shot("order_priority_page", &sheet);
    // Page 1 is the one with the counts. It is made active before its texts are read.
    EXPECT_TRUE(sheet.SetActivePage(1));
    CPriorityInfoPage* info = sheet.infoPage();
    EXPECT_EQ(info->text(14012), "Normal priority");
    EXPECT_EQ(info->text(14013), "3");
    EXPECT_EQ(info->text(14014), "30 bytes");
    EXPECT_EQ(info->text(14015), "3");  // the fixed file and A1, A2
    EXPECT_EQ(info->text(14016), "900 bytes");
    EXPECT_EQ(info->text(14017), "0");
    EXPECT_EQ(info->text(14018), "0 bytes");
    shot("order_priority_files_page", &sheet);
    return int(ui::IDCANCEL);
  });
  selectFamily("Normal priority");
  ASSERT_TRUE(frame->executeCommand(48006));
}

TEST_F(OrderDialogsTest, PropertiesOfAnEmptyLayoutsNormalFamilyShowNoFiles) {
  openLayout();
  dialogs.answer([&](ui::CDialog& d) {
    auto& sheet = dynamic_cast<CPriorityProperty&>(d);
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.infoPage()->text(14013), "0");
    EXPECT_EQ(sheet.infoPage()->text(14014), "0 bytes");
    return int(ui::IDCANCEL);
  });
  selectFamily("Normal priority");
  ASSERT_TRUE(frame->executeCommand(48006));
}

TEST_F(OrderDialogsTest, PropertiesOkRenamesRecoloursAndMovesTheFamily) {
  openLayout();
  dialogs.answer([&](ui::CDialog& d) {
    auto& sheet = dynamic_cast<CPriorityProperty&>(d);
    CPriorityEditPage* page = sheet.editPage();
    EXPECT_TRUE(page->editable);
    page->nameEdit()->setText("Quick");
    page->colourCombo()->SelectColor(rgb(0, 128, 128));
    // One step down swaps the family with "Faster Access", so the new name and colour must be
    // found at position 2 afterwards.
    page->downButton()->click();
    sheet.OnOK();
    return int(ui::IDOK);
  });
  selectFamily("Fastest Access");
  ASSERT_TRUE(frame->executeCommand(48006));
  EXPECT_EQ(db()->GetFamilyAt(1)->GetName(), "Faster Access");
  EXPECT_EQ(db()->GetFamilyAt(2)->GetName(), "Quick");
  EXPECT_EQ(std::uint32_t(db()->GetFamilyAt(2)->GetColor()), rgb(0, 128, 128));
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Faster Access", "Quick", "Normal priority"}));
}

// ---- Find Files

TEST(FindFilesMatch, PatternsAsTheDialogTakesThem) {
  // The rules differ from a shell's: a star does not cross a dot, so "*.*" needs exactly one dot
  // and "*" takes just names without one. A question mark stands for exactly one character, which
  // is why "?EADME.TXT" rejects "README.TX". Letter case is ignored, and an empty pattern matches
  // nothing.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", false},
      {"*.*", "A.B.C", false},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"?EADME.TXT", "README.TXT", true},
      {"?EADME.TXT", "README.TX", false},
      {"*.txt", "readme.TXT", true},
      {"R*.T?T", "README.TXT", true},
      {"", "README", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchName(c.name, c.pattern), c.match) << c.pattern << " " << c.name;
}

TEST_F(OrderDialogsTest, FindFilesFindsByPatternSortedAndItsButtonsFollowTheList) {
  openLayout();
  addFiles({"README.TXT", "README", "A.B.C", "ZED.TXT"});
  addFiles({"B.DOC"}, db()->GetFamilyAt(1));
  reload();
  auto names = [](CFindFilesDlg& dlg) {
    std::vector<std::string> out;
    for (FNode* f : dlg.resultFiles()) out.push_back(f->GetName());
    return out;
  };
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CFindFilesDlg&>(d);
    // "&Named:" takes the user to the name field.
    EXPECT_EQ(ui::WindowFaults(dlg), QStringList());
    EXPECT_EQ(dlg.nameEdit()->text(), "*.*");
    EXPECT_EQ(dlg.buttonMask(), 0);
    dlg.OnFindNow();
    // README has no dot and A.B.C has two, so "*.*" leaves both out. B.DOC belongs to another
    // family than the rest, yet it is sorted in with them by name.
    EXPECT_EQ(names(dlg), (std::vector<std::string>{"B.DOC", "README.TXT", "ZED.TXT"}));
    EXPECT_EQ(dlg.buttonMask(), CFindFilesDlg::kSelectAll | CFindFilesDlg::kChangePriority);
    dlg.OnSelectAll();
    // With every result selected, Select All gives way to Deselect All. Once nothing is selected,
    // changing the priority is no longer offered either.
    EXPECT_EQ(dlg.buttonMask(), CFindFilesDlg::kDeselectAll | CFindFilesDlg::kChangePriority);
    shot("order_find_files", &dlg);
    dlg.OnDeselectAll();
    EXPECT_EQ(dlg.buttonMask(), CFindFilesDlg::kSelectAll);
    dlg.nameEdit()->setText("*");
    dlg.OnFindNow();
    EXPECT_EQ(names(dlg), std::vector<std::string>{"README"});
    dlg.nameEdit()->setText("?EADME.TXT");
    dlg.OnFindNow();
    EXPECT_EQ(names(dlg), std::vector<std::string>{"README.TXT"});
    dlg.nameEdit()->setText("NOTHING");
    dlg.OnFindNow();
    EXPECT_TRUE(names(dlg).empty());
    EXPECT_EQ(dlg.buttonMask(), 0);
    // An empty pattern does nothing.
    dlg.nameEdit()->setText("");
    dlg.OnFindNow();
    EXPECT_EQ(dlg.buttonMask(), 0);
    return int(ui::IDCANCEL);
  });
  // Renamed behind the view's back: closing the dialog rebuilds the tree.
  db()->GetFamilyAt(2)->SetName("Renamed");
  ASSERT_TRUE(frame->executeCommand(48002));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{14010});
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Renamed", "Normal priority"}));
}

TEST_F(OrderDialogsTest, FindFilesStopKeepsWhatWasFound) {
  openLayout();
  std::vector<std::string> many;
  // Two hundred names, all matched by the default pattern "*.*", give the search enough work to be
  // interrupted halfway.
  for (int i = 0; i < 200; ++i) many.push_back("F" + std::to_string(1000 + i) + ".TXT");
  addFiles(many);
  reload();
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CFindFilesDlg&>(d);
    int calls = 0;
    // The hook is called while the search is running, when Stop is the sole button available.
    // Pressing it on the second call lets some files be found first.
    CFindFilesDlg::setProcessHook([&](CFindFilesDlg& f) {
      ++calls;
      EXPECT_EQ(f.buttonMask(), CFindFilesDlg::kStop);
      if (calls == 2) button(&f, 14034)->click();  // "Stop"
    });
    dlg.OnFindNow();
    // Removed before the counter it captures by reference goes out of scope.
    CFindFilesDlg::setProcessHook(nullptr);
    const auto found = dlg.resultFiles().size();
    // Just the bounds are checked, since how many files are found between two calls of the hook is
    // not fixed here.
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, 200u);
    EXPECT_FALSE(dlg.searching());
    // The buttons wait for the list's selection.
    EXPECT_EQ(dlg.buttonMask(), CFindFilesDlg::kStop);
    dlg.results()->item(0)->setSelected(true);
    EXPECT_EQ(dlg.buttonMask(),
              CFindFilesDlg::kSelectAll | CFindFilesDlg::kDeselectAll | CFindFilesDlg::kChangePriority);
    EXPECT_EQ(dlg.resultFiles().size(), found);
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48002));
}

// ---- Re-order

TEST_F(OrderDialogsTest, ReorderSortsByEachKeyInBothDirections) {
  openLayout();
  // name, size, time
  addFiles({"B.DOC"}, nullptr, 300, 1000);
  addFiles({"A.TXT"}, nullptr, 100, 3000);
  addFiles({"NODOT"}, nullptr, 200, 2000);
  addFiles({"C.TXT"}, nullptr, 200, 3000);
  Family* normal = db()->GetFamilyAt(0);
  std::vector<FNode*> files;
  for (const char* n : {"B.DOC", "A.TXT", "NODOT", "C.TXT"}) files.push_back(fileAt(std::string("\\") + n));
  // Key 0 sorts by name, 1 by extension with none first, 2 by size and 3 by time. Equal values
  // fall back to the name. Direction 1 is the exact reverse, ties included: sizes 200 and 200 give
  // C.TXT, NODOT in one direction and NODOT, C.TXT in the other.
  struct Case {
    int key, direction;
    std::vector<std::string> expected;
  } cases[] = {
      {0, 0, {"A.TXT", "B.DOC", "C.TXT", "NODOT"}}, {0, 1, {"NODOT", "C.TXT", "B.DOC", "A.TXT"}},
      {1, 0, {"NODOT", "B.DOC", "A.TXT", "C.TXT"}}, {1, 1, {"C.TXT", "A.TXT", "B.DOC", "NODOT"}},
      {2, 0, {"A.TXT", "C.TXT", "NODOT", "B.DOC"}}, {2, 1, {"B.DOC", "NODOT", "C.TXT", "A.TXT"}},
      {3, 0, {"A.TXT", "C.TXT", "NODOT", "B.DOC"}},  // newest first, equal times by name
      {3, 1, {"B.DOC", "NODOT", "C.TXT", "A.TXT"}},
  };
  (void)normal;
  for (const auto& c : cases) {
    // A fresh copy per case, so no sort starts from the result of the one before.
    std::vector<FNode*> sorted = files;
    SortFiles(sorted, c.key, c.direction);
    std::vector<std::string> got;
    for (FNode* f : sorted) got.push_back(f->GetName());
    EXPECT_EQ(got, c.expected) << "key " << c.key << " direction " << c.direction;
  }
}

TEST_F(OrderDialogsTest, ReorderCommandPlacesTheSortedFilesOnTheSelectedRows) {
  openLayout();
  addFiles({"D1", "Z9", "X1", "M5", "A0"});
  reload();
  selectFamily("Normal priority");
  selectRows({"Z9", "X1", "A0"});
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CReorderFilesDlg&>(d);
    EXPECT_TRUE(dlg.keyButton(0)->isChecked());
    EXPECT_TRUE(dlg.directionButton(0)->isChecked());
    shot("order_reorder_files", &dlg);
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(48003));
  // The selected files held places 1, 2 and 4. Sorted by name they are A0, X1, Z9 and go back into
  // those same places, while D1 and M5 stay where they were.
  EXPECT_EQ(familyNames(db()->GetFamilyAt(0)), (std::vector<std::string>{"D1", "A0", "X1", "M5", "Z9"}));
  std::vector<std::string> rows;
  for (int r = 0; r < list()->count(); ++r) rows.push_back(list()->FileAt(r)->GetName());
  EXPECT_EQ(rows, (std::vector<std::string>{"D1", "A0", "X1", "M5", "Z9"}));
  EXPECT_TRUE(doc->IsModified());
}

// ---- File Priority

TEST_F(OrderDialogsTest, ChangePriorityAfterTheThirdRowGivesPositionsThreeAndOn) {
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  addFiles({"T0", "T1", "T2", "T3"}, fastest);
  addFiles({"M1", "M2"});
  reload();
  selectFamily("Normal priority");
  selectRows({"M1", "M2"});
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CFilePriorityDlg&>(d);
    EXPECT_TRUE(dlg.placeButton(0)->isChecked());
    EXPECT_EQ(dlg.tree()->topLevelItemCount(), 3);
    EXPECT_EQ(dlg.list()->count(), 4);  // the first family's files
    EXPECT_EQ(dlg.list()->firstNumber(), 1);
    dlg.tree()->setCurrentItem(dlg.tree()->topLevelItem(2));
    // Numbers run on through the families: four files in Fastest and none in Faster, so the normal
    // family starts at 5.
    EXPECT_EQ(dlg.list()->firstNumber(), 5);
    dlg.tree()->setCurrentItem(dlg.tree()->topLevelItem(0));
    // Row 2 is T2. With the "after" button the moved files take positions 3 and 4, keep their own
    // order, and push T3 to 5.
    dlg.list()->setCurrentRow(2);
    dlg.placeButton(1)->setChecked(true);
    shot("order_file_priority", &dlg);
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(44020));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{14012});
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"T0", "T1", "T2", "M1", "M2", "T3"}));
  EXPECT_TRUE(familyNames(db()->GetFamilyAt(0)).empty());
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(OrderDialogsTest, ChangePriorityWithoutAChoiceMovesNothingOrAppends) {
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  addFiles({"T0", "T1"}, fastest);
  addFiles({"M1", "M2"});
  reload();
  // No family selected: nothing moves.
  selectFamily("Normal priority");
  selectRows({"M1"});
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CFilePriorityDlg&>(d);
    // Without a current family there is no destination, so OK has to leave M1 where it is. The
    // second half of the test still finds it in the normal family.
    dlg.tree()->setCurrentItem(nullptr);
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(44020));
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"T0", "T1"}));
  // "Before" with no file selected: to the family's end, in their order.
  selectFamily("Normal priority");
  selectRows({"M1", "M2"});
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CFilePriorityDlg&>(d);
    // The family stays chosen here and only the place within it is missing, which is enough to
    // append.
    dlg.list()->clearSelection();
    dlg.OnOK();
    return int(ui::IDOK);
  });
  ASSERT_TRUE(frame->executeCommand(44020));
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"T0", "T1", "M1", "M2"}));
}

// ---- File Properties

// The family chosen in the tree, then a row chosen in the list as a click chooses it: Item >
// Properties shows that file's properties, not the family's.
TEST_F(OrderDialogsTest, PropertiesAfterAClickInTheListShowTheFile) {
  openLayout();
  addFiles({"A1", "A2"});
  reload();
  selectFamily("Normal priority");
  ASSERT_EQ(order->activePane(), order->tree());
  // The window is activated first, since a widget can take the keyboard focus only in the active
  // window. selectRows() is avoided because it would set the active pane itself, and the test is
  // about focus doing that.
  list()->window()->activateWindow();
  list()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), list());
  list()->clearSelection();
  for (int r = 0; r < list()->count(); ++r)
    if (list()->FileAt(r)->GetName() == "A2") list()->item(r)->setSelected(true);
  QString name;
  dialogs.answer([&](ui::CDialog& d) {
    // Should the family's sheet open instead, the cast gives null and the name stays empty, so the
    // checks below report it without the handler throwing.
    if (auto* dlg = dynamic_cast<COrderFilePropsDlg*>(&d)) name = dlg->text(14050);
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(48006));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{14018});
  EXPECT_EQ(name.toStdString(), "A2");
}

TEST_F(OrderDialogsTest, FilePropertiesOfFixedAndImportedFiles) {
  openLayout();
  addFiles({"P1", "P2"});
  addFiles({"N1", "OLD"});
  addFiles({"F1"}, db()->GetFamilyAt(1));
  ASSERT_EQ(fileAt("\\P1")->SetFixedLBN(400), 0);
  ASSERT_EQ(fileAt("\\P2")->SetFixedLBN(300), 0);
  // Marks the file as already on the file system. It stays listed under the normal family, but its
  // properties are read-only and its number shows as 0.
  fileAt("\\OLD")->IsAlreadyOnFSys(1);
  reload();
  Family* fixed = db()->GetFixedFamilyPtr();
  // P2 was given the lower block, so P1's place in the fixed family is asked for instead of
  // assumed. Positions count from 0, and the dialog shows them plus one.
  const int p1 = fixed->GetFilePosition(fileAt("\\P1"));
  ASSERT_GE(p1, 0);

  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<COrderFilePropsDlg&>(d);
    EXPECT_TRUE(dlg.fixed());
    EXPECT_EQ(dlg.pictureId(), 14021u);
    EXPECT_EQ(dlg.numberEdit()->text(), QString::number(p1 + 1));
    EXPECT_FALSE(dlg.numberEdit()->isEnabled());
    EXPECT_FALSE(dlg.familyCombo()->isEnabled());
    EXPECT_EQ(dlg.familyCombo()->count(), 1);
    EXPECT_EQ(dlg.familyCombo()->GetSelectedFamily(), fixed);
    EXPECT_EQ(dlg.text(14050), "P1");
    EXPECT_EQ(dlg.text(14053), "100 bytes");
    shot("order_file_properties", &dlg);
    return int(ui::IDOK);
  });
  selectFamily(treeNames().at(0));
  selectRows({"P1"});
  ASSERT_TRUE(frame->executeCommand(48006));

  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<COrderFilePropsDlg&>(d);
    EXPECT_TRUE(dlg.fixed());
    EXPECT_EQ(dlg.numberEdit()->text(), "0");
    return int(ui::IDOK);
  });
  selectFamily("Normal priority");
  selectRows({"OLD"});
  ASSERT_TRUE(frame->executeCommand(48006));

  // An ordinary file: numbered after the fixed family and the families above.
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<COrderFilePropsDlg&>(d);
    EXPECT_FALSE(dlg.fixed());
    EXPECT_EQ(dlg.pictureId(), 14020u);
    const int n1 = db()->GetFamilyAt(0)->GetFilePosition(fileAt("\\N1"));
    // Two fixed files, one in Fastest, none in Faster, then the place within the normal family
    // counted from 1. With n1 at 0 the field reads 4.
    EXPECT_EQ(dlg.numberEdit()->text(), QString::number(2 + 1 + n1 + 1));
    // The two positive families and the normal one. The fixed family is not offered as a
    // destination for an ordinary file.
    EXPECT_EQ(dlg.familyCombo()->count(), 3);
    EXPECT_EQ(dlg.familyCombo()->GetSelectedFamily(), db()->GetFamilyAt(0));
    return int(ui::IDOK);
  });
  // The list still shows the normal family from the previous step, so no family needs selecting
  // again.
  selectRows({"N1"});
  ASSERT_TRUE(frame->executeCommand(48006));
}

// A family box selects by identity: the default when none is named, nothing for a family it does
// not offer (never the first row), the fixed family only where it is offered.
TEST_F(OrderDialogsTest, FamilyBoxSelectsOnlyAFamilyItOffers) {
  openLayout();
  Family* normal = db()->GetFamilyAt(0);
  Family* fixed = db()->GetFixedFamilyPtr();
  // The flags decide which families are rows of the box. A null select asks for the default, which
  // is the normal family where it is offered and nothing otherwise.
  struct Case {
    const char* what;
    int flags;
    Family* select;
    Family* expected;
  } cases[] = {{"default", CFamilyCombo::kOthers | CFamilyCombo::kNormal, nullptr, normal},
               {"fixed, not offered", CFamilyCombo::kOthers | CFamilyCombo::kNormal, fixed, nullptr},
               {"fixed, offered", CFamilyCombo::kFixed | CFamilyCombo::kOthers | CFamilyCombo::kNormal, fixed, fixed},
               {"no default, none named", CFamilyCombo::kOthers, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFamilyCombo combo;
    combo.FillWithOptions(db(), c.select, c.flags);
    EXPECT_EQ(combo.GetSelectedFamily(), c.expected);
    // An empty choice must also leave the box without a current row, so that it does not display a
    // family it does not report.
    EXPECT_EQ(combo.currentIndex() < 0, c.expected == nullptr);
  }
}

// "&Help" of New Priority and File Priority opens the program's section of the help page.
TEST_F(OrderDialogsTest, HelpOpensTheHelpPage) {
  openLayout();
  addFiles({"M1", "M2"});
  reload();
  selectFamily("Normal priority");
  // File Priority works on selected files, so a row is chosen before command 44020. New Priority
  // does not need it.
  selectRows({"M1"});
  std::vector<QUrl> opened;
  // A named object, so that it lasts until the end of the test and collects the addresses from
  // both dialogs.
  const ui::testing::HelpRecorder recording(opened);
  for (unsigned command : {44020u, 48004u}) {
    dialogs.answer([](ui::CDialog& d) {
      // The help button does not have the same id in both dialogs, so the second one is tried when
      // the first is not found.
      auto* help = d.findChild<QPushButton*>(QStringLiteral("57669"));
      if (!help) help = d.findChild<QPushButton*>(QStringLiteral("9"));
      EXPECT_NE(help, nullptr) << d.templateId();
      if (help) help->click();
      return int(ui::IDCANCEL);
    });
    EXPECT_TRUE(frame->executeCommand(command)) << command;
  }
  // One address per dialog. The count is asserted first, since the loop below would pass without
  // checking anything if none had been opened.
  ASSERT_EQ(opened.size(), 2u);
  for (const QUrl& url : opened) EXPECT_EQ(url.fragment(), "discforge") << url.toString().toStdString();
}

}  // namespace
