#pragma once
// The waveform view's drawing and mouse handling over WaveViewState: grid, one polyline per
// channel, the selection inverted (difference composition), the cursor line. Colours come from
// the palette. UI thread.
#include <QWidget>

#include "waveedit/model/wave_view_state.h"

namespace waveedit {

class CWAVEView : public QWidget {
  Q_OBJECT
 public:
  explicit CWAVEView(WaveViewState& state, QWidget* parent = nullptr);
  WaveViewState& state() { return state_; }

 signals:
  // The cursor, the selection or the frame under the mouse moved: panes and strip follow.
  void stateChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  WaveViewState& state_;
};

}  // namespace waveedit
