// Editing the data layout from the "Data Files" tab: Move, Copy and label editing.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <chrono>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/shell/vbt_services.h"
#include "model/database/family.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/ui_requests.h"
#include "ui/core/help.h"
#include "ui/core/testing/ui_testing.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;

namespace {

// Drives the edit commands of the data layout the way a user would and checks the resulting nodes
// by their layout paths. A test builds a layout, chooses the control that counts as last focused,
// queues answers in ScriptedDialogs, then runs a command by its number or calls the view directly.
// Answers must be queued first, because the dialogs open and are answered while the command runs.
// Message boxes gather in `boxes` and dialog numbers in `dialogs.shown`, so a test clears them
// before it compares a later step. Services and hooks that a test installs are put back before it
// ends, since they outlive the test's locals.
constexpr unsigned kMove = 44013, kCopy = 44014, kRename = 44015, kChangePriority = 44020, kProperties = 44021;

// Records the hints other views receive.
class HintSpy : public ui::CView {
 public:
  // Only the hint is kept, in order of arrival, so a test can tell both which hints came and how
  // often.
  void OnUpdate(ui::CView*, long hint, platform::CObject*) override { hints.push_back(hint); }
  std::vector<long> hints;
};

// Compares the first column exactly, including case, and gives -1 when no row matches. Most
// callers pass the result straight to topLevelItem, which returns null for -1, so the name must be
// in the list at that moment. Look the row up again after a refresh or a rename.
int rowOf(CDataListCtrl* list, const QString& name) {
  for (int i = 0; i < list->rowCount(); ++i)
    if (list->rowTexts(i).at(0) == name) return i;
  return -1;
}

// Adds the small common layout and the Move/Copy run to the view fixture. buildLayout is not
// called from a SetUp, so a test that needs other files or names can add its own instead.
class EditTest : public DataViewTest {
 protected:
  // \A.TXT .. \D.TXT, \LOCK.TXT (locked), \DEST, \SUB\INNER; the root selected.
  void buildLayout() {
    std::vector<std::string> paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "lock.txt"})
      paths.push_back(makeFile(dir / "in" / n, 10));
    fs::create_directories(dir / "in" / "dest");
    fs::create_directories(dir / "in" / "sub" / "inner");
    paths.push_back((dir / "in" / "dest").string());
    // Only \SUB is handed over; \SUB\INNER enters the layout as part of its tree.
    paths.push_back((dir / "in" / "sub").string());
    // A failing ASSERT leaves only this helper, not the test that called it; the test would go on
    // with an incomplete layout.
    ASSERT_GT(view->AddFiles(paths, false, nullptr, false), 0);
    // The lock belongs to the layout node, so it can only be set once the file has been added.
    fileAt("\\LOCK.TXT")->SetNotDeletable(1);
    view->SelectDirectory(db()->GetRootNode());
    view->RefreshFileList();
  }
  // Runs Move or Copy with the items and target typed in; OK pressed once.
  void runMoveCopy(bool move, const QString& items, const QString& target) {
    // A new script for each run means `shown` starts empty, and the check at the end sees just
    // this command's dialog.
    ScriptedDialogs dialogs;
    dialogs.answer([&](ui::CDialog& d) {
      auto& dlg = static_cast<CMoveCopyItemsDlg&>(d);
      dlg.itemsEdit()->setText(items);
      dlg.targetEdit()->setText(target);
      dlg.OnOK();
      // The answer is IDCANCEL whether or not OnOK took the entries. Accepted entries still take
      // effect, as the callers' layout checks show, and refused ones get no second try.
      return int(ui::IDCANCEL);
    });
    ASSERT_TRUE(frame->executeCommand(move ? kMove : kCopy));
    // The u suffixes are needed: the conditional is no constant expression, so plain ints would be
    // a narrowing conversion inside the braces and would not compile.
    EXPECT_EQ(dialogs.shown, std::vector<unsigned>{move ? 6025u : 6026u});
  }
};

// The parameter is true for Move and false for Copy, so both commands go through one table.
class MoveCopyTest : public EditTest, public ::testing::WithParamInterface<bool> {};

}  // namespace

// The cases share one layout and run in order. A moved file is gone from the root afterwards, so
// no case uses a file that an earlier one has sent away.
TEST_P(MoveCopyTest, ItemsTargetsAndRefusals) {
  const bool move = GetParam();
  buildLayout();
  view->setLastFocus(view->tree());
  // `boxes` lists the expected message boxes and `going` the names that must arrive in \DEST. With
  // "LOCK.TXT C.TXT" the locked file brings up one box, 6058 for Move or 6059 for Copy, while
  // C.TXT still goes. "SUB" to "\SUB\INNER" gives 6015, as the target lies within the item itself.
  struct Case {
    const char* items;
    const char* target;
    std::vector<unsigned> boxes;
    std::vector<std::string> going;
  } cases[] = {
      {"A.TXT, B.TXT", "\\DEST", {}, {"A.TXT", "B.TXT"}},
      {"NOPE.TXT", "\\DEST", {6016}, {}},
      {"*.XYZ", "\\DEST", {6017}, {}},
      {"LOCK.TXT C.TXT", "\\DEST", {move ? 6058u : 6059u}, {"C.TXT"}},
      {"D.TXT", "\\NOWHERE", {6014}, {}},
      {"SUB", "\\SUB\\INNER", {6015}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    boxes.clear();
    // A successful case leaves \DEST selected, and typed item names are looked up in the selected
    // directory, so each case has to return to the root.
    view->SelectDirectory(db()->GetRootNode());
    runMoveCopy(move, c.items, c.target);
    EXPECT_EQ(boxes.shownIds(), c.boxes);
    if (!c.going.empty()) {
      EXPECT_EQ(CDataView::GetNodePath(view->GetSelectedDirectory()), "\\DEST") << "the target is shown";
    }
    for (const std::string& n : c.going) {
      EXPECT_NE(fileAt("\\DEST\\" + n), nullptr);
      // The source is still there after a copy and gone after a move.
      EXPECT_EQ(fileAt("\\" + n) != nullptr, !move);
    }
  }
  // The refused cases have an empty `going`, so the loop checks nothing in the layout for them;
  // these lines make sure that nothing arrived.
  EXPECT_EQ(fileAt("\\DEST\\D.TXT"), nullptr);
  EXPECT_NE(dirAt("\\SUB\\INNER"), nullptr);
  EXPECT_EQ(dirAt("\\SUB\\INNER\\SUB"), nullptr);
  EXPECT_EQ(fileAt("\\DEST\\LOCK.TXT"), nullptr);
  EXPECT_TRUE(doc->IsModified());
}

// The generator turns the parameter into the last part of the test name, giving
// MoveAndCopy/MoveCopyTest.ItemsTargetsAndRefusals/Move and /Copy. Such names must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(MoveAndCopy, MoveCopyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Move" : "Copy"; });

// A Linux user reads and types folders with '/': the dialogs show the folder they start in that
// way ("/" the root) and take a target so typed, from the root.
TEST_F(EditTest, MoveAndCopyShowAndTakeFolderPathsWithSlashes) {
  buildLayout();
  view->setLastFocus(view->tree());
  // Later cases use what earlier ones left: the second puts B.TXT in \SUB\INNER, where the third
  // picks it up, and the first puts A.TXT in \DEST, where the fourth finds it. The fourth also
  // types "SUB/INNER" with \DEST selected and still lands in \SUB\INNER, so a target without a
  // leading slash counts from the root too.
  struct Case {
    bool move;
    const char* from;  // the folder chosen in the tree
    const char* shown;
    const char* items;
    const char* target;
    const char* lands;
  } cases[] = {
      {true, "\\", "/", "A.TXT", "/DEST", "\\DEST\\A.TXT"},
      {false, "\\", "/", "B.TXT", "/SUB/INNER/", "\\SUB\\INNER\\B.TXT"},
      {true, "\\SUB\\INNER", "/SUB/INNER", "B.TXT", "/", "\\B.TXT"},
      {false, "\\DEST", "/DEST", "A.TXT", "SUB/INNER", "\\SUB\\INNER\\A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    boxes.clear();
    // The conversion to std::string makes this a comparison of text; two const char pointers would
    // be compared by address.
    view->SelectDirectory(std::string(c.from) == "\\" ? db()->GetRootNode() : dirAt(c.from));
    ScriptedDialogs dialogs;
    QString shown;
    dialogs.answer([&](ui::CDialog& d) {
      auto& dlg = static_cast<CMoveCopyItemsDlg&>(d);
      // The label is copied while the dialog is open, because the dialog is no longer at hand once
      // the command returns.
      shown = dlg.currentLabel()->text();
      dlg.itemsEdit()->setText(c.items);
      dlg.targetEdit()->setText(c.target);
      dlg.OnOK();
      return int(ui::IDCANCEL);
    });
    ASSERT_TRUE(frame->executeCommand(c.move ? kMove : kCopy));
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_TRUE(boxes.shownIds().empty()) << ::testing::PrintToString(boxes.shownIds());
    EXPECT_NE(fileAt(c.lands), nullptr);
  }
  // A folder that is not there is named as typed.
  boxes.clear();
  view->SelectDirectory(db()->GetRootNode());
  runMoveCopy(true, "C.TXT", "/SUB/NOWHERE");
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6014});
  EXPECT_NE(fileAt("\\C.TXT"), nullptr);
}

// Blanks and commas both separate items in the Move and Copy dialogs, so a name containing either
// must be offered in quotes to be read back as one item.
TEST_F(EditTest, ANameWithASpaceSelectedInTheListMoves) {
  buildLayout();
  fileAt("\\A.TXT")->SetName("MY FILE.TXT");
  fileAt("\\B.TXT")->SetName("X,Y.TXT");
  // The names were changed on the nodes themselves, so the list has to be filled again before its
  // rows can be found by the new names.
  view->RefreshFileList();
  for (int i = 0; i < view->list()->rowCount(); ++i) {
    const QString name = view->list()->rowTexts(i).at(0);
    if (name == "MY FILE.TXT" || name == "X,Y.TXT") view->list()->topLevelItem(i)->setSelected(true);
  }
  // With the list as last focus, the dialog offers the names of the selected rows.
  view->setLastFocus(view->list());
  ScriptedDialogs dialogs;
  QString offered;
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = static_cast<CMoveCopyItemsDlg&>(d);
    offered = dlg.itemsEdit()->text();
    dlg.targetEdit()->setText("\\DEST");
    shot("dataview_move_items", &d);
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(kMove));
  // Each quoted name is followed by a blank. The two names are checked separately, so their order
  // in the edit field does not matter.
  EXPECT_TRUE(offered.contains("\"MY FILE.TXT\" ")) << offered.toStdString();
  EXPECT_TRUE(offered.contains("\"X,Y.TXT\" ")) << offered.toStdString();
  EXPECT_TRUE(boxes.shownIds().empty());
  EXPECT_NE(fileAt("\\DEST\\MY FILE.TXT"), nullptr);
  EXPECT_NE(fileAt("\\DEST\\X,Y.TXT"), nullptr);

  // This run only takes a picture of the Copy dialog: OnOK is not called, so the typed target is
  // not used.
  dialogs.answer([&](ui::CDialog& d) {
    static_cast<CMoveCopyItemsDlg&>(d).targetEdit()->setText("\\SUB");
    shot("dataview_copy_items", &d);
    return int(ui::IDCANCEL);
  });
  view->setLastFocus(view->tree());
  frame->executeCommand(kCopy);
}

TEST_F(EditTest, StarDotStarFindsOnlyNamesWithOneDot) {
  buildLayout();
  DNode* root = db()->GetRootNode();
  fileAt("\\A.TXT")->SetName("README");
  fileAt("\\B.TXT")->SetName("A.B.C");
  std::vector<AllNode*> found;
  // The result is a status, not a count: 2 comes back although three names match. README has no
  // dot and A.B.C has two, so neither fits, nor do the directories DEST and SUB.
  EXPECT_EQ(view->FindItems(root, "*.*", found), 2);
  std::vector<std::string> names;
  for (AllNode* n : found) names.push_back(n->GetName());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C.TXT", "D.TXT", "LOCK.TXT"}));
  // 1 stands for a pattern that matches nothing and 0 for a plain name that is not there, the two
  // cases for which the dialog shows 6017 and 6016. A plain name that is found gives 2, like a
  // matching pattern.
  EXPECT_EQ(view->FindItems(root, "*.Q", found), 1);
  EXPECT_EQ(view->FindItems(root, "NOPE", found), 0);
  EXPECT_EQ(view->FindItems(root, "README", found), 2);
}

TEST_F(EditTest, YesToAllHoldsForOneCommand) {
  buildLayout();
  // The files in \DEST have 30 bytes and their namesakes in the root 10, so the size tells later
  // which of the two is in \DEST.
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) makeFile(dir / "in2" / n, 30);
  // Files are added to the selected directory, so \DEST has to be chosen first.
  view->SelectDirectory(dirAt("\\DEST"));
  view->AddFiles({(dir / "in2" / "a.txt").string(), (dir / "in2" / "b.txt").string(), (dir / "in2" / "c.txt").string()},
                 false, nullptr, false);
  view->SelectDirectory(db()->GetRootNode());
  view->setLastFocus(view->tree());
  ScriptedDialogs dialogs;
  auto moveItems = [&](const char* items) {
    // `items` is captured by value because the script runs when the dialog opens, after moveItems
    // has returned.
    dialogs.answer([items](ui::CDialog& d) {
      auto& dlg = static_cast<CMoveCopyItemsDlg&>(d);
      dlg.itemsEdit()->setText(items);
      dlg.targetEdit()->setText("\\DEST");
      dlg.OnOK();
      return int(ui::IDCANCEL);
    });
  };
  moveItems("A.TXT B.TXT");
  // One answer is queued for two conflicts. A.TXT brings up the question 6012, and B.TXT must then
  // be replaced without a second one.
  dialogs.answer(kIdYesToAll);
  frame->executeCommand(kMove);
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6025, 6012}));
  EXPECT_EQ(fileAt("\\DEST\\A.TXT")->GetSize(), 10);
  EXPECT_EQ(fileAt("\\DEST\\B.TXT")->GetSize(), 10);
  // Mode 0 is the asking state; if the answer outlived the command, the next one would replace
  // files silently.
  EXPECT_EQ(view->replaceMode(), 0);

  dialogs.shown.clear();
  view->SelectDirectory(db()->GetRootNode());
  moveItems("C.TXT");
  dialogs.answer(ui::IDCANCEL);  // "&No"
  frame->executeCommand(kMove);
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6025, 6012})) << "the next command asks again";
  // 30 bytes means that the file in \DEST was kept, and the refused C.TXT must still be in the
  // root.
  EXPECT_EQ(fileAt("\\DEST\\C.TXT")->GetSize(), 30);
  EXPECT_NE(fileAt("\\C.TXT"), nullptr);
}

namespace {

// The open label editor (closed ones are deleted first).
QLineEdit* editorOf(QTreeWidget* control) {
  // A closed editor is deleted through deleteLater and stays a child of the control until that
  // event is handled. Without this line findChild could return the old editor, and the checks for
  // a missing or a restarted one would be wrong.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return control->findChild<QLineEdit*>();
}

// Starts editing, types `text` and presses Return in the editor.
void editLabel(QTreeWidget* control, QTreeWidgetItem* item, const QString& text) {
  control->setCurrentItem(item);
  control->editItem(item, 0);
  QApplication::processEvents();
  auto* edit = editorOf(control);
  // As in any helper, a failure here ends only editLabel; the caller goes on.
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &press);
  // Qt's item delegate queues the commit for the Return key, so the new name is not applied within
  // sendEvent. The second round handles what the first one leaves posted. If the name is refused,
  // the restarted editor is open when this returns.
  QApplication::processEvents();
  QApplication::processEvents();
}

}  // namespace

TEST_F(EditTest, LabelEditingUpperCasesChecksAndRestarts) {
  buildLayout();
  CDataTreeCtrl* tree = view->tree();
  QTreeWidgetItem* sub = tree->GetItemOf(dirAt("\\SUB"));
  view->setLastFocus(tree);
  editLabel(tree, sub, "aaa");
  ASSERT_NE(dirAt("\\AAA"), nullptr);
  EXPECT_EQ(dirAt("\\AAA")->GetName(), "AAA");
  QTreeWidgetItem* root = tree->topLevelItem(0);
  // \SUB stood after \DEST; under its new name AAA it must come first.
  EXPECT_EQ(root->child(0)->text(0), "AAA") << "siblings sorted again";
  EXPECT_EQ(root->child(1)->text(0), "DEST");

  // The typed "dest" is upper-cased before it is compared, so it collides with the existing \DEST.
  editLabel(tree, tree->GetItemOf(dirAt("\\AAA")), "dest");
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6004});
  auto* again = editorOf(tree);
  ASSERT_NE(again, nullptr) << "editing starts again";
  EXPECT_EQ(again->text(), "DEST");
  // The refused text is selected as a whole, so the user's next key replaces it.
  EXPECT_EQ(again->selectedText(), "DEST");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(again, &esc);
  QApplication::processEvents();
  ASSERT_EQ(editorOf(tree), nullptr);

  boxes.clear();
  editLabel(tree, tree->GetItemOf(dirAt("\\AAA")), "one.two.three");
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6005});
  again = editorOf(tree);
  ASSERT_NE(again, nullptr);
  std::string proposal = "ONE.TWO.THREE";
  // The expected proposal comes from the file system object, which changes the string in place, so
  // the test does not depend on how an invalid name is shortened.
  view->GetFileSystem()->MakeDirNameValid(proposal);
  EXPECT_EQ(again->text().toStdString(), proposal);
  QApplication::sendEvent(again, &esc);
  QApplication::processEvents();
  ASSERT_EQ(editorOf(tree), nullptr);
  EXPECT_NE(dirAt("\\AAA"), nullptr);

  // A locked node cannot be renamed.
  boxes.clear();
  view->SelectDirectory(db()->GetRootNode());
  view->setLastFocus(view->list());
  // Every row is set one way or the other, so LOCK.TXT ends up as the only selected row.
  for (int i = 0; i < view->list()->rowCount(); ++i)
    view->list()->topLevelItem(i)->setSelected(view->list()->rowTexts(i).at(0) == "LOCK.TXT");
  // The command itself still runs for a locked node and returns true; the refusal comes as a
  // message box.
  EXPECT_TRUE(frame->executeCommand(kRename));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6060});
}

TEST_F(EditTest, FilePropertiesShowSizeSourceAndApplyChanges) {
  const std::string small = makeFile(dir / "in" / "small.bin", 1024);
  const std::string big = makeFile(dir / "in" / "big.bin", 1025);
  ASSERT_EQ(view->AddFiles({small, big}, false, nullptr, false), 2);
  ScriptedDialogs dialogs;
  struct Seen {
    QString size, location;
    int picture = 0;
    bool priorityEnabled = false;
  } seen;
  // Queues one answer that copies what the dialog shows into `seen`. `png` is captured by value
  // because the answer runs after look has returned; null means no picture is taken.
  auto look = [&](const char* png) {
    dialogs.answer([&seen, this, png](ui::CDialog& d) {
      auto& dlg = static_cast<CFilePropertiesDlg&>(d);
      seen = {dlg.sizeLabel()->text(), dlg.locationLabel()->text(), dlg.pictureLabel()->property("bitmap").toInt(),
              dlg.priorities()->isEnabled()};
      if (png) shot(png, &d);
      return int(ui::IDCANCEL);
    });
  };
  look("dataview_file_properties");
  view->EditNodeProperties(fileAt("\\SMALL.BIN"));
  EXPECT_EQ(seen.size.toStdString(), engine::FormatByteSize(1024));
  EXPECT_EQ(seen.location.toStdString(), small);
  EXPECT_EQ(seen.picture, 6016);
  EXPECT_TRUE(seen.priorityEnabled);
  look(nullptr);
  view->EditNodeProperties(fileAt("\\BIG.BIN"));
  // 1024 bytes appear in the formatted form alone, while 1025 has the exact byte count in front of
  // it.
  EXPECT_EQ(seen.size.toStdString(), "1025 bytes   (" + engine::FormatByteSize(1025) + ")");

  // With an argument this sets the mark, whatever the name suggests. A file so marked has no
  // source path to show, and its priority can no longer be changed.
  fileAt("\\BIG.BIN")->IsAlreadyOnFSys(1);
  look(nullptr);
  view->EditNodeProperties(fileAt("\\BIG.BIN"));
  EXPECT_EQ(seen.location, "Already written to CD");
  EXPECT_EQ(seen.picture, 6018);
  EXPECT_FALSE(seen.priorityEnabled);

  // Name (upper-cased), family and hidden flag applied after OK; a sibling's name is refused.
  view->SelectDirectory(db()->GetRootNode());
  view->setLastFocus(view->list());
  view->list()->topLevelItem(rowOf(view->list(), "SMALL.BIN"))->setSelected(true);
  layoutdb::Family* faster = db()->GetFamilyAt(1);
  ASSERT_NE(faster, nullptr);
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = static_cast<CFilePropertiesDlg&>(d);
    dlg.nameEdit()->setText("big.bin");
    // The dialog stays usable after the refusal, so the second name is entered in the same dialog.
    // "big.bin" clashes with BIG.BIN despite the different case.
    dlg.OnOK();  // taken
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6004});
    dlg.nameEdit()->setText("tiny.bin");
    dlg.hiddenCheck()->setChecked(true);
    dlg.priorities()->setCurrentIndex(dlg.priorities()->findText(QString::fromStdString(faster->GetName())));
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(kProperties));
  FNode* tiny = fileAt("\\TINY.BIN");
  ASSERT_NE(tiny, nullptr);
  // Only the hidden bit is compared; the file may carry other attributes.
  EXPECT_EQ(tiny->GetAttributes() & 0x02, 0x02);
  EXPECT_EQ(tiny->GetFamily(), faster);
  EXPECT_TRUE(doc->IsModified());
}

namespace {

// Makes Joliet the default file system in the profile. The test checks the file system type before
// it relies on this.
class JolietEditTest : public EditTest {
  void prepareProfile(discforge::preferences::MemoryProfile& p) override {
    p.writeString("File System Properties", "DefaultFileSystem", "Joliet");
  }
};

// The next File or Directory Properties dialog gets `text` as its name and OK.
template <class Dialog>
void answerName(ScriptedDialogs& dialogs, const char* text) {
  // Only the pointer is kept until the dialog opens, so the text must live that long, as a string
  // literal does.
  dialogs.answer([text](ui::CDialog& d) {
    auto& dlg = static_cast<Dialog&>(d);
    dlg.nameEdit()->setText(text);
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
}

}  // namespace

// On Joliet a name the user types stays as typed, as the names the adder takes from the sources
// do: label editing in the tree and in the list, the File and Directory Properties dialogs and
// Create Directory.
TEST_F(JolietEditTest, TypedNamesKeepTheirCase) {
  // The folder is passed to AddFiles by its path, so it must exist with its content before that
  // call.
  makeFile(dir / "in" / "sub" / "c.txt", 30);
  ASSERT_GT(view->AddFiles(
                {makeFile(dir / "in" / "a.txt", 10), makeFile(dir / "in" / "b.txt", 20), (dir / "in" / "sub").string()},
                false, nullptr, false),
            0);
  ASSERT_EQ(view->GetFileSystem()->GetFileSysType(), fsgen::kFSysJoliet);
  view->SelectDirectory(db()->GetRootNode());
  view->RefreshFileList();
  ScriptedDialogs dialogs;

  CDataTreeCtrl* tree = view->tree();
  view->setLastFocus(tree);
  editLabel(tree, tree->GetItemOf(dirAt("\\sub")), "Sub Folder");
  ASSERT_NE(dirAt("\\Sub Folder"), nullptr);
  EXPECT_EQ(dirAt("\\Sub Folder")->GetName(), "Sub Folder");
  EXPECT_EQ(tree->GetItemOf(dirAt("\\Sub Folder"))->text(0), "Sub Folder");

  CDataListCtrl* list = view->list();
  view->SelectDirectory(db()->GetRootNode());
  view->RefreshFileList();
  view->setLastFocus(list);
  editLabel(list, list->topLevelItem(rowOf(list, "a.txt")), "Alpha Notes.txt");
  ASSERT_NE(fileAt("\\Alpha Notes.txt"), nullptr);
  EXPECT_EQ(fileAt("\\Alpha Notes.txt")->GetName(), "Alpha Notes.txt");
  EXPECT_GE(rowOf(list, "Alpha Notes.txt"), 0);

  answerName<CFilePropertiesDlg>(dialogs, "Bravo.Txt");
  view->EditNodeProperties(fileAt("\\b.txt"));
  ASSERT_NE(fileAt("\\Bravo.Txt"), nullptr);
  EXPECT_EQ(fileAt("\\Bravo.Txt")->GetName(), "Bravo.Txt");

  answerName<CDirPropertiesDlg>(dialogs, "Charlie");
  view->EditNodeProperties(dirAt("\\Sub Folder"));
  ASSERT_NE(dirAt("\\Charlie"), nullptr);
  EXPECT_EQ(dirAt("\\Charlie")->GetName(), "Charlie");

  view->SelectDirectory(db()->GetRootNode());
  dialogs.answer([](ui::CDialog& d) {
    auto& dlg = static_cast<CCreateDirDlg&>(d);
    dlg.edit()->setText("New Folder");
    dlg.OnOK();
    return int(ui::IDOK);
  });
  frame->executeCommand(44010);  // Create Directory
  ASSERT_NE(dirAt("\\New Folder"), nullptr);
  EXPECT_EQ(dirAt("\\New Folder")->GetName(), "New Folder");
  // File Properties, Directory Properties and Create Directory, in the order used; the two label
  // edits open no dialog.
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6015, 6016, 6002}));
}

TEST_F(EditTest, DirectoryPropertiesKeepTheRootAsItIs) {
  buildLayout();
  ScriptedDialogs dialogs;
  // Both start as true so that the checks fail if the dialog never opens.
  bool nameEnabled = true, hiddenEnabled = true;
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = static_cast<CDirPropertiesDlg&>(d);
    nameEnabled = dlg.nameEdit()->isEnabled();
    hiddenEnabled = dlg.hiddenCheck()->isEnabled();
    // Disabling an edit field stops only the user; setText still changes it. The dialog is
    // therefore closed with a different name in it, which must not reach the root.
    dlg.nameEdit()->setText("OTHER");
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
  view->setLastFocus(view->tree());
  view->SelectDirectory(db()->GetRootNode());
  ASSERT_TRUE(frame->executeCommand(kProperties));
  EXPECT_FALSE(nameEnabled);
  EXPECT_FALSE(hiddenEnabled);
  EXPECT_EQ(db()->GetRootNode()->GetAttributes() & 0x02, 0);
  EXPECT_EQ(dirAt("\\OTHER"), nullptr);

  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = static_cast<CDirPropertiesDlg&>(d);
    shot("dataview_directory_properties", &d);
    dlg.nameEdit()->setText("hide");
    dlg.hiddenCheck()->setChecked(true);
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
  view->EditNodeProperties(dirAt("\\SUB"));
  ASSERT_NE(dirAt("\\HIDE"), nullptr);
  EXPECT_EQ(dirAt("\\HIDE")->GetAttributes() & 0x02, 0x02);
}

TEST_F(EditTest, ChangePriorityMovesFilesIntoTheFamily) {
  buildLayout();
  HintSpy spy;
  // The document now refers to a local object, so the spy has to be taken out again before it goes
  // out of scope.
  doc->AddView(&spy);
  layoutdb::Family* faster = db()->GetFamilyAt(1);
  ASSERT_NE(faster, nullptr);
  const QString family = QString::fromStdString(faster->GetName());
  view->setLastFocus(view->list());
  // A directory is selected along with the two files, and the command must still be available.
  for (const char* n : {"C.TXT", "D.TXT", "DEST"})
    view->list()->topLevelItem(rowOf(view->list(), n))->setSelected(true);
  ScriptedDialogs dialogs;
  dialogs.answer([&](ui::CDialog& d) {
    auto& dlg = static_cast<CDataPriorityDlg&>(d);
    EXPECT_EQ(dlg.priorities()->currentText().toStdString(), db()->GetNormalFamilyPtr()->GetName());
    // "Fastest Access" beside its green swatch.
    EXPECT_EQ(dlg.priorities()->itemIcon(0).pixmap(16, 12).toImage().pixelColor(8, 6), QColor(0, 128, 0));
    shot("dataview_file_priority", &d);
    dlg.priorities()->setCurrentIndex(dlg.priorities()->findText(family));
    dlg.OnOK();
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(kChangePriority));
  doc->RemoveView(&spy);
  for (const char* n : {"C.TXT", "D.TXT"}) {
    EXPECT_EQ(fileAt(std::string("\\") + n)->GetFamily(), faster) << n;
    const int row = rowOf(view->list(), n);
    EXPECT_EQ(view->list()->rowTexts(row).at(3), family) << n;
    EXPECT_EQ(view->list()->topLevelItem(row)->data(0, Qt::UserRole + 2).toInt(),
              markerImageForColour(std::uint32_t(faster->GetColor())));
  }
  EXPECT_EQ(fileAt("\\A.TXT")->GetFamily(), db()->GetNormalFamilyPtr());
  // One hint for the whole command, although two files changed their family.
  EXPECT_EQ(spy.hints, std::vector<long>{kHintPriorities});

  // Imported files keep their place.
  view->list()->clearSelection();
  fileAt("\\A.TXT")->IsAlreadyOnFSys(1);
  view->list()->topLevelItem(rowOf(view->list(), "A.TXT"))->setSelected(true);
  EXPECT_FALSE(frame->executeCommand(kChangePriority));
}

TEST_F(EditTest, PopUpMenusOfTreeAndList) {
  buildLayout();
  struct Seen {
    QString name;
    QStringList texts;
    std::vector<bool> enabled;
  };
  std::vector<Seen> seen;
  QString pick;
  // Stands in for showing the menu: it notes what is offered and returns the entry whose text
  // equals `pick`, or null when there is none. `pick` is captured by reference, so it can be
  // changed between menus.
  CDataView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    Seen s{menu.objectName(), {}, {}};
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) continue;
      s.texts << a->text();
      s.enabled.push_back(a->isEnabled());
      if (a->text() == pick) chosen = a;
    }
    seen.push_back(s);
    return chosen;
  });
  ScriptedDialogs dialogs;
  // The tree: the directory under the cursor is selected first; "Mo&ve..." opens Move Items there.
  CDataTreeCtrl* tree = view->tree();
  QTreeWidgetItem* sub = tree->GetItemOf(dirAt("\\SUB"));
  pick = "Mo&ve...";
  // The signal carries viewport coordinates, the same that visualItemRect gives, so no mapping is
  // needed.
  emit tree->customContextMenuRequested(tree->visualItemRect(sub).center());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "_dirtree_");
  EXPECT_EQ(seen[0].texts,
            (QStringList{"Mo&ve...", "&Copy...", "Rena&me", "&Delete", "E&xpand", "Co&llapse", "&Properties"}));
  EXPECT_EQ(view->GetSelectedDirectory()->GetName(), "SUB");
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{6025});

  // The list: over a file row; "Change Priority" is enabled for a file, Properties opens 6015.
  view->SelectDirectory(db()->GetRootNode());
  CDataListCtrl* list = view->list();
  QTreeWidgetItem* row = list->topLevelItem(rowOf(list, "A.TXT"));
  list->clearSelection();
  row->setSelected(true);
  pick = "&Properties";
  emit list->customContextMenuRequested(list->visualItemRect(row).center());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].name, "_filelist_");
  EXPECT_EQ(seen[1].texts,
            (QStringList{"Mo&ve...", "&Copy...", "Rena&me", "&Delete", "C&hange Priority...", "&Properties"}));
  EXPECT_EQ(seen[1].enabled, (std::vector<bool>{true, true, true, true, true, true}));
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6025, 6015}));
  // Below the rows there is no menu.
  emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 2));
  EXPECT_EQ(seen.size(), 2u);
  // The runner refers to locals of this test and is not tied to the view, so it must be removed
  // before they go.
  CDataView::setPopupRunner(nullptr);
}

namespace {

// Grows the source by `extra` bytes, or only moves its time.
void changeSource(const std::string& path, std::size_t extra) {
  if (extra) {
    std::ofstream(path, std::ios::app) << std::string(extra, 'z');
  } else {
    const auto t = fs::last_write_time(path);
    // The time goes back, not forward: an older source has to count as changed as well. Two days
    // is far more than any rounding of file times.
    fs::last_write_time(path, t - std::chrono::hours(48));  // as `touch -d` would
  }
}

}  // namespace

TEST_F(EditTest, ValidateLayoutAnswersPerFile) {
  constexpr unsigned kValidate = 44026;
  // `answer` is what the question returns, `stays` whether the file is in the layout afterwards,
  // and `size` its size there. For u2.txt that is 10 + 5 = 15 after the update, while s1.txt grows
  // on disk too but keeps 10 because validation is stopped.
  struct Case {
    const char* name;
    std::size_t grow;  // 0 with `remove` false: only the time changes
    bool remove;
    int answer;
    bool stays;
    std::int32_t size;
  } cases[] = {
      {"u1.txt", 0, false, 1, true, 10},     // Update: the new time
      {"u2.txt", 5, false, 1, true, 15},     // Update: the grown size
      {"d1.txt", 5, false, 6032, false, 0},  // Delete
      {"s1.txt", 5, false, 2, true, 10},     // Stop keeps it
      {"m1.txt", 0, true, 1, false, 0},      // missing, Yes deletes
      {"m2.txt", 0, true, 2, true, 10},      // missing, No keeps
      {"m3.txt", 0, true, 6042, true, 10},   // missing, Stop
  };
  // An unchanged file keeps the layout from emptying.
  ASSERT_EQ(view->AddFiles({makeFile(dir / "keep" / "keep.txt", 10)}, false, nullptr, false), 1);
  ScriptedDialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = makeFile(dir / "val" / c.name, 10);
    ASSERT_EQ(view->AddFiles({src}, false, nullptr, false), 1);
    if (c.remove)
      fs::remove(src);
    else
      changeSource(src, c.grow);
    dialogs.shown.clear();
    dialogs.answer(c.answer);
    ASSERT_TRUE(frame->executeCommand(kValidate));
    // A missing source brings up 10021, a changed one 10020, and each run asks just once.
    EXPECT_EQ(dialogs.shown, std::vector<unsigned>{c.remove ? 10021u : 10020u});
    const std::string layout = "\\" + QString::fromLatin1(c.name).toUpper().toStdString();
    FNode* f = fileAt(layout);
    EXPECT_EQ(f != nullptr, c.stays);
    if (f && c.stays) {
      EXPECT_EQ(f->GetSize(), c.size);
    }
    view->SelectDirectory(db()->GetRootNode());
    // A file kept without an update still differs from its source, so the next case's validation
    // would ask about it as well and take the queued answer.
    if (FNode* left = fileAt(layout)) view->RemoveNodes(db()->GetRootNode(), {left}, false);
  }
}

TEST_F(EditTest, UpdateAllAndDeleteAllHoldForOneRun) {
  std::vector<std::string> src;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) src.push_back(makeFile(dir / "val" / n, 10));
  ASSERT_EQ(view->AddFiles(src, false, nullptr, false), 3);
  for (const auto& s : src) changeSource(s, 7);
  ScriptedDialogs dialogs;
  dialogs.answer(6040);  // Update all
  ASSERT_TRUE(frame->executeCommand(44026));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{10020});
  // 10 + 7 = 17 for all three files after a single question.
  for (const char* n : {"\\A.TXT", "\\B.TXT", "\\C.TXT"}) EXPECT_EQ(fileAt(n)->GetSize(), 17) << n;

  // The sources grow to 20 bytes while the layout holds 17, so all three files are changed again.
  for (const auto& s : src) changeSource(s, 3);
  dialogs.shown.clear();
  dialogs.answer(6033);  // Delete all
  ASSERT_TRUE(frame->executeCommand(44026));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{10020});
  EXPECT_EQ(db(), nullptr) << "the emptied layout is given up";

  // Without an answering service the first question stops validation.
  const std::string d = makeFile(dir / "val" / "d.txt", 10);
  const std::string e = makeFile(dir / "val" / "e.txt", 10);
  // Adding files works with no layout present; a new one is made for them.
  ASSERT_EQ(view->AddFiles({d, e}, false, nullptr, false), 2);
  changeSource(d, 4);
  changeSource(e, 4);
  fsgen::setUiRequests(nullptr);
  dialogs.shown.clear();
  frame->executeCommand(44026);
  // The service is put back before the checks, so a failing check cannot leave later tests without
  // it.
  fsgen::setUiRequests(app->workerServices());
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(fileAt("\\D.TXT")->GetSize(), 10) << "stopped at the first question";
  EXPECT_EQ(fileAt("\\E.TXT")->GetSize(), 10);
}

namespace {

// Stands for the disc model's import: enters a file that is on the disc already.
class FakeImport : public SessionImportService {
 public:
  bool RunImportDialog(DataDocument& doc, QWidget*) override {
    // Counted before anything can fail, so `runs` tells whether the command got as far as the
    // import dialog.
    ++runs;
    layoutdb::FileParams p;
    p.name = "OLD.TXT";
    p.size = 100;
    p.time = 1000000;
    layoutdb::FNode* f = nullptr;
    if (!doc.GetDatabase()->GetRootNode()->AddFile(&p, 0, &f, nullptr) || !f) return false;
    // This mark is what makes the list show "Imported" in place of a priority.
    f->IsAlreadyOnFSys(1);
    return true;
  }
  int runs = 0;
};

}  // namespace

TEST_F(EditTest, ImportSessionNeedsAServiceAndFillsTheTree) {
  constexpr unsigned kImport = 44025;
  setSessionImportService(nullptr);  // the program installs its own
  EXPECT_FALSE(frame->executeCommand(kImport)) << "no import service";
  FakeImport fake;
  setSessionImportService(&fake);
  doc->disc().SetDiscType(4);
  EXPECT_FALSE(frame->executeCommand(kImport)) << "CD Plus";
  doc->disc().SetDiscType(0);
  ASSERT_TRUE(frame->executeCommand(kImport));
  // `fake` is a local, so the global pointer to it is cleared as soon as the command has run.
  setSessionImportService(nullptr);
  EXPECT_EQ(fake.runs, 1);
  ASSERT_NE(fileAt("\\OLD.TXT"), nullptr);
  const int row = rowOf(view->list(), "OLD.TXT");
  ASSERT_GE(row, 0);
  EXPECT_EQ(view->list()->rowTexts(row).at(3), "Imported");
  EXPECT_EQ(view->cueCard(), nullptr);

  // A layout with an audio track takes no session.
  setSessionImportService(&fake);
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(common::kTrackAudio);
  doc->disc().GetFirstSession()->AddTrack(std::move(track));
  boxes.clear();
  frame->executeCommand(kImport);
  setSessionImportService(nullptr);
  // Still 1: the audio track is noticed before the import dialog opens.
  EXPECT_EQ(fake.runs, 1);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{6023});
  // The mask keeps only the icon part of the flags, so the box's buttons do not affect the check.
  EXPECT_EQ(boxes.shown().front().flags & 0xF0, unsigned(ui::MB_ICONSTOP));
}

// Every "&Help" of the tab's dialogs opens the program's section of the help page, as Help Topics
// does.
TEST_F(EditTest, HelpOfTheDialogsOpensTheHelpPage) {
  buildLayout();
  std::vector<QUrl> opened;
  // Collects the addresses in `opened` while it lives, so the test can examine them.
  const ui::testing::HelpRecorder recording(opened);
  ScriptedDialogs dialogs;
  auto pressHelp = [&dialogs] {
    dialogs.answer([](ui::CDialog& d) {
      auto* help = d.findChild<QPushButton*>(QStringLiteral("9"));
      EXPECT_NE(help, nullptr) << d.templateId();
      // ASSERT cannot be used in a lambda that returns a value, so a missing button is reported
      // above and then skipped here.
      if (help) {
        EXPECT_EQ(help->text(), "&Help");
        help->click();
      }
      return int(ui::IDCANCEL);
    });
  };
  constexpr unsigned kCreateDirectory = 44010, kAddItems = 44024;
  // Properties and Change Priority work on the rows selected in the list, so they need a file
  // chosen there.
  view->setLastFocus(view->list());
  view->list()->topLevelItem(rowOf(view->list(), "C.TXT"))->setSelected(true);
  for (unsigned command : {kCreateDirectory, kAddItems, kProperties, kChangePriority}) {
    pressHelp();
    EXPECT_TRUE(frame->executeCommand(command)) << command;
  }
  pressHelp();
  view->EditNodeProperties(dirAt("\\SUB"));
  // The four commands in the order of the loop, then Directory Properties from the direct call;
  // one help page was opened for each.
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6002, 151, 6015, 6008, 6016}));
  ASSERT_EQ(opened.size(), 5u);
  for (const QUrl& url : opened) {
    EXPECT_EQ(url.fragment(), "discforge") << url.toString().toStdString();
    EXPECT_TRUE(url.path().endsWith("/discforge.html")) << url.toString().toStdString();
  }
}
