#pragma once
// The frame's playback window: a small captioned tool window, hidden until a play places it, that
// the simulator and the previews show video and stills in. UI thread; pictures may arrive from a
// player's thread and are handed over to the window's own.
#include <QImage>
#include <QWidget>

#include <atomic>

#include "apps/vcdforge/model/media_window.h"

namespace vcdforge::app {

class CPlaybackWnd : public QWidget, public MediaWindow {
 public:
  explicit CPlaybackWnd(QWidget* owner);

  // Set after every paint; the layout player reads and clears it to redraw a still.
  bool TakeRepainted() { return repainted_.exchange(false); }
  const QImage& Picture() const { return picture_; }

  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  void Place(int x, int y, int width, int height) override;
  void ShowPicture(const CDib& picture, bool stretch) override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void takePicture(QImage image, bool stretch);

  QImage picture_;
  bool stretch_ = true;
  std::atomic<bool> repainted_{false};
};

}  // namespace vcdforge::app
