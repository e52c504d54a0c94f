#pragma once
// The directory tree and the file list of the "Data Files" view: Qt item views whose items hold
// node handles of the layout database (the database owns the records; the handles live while
// their directory is expanded, or while its files are cached). Both work without a view too (the
// disc wizard). UI thread.
#include <QPixmap>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "apps/discforge/dataview/view_sort.h"

namespace layoutdb {
class AllNode;
class DNode;
class FNode;
}  // namespace layoutdb

namespace discforge::dataview {

class CDataView;

// A file time as the view shows it: the user's short date, two blanks, the time.
QString formatFileTime(std::int32_t time);

class CDataTreeCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CDataTreeCtrl(CDataView* view, QWidget* parent = nullptr);

  // The root item, every level below it filled; selected and expanded. The root shows `name`,
  // what the user calls the disc, where the layout's own name of it is "\\".
  void SetRootNode(layoutdb::DNode* root, const QString& name);
  void SetRootName(const QString& name);
  // An item for `dir` below its parent's item (looked up when not given), in name order; with
  // `fill` the levels below it too.
  QTreeWidgetItem* InsertDirectory(layoutdb::DNode* parent, layoutdb::DNode* dir, QTreeWidgetItem* parentItem,
                                   bool fill);
  bool SelectNode(layoutdb::DNode* node);
  layoutdb::DNode* GetSelectedNode() const;
  QTreeWidgetItem* GetItemOf(layoutdb::DNode* node) const;
  layoutdb::DNode* GetNodeOf(QTreeWidgetItem* item) const;
  void DeleteNodeItem(layoutdb::DNode* node);
  void DeleteAllItems();
  void ExpandAll(QTreeWidgetItem* item);
  void Collapse(QTreeWidgetItem* item);
  int itemCount() const { return int(map_.size()); }
  // A copy of the tree's client area, renewed after each paint (the jewel case inserts it); null
  // until the tree has been painted once.
  const QPixmap& clientBitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void fill(layoutdb::DNode* dir, QTreeWidgetItem* item);
  QTreeWidgetItem* makeItem(layoutdb::DNode* dir);
  void forget(QTreeWidgetItem* item);

  CDataView* view_;
  std::unordered_map<layoutdb::DNode*, QTreeWidgetItem*> map_;
  QPixmap bitmap_;
  bool copyPending_ = false;
  bool copying_ = false;
};

class CDataListCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  // `sort` null: the list makes its own (the wizard); `details` the Details columns.
  CDataListCtrl(CDataView* view, CViewSort* sort, bool details, QWidget* parent = nullptr);
  ~CDataListCtrl() override;

  // Fills the list with the directory's subdirectories and files (nothing when it is the one
  // shown and `force` is false). The directory keeps its files cached while shown.
  void ShowDirectory(layoutdb::DNode* dir, bool force);
  layoutdb::DNode* shownDirectory() const { return dir_; }
  layoutdb::AllNode* GetItemNode(int row) const;
  int FindNodeRow(layoutdb::AllNode* node) const;
  void GetSelectedNodes(std::vector<layoutdb::AllNode*>& out) const;
  void SortRows();
  void UpdatePriorityRow(layoutdb::FNode* file);
  // Report style with the Details columns, or names only.
  void SetDetails(bool details);
  bool details() const { return details_; }
  CViewSort& sort() { return *sort_; }
  int rowCount() const { return topLevelItemCount(); }
  // The texts of a row's columns.
  QStringList rowTexts(int row) const;

 private:
  void fillRow(QTreeWidgetItem* item, layoutdb::AllNode* node);

  CDataView* view_;
  CViewSort* sort_;
  std::unique_ptr<CViewSort> ownSort_;
  bool details_;
  layoutdb::DNode* dir_ = nullptr;
};

}  // namespace discforge::dataview
