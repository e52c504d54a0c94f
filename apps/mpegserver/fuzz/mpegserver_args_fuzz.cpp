// The encoding server's methods with arbitrary arguments, as a client on the bus may send them:
// each request is refused (no arguments) or becomes an ffmpeg argument vector where every path
// of the caller is a "file:" URL of an absolute path, so none is taken for an option or a
// protocol. Job script texts go through the still job the same way, and ffmpeg's progress and
// log bytes through the progress meter, whose percentage stays within 0 to 100.
//
// Input: a method byte, four 32-bit numbers (little-endian), then NUL-separated texts: the paths
// (or the script text) and, past the fourth, bytes for the progress meter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "apps/mpegserver/encoder.h"
#include "apps/mpegserver/progress.h"
#include "formats/clipserve/job_script.h"

namespace {

// Every caller's text in the vector is a "file:" URL of one of the caller's absolute paths.
void check(const std::vector<std::string>& argv, const std::vector<std::string>& paths) {
  if (argv.empty()) return;
  if (argv[0] != "ffmpeg") std::abort();
  for (const std::string& a : argv) {
    if (a.empty() || a.find('\0') != std::string::npos || a[0] == '/') std::abort();
    if (a.rfind("file:", 0) != 0) continue;
    const std::string p = a.substr(5);
    if (p.empty() || p[0] != '/') std::abort();
    bool known = false;
    for (const std::string& given : paths) known = known || given == p;
    if (!known) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::uint8_t method = data[0];
  std::int32_t n[4];
  std::memcpy(n, data + 1, sizeof n);
  // Small numbers most of the time, so requests get past the kind and rate checks.
  for (std::int32_t& x : n)
    if (method & 0x80) x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) % 260);
  std::vector<std::string> texts;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 17, size - 17);
  std::size_t from = 0;
  while (texts.size() < 4 && from <= rest.size()) {
    const std::size_t nul = rest.find('\0', from);
    texts.emplace_back(rest.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from));
    from = nul == std::string_view::npos ? rest.size() + 1 : nul + 1;
  }
  texts.resize(4);
  const std::string_view tail = from < rest.size() ? rest.substr(from) : std::string_view();

  using namespace mpegserver;
  switch (method % 6) {
    case 0: check(ConversionArguments(n[0], texts[0], texts[1]), texts); break;
    case 1: check(ScriptArguments(texts[0], texts[1]), texts); break;
    case 2: check(SystemStreamArguments(texts[0], texts[1], texts[2], n[0]), texts); break;
    case 3: check(VideoJobArguments(n[0], texts[0], texts[1], texts[2]), texts); break;
    case 4: check(AudioJobArguments(texts[0], texts[1], n[0], n[1], n[2]), texts); break;
    default: {
      // The script's own picture paths are the caller's too.
      std::vector<std::string> paths = texts;
      if (const auto script = clipserve::ParseJobScript(texts[0])) {
        paths.push_back(script->picture);
        paths.push_back(script->hiResPicture);
      }
      check(StillJobArguments(texts[0], texts[1], texts[2]), paths);
      break;
    }
  }

  ProgressMeter meter;
  for (std::size_t i = 0; i < tail.size(); i += 7) {
    const std::string_view piece = tail.substr(i, 7);
    if (method & 0x40)
      meter.FeedLog(piece);
    else
      meter.FeedProgress(piece);
    if (i % 3 == 0) meter.FeedProgress(piece);
    const int p = meter.Percent();
    if (p < 0 || p > 100) std::abort();
  }
  (void)ParseClock(texts[3]);
  return 0;
}
