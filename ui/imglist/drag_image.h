#pragma once
// The picture that follows the mouse while thumbnails are dragged inside a program: drawn in a
// child window over the program's main window (never on the screen itself), with the hit test
// that decides whether a drag starts and the slide back to where it was taken when a drop is
// refused. UI thread only; the window given to Begin must outlive the drag image.
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

namespace imglist {

class CDragImage {
 public:
  CDragImage() = default;
  ~CDragImage();
  CDragImage(const CDragImage&) = delete;
  CDragImage& operator=(const CDragImage&) = delete;

  // The image's corner lies at (x + offsetX, y + offsetY) in `window`'s coordinates.
  void Begin(QWidget* window, const QPixmap& bitmap, int x, int y, int offsetX, int offsetY);
  bool HitTest(int x, int y) const;
  void StartMove(int x, int y);
  void Move(int x, int y);
  // Removes the image; `restore` is kept for callers that ask for the window to be redrawn.
  void End(bool restore);
  // Slides the image from (x, y) back to the drag's start point.
  void AnimateBack(int x, int y, int steps);

  QRect Rect() const { return {pos_, size_}; }
  bool Shown() const { return overlay_ != nullptr; }
  // Called after every move of the image (tests count the steps of a fly-back).
  void SetMoveObserver(std::function<void(QPoint)> observer) { moved_ = std::move(observer); }

  // The points of a slide from `from` back to `start` (steps bounded to 10 .. 100, 0 meaning 10),
  // each differing from the one before.
  static std::vector<QPoint> AnimationPoints(QPoint from, QPoint start, int steps);

 private:
  void place();

  QPoint pos_;
  QSize size_;
  QPoint start_;
  QPoint offset_;
  QPoint last_;
  QPointer<QWidget> window_;
  QPointer<QWidget> overlay_;
  std::function<void(QPoint)> moved_;
};

}  // namespace imglist
