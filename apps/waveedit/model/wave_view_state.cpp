/*
 * Holds what a waveform view shows: the first frame, the zoom in frames per column, the selection,
 * the cursor and one row of values for each channel. SampleToPixel and PixelToSample tie frames to
 * columns, and the mouse handlers go through them. RecomputeZoom has to run before
 * RecomputeDisplay, since it sets the width that sizes the buffers. The display is filled from the
 * overview pyramid as far as that is ready and from the sound's blocks after that. Scrolling and
 * the zoom slider only move firstShown, zoom and the scroll position, and do not refill the
 * buffers.
 */
#include "apps/waveedit/model/wave_view_state.h"

#include <algorithm>

namespace waveedit {

namespace {
// a * b / c in 64 bits, rounded as the system's MulDiv rounds; 0 when c is 0 (an empty document
// scrolls to 0 instead of dividing by it).
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  const std::int64_t p = a * b;
  // Half the divisor is added with the sign of the result, so halves round away from zero: 5 / 2
  // gives 3 and -5 / 2 gives -3.
  return (p + (((p < 0) != (c < 0)) ? -c / 2 : c / 2)) / c;
}

// Rounds down: 300 gives 8, as 256 does. Both 0 and 1 give 0.
std::uint32_t floorLog2(std::uint64_t v) {
  std::uint32_t r = 0;
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}
}  // namespace

std::uint32_t WaveViewState::Length() const { return seq_.GetFrameCount(); }

std::int32_t WaveViewState::SampleToPixel(std::uint32_t frame) const {
  // Signed 64-bit values let a frame left of the view give a negative column. The division cuts
  // toward zero: with firstShown 1000 and zoom 256, frame 1600 lies in column 2, and frame 900
  // still gives column 0.
  return static_cast<std::int32_t>((std::int64_t{frame} - std::int64_t{firstShown}) / std::int64_t{zoom ? zoom : 1});
}

std::uint32_t WaveViewState::PixelToSample(std::int32_t column) const {
  const std::uint32_t length = Length();
  std::int64_t f = std::int64_t{zoom} * column + firstShown;
  if (f < 0) f = 0;
  // The result is a valid frame index even past the end: of 1000 frames the last is 999. An empty
  // sound gives 0.
  if (f >= std::int64_t{length}) f = length > 1 ? length - 1 : 0;
  return static_cast<std::uint32_t>(f);
}

bool WaveViewState::IsSampleVisible(std::uint32_t frame, std::int32_t clientLeft, std::int32_t clientRight) const {
  return PixelToSample(clientLeft) < frame && frame <= PixelToSample(clientRight);
}

void WaveViewState::RecomputeZoom(std::int32_t width, std::uint32_t maxZoomOnOpen) {
  displayWidth = std::max(width, 1);
  // Held in 64 bits because a length above 2^31 needs 2^32; in 32 bits the shift would reach 0 and
  // the loop would not end.
  std::uint64_t p = 1;
  while (p < Length()) p <<= 1;
  // The length is first raised to a power of two: 100000 frames become 131072, and at 800 columns
  // that gives a zoom of 163. The whole sound then fits, as a rule with some room to the right.
  std::uint64_t q = p / static_cast<std::uint64_t>(displayWidth);
  fitZoom = q < 2 ? 1 : static_cast<std::uint32_t>(q);
  // fitZoom keeps the full value, while the opening zoom is capped by the setting and held at 1 or
  // more, since it is used as a divisor.
  zoom = std::max<std::uint32_t>(1, std::min(fitZoom, maxZoomOnOpen));
}

void WaveViewState::RecomputeDisplay(bool isNewEmpty, ProgressService* progress) {
  channels = seq_.CurrentFormat().channels ? seq_.CurrentFormat().channels : 1;
  // Channels are interleaved by column, and each has a lowest and a highest value in extremes. In
  // stereo, column 10 of the second channel is display[21] with extremes[42] and [43]. Columns
  // that are not reached below stay 0.
  display.assign(std::size_t{channels} * static_cast<std::size_t>(displayWidth), 0);
  extremes.assign(display.size() * 2, 0);
  if (isNewEmpty) return;
  const std::uint32_t length = Length();
  const std::uint32_t z = zoom ? zoom : 1;
  // Aligned down to a whole column so that columns cover the same frames wherever the view starts:
  // firstShown 1000 at zoom 256 starts at 768, which is column 3 of the sound.
  std::uint64_t g = firstShown - firstShown % z;
  if (g >= length) return;
  std::uint64_t frames =
      std::min<std::uint64_t>(std::uint64_t{static_cast<std::uint32_t>(displayWidth)} * z, length - g);
  // Rounded up so that a last, partly filled column is drawn: 1000 frames at zoom 256 take 4
  // columns.
  std::uint64_t columns = (frames + z - 1) / z;
  std::uint64_t column = 0;
  // Coarse zooms: what the overview builder has finished.
  if (pyramid_.IsValid() && z >= CLowResPyramid::kFinestStep) {
    const std::size_t level = floorLog2(z) - CLowResPyramid::kBaseLevel;
    std::uint32_t ready = level < pyramid_.LevelCount() ? pyramid_.Filled(level) : 0;
    pyramid_.SetCurrentLevel(level);
    const std::uint64_t m = g / z;
    // The filled part counts from the start of the sound. With 500 ready, m at 300 and 800 columns
    // wanted, 200 come from the pyramid and the loop below reads the other 600. The test also
    // keeps the unsigned ready - m from wrapping.
    if (m < ready) {
      const std::uint64_t n = std::min<std::uint64_t>(ready - m, columns);
      pyramid_.GetLevelData(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(n), display.data());
      pyramid_.GetLevelExtremes(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(n), extremes.data());
      column = n;
    }
  }
  if (column >= columns) return;
  const WaveFormat f = seq_.CurrentFormat();
  const std::uint32_t align = f.blockAlign ? f.blockAlign : 1;
  const std::uint32_t fpb = seq_.GetFramesPerBlock() ? seq_.GetFramesPerBlock() : 1;
  const std::uint64_t firstFrame = g + column * z;
  // Counts the blocks to be read: the remaining bytes plus the offset of the first one within its
  // block, rounded up. With 4-byte frames and blocks of 131072, 100000 frames from frame 40000
  // give 400000 + 28928 bytes, so 4 blocks.
  if (progress)
    progress->BeginProgress(
        static_cast<std::uint32_t>((std::uint64_t{align} * (frames - column * z) +
                                    (firstFrame * align) % seq_.GetBlockSize() + seq_.GetBlockSize() - 1) /
                                   seq_.GetBlockSize()));
  CDataBlock block(0, {}, seq_.GetBlockSize());
  bool haveBlock = false, ended = false;
  // Every frame of a column: its first gives the display value, all of them the extremes.
  for (; column < columns && !ended; ++column) {
    const std::uint64_t first = g + column * z;
    const std::uint64_t end = std::min<std::uint64_t>(first + z, length);
    std::int8_t* ext = extremes.data() + column * channels * 2;
    for (std::uint64_t frame = first; frame < end; ++frame) {
      const std::uint32_t index = static_cast<std::uint32_t>(frame / fpb);
      // One buffer serves the whole loop. Frames are visited in rising order, so a block is read
      // once, when the first frame in it is reached.
      if (!haveBlock || block.m_index != index) {
        block.m_index = index;
        haveBlock = seq_.ReadBlock(block);
        if (progress) progress->StepProgress();
        if (!haveBlock) {
          ended = true;
          break;
        }
      }
      const std::uint64_t at = (frame - std::uint64_t{index} * fpb) * align;
      // A block may hold less than its full size, so a frame that does not fit entirely into the
      // data read ends the fill instead of reading past it.
      if (at + align > block.length_) {
        ended = true;
        break;
      }
      for (std::uint16_t c = 0; c < channels; ++c) {
        // Both widths are reduced to a signed byte. WAV stores 16-bit samples low byte first, so
        // the second byte is the high one; 8-bit samples are unsigned around 128, so 200 becomes
        // 72.
        std::int8_t v = f.bitsPerSample == 16 ? static_cast<std::int8_t>(block.data()[at + 2 * c + 1])
                                              : static_cast<std::int8_t>(block.data()[at + c] - 128);
        // The first frame seeds both extremes; starting from the zero fill would draw every column
        // as touching the middle line.
        if (frame == first) {
          display[column * channels + c] = v;
          ext[2 * c] = ext[2 * c + 1] = v;
        }
        ext[2 * c] = std::min(ext[2 * c], v);
        ext[2 * c + 1] = std::max(ext[2 * c + 1], v);
      }
    }
    // A false answer stops the fill after a whole column; the rest stays 0 and EndProgress still
    // runs.
    if (progress && !progress->PumpMessages()) break;
  }
  if (progress) progress->EndProgress();
}

void WaveViewState::ButtonDown(std::int32_t x) {
  selection = false;
  capture_ = true;
  selStart = selEnd = PixelToSample(x);
  // Taken back from the clamped frame, so a press beyond the end of the sound anchors at the last
  // frame's column.
  anchorPixel = SampleToPixel(selStart);
  currentPixel = SampleToPixel(selEnd);
}

void WaveViewState::MouseMove(std::int32_t x) {
  frameUnderMouse = PixelToSample(x);
  if (!capture_) return;
  currentPixel = SampleToPixel(frameUnderMouse);
  // Only the moving end follows the mouse, so during a drag to the left selEnd lies before
  // selStart until ButtonUp orders them.
  if (frameUnderMouse != selEnd) selEnd = frameUnderMouse;
}

void WaveViewState::ButtonUp(std::int32_t x) {
  if (!capture_) return;
  currentPixel = SampleToPixel(PixelToSample(x));
  // Columns are compared, not frames, so a press and release within one column is a click. The
  // click then sets both pixels to 0, which puts selStart and selEnd at the left edge of the view;
  // only cursor holds the clicked place.
  if (currentPixel == anchorPixel) {
    anchorPixel = currentPixel = 0;
    selection = false;
    cursor = PixelToSample(x);
  } else {
    selection = true;
    if (anchorPixel > currentPixel) std::swap(anchorPixel, currentPixel);
  }
  selStart = PixelToSample(anchorPixel);
  selEnd = PixelToSample(currentPixel);
  if (selection) cursor = selStart;
  capture_ = false;
}

void WaveViewState::DoubleClick() {
  const std::uint32_t length = Length();
  selection = true;
  selStart = 0;
  // selEnd is the last frame itself, not one past it.
  selEnd = length > 1 ? length - 1 : 0;
  frameUnderMouse = 0;
}

std::int32_t WaveViewState::Scroll(ScrollCode code, std::int32_t position) {
  const std::uint32_t length = Length();
  const std::uint64_t z = zoom ? zoom : 1;
  auto left = [&](std::uint64_t by) { firstShown = firstShown > by ? static_cast<std::uint32_t>(firstShown - by) : 0; };
  // Added in 64 bits, since a page at a high zoom could overflow 32 bits before the limit applies.
  // Steps are counted in columns: at zoom 4 a line is 256 frames and a page 2048.
  auto right = [&](std::uint64_t by) {
    firstShown = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{firstShown} + by, length));
  };
  switch (code) {
    case kLineLeft: left(64 * z); break;
    case kLineRight: right(64 * z); break;
    case kPageLeft: left(512 * z); break;
    case kPageRight: right(512 * z); break;
    case kThumbPosition:
    case kThumbTrack:
      firstShown =
          static_cast<std::uint32_t>(std::clamp<std::int64_t>(mulDiv(position, length, kScrollMax), 0, length));
      if (code == kThumbTrack) thumbTracking = true;
      break;
    case kEndScroll: break;
  }
  // An end of scrolling matters only straight after thumb tracking, when the position is worked
  // out again from firstShown; otherwise the stored one is returned.
  if (code == kEndScroll && !thumbTracking) return scrollPos_;
  const std::int32_t p = static_cast<std::int32_t>(mulDiv(firstShown, kScrollMax, length));
  if (p != scrollPos_ || code == kEndScroll) scrollPos_ = p;
  if (code != kThumbTrack) thumbTracking = false;
  return scrollPos_;
}

bool WaveViewState::ZoomSliderNotify(bool endScroll, int position) {
  if (updating) return false;
  if (!endScroll) {
    // The slider position is an exponent: 5 means 32 frames per column. The limit of 31 keeps the
    // result within the 32-bit zoom.
    zoom = static_cast<std::uint32_t>(std::uint64_t{1} << std::clamp(position, 0, 31));
    return false;
  }
  // Only the end of the movement brings the view to the cursor and returns true; while the slider
  // moves, zoom alone changes.
  firstShown = std::min(cursor, Length());
  scrollPos_ = static_cast<std::int32_t>(mulDiv(firstShown, kScrollMax, Length()));
  return true;
}

}  // namespace waveedit
