/*
 * Turns UTF-8 into UCS-2 units and back, and stores units as big-endian bytes. toUcs2, ucs2Length
 * and cutToUnits step through their input with the same decoder, in which one character or one
 * malformed byte counts as one unit, so their counts agree. fromUcs2 goes the other way and also
 * joins surrogate pairs, which toUcs2 does not produce.
 */
#include "fsgen/joliet/ucs2.h"

namespace fsgen::joliet {
namespace {

// The character at s[i]: its code point and byte length; length 1 and code point -1 for a byte
// that does not start a well-formed character.
struct Decoded {
  long codePoint;
  std::size_t length;
};

Decoded decodeAt(std::string_view s, std::size_t i) {
  // Reads past the end give 0, which fails the continuation test, so a sequence cut off by the end
  // of the string counts as malformed.
  const auto b = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(k) >= lo && b(k) <= hi; };
  const unsigned c = b(0);
  if (c < 0x80) return {static_cast<long>(c), 1};
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {static_cast<long>(((c & 0x1F) << 6) | (b(1) & 0x3F)), 2};
  // The second byte's range narrows after E0 (no overlong forms) and after ED (no surrogates, D800
  // to DFFF). E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
  if (c >= 0xE0 && c <= 0xEF && cont(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && cont(2))
    return {static_cast<long>(((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)), 3};
  if (c >= 0xF0 && c <= 0xF4 && cont(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && cont(2) && cont(3))
    return {static_cast<long>(((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F)), 4};
  return {-1, 1};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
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

}  // namespace

std::u16string toUcs2(std::string_view s, bool* replaced) {
  std::u16string out;
  out.reserve(s.size());
  bool any = false;
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decodeAt(s, i);
    // A character above 0xFFFF does not fit one unit and becomes a single underscore, as does each
    // malformed byte.
    if (d.codePoint < 0 || d.codePoint > 0xFFFF) {
      out.push_back(u'_');
      any = true;
    } else {
      out.push_back(static_cast<char16_t>(d.codePoint));
    }
    i += d.length;
  }
  if (replaced) *replaced = any;
  return out;
}

std::string fromUcs2(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // D83D DE00 joins to 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner
    // becomes an underscore.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('_');
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::size_t ucs2Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decodeAt(s, i).length) ++n;
  return n;
}

void cutToUnits(std::string& s, std::size_t units) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < units; ++n) i += decodeAt(s, i).length;
  // i stands on a character boundary here, so no sequence is split; a string that is already short
  // enough stays as it is.
  if (i < s.size()) s.resize(i);
}

// The caller provides 2 x units.size() bytes; no terminator is written.
void putUcs2Be(std::uint8_t* out, std::u16string_view units) {
  for (char16_t u : units) {
    *out++ = static_cast<std::uint8_t>(u >> 8);
    *out++ = static_cast<std::uint8_t>(u & 0xFF);
  }
}

std::u16string getUcs2Be(const std::uint8_t* in, std::size_t bytes) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string out(bytes / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>((in[2 * i] << 8) | in[2 * i + 1]);
  return out;
}

}  // namespace fsgen::joliet
