#pragma once
// CFamilyList: an owner-drawn list of priority families (a colour swatch and the name) whose
// entries the user reorders by dragging. The owner decides: it is asked whether an entry may be
// dragged and told where the dragged entry goes, and reorders the entries itself. The drag offers
// "application/x-discforge-familylist" with no data; the list keeps the dragged index.
// UI thread.
#include <QBrush>
#include <QListWidget>
#include <QTimer>

#include <cstdint>

#include "apps/discforge/dataview/drag_drop.h"

namespace discforge::dataview {

class CFamilyHelper;
class CFamilyList;

// What the priority pages do for the list.
class CFamilyListOwner {
 public:
  virtual ~CFamilyListOwner() = default;
  // May the entry at `index` be dragged? (message 2025)
  virtual bool OnFamilyDragQuery(CFamilyList& list, int index) = 0;
  // Move the entry `dragged` before the entry `insertBefore` (the count: after the last). (2026)
  virtual void OnFamilyMove(CFamilyList& list, int insertBefore, int dragged) = 0;
};

class CFamilyList : public QListWidget {
  Q_OBJECT
 public:
  explicit CFamilyList(CFamilyListOwner* owner, QWidget* parent = nullptr);

  // An entry showing `family` (not owned); answers its index.
  int AddFamily(CFamilyHelper* family);
  CFamilyHelper* familyAt(int index) const;
  void SetDragAllowed(bool allowed) { dragAllowed_ = allowed; }
  bool dragAllowed() const { return dragAllowed_; }
  bool dropTargetRegistered() const { return acceptDrops(); }

  // The drop side, in viewport coordinates.
  void OnDragEnter(QDragEnterEvent* e);
  void OnDragOver(QDragMoveEvent* e);
  void OnDragLeave();
  bool OnDrop(QDropEvent* e);

  // The entry under a viewport point, or -1.
  int EntryAt(const QPoint& at) const;
  // The insertion mark: the entry it is drawn above (the count: below the last), or -1.
  int insertionMark() const { return mark_; }
  int draggedIndex() const { return dragged_; }
  // One auto-scroll step for the point when it lies in an edge zone and the time has come.
  void AutoScroll(const QPoint& at);
  int scrollDirection() const { return scrollDir_; }
  static constexpr std::uint32_t kScrollRepeatMs = 40;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override { OnDragEnter(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { OnDragOver(e); }
  void dragLeaveEvent(QDragLeaveEvent*) override { OnDragLeave(); }
  void dropEvent(QDropEvent* e) override { OnDrop(e); }

 private:
  friend class FamilyDelegate;
  void setMark(int entry);
  int entryHeight() const;

  CFamilyListOwner* owner_;
  bool dragAllowed_ = false;
  int scrollDir_ = 0;
  std::uint32_t lastScroll_ = 0;
  int mark_ = -1;
  int dragged_ = -1;
  bool right_ = false;
  bool over_ = false;
  QPoint lastPoint_;
  CDataDropSource source_;
  QTimer scrollTimer_;  // Qt reports a drag only when the mouse moves
  QBrush pattern_;
};

}  // namespace discforge::dataview
