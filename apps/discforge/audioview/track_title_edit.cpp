/*
 * Edits one value of one list row, a title or a pause, in a line edit laid over the list. The
 * constructor keeps the starting value and Commit writes the typed one into the track. Enter, loss
 * of focus and a click outside all go through CommitAndClose, which either marks the editor
 * finished and queues the close or shows a message and takes focus and mouse back. The flags
 * finished_ and inMessageBox_ keep these paths from committing twice.
 */
#include "apps/discforge/audioview/track_title_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstdlib>

#include "apps/discforge/audioview/master_view.h"
#include "apps/discforge/audioview/track_list_box.h"
#include "apps/discforge/audioview/track_list_model.h"
#include "model/engine/track_descriptor.h"
#include "ui/core/message_box.h"

namespace discforge::audioview {

namespace {

constexpr unsigned kInvalidTrackName = 228, kInvalidPause = 4038;
constexpr int kMaxPause = 99;

engine::TrackDescriptor* trackAt(CMasterView* view, int row) {
  const TrackListItem* it = view->listBox()->trackModel()->item(row);
  return it ? it->track : nullptr;
}

}  // namespace

// Only the starting values for the later comparison are kept here; the line edit's text is not
// filled. Without a track they stay empty and 0.
CTrackTitleEdit::CTrackTitleEdit(CMasterView* view, int row, Mode mode, int maxWidth)
    : QLineEdit(view), view_(view), row_(row), maxWidth_(maxWidth), mode_(mode) {
  setObjectName(QStringLiteral("CTrackTitleEdit"));
  if (engine::TrackDescriptor* t = trackAt(view, row)) {
    initialText_ = t->GetName();
    initialPause_ = t->reservedWord1();
  }
}

int CTrackTitleEdit::Commit() {
  engine::TrackDescriptor* t = trackAt(view_, row_);
  if (!t) return 1;
  bool changed = false;
  if (mode_ == title) {
    const QString typed = text();
    // Trimming serves only this test: a name with blanks around it is stored as typed.
    if (typed.trimmed().isEmpty()) return 0;
    const std::string name = typed.toStdString();
    t->SetName(name);
    changed = name != initialText_;
  } else {
    // A text that is no number counts as 0; the pause is kept in 16 bits, so only 0 to 99 pass.
    bool ok = false;
    int v = text().trimmed().toInt(&ok);
    // Leading digits still count here: "12x" fails toInt but gives 12.
    if (!ok) v = std::atoi(text().toLatin1().constData());
    if (v < 0 || v > kMaxPause) return -1;
    // A pause is held twice, in this track's first word and the previous track's second, so both
    // change together. Row 0 has no track before it.
    if (row_ > 0)
      if (engine::TrackDescriptor* prev = trackAt(view_, row_ - 1))
        prev->SetReservedWords(prev->reservedWord1(), std::uint16_t(v));
    t->SetReservedWords(std::uint16_t(v), t->reservedWord2());
    changed = v != initialPause_;
  }
  if (changed && view_->GetDocument()) {
    view_->GetDocument()->SetModifiedFlag(true);
    view_->GetDocument()->UpdateAllViews(nullptr, 2);
  }
  return 1;
}

bool CTrackTitleEdit::CommitAndClose() {
  if (finished_) return true;
  const int r = Commit();
  if (r == 1) {
    finished_ = true;
    releaseMouse();
    // Queued because callers still use this object afterwards, as mousePressEvent does when it
    // calls passToList.
    QMetaObject::invokeMethod(view_, &CMasterView::OnInPlaceEditDone, Qt::QueuedConnection);
    return true;
  }
  // The box takes the focus, and without this flag focusOutEvent would commit again and open a
  // second box.
  inMessageBox_ = true;
  if (r == 0)
    ui::AfxMessageBox(kInvalidTrackName, ui::MB_OK, 0);
  else
    ui::AfxMessageBox(kInvalidPause, ui::MB_OK | ui::MB_ICONEXCLAMATION, 0);
  inMessageBox_ = false;
  setFocus();
  if (isVisible()) grabMouse();
  return false;
}

void CTrackTitleEdit::FitToText() {
  const int cx = fontMetrics().horizontalAdvance(text());
  const int w = cx + 25 < maxWidth_ ? cx + 25 : maxWidth_;
  setGeometry(x(), y(), w, height());
  update();
  // Moving the cursor to 0 scrolls the text to its start but drops the selection, so selection and
  // caret are saved first and put back.
  const int start = selectionStart(), length = selectedText().size(), caret = cursorPosition();
  setCursorPosition(0);
  if (start >= 0)
    setSelection(start, length);
  else
    setCursorPosition(caret);
}

void CTrackTitleEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    CommitAndClose();
    return;
  }
  QLineEdit::keyPressEvent(e);
  e->accept();  // Escape included: it does not cancel, and stays with the editor
  QMetaObject::invokeMethod(this, &CTrackTitleEdit::FitToText, Qt::QueuedConnection);
}

void CTrackTitleEdit::focusOutEvent(QFocusEvent* e) {
  if (inMessageBox_) return;
  releaseMouse();
  if (parentWidget() && !CommitAndClose()) return;
  QLineEdit::focusOutEvent(e);
}

void CTrackTitleEdit::passToList(QMouseEvent* e) {
  QWidget* target = view_->listBox()->viewport();
  const QPointF global = e->globalPosition();
  const QPointF local = target->mapFromGlobal(global);
  QMouseEvent copy(e->type(), local, global, e->button(), e->buttons(), e->modifiers());
  QApplication::sendEvent(target, &copy);
}

void CTrackTitleEdit::mousePressEvent(QMouseEvent* e) {
  if (rect().contains(e->position().toPoint())) {
    QLineEdit::mousePressEvent(e);
    return;
  }
  if (finished_) {
    passToList(e);
    return;
  }
  // After a failed commit the click is dropped and the list never sees it.
  if (CommitAndClose()) passToList(e);
}

void CTrackTitleEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (finished_) {
    passToList(e);
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
  QMetaObject::invokeMethod(this, &CTrackTitleEdit::FitToText, Qt::QueuedConnection);
  if (isVisible()) grabMouse();
}

}  // namespace discforge::audioview
