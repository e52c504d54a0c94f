/*
 * Fills two Qt tree widgets from the layout database: one shows the directories as a tree, the
 * other the subdirectories and files of one directory as rows. Items carry bare node pointers in a
 * data role, and the tree also keeps a map from node to item, which has to change together with
 * the items. The list holds its directory's file cache from showing it until another is shown or
 * the list goes. Callers must therefore take items away before the nodes behind them disappear.
 */
#include "apps/discforge/dataview/data_tree.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QTimer>

#include <algorithm>

#include "apps/discforge/dataview/bitmaps.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::DNode;
using layoutdb::FNode;

namespace {

// The view's code reads this role as Qt::UserRole + 1 written out, so the two must change
// together.
constexpr int kNodeRole = Qt::UserRole + 1;

// Gives null for a null item and for an item that carries no node.
void* nodeOf(const QTreeWidgetItem* item) { return item ? item->data(0, kNodeRole).value<void*>() : nullptr; }

}  // namespace

QString formatFileTime(std::int32_t time) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(time);
  const QLocale locale;
  return locale.toString(t.date(), QLocale::ShortFormat) + QStringLiteral("  ") +
         locale.toString(t.time(), QLocale::ShortFormat);
}

// ---- tree

CDataTreeCtrl::CDataTreeCtrl(CDataView* view, QWidget* parent) : QTreeWidget(parent), view_(view) {
  setObjectName(QStringLiteral("59648"));
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(16, 15));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void CDataTreeCtrl::paintEvent(QPaintEvent* e) {
  QTreeWidget::paintEvent(e);
  // The grab paints the viewport again; copying_ keeps that paint from asking for another copy
  // without end, and copyPending_ folds several paints into one copy.
  if (copying_ || copyPending_) return;
  // The copy is taken once the paint is over (a grab paints the viewport again).
  copyPending_ = true;
  QTimer::singleShot(0, this, [this] {
    copyPending_ = false;
    copying_ = true;
    bitmap_ = viewport()->grab();
    copying_ = false;
  });
}

// The item comes back without a parent, and the caller has to insert it, but it is in the map
// already. Labels can be edited only when there is a view to check the new names.
QTreeWidgetItem* CDataTreeCtrl::makeItem(DNode* dir) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(dir->GetName()));
  static const QIcon folder(treeImage(1));
  item->setIcon(0, folder);
  item->setData(0, kNodeRole, QVariant::fromValue<void*>(dir));
  if (view_) item->setFlags(item->flags() | Qt::ItemIsEditable);
  map_[dir] = item;
  return item;
}

void CDataTreeCtrl::fill(DNode* dir, QTreeWidgetItem* item) {
  // The directory is expanded before its children are walked, since subdirectory handles live
  // while their parent is expanded.
  dir->ExpandNode(1);
  for (DNode* sub = dir->GetFirstSubdir(); sub; sub = sub->GetNextSibling()) {
    QTreeWidgetItem* child = makeItem(sub);
    item->addChild(child);
    if (sub->HasSDirs() >= 0) fill(sub, child);
  }
}

void CDataTreeCtrl::SetRootNode(DNode* root, const QString& name) {
  // Old items and map entries go first, also when root is null, which leaves the tree empty.
  DeleteAllItems();
  if (!root) return;
  QTreeWidgetItem* item = makeItem(root);
  item->setText(0, name);
  addTopLevelItem(item);
  fill(root, item);
  // Selecting comes after filling and fires currentItemChanged, through which the view makes the
  // list show the root.
  setCurrentItem(item);
  item->setExpanded(true);
}

void CDataTreeCtrl::SetRootName(const QString& name) {
  if (QTreeWidgetItem* root = topLevelItem(0); root && root->text(0) != name) root->setText(0, name);
}

QTreeWidgetItem* CDataTreeCtrl::InsertDirectory(DNode* parent, DNode* dir, QTreeWidgetItem* parentItem,
                                                bool fillBelow) {
  // Without an item for the parent there is nowhere to insert, and the result is null.
  if (!parentItem) parentItem = GetItemOf(parent);
  if (!parentItem) return nullptr;
  if (!parentItem->isExpanded()) parentItem->setExpanded(true);
  // The children are in name order: the new one's place by halving.
  const QString name = QString::fromStdString(dir->GetName());
  // With children AUDIO, DOCS and PICS, the name DATA is compared with DOCS (high becomes 1), then
  // with AUDIO (low becomes 1), and goes in at 1. The search relies on the children being in order
  // without regard to case.
  int low = 0, high = parentItem->childCount();
  while (low < high) {
    const int mid = (low + high) / 2;
    if (parentItem->child(mid)->text(0).compare(name, Qt::CaseInsensitive) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  const int at = low;
  QTreeWidgetItem* item = makeItem(dir);
  parentItem->insertChild(at, item);
  if (fillBelow && dir->HasSDirs() >= 0) fill(dir, item);
  return item;
}

bool CDataTreeCtrl::SelectNode(DNode* node) {
  QTreeWidgetItem* item = GetItemOf(node);
  if (!item) return false;
  setCurrentItem(item);
  return true;
}

DNode* CDataTreeCtrl::GetSelectedNode() const { return static_cast<DNode*>(nodeOf(currentItem())); }

QTreeWidgetItem* CDataTreeCtrl::GetItemOf(DNode* node) const {
  auto it = map_.find(node);
  return it == map_.end() ? nullptr : it->second;
}

DNode* CDataTreeCtrl::GetNodeOf(QTreeWidgetItem* item) const { return static_cast<DNode*>(nodeOf(item)); }

// Removes the map entries of the item and everything below it. It must run before the item is
// deleted, because the nodes are read from the items and the delete takes the children along.
void CDataTreeCtrl::forget(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
  map_.erase(static_cast<DNode*>(nodeOf(item)));
}

void CDataTreeCtrl::DeleteNodeItem(DNode* node) {
  QTreeWidgetItem* item = GetItemOf(node);
  if (!item) return;
  forget(item);
  delete item;
}

void CDataTreeCtrl::DeleteAllItems() {
  // Both are emptied together: an entry left in the map would point at a deleted item.
  map_.clear();
  clear();
}

void CDataTreeCtrl::ExpandAll(QTreeWidgetItem* item) {
  if (!item) return;
  item->setExpanded(true);
  for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
}

void CDataTreeCtrl::Collapse(QTreeWidgetItem* item) {
  if (item) item->setExpanded(false);
}

// ---- list

CDataListCtrl::CDataListCtrl(CDataView* view, CViewSort* sort, bool details, QWidget* parent)
    : QTreeWidget(parent), view_(view), sort_(sort), details_(details) {
  // Without a sort from outside the list owns one, so sort_ is never null afterwards.
  if (!sort_) {
    ownSort_ = std::make_unique<CViewSort>();
    sort_ = ownSort_.get();
  }
  setObjectName(QStringLiteral("59649"));
  setRootIsDecorated(false);
  setColumnCount(4);
  setHeaderLabels({ui::loadString(6043), ui::loadString(6044), ui::loadString(6045), ui::loadString(6046)});
  headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  setIconSize(QSize(22, 15));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  // Measured with this list's font before the widths are read below.
  sort_->MeasureWidths(fontMetrics());
  setColumnWidth(0, sort_->NameWidth());
  setColumnWidth(1, sort_->SizeWidth());
  setColumnWidth(2, sort_->DateWidth() + sort_->TimeWidth());
  setColumnWidth(3, sort_->RemarksWidth());
  SetDetails(details);
}

CDataListCtrl::~CDataListCtrl() {
  // Gives back the cache taken in ShowDirectory, so the shown directory must still exist here, or
  // the list must have been told to show null before.
  if (dir_) dir_->CacheFiles(0);
}

void CDataListCtrl::SetDetails(bool details) {
  details_ = details;
  setHeaderHidden(!details);
  for (int c = 1; c < 4; ++c) setColumnHidden(c, !details);
}

void CDataListCtrl::fillRow(QTreeWidgetItem* item, AllNode* node) {
  item->setData(0, kNodeRole, QVariant::fromValue<void*>(node));
  if (view_) item->setFlags(item->flags() | Qt::ItemIsEditable);
  item->setText(0, QString::fromStdString(node->GetName()));
  if (node->GetType() == 'D') {
    static const QIcon folder(rowImage(0, 0));
    item->setIcon(0, folder);
    // Directories have no size, date, marker or remark; those columns stay empty.
    return;
  }
  auto* f = static_cast<FNode*>(node);
  int marker = 0;
  QString remark;
  layoutdb::Family* family = f->GetFamily();
  // A family at position 0 is the normal one and gets neither a marker nor a remark.
  if (family && family->GetPosition() != 0) marker = markerImageForColour(std::uint32_t(family->GetColor()));
  const bool imported = f->IsAlreadyOnFSys() != 0, locked = f->IsNotDeletable() != 0;
  item->setIcon(0, QIcon(rowImage(imported || locked ? 2 : 1, marker)));
  item->setData(0, Qt::UserRole + 2, marker);
  item->setText(1, QString::number(long(f->GetSize())));
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  item->setText(2, formatFileTime(f->GetTime()));
  // One remark fits, and the first that applies wins: imported, then CD Plus, then locked, then
  // the family's name.
  if (imported)
    remark = ui::loadString(6018);
  else if (f->IsCDPlus())
    remark = ui::loadString(6055);
  else if (locked)
    remark = ui::loadString(6056);
  else if (family && family->GetPosition() != 0)
    remark = QString::fromStdString(family->GetName());
  item->setText(3, remark);
}

// Replaces all rows. A null directory empties the list and lets go of the file cache, which
// callers use before a directory or its database goes.
void CDataListCtrl::ShowDirectory(DNode* dir, bool force) {
  if (dir == dir_ && !force) return;
  // Released even when the same directory is shown again, so file handles a caller took from the
  // old rows may be gone afterwards unless it holds the cache itself.
  if (dir_) dir_->CacheFiles(0);
  dir_ = dir;
  setUpdatesEnabled(false);
  clear();
  if (dir) {
    ui::CWaitCursor wait;
    dir->CacheFiles(1);
    dir->ExpandNode(1);
    QList<QTreeWidgetItem*> rows;
    std::size_t longest = 0;
    for (DNode* sub = dir->GetFirstSubdir(); sub; sub = sub->GetNextSibling()) {
      auto* item = new QTreeWidgetItem;
      fillRow(item, sub);
      longest = std::max<std::size_t>(longest, std::size_t(item->text(0).size()));
      rows << item;
    }
    std::vector<AllNode*> files;
    for (int i = 0; i < dir->GetFileCount(); ++i)
      if (FNode* f = dir->GetFileAt(i)) files.push_back(f);
    // Subdirectories are already in the rows ahead of the files. Under the name key the files keep
    // the order in which the directory gives them.
    if (sort_->GetSortKey() != CViewSort::kName)
      std::stable_sort(files.begin(), files.end(), [this](AllNode* a, AllNode* b) { return sort_->Compare(a, b) < 0; });
    for (AllNode* f : files) {
      auto* item = new QTreeWidgetItem;
      fillRow(item, f);
      longest = std::max<std::size_t>(longest, std::size_t(item->text(0).size()));
      rows << item;
    }
    addTopLevelItems(rows);
    // Room for the longest name as a run of W, at least 7 of them, plus 26 pixels for the 22 pixel
    // icon and a small gap.
    if (!rows.isEmpty())
      setColumnWidth(0, fontMetrics().horizontalAdvance(QString(int(std::max<std::size_t>(longest, 7)), 'W')) + 26);
  }
  setUpdatesEnabled(true);
}

AllNode* CDataListCtrl::GetItemNode(int row) const { return static_cast<AllNode*>(nodeOf(topLevelItem(row))); }

int CDataListCtrl::FindNodeRow(AllNode* node) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (nodeOf(topLevelItem(i)) == node) return i;
  // -1 tells callers that the node is not in the shown directory.
  return -1;
}

void CDataListCtrl::GetSelectedNodes(std::vector<AllNode*>& out) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i)->isSelected()) out.push_back(GetItemNode(i));
}

void CDataListCtrl::SortRows() {
  // The items are taken out, sorted and put back, so the nodes stay as they are, but taking a row
  // out loses its selection.
  QList<QTreeWidgetItem*> rows;
  while (topLevelItemCount() > 0) rows << takeTopLevelItem(0);
  // A stable sort leaves rows that compare equal in their earlier order.
  std::stable_sort(rows.begin(), rows.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return sort_->Compare(static_cast<AllNode*>(nodeOf(a)), static_cast<AllNode*>(nodeOf(b))) < 0;
  });
  addTopLevelItems(rows);
}

void CDataListCtrl::UpdatePriorityRow(FNode* file) {
  // Refills the row where it stands; the file cache is not released, so other file handles stay
  // usable.
  const int row = FindNodeRow(file);
  if (row >= 0) fillRow(topLevelItem(row), file);
}

QStringList CDataListCtrl::rowTexts(int row) const {
  QStringList out;
  if (QTreeWidgetItem* item = topLevelItem(row))
    for (int c = 0; c < 4; ++c) out << item->text(c);
  return out;
}

}  // namespace discforge::dataview
