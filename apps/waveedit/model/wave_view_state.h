#pragma once
// What the wave view knows without drawing: the zoom and the first shown frame, the mapping
// between frames and columns, the cursor and the selection made with the mouse, scrolling and the
// display array (one signed 8-bit value per channel per column, the column's first frame) with
// each column's extremes (the lowest and highest value of each channel over all its frames, so a
// single-frame peak shows at every zoom), from the overview pyramid at coarse zooms and from the
// blocks otherwise. The Qt view paints from it. UI thread; the
// document's sequence and the pyramid must outlive it.
#include <cstdint>
#include <functional>
#include <vector>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/low_res.h"
#include "apps/waveedit/model/progress.h"

namespace waveedit {

class WaveViewState {
 public:
  static constexpr std::int32_t kScrollMax = 31744;  // 0x7C00
  enum ScrollCode { kLineLeft, kLineRight, kPageLeft, kPageRight, kThumbPosition, kThumbTrack, kEndScroll };

  WaveViewState(CAudioSequence& sequence, CLowResPyramid& pyramid) : seq_(sequence), pyramid_(pyramid) {}

  // The document's length in frames (L).
  std::uint32_t Length() const;
  std::uint32_t SampleRate() const { return seq_.CurrentFormat().samplesPerSec; }
  std::int32_t SampleToPixel(std::uint32_t frame) const;
  // Never at or past L; a column left of the window (negative) is frame 0, not a wrapped one.
  std::uint32_t PixelToSample(std::int32_t column) const;
  // Strictly right of the left edge's frame, up to the right edge's.
  bool IsSampleVisible(std::uint32_t frame, std::int32_t clientLeft, std::int32_t clientRight) const;

  // Display width is the screen's available width (injected); zoom := min(fit zoom, maxZoomOnOpen).
  void RecomputeZoom(std::int32_t displayWidth, std::uint32_t maxZoomOnOpen);
  // Refills the display array; `isNewEmpty` for a new document without samples.
  void RecomputeDisplay(bool isNewEmpty, ProgressService* progress = nullptr);

  // Mouse selection; columns are client x.
  void ButtonDown(std::int32_t x);
  void MouseMove(std::int32_t x);
  void ButtonUp(std::int32_t x);
  void DoubleClick();
  bool Capturing() const { return capture_; }

  // Scrolling; answers the scroll box position it set (or the unchanged one).
  std::int32_t Scroll(ScrollCode code, std::int32_t position = 0);
  std::int32_t ScrollPosition() const { return scrollPos_; }

  // A zoom slider notification: zoom := trunc(2^position) at once; only end-scroll moves the
  // first shown frame to the cursor and answers true (recompute and repaint). Dropped while the
  // view recomputes after a document update.
  bool ZoomSliderNotify(bool endScroll, int position);
  bool updating = false;

  std::uint32_t zoom = 1;
  std::uint32_t fitZoom = 1;
  std::uint32_t firstShown = 0;
  std::uint32_t cursor = 0;
  bool selection = false;
  std::uint32_t selStart = 0, selEnd = 0;
  std::int32_t anchorPixel = 0, currentPixel = 0;
  std::uint32_t frameUnderMouse = 0;
  bool thumbTracking = true;
  std::int32_t displayWidth = 0;
  std::uint16_t channels = 2;
  std::vector<std::int8_t> display;
  // Per column and channel: the lowest value, then the highest.
  std::vector<std::int8_t> extremes;

 private:
  CAudioSequence& seq_;
  CLowResPyramid& pyramid_;
  bool capture_ = false;
  std::int32_t scrollPos_ = 0;
};

}  // namespace waveedit
