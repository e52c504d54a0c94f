#pragma once
// The editor's own bar controls: the status bar that can hold a progress display, the zoom slider
// of each document window, the inverted trackbar of the effect pages, and the tool bar images.
// UI thread.
#include <QPixmap>
#include <QSlider>
#include <QStatusBar>

#include <cstdint>
#include <vector>

namespace waveedit {

// While in progress mode the message pane stays empty, so prompts do not cover the progress bar.
class CProgressStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit CProgressStatusBar(QWidget* parent = nullptr);
  void BeginProgressMode();
  void EndProgressMode();
  bool InProgressMode() const { return progressMode_; }

 private:
  bool progressMode_ = false;
};

// A trackbar without tick marks; it remembers which zoom value it stands for.
class CZoomSlider : public QSlider {
  Q_OBJECT
 public:
  explicit CZoomSlider(QWidget* parent = nullptr);
  void Setup(int position, int maximum, int minimum, int tickDivisor);
  void Bind(std::uint32_t* zoom) { zoom_ = zoom; }
  std::uint32_t* Bound() const { return zoom_; }

 private:
  std::uint32_t* zoom_ = nullptr;
};

// Vertical, with the maximum at the top: the position is maximum + minimum - value.
class CFxSlider : public QSlider {
  Q_OBJECT
 public:
  explicit CFxSlider(QWidget* parent = nullptr);
  void Setup(int value, int maximum, int minimum, int tickDivisor);
  int Value() const { return maximum() + minimum() - sliderPosition(); }
};

// One 16x15 image per button id, drawn here: the strip CommandBars::setToolBar takes.
QPixmap ToolBarStrip(const std::vector<unsigned>& ids);

}  // namespace waveedit
