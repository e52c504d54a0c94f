#pragma once
// The registry's data model and its REGEDIT4 text form, the format of the hive files.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Halvane Corp\Halvane Discforge\Settings]
//   "bUseLogFile"=dword:00000001
//   "LogPath"="C:\\logs\\disc.log"
//   @="the default value"
//   "Colors"=hex:01,02,ff
//   "Other"=hex(7):61,00,00,00
//
// Strings escape only \\ and \". A REG_SZ that a quoted string cannot carry (control characters,
// an embedded zero, bytes that are not UTF-8) is written as hex(1):, a REG_DWORD that is not four
// bytes as hex(4):, any other type as hex(N):. Long hex lists are continued with ",\" and an
// indented next line, as the system's editor writes them. Pure code: no files, any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform {

// Value types, numbered as the system numbered them (they appear as hex(N) in hive files).
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

struct RegValue {
  std::string name;  // "" is the key's default value ("@" in the file)
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;  // REG_SZ: the UTF-8 bytes, no terminator; REG_DWORD: 4 bytes LE

  static RegValue string(std::string name, std::string_view text);
  static RegValue dword(std::string name, std::uint32_t v);
  static RegValue binary(std::string name, std::span<const std::uint8_t> bytes);
  // REG_SZ/REG_EXPAND_SZ text up to the first zero byte.
  std::string text() const;
  bool operator==(const RegValue&) const = default;
};

// Keys nest at most this deep below a hive's root. The program's own keys are a handful of levels
// deep; the cap keeps a key's full path (written in every header) under 64 x 256 bytes, so a
// saved hive stays within a constant factor of what it holds.
inline constexpr std::size_t kMaxKeyDepth = 64;

// One key of a hive in memory. Names keep their first spelling; lookups are case-blind.
// Freeing a tree does not recurse.
struct RegKeyNode {
  RegKeyNode() = default;
  ~RegKeyNode();
  RegKeyNode(RegKeyNode&&) = default;
  RegKeyNode& operator=(RegKeyNode&&) = default;

  std::string name;
  std::vector<RegValue> values;                                // in the order first written
  std::map<std::string, std::unique_ptr<RegKeyNode>> subkeys;  // by foldCase(name): sorted

  RegKeyNode* findSubKey(std::string_view n);
  const RegKeyNode* findSubKey(std::string_view n) const;
  RegKeyNode& addSubKey(std::string_view n);  // the existing one when present
  bool removeSubKey(std::string_view n);
  RegValue* findValue(std::string_view n);
  const RegValue* findValue(std::string_view n) const;
  void setValue(RegValue v);  // replaces in place, keeping the first spelling
  bool removeValue(std::string_view n);
};

// Splits "A\B\\C" into {"A","B","C"}; empty components are dropped.
std::vector<std::string> splitKeyPath(std::string_view path);

// Rules for names given to the registry: a key name is 1 to 255 bytes without "\" or control
// characters; a value name is up to 16383 bytes without control characters; a key path has at
// most kMaxKeyDepth names.
Result checkKeyName(std::string_view name);
Result checkKeyDepth(std::size_t depth);
Result checkValueName(std::string_view name);

// The whole hive as REGEDIT4 text. `hiveName` is the root's name in headers
// ("HKEY_CURRENT_USER"). Every key is written, also an empty one; the root only when it has values.
std::string formatHive(const RegKeyNode& root, std::string_view hiveName);

// Reads REGEDIT4 text into `root` (added to what it holds). Headers must name `hiveName`. A line
// that cannot be read (also a header deeper than kMaxKeyDepth, with the values under it) is
// skipped and the rest is still read; the result is then Errc::corrupt
// with the first such line's number and reason, and `root` holds everything else. Text that does
// not begin with "REGEDIT4" is refused whole.
Result parseHive(std::string_view text, std::string_view hiveName, RegKeyNode& root);

}  // namespace platform
