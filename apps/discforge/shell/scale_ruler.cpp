/*
 * Draws a ruler whose width stands for a total count of units. A new total or a recalculation
 * picks the spacing of the labelled marks from a step table and asks for a repaint. Painting and
 * the label list both turn that spacing into pixels with the same arithmetic, so the two must
 * change together.
 */
#include "apps/discforge/shell/scale_ruler.h"

#include <QPainter>

#include "apps/discforge/shell/sys_colors.h"

namespace discforge::shell {

CScaleRuler::CScaleRuler(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  InitTickTable();
}

void CScaleRuler::InitTickTable() {
  steps_ = {{{4294967295u, 1200}, {3600, 600}, {1800, 300}, {600, 60}, {120, 10}, {60, 5}, {20, 1}}};
  // Called from the constructor, this reaches the base version even in a derived object; an
  // override first runs at a later call.
  ChooseMajorUnit();
  update();
}

void CScaleRuler::Recalc() {
  ChooseMajorUnit();
  update();
}

void CScaleRuler::SetTotal(unsigned total) {
  total_ = total;
  ChooseMajorUnit();
  update();
}

void CScaleRuler::FormatLabel(unsigned value, QString& out) const {
  // With 75 units a second, 6750 gives 6750 / 4500 = 1 and 2250 / 75 = 30, so "1:30".
  unsigned u = unsigned(unitsPerSecond > 0 ? unitsPerSecond : 1);
  out = QString::asprintf("%1.1u:%2.2u", value / (60 * u), (value % (60 * u)) / u);
}

void CScaleRuler::ChooseMajorUnit() {
  if (total_ == 0 || unitsPerSecond == 0) {
    majorUnit_ = 0;
    return;
  }
  unsigned seconds = total_ / unsigned(unitsPerSecond);
  int step = steps_[0].step;
  // Thresholds must descend, because the search stops at the first one not above the length. 90
  // seconds passes 600 and 120 but fails 60, which leaves a step of 10.
  for (const auto& e : steps_) {
    if (!(seconds < e.threshold)) break;
    step = e.step;
  }
  majorUnit_ = unitsPerSecond * step;
}

QStringList CScaleRuler::labelsAtWidth(int width) const {
  QStringList out;
  int left = margin, right = width - margin;
  if (total_ == 0 || majorUnit_ <= 0 || right <= left) return out;
  unsigned P = unsigned(right - left) * unsigned(majorUnit_) / total_;
  unsigned Q = P / 4;
  int limit = endMark ? right - int(Q) + 1 : right;
  int index = 0;
  // Width 408, margin 4, total 100 and unit 10 give P = 40, so labels fall at 4, 45 and on to 373:
  // ten, "0:00" to "1:30". The extra pixel matches the ++x in paintEvent.
  for (int x = left; x < limit; x += int(P) + 1, ++index) {
    QString s;
    FormatLabel(unsigned(majorUnit_) * unsigned(index), s);
    out << s;
  }
  return out;
}

void CScaleRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SysColors c = SysColors::of(this);
  p.fillRect(rect(), c.btnFace);
  QRect R = rect();
  int left = R.left() + margin, right = R.right() + 1 - margin, top = R.top(), bottom = R.bottom();
  p.setPen(c.btnShadow);
  p.drawLine(left, top, right, top);
  p.setPen(c.btnText);
  p.drawLine(left, top + 1, right, top + 1);
  p.setPen(c.btnHighlight);
  p.drawLine(left, top + 2, right, top + 2);
  if (total_ == 0 || majorUnit_ <= 0 || right <= left) return;

  QFontMetrics fm = p.fontMetrics();
  unsigned P = unsigned(right - left) * unsigned(majorUnit_) / total_;
  int Q = int(P / 4);
  int yH = bottom - fm.ascent() - 1;
  // The bracket is negative when the ruler is taller than the text, so quarter ticks end above
  // half ticks.
  int yQ = yH + (fm.ascent() + top - bottom) / 3;
  int L = endMark ? right - Q + 1 : right;
  auto ticks = [&](int x) {
    p.drawLine(x, bottom, x, top + 1);
    if (x + Q < L) {
      p.drawLine(x + Q, yQ, x + Q, top + 1);
      if (x + 2 * Q < L) {
        p.drawLine(x + 2 * Q, yH, x + 2 * Q, top + 1);
        if (x + 3 * Q < L) p.drawLine(x + 3 * Q, yQ, x + 3 * Q, top + 1);
      }
    }
  };
  int index = 0;
  for (int x = left; x < L; ++index) {
    p.setPen(c.btnText);
    ticks(x);
    // The second pass, one pixel to the right in the highlight colour, gives each tick an etched
    // look.
    ++x;
    p.setPen(c.btnHighlight);
    ticks(x);
    QString label;
    FormatLabel(unsigned(majorUnit_) * unsigned(index), label);
    p.setPen(c.btnText);
    p.setClipRect(QRect(QPoint(left, top), QPoint(right, bottom)));
    p.drawText(x + 2, bottom - fm.height() + fm.ascent(), label);
    p.setClipping(false);
    x += int(P);
  }
  if (endMark) {
    p.setPen(c.btnText);
    p.drawLine(right - 1, bottom, right - 1, top + 1);
    p.setPen(c.btnHighlight);
    p.drawLine(right, bottom, right, top + 1);
  }
}

}  // namespace discforge::shell
