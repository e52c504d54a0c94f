#pragma once
// The layout pane: the images of the Photo CD layout in their order on the new disc, as numbered
// thumbnails or as rows with text, filled from the source view by double click, Add and drags,
// reordered by dragging, renamed in place, sorted, copied and printed. UI thread only.
#include <QMap>
#include <QPoint>
#include <QSize>

#include "apps/pcdforge/views/view_frame.h"
#include "ui/imglist/img_list.h"

class QPagedPaintDevice;
class QPrinter;

namespace photocd {

class CCdcatDoc;
class CInPlaceEdit;

// Where a dragged source thumbnail was let go.
struct DropDescription {
  QPoint dragOffset;
  QSize dragSize;
  QPoint screenPoint;
};

class CCdcatView : public imglist::CImgList {
  Q_OBJECT
 public:
  CCdcatView(CCdcatDoc& doc, PcdViewFrame& frame, QWidget* parent = nullptr);
  ~CCdcatView() override;

  void OnInitialUpdate();
  // hint: the item to select (0 none); keep: keep the scroll position.
  void OnUpdate(int hint = 0, bool keep = false);

  // What the source view sends.
  int AddOneImage(int sourceImage, const DropDescription* drop);
  int AddSeveralImages(bool all);
  void SelectRange(int first, int last);
  void ColumnsChanged();
  void ViewKindChanged();

  // Commands.
  void OnRemoveAll();
  void OnRemoveSelected();
  void OnSort(int command);
  void OnCopy();
  void OnProperties();
  // The framework's print preparation: false, after "Nothing to print ", when nothing is shown.
  bool OnPreparePrinting();
  // Prints every page onto the device (a QPrinter, a QPdfWriter); the number of pages.
  int PrintPages(QPagedPaintDevice& device);
  // A page at a time: false when nothing is left after it.
  bool OnPrint(QPainter& dc, const QRect& drawing, int page);
  void OnFilePrint();
  void OnFilePrintPreview();
  bool Shown() const { return shown_; }
  const QMap<int, CInPlaceEdit*>& RenameBoxes() const { return boxes_; }
  void DeleteRenameBoxes();
  // Removes the box whose image number is nearest to n.
  void RemoveNearestBox(int n);

  // CImgList
  QImage GetItemImage(int item) override;
  int GetExtentWidth() override;
  void DrawItemDetail(QPainter& dc, int item, const QRect& rect) override;
  bool SelectAt(bool shift, int x, int y) override;
  bool GetDropTarget(QWidget** target, int* scrollRows, QPoint* point) override;
  void DropItems(QWidget* target, QPoint* point) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void drawDetail(QPainter& dc, int item, const QRect& rect, bool printing);
  void renameBox(int n, const QRect& at);
  QString sourceTypeText(int image) const;

  CCdcatDoc& doc_;
  PcdViewFrame& frame_;
  bool shown_ = false;
  int printRows_ = 0, printColumns_ = 0;
  QMap<int, CInPlaceEdit*> boxes_;
  QString labels_[8];
  std::string dateTimeFormat_;
};

}  // namespace photocd
