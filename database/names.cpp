/*
 * Compares, lower-cases and upper-cases names held as UTF-8, and reduces path strings to a root or
 * a temporary directory. The name functions share one route: decode a code point, map its case by
 * range, then compare it or encode it again. A byte that fails to decode travels as a value above
 * the Unicode range, which case mapping leaves alone and the encoder turns back into that byte.
 * The path functions accept both slashes and cut at 260 bytes.
 */
#include "database/names.h"

#include <cstdint>
#include <cstdlib>

#include "database/host_services.h"

namespace layoutdb {
namespace {

constexpr std::uint32_t kRawByte = 0x110000;  // bytes outside valid UTF-8 sort above all code points

// Decodes one code point at `i`, advancing it; invalid sequences yield kRawByte + byte.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = b0 >= 0xF0 && b0 < 0xF5 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
  // A sequence cut off by the end of the string gives up just its first byte, so the bytes after
  // it are decoded on their own.
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return kRawByte + b0;
  }
  // The shift keeps the payload bits of the lead byte: for 0xC3 0x89, 0xC3 & 0x1F is 3, and the
  // loop makes (3 << 6) | 9 = 0xC9.
  std::uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kRawByte + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Overlong forms fail here: 0xE0 0x80 0x80 decodes to 0, below the 0x800 minimum for three
  // bytes.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kRawByte + b0;
  }
  i += extra + 1;
  return cp;
}

// From 0x100 to 0x17E the two cases are neighbours, but which one is even flips between ranges:
// 0x100 maps to 0x101, 0x139 to 0x13A.
std::uint32_t toLower(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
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
  // 0x3C2, the final sigma, stays as it is, because 0x3A2 is not a letter.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp >= kRawByte) {
    out.push_back(static_cast<char>(cp - kRawByte));
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Orders by lower-cased code point, so '_' (0x5F) sorts before 'A', which counts as 0x61. A name
// that is a prefix of the other comes first.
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
      x = toLower(nextCodePoint(a, i));
      y = toLower(nextCodePoint(b, j));
    }
    if (x != y) return x < y ? -1 : 1;
  }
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

// A doubled separator anywhere marks a network path: "\\srv\share\dir" gives "\\srv\share\", while
// "C:\dir" gives "C:\". Without a separator the whole text is the root, and null counts as empty.
// The path is copied first, so it may point into `root`.
int GetPathRoot(const char* path, std::string& root) {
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
  if (out.empty()) out = HostServices::current().userTempSetting();
  if (out.empty()) out = HostServices::current().systemTempPath();
  if (out.size() > 260) out.resize(260);
  // "C:\" keeps its separator, since a bare "C:" means the current directory of that drive. A lone
  // "/" is kept by the size test below.
  const bool driveRoot = out.size() == 3 && out[1] == ':' && isSeparator(out[2]);
  if (!driveRoot && out.size() > 1 && isSeparator(out.back())) out.pop_back();
  return out;
}

}  // namespace layoutdb
