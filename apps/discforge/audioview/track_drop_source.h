#pragma once
// CTrackDropSource: the drag source of the Audio Tracks view. It decides from the list's mouse
// and key events whether a press becomes a drag (the begin-drag wait, on Qt's drag distance and
// drag time), and runs the drag. A drag ends in a drop only over the Audio Tracks view: the data
// is in a format only that view takes, and a drop the view did not see counts as none.
// UI thread; the view owns it.
#include <QPoint>

#include <Qt>
#include <cstdint>
#include <functional>

class QDrag;

namespace discforge::audioview {

class CMasterView;

class CTrackDropSource {
 public:
  enum class Wait { none, pending, started, released, cancelled };
  explicit CTrackDropSource(CMasterView* view) : view_(view) {}

  // A press of `button` at `pos` (list coordinates) starts the wait.
  void Begin(const QPoint& pos, Qt::MouseButton button);
  Wait state() const { return state_; }
  // The drag starts when the pointer leaves the start rectangle or the drag time has passed.
  Wait OnMouseMove(const QPoint& pos);
  Wait OnDelayElapsed();
  // The drag button's release ends the wait as a click; the other button or Escape cancels it.
  Wait OnButtonPress(Qt::MouseButton button);
  Wait OnButtonRelease(Qt::MouseButton button);
  Wait OnEscape();
  void Reset() { state_ = Wait::none; }

  bool released() const { return state_ == Wait::released; }
  bool cancelled() const { return state_ == Wait::cancelled; }
  bool rightButton() const { return button_ == Qt::RightButton; }

  // Runs the drag (QDrag::exec unless a runner is installed); the effect the target chose.
  Qt::DropAction Exec(QDrag& drag, Qt::DropActions allowed, Qt::DropAction defaultAction);
  // Tests replace the platform's drag loop: the runner plays the user's part and answers the
  // effect; nullptr restores QDrag::exec.
  using DragRunner = std::function<Qt::DropAction(QDrag&, Qt::DropActions)>;
  static void setDragRunner(DragRunner runner);

 private:
  Wait start();

  CMasterView* view_;
  Wait state_ = Wait::none;
  Qt::MouseButton button_ = Qt::LeftButton;
  QPoint pressPos_;
  std::uint32_t pressTick_ = 0;
};

}  // namespace discforge::audioview
