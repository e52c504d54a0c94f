// The "Data Files" tab as the user drives it: cue card, Add Data Items, details, deleting,
// Create Directory, and the conflict questions of an add.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QRadioButton>
#include <QSplitter>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "apps/discforge/dataview/add_dialogs.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "model/database/iterators.h"
#include "model/engine/file_system.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;

namespace {

// "f12.txt" from its parts.
std::string numbered(const char* prefix, int n, const char* suffix) {
  std::string out(prefix);
  out.append(std::to_string(n));
  out.append(suffix);
  return out;
}

constexpr unsigned kAddItems = 44024, kCreateDir = 44010, kDelete = 44016, kDetails = 44028, kList = 44027;

struct stat statOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

std::vector<std::string> rowNames(CDataListCtrl* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->rowCount(); ++i) out.push_back(list->rowTexts(i).at(0).toStdString());
  return out;
}

class NoCueCards : public DataViewTest {
  void prepareProfile(discforge::preferences::MemoryProfile& p) override { p.writeInt("Settings", "bCueCards", 0); }
};

class JolietDataView : public DataViewTest {
  void prepareProfile(discforge::preferences::MemoryProfile& p) override {
    p.writeString("File System Properties", "DefaultFileSystem", "Joliet");
  }
};

// A folder entry as the disc's last session brought it in.
layoutdb::FileParams importedFolder(const char* name, std::int32_t time) {
  layoutdb::FileParams folder;
  folder.name = name;
  folder.attributes = 0x10;
  folder.time = time;
  folder.onFileSystem = 1;
  return folder;
}

}  // namespace

TEST_F(DataViewTest, NewLayoutAddItemsDetailsAndTheDiscInfoBar) {
  EXPECT_EQ(view->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(view->list()->rowCount(), 0);
  ASSERT_NE(view->cueCard(), nullptr);
  EXPECT_TRUE(view->cueCard()->text().contains("a file manager"));
  EXPECT_FALSE(view->cueCard()->text().contains("Explorer"));
  shot("dataview_new_layout");

  const fs::path src = dir / "src";
  const std::string small = makeFile(src / "b.txt", 100);
  const std::string big = makeFile(src / "A.dat", 5000);
  makeFile(src / "Sub" / "inner.bin", 10);
  const std::uint32_t before = doc->discInfoFigures().layoutBlocks();

  ScriptedDialogs dialogs;
  dialogs.answer([&](ui::CDialog& d) {
    EXPECT_EQ(d.templateId(), 151u);
    auto& add = static_cast<CAddDataItemsDlg&>(d);
    add.SetSourceText(QString::fromStdString(src.string()));
    add.ListSourceDirectory();
    const auto& e = add.entries();
    EXPECT_EQ(e.size(), 4u);
    if (e.size() == 4) {
      EXPECT_TRUE(e[0].isParent);
      EXPECT_EQ(e[1].name, "Sub");  // folders first
      EXPECT_EQ(e[2].name, "A.dat");
      EXPECT_EQ(e[2].size, 5000u);
      EXPECT_EQ(e[3].name, "b.txt");
      EXPECT_EQ(e[3].size, 100u);
    }
    EXPECT_EQ(add.priorities()->currentIndex(), 2);  // the normal family, after the two above it
    EXPECT_EQ(add.priorities()->count(), 3);         // the two built-in families and the normal one
    // Each family beside its colour: "Fastest Access" green, "Faster Access" navy.
    for (auto [row, colour] : {std::pair{0, QColor(0, 128, 0)}, std::pair{1, QColor(0, 0, 128)}})
      EXPECT_EQ(add.priorities()->itemIcon(row).pixmap(16, 12).toImage().pixelColor(8, 6), colour) << row;
    d.resize(560, 420);
    shot("dataview_add_data_items", &d);
    add.selectNames({"Sub", "b.txt", "A.dat"});
    add.OnAddNow();
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(kAddItems));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{151});
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(view->cueCard(), nullptr);

  ASSERT_NE(fileAt("\\A.DAT"), nullptr);
  ASSERT_NE(fileAt("\\B.TXT"), nullptr);
  ASSERT_NE(fileAt("\\SUB\\INNER.BIN"), nullptr);
  std::string source;
  EXPECT_EQ(fileAt("\\A.DAT")->GetSourcePath(source), big);  // as read, not upper-cased
  EXPECT_EQ(view->tree()->itemCount(), 2);
  EXPECT_EQ(rowNames(view->list()), (std::vector<std::string>{"SUB", "A.DAT", "B.TXT"}));
  EXPECT_TRUE(doc->IsModified());

  frame->executeCommand(kDetails);
  EXPECT_EQ(profile->getInt("Settings", "Data Files Details", 0), 1);
  for (const auto& [row, path] : {std::pair{1, big}, std::pair{2, small}}) {
    const struct stat st = statOf(path);
    const QStringList texts = view->list()->rowTexts(row);
    EXPECT_EQ(texts.at(1), QString::number(long(st.st_size)));
    EXPECT_EQ(texts.at(2), formatFileTime(std::int32_t(st.st_mtime)));
  }
  frame->RefreshDiscInfoBar();
  EXPECT_GT(doc->discInfoFigures().layoutBlocks(), before + 3);  // three files of one block or more
  shot("dataview_details");
  frame->executeCommand(kList);
  EXPECT_EQ(profile->getInt("Settings", "Data Files Details", 1), 0);
  shot("dataview_list");
}

// The jewel case takes a picture of the tree: none before the first paint, then the client area.
// Add Data Items' "Browse..." asks for a folder picker that offers Help, as the dialog's own Help.
TEST_F(DataViewTest, AddDataItemsBrowseAsksForAFolderPickerWithHelp) {
  ScriptedDialogs dialogs;
  ui::ScriptedFileDialogs files;
  dialogs.answer([&](ui::CDialog& d) {
    static_cast<CAddDataItemsDlg&>(d).OnBrowse();
    return int(ui::IDCANCEL);
  });
  ASSERT_TRUE(frame->executeCommand(kAddItems));
  ASSERT_EQ(files.shown().size(), 1u);
  EXPECT_TRUE(files.shown()[0].folder);
  EXPECT_TRUE(files.shown()[0].help);
}

TEST_F(DataViewTest, TreeKeepsACopyOfItsClientAreaAfterPainting) {
  CDataTreeCtrl unpainted(nullptr);
  EXPECT_TRUE(unpainted.clientBitmap().isNull());
  view->AddFiles({makeFile(dir / "in" / "a" / "b.txt", 5)}, false, nullptr, false);
  frame->show();
  view->tree()->viewport()->repaint();
  QApplication::processEvents();
  const QPixmap& copy = view->tree()->clientBitmap();
  ASSERT_FALSE(copy.isNull());
  EXPECT_EQ(copy.deviceIndependentSize().toSize(), view->tree()->viewport()->size());
}

TEST_F(NoCueCards, NoCardWhenCueCardsAreOff) {
  EXPECT_EQ(view->tree()->topLevelItemCount(), 0);
  EXPECT_EQ(view->cueCard(), nullptr);
}

TEST_F(DataViewTest, DeletingTheLastItemEmptiesTheLayoutAndBringsTheCardBack) {
  const std::string a = makeFile(dir / "in" / "one.txt", 10);
  EXPECT_EQ(view->AddFiles({a}, false, nullptr, false), 1);
  ASSERT_NE(db(), nullptr);
  view->list()->topLevelItem(0)->setSelected(true);
  view->setLastFocus(view->list());
  boxes.answer(ui::IDYES);
  ASSERT_TRUE(frame->executeCommand(kDelete));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(db(), nullptr) << "an empty layout gives up its database";
  EXPECT_NE(view->cueCard(), nullptr);
}

TEST_F(DataViewTest, LockedNodesAreNotDeletedOrReplaced) {
  const std::string a = makeFile(dir / "in" / "one.txt", 10);
  const std::string b = makeFile(dir / "in" / "two.txt", 10);
  EXPECT_EQ(view->AddFiles({a, b}, false, nullptr, false), 2);
  fileAt("\\ONE.TXT")->SetNotDeletable(1);
  view->RefreshFileList();
  for (int i = 0; i < 2; ++i) view->list()->topLevelItem(i)->setSelected(true);
  view->setLastFocus(view->list());
  boxes.answer(ui::IDYES);
  frame->executeCommand(kDelete);
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{135, 6061}));
  EXPECT_NE(fileAt("\\ONE.TXT"), nullptr);
  EXPECT_EQ(fileAt("\\TWO.TXT"), nullptr);

  boxes.clear();
  ScriptedDialogs dialogs;
  EXPECT_EQ(view->AddFiles({a}, false, nullptr, false), 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6062});
  EXPECT_TRUE(dialogs.shown.empty()) << "no question for a locked item";
}

TEST_F(DataViewTest, CreateDirectoryBelowTheSelectionAndAtTheRoot) {
  ScriptedDialogs dialogs;
  auto type = [&dialogs](const char* text) {
    dialogs.answer([text](ui::CDialog& d) {
      auto& c = static_cast<CCreateDirDlg&>(d);
      c.edit()->setText(text);
      c.OnOK();
      return int(ui::IDOK);
    });
  };
  type("docs");
  frame->executeCommand(kCreateDir);
  ASSERT_NE(dirAt("\\DOCS"), nullptr);
  EXPECT_EQ(view->GetSelectedDirectory(), dirAt("\\DOCS"));
  type("a\\b\\c");
  frame->executeCommand(kCreateDir);
  ASSERT_NE(dirAt("\\DOCS\\A\\B\\C"), nullptr);
  EXPECT_EQ(view->GetSelectedDirectory(), dirAt("\\DOCS\\A\\B\\C"));
  type("\\x");
  frame->executeCommand(kCreateDir);
  ASSERT_NE(dirAt("\\X"), nullptr);
  EXPECT_EQ(CDataView::GetNodePath(dirAt("\\DOCS\\A\\B")), "\\DOCS\\A\\B");
  EXPECT_EQ(CDataView::GetNodePath(db()->GetRootNode()), "\\");

  // An existing first name: the replace-directory question without the merge choice.
  const std::string f = makeFile(dir / "in" / "keep.txt", 10);
  view->SelectDirectory(dirAt("\\DOCS"));
  view->AddFiles({f}, false, nullptr, false);
  view->SelectDirectory(db()->GetRootNode());
  bool offered = true;
  dialogs.shown.clear();
  type("docs\\new");
  dialogs.answer([&](ui::CDialog& d) {
    auto& q = static_cast<CReplaceDirDlg&>(d);
    offered = q.optionsOffered() || q.updateRadio()->isEnabled();
    shot("dataview_replace_directory", &d);
    return int(ui::IDCANCEL);  // "&No"
  });
  frame->executeCommand(kCreateDir);
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6002, 6029}));
  EXPECT_FALSE(offered);
  EXPECT_NE(fileAt("\\DOCS\\KEEP.TXT"), nullptr) << "No keeps the directory";
  EXPECT_EQ(dirAt("\\DOCS\\NEW"), nullptr);
  type("docs\\new");
  dialogs.answer(ui::IDOK);  // "&Yes": replaced, then the path made anew
  frame->executeCommand(kCreateDir);
  EXPECT_EQ(fileAt("\\DOCS\\KEEP.TXT"), nullptr);
  EXPECT_NE(dirAt("\\DOCS\\NEW"), nullptr);

  // The dialog itself, for the record.
  CCreateDirDlg plain(frame);
  plain.edit()->setText("NEW_FOLDER");
  shot("dataview_create_directory", &plain);
}

// Each row: what the user answers to the questions of a second add of the same folder, and what
// the layout holds afterwards.
TEST_F(DataViewTest, ConflictAnswersHoldForOneAdd) {
  const fs::path src = dir / "src" / "pack";
  const std::string one = makeFile(src / "one.txt", 100);
  const std::string two = makeFile(src / "two.txt", 200);
  const std::string three = makeFile(src / "three.txt", 300);
  struct timespec before[2] = {{0, UTIME_OMIT}, {900000000, 0}};
  struct timespec after[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  struct Case {
    const char* name;
    std::vector<int> answers;  // the replace-directory question first, then the file questions
    bool update;               // "&Update directory..." chosen
    bool promptOnly;           // "&Prompt only for files with different sizes or newer dates"
    unsigned questions;        // how many questions came
    std::int32_t oneSize;      // ONE.TXT afterwards
  };
  const Case cases[] = {
      {"no", {ui::IDCANCEL}, false, false, 1, 100},
      {"replace entire", {ui::IDOK}, false, false, 1, 150},
      {"update, yes to all", {ui::IDOK, kIdYesToAll}, true, false, 2, 150},
      {"update, no to all", {ui::IDOK, kIdNoToAll}, true, false, 2, 100},
      {"update, prompt only for changed", {ui::IDOK, ui::IDOK, ui::IDOK}, true, true, 3, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->ResetView();
    makeFile(src / "one.txt", 100);
    ASSERT_EQ(::utimensat(AT_FDCWD, two.c_str(), before, 0), 0);
    ASSERT_EQ(view->AddFiles({src.string()}, false, nullptr, false), 4);
    // The sources change: one.txt grows, two.txt gets a newer time, three.txt stays.
    makeFile(src / "one.txt", 150);
    ASSERT_EQ(::utimensat(AT_FDCWD, two.c_str(), after, 0), 0);
    ScriptedDialogs dialogs;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const int answer = c.answers[i];
      if (i == 0) {
        dialogs.answer([&c, answer](ui::CDialog& d) {
          auto& q = static_cast<CReplaceDirDlg&>(d);
          EXPECT_TRUE(q.optionsOffered());
          (c.update ? q.updateRadio() : q.replaceRadio())->setChecked(true);
          q.promptCheck()->setChecked(c.promptOnly);
          return answer;
        });
      } else {
        dialogs.answer(answer);
      }
    }
    view->AddFiles({src.string()}, false, nullptr, false);
    EXPECT_EQ(dialogs.shown.size(), c.questions);
    if (!dialogs.shown.empty()) {
      EXPECT_EQ(dialogs.shown[0], 6029u);
    }
    for (std::size_t i = 1; i < dialogs.shown.size(); ++i) EXPECT_EQ(dialogs.shown[i], 6012u);
    ASSERT_NE(fileAt("\\PACK\\ONE.TXT"), nullptr);
    EXPECT_EQ(fileAt("\\PACK\\ONE.TXT")->GetSize(), c.oneSize);
    EXPECT_NE(fileAt("\\PACK\\THREE.TXT"), nullptr);
  }
  // The modes are back to "ask" after each add.
  EXPECT_EQ(view->replaceMode(), 0);
  (void)one;
  (void)three;
}

TEST_F(DataViewTest, InvalidNamesTakeTheProposalOrAreSkipped) {
  const std::string odd = makeFile(dir / "in" / "one.two.three.txt", 5);
  const std::string odd2 = makeFile(dir / "in" / "four.five.six.txt", 5);
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  std::string probe = "ONE.TWO.THREE.TXT";
  ASSERT_FALSE(view->GetFileSystem()->IsFileNameValid(probe)) << "a name the layout's file system refuses";
  ScriptedDialogs dialogs;
  QString rules;
  dialogs.answer([&](ui::CDialog& d) {
    auto& q = static_cast<CInvalidNameDlg&>(d);
    rules = q.findChild<QLabel*>("6055")->text();
    shot("dataview_invalid_file_name", &d);
    q.OnOK();  // the proposal
    return int(ui::IDOK);
  });
  dialogs.answer(kIdCancelAll);
  EXPECT_EQ(view->AddFiles({odd, odd2}, false, nullptr, false), 1);
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6014, 6014}));
  EXPECT_FALSE(rules.isEmpty());
  EXPECT_EQ(db()->GetTotalFileCount(), 1);
}

TEST_F(DataViewTest, StopKeepsWhatWasAdded) {
  const fs::path src = dir / "many";
  for (int i = 0; i < 200; ++i) makeFile(src / numbered("f", i, ".txt"), 10);
  boxes.answer(ui::IDYES);  // "Are you sure you want to stop ...?"
  bool pictured = false;
  int nested = -1;
  QTimer::singleShot(0, view, [&] {
    if (CAddingDlg* adding = view->addingDialog()) {
      nested = view->AddFiles({src.string()}, false, nullptr, false);  // a drop while one runs
      adding->resize(420, 160);
      shot("dataview_adding", adding);
      pictured = true;
      adding->OnStop();
    }
  });
  const int added = view->AddFiles({src.string()}, false, nullptr, true);
  EXPECT_TRUE(pictured);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6047});
  EXPECT_GT(added, 1);
  EXPECT_LT(added, 201);
  EXPECT_EQ(long(db()->GetTotalFileCount()), long(added - 1)) << "everything entered stays";
  EXPECT_EQ(view->addingDialog(), nullptr);
  EXPECT_TRUE(view->isEnabled());
}

// Times the layout's 32-bit seconds cannot hold are corrupt dates: Yes skips the file, No stops
// the add and keeps what came before it.
TEST_F(DataViewTest, DatesBeyondThirtyTwoBitsAskTheCorruptDateQuestion) {
  const std::string early = makeFile(dir / "in" / "a_first.txt", 10);
  const std::string late = makeFile(dir / "in" / "late.txt", 10);
  const std::string after = makeFile(dir / "in" / "z_after.txt", 10);
  struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(3000000000LL), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, late.c_str(), times, 0), 0);
  boxes.answer(ui::IDYES);
  EXPECT_EQ(view->AddFiles({early, late, after}, false, nullptr, false), 2);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{6022});
  EXPECT_EQ(fileAt("\\LATE.TXT"), nullptr);
  view->ResetView();
  boxes.clear();
  boxes.answer(ui::IDNO);
  EXPECT_EQ(view->AddFiles({early, late, after}, false, nullptr, false), 1);
  EXPECT_NE(fileAt("\\A_FIRST.TXT"), nullptr);
  EXPECT_EQ(fileAt("\\Z_AFTER.TXT"), nullptr) << "No stops the add";
}

// Long source paths are kept whole; a handle its directory does not hold removes nothing.
TEST_F(DataViewTest, LongSourcePathsAndAStrayHandle) {
  fs::path deep = dir / "in";
  for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
  const std::string file = makeFile(deep / "leaf.txt", 10);
  ASSERT_GT(file.size(), 360u);
  EXPECT_EQ(view->AddFiles({file}, false, nullptr, false), 1);
  FNode* added = fileAt("\\LEAF.TXT");
  ASSERT_NE(added, nullptr);
  std::string source;
  EXPECT_EQ(added->GetSourcePath(source), file);

  FNode stray(db(), db()->GetRootNode(), added->GetRecordNumber());
  view->RemoveNode(&stray, true, true);
  EXPECT_NE(fileAt("\\LEAF.TXT"), nullptr);
  EXPECT_EQ(db()->GetTotalFileCount(), 1);
}

TEST_F(DataViewTest, ReplaceQuestionAndInvalidDirectoryNamePictures) {
  const std::string f = makeFile(dir / "in" / "same.txt", 10);
  view->AddFiles({f}, false, nullptr, false);
  makeFile(dir / "in" / "same.txt", 20);
  ScriptedDialogs dialogs;
  QString incoming;
  dialogs.answer([&](ui::CDialog& d) {
    auto& q = static_cast<CReplaceItemDlg&>(d);
    incoming = q.incomingText();
    shot("dataview_replace_item", &d);
    return int(kIdNoToAll);
  });
  view->AddFiles({f}, false, nullptr, false);
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{6012});
  EXPECT_TRUE(incoming.contains("SAME.TXT"));
  EXPECT_TRUE(incoming.contains(QString::fromStdString(f)));
  EXPECT_EQ(fileAt("\\SAME.TXT")->GetSize(), 10);

  fs::create_directories(dir / "in" / "one.two.three");
  std::string probe = "ONE.TWO.THREE";
  ASSERT_FALSE(view->GetFileSystem()->IsDirNameValid(probe));
  dialogs.answer([&](ui::CDialog& d) {
    shot("dataview_invalid_directory_name", &d);
    return int(kIdCancelAll);
  });
  view->AddFiles({(dir / "in" / "one.two.three").string()}, false, nullptr, false);
  EXPECT_EQ(dialogs.shown, (std::vector<unsigned>{6012, 6013}));
  EXPECT_EQ(dirAt("\\ONE.TWO.THREE"), nullptr);
}

// MS-DOS 8.3 names and "Change All": names that the correction makes alike (two "ñandú carpeta"
// files both ÑANDÚ_CA.HTM, two folders both ÑANDÚ_CA) and a correction that would take a name a
// source keeps as it is (A_LONG_N.TEX) get "~n" instead of the replace question, whatever order the
// folder lists them in; every source file is in the layout once. A correction that meets a name
// the layout held before the add still asks the replace question.
TEST_F(DataViewTest, CorrectedNamesThatMeetAreNumberedApart) {
  const fs::path src = dir / "src" / "nandu";
  const std::string nandu =
      "\xC3\xB1"
      "and\xC3\xBA carpeta";
  const std::vector<std::string> sources = {makeFile(src / (nandu + " 39.html"), 39),
                                            makeFile(src / (nandu + " 178.html"), 178),
                                            makeFile(src / "a_long n.tex", 5),
                                            makeFile(src / "a_long_n.tex", 6),
                                            makeFile(src / (nandu + " A") / "uno.txt", 11),
                                            makeFile(src / (nandu + " B") / "dos.txt", 22)};
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysMsDos);
  std::vector<unsigned> asked;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
    asked.push_back(d.templateId());
    return d.templateId() == 6014 || d.templateId() == 6013 ? int(kIdChangeAll) : int(ui::IDCANCEL);
  });
  view->AddFiles({src.string()}, false, nullptr, false);
  ASSERT_EQ(asked.size(), 1u) << "one rename box, no replace question";
  EXPECT_TRUE(asked[0] == 6013 || asked[0] == 6014);

  std::map<std::string, std::string> layout;  // layout path -> source
  BFAllIterator it(db()->GetRootNode());
  for (AllNode* n = nullptr; it.GetNext(n);)
    if (n && n->GetType() == 'F') {
      std::string s;
      static_cast<FNode*>(n)->GetSourcePath(s);
      layout[CDataView::GetNodePath(n)] = s;
    }
  std::set<std::string> inLayout;
  for (const auto& [path, source] : layout) inLayout.insert(source);
  EXPECT_EQ(inLayout, std::set<std::string>(sources.begin(), sources.end()));
  const std::string up =
      "\\NANDU\\\xC3\x91"
      "AND\xC3\x9A";  // \NANDU\ÑANDÚ
  std::set<std::string> rootFiles;
  for (const auto& [path, source] : layout)
    if (path.rfind("\\NANDU\\", 0) == 0 && path.find('\\', 7) == std::string::npos) rootFiles.insert(path);
  EXPECT_EQ(rootFiles,
            (std::set<std::string>{up + "_CA.HTM", up + "_~1.HTM", "\\NANDU\\A_LONG_N.TEX", "\\NANDU\\A_LONG~1.TEX"}));
  EXPECT_NE(dirAt(up + "_CA"), nullptr);
  EXPECT_NE(dirAt(up + "_~1"), nullptr);
  int folderFiles = 0;
  for (const char* f : {"_CA\\UNO.TXT", "_CA\\DOS.TXT", "_~1\\UNO.TXT", "_~1\\DOS.TXT"})
    folderFiles += fileAt(up + f) != nullptr;
  EXPECT_EQ(folderFiles, 2) << "one file in each folder";
  EXPECT_EQ(layout["\\NANDU\\A_LONG_N.TEX"], sources[3]) << "a source's own valid name is never taken";

  // The same file again: its correction is a name the layout holds, and the question decides.
  asked.clear();
  view->SelectDirectory(dirAt("\\NANDU"));
  view->AddFiles({sources[0]}, false, nullptr, false);
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(asked, (std::vector<unsigned>{6014, 6012}));
  EXPECT_EQ(db()->GetTotalFileCount(), 6);
}

// A Joliet layout takes the names as the source spells them (case and characters: "Straße" stays
// "Straße"). Names that differ only in case are one name on a disc whose readers fold case: the
// later one of an add is numbered; one the layout held before meets the replace question.
TEST_F(JolietDataView, NamesKeepTheirCaseAndCaseTwinsAreNumbered) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  ASSERT_EQ(view->GetFileSystem()->GetFileSysType(), fsgen::kFSysJoliet);
  const std::string strasse = makeFile(dir / "in" /
                                           "Stra\xC3\x9F"
                                           "e.txt",
                                       10);
  const std::string lower = makeFile(dir / "in" / "readme.txt", 20);
  const std::string upper = makeFile(dir / "in2" / "README.txt", 30);
  ScriptedDialogs dialogs;
  EXPECT_EQ(view->AddFiles({strasse, lower, upper}, false, nullptr, false), 3);
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_NE(fileAt("\\Stra\xC3\x9F"
                   "e.txt"),
            nullptr);
  EXPECT_EQ(fileAt("\\Stra\xC3\x9F"
                   "e.txt")
                ->GetName(),
            "Stra\xC3\x9F"
            "e.txt");
  EXPECT_EQ(fileAt("\\readme.txt")->GetName(), "readme.txt");
  ASSERT_NE(fileAt("\\README~1.txt"), nullptr);
  std::string source;
  EXPECT_EQ(fileAt("\\README~1.txt")->GetSourcePath(source), upper);
  dialogs.answer(ui::IDCANCEL);  // the replace question for the name held before: No
  EXPECT_EQ(view->AddFiles({upper}, false, nullptr, false), 0);
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{6012});
  EXPECT_EQ(db()->GetTotalFileCount(), 3);
}

// A folder the disc's last session brought in, added again with "Update directory" and "Prompt only
// for files with different sizes or newer dates": the disc's records hold the second, so only a
// source of the same size and the same second is the file written then and asks nothing; a second
// later or earlier, or another size, asks.
TEST_F(DataViewTest, AnUnchangedFileMeetsItsImportedCopyToTheSecondWithoutAQuestion) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  constexpr std::int32_t kWritten = 1588748890;
  layoutdb::FileParams folder = importedFolder("\\DIR", kWritten);
  ASSERT_EQ(db()->GetRootNode()->AddItem(&folder, 0), 1);
  struct Case {
    const char* name;
    std::int64_t sourceTime;
    std::size_t sourceSize;
    bool asked;
  };
  const Case cases[] = {
      {"odd.txt", kWritten + 1, 10, true},    {"even.txt", kWritten, 10, false},
      {"newer.txt", kWritten + 2, 10, true},  {"older.txt", kWritten - 1, 10, true},
      {"bigger.txt", kWritten + 1, 11, true},
  };
  const fs::path src = dir / "src" / "dir";
  for (const Case& c : cases) {
    layoutdb::FileParams p;
    p.name = "\\DIR\\" + QString::fromLatin1(c.name).toUpper().toStdString();
    p.size = 10;
    p.time = kWritten;
    p.lbn = 100;
    p.onFileSystem = 1;
    ASSERT_EQ(db()->GetRootNode()->AddItem(&p, 1), 1) << c.name;
    const std::string path = makeFile(src / c.name, c.sourceSize);
    const struct timespec times[2] = {{c.sourceTime, 0}, {c.sourceTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  std::vector<std::string> asked;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
    if (d.templateId() == 6029) {
      auto& question = static_cast<CReplaceDirDlg&>(d);
      question.updateRadio()->setChecked(true);
      question.promptCheck()->setChecked(true);
      return int(ui::IDOK);  // "&Yes"
    }
    if (d.templateId() == 6012)
      asked.push_back(static_cast<CReplaceItemDlg&>(d).incomingText().section(' ', 0, 0).toStdString());
    return int(ui::IDOK);
  });
  view->AddFiles({src.string()}, false, nullptr, false);
  ui::CDialog::setModalRunner(nullptr);
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (c.asked) expected.push_back(QString::fromLatin1(c.name).toUpper().toStdString());
  std::sort(asked.begin(), asked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  for (const Case& c : cases) {
    FNode* f = fileAt("\\DIR\\" + QString::fromLatin1(c.name).toUpper().toStdString());
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->IsAlreadyOnFSys() != 0, !c.asked) << c.name << ": replaced where asked (Yes), kept where not";
  }
  EXPECT_EQ(db()->GetTotalFileCount(), int(std::size(cases)));
}

// A folder a session brought in, added again with "Update directory", "Prompt only for files with
// different sizes or newer dates" and "Yes to All" into a layout of a wider convention than the
// session's (MS-DOS 8.3 after ISO 9660 8.3): a file is its source's where the name the session's
// convention gives the source is its identifier and no other source of the folder gets that name.
// "my-file.txt" meets its "MY_FILE.TXT" unchanged and "x-y.txt", grown, replaces its "X_Y.TXT"
// under that name; "abcdefghijkl.txt" beside "abcdefghijkm.txt" (both "ABCDEFGH.TXT" in 8.3, the
// same size and time) is not taken for the other's file: each reaches the layout once, the old
// file gone. Nothing is asked.
TEST_F(DataViewTest, ImportedFilesAreMetOnlyByTheSourcesTheirNamesShow) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  fsgen::FileSystem* fs = view->GetFileSystem();
  fs->SetFileSysType(fsgen::kFSysMsDos);
  fs->SetFSysImportFlag(1);
  constexpr std::int32_t kWritten = 1588748890;
  layoutdb::FileParams folder = importedFolder("\\DIR", kWritten);
  ASSERT_EQ(db()->GetRootNode()->AddItem(&folder, 0), 1);
  for (const char* name : {"MY_FILE.TXT", "X_Y.TXT", "ABCDEFGH.TXT"}) {
    layoutdb::FileParams p;
    p.name = std::string("\\DIR\\") + name;
    p.size = 10;
    p.time = kWritten;
    p.lbn = 100;
    p.onFileSystem = 1;
    ASSERT_EQ(db()->GetRootNode()->AddItem(&p, 1), 1) << name;
  }
  const fs::path src = dir / "src" / "dir";
  std::map<std::string, std::size_t> sources = {
      {"my-file.txt", 10}, {"x-y.txt", 12}, {"abcdefghijkm.txt", 10}, {"abcdefghijkl.txt", 10}};
  for (const auto& [name, size] : sources) {
    const std::string path = makeFile(src / name, size);
    const struct timespec times[2] = {{kWritten, 0}, {kWritten, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  std::vector<unsigned> asked;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
    asked.push_back(d.templateId());
    if (d.templateId() == 6029) {
      auto& question = static_cast<CReplaceDirDlg&>(d);
      question.updateRadio()->setChecked(true);
      question.promptCheck()->setChecked(true);
      return int(kIdYesToAll);
    }
    return d.templateId() == 6014 ? int(kIdChangeAll) : int(ui::IDCANCEL);
  });
  view->AddFiles({src.string()}, false, nullptr, false);
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(asked, (std::vector<unsigned>{6029, 6014}));
  // Layout name -> source ("" for a file of the disc).
  std::map<std::string, std::string> layout;
  BFAllIterator it(db()->GetRootNode());
  for (AllNode* n = nullptr; it.GetNext(n);)
    if (n && n->GetType() == 'F') static_cast<FNode*>(n)->GetSourcePath(layout[n->GetName()]);
  EXPECT_EQ(layout["MY_FILE.TXT"], "") << "unchanged: the disc's file stays";
  EXPECT_EQ(layout["X_Y.TXT"], (src / "x-y.txt").string()) << "grown: replaces its file under its name";
  std::multiset<std::string> fromSources;
  for (const auto& [name, source] : layout)
    if (!source.empty()) fromSources.insert(source);
  EXPECT_EQ(fromSources, (std::multiset<std::string>{(src / "abcdefghijkl.txt").string(),
                                                     (src / "abcdefghijkm.txt").string(), (src / "x-y.txt").string()}));
  EXPECT_EQ(layout.size(), 4u) << ::testing::PrintToString(layout);
}

// Files a Joliet session brought in carry the names their identifiers were written for (the '.'
// added to a name without one dropped). Added again with Yes to All, each source replaces the
// imported file of its own identifier and no other: ". .." is not taken for ". .", "abc ." meets
// the "abc " its identifier "abc .;1" came back as, and no file is doubled or lost.
TEST_F(JolietDataView, ImportedFilesAreMetByTheIdentifiersTheyWereWrittenAs) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  struct Case {
    const char* source;
    const char* imported;
  };
  const Case cases[] = {{". ..", ". .."}, {". .", ". ."},   {"a..", "a.."}, {"abc .", "abc "},
                        {"b.", "b"},      {"x.y.", "x.y."}, {"c", "c"}};
  std::vector<std::string> paths;
  std::map<std::string, std::string> expected;  // layout name -> source
  char seed = 'a';
  for (const Case& c : cases) {
    layoutdb::FileParams p;
    p.name = c.imported;
    p.size = 1;
    p.time = 1000000;
    layoutdb::FNode* f = nullptr;
    ASSERT_TRUE(db()->GetRootNode()->AddFile(&p, 0, &f, nullptr)) << c.imported;
    f->IsAlreadyOnFSys(1);
    paths.push_back(makeFile(dir / "in" / c.source, 10, seed++));
    expected[c.source] = paths.back();
  }
  ScriptedDialogs dialogs;
  dialogs.answer(int(kIdYesToAll));
  EXPECT_EQ(view->AddFiles(paths, false, nullptr, false), int(std::size(cases)));
  EXPECT_EQ(dialogs.shown, std::vector<unsigned>{6012});
  std::map<std::string, std::string> layout;
  BFAllIterator it(db()->GetRootNode());
  for (AllNode* n = nullptr; it.GetNext(n);)
    if (n && n->GetType() == 'F') static_cast<FNode*>(n)->GetSourcePath(layout[n->GetName()]);
  EXPECT_EQ(layout, expected);
}

// Source names that differ only in case (files and folders, ASCII and accented), a ';' inside a
// name and a real name its correction meets: every file reaches the layout once, with no replace
// or folder question; adding the folder again (Update directory, Yes to All) asks about that
// folder only and keeps each file once, under the name it had.
template <class Base>
class CaseTwins : public Base {
 protected:
  void addTwiceKeepsEveryFile() {
    const fs::path src = this->dir / "src" / "twins";
    const std::vector<std::string> sources = {
        this->makeFile(src / "README.txt", 1),       this->makeFile(src / "Readme.TXT", 2),
        this->makeFile(src / "readme.txt", 3),       this->makeFile(src / "Photos" / "a.txt", 4),
        this->makeFile(src / "photos" / "a.txt", 5), this->makeFile(src / "\xC3\xA4rger.txt", 6),
        this->makeFile(src / "\xC3\x84rger.txt", 7), this->makeFile(src / "name;1.txt", 8),
        this->makeFile(src / "NAME_1.TXT", 9),
    };
    std::vector<unsigned> asked;
    ui::CDialog::setModalRunner([&](ui::CDialog& d) -> int {
      asked.push_back(d.templateId());
      if (d.templateId() == 6029) {
        static_cast<CReplaceDirDlg&>(d).updateRadio()->setChecked(true);
        return int(kIdYesToAll);
      }
      return d.templateId() == 6014 || d.templateId() == 6013 ? int(kIdChangeAll) : int(ui::IDCANCEL);
    });
    const auto layout = [&] {
      std::map<std::string, std::string> out;  // layout path -> source
      BFAllIterator it(this->db()->GetRootNode());
      for (AllNode* n = nullptr; it.GetNext(n);)
        if (n && n->GetType() == 'F') static_cast<FNode*>(n)->GetSourcePath(out[CDataView::GetNodePath(n)]);
      return out;
    };
    this->view->AddFiles({src.string()}, false, nullptr, false);
    for (unsigned id : asked) EXPECT_TRUE(id == 6013 || id == 6014) << id;
    const std::map<std::string, std::string> first = layout();
    std::multiset<std::string> found;
    for (const auto& [path, source] : first) {
      found.insert(source);
      EXPECT_EQ(path.find(';'), std::string::npos) << path;
    }
    EXPECT_EQ(found, std::multiset<std::string>(sources.begin(), sources.end())) << ::testing::PrintToString(first);

    asked.clear();
    this->view->SelectDirectory(this->db()->GetRootNode());
    this->view->AddFiles({src.string()}, false, nullptr, false);
    ui::CDialog::setModalRunner(nullptr);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 6029u), 1) << "the folder the layout held";
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 6012u), 0);
    EXPECT_EQ(layout(), first);
  }
};
using IsoCaseTwins = CaseTwins<DataViewTest>;
using JolietCaseTwins = CaseTwins<JolietDataView>;

TEST_F(IsoCaseTwins, MsDosNames) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysMsDos);
  addTwiceKeepsEveryFile();
}

TEST_F(IsoCaseTwins, Iso9660Names) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysIso9660);
  addTwiceKeepsEveryFile();
}

TEST_F(JolietCaseTwins, JolietNames) {
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  ASSERT_EQ(view->GetFileSystem()->GetFileSysType(), fsgen::kFSysJoliet);
  addTwiceKeepsEveryFile();
}

TEST_F(DataViewTest, IsoLayoutNamesAreCapitalsLetterForLetter) {
  const std::string strasse = makeFile(dir / "in" /
                                           "Stra\xC3\x9F"
                                           "e \xC3\xB1"
                                           "and\xC3\xBA.txt",
                                       10);
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysLongNames);
  EXPECT_EQ(view->AddFiles({strasse}, false, nullptr, false), 1);
  EXPECT_NE(fileAt("\\STRA\xC3\x9F"
                   "E \xC3\x91"
                   "AND\xC3\x9A.TXT"),
            nullptr);
}

// A long name in "Add Data Items" ends before the size column, which ends before the date.
TEST_F(DataViewTest, AddItemsEntryColumnsDoNotOverlap) {
  const QFontMetrics metrics(frame->font());
  CAddDataItemsDlg::Entry e;
  e.name = std::string(200, 'n') + ".txt";
  e.size = 123456789;
  e.time = 1000000000;
  for (int width : {300, 600, 900}) {
    SCOPED_TRACE(width);
    const QRect row(0, 0, width, 18);
    const auto t = CAddDataItemsDlg::layoutEntry(e, row, metrics);
    EXPECT_LE(metrics.horizontalAdvance(t.name), t.nameRect.width());
    EXPECT_LT(t.nameRect.right(), t.sizeRect.left());
    EXPECT_LE(metrics.horizontalAdvance(t.size), t.sizeRect.width() + 1);
    EXPECT_LT(t.sizeRect.right(), t.dateRect.left());
    EXPECT_LE(t.dateRect.right(), row.right());
    EXPECT_LE(metrics.horizontalAdvance(t.date), t.dateRect.width());
  }
  // Every size is shown whole, whatever its number of digits and their widths in the font.
  const QFontMetricsF exact(frame->font());
  for (std::uint32_t size : {0u, 7u, 42u, 99u, 512u, 2048u, 65535u, 12345u, 999999u, 1048576u, 4294967295u}) {
    SCOPED_TRACE(size);
    e.size = size;
    const auto t = CAddDataItemsDlg::layoutEntry(e, QRect(0, 0, 600, 18), metrics);
    EXPECT_EQ(t.size.toStdString(), std::to_string(size));
    EXPECT_LE(exact.horizontalAdvance(t.size), t.sizeRect.width());
  }
  e.isDir = true;
  const auto folder = CAddDataItemsDlg::layoutEntry(e, QRect(0, 0, 300, 18), metrics);
  EXPECT_EQ(folder.nameRect.right(), 299);
  EXPECT_TRUE(folder.size.isEmpty());
}

// "S&plit" in the Data Files and File Ordering tabs: the bar takes the keys; the arrows move it 16
// pixels (1 with Ctrl), Enter keeps it there, Escape or a click elsewhere puts it back.
TEST_F(DataViewTest, SplitMovesTheBarByKeyboard) {
  frame->show();
  frame->activateWindow();
  QApplication::processEvents();
  for (auto [tab, name] : {std::pair{32799u, "CDataSplitter"}, std::pair{32818u, "COrderSplitter"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(frame->executeCommand(tab));
    QApplication::processEvents();
    QSplitter* splitter = nullptr;
    for (QSplitter* s : frame->findChildren<QSplitter*>(QString::fromLatin1(name)))
      if (s->isVisible()) splitter = s;
    ASSERT_NE(splitter, nullptr);
    const int start = splitter->sizes().at(0);
    auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      QKeyEvent down(QEvent::KeyPress, key, mods), up(QEvent::KeyRelease, key, mods);
      QApplication::sendEvent(target, &down);
      QApplication::sendEvent(target, &up);
    };
    auto bar = [&] { return splitter->sizes().at(0); };

    ASSERT_TRUE(frame->executeCommand(44001));
    EXPECT_EQ(QApplication::focusWidget(), splitter->handle(1));
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(bar(), start + 32);
    press(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(bar(), start + 31);
    press(Qt::Key_Escape);
    EXPECT_EQ(bar(), start);

    ASSERT_TRUE(frame->executeCommand(44001));
    press(Qt::Key_Left);
    press(Qt::Key_Return);
    EXPECT_EQ(bar(), start - 16);
    EXPECT_NE(QApplication::focusWidget(), splitter->handle(1));
    press(Qt::Key_Right);  // the split is over: the keys are the pane's
    EXPECT_EQ(bar(), start - 16);

    ASSERT_TRUE(frame->executeCommand(44001));
    press(Qt::Key_Right);
    EXPECT_EQ(bar(), start);
    splitter->widget(1)->setFocus();  // the user clicks into the other pane
    QApplication::processEvents();
    EXPECT_EQ(bar(), start - 16);
  }
}
