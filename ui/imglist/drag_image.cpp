/*
 * Shows a framed copy of the dragged picture in a label over the given window and moves it with
 * the cursor. Begin places it, StartMove notes the cursor, and Move then shifts it by the distance
 * from the last point noted, so StartMove must come between them. AnimateBack feeds points to Move
 * until the start is reached, and End deletes the label.
 */
#include "ui/imglist/drag_image.h"

#include <QLabel>
#include <QPainter>

namespace imglist {

CDragImage::~CDragImage() { End(true); }

void CDragImage::Begin(QWidget* window, const QPixmap& bitmap, int x, int y, int offsetX, int offsetY) {
  End(true);
  window_ = window;
  start_ = {x, y};
  offset_ = {offsetX, offsetY};
  pos_ = {x + offsetX, y + offsetY};
  size_ = bitmap.size();
  if (!window) return;
  // The picture with a dark frame of two pixels, so that it stands out from the cells under it.
  QPixmap framed = bitmap;
  {
    QPainter p(&framed);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, framed.width() - 2, framed.height() - 2));
  }
  auto* label = new QLabel(window);
  label->setObjectName("imglist_drag_image");
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setPixmap(framed);
  label->resize(size_);
  overlay_ = label;
  place();
  label->show();
  label->raise();
}

bool CDragImage::HitTest(int x, int y) const { return Rect().contains(QPoint(x, y) + offset_); }

void CDragImage::StartMove(int x, int y) { last_ = QPoint(x, y) + offset_; }

void CDragImage::Move(int x, int y) {
  QPoint p = QPoint(x, y) + offset_;
  pos_ += p - last_;
  last_ = p;
  place();
  if (moved_) moved_(pos_);
}

void CDragImage::End(bool) {
  // The QPointer is null if the window has already deleted its child label, so nothing is deleted
  // twice.
  delete overlay_.data();
  overlay_ = nullptr;
}

std::vector<QPoint> CDragImage::AnimationPoints(QPoint from, QPoint start, int steps) {
  std::vector<QPoint> points;
  if (from == start) return points;
  if (steps < 1) steps = 10;
  if (steps > 100) steps = 100;
  QPoint previous = from;
  for (int i = 1; i <= steps; ++i) {
    // Whole-number steps can repeat a point: from 0 to 3 in ten steps yields 1, 2 and 3, and the
    // last step lands on the start exactly.
    QPoint p(from.x() + (start.x() - from.x()) * i / steps, from.y() + (start.y() - from.y()) * i / steps);
    if (p == previous) continue;
    points.push_back(p);
    previous = p;
  }
  return points;
}

void CDragImage::AnimateBack(int x, int y, int steps) {
  for (QPoint p : AnimationPoints({x, y}, start_, steps)) {
    Move(p.x(), p.y());
    if (overlay_) overlay_->repaint();
  }
}

void CDragImage::place() {
  if (overlay_) overlay_->move(pos_);
}

}  // namespace imglist
