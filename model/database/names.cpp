/*
 * Compares and converts names without regard to case, and works out path roots and the temporary
 * directory. The case mapping is a fixed set of code point ranges, independent of the locale.
 * Comparison and folding share toLower, so names that compare equal also fold to the same bytes; a
 * change to it affects both.
 */
#include "model/database/names.h"

#include <cstdint>
#include <cstdlib>

#include "model/database/host_services.h"
#include "platform/core/utf8.h"

namespace layoutdb {
namespace {

// Bytes outside valid UTF-8 decode above all code points, so they sort last and survive a round trip.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) { return platform::decodeUtf8(s, i); }

std::uint32_t toLower(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
  // In these blocks capital and small letters alternate. Here the capital is even (0x100 gives
  // 0x101); from 0x139 it is odd (0x139 gives 0x13A), so the parity test turns round.
  if (c >= 0x100 && c <= 0x137) return (c & 1) ? c : c + 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c : c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

std::uint32_t toUpper(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return (c & 1) ? c - 1 : c;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  // 0x3C2, the final sigma, stays as it is: 0x20 below it lies 0x3A2, which is no letter.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void appendUtf8(std::string& out, std::uint32_t cp) { platform::appendUtf8(static_cast<char32_t>(cp), out); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int compareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Plain ASCII on both sides is the common case.
    const auto ca = static_cast<std::uint8_t>(a[i]), cb = static_cast<std::uint8_t>(b[j]);
    std::uint32_t x, y;
    if (ca < 0x80 && cb < 0x80) {
      x = toLower(ca);
      y = toLower(cb);
      ++i;
      ++j;
    } else {
      // Each side moves on by the length of its own character, as the two may differ in bytes.
      x = toLower(nextCodePoint(a, i));
      y = toLower(nextCodePoint(b, j));
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // At most one side has anything left here, and the shorter name sorts first: "ab" before "abc".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int CompareNamesNoCase(const std::string& a, const std::string& b) { return compareNoCase(a, b); }

std::string foldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) appendUtf8(out, toLower(nextCodePoint(name, i)));
  return out;
}

std::string UpperCaseName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) appendUtf8(out, toUpper(nextCodePoint(name, i)));
  return out;
}

int GetPathRoot(const char* path, std::string& root) {
  // A null path counts as empty and gives an empty root, still with result 1. "C:\dir\x" gives
  // "C:\", "\\srv\share\dir" gives "\\srv\share\", and a path without separators is returned
  // whole.
  std::string p = path ? path : "";
  if (p.size() > 260) p.resize(260);
  std::size_t dbl = std::string::npos;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (isSeparator(p[i]) && isSeparator(p[i + 1])) {
      dbl = i;
      break;
    }
  }
  if (dbl != std::string::npos) {
    // Network path: keep the server and the share, and the separator after the share.
    std::size_t i = dbl + 2;
    while (i < p.size() && !isSeparator(p[i])) ++i;  // server
    if (i < p.size()) ++i;
    while (i < p.size() && !isSeparator(p[i])) ++i;  // share
    if (i < p.size()) ++i;
    root = p.substr(0, i);
    return 1;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (isSeparator(p[i])) {
      root = p.substr(0, i + 1);
      return 1;
    }
  }
  root = p;
  return 1;
}

std::string& GetTempDirectory(std::string& out) {
  const char* env = std::getenv("TEMP");
  out = env ? env : "";
  // An empty value counts as unset, so each source is asked only when those before it gave
  // nothing.
  if (out.empty()) out = HostServices::current().userTempSetting();
  if (out.empty()) out = HostServices::current().systemTempPath();
  if (out.size() > 260) out.resize(260);
  // "C:\tmp\" loses its last separator, but "C:\" keeps it, since "C:" alone means the current
  // directory of that drive. The size test likewise keeps a lone separator.
  const bool driveRoot = out.size() == 3 && out[1] == ':' && isSeparator(out[2]);
  if (!driveRoot && out.size() > 1 && isSeparator(out.back())) out.pop_back();
  return out;
}

}  // namespace layoutdb
