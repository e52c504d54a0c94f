/*
 * Converts names between UTF-8 and 16-bit units, and units to and from big-endian bytes.
 * Conversion, counting and cutting all step through the text with platform::decodeUtf8, so a
 * length from ucs2Length matches what toUcs2 produces. The functions share no state.
 */
#include "plugins/joliet/ucs2.h"

#include <algorithm>

#include "platform/core/utf8.h"

namespace fsgen::joliet {
namespace {

// Malformed bytes decode to values from kUtf8InvalidBase up; they count as one unit because a
// single '_' replaces them.
std::size_t unitsOf(char32_t cp) { return cp > 0xFFFF && cp < platform::kUtf8InvalidBase ? 2 : 1; }

}  // namespace

std::u16string toUcs2(std::string_view s, bool* replaced) {
  std::u16string out;
  out.reserve(s.size());
  bool any = false;
  // decodeUtf8 moves `i` past what it read, so the loop has no step of its own.
  for (std::size_t i = 0; i < s.size();) {
    // A character beyond the 16-bit range takes two code units (a surrogate pair), as readers of
    // Joliet names decode them; nothing is lost.
    const char32_t cp = platform::decodeUtf8(s, i);
    // Tested first, since these values also lie above 0xFFFF and would otherwise become pairs.
    if (cp >= platform::kUtf8InvalidBase) {
      out.push_back(u'_');  // a byte that is not UTF-8
      any = true;
    } else if (cp > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  if (replaced) *replaced = any;
  return out;
}

std::string fromUcs2(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      platform::appendUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00), out);
      // The low half was consumed together with the high one.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('_');
    } else {
      platform::appendUtf8(u, out);
    }
  }
  return out;
}

std::size_t ucs2Length(std::string_view s) {
  // Most names are plain ASCII: a unit a byte.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += unitsOf(platform::decodeUtf8(s, i));
  return n;
}

void cutToUnits(std::string& s, std::size_t units) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size();) {
    // Decoding advances a copy, so `i` stays at the end of the last character that fits.
    std::size_t next = i;
    const std::size_t width = unitsOf(platform::decodeUtf8(s, next));
    if (n + width > units) break;  // a pair is never split
    n += width;
    i = next;
  }
  if (i < s.size()) s.resize(i);
}

// The caller provides two bytes per unit; no terminator is written.
void putUcs2Be(std::uint8_t* out, std::u16string_view units) {
  for (char16_t u : units) {
    *out++ = static_cast<std::uint8_t>(u >> 8);
    *out++ = static_cast<std::uint8_t>(u & 0xFF);
  }
}

std::u16string getUcs2Be(const std::uint8_t* in, std::size_t bytes) {
  std::u16string out(bytes / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>((in[2 * i] << 8) | in[2 * i + 1]);
  return out;
}

}  // namespace fsgen::joliet
