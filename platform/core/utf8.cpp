/*
 * Walks a string one code point at a time and writes code points back as bytes. A byte that fits
 * no valid sequence comes out alone, as a value above the Unicode range; the encoder turns it back
 * into that byte, and the validity check stops at it.
 */
#include "platform/core/utf8.h"

namespace platform {

char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Gives the low six bits of the byte k places on, or -1 when the string ends before it or it is
  // not 10xxxxxx.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  // Steps over one byte only, so the bytes after a bad lead are tried again as starts of their
  // own.
  auto invalid = [&]() {
    ++i;
    return static_cast<char32_t>(kUtf8InvalidBase + b0);
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // C0 and C1 could only begin overlong forms of ASCII. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return invalid();
    i += 2;
    return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return invalid();
    char32_t cp = static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
    i += 3;
    return cp;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return invalid();
    char32_t cp = static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
    // F4 90 80 80 would give 0x110000, which is kUtf8InvalidBase itself.
    if (cp < 0x10000 || cp > 0x10FFFF) return invalid();
    i += 4;
    return cp;
  }
  return invalid();
}

void appendUtf8(char32_t cp, std::string& out) {
  if (cp >= kUtf8InvalidBase) {  // an undecodable byte: give it back unchanged
    out.push_back(static_cast<char>(cp - kUtf8InvalidBase));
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

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (decodeUtf8(s, i) >= kUtf8InvalidBase) return false;
  }
  return true;
}

}  // namespace platform
