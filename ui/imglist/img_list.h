#pragma once
// The thumbnail list window: numbered pictures in a grid of equal cells (or one per row with text
// beside it), a contiguous selection by keys and mouse, and dragging the selection to another
// window of the same program. It owns no items: a subclass tells the count and gives the picture
// of item n (1-based) on demand. Both companion programs derive their views from it; they differ
// by the Variant. UI thread only.
#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

#include "ui/imglist/drag_image.h"
#include "ui/imglist/img_list_model.h"

namespace imglist {

class CImgList : public QAbstractScrollArea, protected ImgListHost {
  Q_OBJECT

 public:
  explicit CImgList(Variant variant, QWidget* parent = nullptr);
  ~CImgList() override;

  // Private messages of each variant and the timers' numbers.
  unsigned SelectItemMessage() const;
  unsigned ScrollRowsMessage() const;
  unsigned DragScrollTimer() const { return model_.variant() == Variant::Video ? 101 : 4; }
  unsigned RangeDragTimer() const { return model_.variant() == Variant::Video ? 102 : 5; }

  bool SetList(int count, int imageSize, std::uint32_t style);
  void SetSelection(int first, int last);
  // A zero scroll size, for a subclass with nothing to show.
  void SetZeroScrollSizes() { model_.setZeroScrollSizes(); }
  void GetSelectedRange(int& first, int& last) const;
  void ScrollToItem(int item, bool alignBottom);
  void GetVisibleItems(int& first, int& last, bool fullRowsOnly) const;
  void InvalidateItems(int first, int last, bool cellsOnly);
  int ItemAtDropPoint(QPoint point, QSize size) const;
  int DropScrollRows(QPoint point, QSize size) const;
  // The two private messages as calls; answer 0.
  int OnSelectItem(int item);
  int OnScrollRows(int rows);

  const ImgListModel& Model() const { return model_; }
  int Count() const { return model_.count(); }
  bool Dragging() const { return dragState_ != 0; }
  // The window the drag image is drawn over (default: the top-level window).
  void SetDragWindow(QWidget* window) { dragWindow_ = window; }
  // Called with no text when a drag ends: the status bar's idle prompt comes back.
  void SetStatusIdle(std::function<void()> idle) { statusIdle_ = std::move(idle); }
  CDragImage* DragImage() const { return drag_.get(); }
  // The dragged picture's corner relative to the cursor, and its size (the last drag's).
  QPoint DragOffset() const { return dragOffset_; }
  QSize DragBitmapSize() const { return dragSize_; }

  // Overridables.
  virtual QImage GetItemImage(int item);
  virtual void DrawItemDetail(QPainter& dc, int item, const QRect& rect);
  virtual bool IsItemMarked(int item, int purpose);
  virtual void ResetList(bool keepScroll);
  virtual void OnItemSelected(int item);
  // Whether a drop with the cursor at `point` (the list's viewport coordinates) would be taken, by
  // which window and how many rows that window scrolls meanwhile. `*target` is null while the
  // drag moves and the window under the cursor at the release.
  virtual bool GetDropTarget(QWidget** target, int* scrollRows, QPoint* point);
  // Hands the dragged selection over; `point` in global coordinates.
  virtual void DropItems(QWidget* target, QPoint* point);
  virtual bool SelectAt(bool shift, int x, int y);
  virtual int GetExtentWidth();
  virtual void DrawItemMark(QPainter& dc, QPoint cellOrigin, QSize cellSize, QSize pictureSize, int item);
  // Draws one picture in its cell: background, the picture centred, the selected state.
  virtual void DrawCell(QPainter& dc, const QRect& cell, const QImage& picture, bool selected);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

  // Ends a range drag and a drag as the system's cancel does.
  void CancelMode();

  // ImgListHost
  void invalidate(const Rect& client) override;
  void invalidateAll() override;
  void scrolled() override;
  void itemSelected(int item) override { OnItemSelected(item); }
  bool itemMarked(int item, int purpose) override { return IsItemMarked(item, purpose); }
  int extentWidth() override { return GetExtentWidth(); }

 private:
  void syncScrollBars();
  void updateClient();
  void freeThumbnails();
  QImage picture(int item);
  void startDrag(QPoint cursor);
  void dragMove(QPoint cursor, QPoint global);
  void dragTick();
  void rangeTick();
  void endRangeDrag();
  void endDrag(QPoint cursor, QPoint global);
  void drawCheckMark(QPainter& dc, QPoint at);

  ImgListModel model_;
  ThumbnailCache<QImage> cache_;
  QFont font_;
  int dragState_ = 0;
  bool dragTimer_ = false;
  bool rangeDrag_ = false;
  bool dragClamped_ = false;
  bool noDrop_ = false;
  int pressCounter_ = 0;
  bool syncing_ = false;
  QPoint previous_, current_;
  QPoint currentGlobal_;
  QPoint dragOffset_;
  QSize dragSize_;
  std::unique_ptr<CDragImage> drag_;
  QPointer<QWidget> dragWindow_;
  std::function<void()> statusIdle_;
};

}  // namespace imglist
