// The list's sorting, the family markers and remarks, and the family list across a database
// that goes and comes.
#include <QHeaderView>

#include <fcntl.h>
#include <sys/stat.h>

#include "apps/discforge/dataview/data_prefs.h"
#include "model/database/family.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;

namespace {

// Column 0 of each row in display order, so comparing two results checks the sorting as well as
// the contents.
std::vector<std::string> rows(CDataListCtrl* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->rowCount(); ++i) out.push_back(list->rowTexts(i).at(0).toStdString());
  return out;
}

// Sets only the modification time, in whole seconds; UTIME_OMIT leaves the access time as it is.
// The helper returns void because a fatal gtest assertion returns from its enclosing function, so
// a failure here ends the helper and not the test.
void setTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Sizes, dates and extensions are chosen so that each key gives a different file order: by size C,
// A, B (2000000, 3000, 10), by date B, A, C, and by type C, B, A (doc, txt, zip). A sort on the
// wrong column therefore cannot pass by chance.
TEST_F(DataViewTest, SortKeysAndASecondClickReversingWithFoldersLast) {
  const fs::path in = dir / "in";
  const std::string a = makeFile(in / "a.zip", 3000);
  const std::string b = makeFile(in / "b.txt", 10);
  const std::string c = makeFile(in / "c.doc", 2000000);
  setTime(a, 1000000000);
  setTime(b, 1200000000);
  setTime(c, 900000000);
  fs::create_directories(in / "dir");
  ASSERT_EQ(view->AddFiles({a, b, c, (in / "dir").string()}, false, nullptr, false), 4);
  CDataListCtrl* list = view->list();
  EXPECT_EQ(rows(list), (std::vector<std::string>{"DIR", "A.ZIP", "B.TXT", "C.DOC"}));

  struct Step {
    int column;  // a header click; -1: the "Sort by Type" command
    std::vector<std::string> order;
  } steps[] = {
      {1, {"DIR", "C.DOC", "A.ZIP", "B.TXT"}},  // size: larger first
      {1, {"B.TXT", "A.ZIP", "C.DOC", "DIR"}},  // again: reversed, the folder last
      {2, {"DIR", "B.TXT", "A.ZIP", "C.DOC"}},  // date: later first, ascending again
      {2, {"C.DOC", "A.ZIP", "B.TXT", "DIR"}}, {-1, {"DIR", "C.DOC", "B.TXT", "A.ZIP"}},  // type: by extension
      {0, {"DIR", "A.ZIP", "B.TXT", "C.DOC"}},
  };
  // The steps run on one list and depend on their order. A second click on the same column
  // reverses it and moves the folder to the end, while a click on another column starts again with
  // the folder first.
  for (const Step& s : steps) {
    if (s.column < 0)
      frame->executeCommand(44006);
    else
      list->header()->sectionClicked(s.column);
    // The column in the message tells which step failed, since the loop carries on after a
    // mismatch.
    EXPECT_EQ(rows(list), s.order) << "column " << s.column;
  }
}

TEST_F(DataViewTest, PriorityOrderMarkersAndRemarks) {
  const fs::path in = dir / "in";
  const std::string fast = makeFile(in / "fast.bin", 10);
  const std::string normal = makeFile(in / "normal.bin", 10);
  const std::string slow = makeFile(in / "slow.bin", 10);
  const std::string yellow = makeFile(in / "yellow.bin", 10);
  const std::string black = makeFile(in / "black.bin", 10);
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  layoutdb::Database* d = db();
  ASSERT_GE(d->GetFamilyCountPositive(), 1);  // the document's families went in
  // Family indexes start at 1, so the last family sits at the count itself, while the entries of
  // dataPrefs() are counted from 0.
  layoutdb::Family* first = d->GetFamilyAt(1);
  EXPECT_EQ(first->GetName(), "Fastest Access");
  ASSERT_TRUE(d->AddFamily("Later"));
  ASSERT_TRUE(d->AddFamily("Yellow"));
  ASSERT_TRUE(d->AddFamily("Black"));
  // The three families just added are the last three, in the order they were added: count - 2,
  // count - 1 and count.
  layoutdb::Family* later = d->GetFamilyAt(d->GetFamilyCountPositive() - 2);
  layoutdb::Family* yellowFamily = d->GetFamilyAt(d->GetFamilyCountPositive() - 1);
  layoutdb::Family* blackFamily = d->GetFamilyAt(d->GetFamilyCountPositive());
  // The negative position makes this family sort behind files that have no family at all, which is
  // why SLOW.BIN is expected after NORMAL.BIN.
  later->SetPosition(-1);
  yellowFamily->SetColor(std::int32_t(rgb(255, 255, 0)));
  blackFamily->SetColor(0);
  view->AddFiles({normal}, false, nullptr, false);
  view->AddFiles({fast}, false, first, false);
  view->AddFiles({slow}, false, later, false);
  view->AddFiles({yellow}, false, yellowFamily, false);
  view->AddFiles({black}, false, blackFamily, false);
  frame->executeCommand(44009);  // Sort by Priority
  const auto order = rows(view->list());
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), "FAST.BIN");
  // NORMAL.BIN at index 3 leaves indexes 1 and 2 to the yellow and black files; their order
  // between themselves is not checked.
  EXPECT_EQ(order[3], "NORMAL.BIN");
  EXPECT_EQ(order.back(), "SLOW.BIN");
  auto markerOf = [&](const char* name) {
    const int row = view->list()->FindNodeRow(fileAt(std::string("\\") + name));
    // The marker number is read from the item's data in column 0 under the role Qt::UserRole + 2,
    // so no pixels need comparing.
    return view->list()->topLevelItem(row)->data(0, Qt::UserRole + 2).toInt();
  };
  EXPECT_EQ(markerOf("FAST.BIN"), 5);  // green
  EXPECT_EQ(markerOf("YELLOW.BIN"), 15);
  // Colour 0 is a real colour here: a black family gives marker 1, whereas a file without a family
  // gives 0.
  EXPECT_EQ(markerOf("BLACK.BIN"), 1);
  EXPECT_EQ(markerOf("NORMAL.BIN"), 0);
  const int row = view->list()->FindNodeRow(fileAt("\\FAST.BIN"));
  EXPECT_EQ(view->list()->rowTexts(row).at(3), "Fastest Access");
  shot("dataview_priorities");
}

TEST_F(DataViewTest, FamiliesSurviveResetViewAndARefusedNameChangesNothing) {
  const std::string f = makeFile(dir / "in" / "x.bin", 10);
  view->AddFiles({f}, false, nullptr, false);
  ASSERT_NE(db(), nullptr);
  // Only the list entry is renamed, not the family in the open database. The new name shows up
  // once the next AddFiles opens a fresh database and fills it from the list.
  doc->dataPrefs().GetAt(0).name = "Renamed";
  view->ResetView();
  EXPECT_EQ(db(), nullptr);
  EXPECT_EQ(doc->dataPrefs().GetSize(), 2);
  // The entry outlives the database, but its link to a family must be cleared, as that family
  // belonged to the database that is gone.
  EXPECT_EQ(doc->dataPrefs().GetAt(0).family, nullptr);
  view->AddFiles({f}, false, nullptr, false);
  ASSERT_NE(db(), nullptr);
  EXPECT_EQ(db()->GetFamilyAt(1)->GetName(), "Renamed");
  EXPECT_EQ(db()->GetFamilyAt(2)->GetName(), "Faster Access");
  EXPECT_EQ(std::uint32_t(db()->GetFamilyAt(2)->GetColor()), rgb(0, 0, 128));

  // An entry whose name the database has already: the database refuses it, and no other family
  // is renamed or recoloured in its place.
  doc->dataPrefs().Add(std::make_unique<CFamilyHelper>("Faster Access", rgb(255, 0, 0)));
  // The added entry is at index 2 and asks for red under a name already taken. The count stays 2,
  // family 2 keeps its colour, and the entry is left without a family.
  doc->dataPrefs().ApplyFamilies(db(), 1);
  EXPECT_EQ(db()->GetFamilyCountPositive(), 2);
  EXPECT_EQ(std::uint32_t(db()->GetFamilyAt(2)->GetColor()), rgb(0, 0, 128));
  EXPECT_EQ(db()->GetFamilyAt(1)->GetName(), "Renamed");
  EXPECT_EQ(doc->dataPrefs().GetAt(2).family, nullptr);
}

// The family list is the layout's after a load, whatever it was before.
TEST_F(DataViewTest, FamilyListIsRebuiltFromALoadedLayout) {
  const std::string f = makeFile(dir / "in" / "x.bin", 10);
  view->AddFiles({f}, false, nullptr, false);
  // Added straight to the database and not to the list, so after the load this name can only have
  // come from the saved layout.
  ASSERT_TRUE(db()->AddFamily("Saved Family"));
  const QString path = QString::fromStdString((dir / "families.cl2").string());
  ASSERT_TRUE(doc->OnSaveDocument(path));
  // The list is made to disagree with the file on purpose: if loading merged instead of replacing,
  // "Stale" would still be among the names.
  doc->dataPrefs().ClearFamilies();
  doc->dataPrefs().Add(std::make_unique<CFamilyHelper>("Stale", rgb(1, 2, 3)));
  ASSERT_TRUE(doc->OnOpenDocument(path));
  std::vector<std::string> names;
  for (int i = 0; i < doc->dataPrefs().GetSize(); ++i) names.push_back(doc->dataPrefs().GetAt(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fastest Access", "Faster Access", "Saved Family"}));
  // Positions count from 1, so the entry at index 2 has position 3.
  EXPECT_EQ(doc->dataPrefs().GetAt(2).position, 3);
  EXPECT_NE(doc->dataPrefs().GetAt(2).family, nullptr);
}
