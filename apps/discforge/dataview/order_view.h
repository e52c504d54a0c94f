#pragma once
// COrderView: the "File Ordering" tab. The priority families of the layout in disc order on the
// left (with subgroups of a fixed number of files), the files of the selected family or subgroup
// with their sequence numbers on the right; deleting families and moving files between families
// by drag and drop. Without a layout database the view shows the families prepared for a new
// layout: the user's default priority levels, else the document's own list.
//
// UI thread only. The view owns its family entries and holds family pointers and file handles of
// the database, never layout data; it stops the background worker before it moves files or
// deletes a family, and reading a family's files waits on the family's OK-to-update event.
#include <QPoint>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "apps/discforge/dataview/order_list.h"
#include "ui/core/document.h"

class QAction;
class QMenu;
class QMimeData;
class QSplitter;
class QTreeWidgetItem;

namespace common {
class CIntlFormats;
}
namespace layoutdb {
class Database;
class Family;
class FNode;
}  // namespace layoutdb

namespace discforge::dataview {

class CCueCardWnd;
class CFamilyHelper;
class COrderListPane;
class COrderTreeCtrl;
class COrderView;
class DataDocument;

// The marker a drag from the view offers; its content is empty (the view's drag list is what moves).
inline constexpr char kOrderViewMime[] = "application/x-discforge-orderview";

// Orders entries: the fixed entry, positions 1, 2, ..., the normal entry, -1, -2, ...; of two
// with one position the later comes first. With `renumber` the positions become 1..n and -1..-m.
void SortFamilyEntries(std::vector<std::unique_ptr<CFamilyHelper>>& entries, bool renumber);

// A hint object naming entries whose families changed.
class COrderEntryList : public platform::CObject {
 public:
  std::vector<CFamilyHelper*> entries;
};

// The splitter of the view's two panes.
class COrderSplitter;

// Waits, after a button went down on a row, for the drag to start, and runs it.
class COrderDropSource {
 public:
  explicit COrderDropSource(COrderView& view) : view_(view) {}
  enum class Start { started, releasedEarly, aborted };
  // Until the cursor leaves the drag rectangle around `globalStart` or the drag delay passes;
  // releasing `button` first, or the other button or Escape, ends without a drag.
  Start WaitForStart(const QPoint& globalStart, Qt::MouseButton button);
  bool releasedEarly = false;
  bool aborted = false;
  bool rightButton = false;

 private:
  COrderView& view_;
};

class COrderView : public ui::CView, public OrderListHost {
  Q_OBJECT
 public:
  explicit COrderView(QWidget* parent = nullptr);
  ~COrderView() override;

  // Entries in their current order (the fixed entry is separate).
  int GetEntryCount() const { return int(entries_.size()); }
  CFamilyHelper* GetEntryAt(int i) const {
    return i >= 0 && i < GetEntryCount() ? entries_[std::size_t(i)].get() : nullptr;
  }
  CFamilyHelper* fixedEntry() const { return fixed_.get(); }
  CFamilyHelper* selectedEntry() const { return selected_; }
  layoutdb::Family* selectedFamily() const override;
  int GetFixedFileCount() const;
  // The family's files, or those of subgroup k > 0; empty for none.
  std::vector<layoutdb::FNode*> GetFamilyFiles(layoutdb::Family* family, int subgroup);
  bool showGroups() const { return showGroups_; }
  int groupSize() const { return groupSize_; }
  bool defaultsFlag() const { return defaults_; }

  // Drag and drop. The list calls BeginDrag when a button goes down on a row; the answers say
  // whether the button went up, or the drag was cancelled, before a drag started.
  using DragResult = OrderListHost::DragResult;
  DragResult BeginDrag(const std::vector<int>& rows, bool rightButton, const QPoint& globalStart) override;
  const std::vector<layoutdb::FNode*>& dragList() const { return dragList_; }
  // The drop-target hooks, points in view co-ordinates.
  Qt::DropAction DragEnter(const QMimeData* data, const QPoint& at, Qt::MouseButtons buttons);
  Qt::DropAction DragOver(const QMimeData* data, const QPoint& at);
  void DragLeave();
  bool Drop(const QMimeData* data, Qt::DropAction effect, const QPoint& at);
  // Runs a started drag: the default is a Qt drag; tests replace it. Answers the effect.
  using DragRunner = std::function<Qt::DropAction(COrderView&, QMimeData*)>;
  static void setDragRunner(DragRunner runner);
  // Tests answer pop-up menus (the tree's, the list's and the right-button drop menu).
  using PopupRunner = std::function<QAction*(QMenu&, const QPoint&)>;
  static void setPopupRunner(PopupRunner runner);
  static QAction* RunPopup(QMenu& menu, const QPoint& globalPos);
  // Beeps go here when set (tests count them).
  static void setBeeper(std::function<void()> beeper);
  static void Beep();

  // Commands.
  void OnDeletePriority();
  void OnExpand();
  void OnCollapse();
  void OnFindFiles();
  void OnReorderFiles();
  void OnNewPriority();
  void OnProperties();  // the family's sheet with the tree focused, the file's dialog with the list
  void OnFamilyProperties();
  void OnFileProperties();
  void OnChangePriority();
  // Pop-up menus: 0 "_filelist_", 1 "_dragdrop_", 2 "_familytree_".
  QMenu* makePopupMenu(int which, QWidget* parent);
  void setCommandSink(std::function<void(unsigned)> sink) { commandSink_ = std::move(sink); }
  void sendCommand(unsigned id);
  void TreeContextMenu(const QPoint& viewportPos);

  // The list asks for a refresh when it finds its family reloaded (queued).
  void RequestRefresh() override;
  void OnRefreshRequest();
  // After the worker reloaded the shown family the rows' handles may name other files: they are
  // fetched again (the rows and their selection stay when the family has as many files).
  void RefreshStaleRows() override;
  // Shows the files of the tree's selection.
  void OnSelChanged();

  void setIntlFormats(const common::CIntlFormats* intl);
  COrderTreeCtrl* tree() const { return tree_; }
  COrderListPane* listPane() const { return pane_; }
  QWidget* activePane() const { return activePane_; }
  void setActivePane(QWidget* pane) { activePane_ = pane; }
  void ActivateListPane() override;
  void RunListPopup(QWidget* parent, const QPoint& globalPos) override;
  bool SelectedEntryReorderable() const override;
  CCueCardWnd* cueCard() const { return cueCard_; }
  DataDocument* dataDocument() const;
  layoutdb::Database* GetDatabase() const;

  void OnUpdate(ui::CView* sender, long hint, platform::CObject* hintObject) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  enum class Pane { none, list, tree };
  void ReadGroupSettings();
  void ClearEntries();
  int RebuildEntries();
  int BuildFromDatabase(layoutdb::Database* db);
  int BuildFromDefaultLevels();
  int BuildFromDocumentList();
  void SortEntries(bool renumber);
  void FillTree();
  void DeleteEntry(CFamilyHelper* entry);
  void RebuildAll(bool renumber);
  void ClearList();
  void UpdateCueCard();
  Pane PaneAt(const QPoint& at) const;
  bool ResolveDragList();
  void KeepDragOrder(layoutdb::Family* target);
  void bindCommands();
  static int positionOf(const CFamilyHelper* e);
  CFamilyHelper* EntryAtPosition(int position) const;

  QSplitter* splitter_;
  COrderTreeCtrl* tree_;
  QWidget* activePane_;
  CCueCardWnd* cueCard_ = nullptr;
  COrderListPane* pane_;
  std::vector<std::unique_ptr<CFamilyHelper>> entries_;
  bool showGroups_ = false;
  int groupSize_ = 1000;
  std::vector<layoutdb::FNode*> files_;
  bool defaults_ = true;
  std::unique_ptr<CFamilyHelper> fixed_;
  CFamilyHelper* selected_ = nullptr;
  bool rightDrag_ = false;
  COrderDropSource dropSource_;
  bool dragOver_ = false;
  Qt::DropAction lastEffect_ = Qt::IgnoreAction;
  std::vector<layoutdb::FNode*> dragList_;
  std::vector<int> dragRecords_;            // the dragged files' records, taken while the handles were fresh
  layoutdb::Family* dragFamily_ = nullptr;  // the family the dragged rows came from
  bool dragStale_ = false;                  // it was reloaded while the drag ran
  CFamilyHelper* dragEntry_ = nullptr;
  int dragSubgroup_ = -1;
  bool reorder_ = true;
  bool filling_ = false;
  bool refreshPending_ = false;
  std::function<void(unsigned)> commandSink_;
  const common::CIntlFormats* intl_ = nullptr;
  std::unique_ptr<common::CIntlFormats> ownIntl_;
};

}  // namespace discforge::dataview
