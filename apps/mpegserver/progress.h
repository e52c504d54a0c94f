#pragma once
// ffmpeg's progress, read from its "-progress pipe:1" lines (out_time_us=..., progress=end) and
// the input's "Duration: HH:MM:SS.cc" from its log. Lines are bounded (a longer one is dropped)
// and so are the numbers; nothing read can make the percentage leave 0 to 100.
#include <cstdint>
#include <string>
#include <string_view>

namespace mpegserver {

class ProgressMeter {
 public:
  // Bytes of ffmpeg's progress output and of its log, as they arrive.
  void FeedProgress(std::string_view bytes);
  void FeedLog(std::string_view bytes);
  // 0 to 100; 0 until both a duration and a time are known, 100 once ffmpeg said "end".
  int Percent() const;

 private:
  void progressLine(std::string_view line);
  void logLine(std::string_view line);
  static void feed(std::string& pending, bool& dropping, std::string_view bytes, ProgressMeter& self,
                   void (ProgressMeter::*line)(std::string_view));

  std::string progress_, log_;
  bool dropProgress_ = false, dropLog_ = false;
  std::int64_t durationUs_ = 0, doneUs_ = 0;
  bool ended_ = false;
};

// "12:34:56.78" as microseconds; -1 when it is not that form.
std::int64_t ParseClock(std::string_view text);

}  // namespace mpegserver
