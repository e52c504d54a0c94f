#pragma once
// Above each waveform: the overview strip (the whole document across its width with the
// selection, the part the view shows, the cursor and the play line) and the time ruler (four labelled major and
// four minor ticks over the view's span). Both read the view's state. UI thread.
#include <QWidget>

#include <functional>
#include <optional>

#include "apps/waveedit/model/wave_view_state.h"

namespace waveedit {

class COverviewWnd : public QWidget {
  Q_OBJECT
 public:
  // `viewWidth` answers the view's client width.
  COverviewWnd(WaveViewState& state, std::function<int()> viewWidth, QWidget* parent = nullptr);
  int XOf(std::uint32_t frame) const;  // trunc(f / L x W)
  // The frame being played; none when the transport is idle.
  void SetPlayPosition(std::optional<std::uint32_t> frame);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  WaveViewState& state_;
  std::function<int()> viewWidth_;
  std::optional<std::uint32_t> play_;
};

class CTimeRuler : public QWidget {
  Q_OBJECT
 public:
  CTimeRuler(WaveViewState& state, std::function<int()> viewWidth, QWidget* parent = nullptr);
  // The four label texts ("%3.2fs").
  QStringList Labels() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  WaveViewState& state_;
  std::function<int()> viewWidth_;
};

}  // namespace waveedit
