#include "apps/waveedit/model/wave_view_state.h"

#include <gtest/gtest.h>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

class ViewStateTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  std::unique_ptr<CAudioSequence> open(std::uint32_t frames, int channels = 1, int bytes = 2) {
    testing::writeWave(files / "v.wav", channels, bytes, 8000, frames);
    auto s = std::make_unique<CAudioSequence>((files / "v.wav").string(), 4096, 4, settings);
    EXPECT_TRUE(s->OpenExisting());
    return s;
  }
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  CLowResPyramid pyramid;
};

TEST_F(ViewStateTest, MappingTable) {
  auto seq = open(1000);
  WaveViewState v(*seq, pyramid);
  v.zoom = 4;
  v.firstShown = 100;
  struct Row {
    std::int32_t column;
    std::uint32_t frame;
  } toFrame[] = {{0, 100}, {1, 104}, {-5, 80}, {-25, 0}, {-100, 0}, {224, 996}, {225, 999}, {5000, 999}};
  for (const Row& r : toFrame) EXPECT_EQ(v.PixelToSample(r.column), r.frame) << r.column;
  struct Back {
    std::uint32_t frame;
    std::int32_t column;
  } toPixel[] = {{100, 0}, {103, 0}, {104, 1}, {99, 0}, {96, -1}, {0, -25}};
  for (const Back& r : toPixel) EXPECT_EQ(v.SampleToPixel(r.frame), r.column) << r.frame;
  // The frame at the left edge is not visible; the one the last column shows is.
  EXPECT_FALSE(v.IsSampleVisible(100, 0, 50));
  EXPECT_TRUE(v.IsSampleVisible(101, 0, 50));
  EXPECT_TRUE(v.IsSampleVisible(300, 0, 50));
  EXPECT_FALSE(v.IsSampleVisible(301, 0, 50));
}

TEST_F(ViewStateTest, SelectionTable) {
  auto seq = open(1000);
  WaveViewState v(*seq, pyramid);
  v.zoom = 2;
  // A click: no selection, the cursor at the column's first frame.
  v.ButtonDown(10);
  v.ButtonUp(10);
  EXPECT_FALSE(v.selection);
  EXPECT_EQ(v.cursor, 20u);
  // Left to right and right to left over the same columns give one selection.
  for (auto [from, to] : {std::pair{10, 50}, std::pair{50, 10}}) {
    v.ButtonDown(from);
    for (int x = from; x != to; x += from < to ? 1 : -1) v.MouseMove(x);
    v.ButtonUp(to);
    EXPECT_TRUE(v.selection);
    EXPECT_EQ(v.selStart, 20u) << from;
    EXPECT_EQ(v.selEnd, 100u) << from;
    EXPECT_EQ(v.cursor, 20u);
    EXPECT_LT(v.anchorPixel, v.currentPixel);
  }
  // One frame: double click selects 0..0 and every column is frame 0.
  auto one = open(1);
  WaveViewState w(*one, pyramid);
  w.zoom = 8;
  w.DoubleClick();
  EXPECT_TRUE(w.selection);
  EXPECT_EQ(w.selStart, 0u);
  EXPECT_EQ(w.selEnd, 0u);
  for (int c : {-3, 0, 1, 700}) EXPECT_EQ(w.PixelToSample(c), 0u);
}

TEST_F(ViewStateTest, ScrollingAndZoom) {
  auto seq = open(100000);
  WaveViewState v(*seq, pyramid);
  v.zoom = 16;
  for (int i = 0; i < 200; ++i) v.Scroll(WaveViewState::kLineRight);
  EXPECT_EQ(v.firstShown, 100000u);  // stops at L, not before
  EXPECT_EQ(v.ScrollPosition(), WaveViewState::kScrollMax);
  v.Scroll(WaveViewState::kPageLeft);
  EXPECT_EQ(v.firstShown, 100000u - 512 * 16);
  for (int i = 0; i < 20; ++i) v.Scroll(WaveViewState::kPageLeft);
  EXPECT_EQ(v.firstShown, 0u);
  v.Scroll(WaveViewState::kThumbTrack, WaveViewState::kScrollMax / 2);
  EXPECT_EQ(v.firstShown, 50000u);
  EXPECT_TRUE(v.thumbTracking);
  v.Scroll(WaveViewState::kEndScroll);
  EXPECT_FALSE(v.thumbTracking);

  // Zoom on open on an 800-pixel display: 512 when the fit zoom is larger, else the fit zoom.
  auto big = open(1 << 20);
  WaveViewState b(*big, pyramid);
  b.RecomputeZoom(800, 512);
  EXPECT_EQ(b.fitZoom, 1310u);
  EXPECT_EQ(b.zoom, 512u);
  auto mid = open(200000);
  WaveViewState m(*mid, pyramid);
  m.RecomputeZoom(800, 512);
  EXPECT_EQ(m.fitZoom, 327u);
  EXPECT_EQ(m.zoom, 327u);
}

TEST_F(ViewStateTest, ZoomSlider) {
  auto seq = open(100000);
  WaveViewState v(*seq, pyramid);
  v.cursor = 25000;
  // Each step of a drag changes the zoom; only the end recomputes.
  for (int pos : {3, 4, 5, 6}) {
    EXPECT_FALSE(v.ZoomSliderNotify(false, pos));
    EXPECT_EQ(v.zoom, 1u << pos);
    EXPECT_EQ(v.firstShown, 0u);
  }
  EXPECT_TRUE(v.ZoomSliderNotify(true, 6));
  EXPECT_EQ(v.firstShown, 25000u);
  EXPECT_EQ(v.ScrollPosition(), 7936);
  // A notification during an update is dropped.
  v.updating = true;
  EXPECT_FALSE(v.ZoomSliderNotify(false, 9));
  EXPECT_FALSE(v.ZoomSliderNotify(true, 9));
  EXPECT_EQ(v.zoom, 64u);
}

TEST_F(ViewStateTest, AnEmptyDocumentScrollsZoomsAndShowsFlatLines) {
  auto seq = open(0);
  WaveViewState v(*seq, pyramid);
  v.RecomputeZoom(800, 512);
  EXPECT_EQ(v.zoom, 1u);
  EXPECT_EQ(v.fitZoom, 1u);
  for (auto code : {WaveViewState::kLineRight, WaveViewState::kPageRight, WaveViewState::kLineLeft,
                    WaveViewState::kThumbTrack, WaveViewState::kThumbPosition, WaveViewState::kEndScroll})
    EXPECT_EQ(v.Scroll(code, 1000), 0);
  EXPECT_EQ(v.firstShown, 0u);
  EXPECT_EQ(v.PixelToSample(5), 0u);
  v.RecomputeDisplay(false);
  EXPECT_EQ(v.display, std::vector<std::int8_t>(v.display.size(), 0));
  v.RecomputeDisplay(true);
  EXPECT_EQ(v.display.size(), 800u);
}

TEST_F(ViewStateTest, DisplayValuesFromBlocks) {
  testing::writeWave(files / "d.wav", 2, 2, 8000, 4);
  // Frame 0: left 4660, right -292.
  auto bytes = platform::testing::readFile(files / "d.wav");
  const std::uint8_t frame0[4] = {0x34, 0x12, 0xDC, 0xFE};
  std::copy(frame0, frame0 + 4, bytes.end() - 16);
  platform::testing::writeFile(files / "d.wav", bytes);
  CAudioSequence seq((files / "d.wav").string(), 4096, 4, settings);
  ASSERT_TRUE(seq.OpenExisting());
  WaveViewState v(seq, pyramid);
  v.RecomputeZoom(800, 512);
  testing::ScriptedProgress progress;
  v.RecomputeDisplay(false, &progress);
  EXPECT_EQ(v.channels, 2);
  EXPECT_EQ(v.display[0], 18);
  EXPECT_EQ(v.display[1], -2);
  EXPECT_EQ(progress.begun, 1);
  EXPECT_EQ(progress.ended, 1);
}

// A sound of silence with one frame at +16384 (high byte 64) and one at -16384: at every zoom the
// column holding each frame reaches it, whichever frame comes first in the column.
TEST_F(ViewStateTest, OneFramePeaksShowInTheirColumnsAtEveryZoom) {
  const auto p = files / "impulse.wav";
  testing::writeTwoPeaksWave(p);
  CAudioSequence seq(p.string(), 4096, 4, settings);
  ASSERT_TRUE(seq.OpenExisting());
  for (std::uint32_t zoom : {1u, 7u, 300u, 1024u, 4096u}) {
    SCOPED_TRACE(zoom);
    WaveViewState v(seq, pyramid);
    v.RecomputeZoom(static_cast<std::int32_t>(10000 / zoom + 1), 1);
    v.zoom = zoom;
    v.firstShown = 0;
    v.RecomputeDisplay(false);
    ASSERT_EQ(v.extremes.size(), 2 * v.display.size());
    for (std::size_t column = 0; column < v.display.size(); ++column) {
      int lo = 0, hi = 0;
      for (std::size_t f = column * zoom; f < std::min<std::size_t>((column + 1) * zoom, 10000); ++f) {
        const int value = f == 5000 ? 64 : f == 7001 ? -64 : 0;
        lo = f == column * zoom ? value : std::min(lo, value);
        hi = f == column * zoom ? value : std::max(hi, value);
      }
      EXPECT_EQ(v.extremes[2 * column], lo) << column;
      EXPECT_EQ(v.extremes[2 * column + 1], hi) << column;
    }
  }
}

}  // namespace
}  // namespace waveedit
