/*
 * Draws a WaveViewState and passes mouse positions to it; the widget itself stores only the play
 * position. A mouse event changes the state, queues a repaint where needed and emits stateChanged.
 * A document change goes through OnUpdate, which rebuilds the display values that paintEvent later
 * reads. The state is held by reference and must outlive the widget.
 */
#include "apps/waveedit/app/wave_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace waveedit {

CWAVEView::CWAVEView(WaveViewState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  // Without tracking, moves would arrive only while a button is down, and the frame under the
  // mouse could not be followed.
  setMouseTracking(true);
}

void CWAVEView::OnUpdate(bool isNewDocument, ProgressService* progress) {
  state_.RecomputeDisplay(isNewDocument, progress && !progress->Busy() ? progress : nullptr);
  update();
}

void CWAVEView::SetPlayPosition(std::optional<std::uint32_t> frame) {
  if (frame == play_) return;
  play_ = frame;
  update();
}

void CWAVEView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height(), w = width();
  const bool stereo = state_.channels == 2;
  p.setPen(QPen(palette().color(QPalette::Mid), 1));
  // At a height of 400 the mono lines lie at 100, 300 and 200. The stereo lines at 100 and 300 are
  // the centres of the two channels.
  const int mono[] = {h / 4, 3 * h / 4, h / 2};
  const int two[] = {h / 8, 5 * h / 8, 3 * h / 8, 7 * h / 8, h / 4, 3 * h / 4};
  if (stereo) {
    for (int y : two) p.drawLine(0, y, w, y);
  } else {
    for (int y : mono) p.drawLine(0, y, w, y);
  }
  // Waveform: one value per column and its extremes, as many columns as the document has left.
  const std::uint32_t length = state_.Length();
  const std::uint64_t left = length > state_.firstShown ? length - state_.firstShown : 0;
  const std::uint64_t z = state_.zoom ? state_.zoom : 1;
  // With length 10000, firstShown 4000, zoom 16 and width 800, 12800 frames would fit but 6000 are
  // left, so n is 375. The 64-bit product cannot wrap.
  std::uint64_t n = z * static_cast<std::uint64_t>(w) <= left ? static_cast<std::uint64_t>(w) : left / z;
  n = std::min<std::uint64_t>(n, state_.display.size() / (stereo ? 2 : 1));
  // A value of 135 either way reaches the edge of its channel's band.
  const double scale = h / ((stereo ? 2 : 1) * 270.0);
  p.setPen(QPen(palette().color(QPalette::WindowText), 1));
  for (int c = 0; c < (stereo ? 2 : 1); ++c) {
    const int centre = stereo ? (c == 0 ? h / 4 : 3 * h / 4) : h / 2;
    QPolygon line;
    line << QPoint(0, centre);
    for (std::uint64_t i = 0; i < n; ++i) {
      const int v = state_.display[i * (stereo ? 2 : 1) + c];
      line << QPoint(static_cast<int>(i), centre - static_cast<int>(v * scale));
    }
    p.drawPolyline(line);
    // Each column from its lowest to its highest value: a peak between first frames shows too.
    const bool haveExtremes = state_.extremes.size() >= state_.display.size() * 2;
    for (std::uint64_t i = 0; haveExtremes && i < n; ++i) {
      // Channels are interleaved and each value has a low and a high: column 3 of the second
      // stereo channel reads entries 14 and 15.
      const std::size_t at = (i * (stereo ? 2 : 1) + c) * 2;
      const int lo = state_.extremes[at], hi = state_.extremes[at + 1];
      if (lo < hi)
        p.drawLine(static_cast<int>(i), centre - static_cast<int>(hi * scale), static_cast<int>(i),
                   centre - static_cast<int>(lo * scale));
    }
  }
  // Selection, inverted over the full height.
  const std::uint32_t lo = state_.PixelToSample(0), hi = state_.PixelToSample(w - 1);
  const std::uint32_t s0 = state_.selStart, s1 = state_.selEnd;
  if (!(lo > s1 || hi < s0) && (state_.selection || s0 != s1)) {
    // An end outside the view is clamped to the edge: with frames 1000 to 8999 showing, a
    // selection from 500 to 3000 starts at x 0.
    int x0 = s0 < lo && lo < s1 ? 0 : state_.SampleToPixel(s0);
    int x1 = s0 < hi && hi < s1 ? w - 1 : state_.SampleToPixel(s1);
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(QRect(QPoint(x0, 0), QPoint(x1, h - 1)), Qt::white);
    // Left in difference mode, the cursor line below would be inverted too.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (state_.IsSampleVisible(state_.cursor, 0, w - 1)) {
    p.setPen(QPen(palette().color(QPalette::Text), 1));
    const int x = state_.SampleToPixel(state_.cursor);
    p.drawLine(x, 0, x, h);
  }
  // Drawn last and inverted, so the line stands out over waveform and selection alike.
  if (play_ && state_.IsSampleVisible(*play_, 0, w - 1)) {
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    const int x = state_.SampleToPixel(*play_);
    p.fillRect(QRect(x, 0, 1, h), Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void CWAVEView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  state_.ButtonDown(e->position().toPoint().x());
  update();
  emit stateChanged();
}

void CWAVEView::mouseMoveEvent(QMouseEvent* e) {
  state_.MouseMove(e->position().toPoint().x());
  if (state_.Capturing()) update();
  // Emitted without a drag too, since the frame under the mouse has changed even when nothing
  // needs repainting.
  emit stateChanged();
}

void CWAVEView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  state_.ButtonUp(e->position().toPoint().x());
  update();
  emit stateChanged();
}

// Qt sends this in place of the second press, so ButtonDown is not called for it, but the release
// that follows still reaches ButtonUp.
void CWAVEView::mouseDoubleClickEvent(QMouseEvent*) {
  state_.DoubleClick();
  update();
  emit stateChanged();
}

}  // namespace waveedit
