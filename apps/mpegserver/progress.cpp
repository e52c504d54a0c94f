/*
 * Turns two byte streams, which may be cut at any point, into one percentage. Each stream has its
 * own pending line, so interleaved chunks do not mix; complete lines go to a handler that picks
 * out the total duration or the time done. Text that does not parse yields -1 and changes nothing.
 */
#include "apps/mpegserver/progress.h"

#include <algorithm>

namespace mpegserver {

namespace {
constexpr std::size_t kMaxLine = 1024;

// Up to 15 decimal digits; -1 otherwise.
std::int64_t digits(std::string_view s) {
  // Fifteen digits stay far below the 64-bit limit, so the loop needs no overflow check.
  if (s.empty() || s.size() > 15) return -1;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace

std::int64_t ParseClock(std::string_view t) {
  // HH:MM:SS.cc with at least one digit in each field.
  const std::size_t a = t.find(':'), b = a == std::string_view::npos ? a : t.find(':', a + 1);
  if (b == std::string_view::npos) return -1;
  const std::size_t dot = t.find('.', b + 1);
  const std::int64_t h = digits(t.substr(0, a)), m = digits(t.substr(a + 1, b - a - 1));
  const std::int64_t s = digits(t.substr(b + 1, dot == std::string_view::npos ? std::string_view::npos : dot - b - 1));
  std::int64_t frac = 0, scale = 1000000;
  if (dot != std::string_view::npos) {
    // Digits past the sixth are ignored. For ".78" the loop adds 7 x 100000 and 8 x 10000, giving
    // 780000 microseconds.
    const std::string_view f = t.substr(dot + 1, 6);
    if (digits(f) < 0) return -1;
    for (char c : f) {
      scale /= 10;
      frac += (c - '0') * scale;
    }
  }
  // Bounded so that the microseconds of any clock accepted fit.
  if (h < 0 || m < 0 || s < 0 || h > 1000000 || m > 1000000 || s > 1000000) return -1;
  return ((h * 60 + m) * 60 + s) * 1000000 + frac;
}

void ProgressMeter::feed(std::string& pending, bool& dropping, std::string_view bytes, ProgressMeter& self,
                         void (ProgressMeter::*line)(std::string_view)) {
  for (char c : bytes) {
    // A carriage return also ends a line, so CR LF delivers an extra empty line, which both
    // handlers ignore.
    if (c == '\n' || c == '\r') {
      if (!dropping) (self.*line)(pending);
      pending.clear();
      dropping = false;
    } else if (pending.size() >= kMaxLine) {
      // A line of exactly 1024 characters still passes; the next character discards it, and the
      // rest is skipped up to the line end.
      dropping = true;
      pending.clear();
    } else if (!dropping) {
      pending += c;
    }
  }
}

void ProgressMeter::FeedProgress(std::string_view bytes) {
  feed(progress_, dropProgress_, bytes, *this, &ProgressMeter::progressLine);
}
void ProgressMeter::FeedLog(std::string_view bytes) { feed(log_, dropLog_, bytes, *this, &ProgressMeter::logLine); }

void ProgressMeter::progressLine(std::string_view line) {
  constexpr std::string_view kTime = "out_time_us=", kEnd = "progress=end";
  if (line.substr(0, kTime.size()) == kTime) {
    const std::int64_t v = digits(line.substr(kTime.size()));
    // The maximum keeps the time from falling when a later line reports less.
    if (v >= 0) doneUs_ = std::max(doneUs_, v);
  } else if (line == kEnd) {
    ended_ = true;
  }
}

void ProgressMeter::logLine(std::string_view line) {
  constexpr std::string_view kDuration = "Duration: ";
  if (durationUs_ > 0) return;  // the first input's
  const std::size_t at = line.find(kDuration);
  if (at == std::string_view::npos) return;
  std::string_view rest = line.substr(at + kDuration.size());
  rest = rest.substr(0, rest.find(','));
  const std::int64_t v = ParseClock(rest);
  // A duration that is zero or unreadable leaves the field unset, so a later line can still supply
  // it.
  if (v > 0) durationUs_ = v;
}

int ProgressMeter::Percent() const {
  if (ended_) return 100;
  if (durationUs_ <= 0) return 0;
  // Dividing the duration first avoids overflow, and the + 1 avoids a zero divisor. For 10 s in
  // total and 5 s done, 5000000 / 100001 gives 49. The cap of 99 reserves 100 for the end line.
  return int(std::min<std::int64_t>(99, doneUs_ / (durationUs_ / 100 + 1)));
}

}  // namespace mpegserver
