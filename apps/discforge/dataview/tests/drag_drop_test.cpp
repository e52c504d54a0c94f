// Dragging nodes in the "Data Files" view and dropping files from a file manager on it: the drag
// events are sent as the platform would, with the data the view's own drag offers.
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <chrono>
#include <random>

#include "apps/discforge/dataview/drag_drop.h"
#include "drag_helpers.h"
#include "platform/core/handle_table.h"
#include "ui/core/testing/desktop_windows.h"
#include "view_fixture.h"

using namespace discforge::dataview;
using namespace discforge::dataview::testing;

namespace {

class DragDropTest : public DataViewTest {
 protected:
  // \A.TXT .. \D.TXT, \LOCK.TXT (locked), \DEST with \DEST\X.TXT, \SUB\INNER, \HELD with a locked
  // file; the root selected.
  void SetUp() override {
    DataViewTest::SetUp();
    std::vector<std::string> paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "lock.txt"})
      paths.push_back(makeFile(dir / "in" / n, 10));
    makeFile(dir / "in" / "dest" / "x.txt", 5);
    makeFile(dir / "in" / "held" / "h.txt", 5);
    fs::create_directories(dir / "in" / "sub" / "inner");
    for (const char* d : {"dest", "held", "sub"}) paths.push_back((dir / "in" / d).string());
    ASSERT_GT(view->AddFiles(paths, false, nullptr, false), 0);
    fileAt("\\LOCK.TXT")->SetNotDeletable(1);
    fileAt("\\HELD\\H.TXT")->SetNotDeletable(1);
    view->tree()->ExpandAll(view->tree()->topLevelItem(0));
    showRoot();
  }
  void showRoot() {
    view->SelectDirectory(db()->GetRootNode());
    view->RefreshFileList();
  }
  CDataViewDrag& drag() { return *view->dragDrop(); }
  int rowOf(const QString& name) const {
    for (int i = 0; i < view->list()->rowCount(); ++i)
      if (view->list()->rowTexts(i).at(0) == name) return i;
    return -1;
  }
  void selectRows(std::initializer_list<const char*> names) {
    view->list()->clearSelection();
    for (const char* n : names) view->list()->topLevelItem(rowOf(n))->setSelected(true);
  }
  // Centres of a list row and a tree item, in the list's viewport and in the view.
  QPoint rowPoint(const char* name) const {
    return view->list()->visualItemRect(view->list()->topLevelItem(rowOf(name))).center();
  }
  QPoint rowInView(const char* name) const { return view->list()->viewport()->mapTo(view, rowPoint(name)); }
  // The tree's item of a layout path, found by the names the tree shows.
  QTreeWidgetItem* treeItem(const std::string& path) const {
    QTreeWidgetItem* item = view->tree()->topLevelItem(0);
    for (const QString& name : QString::fromStdString(path).split('\\', Qt::SkipEmptyParts)) {
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; item && i < item->childCount() && !next; ++i)
        if (item->child(i)->text(0) == name) next = item->child(i);
      item = next;
    }
    return item;
  }
  QPoint treeInView(const std::string& path) const {
    return view->tree()->viewport()->mapTo(view, view->tree()->visualItemRect(treeItem(path)).center());
  }
  // Drags the selected rows; the script drops them at `at` in the view.
  DropResult dragRows(const QPoint& at, Qt::KeyboardModifiers keys = Qt::NoModifier,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
    DragScript script;
    DropResult r;
    script.run = [&](QDrag& d) {
      r = sendDrag(view, d.mimeData(), at, keys, buttons);
      return r.action;
    };
    const QList<QTreeWidgetItem*> rows = view->list()->selectedItems();
    const QPoint from = rows.isEmpty() ? QPoint(5, 5) : view->list()->visualItemRect(rows.front()).center();
    drag().OnListBeginDrag(from);
    return r;
  }
  DropResult dragTreeItem(const std::string& path, const QPoint& at) {
    DragScript script;
    DropResult r;
    script.run = [&](QDrag& d) {
      r = sendDrag(view, d.mimeData(), at);
      return r.action;
    };
    QTreeWidgetItem* item = treeItem(path);
    EXPECT_EQ(drag().OnTreeBeginDrag(item, view->tree()->visualItemRect(item).center()), r.dropped) << path;
    EXPECT_EQ(script.runs, 1) << path;
    return r;
  }
  int fileCount() { return db()->GetTotalFileCount(); }
};

}  // namespace

// Without Ctrl the rows move, with Ctrl they are copied; the right button asks, with the effect's
// item as default, and Cancel leaves the layout alone. The first drag starts from the mouse.
TEST_F(DragDropTest, MoveCopyAndTheRightButtonMenu) {
  // A press on a row and a move past the start distance begin the drag.
  selectRows({"A.TXT"});
  {
    DragScript script;
    script.run = [&](QDrag& d) { return sendDrag(view, d.mimeData(), treeInView("\\DEST")).action; };
    QWidget* port = view->list()->viewport();
    const QPoint p = rowPoint("A.TXT");
    QMouseEvent press(QEvent::MouseButtonPress, p, port->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    const QPoint q = p + QPoint(QApplication::startDragDistance() + 2, 0);
    QMouseEvent move(QEvent::MouseMove, q, port->mapToGlobal(q), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    EXPECT_EQ(script.runs, 1);
  }
  EXPECT_NE(fileAt("\\DEST\\A.TXT"), nullptr);
  EXPECT_EQ(fileAt("\\A.TXT"), nullptr);

  showRoot();
  selectRows({"B.TXT"});
  DropResult r = dragRows(treeInView("\\DEST"), Qt::ControlModifier);
  EXPECT_EQ(r.action, Qt::CopyAction);
  EXPECT_NE(fileAt("\\DEST\\B.TXT"), nullptr);
  EXPECT_NE(fileAt("\\B.TXT"), nullptr);

  struct Case {
    Qt::KeyboardModifiers keys;
    const char* pick;  // nullptr: the default item
    QString expectedDefault;
    bool moved, copied;
  } cases[] = {
      {Qt::ControlModifier, "&Cancel", "&Copy Here", false, false},
      {Qt::NoModifier, "&Cancel", "&Move Here", false, false},
      {Qt::ControlModifier, nullptr, "&Copy Here", false, true},
      {Qt::NoModifier, nullptr, "&Move Here", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.expectedDefault + " / " + (c.pick ? c.pick : "default")).toStdString());
    showRoot();
    selectRows({"C.TXT"});
    QStringList texts;
    QString name, shownDefault;
    CDataView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
      name = menu.objectName();
      shownDefault = menu.defaultAction() ? menu.defaultAction()->text() : QString();
      QAction* chosen = menu.defaultAction();
      for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        texts << a->text();
        if (c.pick && a->text() == c.pick) chosen = a;
      }
      return chosen;
    });
    const int before = fileCount();
    r = dragRows(treeInView("\\SUB"), c.keys, Qt::RightButton);
    CDataView::setPopupRunner(nullptr);
    EXPECT_EQ(name, "_dragdrop_");
    EXPECT_EQ(texts, (QStringList{"&Move Here", "&Copy Here", "&Cancel"}));
    EXPECT_EQ(shownDefault, c.expectedDefault);
    EXPECT_EQ(r.dropped, c.moved || c.copied);
    EXPECT_EQ(fileAt("\\SUB\\C.TXT") != nullptr, c.moved || c.copied);
    EXPECT_EQ(fileAt("\\C.TXT") != nullptr, !c.moved);
    EXPECT_EQ(fileCount(), before + (c.copied ? 1 : 0));
    if (c.copied) {
      // Undo the copy for the next case.
      view->RemoveNode(fileAt("\\SUB\\C.TXT"), true, false);
    }
  }
  // The conflict modes are back to asking once the drag is over.
  EXPECT_EQ(view->replaceMode(), 0);
  EXPECT_EQ(view->invalidMode(), 0);
}

// The right button as X11 sends it: the press, then at once the request for a context menu, then
// the moves and the release. The item's menu comes only at a release that ended no drag; a right
// drag runs to the drop menu, whose "&Move Here" moves the item there.
TEST_F(DragDropTest, TheRightButtonDragsOrOpensTheItemsMenuAtTheRelease) {
  struct Case {
    bool inTree;
    const char* item;   // a tree path or a list row
    const char* menu;   // the item's menu
    const char* moved;  // where the drag moves it
  } cases[] = {{true, "\\SUB", "_dirtree_", "\\DEST\\SUB"}, {false, "A.TXT", "_filelist_", "\\DEST\\A.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    showRoot();
    if (!c.inTree) selectRows({c.item});
    QTreeWidget* control = c.inTree ? static_cast<QTreeWidget*>(view->tree()) : view->list();
    QWidget* port = control->viewport();
    const QPoint p = c.inTree ? view->tree()->visualItemRect(treeItem(c.item)).center() : rowPoint(c.item);
    std::vector<QString> menus;
    CDataView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
      menus.push_back(menu.objectName());
      for (QAction* a : menu.actions())
        if (a->text() == "&Move Here") return a;
      return nullptr;
    });
    auto mouse = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
      QMouseEvent e(type, at, port->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, held,
                    Qt::NoModifier);
      QApplication::sendEvent(port, &e);
    };
    auto press = [&] {
      mouse(QEvent::MouseButtonPress, p, Qt::RightButton);
      QContextMenuEvent asked(QContextMenuEvent::Mouse, p, port->mapToGlobal(p), Qt::NoModifier);
      QApplication::sendEvent(port, &asked);
      QApplication::processEvents();
    };

    // A click: no menu at the press, the item's menu once released.
    press();
    EXPECT_TRUE(menus.empty()) << "a menu at the press";
    mouse(QEvent::MouseButtonRelease, p, Qt::NoButton);
    EXPECT_TRUE(ui::testing::waitUntil(
        [&] {
          QApplication::processEvents();
          return !menus.empty();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(menus, std::vector<QString>{c.menu});

    // A drag: the drop menu only, its "&Move Here" taken.
    menus.clear();
    DragScript script;
    script.run = [&](QDrag& d) {
      return sendDrag(view, d.mimeData(), treeInView("\\DEST"), Qt::NoModifier, Qt::RightButton).action;
    };
    press();
    mouse(QEvent::MouseMove, p + QPoint(0, QApplication::startDragDistance() + 2), Qt::RightButton);
    EXPECT_EQ(script.runs, 1) << "no drag began";
    mouse(QEvent::MouseButtonRelease, p, Qt::NoButton);
    QApplication::processEvents();
    CDataView::setPopupRunner(nullptr);
    EXPECT_EQ(menus, std::vector<QString>{"_dragdrop_"});
    EXPECT_NE(c.inTree ? static_cast<layoutdb::AllNode*>(dirAt(c.moved)) : fileAt(c.moved), nullptr);
  }
}

// Locked rows stay behind; the root and a locked directory do not drag; a file row stands for
// the directory the list shows, the tree's empty part for the selected directory; a directory
// does not go into its own subtree.
TEST_F(DragDropTest, WhatDragsAndWhereItLands) {
  selectRows({"LOCK.TXT", "D.TXT"});
  {
    DragScript script;
    script.run = [&](QDrag& d) { return sendDrag(view, d.mimeData(), treeInView("\\DEST")).action; };
    EXPECT_TRUE(drag().OnListBeginDrag(rowPoint("D.TXT")));
    ASSERT_EQ(script.block.size(), 2 + 4) << "one entry: the locked row is left out";
    EXPECT_EQ(std::uint8_t(script.block[0]), 1);
  }
  EXPECT_NE(fileAt("\\DEST\\D.TXT"), nullptr);
  EXPECT_NE(fileAt("\\LOCK.TXT"), nullptr);
  EXPECT_EQ(fileAt("\\DEST\\LOCK.TXT"), nullptr);

  showRoot();
  {
    DragScript script;
    selectRows({"LOCK.TXT"});
    EXPECT_FALSE(drag().OnListBeginDrag(rowPoint("LOCK.TXT")));
    EXPECT_FALSE(drag().OnTreeBeginDrag(view->tree()->topLevelItem(0), QPoint(5, 5)));
    EXPECT_FALSE(drag().OnTreeBeginDrag(treeItem("\\HELD"), QPoint(5, 5)));
    EXPECT_EQ(script.runs, 0);
  }

  // The list shows \DEST; a directory of the tree dropped on its file row lands in \DEST.
  view->SelectDirectory(dirAt("\\DEST"));
  ASSERT_GE(rowOf("X.TXT"), 0);
  DropResult r = dragTreeItem("\\SUB\\INNER", rowInView("X.TXT"));
  EXPECT_TRUE(r.dropped);
  EXPECT_NE(dirAt("\\DEST\\INNER"), nullptr);
  EXPECT_EQ(dirAt("\\SUB\\INNER"), nullptr);

  // Below the tree's items: the selected directory (\DEST) takes it.
  view->SelectDirectory(dirAt("\\DEST"));
  QWidget* treePort = view->tree()->viewport();
  const QPoint empty = treePort->mapTo(view, QPoint(treePort->width() / 2, treePort->height() - 20));
  ASSERT_EQ(view->tree()->itemAt(treePort->mapFrom(view, empty)), nullptr);
  r = dragTreeItem("\\SUB", empty);
  EXPECT_TRUE(r.dropped);
  EXPECT_NE(dirAt("\\DEST\\SUB"), nullptr);

  // Into its own subtree: nothing changes and the drop fails.
  view->tree()->ExpandAll(view->tree()->topLevelItem(0));
  const int dirs = db()->GetTotalDirCount();
  r = dragTreeItem("\\DEST", treeInView("\\DEST\\INNER"));
  EXPECT_FALSE(r.dropped);
  EXPECT_NE(dirAt("\\DEST\\INNER"), nullptr);
  EXPECT_EQ(dirAt("\\DEST\\INNER\\DEST"), nullptr);
  EXPECT_EQ(db()->GetTotalDirCount(), dirs);
}

// Only this drag's own data, with this drag's own handles, is taken.
TEST_F(DragDropTest, ForeignDragDataIsRefused) {
  const QPoint target = treeInView("\\DEST");
  auto unchanged = [&] {
    EXPECT_NE(fileAt("\\A.TXT"), nullptr);
    EXPECT_EQ(fileAt("\\DEST\\A.TXT"), nullptr);
  };
  // The block of an earlier drag, kept.
  QByteArray earlier;
  selectRows({"A.TXT"});
  {
    DragScript script;
    drag().OnListBeginDrag(rowPoint("A.TXT"));
    earlier = script.block;
  }
  ASSERT_EQ(earlier.size(), 6);
  std::uint32_t earlierHandle = 0;
  for (int i = 0; i < 4; ++i) earlierHandle |= std::uint32_t(std::uint8_t(earlier[2 + i])) << (8 * i);
  EXPECT_EQ(platform::HandleTable::process().get<layoutdb::AllNode>(earlierHandle), nullptr)
      << "released with its drag";

  std::mt19937 random(35);
  auto noise = [&random](int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(random() & 0xFF));
    return b;
  };
  QByteArray countOfOne("\x01\x00", 2);
  // A handle that is live, but not one of the running drag's.
  const std::uint32_t live = platform::HandleTable::process().add<layoutdb::AllNode>(
      static_cast<layoutdb::AllNode*>(view->tree()->GetNodeOf(treeItem("\\SUB"))));
  QByteArray liveBlock = countOfOne;
  for (int i = 0; i < 4; ++i) liveBlock.append(char((live >> (8 * i)) & 0xFF));
  const struct Case {
    const char* what;
    bool ownData;  // the drag's own data object, its block replaced
    QByteArray block;
  } cases[] = {
      {"another widget's data", false, QByteArray()},
      {"a handle of another drag", true, earlier},
      {"a live handle outside the drag", true, liveBlock},
      {"random bytes", true, noise(7)},
      {"no bytes", true, QByteArray()},
      {"a count and a made-up handle", true, countOfOne + noise(4)},
      {"a count past the entries", true, QByteArray("\x05\x00", 2) + noise(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DragScript script;
    DropResult r;
    script.run = [&](QDrag& d) {
      QMimeData other;
      if (c.ownData) {
        d.mimeData()->setData(QString::fromLatin1(kDataViewFormat), c.block);
        r = sendDrag(view, d.mimeData(), target);
      } else {
        other.setData(QString::fromLatin1(kDataViewFormat), d.mimeData()->data(QString::fromLatin1(kDataViewFormat)));
        r = sendDrag(view, &other, target);
        EXPECT_FALSE(r.entered);
      }
      return r.action;
    };
    EXPECT_FALSE(drag().OnListBeginDrag(rowPoint("A.TXT")));
    EXPECT_EQ(script.runs, 1);
    EXPECT_FALSE(r.dropped);
    unchanged();
  }
  platform::HandleTable::process().remove(live);
  EXPECT_NE(dirAt("\\SUB"), nullptr);
  EXPECT_EQ(dirAt("\\DEST\\SUB"), nullptr);
  // A second instance of the program: its block arrives while no drag of this view runs.
  QMimeData fromElsewhere;
  fromElsewhere.setData(QString::fromLatin1(kDataViewFormat), earlier);
  DropResult r = sendDrag(view, &fromElsewhere, target);
  EXPECT_FALSE(r.entered);
  EXPECT_FALSE(r.dropped);
  unchanged();
}

// A file manager's files: copy over the view, into the directory row under the cursor; the right
// button asks with "_addfiles_".
TEST_F(DragDropTest, FilesFromAFileManager) {
  const std::string one = makeFile(dir / "outside" / "one.dat", 100);
  const std::string two = makeFile(dir / "outside" / "two.dat", 200);
  QMimeData files;
  files.setData("text/uri-list", QByteArray::fromStdString("file://" + one + "\r\n"));
  DropResult r = sendDrag(view, &files, rowInView("DEST"));
  EXPECT_TRUE(r.entered);
  EXPECT_EQ(r.action, Qt::CopyAction);
  QApplication::processEvents();
  EXPECT_NE(fileAt("\\DEST\\ONE.DAT"), nullptr);
  EXPECT_EQ(fileAt("\\ONE.DAT"), nullptr);

  files.setData("text/uri-list", QByteArray::fromStdString("file://" + two + "\r\n"));
  for (const char* pick : {"&Cancel", "&Add Items to CD Layout"}) {
    SCOPED_TRACE(pick);
    showRoot();
    QString name, shownDefault;
    CDataView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
      name = menu.objectName();
      shownDefault = menu.defaultAction() ? menu.defaultAction()->text() : QString();
      for (QAction* a : menu.actions())
        if (a->text() == pick) return a;
      return nullptr;
    });
    r = sendDrag(view, &files, treeInView("\\SUB"), Qt::NoModifier, Qt::RightButton);
    QApplication::processEvents();
    CDataView::setPopupRunner(nullptr);
    EXPECT_EQ(name, "_addfiles_");
    EXPECT_EQ(shownDefault, "&Add Items to CD Layout");
    EXPECT_EQ(fileAt("\\SUB\\TWO.DAT") != nullptr, std::string(pick) != "&Cancel");
  }
}

// Resting near the tree's bottom edge scrolls it a line at once and one more per timer tick.
TEST_F(DragDropTest, RestingAtTheTreeEdgeScrollsLineByLine) {
  for (int i = 0; i < 40; ++i) view->CreateDirectoryPath(QString::asprintf("\\D%02d", i).toStdString());
  view->SelectDirectory(db()->GetRootNode());
  view->tree()->scrollToTop();
  QApplication::processEvents();
  QScrollBar* bar = view->tree()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 5);
  const int start = bar->value();
  QWidget* port = view->tree()->viewport();
  const QPoint edge = port->mapTo(view, QPoint(port->width() / 2, port->height() - 3));
  QMimeData files;
  files.setData("text/uri-list", "file:///tmp\r\n");
  QDragEnterEvent enter(edge, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  ASSERT_TRUE(enter.isAccepted());
  const int step = bar->value() - start;
  EXPECT_GE(step, 1);
  EXPECT_TRUE(drag().scrollTimerActive());
  drag().OnScrollTick();
  EXPECT_EQ(bar->value(), start + 2 * step);
  drag().OnScrollTick();
  EXPECT_EQ(bar->value(), start + 3 * step);
  // Away from the edges the scrolling stops.
  QDragMoveEvent middle(port->mapTo(view, port->rect().center()), Qt::CopyAction, &files, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(view, &middle);
  EXPECT_FALSE(drag().scrollTimerActive());
  QDragLeaveEvent leave;
  QApplication::sendEvent(view, &leave);
}

// The pictures a drag carries and the drop highlight.
TEST_F(DragDropTest, DragPicturesAndTheDropHighlight) {
  QPixmap one, outlines;
  QPoint oneHot, outlineHot;
  QImage lit;
  selectRows({"B.TXT"});
  {
    DragScript script;
    const QRect row = view->list()->visualItemRect(view->list()->topLevelItem(rowOf("B.TXT")));
    drag().OnListBeginDrag(QPoint(row.left() + 12, row.center().y()));
    one = script.pixmap;
    oneHot = script.hotSpot;
  }
  ASSERT_FALSE(one.isNull());
  EXPECT_TRUE(QRect(QPoint(0, 0), one.size()).contains(oneHot)) << "the grab point lies on the picture";
  ui::testing::saveScreenshot(one.toImage(), "dataview_drag_one_row");

  selectRows({"A.TXT", "B.TXT", "C.TXT"});
  CDragRectList rects;
  std::vector<AllNode*> nodes;
  view->list()->GetSelectedNodes(nodes);
  drag().FillDragRects(rects, nodes, rowPoint("A.TXT"));
  ASSERT_EQ(rects.rects().size(), 6) << "an icon and a label bar per row";
  for (int i = 0; i < 6; i += 2) EXPECT_EQ(rects.rects()[i + 1].height(), 2);
  {
    DragScript script;
    script.run = [&](QDrag& d) {
      // Over \DEST of the tree: that item carries the drop highlight while the cursor rests there.
      QDragEnterEvent enter(treeInView("\\DEST"), Qt::MoveAction, d.mimeData(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view, &enter);
      EXPECT_TRUE(enter.isAccepted());
      EXPECT_EQ(drag().dropNode(), dirAt("\\DEST"));
      lit = ui::testing::grabImage(frame);
      QDragLeaveEvent leave;
      QApplication::sendEvent(view, &leave);
      return Qt::IgnoreAction;
    };
    drag().OnListBeginDrag(rowPoint("A.TXT"));
    outlines = script.pixmap;
    outlineHot = script.hotSpot;
  }
  ASSERT_FALSE(outlines.isNull());
  EXPECT_GT(outlines.height(), one.height()) << "three rows' outlines";
  ui::testing::saveScreenshot(outlines.toImage(), "dataview_drag_outlines");
  ui::testing::saveScreenshot(lit, "dataview_drop_highlight");
  // The highlighted item is drawn in the highlight colour; after the leave it is plain again.
  QTreeWidgetItem* dest = treeItem("\\DEST");
  const QPoint inFrame = view->tree()->viewport()->mapTo(frame, view->tree()->visualItemRect(dest).center());
  const QColor highlight = view->tree()->palette().color(QPalette::Highlight);
  bool found = false;
  for (int dx = -20; dx <= 20 && !found; ++dx) found = lit.pixelColor(inFrame + QPoint(dx, 0)) == highlight;
  EXPECT_TRUE(found);
  EXPECT_FALSE(dest->data(0, Qt::BackgroundRole).isValid());
}
