#pragma once
// The waveform view's drawing and mouse handling over WaveViewState: grid, one polyline per
// channel, the selection inverted (difference composition), the cursor line. Colours come from
// the palette. UI thread.
#include <QWidget>

#include <optional>

#include "apps/waveedit/model/progress.h"
#include "apps/waveedit/model/wave_view_state.h"

namespace waveedit {

class CWAVEView : public QWidget {
  Q_OBJECT
 public:
  explicit CWAVEView(WaveViewState& state, QWidget* parent = nullptr);
  WaveViewState& state() { return state_; }
  // The document changed: rebuild the display, with progress and Stop unless a long operation
  // already runs (its progress is not ours to end).
  void OnUpdate(bool isNewDocument, ProgressService* progress);
  // The transport's play position, drawn as an inverted line; nothing while stopped.
  void SetPlayPosition(std::optional<std::uint32_t> frame);
  std::optional<std::uint32_t> PlayPosition() const { return play_; }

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
  std::optional<std::uint32_t> play_;
};

}  // namespace waveedit
