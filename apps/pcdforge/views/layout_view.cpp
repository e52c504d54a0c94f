/*
 * Shows the images of the layout document and turns mouse, keyboard and menu actions into changes
 * to that document. Item numbers in the list are 1-based, with 0 for no selection, while document
 * indices are 0-based, so nearly every document call adds or subtracts one. An edit goes to the
 * document first; the in-place rename boxes, which are keyed by item number, are then dropped, and
 * the list is rebuilt through OnUpdate or just repainted. The next paint creates the boxes it
 * needs again. shown_ follows whether the last OnUpdate found any images, and most commands test
 * it before they act.
 */
#include "apps/pcdforge/views/layout_view.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>

#include "apps/pcdforge/doc/cdcat_doc.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/views/source_dialogs.h"
#include "apps/pcdforge/views/source_view.h"
#include "formats/photocd/photocd.h"
#include "ui/core/message_box.h"
#include "ui/core/print_setup.h"
#include "ui/core/wait_cursor.h"

using namespace ui;

namespace photocd {

namespace {
// The printer's mapping: 55 logical units to 100 device units of a 300-dot printer.
constexpr double kPrintScale = 100.0 / 55.0;
constexpr double kPrinterDpi = 300.0;

// Compares as Unicode text through QString, so letters outside ASCII are matched without case too.
bool sameNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
// rfind with position 0 can match only at the start, which makes it a prefix test; both slash
// styles count.
bool isNetworkPath(const std::string& p) { return p.rfind("//", 0) == 0 || p.rfind("\\\\", 0) == 0; }
}  // namespace

CCdcatView::CCdcatView(CCdcatDoc& doc, PcdViewFrame& frame, QWidget* parent)
    : CImgList(imglist::Variant::Photo, parent), doc_(doc), frame_(frame) {
  setObjectName("CCdcatView");
  // The order is fixed by drawDetail: 0 to 2 head the size, date and new name lines, 3 to 6 the
  // source kinds, 7 the brief. The first three get their ": " here because drawDetail appends the
  // value directly; for the others it adds the punctuation itself.
  const unsigned ids[8] = {32, 33, 34, 21, 38, 27, 25, 52};
  for (int i = 0; i < 8; ++i) labels_[i] = ViewString(ids[i]) + (i < 3 ? ": " : "");
  // Set for the whole life of the view, whereas layoutView is set only once OnUpdate finds images.
  frame_.anyLayoutView = this;
  SetStatusIdle([this] { frame_.SetStatusText(QString()); });
}

// The frame keeps plain pointers to this view, so they must be cleared here. Each is compared
// first so that a pointer to another view is left alone.
CCdcatView::~CCdcatView() {
  DeleteRenameBoxes();
  if (frame_.layoutView == this) frame_.layoutView = nullptr;
  if (frame_.anyLayoutView == this) frame_.anyLayoutView = nullptr;
}

void CCdcatView::OnInitialUpdate() {
  dateTimeFormat_ = frame_.DateFormat() + "  " + frame_.TimeFormat();
  OnUpdate(0, false);
}

// Brings the list in line with the document after its images change. The frame is told only when
// the layout goes from empty to filled or back, which is what shown_ detects; a repeated call in
// the same state just resets the list.
void CCdcatView::OnUpdate(int hint, bool keep) {
  const CCDcat& layout = doc_.Layout();
  if (layout.ImageCount() > 0) {
    if (!shown_) {
      shown_ = true;
      if (!frame_.layoutView) frame_.layoutView = this;
    }
    std::uint32_t style = imglist::ILS_NOCACHE;
    if (frame_.LayoutViewKind() == 1) style |= imglist::ILS_DETAILROWS;
    if (keep) style |= imglist::ILS_KEEPSCROLL;
    SetList(layout.ImageCount(), layout.MaxValue() + 3, style);
    // SetSelection comes after SetList, so the hint is applied to the new item count.
    if (hint) SetSelection(hint, hint);
  } else {
    if (shown_) {
      shown_ = false;
      DeleteRenameBoxes();
      ResetList(false);
      if (frame_.layoutView == this) frame_.layoutView = nullptr;
      // An empty layout has nothing to select or edit, so activation moves to the source view if
      // this view had it.
      if (frame_.ActiveView() == this && frame_.sourceView) frame_.ActivateView(frame_.sourceView);
    }
    SetZeroScrollSizes();
  }
  viewport()->update();
}

// --- Adding ----------------------------------------------------------------------------------

int CCdcatView::AddOneImage(int sourceImage, const DropDescription* drop) {
  // Returns the new 0-based index, -1 when no source is open, or the document's negative result
  // when the image is refused. Undo is recorded only after the add has succeeded.
  CCDView* view = frame_.sourceView;
  if (!view || !view->Source()) return -1;
  CWaitCursor wait;
  int position = -1;
  // Position stays -1, meaning no particular place, for an add without a drag or into an empty
  // list.
  if (drop && Count() > 0) {
    const QPoint p = viewport()->mapFromGlobal(drop->screenPoint) + drop->dragOffset;
    position = ItemAtDropPoint(p, drop->dragSize);
  }
  // The 3 joins the two flags AddSeveralImages uses, 1 for the first image of a batch and 2 for
  // the last; a single image is both.
  const int index = doc_.AddSourceImage(*view->Source(), sourceImage, position, 3);
  if (index < 0) {
    ViewMessage(36, MB_OK);
    return index;
  }
  doc_.SetUndo(CLayoutUndo::Added(index, index));
  DeleteRenameBoxes();
  // The index becomes an item number, and the scroll position is kept so that a drop does not make
  // the list jump.
  OnUpdate(index + 1, true);
  return index;
}

// Adds the whole source or its selected range. The result is -1 only when no source is open;
// otherwise it is 0, even if the range is empty or images are refused.
int CCdcatView::AddSeveralImages(bool all) {
  CCDView* view = frame_.sourceView;
  if (!view || !view->Source()) return -1;
  CWaitCursor wait;
  int first = 1, last = view->Source()->GetImageCount();
  if (!all) view->GetSelectedRange(first, last);
  last = std::min<int>(last, view->Source()->GetImageCount());
  // A source without a selection gives first as 0 and ends here, as does a range that the clamp
  // above has emptied.
  if (first < 1 || last < first) return 0;
  const int before = doc_.Layout().ImageCount();
  int firstResult = -1, lastResult = -1;
  for (int i = first; i <= last; ++i) {
    // For images 3 to 5 the flags are 1, 0 and 2; for image 4 alone they are 3.
    const int flags = (i == first ? 1 : 0) | (i == last ? 2 : 0);
    const int r = doc_.AddSourceImage(*view->Source(), i, -1, flags);
    // The results of the two ends are enough, since they bound both the undo range and the final
    // selection.
    if (i == first) firstResult = r;
    if (i == last) lastResult = r;
  }
  frame_.SetStatusText(QString());
  if (all)
    doc_.SetUndo(CLayoutUndo::Appended(before));
  else if (firstResult >= 0 && lastResult >= 0)
    doc_.SetUndo(CLayoutUndo::Added(firstResult, lastResult));
  DeleteRenameBoxes();
  // A refused last image has a negative result, which becomes hint 0, so no item is selected.
  OnUpdate(lastResult + 1 > 0 ? lastResult + 1 : 0, false);
  if (firstResult >= 0 && lastResult >= 0) SetSelection(firstResult + 1, lastResult + 1);
  return 0;
}

// Does nothing if the range is already selected, which avoids a needless selection change when a
// rename box reports that it is done.
void CCdcatView::SelectRange(int first, int last) {
  int f = 0, l = 0;
  GetSelectedRange(f, l);
  if (Count() > 0 && (f != first || l != last)) SetSelection(first, last);
}

// Only the row view draws columns. The boxes must go because their height on the row depends on
// the lines above them, and because a box would stay on screen after its column is switched off.
void CCdcatView::ColumnsChanged() {
  if (frame_.LayoutViewKind() != 1) return;
  DeleteRenameBoxes();
  viewport()->update();
}

// OnUpdate reads the view kind again and picks the list style from it. The boxes go first, as
// thumbnails without text have no place for them.
void CCdcatView::ViewKindChanged() {
  if (doc_.Layout().ImageCount() == 0) return;
  DeleteRenameBoxes();
  OnUpdate(0, false);
}

// --- Removing, sorting -----------------------------------------------------------------------

void CCdcatView::OnRemoveAll() {
  if (!shown_) return;
  CWaitCursor wait;
  CCDView* view = frame_.sourceView;
  if (view && view->Kind()) {
    // The marks are cleared before the images are removed, because the layout's own entries tell
    // which source images were marked. Only images of the current disc count: the same sourceIndex
    // on another disc means a different picture.
    const CCDcat& layout = doc_.Layout();
    for (int i = 0; i < layout.ImageCount(); ++i) {
      const CImageInfo& image = layout.Image(i);
      if (image.discIndex == doc_.CurrentDisc() && image.sourceIndex < view->Marks().size())
        view->Marks()[image.sourceIndex] = 0;
    }
  }
  doc_.RemoveAllImages();
  ResetList(false);
  DeleteRenameBoxes();
  // With the layout now empty, this call clears shown_ and hands activation to the source view if
  // needed.
  OnUpdate(0, false);
  if (view) view->OnUpdate();
}

void CCdcatView::OnRemoveSelected() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (!shown_ || first == 0) return;
  CWaitCursor wait;
  const int count = doc_.Layout().ImageCount();
  last = std::min(last, count);
  // The undo record must be built while the images are still in the layout, since it is made from
  // them.
  doc_.SetUndo(CLayoutUndo::Removed(doc_.Layout(), first - 1, last - 1));
  CCDView* view = frame_.sourceView;
  // The marks are passed along only while the source view has a nonzero Kind; otherwise the
  // document gets a null pointer.
  doc_.RemoveLayoutImages(first - 1, last - 1, view && view->Kind() ? &view->Marks() : nullptr);
  DeleteRenameBoxes();
  // Selects the image that moved into the gap. Of 10 images, removing 4 to 6 selects 4; removing 9
  // and 10 leaves 8, so 8 is selected; removing all gives 0.
  OnUpdate(std::min<int>(first, doc_.Layout().ImageCount()), true);
  if (view) view->viewport()->update();
}

void CCdcatView::OnSort(int command) {
  if (!shown_ || Count() == 0) return;
  if (doc_.SortLayout(command)) return;  // nothing sorted
  if (command == kSortByName || command == kSortByDate) {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
  }
  // After a sort the same number stands for another image. renameBox does not refresh a box that
  // has the focus, so an old name could stay there if the boxes were kept.
  DeleteRenameBoxes();
  SetSelection(1, 1);
  viewport()->update();
}

// --- Copy, Properties ------------------------------------------------------------------------

void CCdcatView::OnCopy() {
  // Copies the first selected image only. It tries to decode the picture from the source and falls
  // back to the stored thumbnail, so an image from a disc that is no longer current can still be
  // copied.
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  const CCDcat& layout = doc_.Layout();
  if (!shown_ || first < 1 || first > layout.ImageCount()) return;
  CWaitCursor wait;
  const CImageInfo& image = layout.Image(first - 1);
  QImage picture;
  CCDView* view = frame_.sourceView;
  // The file can be read only if the image belongs to the disc now open in the source view.
  if (image.discIndex == doc_.CurrentDisc() && view && view->Kind() && image.discIndex < layout.DiscCount()) {
    const CDiskInfo& disc = layout.Disc(image.discIndex);
    std::unique_ptr<ImagePack> pack;
    std::array<std::uint8_t, 356> info{};
    // The stored name is the image's path within the source: a folder's images keep the
    // subfolders they were found in.
    const std::string path = FindNoCase(disc.rootPath, disc.imageDir + image.fileName);
    // Any failure here just leaves picture null, which leads to the thumbnail below.
    if (ImagePack::Open(path, &pack) == 0 && pack && pack->GetInfo(&info) == 0) {
      const auto dib = DecodePcdImage(*pack, 1, kFormatRgb);
      picture = DibToImage(dib.data(), dib.size());
    }
  }
  if (picture.isNull() && image.thumbnail) {
    const auto dib = image.thumbnail->CopyToGlobal();
    picture = DibToImage(dib.data(), dib.size());
  }
  if (picture.isNull()) {
    ViewMessage(51, MB_ICONSTOP);
    return;
  }
  QGuiApplication::clipboard()->setImage(picture);
}

// Takes a 0-based index that the caller has already checked; only the disc index is tested here. A
// folder at /photos reads "/photos - " plus its volume label, or "/photos [id]" with the disc id
// when there is no label.
QString CCdcatView::sourceTypeText(int index) const {
  const CCDcat& layout = doc_.Layout();
  const CImageInfo& image = layout.Image(index);
  if (image.discIndex >= layout.DiscCount()) return {};
  const CDiskInfo& disc = layout.Disc(image.discIndex);
  QString text;
  switch (disc.kind) {
    case 1: text = ViewString(21); break;
    case 2: text = ViewString(23); break;
    case 3: text = ViewString(27); break;
    default:
      // A share's root names its server already; a local root is followed by the share it mounts.
      text = QString::fromStdString(isNetworkPath(disc.rootPath) || disc.networkName.empty()
                                        ? disc.rootPath
                                        : disc.rootPath + " " + disc.networkName);
  }
  if (!disc.volumeLabel.empty())
    text += " - " + QString::fromStdString(disc.volumeLabel);
  else
    text += " [" + QString::fromStdString(disc.discId) + "]";
  return text;
}

void CCdcatView::OnProperties() {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  const CCDcat& layout = doc_.Layout();
  if (!shown_ || first < 1 || first > layout.ImageCount()) return;
  CImageInfo& image = layout.Image(first - 1);
  // The new name reaches the document through this callback, which passes the dialog's index on
  // unchanged because position is 0-based. After OK only the title is left to store.
  CImagePropsDlg dlg([this](std::string& text, int index) { return doc_.RenameImage(text, index); }, this);
  dlg.folderSource = image.discIndex < layout.DiscCount() && layout.Disc(image.discIndex).kind == 4;
  dlg.position = first - 1;
  dlg.originalName = QString::fromStdString(
      image.discIndex < layout.DiscCount()
          ? ShownImageName(layout.Disc(image.discIndex).kind, layout.Disc(image.discIndex).rootPath, image.fileName)
          : image.fileName);
  // A new name equal to the file's own name, ignoring case, counts as not renamed and is shown as
  // an empty field. renameBox follows the same rule.
  dlg.newName =
      sameNoCase(image.newName, GetFileNamePart(image.fileName)) ? QString() : QString::fromStdString(image.newName);
  dlg.brief = QString::fromStdString(image.imageTitle);
  dlg.sourceType = sourceTypeText(first - 1);
  if (dlg.DoModal() != IDOK) return;
  image.imageTitle = dlg.brief.toStdString();
  DeleteRenameBoxes();
  viewport()->update();
}

// --- Drawing ---------------------------------------------------------------------------------

QImage CCdcatView::GetItemImage(int item) {
  // Gives a null image for a number out of range or an entry without a thumbnail.
  const CCDcat& layout = doc_.Layout();
  if (item < 1 || item > layout.ImageCount() || !layout.Image(item - 1).thumbnail) return {};
  return layout.Image(item - 1).thumbnail->ToImage();
}

// OnPrint uses the same width for its text cells: one row height for the thumbnail and two for the
// text.
int CCdcatView::GetExtentWidth() { return 3 * Model().rowHeight(); }

void CCdcatView::DrawItemDetail(QPainter& dc, int item, const QRect& rect) { drawDetail(dc, item, rect, false); }

// Draws the enabled lines from the top down for both screen and paper. On screen the new name line
// is a live edit box, so painting also creates and moves widgets; on paper it is plain text.
void CCdcatView::drawDetail(QPainter& dc, int item, const QRect& rect, bool printing) {
  const CCDcat& layout = doc_.Layout();
  if (item < 1 || item > layout.ImageCount()) return;
  const CImageInfo& image = layout.Image(item - 1);
  const LayoutColumns columns = frame_.Columns();
  dc.save();
  // Long names would otherwise run into the next printed cell.
  if (printing) dc.setClipRect(rect.adjusted(0, 0, 0, 0));
  dc.setPen(Qt::black);
  dc.setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics fm(dc.font());
  const int line = fm.height() + 2;
  int y = rect.top();
  // Each call moves y down by the line it drew, so a column that is switched off leaves no gap.
  auto text = [&](const QString& t, int height) {
    dc.drawText(QRect(rect.left(), y, rect.width(), height), Qt::AlignLeft | Qt::AlignTop, t);
    y += height;
  };
  const CDiskInfo* source = image.discIndex < layout.DiscCount() ? &layout.Disc(image.discIndex) : nullptr;
  text(QString::fromStdString(source ? ShownImageName(source->kind, source->rootPath, image.fileName) : image.fileName),
       line);
  if (columns.fileSize) text(labels_[0] + QString::number(image.size), line);
  if (columns.creationDate)
    text(
        labels_[1] + QString::fromStdString(FormatDateTime(image.time, "  ", frame_.DateFormat(), frame_.TimeFormat())),
        line);
  if (columns.newName) {
    if (printing) {
      text(labels_[2] + QString::fromStdString(image.newName), line);
    } else {
      const int labelWidth = fm.horizontalAdvance(labels_[2]);
      dc.drawText(QRect(rect.left(), y, rect.width(), line + 2), Qt::AlignLeft | Qt::AlignVCenter, labels_[2]);
      // The box starts right after its label. With a widest character of 10 pixels it is 15 * 10 -
      // 60 = 90 wide; with 6 the result would be 30, so the minimum of 40 applies.
      renameBox(item, QRect(rect.left() + labelWidth, y - 3, std::max(40, 15 * fm.maxWidth() - 60), fm.height() + 7));
      y += line + 2;
    }
  }
  if (columns.sourceType && image.discIndex < layout.DiscCount()) {
    const CDiskInfo& disc = layout.Disc(image.discIndex);
    const QString label = QString::fromStdString(disc.volumeLabel.empty() ? disc.discId : disc.volumeLabel);
    QString t;
    // Kind 4 is a folder and also shows its path. The three texts go into one arg call, which
    // fills all places in a single pass, so a percent sign in a path is not taken for a
    // placeholder.
    if (disc.kind == 4)
      t = QString("%1: %2 [%3]").arg(labels_[6], QString::fromStdString(disc.rootPath), label);
    else
      t = labels_[disc.kind == 1 ? 3 : disc.kind == 2 ? 4 : 5] + ": " + label;
    text(t, line);
  }
  if (columns.brief && !image.imageTitle.empty())
    text(labels_[7] + ": " + QString::fromStdString(image.imageTitle), line);
  dc.restore();
}

// Called from painting for each row drawn: it moves and refreshes the box of item n if there is
// one, and creates it otherwise.
void CCdcatView::renameBox(int n, const QRect& at) {
  const CCDcat& layout = doc_.Layout();
  const CImageInfo& image = layout.Image(n - 1);
  const bool isDefault = sameNoCase(image.newName, GetFileNamePart(image.fileName));
  const QString shown = isDefault ? QString() : QString::fromStdString(image.newName);
  if (auto it = boxes_.find(n); it != boxes_.end()) {
    CInPlaceEdit* box = it.value();
    if (box->geometry() != at) box->setGeometry(at);
    // A box with the focus is left alone so that a repaint does not overwrite what the user is
    // typing.
    if (!box->hasFocus() && box->text() != QString::fromStdString(image.newName) && box->text() != shown) {
      box->SetOriginalText(shown);
      box->setText(shown);
      box->update();
    }
    return;
  }
  int first = 0, last = 0;
  GetVisibleItems(first, last, false);
  // Keeps the number of live widgets bounded while scrolling. With 5 visible rows, one box is
  // dropped before a ninth is added.
  if (boxes_.size() > Model().visibleRows() + 2) RemoveNearestBox(n);
  CInPlaceEdit::Host host;
  // The box is numbered by item, hence the minus one for the document's index.
  host.rename = [this](std::string& text, int image) { return doc_.RenameImage(text, image - 1); };
  // Selects the renamed image and returns the focus to the list, so that keys act on the list
  // again.
  host.done = [this](int image) {
    SelectRange(image, image);
    setFocus(Qt::OtherFocusReason);
  };
  host.refocus = [](CInPlaceEdit* box) { box->setFocus(Qt::OtherFocusReason); };
  auto* box = new CInPlaceEdit(shown, n, std::move(host), viewport());
  box->setGeometry(at);
  box->setFont(font());
  // A child widget added to a window that is already visible stays hidden until it is shown
  // explicitly.
  box->show();
  boxes_.insert(n, box);
}

// deleteLater waits for the event loop, so a box can finish an event it is handling. Hiding it at
// once keeps it from being seen in the meantime.
void CCdcatView::DeleteRenameBoxes() {
  for (CInPlaceEdit* box : boxes_) {
    box->hide();
    box->deleteLater();
  }
  boxes_.clear();
}

void CCdcatView::RemoveNearestBox(int n) {
  if (boxes_.isEmpty()) return;
  auto best = boxes_.begin();
  for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
    if (std::abs(it.key() - n) < std::abs(best.key() - n)) best = it;
  best.value()->hide();
  best.value()->deleteLater();
  boxes_.erase(best);
}

// --- Selection and drops ---------------------------------------------------------------------

bool CCdcatView::SelectAt(bool shift, int x, int y) {
  // A click on an empty layout selects nothing and activates the source view instead.
  if (doc_.Layout().ImageCount() > 0) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    return CImgList::SelectAt(shift, x, y);
  }
  if (frame_.sourceView) frame_.ActivateView(frame_.sourceView);
  return false;
}

// Decides what lies under a drag: inside this view's width it is a reorder, outside it possibly
// the source view. Target is filled in even when the result is false.
bool CCdcatView::GetDropTarget(QWidget** target, int* scrollRows, QPoint* point) {
  const QPoint p(point->x(), point->y() + DragOffset().y());
  if (p.x() < 0 || p.x() > viewport()->width()) {
    *scrollRows = 0;
    CCDView* view = frame_.sourceView;
    if (target) *target = view;
    if (!view) return false;
    // Only the horizontal position is tested, so the drag may be above or below the source view's
    // area.
    const QPoint local = view->viewport()->mapFromGlobal(viewport()->mapToGlobal(p));
    return local.x() >= 0 && local.x() <= view->viewport()->width();
  }
  if (target) *target = this;
  *scrollRows = DropScrollRows(p, DragBitmapSize());
  return true;
}

void CCdcatView::DropItems(QWidget* target, QPoint* point) {
  // Dragging images back to the source view removes them from the layout.
  if (target && target == frame_.sourceView) {
    OnRemoveSelected();
    return;
  }
  if (target != this) return;
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (!first) return;
  const QPoint local = viewport()->mapFromGlobal(point ? *point : QCursor::pos()) + DragOffset();
  const int p = ItemAtDropPoint(local, DragBitmapSize());
  // Both places leave the order as it is: for item 5, drop positions 4 and 5 count as no move.
  if (p == first || first - p == 1) return;
  const int moved = doc_.MoveLayoutImage(p - 1, first - 1);
  if (moved < 0) return;
  SetSelection(moved + 1, moved + 1);
  DeleteRenameBoxes();
  viewport()->update();
}

// --- Printing --------------------------------------------------------------------------------

bool CCdcatView::OnPreparePrinting() {
  if (!shown_) {
    ViewMessage(62, MB_ICONSTOP);
    return false;
  }
  return true;
}

// Draws one page, numbered from 1, and returns true while images remain for a further page.
bool CCdcatView::OnPrint(QPainter& dc, const QRect& drawing, int page) {
  if (!shown_) return false;
  const CCDcat& layout = doc_.Layout();
  const int rowHeight = std::max(1, Model().rowHeight());
  const int imageSize = Model().imageSize();
  const bool text = frame_.LayoutViewKind() == 1;
  // One row height is held back as margin, half of it before the first row. With a row height of
  // 100 and a 1000 by 1000 area there are 9 rows; in the text view the pitch is 304, which gives 2
  // columns and 18 images a page.
  printRows_ = std::max(1, (drawing.height() - rowHeight) / rowHeight);
  const int pitch = (text ? 3 * rowHeight : rowHeight) + 4;
  printColumns_ = std::max(1, (drawing.width() - rowHeight) / pitch);
  const int perPage = printRows_ * printColumns_;
  const int start = perPage * (page - 1);
  const int end = std::min<int>(start + perPage, layout.ImageCount());
  dc.save();
  // The list font at its size on screen, in the page's units as the thumbnails are: a size in
  // points would be taken at the printer's resolution and then scaled again with the page.
  QFont listFont = font();
  listFont.setPixelSize(std::max(1, QFontInfo(font()).pixelSize()));
  dc.setFont(listFont);
  for (int j = start; j < end; ++j) {
    // Fills row by row. With 2 columns and 9 rows, index 21 lands in column 1 and row 10 % 9 = 1,
    // the second row of page 2.
    const int x = rowHeight / 2 + (j % printColumns_) * pitch;
    const int y = rowHeight / 2 + ((j / printColumns_) % printRows_) * rowHeight;
    // An image without a thumbnail still gets an empty cell, so the grid and the numbers stay in
    // step.
    if (const CDib* t = layout.Image(j).thumbnail.get())
      t->DrawThumbnailCell(dc, x, y, imageSize, imageSize, 3, false);
    else
      CDib().DrawThumbnailCell(dc, x, y, imageSize, imageSize, 3, false);
    dc.setPen(Qt::black);
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.drawText(QRect(x + 2, y + 2, imageSize, imageSize), Qt::AlignLeft | Qt::AlignTop, QString::number(j + 1));
    if (text) drawDetail(dc, j + 1, QRect(x + rowHeight, y, 2 * rowHeight, rowHeight), true);
  }
  dc.restore();
  return end < layout.ImageCount();
}

int CCdcatView::PrintPages(QPagedPaintDevice& device) {
  QPainter dc(&device);
  // Keeps the printed size the same at any resolution: 55 units cover 100 dots at 300 dpi and 200
  // dots at 600 dpi, a third of an inch in both cases.
  const double scale = kPrintScale * device.logicalDpiX() / kPrinterDpi;
  dc.scale(scale, scale);
  const QRect drawing(0, 0, int(device.width() / scale), int(device.height() / scale));
  int page = 1;
  // The page is drawn by the condition itself, and a new one is started only when images remain,
  // so no blank page follows the last.
  while (OnPrint(dc, drawing, page)) {
    device.newPage();
    ++page;
  }
  return page;
}

void CCdcatView::OnFilePrint() {
  if (!OnPreparePrinting()) return;
  QPrinter printer(QPrinter::HighResolution);
  ui::applyPrintSetup(printer);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) PrintPages(printer);
}

void CCdcatView::OnFilePrintPreview() {
  if (!OnPreparePrinting()) return;
  QPrinter printer(QPrinter::HighResolution);
  ui::applyPrintSetup(printer);
  QPrintPreviewDialog preview(&printer, this);
  // The preview can ask for painting more than once, for instance after a change of paper, and
  // each request draws all pages again.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintPages(*p); });
  preview.exec();
}

// --- Window ----------------------------------------------------------------------------------

void CCdcatView::keyPressEvent(QKeyEvent* e) {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  // Without a selected image these keys go to the base class like any others.
  if (doc_.Layout().ImageCount() > 0 && first) {
    switch (e->key()) {
      case Qt::Key_Tab:
        if (frame_.sourceView) frame_.ActivateView(frame_.sourceView);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // There is a box only if the row is drawn with the new name column; otherwise Enter does
        // nothing.
        if (auto it = boxes_.find(first); it != boxes_.end()) it.value()->setFocus(Qt::OtherFocusReason);
        return;
      case Qt::Key_Delete: OnRemoveSelected(); return;
      default: break;
    }
  }
  CImgList::keyPressEvent(e);
}

void CCdcatView::mouseDoubleClickEvent(QMouseEvent* e) {
  (void)e;
  // The press that comes before a double click has already set the selection, so the pointer
  // position is not needed.
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (first) OnProperties();
}

void CCdcatView::mousePressEvent(QMouseEvent* e) {
  // A right press only selects, so that the menu opened on release applies to the item under the
  // pointer.
  if (e->button() == Qt::RightButton) {
    SelectAt(false, e->position().toPoint().x(), e->position().toPoint().y());
    return;
  }
  CImgList::mousePressEvent(e);
}

void CCdcatView::mouseReleaseEvent(QMouseEvent* e) {
  int first = 0, last = 0;
  GetSelectedRange(first, last);
  if (e->button() == Qt::RightButton && shown_ && first) {
    auto* menu = new QMenu(window());
    // popup returns at once, so the menu has to outlive this function and deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("Copy", this, [this] { OnCopy(); });
    menu->addAction("Remove", this, [this] { OnRemoveSelected(); });
    menu->addAction("Properties...", this, [this] { OnProperties(); });
    menu->popup(e->globalPosition().toPoint());
    return;
  }
  CImgList::mouseReleaseEvent(e);
}

void CCdcatView::focusInEvent(QFocusEvent* e) {
  // The disc selector belongs to working in the source view, so it is hidden once a filled layout
  // takes the focus.
  if (doc_.Layout().ImageCount() > 0 && frame_.DiscSelector() && frame_.DiscSelectorCount() > 0)
    frame_.DiscSelector()->Show(false);
  CImgList::focusInEvent(e);
}

void CCdcatView::resizeEvent(QResizeEvent* e) {
  CImgList::resizeEvent(e);
  if (frame_.ActiveView() == this) setFocus(Qt::OtherFocusReason);
}

}  // namespace photocd
