/*
 * Turns a still job into one line of script text and back. The writer quotes paths and leaves out
 * parts that are empty or zero; the parser cuts the first line into words, remembers which were
 * quoted, and then matches them in the fixed order picture, HI-RES, HOLD. It keeps no state, and a
 * bad line gives nullopt, not a partly filled job.
 */
#include "formats/clipserve/job_script.h"

#include <vector>

namespace clipserve {

std::string QuoteScriptPath(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string FormatJobScript(const JobScript& s) {
  std::string line = QuoteScriptPath(s.picture);
  if (!s.hiResPicture.empty()) line += " HI-RES " + QuoteScriptPath(s.hiResPicture);
  if (s.hold) line += " HOLD " + std::to_string(s.hold);
  return line + "\r\n";
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits the first line into words; a quoted word keeps its blanks. Nullopt on an unclosed quote.
std::optional<std::vector<std::pair<std::string, bool>>> words(std::string_view line) {
  // The bool records whether the word was quoted, so a path spelled like a keyword stays a path.
  std::vector<std::pair<std::string, bool>> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') {
          // Two quotes in a row stand for one: "a""b" reads as a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            w += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w += line[i++];
      }
      if (i < line.size() && !isBlank(line[i])) return std::nullopt;  // "a"b
      out.emplace_back(std::move(w), true);
    } else {
      while (i < line.size() && !isBlank(line[i])) w += line[i++];
      out.emplace_back(std::move(w), false);
    }
  }
  return out;
}

std::optional<std::uint32_t> holdValue(const std::string& w) {
  // Five digits cap the value at 99999, so the sum cannot overflow before the range check.
  if (w.empty() || w.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint32_t(c - '0');
  }
  if (v == 0 || v > 65535) return std::nullopt;
  return v;
}

}  // namespace

std::optional<JobScript> ParseJobScript(std::string_view text) {
  if (text.size() > kMaxScriptBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
  // Without a newline find returns npos, and substr then keeps the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto w = words(line);
  if (!w || w->empty() || w->front().first.empty()) return std::nullopt;
  JobScript s;
  s.picture = w->front().first;
  std::size_t i = 1;
  if (i < w->size() && !(*w)[i].second && (*w)[i].first == "HI-RES") {
    if (i + 1 >= w->size() || (*w)[i + 1].first.empty()) return std::nullopt;
    s.hiResPicture = (*w)[i + 1].first;
    i += 2;
  }
  if (i < w->size() && !(*w)[i].second && (*w)[i].first == "HOLD") {
    if (i + 1 >= w->size()) return std::nullopt;
    const auto v = holdValue((*w)[i + 1].first);
    if (!v) return std::nullopt;
    s.hold = *v;
    i += 2;
  }
  // Words left over are unknown, repeated or out of order, as HI-RES after HOLD is.
  if (i != w->size()) return std::nullopt;
  return s;
}

}  // namespace clipserve
