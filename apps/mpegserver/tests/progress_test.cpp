// ffmpeg's progress as the server reads it: whole lines only, bounded numbers, and a percentage
// that stays within 0 to 100 whatever arrives.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "apps/mpegserver/encoder.h"
#include "apps/mpegserver/progress.h"

namespace mpegserver {
namespace {

// The expected numbers fit time / duration * 99, rounded down: 1 s of 2 s gives 49.5, so 49, and
// 0.8 s of 1 s gives 79.2, so 79. A time past the end stops at 99, and only the case with
// progress=end expects 100. Input that can't be read leaves the result at 0.
TEST(ProgressMeter, PercentFollowsTheTimeAgainstTheDuration) {
  struct Case {
    const char* name;
    std::string log, progress;
    int percent;
  } cases[] = {
      {"half way", "  Duration: 00:00:02.00, start: 0.0, bitrate: 1 kb/s\n", "out_time_us=1000000\nprogress=continue\n",
       49},
      {"done", "  Duration: 00:00:02.00, start\n", "out_time_us=1000000\nprogress=end\n", 100},
      {"no duration yet", "", "out_time_us=1000000\n", 0},
      {"duration N/A", "  Duration: N/A, bitrate: N/A\n", "out_time_us=1000000\n", 0},
      {"time past the end", "Duration: 00:00:01.00,\n", "out_time_us=999999999999\n", 99},
      {"negative time", "Duration: 00:00:01.00,\n", "out_time_us=-5\n", 0},
      {"garbled time", "Duration: 00:00:01.00,\n", "out_time_us=12ab\nout_time_us=\n", 0},
      {"huge number", "Duration: 00:00:01.00,\n", "out_time_us=99999999999999999999999999\n", 0},
      {"truncated line", "Duration: 00:00:01.00,\n", "out_time_us=500000", 0},
      {"garbled clock", "Duration: 0a:00:01.00,\nDuration: ::,\n", "out_time_us=500000\n", 0},
      {"overlong line", "Duration: 00:00:01.00,\n", std::string(5000, 'x') + "out_time_us=500000\n", 0},
      {"line after an overlong one", "Duration: 00:00:01.00,\n", std::string(5000, 'x') + "\nout_time_us=500000\n", 49},
      {"time never goes back", "Duration: 00:00:01.00,\n", "out_time_us=800000\nout_time_us=100000\n", 79},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh meter, because the percentage never goes back and would carry over
    // into the next case.
    ProgressMeter m;
    // Split the bytes at every position a pipe might.
    for (std::size_t i = 0; i < c.log.size(); i += 7) m.FeedLog(std::string_view(c.log).substr(i, 7));
    // Five bytes cut the key itself, "out_t" then "ime_u", so the meter has to join pieces until
    // it sees a newline. The log is fed first because a time means nothing without a duration.
    for (std::size_t i = 0; i < c.progress.size(); i += 5) m.FeedProgress(std::string_view(c.progress).substr(i, 5));
    EXPECT_EQ(m.Percent(), c.percent) << c.name;
  }
  // The result is in microseconds: 3723 s and a half give 3723500000.
  EXPECT_EQ(ParseClock("01:02:03.5"), ((3600 + 120 + 3) * 1000000LL) + 500000);
  EXPECT_EQ(ParseClock("00:00:03"), 3000000);
  // A clock needs all three fields; -1 is the refusal.
  EXPECT_EQ(ParseClock("3.5"), -1);
  // Fields too large for a clock are refused rather than overflowing.
  EXPECT_EQ(ParseClock("00:99999999999900:04.00"), -1);
  EXPECT_EQ(ParseClock("00:00:999999999999999"), -1);
  // Large fields pass while the sum fits: 1000000 * (3600 + 60 + 1) s is 3661000000 s, and minutes
  // and seconds aren't held to 59.
  EXPECT_EQ(ParseClock("1000000:1000000:1000000"), 3661000000000000LL);
}

TEST(Encoder, VideoCdJobsBecomeArgumentVectorsOrAreRefused) {
  // Compares whole arguments, so "1150k" must stand alone and not inside a longer one.
  const auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  const auto pal = VideoJobArguments(2, "/in dir/a.avi", "/o/v.m1v", "/o/a.wav");
  ASSERT_FALSE(pal.empty());
  // The blank needs no quoting since each argument is its own vector element. The file: prefix
  // makes ffmpeg take the rest as a file name even if it holds a colon.
  EXPECT_TRUE(has(pal, "file:/in dir/a.avi"));
  EXPECT_TRUE(has(pal, "scale=352:288,setsar=1"));
  EXPECT_TRUE(has(pal, "1150k"));
  EXPECT_TRUE(has(pal, "file:/o/a.wav"));
  EXPECT_TRUE(has(VideoJobArguments(5, "/a", "/v", ""), "scale=704:576,setsar=1"));
  EXPECT_FALSE(has(VideoJobArguments(9, "/a", "/v", ""), "1150k"));  // a still is one picture
  // An empty vector is the refusal, here for kinds at the edges and in the gap of the accepted
  // ones.
  for (int kind : {0, 6, 7, 10}) EXPECT_TRUE(VideoJobArguments(kind, "/a", "/v", "").empty()) << kind;
  EXPECT_TRUE(VideoJobArguments(1, "-i", "/v", "").empty());
  EXPECT_TRUE(VideoJobArguments(1, "/a", "/v", "rel.wav").empty());

  const auto mp2 = AudioJobArguments("/a.wav", "/a.mp2", 112, 2, 16);
  // The rate is given per channel: 112 times 2 channels is 224k.
  EXPECT_TRUE(has(mp2, "224k"));
  EXPECT_TRUE(has(mp2, "44100"));
  // 113 times 2 is 226, which is no Layer II rate.
  EXPECT_TRUE(AudioJobArguments("/a.wav", "/a.mp2", 113, 2, 16).empty());
  EXPECT_TRUE(AudioJobArguments("/a.wav", "/a.mp2", 112, 3, 16).empty());
  EXPECT_TRUE(AudioJobArguments("/a.wav", "/a.mp2", 112, 2, 8).empty());
  // A client's rate that only multiplies to a Layer II rate past the int range (2^31 + 112 per
  // channel, twice, is 224 modulo 2^32).
  EXPECT_TRUE(AudioJobArguments("/a.wav", "/a.mp2", std::numeric_limits<int>::min() + 112, 2, 16).empty());
  // The product is about 2.7e16, far past int, so multiplying in int would overflow before any
  // check of the result.
  EXPECT_TRUE(AudioJobArguments("/a.wav", "/a.mp2", 16777221, 1601467759, 16).empty());

  const auto sys = SystemStreamArguments("/v.m1v", "/a.mp2", "/s.mpg", 0);
  EXPECT_TRUE(has(sys, "2324"));
  // In bits per second: a mux rate of 3528 units of 50 bytes is 176400 bytes, or 1411200 bits.
  EXPECT_TRUE(has(sys, "1411200"));
  EXPECT_TRUE(has(sys, "file:/a.mp2"));
  // Without sound there is no second input, so nothing may map its first audio stream.
  EXPECT_FALSE(has(SystemStreamArguments("/v.m1v", "", "/s.mpg", 0), "1:a:0"));
  EXPECT_TRUE(SystemStreamArguments("/v.m1v", "", "/s.mpg", 1).empty());

  // The still script names its pictures in quotes; the high-resolution one is used.
  const auto still =
      StillJobArguments("\"/my stills/S.M1V\" HI-RES \"/my stills/S.M11\" HOLD 1200\r\n", "/a.mp2", "/s.mpg");
  EXPECT_TRUE(has(still, "file:/my stills/S.M11"));
  EXPECT_TRUE(StillJobArguments("/my stills/S.M1V\n", "", "/s.mpg").empty());  // blanks need quotes
  EXPECT_TRUE(StillJobArguments("\"relative.m1v\"\n", "", "/s.mpg").empty());
}

}  // namespace
}  // namespace mpegserver
