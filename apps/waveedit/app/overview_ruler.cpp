/*
 * Paints the two strips above a waveform from the view state they share with it. Each paint works
 * out its positions afresh from state_ and the view's current width, so a change there shows at
 * the next update(). The play line is the exception: its frame is pushed in through
 * SetPlayPosition, which asks for the repaint itself.
 */
#include "apps/waveedit/app/overview_ruler.h"

#include <QPainter>

#include <algorithm>

namespace waveedit {

COverviewWnd::COverviewWnd(WaveViewState& state, std::function<int()> viewWidth, QWidget* parent)
    : QWidget(parent), state_(state), viewWidth_(std::move(viewWidth)) {
  setObjectName(QStringLiteral("overview"));
}

// The division is done in double, so large frame numbers can't overflow. Frame 22050 of 44100 in a
// 300 pixel strip gives 150; an empty document gives 0.
int COverviewWnd::XOf(std::uint32_t frame) const {
  const std::uint32_t length = state_.Length();
  return length ? static_cast<int>(static_cast<double>(frame) / length * width()) : 0;
}

void COverviewWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height();
  p.fillRect(rect().adjusted(-1, -1, 1, 1), palette().color(QPalette::Base));
  // The selection may run backwards, hence min and max below. A QRect made from two points
  // includes both, so even an empty selection fills one pixel column.
  const int s0 = XOf(state_.selStart), s1 = XOf(state_.selEnd);
  p.fillRect(QRect(QPoint(std::min(s0, s1), 0), QPoint(std::max(s0, s1), h - 1)), palette().color(QPalette::Highlight));
  const int v0 = XOf(state_.PixelToSample(0)), v1 = XOf(state_.PixelToSample(viewWidth_() - 1));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawRect(QRect(QPoint(v0, 0), QPoint(v1, h - 1)));
  p.drawRect(QRect(QPoint(v0 + 1, 1), QPoint(v1 - 1, h - 2)));
  const int c = XOf(state_.cursor);
  // An empty selection doesn't count as a band, so the cursor keeps the normal text colour there.
  const bool inside = c >= std::min(s0, s1) && c <= std::max(s0, s1) && state_.selStart != state_.selEnd;
  p.setPen(palette().color(inside ? QPalette::HighlightedText : QPalette::WindowText));
  p.drawLine(c, 0, c, h);
  if (play_) {
    // Inside the selection band two pixels shorter at both ends, in the band's text colour.
    const int x = XOf(*play_);
    const bool band = x >= std::min(s0, s1) && x <= std::max(s0, s1) && state_.selStart != state_.selEnd;
    p.setPen(palette().color(band ? QPalette::HighlightedText : QPalette::WindowText));
    p.drawLine(x, band ? 2 : 0, x, band ? h - 3 : h);
  }
}

void COverviewWnd::SetPlayPosition(std::optional<std::uint32_t> frame) {
  if (frame == play_) return;
  play_ = frame;
  update();
}

CTimeRuler::CTimeRuler(WaveViewState& state, std::function<int()> viewWidth, QWidget* parent)
    : QWidget(parent), state_(state), viewWidth_(std::move(viewWidth)) {
  setObjectName(QStringLiteral("ruler"));
}

QStringList CTimeRuler::Labels() const {
  QStringList out;
  const std::uint32_t rate = state_.Length() ? state_.SampleRate() : 0;
  if (!rate) return out;
  const double t0 = static_cast<double>(state_.PixelToSample(0)) / rate;
  // With zoom 100, a view 801 pixels wide, firstShown 0 and a rate of 8000, t1 is 100 * 800 / 8000
  // = 10 s. If t0 is 0, the labels read 0.00s, 2.50s, 5.00s and 7.50s.
  const double t1 = (static_cast<double>(state_.zoom) * (viewWidth_() - 1) + state_.firstShown) / rate;
  for (int i = 0; i < 4; ++i) out << QString::asprintf("%3.2fs", t0 + i * (t1 - t0) / 4);
  return out;
}

void CTimeRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QColor shadow = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
  p.setPen(shadow);
  p.drawLine(0, 0, w, 0);
  p.drawLine(0, h - 2, w, h - 2);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawLine(0, h - 1, w, h - 1);
  const QStringList labels = Labels();
  if (labels.isEmpty()) return;
  for (int i = 0; i < 8; ++i) {
    const bool major = i % 2 == 0;
    const int x = i * w / 8;
    const int top = major ? h / 4 : 3 * h / 4;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(x, h - 1, x, top);
    p.setPen(light);
    p.drawLine(x + 1, h - 2, x + 1, top);
  }
  p.setPen(palette().color(QPalette::WindowText));
  // i * w / 4 is the x of major tick 2 * i above, so each label starts just right of its tick.
  for (int i = 0; i < 4; ++i) p.drawText(i * w / 4 + 2, 3 + fontMetrics().ascent(), labels[i]);
}

}  // namespace waveedit
