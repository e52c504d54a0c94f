/*
 * Shows the priority families as root items and, when groups are on, blocks of their files as
 * child items. Each root item carries a raw pointer to an entry owned elsewhere, and child items
 * reach that entry through their parent. InsertEntryItem replaces an item by deleting it and
 * building a new one, so item pointers held across it may dangle; the code here that deletes items
 * clears dropHighlight_ for that reason.
 */
#include "apps/discforge/dataview/order_tree.h"

#include <QIcon>
#include <QPainter>

#include "apps/discforge/dataview/bitmaps.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/order_bitmaps.h"
#include "model/database/family.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

namespace {

// Family items store the entry pointer and the fixed flag, subgroup items just their number, so
// EntryOf and IsFixedItem step up to the parent first.
constexpr int kOrderEntryRole = Qt::UserRole + 1;
constexpr int kFixedRole = Qt::UserRole + 2;
constexpr int kSubgroupRole = Qt::UserRole + 3;

// The state image (the family's swatch) beside the normal and selected images.
QIcon itemIcon(int image, int selectedImage, int marker) {
  // The marker takes the left edge and the tree image starts at x 6; with marker 0 the left part
  // stays transparent, so texts still line up.
  auto compose = [marker](int index) {
    QPixmap pm(22, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (marker > 0) p.drawPixmap(0, 0, markerImage(marker));
    p.drawPixmap(6, 0, orderTreeImage(index));
    return pm;
  };
  QIcon icon(compose(image));
  icon.addPixmap(compose(selectedImage), QIcon::Selected);
  return icon;
}

}  // namespace

COrderTreeCtrl::COrderTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("COrderTreeCtrl"));
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(22, 15));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setRootIsDecorated(true);
}

// A family's own position wins, since the copy in the entry may be behind it.
int COrderTreeCtrl::entryPosition(const CFamilyHelper* e) { return e->family ? e->family->GetPosition() : e->position; }

CFamilyHelper* COrderTreeCtrl::EntryOf(QTreeWidgetItem* item) {
  if (!item) return nullptr;
  if (item->parent()) item = item->parent();
  return static_cast<CFamilyHelper*>(item->data(0, kOrderEntryRole).value<void*>());
}

bool COrderTreeCtrl::IsFixedItem(QTreeWidgetItem* item) {
  if (item && item->parent()) item = item->parent();
  return item && item->data(0, kFixedRole).toBool();
}

int COrderTreeCtrl::SubgroupOf(QTreeWidgetItem* item) {
  return item && item->parent() ? item->data(0, kSubgroupRole).toInt() : 0;
}

int COrderTreeCtrl::GetSubgroupIndex() const {
  QTreeWidgetItem* item = currentItem();
  return item ? SubgroupOf(item) : -1;
}

QTreeWidgetItem* COrderTreeCtrl::ItemOfEntry(const CFamilyHelper* entry) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (EntryOf(topLevelItem(i)) == entry) return topLevelItem(i);
  return nullptr;
}

QTreeWidgetItem* COrderTreeCtrl::InsertEntryItem(CFamilyHelper* entry, bool fixed, bool expand) {
  const int position = entryPosition(entry);
  int at = fixed ? 0 : topLevelItemCount();
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* old = topLevelItem(i);
    CFamilyHelper* e = EntryOf(old);
    if (IsFixedItem(old) == fixed && (fixed || (e && entryPosition(e) == position))) {
      // Deleting an item deletes its children too, so a highlight on a subgroup would dangle as
      // well.
      if (dropHighlight_ == old || (dropHighlight_ && dropHighlight_->parent() == old)) dropHighlight_ = nullptr;
      delete old;
      // The index stays valid after the delete, so the new item lands exactly where the old one
      // was.
      at = i;
      break;
    }
  }
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(entry->name));
  item->setData(0, kOrderEntryRole, QVariant::fromValue<void*>(entry));
  item->setData(0, kFixedRole, fixed);
  const int marker = markerImageForColour(entry->colour);
  if (fixed)
    item->setIcon(0, itemIcon(7, 6, marker));
  else if (position == 0)
    item->setIcon(0, itemIcon(5, 4, 1));
  else
    item->setIcon(0, itemIcon(1, 0, marker));
  insertTopLevelItem(at, item);
  if (showGroups_ && entry->family && groupSize_ > 0) {
    const int count = entry->family->GetFileCount();
    const QString pattern = ui::loadString(14012);
    // A block exists once its first file does: with size 1000, 2500 files give 3 items, 2000 give
    // 2 and an empty family none.
    for (int k = 1; (k - 1) * groupSize_ < count; ++k) {
      auto* sub = new QTreeWidgetItem(item);
      QString text = pattern;
      sub->setText(0, text.replace(QStringLiteral("%d"), QString::number(k)));
      sub->setData(0, kSubgroupRole, k);
      sub->setIcon(0, itemIcon(3, 2, 0));
    }
    // Expanding works through the tree widget, so it has to follow insertTopLevelItem.
    item->setExpanded(expand);
  }
  return item;
}

void COrderTreeCtrl::DeleteEntryItem(CFamilyHelper* entry) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    CFamilyHelper* e = EntryOf(item);
    // Families are compared by id, so a different entry object for the same family still finds its
    // item.
    const bool same = entry->family ? (e && e->family && e->family->GetId() == entry->family->GetId()) : e == entry;
    if (!same) continue;
    if (dropHighlight_ == item || (dropHighlight_ && dropHighlight_->parent() == item)) dropHighlight_ = nullptr;
    delete item;
    return;
  }
}

void COrderTreeCtrl::DeleteAllItems() {
  dropHighlight_ = nullptr;
  clear();
}

void COrderTreeCtrl::SetDropHighlight(QTreeWidgetItem* item) {
  if (item == dropHighlight_) return;
  // An empty variant removes the brush, which brings back the default background.
  if (dropHighlight_) dropHighlight_->setData(0, Qt::BackgroundRole, QVariant());
  dropHighlight_ = item;
  if (item) item->setBackground(0, palette().brush(QPalette::Highlight).color().lighter(150));
}

}  // namespace discforge::dataview
