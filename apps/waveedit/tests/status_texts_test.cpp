/*
 * Compares the texts of the status panes and of the file dialog character by character, leading
 * blanks included. The functions take plain numbers and a WaveFormat and return a string, so the
 * tests need no window and no set-up.
 */
#include "apps/waveedit/model/status_texts.h"

#include <gtest/gtest.h>

namespace waveedit {
namespace {

TEST(StatusTexts, PanesAsTheFormatsGiveThem) {
  // The byte rate and block align agree with the other fields: 44100 * 4 = 176400.
  WaveFormat stereo{1, 2, 44100, 176400, 4, 16};
  WaveFormat mono{1, 1, 8000, 8000, 1, 8};
  EXPECT_EQ(RatePaneText(stereo), "44100 Hz");
  EXPECT_EQ(RatePaneText(mono), " 8000 Hz");
  EXPECT_EQ(SampleSizePaneText(stereo), "16 BIT");
  EXPECT_EQ(SampleSizePaneText(mono), " 8 BIT");
  EXPECT_EQ(ChannelsPaneText(stereo), "STEREO");
  EXPECT_EQ(ChannelsPaneText(mono), "  MONO");
  // Units change at 1000 and not at 1024, so 999999 is still shown in kB.
  struct Row {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0.000000 B"},      {999, "999.000000 B"},   {1000, "  1.000 kB"},
               {999999, "999.999 kB"}, {1000000, "  1.000 MB"}, {2500000, "  2.500 MB"}};
  for (const Row& r : sizes) EXPECT_EQ(SizePaneText(r.bytes), r.text) << r.bytes;
  // The length is in frames: 88200 / 44100 gives 2 seconds.
  EXPECT_EQ(LengthPaneText(88200, stereo), "   2.00 s");
  EXPECT_EQ(SelectionStartText(4000, mono), "Start   0.50s");
  // A selection dragged right to left: its size is positive.
  EXPECT_EQ(SelectionSizeText(12000, 4000, mono), "Size   1.00s");
  EXPECT_EQ(SelectionSizeText(4000, 12000, mono), "Size   1.00s");
  EXPECT_EQ(CursorPaneText(8000, mono), "Cursor   1.00s");
  EXPECT_EQ(ZoomPaneText(512), "1:512");
}

}  // namespace

TEST(StatusTexts, FileDialogInformationLines) {
  struct Case {
    std::uint64_t n;
    const char* text;
  } groups[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                {44100, "44,100"}, {1000000, "1,000,000"}, {12345678, "12,345,678"}};
  for (const Case& c : groups) EXPECT_EQ(DigitGroups(c.n), c.text) << c.n;
  WaveFormat f;
  f.samplesPerSec = 44100;
  f.channels = 2;
  f.bitsPerSample = 16;
  EXPECT_EQ(InfoRateText(f), "44,100 Hz");
  EXPECT_EQ(InfoSizeText(f), "16 bits ");
  EXPECT_EQ(InfoChannelsText(f), "Stereo");
  EXPECT_EQ(InfoDataText(88200), "88,200 bytes");
  // Whole seconds of zero are left out, giving ".50 sec". Minutes are not split off: 61 seconds
  // and 441 frames, a hundredth of a second, give "61.01 sec".
  struct Duration {
    std::uint64_t frames;
    const char* text;
  } durations[] = {{22050, ".50 sec"}, {0, ".00 sec"}, {44100 * 61 + 441, "61.01 sec"}, {441, ".01 sec"}};
  for (const Duration& d : durations) EXPECT_EQ(InfoDurationText(d.frames, f), d.text) << d.frames;
  f.channels = 1;
  EXPECT_EQ(InfoChannelsText(f), "Mono");
}

}  // namespace waveedit
