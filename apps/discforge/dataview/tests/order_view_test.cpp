// The "File Ordering" tab as a user meets it: families and subgroups in the tree, the rows of the
// list, the families shown without a layout database, the update hints, clicks and drags in the
// list, drops on the tree and the list, and deleting a family.
#include <QAction>
#include <QFocusEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/order_list.h"
#include "apps/discforge/dataview/order_tree.h"
#include "apps/discforge/dataview/order_view.h"
#include "model/database/family.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;
using layoutdb::Family;

namespace {

class OrderViewTest : public DataViewTest {
 protected:
  void SetUp() override {
    DataViewTest::SetUp();
    // The background worker stays off: its reloads would hand the families' handles to other
    // files at moments of its own choosing. The tests that want a reload make one.
    app->worker()->EnableGeneration(false);
    doc->StopWorker();
    ASSERT_TRUE(frame->executeCommand(32818));  // the File Ordering tab
    order = frame->orderView();
    ASSERT_NE(order, nullptr);
    QApplication::processEvents();
  }
  // Files in the order they are stored (Goal 0), as the disc will have them.
  void prepareProfile(discforge::preferences::MemoryProfile& p) override { p.writeInt("Optimizer", "Goal", 0); }
  void TearDown() override {
    COrderView::setDragRunner(nullptr);
    COrderView::setPopupRunner(nullptr);
    COrderView::setBeeper(nullptr);
    DataViewTest::TearDown();
  }

  // A layout database with the document's two families above normal.
  layoutdb::Database* openLayout() {
    layoutdb::Database* d = view->OpenLayoutDatabase();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // `count` files named PREFIXnnnn in the root, of `family` (normal when null). The handles
  // belong to the root's file cache, so the names come back.
  std::vector<std::string> addFiles(const std::string& prefix, int count, Family* family = nullptr, int size = 100) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      layoutdb::FileParams p;
      char name[64];
      std::snprintf(name, sizeof name, "%s%04d", prefix.c_str(), i);
      p.name = name;
      p.size = size;
      p.time = 1700000000;
      p.sourcePath = "/src/";
      FNode* f = nullptr;
      EXPECT_TRUE(db()->GetRootNode()->AddFile(&p, 0, &f, family)) << name;
      out.push_back(name);
    }
    return out;
  }
  FNode* file(const std::string& name) const { return fileAt("\\" + name); }
  void reload() {
    doc->UpdateAllViews(nullptr, 0);
    QApplication::processEvents();
  }
  COrderTreeCtrl* tree() const { return order->tree(); }
  COrderList* list() const { return order->listPane()->list(); }
  QTreeWidgetItem* familyItem(const std::string& name) const {
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
      if (tree()->topLevelItem(i)->text(0).toStdString() == name) return tree()->topLevelItem(i);
    return nullptr;
  }
  std::vector<std::string> treeNames() const {
    std::vector<std::string> out;
    for (int i = 0; i < tree()->topLevelItemCount(); ++i) out.push_back(tree()->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  std::vector<std::string> familyNames(Family* f) const {
    std::vector<std::string> out;
    f->IsOKToUpdate();
    for (int i = 0; i < f->GetFileCount(); ++i) out.push_back(f->GetFileAt(i)->GetName());
    return out;
  }
  void select(QTreeWidgetItem* item) {
    tree()->setCurrentItem(item);
    QApplication::processEvents();
  }
  // A point of the view over a tree item.
  QPoint overItem(QTreeWidgetItem* item) const {
    return tree()->viewport()->mapTo(order, tree()->visualItemRect(item).center());
  }
  QPoint overRow(int row) const {
    return list()->viewport()->mapTo(order, list()->visualItemRect(list()->item(row)).center());
  }
  void showGroups(bool on) {
    profile->writeInt("File Order Groups", "bShowGroupsInFileOrder", on ? 1 : 0);
    profile->writeInt("File Order Groups", "MaxFilesInFileOrderGroup", 1000);
  }
  // Moves the mouse far from where the drag began: the drag starts.
  void leaveDragRectSoon() {
    QPoint far = list()->viewport()->mapToGlobal(QPoint(400, 400));
    QCoreApplication::postEvent(list()->viewport(), new QMouseEvent(QEvent::MouseMove, QPointF(400, 400), QPointF(far),
                                                                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
  }
  void pressRow(int row, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPoint at = list()->visualItemRect(list()->item(row)).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(list()->viewport()->mapToGlobal(at)), button,
                      button, mods);
    QCoreApplication::sendEvent(list()->viewport(), &press);
  }
  void postRelease(int row, Qt::MouseButton button) {
    const QPoint at = list()->visualItemRect(list()->item(row)).center();
    QCoreApplication::postEvent(list()->viewport(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                                    QPointF(list()->viewport()->mapToGlobal(at)),
                                                                    button, Qt::NoButton, Qt::NoModifier));
  }
  void postKey(Qt::Key key) {
    QCoreApplication::postEvent(list()->viewport(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  }
  std::vector<int> selectedRows() const { return list()->SelectedRows(); }
  void selectRows(const std::vector<int>& rows) {
    list()->clearSelection();
    for (int r : rows) list()->item(r)->setSelected(true);
  }

  COrderView* order = nullptr;
};

class NewInstallation : public OrderViewTest {};

}  // namespace

TEST_F(NewInstallation, WritesTheGroupSettingsAndShowsSubgroupsOfAThousand) {
  EXPECT_EQ(profile->getInt("File Order Groups", "bShowGroupsInFileOrder", -5), 1);
  EXPECT_EQ(profile->getInt("File Order Groups", "MaxFilesInFileOrderGroup", -5), 1000);
  EXPECT_TRUE(order->showGroups());
  EXPECT_EQ(order->groupSize(), 1000);

  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  Family* faster = db()->GetFamilyAt(2);
  addFiles("A", 2500, fastest);
  addFiles("B", 1500, db()->GetFamilyAt(0));
  reload();
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Faster Access", "Normal priority"}));
  EXPECT_EQ(familyItem("Fastest Access")->childCount(), 3);
  EXPECT_EQ(familyItem("Fastest Access")->child(2)->text(0), "File Subgroup 3");
  EXPECT_EQ(familyItem("Faster Access")->childCount(), 0);  // empty
  EXPECT_EQ(familyItem("Normal priority")->childCount(), 2);
  (void)faster;

  // A family item lists nothing while subgroups are shown.
  select(familyItem("Normal priority"));
  EXPECT_EQ(list()->count(), 0);
  select(familyItem("Normal priority")->child(1));
  ASSERT_EQ(list()->count(), 500);
  EXPECT_EQ(list()->FileAt(0)->GetName(), "B1000");
  EXPECT_EQ(list()->FileAt(499)->GetName(), "B1499");
  EXPECT_EQ(list()->RowTexts(0).at(0), "  3501");  // 2500 files before the family, then 1001
  EXPECT_EQ(list()->RowTexts(499).at(0), "  4000");

  // The fixed family has an item only while it holds files.
  EXPECT_EQ(order->fixedEntry(), nullptr);
  const std::string pinned = addFiles("P", 1)[0];
  ASSERT_EQ(file(pinned)->SetFixedLBN(5000), 0);
  reload();
  ASSERT_NE(order->fixedEntry(), nullptr);
  EXPECT_EQ(tree()->topLevelItem(0)->text(0).toStdString(), order->fixedEntry()->name);
  EXPECT_TRUE(COrderTreeCtrl::IsFixedItem(tree()->topLevelItem(0)));
  familyItem("Fastest Access")->setExpanded(true);
  select(familyItem("Fastest Access")->child(1));
  EXPECT_EQ(list()->RowTexts(0).at(0), "  1002");  // one fixed file first
  shot("order_view_subgroups");
  ASSERT_TRUE(file(pinned)->SetFamily(db()->GetFamilyAt(0)));
  reload();
  EXPECT_EQ(order->fixedEntry(), nullptr);
  EXPECT_EQ(treeNames().front(), "Fastest Access");
}

TEST_F(OrderViewTest, RowsAsATable) {
  showGroups(false);
  openLayout();
  auto fixed = addFiles("FIX", 3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(file(fixed[std::size_t(i)])->SetFixedLBN(1234 + 100 * i), 0);
  addFiles("ONE", 10, db()->GetFamilyAt(1));
  addFiles("TWO", 10, db()->GetFamilyAt(2));
  addFiles("NORM", 4);
  layoutdb::FileParams p;
  p.name = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
  p.size = 4096;
  p.time = 1700000000;
  p.sourcePath = "/a/rather/long/source/folder/that/runs/past/the/right/edge/of/the/list/";
  FNode* added = nullptr;
  ASSERT_TRUE(db()->GetRootNode()->AddFile(&p, 0, &added, nullptr));
  reload();
  EXPECT_FALSE(order->showGroups());

  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 5);
  EXPECT_EQ(list()->RowTexts(0).at(0), "    24");
  const QStringList row = list()->RowTexts(4);
  EXPECT_EQ(row.at(1), "ABCDEFGHIJKL...");
  EXPECT_EQ(row.at(2), "4096");
  std::string source;
  file("ABCDEFGHIJKLMNOPQRST")->GetSourcePath(source);
  EXPECT_EQ(row.at(5).toStdString(), source);
  EXPECT_FALSE(order->listPane()->header()->locationMode());
  EXPECT_EQ(order->listPane()->header()->titles().at(1), "Number");
  // Header and rows share the column starts.
  EXPECT_EQ(order->listPane()->header()->columns(), list()->columns());
  EXPECT_EQ(list()->columns()[1], 20);

  // The header scrolls with the list (the long source path runs past the right edge).
  QScrollBar* h = list()->horizontalScrollBar();
  ASSERT_GT(h->maximum(), 0) << list()->horizontalExtent();
  h->setValue(h->maximum() / 2);
  EXPECT_EQ(order->listPane()->header()->scrollOffset(), h->value());
  h->setValue(0);
  EXPECT_EQ(order->listPane()->header()->scrollOffset(), 0);

  select(tree()->topLevelItem(0));
  ASSERT_EQ(order->selectedEntry(), order->fixedEntry());
  ASSERT_EQ(list()->count(), 3);
  EXPECT_EQ(list()->RowTexts(0).at(0), "00001234");
  EXPECT_EQ(list()->RowTexts(2).at(0), "00001434");
  EXPECT_TRUE(order->listPane()->header()->locationMode());
  EXPECT_EQ(order->listPane()->header()->titles().at(1), "Location");
  shot("order_view_fixed_family");
  select(familyItem("Faster Access"));
  EXPECT_EQ(list()->RowTexts(0).at(0), "    14");
  EXPECT_FALSE(order->listPane()->header()->locationMode());
}

// ---- without a database

struct LevelsCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> values;
  std::vector<std::string> names;    // the tree, top to bottom
  std::vector<std::string> entries;  // the view's entries; a position after a gap has no item
};

class DefaultLevels : public OrderViewTest, public ::testing::WithParamInterface<LevelsCase> {
 protected:
  void prepareProfile(discforge::preferences::MemoryProfile& p) override {
    OrderViewTest::prepareProfile(p);
    for (auto [entry, value] : GetParam().values) p.writeString("Default Priority Levels", entry, value);
  }
};

TEST_P(DefaultLevels, ReadByTheLoopRules) {
  EXPECT_EQ(db(), nullptr);
  EXPECT_TRUE(order->defaultsFlag());
  EXPECT_EQ(treeNames(), GetParam().names);
  std::vector<std::string> entries;
  for (int i = 0; i < order->GetEntryCount(); ++i) entries.push_back(order->GetEntryAt(i)->name);
  EXPECT_EQ(entries, GetParam().entries);
  // Without a database the list stays empty.
  for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
    select(tree()->topLevelItem(i));
    EXPECT_EQ(list()->count(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OrderView, DefaultLevels,
    ::testing::Values(
        LevelsCase{"gap ends the loop",
                   {{"Priority1", "ff0000 Urgent"}, {"Priority3", "ff Never"}, {"Priority-1", "00ff00 Late"}},
                   {"Urgent", "Normal priority", "Late"},
                   {"Urgent", "Normal priority", "Late"}},
        LevelsCase{
            "bad values are skipped",
            {{"Priority1", "ff0000"}, {"Priority2", "zz Bad colour"}, {"Priority3", "80 "}, {"Priority4", "8000 Kept"}},
            {"Normal priority"},
            {"Kept", "Normal priority"}},
        LevelsCase{"only the normal entry: the document's list",
                   {{"Priority1", "nospace"}},
                   {"Fastest Access", "Faster Access", "Normal priority"},
                   {"Fastest Access", "Faster Access", "Normal priority"}},
        LevelsCase{"none at all",
                   {},
                   {"Fastest Access", "Faster Access", "Normal priority"},
                   {"Fastest Access", "Faster Access", "Normal priority"}}),
    [](const ::testing::TestParamInfo<LevelsCase>& info) {
      std::string n = info.param.what;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_F(OrderViewTest, HintsAndTheCueCard) {
  // No files: the card, text 212.
  ASSERT_NE(order->cueCard(), nullptr);
  EXPECT_TRUE(order->cueCard()->text().startsWith("This view is used to change the physical order"));

  // 4 empties everything and sets the defaults flag.
  doc->UpdateAllViews(nullptr, 4);
  EXPECT_EQ(tree()->topLevelItemCount(), 0);
  EXPECT_EQ(order->GetEntryCount(), 0);
  EXPECT_EQ(list()->horizontalExtent(), 0);
  EXPECT_TRUE(order->defaultsFlag());
  // 0x4000 and 0x8000 rebuild and select the first family.
  for (long hint : {0x4000L, 0x8000L}) {
    doc->UpdateAllViews(nullptr, 4);
    doc->UpdateAllViews(nullptr, hint);
    EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Faster Access", "Normal priority"})) << hint;
    EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(0)) << hint;
  }

  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  auto files = addFiles("F", 4, fastest);
  doc->UpdateAllViews(nullptr, 0x4000);
  EXPECT_EQ(order->cueCard(), nullptr);  // the layout has files
  showGroups(false);
  reload();
  select(familyItem("Fastest Access"));
  ASSERT_EQ(list()->count(), 4);

  // 0x10000 without an object rebuilds everything: a family renamed behind the view's back shows.
  fastest->SetName("RENAMED");
  doc->UpdateAllViews(nullptr, 0x10000);
  EXPECT_NE(familyItem("RENAMED"), nullptr);
  // With an object only the named entries' items are made again (expanded), in place.
  db()->GetFamilyAt(2)->SetName("ALSO RENAMED");
  CFamilyHelper* entry = order->GetEntryAt(0);
  entry->name = "FROM THE ENTRY";
  COrderEntryList changed;
  changed.entries.push_back(entry);
  doc->UpdateAllViews(nullptr, 0x10000, &changed);
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"FROM THE ENTRY", "Faster Access", "Normal priority"}));
  EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(0));
  EXPECT_EQ(list()->count(), 4);
  // An entry the view does not own is left alone.
  CFamilyHelper stranger("STRANGER", 0);
  stranger.position = 2;
  changed.entries = {&stranger};
  doc->UpdateAllViews(nullptr, 0x10000, &changed);
  EXPECT_EQ(treeNames()[1], "Faster Access");

  // Other hints change nothing.
  doc->UpdateAllViews(nullptr, 8);
  EXPECT_EQ(tree()->topLevelItemCount(), 3);

  // Emptying the layout brings the card back.
  for (const std::string& f : files) view->RemoveNode(file(f), false, false);
  doc->UpdateAllViews(nullptr, 0x8000);
  EXPECT_NE(order->cueCard(), nullptr);
}

// ---- drag and drop

class OrderDragTest : public OrderViewTest {
 protected:
  // Drags the selected rows of the list: the drag starts when the mouse leaves the drag
  // rectangle and `drop` plays the drop.
  COrderView::DragResult drag(bool right, std::function<void(COrderView&, QMimeData*)> drop) {
    COrderView::setDragRunner([drop](COrderView& v, QMimeData* data) {
      drop(v, data);
      return Qt::MoveAction;
    });
    leaveDragRectSoon();
    const QPoint start =
        list()->viewport()->mapToGlobal(list()->visualItemRect(list()->item(selectedRows().front())).center());
    return order->BeginDrag(selectedRows(), right, start);
  }
  static void dropAt(COrderView& v, QMimeData* data, const QPoint& at, Qt::MouseButtons buttons = Qt::LeftButton) {
    v.DragEnter(data, at, buttons);
    v.DragOver(data, at);
    v.Drop(data, Qt::MoveAction, at);
  }
};

TEST_F(OrderDragTest, DropOnAFamilyItemAppendsInOrder) {
  showGroups(false);
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  Family* normal = db()->GetFamilyAt(0);
  addFiles("F", 2, fastest);
  addFiles("N", 5);
  reload();
  select(familyItem("Normal priority"));
  selectRows({1, 3, 4});
  doc->SetModifiedFlag(false);
  const auto r =
      drag(false, [&](COrderView& v, QMimeData* data) { dropAt(v, data, overItem(familyItem("Fastest Access"))); });
  EXPECT_FALSE(r.releasedEarly);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"F0000", "F0001", "N0001", "N0003", "N0004"}));
  EXPECT_EQ(familyNames(normal), (std::vector<std::string>{"N0000", "N0002"}));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(order->dragList().empty());
  // The selection shows the family as it is now.
  EXPECT_EQ(list()->count(), 2);
}

TEST_F(OrderDragTest, DropOnALaterSubgroupOfTheSameFamily) {
  showGroups(true);
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  addFiles("S", 2500, fastest);
  reload();
  QTreeWidgetItem* family = familyItem("Fastest Access");
  family->setExpanded(true);
  select(family->child(0));
  selectRows({0, 1, 2});
  drag(false,
       [&](COrderView& v, QMimeData* data) { dropAt(v, data, overItem(familyItem("Fastest Access")->child(2))); });
  // Target position 2 x 1000 + 1, counted with the moving file still in the list: the files land
  // behind the one that opened the third subgroup, in the order they were dragged.
  fastest->IsOKToUpdate();
  ASSERT_EQ(fastest->GetFileCount(), 2500);
  std::vector<std::string> moved;
  for (int i = 1997; i <= 2002; ++i) moved.push_back(fastest->GetFileAt(i)->GetName());
  EXPECT_EQ(moved, (std::vector<std::string>{"S2000", "S0000", "S0001", "S0002", "S2001", "S2002"}));
  EXPECT_EQ(fastest->GetFileAt(0)->GetName(), "S0003");
}

TEST_F(OrderDragTest, RightButtonDropAsksMoveOrCancel) {
  showGroups(false);
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  addFiles("N", 3);
  reload();
  select(familyItem("Normal priority"));
  selectRows({0});
  QStringList offered;
  COrderView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    EXPECT_EQ(menu.objectName(), "_dragdrop_");
    for (QAction* a : menu.actions()) offered << a->text();
    EXPECT_EQ(menu.defaultAction(), menu.actions().at(0));
    return menu.actions().at(1);  // &Cancel
  });
  doc->SetModifiedFlag(false);
  drag(true, [&](COrderView& v, QMimeData* data) {
    dropAt(v, data, overItem(familyItem("Fastest Access")), Qt::RightButton);
  });
  EXPECT_EQ(offered, (QStringList{"&Move Here", "&Cancel"}));
  EXPECT_EQ(fastest->GetFileCount(), 0);
  EXPECT_FALSE(doc->IsModified());

  COrderView::setPopupRunner([&](QMenu& menu, const QPoint&) { return menu.actions().at(0); });
  drag(true, [&](COrderView& v, QMimeData* data) {
    dropAt(v, data, overItem(familyItem("Fastest Access")), Qt::RightButton);
  });
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"N0000"}));
}

TEST_F(OrderDragTest, ForeignDropsAndDragsFromTheFixedFamily) {
  showGroups(false);
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  auto pinned = addFiles("P", 2);
  ASSERT_EQ(file(pinned[0])->SetFixedLBN(3000), 0);
  ASSERT_EQ(file(pinned[1])->SetFixedLBN(4000), 0);
  addFiles("N", 3);
  reload();
  int beeps = 0;
  COrderView::setBeeper([&] { ++beeps; });

  // A list of files from outside beeps and changes nothing.
  select(familyItem("Normal priority"));
  selectRows({0});
  drag(false, [&](COrderView& v, QMimeData*) {
    QMimeData outside;
    outside.setData("text/uri-list", "file:///etc/hostname\r\n");
    dropAt(v, &outside, overItem(familyItem("Fastest Access")));
  });
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(fastest->GetFileCount(), 0);
  EXPECT_EQ(db()->GetFamilyAt(0)->GetFileCount(), 3);

  // A drag from the fixed family does nothing at all.
  select(tree()->topLevelItem(0));
  ASSERT_EQ(order->selectedEntry(), order->fixedEntry());
  selectRows({0, 1});
  bool ran = false;
  COrderView::setDragRunner([&](COrderView&, QMimeData*) {
    ran = true;
    return Qt::MoveAction;
  });
  const auto r = order->BeginDrag(selectedRows(), false, QPoint(0, 0));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(r.releasedEarly || r.aborted);
  EXPECT_EQ(db()->GetFixedFamilyPtr()->GetFileCount(), 2);
  // The fixed family's item takes no drop either.
  select(familyItem("Normal priority"));
  selectRows({0});
  drag(false, [&](COrderView& v, QMimeData* data) {
    EXPECT_EQ(v.DragEnter(data, overItem(v.tree()->topLevelItem(0)), Qt::LeftButton), Qt::IgnoreAction);
    v.DragLeave();
  });
  EXPECT_EQ(db()->GetFixedFamilyPtr()->GetFileCount(), 2);
}

TEST_F(OrderDragTest, DropOnTheListInsertsAtTheMarkInTheDraggedOrder) {
  struct Case {
    std::vector<int> rows;
    int markRow;
    std::vector<std::string> family;
  };
  const Case cases[] = {
      {{3, 4}, 1, {"N0000", "N0003", "N0004", "N0001", "N0002"}},  // up
      {{0, 1}, 4, {"N0002", "N0003", "N0000", "N0001", "N0004"}},  // down
      {{0, 3}, 2, {"N0001", "N0000", "N0003", "N0002", "N0004"}},  // from both sides
  };
  showGroups(false);
  openLayout();
  Family* normal = db()->GetFamilyAt(0);
  const std::vector<std::string> names = addFiles("N", 5);
  reload();
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i) file(names[std::size_t(i)])->SetPositionInFamily(i);
    select(familyItem("Fastest Access"));
    select(familyItem("Normal priority"));
    selectRows(c.rows);
    drag(false, [&](COrderView& v, QMimeData* data) { dropAt(v, data, overRow(c.markRow)); });
    EXPECT_EQ(familyNames(normal), c.family) << c.markRow;
  }
}

// ---- clicks in the list

TEST_F(OrderViewTest, ListClicksDragsAndTheContextMenu) {
  showGroups(false);
  openLayout();
  addFiles("N", 5);
  reload();
  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list()->FileAt(i)->GetName(), "N000" + std::to_string(i));
  std::vector<std::vector<std::string>> dragged;
  COrderView::setDragRunner([&](COrderView& v, QMimeData* data) {
    EXPECT_TRUE(data->hasFormat(kOrderViewMime));
    EXPECT_TRUE(data->data(kOrderViewMime).isEmpty());
    std::vector<std::string> names;
    for (FNode* f : v.dragList()) names.push_back(f->GetName());
    dragged.push_back(names);
    return Qt::IgnoreAction;
  });
  QStringList menus;
  COrderView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    menus << menu.objectName();
    // The menu takes the focus; the rows stay selected.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(list(), &out);
    return nullptr;
  });

  // A plain click on a row of a selection selects it alone.
  selectRows({1, 2, 3});
  postRelease(2, Qt::LeftButton);
  pressRow(2, Qt::LeftButton);
  EXPECT_EQ(selectedRows(), (std::vector<int>{2}));
  EXPECT_TRUE(dragged.empty());

  // Moving out of the drag rectangle drags every selected row.
  selectRows({1, 2, 3});
  leaveDragRectSoon();
  pressRow(2, Qt::LeftButton);
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(dragged[0], (std::vector<std::string>{"N0001", "N0002", "N0003"}));

  // A right click selects the row and opens "_filelist_"; the menu keeps the selection.
  selectRows({0});
  postRelease(4, Qt::RightButton);
  pressRow(4, Qt::RightButton);
  EXPECT_EQ(menus, QStringList{"_filelist_"});
  EXPECT_EQ(selectedRows(), (std::vector<int>{4}));
  EXPECT_EQ(order->activePane(), order->listPane());

  // Escape before the mouse moves: no menu.
  postKey(Qt::Key_Escape);
  pressRow(3, Qt::RightButton);
  EXPECT_EQ(menus.size(), 1);
  EXPECT_EQ(selectedRows(), (std::vector<int>{3}));

  // The focus going elsewhere (the tree) deselects the rows.
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(list(), &out);
  EXPECT_TRUE(selectedRows().empty());
}

// A menu of the menu bar opened while rows are chosen takes the focus from the list only as a
// pop-up does: the rows stay chosen, and the commands that need them are offered.
TEST_F(OrderViewTest, AMenuOfTheMenuBarKeepsTheChosenRows) {
  showGroups(false);
  openLayout();
  addFiles("M", 3);
  reload();
  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 3);
  list()->window()->activateWindow();
  list()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), list());
  selectRows({0, 1});
  QMenu menu(list()->window());
  menu.addAction(QStringLiteral("&Re-order Files"));
  menu.popup(list()->mapToGlobal(QPoint(0, 0)));
  QApplication::processEvents();
  EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
  ui::CCmdUI reorder(discforge::ID_REORDER_FILES);
  EXPECT_TRUE(order->OnCmdMsg(discforge::ID_REORDER_FILES, &reorder));
  EXPECT_TRUE(reorder.enabled());
  menu.close();
  QApplication::processEvents();
  EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
}

// ---- deleting a family

TEST_F(OrderViewTest, DeletePriorityMovesFilesToNormalAndTellsTheOtherViews) {
  showGroups(false);
  openLayout();
  ASSERT_TRUE(db()->AddFamily("THIRD"));
  Family* fastest = db()->GetFamilyAt(1);
  Family* faster = db()->GetFamilyAt(2);
  Family* third = db()->GetFamilyAt(3);
  addFiles("F", 3, fastest);
  addFiles("S", 2, faster);
  addFiles("T", 1, third);
  addFiles("N", 1);
  reload();
  doc->SetModifiedFlag(false);

  // The data view lists the directory again when it hears of the change.
  select(familyItem("Fastest Access"));
  order->setActivePane(tree());
  boxes.answer(ui::IDYES);
  ASSERT_TRUE(frame->executeCommand(48005));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(db()->GetFamilyCountPositive(), 2);
  EXPECT_EQ(db()->GetFamilyAt(1), faster);
  EXPECT_EQ(db()->GetFamilyAt(2), third);
  EXPECT_EQ(familyNames(db()->GetFamilyAt(0)), (std::vector<std::string>{"N0000", "F0000", "F0001", "F0002"}));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Faster Access", "THIRD", "Normal priority"}));
  EXPECT_FALSE(order->defaultsFlag());

  // No: nothing goes.
  boxes.clear();
  boxes.answer(ui::IDNO);
  select(familyItem("THIRD"));
  order->setActivePane(tree());
  ASSERT_TRUE(frame->executeCommand(48005));
  EXPECT_EQ(db()->GetFamilyCountPositive(), 2);

  // The normal and the fixed entry cannot be deleted.
  ASSERT_EQ(file(addFiles("P", 1)[0])->SetFixedLBN(7000), 0);
  reload();
  boxes.clear();
  // Each command rebuilds the tree: the items are looked up afresh.
  for (bool fixedItem : {false, true}) {
    select(fixedItem ? tree()->topLevelItem(0) : familyItem("Normal priority"));
    ASSERT_EQ(order->selectedEntry() == order->fixedEntry(), fixedItem);
    order->setActivePane(tree());
    ui::CCmdUI cmd(48005);
    static_cast<ui::CommandRoute*>(frame)->update(cmd);
    EXPECT_FALSE(cmd.enabled());
    order->OnDeletePriority();
  }
  EXPECT_TRUE(boxes.shownIds().empty());
  EXPECT_EQ(db()->GetFamilyCountPositive(), 2);
}

TEST_F(OrderViewTest, DeletePrioritySendsTheFamiliesHint) {
  // A view that records the hints it hears.
  struct Listener : ui::CView {
    std::vector<long> hints;
    void OnUpdate(ui::CView*, long hint, platform::CObject*) override { hints.push_back(hint); }
  } listener;
  listener.attachDocument(doc);
  showGroups(false);
  openLayout();
  addFiles("F", 2, db()->GetFamilyAt(1));
  reload();
  listener.hints.clear();
  select(familyItem("Fastest Access"));
  order->setActivePane(tree());
  boxes.answer(ui::IDYES);
  order->OnDeletePriority();
  EXPECT_EQ(listener.hints, std::vector<long>{0x10000});
  listener.attachDocument(nullptr);
}

TEST_F(OrderViewTest, DeletePriorityWithoutADatabaseRenumbersTheDocumentList) {
  ASSERT_EQ(db(), nullptr);
  doc->dataPrefs().Add([] {
    auto e = std::make_unique<CFamilyHelper>("THIRD", 0x80);
    e->positioned = 1;
    e->position = 3;
    return e;
  }());
  doc->UpdateAllViews(nullptr, 0);
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Faster Access", "THIRD", "Normal priority"}));
  select(familyItem("Fastest Access"));
  order->setActivePane(tree());
  boxes.answer(ui::IDYES);
  order->OnDeletePriority();
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Faster Access", "THIRD", "Normal priority"}));
  ASSERT_EQ(doc->dataPrefs().GetSize(), 2);
  EXPECT_EQ(doc->dataPrefs().GetAt(0).position, 1);
  EXPECT_EQ(doc->dataPrefs().GetAt(1).position, 2);
  EXPECT_TRUE(doc->IsModified());
}

// The worker reloads families when it starts a run (the idle handler can start one while a drag
// waits to begin); a reload hands the family's file handles to other files.
TEST_F(OrderDragTest, AReloadDuringTheDragMovesTheFilesThatWereDragged) {
  showGroups(false);
  openLayout();
  Family* fastest = db()->GetFamilyAt(1);
  addFiles("N", 6);
  reload();
  select(familyItem("Normal priority"));
  selectRows({1, 4});
  drag(false, [&](COrderView& v, QMimeData* data) {
    db()->SetFamilyIsOKToUpdate(0);
    // Handles asked for in another order take the retired ones.
    Family* normal = db()->GetFamilyAt(0);
    for (int i = normal->GetFileCount() - 1; i >= 0; --i) normal->GetFileAt(i);
    dropAt(v, data, overItem(familyItem("Fastest Access")));
  });
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"N0001", "N0004"}));

  // A reload before the press: the rows are fetched again before the drag list is made.
  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 4);
  db()->SetFamilyIsOKToUpdate(0);
  for (int i = db()->GetFamilyAt(0)->GetFileCount() - 1; i >= 0; --i) db()->GetFamilyAt(0)->GetFileAt(i);
  selectRows({0, 3});
  drag(false, [&](COrderView& v, QMimeData* data) { dropAt(v, data, overItem(familyItem("Fastest Access"))); });
  EXPECT_EQ(familyNames(fastest), (std::vector<std::string>{"N0001", "N0004", "N0000", "N0005"}));
}

TEST_F(OrderViewTest, ARowOfAReloadedFamilyAsksForAQueuedRefresh) {
  showGroups(false);
  openLayout();
  addFiles("N", 3);
  reload();
  select(familyItem("Normal priority"));
  Family* normal = db()->GetFamilyAt(0);
  ASSERT_EQ(normal->IsReloadTime(), 0);
  db()->SetFamilyIsOKToUpdate(0);
  ASSERT_EQ(normal->IsReloadTime(), 1);
  // Drawing finds the family reloaded: nothing is read while drawing, the refresh comes queued.
  list()->grab();
  EXPECT_EQ(normal->IsReloadTime(), 1);
  QApplication::processEvents();
  EXPECT_EQ(normal->IsReloadTime(), 0);
  ASSERT_EQ(list()->count(), 3);
  EXPECT_EQ(list()->FileAt(2)->GetName(), "N0002");
}

// The worker reloads a family while the user chooses rows (the idle handler runs it late on a busy
// machine): the rows filled anew are the chosen ones still, the current row where it was.
TEST_F(OrderViewTest, AReloadedFamilysRowsStayChosen) {
  showGroups(false);
  openLayout();
  addFiles("K", 4);
  reload();
  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 4);
  selectRows({1, 3});
  list()->setCurrentRow(3, QItemSelectionModel::NoUpdate);
  db()->SetFamilyIsOKToUpdate(0);
  list()->grab();
  QApplication::processEvents();
  ASSERT_EQ(db()->GetFamilyAt(0)->IsReloadTime(), 0) << "no refresh came";
  EXPECT_EQ(selectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list()->currentRow(), 3);
  ASSERT_EQ(list()->count(), 4);
  EXPECT_EQ(list()->FileAt(1)->GetName(), "K0001");
  EXPECT_EQ(list()->FileAt(3)->GetName(), "K0003");
  ui::CCmdUI change(discforge::ID_CHANGE_PRIORITY);
  EXPECT_TRUE(order->OnCmdMsg(discforge::ID_CHANGE_PRIORITY, &change));
  EXPECT_TRUE(change.enabled());
}

// The list's rows stay chosen while a menu or the menu bar has the keys, so that Change Priority
// acts on them; the focus going anywhere else unchooses them.
TEST_F(OrderViewTest, RowsStayChosenWhileAMenuHasTheKeys) {
  showGroups(false);
  openLayout();
  addFiles("M", 3);
  reload();
  select(familyItem("Normal priority"));
  ASSERT_EQ(list()->count(), 3);
  const struct {
    Qt::FocusReason reason;
    std::vector<int> left;
  } cases[] = {{Qt::PopupFocusReason, {0, 2}},
               {Qt::MenuBarFocusReason, {0, 2}},
               {Qt::TabFocusReason, {}},
               {Qt::MouseFocusReason, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.reason));
    selectRows({0, 2});
    QFocusEvent out(QEvent::FocusOut, c.reason);
    QCoreApplication::sendEvent(list(), &out);
    EXPECT_EQ(selectedRows(), c.left);
    ui::CCmdUI change(discforge::ID_CHANGE_PRIORITY);
    EXPECT_TRUE(order->OnCmdMsg(discforge::ID_CHANGE_PRIORITY, &change));
    EXPECT_EQ(change.enabled(), !c.left.empty());
  }
}

TEST_F(OrderViewTest, TheTreesMenuSelectsTheItemAndItsCommandGoesThroughTheFrame) {
  showGroups(false);
  openLayout();
  reload();
  QStringList texts;
  COrderView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    EXPECT_EQ(menu.objectName(), "_familytree_");
    for (QAction* a : menu.actions()) texts << a->text() + (a->isEnabled() ? "" : " (off)");
    EXPECT_EQ(menu.defaultAction(), menu.actions().at(3));
    return menu.actions().at(0);  // &Delete Priority
  });
  order->setActivePane(tree());
  boxes.answer(ui::IDYES);
  order->TreeContextMenu(tree()->visualItemRect(familyItem("Faster Access")).center());
  EXPECT_EQ(texts, (QStringList{"&Delete Priority", "&Expand", "&Collapse", "&Properties"}));
  EXPECT_EQ(treeNames(), (std::vector<std::string>{"Fastest Access", "Normal priority"}));
  EXPECT_EQ(db()->GetFamilyCountPositive(), 1);
}
