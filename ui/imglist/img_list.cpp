/*
 * Draws a scrollable grid of thumbnails and turns keys, mouse and focus into calls on model_,
 * which holds the layout, scroll position and selection. The model calls back through invalidate,
 * invalidateAll and scrolled when something has to be redrawn. Cells are painted from picture(),
 * which fills cache_ on demand through GetItemImage. A left press either starts a range drag,
 * driven by a timer, or arms a drag that begins on the second move, follows the cursor in drag_
 * and ends in endDrag or CancelMode. The Variant given to the constructor picks the messages,
 * marks and some of the mouse behaviour.
 */
#include "ui/imglist/img_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "ui/core/window_timer.h"

namespace imglist {
namespace {

constexpr unsigned kUserMessage = 0x0400;

}  // namespace

CImgList::CImgList(Variant variant, QWidget* parent) : QAbstractScrollArea(parent), model_(*this, variant) {
  font_ = QFont("Sans Serif", 8);
  font_.setStyleHint(QFont::SansSerif);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  updateClient();
  model_.setEmptyScrollSizes();
}

CImgList::~CImgList() {
  CancelMode();
  // Both timers hold this in their callbacks, so they must be gone before the object is.
  ui::windowTimers().kill(this, DragScrollTimer());
  ui::windowTimers().kill(this, RangeDragTimer());
  model_.resetList(true);
  freeThumbnails();
}

// 0x0400 is 1024, so the video variant answers 1028 here and 1029 below, the photo variant 1035
// and 1036.
unsigned CImgList::SelectItemMessage() const { return kUserMessage + (model_.variant() == Variant::Video ? 4 : 11); }
unsigned CImgList::ScrollRowsMessage() const { return kUserMessage + (model_.variant() == Variant::Video ? 5 : 12); }

// --- Overridables' defaults

QImage CImgList::GetItemImage(int item) {
  // In a cached list picture() has already missed the cache when it gets here, so without an
  // override it receives a null image and the cell stays empty.
  const QImage* cached = cache_.find(item);
  return cached ? *cached : QImage();
}
void CImgList::DrawItemDetail(QPainter&, int, const QRect&) {}
bool CImgList::IsItemMarked(int, int) { return false; }
void CImgList::OnItemSelected(int) {}
bool CImgList::GetDropTarget(QWidget**, int*, QPoint*) { return false; }
void CImgList::DropItems(QWidget*, QPoint*) {}
int CImgList::GetExtentWidth() { return 0; }
void CImgList::DrawItemMark(QPainter&, QPoint, QSize, QSize, int) {}

bool CImgList::SelectAt(bool shift, int x, int y) { return model_.selectAt(shift, x, y); }

void CImgList::ResetList(bool keepScroll) {
  model_.resetList(keepScroll);
  freeThumbnails();
  if (!keepScroll) scrolled();
  viewport()->update();
}

void CImgList::DrawCell(QPainter& dc, const QRect& cell, const QImage& picture, bool selected) {
  dc.fillRect(cell, selected ? QColor(0xA6, 0xCA, 0xF0) : palette().color(QPalette::Button));
  // Leaves 9 pixels free for the margin and the frame. In a cell of 100 the room is 91: a picture
  // of 200 by 200 shrinks to 91 by 91 and starts 4 pixels in, a smaller one keeps its size.
  int room = std::max(cell.width() - 9, 1);
  QImage shown = picture;
  if (shown.width() > room || shown.height() > room)
    shown = shown.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QRect at(QPoint(cell.left() + (cell.width() - shown.width()) / 2, cell.top() + (cell.height() - shown.height()) / 2),
           shown.size());
  dc.drawImage(at, shown);
  dc.setPen(palette().color(QPalette::Dark));
  dc.drawLine(at.left() - 1, at.top() - 1, at.right() + 1, at.top() - 1);
  dc.drawLine(at.left() - 1, at.top() - 1, at.left() - 1, at.bottom() + 1);
  dc.setPen(palette().color(QPalette::Light));
  dc.drawLine(at.left() - 1, at.bottom() + 1, at.right() + 1, at.bottom() + 1);
  dc.drawLine(at.right() + 1, at.top() - 1, at.right() + 1, at.bottom() + 1);
}

// --- Operations

bool CImgList::SetList(int count, int imageSize, std::uint32_t style) {
  // The old list is dropped first, so when the model refuses the new one the control stays empty.
  // The model is given the viewport size and the focus before setList, and the scroll bars follow
  // last because their ranges come from the new layout.
  ResetList((style & ILS_KEEPSCROLL) != 0);
  updateClient();
  model_.setFocus(hasFocus());
  if (!model_.setList(count, imageSize, style)) return false;
  if (!(style & ILS_NOCACHE)) cache_.resize(count);
  syncScrollBars();
  return true;
}

void CImgList::SetSelection(int first, int last) { model_.setSelection(first, last); }

void CImgList::GetSelectedRange(int& first, int& last) const {
  // With the focus the live range counts, without it the one the model kept, so a caller can still
  // ask after the focus has moved on.
  first = model_.hasFocus() ? model_.first() : model_.keptFirst();
  last = model_.hasFocus() ? model_.last() : model_.keptLast();
}

void CImgList::ScrollToItem(int item, bool alignBottom) { model_.scrollToItem(item, alignBottom); }
void CImgList::GetVisibleItems(int& first, int& last, bool fullRowsOnly) const {
  model_.visibleItems(first, last, fullRowsOnly);
}
void CImgList::InvalidateItems(int first, int last, bool cellsOnly) { model_.invalidateItems(first, last, cellsOnly); }
int CImgList::ItemAtDropPoint(QPoint p, QSize s) const {
  return model_.itemAtDropPoint({p.x(), p.y()}, {s.width(), s.height()});
}
int CImgList::DropScrollRows(QPoint p, QSize s) const {
  return model_.dropScrollRows({p.x(), p.y()}, {s.width(), s.height()});
}

int CImgList::OnSelectItem(int item) {
  model_.selectItem(item);
  return 0;
}

int CImgList::OnScrollRows(int rows) {
  int before = model_.scrollPos().y;
  model_.scrollRows(rows);
  // Repaints at once and not through update(), because dragTick moves the drag picture right after
  // and the scrolled cells must be on screen by then.
  if (model_.scrollPos().y != before) viewport()->repaint();
  return 0;
}

// --- Host

void CImgList::invalidate(const Rect& r) {
  viewport()->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void CImgList::invalidateAll() { viewport()->update(); }

void CImgList::scrolled() {
  syncScrollBars();
  viewport()->update();
}

void CImgList::syncScrollBars() {
  // setRange and setValue call scrollContentsBy, and a bar that appears or vanishes brings in
  // resizeEvent. The flag keeps both from feeding half-set values back to the model or starting
  // this loop again.
  if (syncing_) return;
  syncing_ = true;
  // Changing a range may show or hide a bar, which resizes the viewport and lays the cells out
  // again; a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    Point s = model_.scrollPos();
    verticalScrollBar()->setRange(0, model_.maxScrollY());
    verticalScrollBar()->setPageStep(std::max(model_.pageSize().cy, 1));
    verticalScrollBar()->setSingleStep(std::max(model_.lineSize().cy, 1));
    horizontalScrollBar()->setRange(0, model_.maxScrollX());
    horizontalScrollBar()->setPageStep(std::max(model_.pageSize().cx, 1));
    horizontalScrollBar()->setSingleStep(std::max(model_.lineSize().cx, 1));
    verticalScrollBar()->setValue(s.y);
    horizontalScrollBar()->setValue(s.x);
    QSize before(model_.clientSize().cx, model_.clientSize().cy);
    updateClient();
    // Settled when the viewport still has the size the model worked with and the scroll position
    // has not moved; otherwise the layout is computed again for the new size.
    if (before == viewport()->size() && model_.scrollPos() == s) break;
    model_.computeLayout(0, 0);
  }
  syncing_ = false;
}

void CImgList::updateClient() {
  model_.setClientSize({viewport()->width(), viewport()->height()});
  model_.setVerticalBar(verticalScrollBar()->isVisibleTo(this) && verticalScrollBar()->maximum() > 0,
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void CImgList::freeThumbnails() { cache_.clear(); }

// --- Events

void CImgList::scrollContentsBy(int, int) {
  if (syncing_) return;
  model_.scrollTo({horizontalScrollBar()->value(), verticalScrollBar()->value()});
  viewport()->update();
}

void CImgList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateClient();
  if (model_.imageSize() == 0) return;
  model_.computeLayout(viewport()->width(), viewport()->height());
  syncScrollBars();
}

QImage CImgList::picture(int item) {
  if (model_.style() & ILS_NOCACHE) return GetItemImage(item);
  if (const QImage* cached = cache_.find(item)) return *cached;
  QImage made = GetItemImage(item);
  // A null image is not stored, so the item is asked for again at the next paint.
  if (!made.isNull()) cache_.store(item, made, model_.cacheLimit());
  return made;
}

void CImgList::paintEvent(QPaintEvent* e) {
  QPainter dc(viewport());
  dc.fillRect(e->rect(), palette().color(QPalette::Button));
  int size = model_.imageSize();
  if (size == 0 || e->rect().isEmpty()) return;
  Point scroll = model_.scrollPos();
  dc.translate(-scroll.x, -scroll.y);
  QRect clip = e->rect().translated(scroll.x, scroll.y);
  int clipRight = clip.left() + clip.width(), clipBottom = clip.top() + clip.height();
  int rowHeight = model_.rowHeight(), columns = model_.columns();
  // Painting works in list coordinates, so the clip is shifted by the scroll position. Scrolled
  // down 250 with rows of 100 and a view 300 high, a full repaint runs from 250 to 550 and draws
  // rows 2 to 5; with 4 columns the first item is 4 * 2 + 1 = 9, as items count from 1.
  int firstRow = clip.top() / rowHeight;
  int lastRow = std::min(clipBottom / rowHeight, model_.rows());
  int item = columns * firstRow + 1;
  dc.setFont(font_);
  dc.setBackgroundMode(Qt::TransparentMode);
  Point label = model_.labelOffset();
  bool details = (model_.style() & ILS_DETAILROWS) != 0;
  for (int row = firstRow; row <= lastRow && item <= model_.count(); ++row) {
    int top = row * rowHeight;
    for (int column = 0; column < columns && item <= model_.count(); ++column, ++item) {
      int left = model_.cellLeft(column);
      if (clip.left() < left + size && left < clipRight) {
        QImage pic = picture(item);
        if (!pic.isNull()) {
          bool selected = model_.first() <= item && item <= model_.last() && model_.first() != 0;
          DrawCell(dc, QRect(left, top, size, size), pic, selected);
          if (model_.variant() == Variant::Video) {
            if (IsItemMarked(item, 0)) DrawItemMark(dc, {left, top}, {size, size}, pic.size(), item);
          } else if (IsItemMarked(item, 0)) {
            // The mark is 13 pixels square, so 14 leaves one pixel beyond the label offset: size
            // 100 and an offset of 2 put it at 84 to 96.
            drawCheckMark(dc, {left + size - label.x - 14, top + size - label.y - 14});
          }
          if (model_.numbersShown()) {
            dc.setPen(Qt::black);
            dc.drawText(QRect(left + label.x, top + label.y, size, size), Qt::AlignLeft | Qt::AlignTop,
                        QString::number(item));
          }
        }
      }
      if (details)
        DrawItemDetail(dc, item,
                       QRect(QPoint(left + model_.spacing() + size, top), QPoint(clipRight, top + rowHeight)));
    }
  }
}

// The photo variant's own mark: a check on a white ground, 13 pixels square.
void CImgList::drawCheckMark(QPainter& dc, QPoint at) {
  dc.save();
  dc.fillRect(QRect(at, QSize(13, 13)), Qt::white);
  dc.setPen(QPen(Qt::black, 2));
  dc.drawLine(at + QPoint(2, 6), at + QPoint(5, 10));
  dc.drawLine(at + QPoint(5, 10), at + QPoint(11, 2));
  dc.restore();
}

void CImgList::keyPressEvent(QKeyEvent* e) {
  static const std::pair<int, Key> keys[] = {{Qt::Key_PageUp, Key::PageUp}, {Qt::Key_PageDown, Key::PageDown},
                                             {Qt::Key_End, Key::End},       {Qt::Key_Home, Key::Home},
                                             {Qt::Key_Left, Key::Left},     {Qt::Key_Up, Key::Up},
                                             {Qt::Key_Right, Key::Right},   {Qt::Key_Down, Key::Down}};
  for (auto [qtKey, key] : keys) {
    if (e->key() != qtKey) continue;
    if (model_.keyDown(key, (e->modifiers() & Qt::ShiftModifier) != 0, Dragging())) return;
    break;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void CImgList::mousePressEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
  if (e->button() == Qt::RightButton) {
    if (model_.variant() == Variant::Video) SelectAt(shift, p.x(), p.y());
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  if (SelectAt(shift, p.x(), p.y())) {
    if (shift) {
      rangeDrag_ = true;
      // The timer drives the range; mouse moves just record where the cursor is, so the range can
      // go on while the mouse is held still.
      ui::windowTimers().set(this, RangeDragTimer(), 100, [this] { rangeTick(); });
    } else if (!IsItemMarked(model_.first(), 1)) {
      pressCounter_ = 1;
    }
  }
  previous_ = current_ = p;
  currentGlobal_ = e->globalPosition().toPoint();
}

void CImgList::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  if (rangeDrag_) {
    if ((e->buttons() & Qt::LeftButton) || (e->modifiers() & Qt::ShiftModifier)) {
      previous_ = current_;
      current_ = p;
    } else {
      endRangeDrag();
    }
    return;
  }
  if (dragState_) return dragMove(p, e->globalPosition().toPoint());
  if (pressCounter_ == 0) return QAbstractScrollArea::mouseMoveEvent(e);
  if (!(e->buttons() & Qt::LeftButton)) {
    pressCounter_ = 0;
    return;
  }
  // The press set the counter to 1, the first move makes it 2, and the second starts the drag, so
  // a small jerk during a click does not.
  if (pressCounter_ < 2) {
    ++pressCounter_;
    return;
  }
  pressCounter_ = 0;
  startDrag(p);
}

void CImgList::mouseReleaseEvent(QMouseEvent* e) {
  pressCounter_ = 0;
  if (rangeDrag_) {
    endRangeDrag();
    return;
  }
  if (dragState_ && e->button() == Qt::LeftButton)
    return endDrag(e->position().toPoint(), e->globalPosition().toPoint());
  QAbstractScrollArea::mouseReleaseEvent(e);
}

void CImgList::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  model_.focusIn();
}

void CImgList::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  model_.focusOut();
}

// --- Range drag and drag

void CImgList::rangeTick() {
  if (rangeDrag_) model_.rangeDragTick({current_.x(), current_.y()}, {previous_.x(), previous_.y()});
}

void CImgList::endRangeDrag() {
  if (!rangeDrag_) return;
  rangeDrag_ = false;
  ui::windowTimers().kill(this, RangeDragTimer());
}

void CImgList::startDrag(QPoint cursor) {
  if (model_.first() == 0) return;
  QImage pic = GetItemImage(model_.first());
  if (pic.isNull()) return;
  int room = model_.imageSize() - 9;
  // The same room as in DrawCell, so the video picture is dragged at the size it has in the cell.
  if (model_.variant() == Variant::Video && room > 0 && (pic.width() > room || pic.height() > room))
    pic = pic.scaled(room, room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap bitmap = QPixmap::fromImage(pic);
  bool clamped = false;
  Size offset = model_.dragOffset({cursor.x(), cursor.y()}, {bitmap.width(), bitmap.height()}, clamped);
  QWidget* window = dragWindow_ ? dragWindow_.data() : this->window();
  QPoint origin = viewport()->mapTo(window, QPoint(0, 0));
  drag_ = std::make_unique<CDragImage>();
  // The overlay sits in the window, the cursor comes in viewport coordinates. Putting the
  // viewport's origin into the offset lets the later Move calls pass the cursor as it is.
  drag_->Begin(window, bitmap, cursor.x(), cursor.y(), offset.cx + origin.x(), offset.cy + origin.y());
  if (!drag_->HitTest(cursor.x(), cursor.y())) {
    drag_.reset();
    return;
  }
  // Set after the hit test, so a refused start leaves no drag state behind.
  dragClamped_ = clamped;
  dragOffset_ = {offset.cx, offset.cy};
  dragSize_ = bitmap.size();
  dragState_ = 1;
  drag_->StartMove(cursor.x(), cursor.y());
}

void CImgList::dragMove(QPoint cursor, QPoint global) {
  QWidget* window = dragWindow_ ? dragWindow_.data() : this->window();
  bool inside = QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(global);
  if (!inside && !noDrop_) {
    noDrop_ = true;
    viewport()->setCursor(Qt::ForbiddenCursor);
  } else if (inside && noDrop_) {
    noDrop_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
  }
  QWidget* target = nullptr;
  int rows = 0;
  QPoint point = cursor;
  // A row count other than 0 means the target should scroll. The timer repeats that while the
  // mouse rests, and stops when a move finds no rows to scroll.
  if (GetDropTarget(&target, &rows, &point) && rows != 0) {
    if (!dragTimer_) {
      dragTimer_ = true;
      ui::windowTimers().set(this, DragScrollTimer(), 200, [this] { dragTick(); });
    }
  } else if (dragTimer_) {
    dragTimer_ = false;
    ui::windowTimers().kill(this, DragScrollTimer());
  }
  previous_ = current_;
  current_ = cursor;
  currentGlobal_ = global;
  drag_->Move(cursor.x(), cursor.y());
}

void CImgList::dragTick() {
  if (!dragState_) return;
  QWidget* target = nullptr;
  int rows = 0;
  QPoint point = current_;
  if (!GetDropTarget(&target, &rows, &point)) return;
  bool still = current_ == previous_;
  if (rows != 0) {
    // Around the scrolling the picture is placed again so that it stays over the repainted cells.
    // With the mouse still, rows above 0 give a move before and after, rows below 0 neither; a
    // mouse that moved gives both.
    if (!still || rows > 0) drag_->Move(current_.x(), current_.y());
    if (auto* list = qobject_cast<CImgList*>(target ? target : this)) list->OnScrollRows(rows);
    if (!(still && rows < 0)) drag_->Move(current_.x(), current_.y());
  } else if (!still) {
    drag_->Move(current_.x(), current_.y());
  }
}

void CImgList::endDrag(QPoint cursor, QPoint global) {
  if (dragTimer_) {
    dragTimer_ = false;
    ui::windowTimers().kill(this, DragScrollTimer());
  }
  // Cleared before the callbacks below, so a CancelMode or a tick that comes in while DropItems
  // runs leaves drag_ alone.
  dragState_ = 0;
  if (statusIdle_) statusIdle_();
  QWidget* target = QApplication::widgetAt(global);
  if (noDrop_) {
    noDrop_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
    drag_->End(true);
  } else {
    int rows = 0;
    QPoint point = cursor;
    if (GetDropTarget(&target, &rows, &point)) {
      // The picture goes first, so that it is not in the way while DropItems works, which gets a
      // screen point because the target may be another widget.
      drag_->End(true);
      QPoint screen = viewport()->mapToGlobal(point);
      DropItems(target, &screen);
    } else {
      // A refused drop slides back in 10 steps, unless the offset was clamped at the start.
      if (!dragClamped_) drag_->AnimateBack(cursor.x(), cursor.y(), 10);
      drag_->End(true);
    }
  }
  drag_.reset();
}

// Ends whatever is under way without dropping or sliding back. Each part checks its own state, so
// calling it with nothing going on does no more than clear the press counter.
void CImgList::CancelMode() {
  endRangeDrag();
  if (dragState_) {
    if (dragTimer_) {
      dragTimer_ = false;
      ui::windowTimers().kill(this, DragScrollTimer());
    }
    if (drag_) drag_->End(true);
    drag_.reset();
    dragState_ = 0;
  }
  if (noDrop_) {
    noDrop_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
  }
  pressCounter_ = 0;
}

}  // namespace imglist
