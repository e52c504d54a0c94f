#pragma once
// The encoding server's still-job script: one text line that vcdforge writes and the server reads.
//
//   "PICTURE" [HI-RES "PICTURE"] [HOLD n] CR LF
//
// Each path stands in double quotes, a quote inside a path doubled, so folders with blanks or
// quotes survive. The reader also takes a bare path without blanks (older scripts). HI-RES names
// the 704-column picture of a high-resolution still; HOLD n marks a still shown under audio (n in
// tenths of a second, 1 to 65535). Plain C++, no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clipserve {

inline constexpr std::size_t kMaxScriptBytes = 4096;

struct JobScript {
  std::string picture;
  std::string hiResPicture;  // "" when none
  std::uint32_t hold = 0;    // 0 when none
};

// The line with its CR LF.
std::string FormatJobScript(const JobScript& script);
// A path in the script's quoted form.
std::string QuoteScriptPath(std::string_view path);
// Nullopt when the text is longer than kMaxScriptBytes, holds a NUL, names no picture, has an
// unclosed quote, an unknown word or a HOLD without a number in range.
std::optional<JobScript> ParseJobScript(std::string_view text);

}  // namespace clipserve
