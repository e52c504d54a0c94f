#pragma once
// The play sequence view: one play list of the layout as a column of play item pictures, each with
// its name, duration, source format and source file. The sequence is chosen in the header bar's
// box; items come by command, by dropped files and by dragging from the play item view; dragging
// inside reorders, dragging out takes the entry out of the sequence. UI thread only.
#include <QPointer>

#include "apps/vcdforge/panes/layout_list.h"

class QComboBox;

namespace vcdforge::panes {

class CViewSeq : public CLayoutList {
  Q_OBJECT

 public:
  explicit CViewSeq(CLayoutViews& views, QWidget* parent = nullptr);

  void OnUpdate(LayoutPane* sender, long hint, void* hintObject) override;
  bool AcceptsDrop(QPoint) override { return true; }
  void DropPlayItem(int index, QPoint) override;
  void PlayItemAdded(int index) override;

  // Shows list `listIndex` of the document without refilling the box.
  void ShowSequence(int listIndex);
  // Takes `count` entries out of the shown sequence from `first` (0-based) on.
  void RemoveEntries(int first, int count);
  // The shown play list, found again by its id each time, so that a list removed elsewhere is
  // never reached.
  CPSDPlayList* Sequence() const;
  int SequenceIndex() const { return seqIndex_; }

  QImage GetItemImage(int item) override;
  int GetExtentWidth() override { return 3 * Model().rowHeight(); }
  void DrawItemDetail(QPainter& dc, int item, const QRect& rect) override;
  bool GetDropTarget(QWidget** target, int* rows, QPoint* point) override;
  void DropItems(QWidget* target, QPoint* point) override;

 protected:
  int DropHint() const override { return 9; }
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void onAddItem();
  void onRemove();
  void onProperties();
  void deleteSequence();
  bool boxHasFocus() const;
  void refillBox();

  int seqIndex_ = 0;
  std::uint16_t seqId_ = 0;  // 0: none shown
  QPointer<QComboBox> box_;
};

}  // namespace vcdforge::panes
