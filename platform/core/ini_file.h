#pragma once
// INI files as the private-profile functions read and wrote them: "[section]" lines, "name=value"
// lines, ";" comments. Section and value names compare without regard to ASCII case; values are
// kept as written, less the blanks around them. A file of any bytes parses: lines that are neither
// a section nor a value are kept but mean nothing. Saving replaces the file atomically.
// One thread at a time per object.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform {

class IniFile {
 public:
  // Files larger than this are refused: INI files are small, and a huge one is not ours.
  static constexpr std::size_t kMaxBytes = 1 << 20;

  IniFile() = default;
  // Reads `path`; a missing file is an empty one (notFound is still answered, so callers can tell).
  Result load(const std::filesystem::path& path);
  void parse(std::string_view text);
  Result save(const std::filesystem::path& path) const;
  std::string text() const;

  // nullopt when the section or the value is missing.
  std::optional<std::string> get(std::string_view section, std::string_view name) const;
  // The value cut to `maxChars` bytes (at a UTF-8 character boundary), or `def` when missing.
  std::string getString(std::string_view section, std::string_view name, std::string_view def,
                        std::size_t maxChars = std::string::npos) const;
  void set(std::string_view section, std::string_view name, std::string_view value);
  bool hasSection(std::string_view section) const;
  // The value names of a section in file order (empty when it is missing).
  std::vector<std::string> names(std::string_view section) const;

 private:
  struct Line {
    std::string raw;   // as read (a CR included), for lines that are kept unchanged
    std::string name;  // value lines
    std::string value;
    bool isValue = false;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  const Section* find(std::string_view section) const;
  std::vector<Section> sections_;  // the first holds lines before any "[...]" (name "")
};

// Cuts `s` to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view s, std::size_t maxBytes);

}  // namespace platform
