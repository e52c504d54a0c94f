#pragma once
// The family tree of the "File Ordering" view: one root item per priority family in disc order,
// and, while subgroups are shown, one child per started block of group-size files of a database
// family. Family items hold the view's entry (the view owns it; items go before entries do).
// UI thread.
#include <QTreeWidget>

namespace discforge::dataview {

class CFamilyHelper;

class COrderTreeCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit COrderTreeCtrl(QWidget* parent = nullptr);

  void SetGroups(bool show, int size) {
    showGroups_ = show;
    groupSize_ = size;
  }
  bool showGroups() const { return showGroups_; }
  int groupSize() const { return groupSize_; }

  // Inserts the item of `entry` where an item of the same kind (fixed, or same position) was, or
  // last (the fixed family's first); then its subgroups, expanded or collapsed.
  QTreeWidgetItem* InsertEntryItem(CFamilyHelper* entry, bool fixed, bool expand);
  void DeleteAllItems();
  void DeleteEntryItem(CFamilyHelper* entry);
  // The entry of an item's family item (a subgroup's parent), or null.
  static CFamilyHelper* EntryOf(QTreeWidgetItem* item);
  static bool IsFixedItem(QTreeWidgetItem* item);
  // 0 a family item, k the k-th subgroup item.
  static int SubgroupOf(QTreeWidgetItem* item);
  // -1 no selection, 0 a family item, k the k-th subgroup.
  int GetSubgroupIndex() const;
  QTreeWidgetItem* ItemOfEntry(const CFamilyHelper* entry) const;

  // The drop highlight while a drag is over the tree (null: none).
  void SetDropHighlight(QTreeWidgetItem* item);
  QTreeWidgetItem* dropHighlight() const { return dropHighlight_; }

 private:
  static int entryPosition(const CFamilyHelper* e);
  bool showGroups_ = false;
  int groupSize_ = 1000;
  QTreeWidgetItem* dropHighlight_ = nullptr;
};

}  // namespace discforge::dataview
