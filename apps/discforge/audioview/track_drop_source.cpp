/*
 * Keeps the state of one button press: Begin sets it to pending, and the first deciding event
 * moves it to started, released or cancelled. A decided state stays until Reset or the next Begin,
 * since the event handlers act only while pending. No timer runs here, so for a press held still
 * the owner must call OnDelayElapsed itself.
 */
#include "apps/discforge/audioview/track_drop_source.h"

#include <QApplication>
#include <QDrag>

#include "ui/core/clock.h"

namespace discforge::audioview {

namespace {
CTrackDropSource::DragRunner& dragRunner() {
  static CTrackDropSource::DragRunner runner;
  return runner;
}
}  // namespace

void CTrackDropSource::setDragRunner(DragRunner runner) { dragRunner() = std::move(runner); }

void CTrackDropSource::Begin(const QPoint& pos, Qt::MouseButton button) {
  state_ = Wait::pending;
  button_ = button;
  pressPos_ = pos;
  pressTick_ = ui::tickCount();
}

CTrackDropSource::Wait CTrackDropSource::start() {
  state_ = Wait::started;
  return state_;
}

CTrackDropSource::Wait CTrackDropSource::OnMouseMove(const QPoint& pos) {
  if (state_ != Wait::pending) return state_;
  const int d = QApplication::startDragDistance();
  if (std::abs(pos.x() - pressPos_.x()) > d || std::abs(pos.y() - pressPos_.y()) > d) return start();
  return OnDelayElapsed();
}

CTrackDropSource::Wait CTrackDropSource::OnDelayElapsed() {
  if (state_ != Wait::pending) return state_;
  // The comparison is strict: with a drag time of 500, a difference of 500 goes on waiting and 501
  // starts the drag. The list's timer is set one longer to match.
  if (ui::tickCount() - pressTick_ > std::uint32_t(QApplication::startDragTime())) return start();
  return state_;
}

CTrackDropSource::Wait CTrackDropSource::OnButtonPress(Qt::MouseButton button) {
  if (state_ == Wait::pending && button != button_) state_ = Wait::cancelled;
  return state_;
}

CTrackDropSource::Wait CTrackDropSource::OnButtonRelease(Qt::MouseButton button) {
  if (state_ == Wait::pending && button == button_) state_ = Wait::released;
  return state_;
}

CTrackDropSource::Wait CTrackDropSource::OnEscape() {
  if (state_ == Wait::pending) state_ = Wait::cancelled;
  return state_;
}

Qt::DropAction CTrackDropSource::Exec(QDrag& drag, Qt::DropActions allowed, Qt::DropAction defaultAction) {
  if (dragRunner()) return dragRunner()(drag, allowed);
  return drag.exec(allowed, defaultAction);
}

}  // namespace discforge::audioview
