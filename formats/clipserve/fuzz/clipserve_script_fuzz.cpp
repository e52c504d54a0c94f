// The server's script reader over arbitrary bytes: no crash, and what it accepts comes back the
// same through the writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/clipserve/job_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto script = clipserve::ParseJobScript(text);
  if (!script) return 0;
  const std::string written = clipserve::FormatJobScript(*script);
  if (written.size() > clipserve::kMaxScriptBytes) return 0;  // doubled quotes may not fit again
  const auto again = clipserve::ParseJobScript(written);
  if (!again || again->picture != script->picture || again->hiResPicture != script->hiResPicture ||
      again->hold != script->hold)
    std::abort();
  return 0;
}
