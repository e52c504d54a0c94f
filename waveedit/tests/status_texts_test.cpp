/*
 * Pins the exact pane strings, leading spaces included, built from a wave format, a byte count or
 * frame positions, so a changed width or precision fails here.
 */
#include "waveedit/model/status_texts.h"

#include <gtest/gtest.h>

namespace waveedit {
namespace {

TEST(StatusTexts, PanesAsTheFormatsGiveThem) {
  WaveFormat stereo{1, 2, 44100, 176400, 4, 16};
  WaveFormat mono{1, 1, 8000, 8000, 1, 8};
  EXPECT_EQ(RatePaneText(stereo), "44100 Hz");
  // The rate is right-aligned to five characters, so 8000 gains one leading space.
  EXPECT_EQ(RatePaneText(mono), " 8000 Hz");
  EXPECT_EQ(SampleSizePaneText(stereo), "16 BIT");
  EXPECT_EQ(SampleSizePaneText(mono), " 8 BIT");
  EXPECT_EQ(ChannelsPaneText(stereo), "STEREO");
  EXPECT_EQ(ChannelsPaneText(mono), "  MONO");
  struct Row {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0.000000 B"},       {999, "999.000000 B"},   {1000, "  1.000 kB"},
               {999999, "999.999 kB"},  {1000000, "  1.000 MB"}, {2500000, "  2.500 MB"}};
  // Units step at 1000, not 1024: 999999 bytes is still kB, 1000000 is MB.
  for (const Row& r : sizes) EXPECT_EQ(SizePaneText(r.bytes), r.text) << r.bytes;
  // Lengths count frames, not bytes: 88200 / 44100 Hz = 2.00 s.
  EXPECT_EQ(LengthPaneText(88200, stereo), "   2.00 s");
  EXPECT_EQ(SelectionStartText(4000, mono), "Start   0.50s");
  // A selection dragged right to left: its size is positive.
  EXPECT_EQ(SelectionSizeText(12000, 4000, mono), "Size   1.00s");
  EXPECT_EQ(SelectionSizeText(4000, 12000, mono), "Size   1.00s");
  EXPECT_EQ(CursorPaneText(8000, mono), "Cursor   1.00s");
  EXPECT_EQ(ZoomPaneText(512), "1:512");
}

}  // namespace
}  // namespace waveedit
