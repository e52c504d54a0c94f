/*
 * Turns mouse input into a selection change, a drag, a context menu or in-place editing. A press
 * on an already selected item is held back, because QListView would at once reduce a multiple
 * selection that the user may mean to drag; passClick replays it if the button comes up without a
 * drag. The owner view's drop source keeps the state of that wait and dragDelay_ supplies its time
 * limit, so the two are started and ended together. Without an owner view, mouse events go
 * straight to QListView. The list also draws the insertion mark over its rows.
 */
#include "apps/discforge/audioview/track_list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/track_drop_source.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "apps/discforge/commands/command_ids.h"
#include "ui/core/window_timer.h"

namespace discforge::audioview {

CAudioTrackListBox::CAudioTrackListBox(QWidget* parent) : QListView(parent), model_(new TrackListModel(this)) {
  setObjectName(QStringLiteral("CAudioTrackListBox"));
  setProperty("controlId", 1014);
  setModel(model_);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);  // the view's drag source decides when a press becomes a drag
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setMouseTracking(true);
  dragDelay_.setSingleShot(true);
  // Covers a button held without moving, when no mouse move arrives to test the drag time.
  connect(&dragDelay_, &QTimer::timeout, this, [this] {
    if (owner_ && owner_->dropSource().OnDelayElapsed() == CTrackDropSource::Wait::started) beginDrag();
  });
}

bool CAudioTrackListBox::SetOwnerView(CMasterView* view) {
  owner_ = view;
  return view != nullptr;
}

int CAudioTrackListBox::count() const { return model_->rowCount(); }

int CAudioTrackListBox::caret() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void CAudioTrackListBox::setCaret(int row) {
  if (row < 0 || row >= count()) return;
  // NoUpdate moves the caret and leaves the selection as it is, unlike selectOnly.
  selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
}

bool CAudioTrackListBox::isItemSelected(int row) const {
  return row >= 0 && row < count() && selectionModel()->isRowSelected(row, {});
}

std::vector<int> CAudioTrackListBox::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
  // The selection model promises no row order, so the rows are sorted for the callers.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CAudioTrackListBox::selectOnly(int row) {
  if (row < 0 || row >= count()) return;
  selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

// Ignores x and counts rows from the top visible one: with rows 36 high and row 3 on top, y = 80
// gives 3 + 2 = 5. A negative y counts as the top row, and a point below the last row gives -1.
int CAudioTrackListBox::ItemFromPoint(const QPoint& p) const {
  if (count() == 0) return -1;
  const int rowHeight = std::max(1, sizeHintForRow(0));
  const int top = indexAt(QPoint(1, 0)).isValid() ? indexAt(QPoint(1, 0)).row() : 0;
  const int item = top + std::max(0, p.y()) / rowHeight;
  return item < count() ? item : -1;
}

// A point moves the mark and shows it; null hides it. A point outside the viewport or below the
// rows gives -1, the place after the last track. Since -1 is also the answer for a hidden mark,
// the return value alone does not tell the two apart.
int CAudioTrackListBox::TrackInsertionMark(const QPoint* p) {
  if (p) {
    const int pos = viewport()->rect().contains(*p) ? ItemFromPoint(*p) : -1;
    if (markShown_ && pos == mark_) return mark_;
    if (markShown_) repaintMark(mark_);
    markShown_ = true;
    mark_ = pos;
    repaintMark(mark_);
  } else if (markShown_) {
    repaintMark(mark_);
    markShown_ = false;
    mark_ = -1;
  }
  return mark_;
}

// A mark left beyond the end after the list has shrunk is reported as -1.
int CAudioTrackListBox::GetInsertionPosition() const { return mark_ >= -1 && mark_ < count() ? mark_ : -1; }

// Moves the mark without showing it, as markShown_ stays unchanged. Both the old and the new row
// are repainted, the old one to erase its line.
void CAudioTrackListBox::SetInsertionMark(int position) {
  position = std::min(position, count() - 1);
  repaintMark(mark_);
  repaintMark(position);
  mark_ = position;
}

void CAudioTrackListBox::repaintMark(int position) {
  if (count() == 0) return;
  // The mark for the end is drawn on the last row, so that row stands in for every position
  // outside the list.
  const int row = position < 0 || position >= count() ? count() - 1 : position;
  viewport()->update(visualRect(model_->index(row)));
}

// Calls QListView's handlers directly, so the overrides below are not entered again. The click is
// a left one even for a right press, which is how a right press selects an unselected item.
void CAudioTrackListBox::passClick(const QPoint& pos, Qt::KeyboardModifiers mods) {
  const QPointF at(pos);
  const QPointF global(viewport()->mapToGlobal(pos));
  QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, mods);
  QListView::mousePressEvent(&down);
  QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, mods);
  QListView::mouseReleaseEvent(&up);
}

void CAudioTrackListBox::armSlowClick(bool on) {
  auto& timers = ui::windowTimers();
  if (!on) {
    timers.kill(this, kSlowClickTimer);
    return;
  }
  timers.set(this, kSlowClickTimer, kSlowClickMs, [this] {
    // The timer removes itself before the edit begins, so one slow click starts one edit.
    ui::windowTimers().kill(this, kSlowClickTimer);
    if (owner_) owner_->BeginInPlaceEdit(0);
  });
}

void CAudioTrackListBox::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  lastMouse_ = pos;
  const Qt::MouseButton button = e->button();
  if (!owner_ || (button != Qt::LeftButton && button != Qt::RightButton)) {
    QListView::mousePressEvent(e);
    return;
  }
  CTrackDropSource& source = owner_->dropSource();
  if (source.state() == CTrackDropSource::Wait::pending) {
    // The other button during the wait cancels it.
    if (source.OnButtonPress(button) == CTrackDropSource::Wait::cancelled) {
      dragDelay_.stop();
      source.Reset();
      snapshot_.clear();
    }
    return;
  }
  const int item = ItemFromPoint(pos);
  if (button == Qt::LeftButton) {
    // Judged before passClick can change the selection, so the click that first selects an item
    // does not count. A later click on that item does, if it is still the caret and the sole
    // selection.
    slowClick_ = item >= 0 && item == caret() && isItemSelected(item) && selectedRows().size() == 1 &&
                 !owner_->InPlaceEditorOpen() && !(e->modifiers() & Qt::ShiftModifier);
  }
  if (item < 0) {
    QListView::mousePressEvent(e);
    if (button == Qt::LeftButton) armSlowClick(false);
    return;
  }
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  passed_ = false;
  pressedItem_ = item;
  pressPos_ = pos;
  // Modifiers are dropped for the right button, so Ctrl or Shift with a right press does not
  // toggle or extend the selection.
  pressMods_ = button == Qt::LeftButton ? e->modifiers() : Qt::NoModifier;
  // An unselected item is selected at once, so that a drag starting from it carries it.
  if (!isItemSelected(item)) {
    passClick(pos, pressMods_);
    passed_ = true;
  }
  snapshot_ = selectedRows();
  source.Begin(pos, button);
  // The drop source wants more than the drag time to have passed. A single shot at exactly that
  // time could leave the wait pending with nothing left to end it.
  dragDelay_.start(QApplication::startDragTime() + 1);
  if (button == Qt::LeftButton) armSlowClick(slowClick_);
}

// Both timers are stopped before StartDrag, since a drag loop goes on processing events and one of
// them could fire during it. The source is reset afterwards, so its state is still `started` while
// StartDrag runs.
void CAudioTrackListBox::beginDrag() {
  dragDelay_.stop();
  slowClick_ = false;
  armSlowClick(false);
  const bool right = owner_->dropSource().rightButton();
  owner_->StartDrag(right);
  owner_->dropSource().Reset();
  snapshot_.clear();
}

void CAudioTrackListBox::mouseMoveEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  if (owner_ && owner_->dropSource().state() == CTrackDropSource::Wait::pending) {
    if (owner_->dropSource().OnMouseMove(lastMouse_) == CTrackDropSource::Wait::started) beginDrag();
    // Moves are kept from QListView during the wait, where they could extend the selection.
    return;
  }
  QListView::mouseMoveEvent(e);
}

void CAudioTrackListBox::mouseReleaseEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  CTrackDropSource* source = owner_ ? &owner_->dropSource() : nullptr;
  if (!source || source->state() != CTrackDropSource::Wait::pending) {
    snapshot_.clear();
    QListView::mouseReleaseEvent(e);
    return;
  }
  // Releasing the other button does not end the wait.
  if (source->OnButtonRelease(e->button()) != CTrackDropSource::Wait::released) return;
  dragDelay_.stop();
  source->Reset();
  snapshot_.clear();
  // Released without a drag: a plain click on the item.
  if (e->button() == Qt::LeftButton) {
    // The press held back is replayed where it happened, with its own modifiers: a plain click on
    // one of three selected rows now leaves just that row selected.
    if (!passed_) passClick(pressPos_, pressMods_);
  } else {
    owner_->ShowContextMenu(viewport()->mapToGlobal(pressPos_));
  }
}

void CAudioTrackListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  if (!owner_ || e->button() != Qt::LeftButton) {
    QListView::mouseDoubleClickEvent(e);
    return;
  }
  // The first click of the pair met the slow-click conditions, so editing starts now, and its
  // timer is stopped so that it cannot start the edit a second time.
  if (slowClick_) {
    armSlowClick(false);
    slowClick_ = false;
    owner_->BeginInPlaceEdit(0);
  } else {
    owner_->OnListDoubleClick();
  }
}

void CAudioTrackListBox::keyPressEvent(QKeyEvent* e) {
  if (owner_ && e->key() == Qt::Key_Escape && owner_->dropSource().OnEscape() == CTrackDropSource::Wait::cancelled) {
    dragDelay_.stop();
    owner_->dropSource().Reset();
    return;
  }
  if (owner_ && e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) owner_->SendCommand(ID_TRACK_DELETE);
  QListView::keyPressEvent(e);
}

void CAudioTrackListBox::paintEvent(QPaintEvent* e) {
  // The rows are painted first, so that the mark lies on top of them.
  QListView::paintEvent(e);
  if (!markShown_ || count() == 0) return;
  QPainter p(viewport());
  p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  const bool atEnd = mark_ < 0 || mark_ >= count();
  const QRect r = visualRect(model_->index(atEnd ? count() - 1 : mark_));
  // At the end the line runs along the lower edge of the last row; otherwise it runs along the top
  // of the row that the insertion would precede.
  const int y = atEnd ? r.bottom() - 1 : r.top();
  p.drawLine(r.left(), y, r.right(), y);
}

}  // namespace discforge::audioview
