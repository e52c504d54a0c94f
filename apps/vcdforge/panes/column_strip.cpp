/*
 * Paints a row of caption cells and turns mouse drags into new column edges. Edges are kept in
 * unscrolled coordinates: painting and hit testing subtract the offset, and a finished drag adds
 * it back. Hovering near an edge grabs the mouse, dragging moves only a marker line, and the
 * release writes the result into the caller's array and then calls the change handler.
 */
#include "apps/vcdforge/panes/column_strip.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vcdforge::panes {

CColumnStrip::CColumnStrip(QWidget* parent) : QWidget(parent) {
  setObjectName("column_strip");
  font_ = QFont("Sans Serif", 8);
  font_.setStyleHint(QFont::SansSerif);
  QFontMetrics fm(font_);
  textHeight_ = fm.height();
  charWidth_ = fm.averageCharWidth();
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

// `hidden` is kept as a pointer like `edges` and read at each paint, so both need `count` entries
// for as long as they are set.
void CColumnStrip::SetColumns(int count, const QStringList& captions, std::uint16_t* edges,
                              const std::uint8_t* hidden) {
  count_ = count;
  captions_ = captions;
  edges_ = edges;
  hidden_ = hidden;
  update();
}

void CColumnStrip::SetOffset(int offset) {
  if (offset == offset_) return;
  offset_ = offset;
  repaint();
}

int CColumnStrip::minimumWidth(int c) const {
  if (minRule_ > 0) return minRule_;
  if (minRule_ < 0) return QFontMetrics(font_).horizontalAdvance(captions_.value(c)) + charWidth_ + 1;
  return 0;
}

// Later columns keep their widths and shift along. From edges 50, 100, 150, ending column 1 at 130
// gives 50, 130, 180. Ending it at 30 without a minimum pulls column 0 back as well: 30, 30, 80.
// The minimum is checked only when narrowing: with 40, a request for 60 becomes 90, giving 50, 90,
// 140.
bool CColumnStrip::ResizeColumn(int c, int e) {
  if (!edges_ || c < 0 || c >= count_) return false;
  int delta = edges_[c] - e;
  if (delta < 0) {
    for (int i = c; i < count_; ++i) edges_[i] = static_cast<std::uint16_t>(edges_[i] - delta);
    return true;
  }
  int previous = c > 0 ? edges_[c - 1] : 0;
  if (minRule_ != 0 && e - previous < minimumWidth(c)) {
    e = previous + minimumWidth(c);
    delta = edges_[c] - e;
  }
  if (delta == 0) return false;
  for (int i = 0; i <= c; ++i)
    if (edges_[i] >= e) edges_[i] = static_cast<std::uint16_t>(e);
  for (int i = c + 1; i < count_; ++i) edges_[i] = static_cast<std::uint16_t>(edges_[i] - delta);
  return true;
}

// Within 3 pixels counts as a hit; where edges coincide, the lowest column wins.
int CColumnStrip::edgeNear(int x) const {
  for (int i = 0; i < count_ && edges_; ++i)
    if (std::abs(x - (edges_[i] - offset_)) <= 3) return i;
  return -1;
}

void CColumnStrip::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  if (!tracking_) {
    if (e->buttons() != Qt::NoButton) return;
    int c = edgeNear(p.x());
    if (p.y() > 0 && p.y() < height() && p.x() != 0 && c >= 0) {
      setCursor(Qt::SizeHorCursor);
      tracking_ = true;
      dragColumn_ = c;
      // No drag yet: a release in this state resizes nothing.
      dragX_ = -1;
      // The grab keeps move events coming after the pointer leaves the strip, so the cursor can be
      // restored.
      grabMouse();
    }
    return;
  }
  if (e->buttons() & Qt::LeftButton) {
    // The inner max keeps the upper bound from falling below 0 in a very narrow strip, which
    // std::clamp does not allow.
    int x = std::clamp(p.x(), 0, std::max(0, width() - 1 - 3));
    if (x != dragX_) {
      dragX_ = x;
      update();
    }
    return;
  }
  if (edgeNear(p.x()) < 0) {
    unsetCursor();
    tracking_ = false;
    releaseMouse();
  }
}

void CColumnStrip::mouseReleaseEvent(QMouseEvent* e) {
  if (!tracking_ || e->button() != Qt::LeftButton) return;
  // Tracking ends before the resize, so the change handler already finds the strip idle.
  unsetCursor();
  tracking_ = false;
  releaseMouse();
  if (dragX_ >= 0) {
    bool changed = ResizeColumn(dragColumn_, dragX_ + offset_);
    dragX_ = -1;
    update();
    if (changed && changed_) changed_();
  }
}

void CColumnStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor face = palette().color(QPalette::Button);
  p.fillRect(rect(), face);
  p.setFont(font_);
  int right = width() - 1;
  if (count_ > 0 && edges_) {
    int textY = (height() - textHeight_) / 2;
    int inset = charWidth_ / 2 + 1;
    int left = 0;
    for (int i = 0; i < count_; ++i) {
      int colLeft = left - offset_;
      // The last cell runs to the strip's right side, whatever its stored edge.
      int colRight = (i == count_ - 1) ? right + 1 : std::min<int>(edges_[i] - offset_, right + 1);
      // Advanced before the skips below, so that columns scrolled off or hidden still take up
      // their width.
      left = edges_[i];
      if (colLeft >= right - 2) break;
      if (colRight < 0) continue;
      if (!hidden_ || !hidden_[i]) {
        QRect box(std::max(colLeft + 1, 1), 1, colRight - 1 - std::max(colLeft + 1, 1), height() - 3);
        p.save();
        p.setClipRect(box);
        p.fillRect(box, face);
        p.setPen(Qt::black);
        p.drawText(QPoint(colLeft + inset, textY + QFontMetrics(font_).ascent()), captions_.value(i));
        p.restore();
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(colLeft, height() - 1, colLeft, 0);
        p.drawLine(colLeft, 0, colRight, 0);
        p.setPen(Qt::black);
        p.drawLine(colRight - 1, 0, colRight - 1, height() - 1);
      }
    }
  }
  if (dragX_ >= 0) {
    // Drawn with the contents, not by inverting the screen: the line goes with the next repaint.
    p.fillRect(QRect(dragX_ - 1, 0, 3, height()), Qt::black);
  }
}

}  // namespace vcdforge::panes
