#pragma once
// Exclusive creation of work files: the file is made with O_EXCL and mode 0600, so a name is never
// shared with another process or thread and nobody else can read it. Any thread.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/unique_fd.h"

namespace platform {

// A new empty file `prefix` + 8 random letters and digits + `suffix` in `folder`. `out` gets its
// path; `fd`, when given, the open read-write descriptor (else it is closed).
Result createTempFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                      std::filesystem::path& out, UniqueFd* fd = nullptr);

// Numbered names: prefix, the number with `digits` digits (leading zeros), a dot, the extension
// ("CDWO0001.TMP"; an empty extension leaves the name ending in the dot).
struct NumberedFileSpec {
  std::string prefix;
  std::string extension;
  int digits = 4;
  unsigned first = 0;
  unsigned limit = 10000;  // numbers from `first` up to limit - 1
};
std::string numberedFileName(const NumberedFileSpec& spec, unsigned number);

// Creates the file of the lowest number n in [first, limit) for which `taken(n)` is false (when
// given) and no file of that stem exists with any extension or none ("CDWO0002.XYZ" blocks 2).
// `number` gets n. Errc::alreadyExists when every number is in use.
Result createNumberedFile(const std::filesystem::path& folder, const NumberedFileSpec& spec,
                          const std::function<bool(unsigned)>& taken, std::filesystem::path& out, unsigned& number,
                          UniqueFd* fd = nullptr);

}  // namespace platform
