/*
 * Paints a percentage as a filled bar with its text across the middle. SetPercent() stores the
 * clamped value and asks for a repaint, and paintEvent() draws everything anew from that value and
 * the format copied at construction.
 */
#include "apps/discforge/shell/percent_bar.h"

#include <QPainter>

#include "apps/discforge/shell/sys_colors.h"

namespace discforge::shell {

namespace {
// A change to the format reaches only bars built afterwards.
QString& percentFormat() {
  static QString f = QStringLiteral("%d%% Done");
  return f;
}
}  // namespace

void setGlobalPercentFormat(const QString& format) { percentFormat() = format; }
QString globalPercentFormat() { return percentFormat(); }

CPercentBar::CPercentBar(QWidget* parent) : QWidget(parent), format_(percentFormat()) {}

void CPercentBar::SetPercent(int value) {
  // Clamping comes before the comparison, so 150 on a full bar repaints nothing.
  value = std::clamp(value, 0, 100);
  if (value == percent_) return;
  percent_ = value;
  ++invalidations_;
  update();
}

QString CPercentBar::text() const {
  QByteArray f = format_.toUtf8();
  // The format must take exactly one int: "%d%% Done" at 45 gives "45% Done".
  return QString::asprintf(f.constData(), percent_);
}

void CPercentBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SysColors c = SysColors::of(this);
  QRect R = rect();
  int W = R.width(), H = R.height();
  int filled = W * percent_ / 100;
  p.fillRect(R.left(), R.top(), 1, H, c.btnShadow);
  p.fillRect(R.left(), R.top(), W, 1, c.btnShadow);
  p.fillRect(R.right(), R.top(), 1, H, c.btnHighlight);
  p.fillRect(R.left(), R.bottom(), W, 1, c.btnHighlight);
  QRect inner = R.adjusted(1, 1, -1, -1);
  QString t = text();
  // `filled` is measured on the full width, so at 100% it is cut to the space inside the frame:
  // 200 becomes 198.
  QRect done(inner.left(), inner.top(), std::min(filled, inner.width()), inner.height());
  QRect rest(inner.left() + done.width(), inner.top(), inner.width() - done.width(), inner.height());
  // Done part: the highlight colour, the text in the normal background colour.
  p.save();
  p.setClipRect(done);
  p.fillRect(done, c.highlight);
  p.setPen(c.window);
  p.drawText(inner, Qt::AlignCenter, t);
  p.restore();
  p.save();
  p.setClipRect(rest);
  p.fillRect(rest, c.window);
  p.setPen(c.btnText);
  p.drawText(inner, Qt::AlignCenter, t);
  p.restore();
}

}  // namespace discforge::shell
