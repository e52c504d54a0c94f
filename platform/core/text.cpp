/*
 * Folds letters one code point at a time and builds case-blind comparison and folded keys on that,
 * beside byte-wise ASCII variants and the filling of message placeholders. Comparison decodes,
 * folds and compares in step, without building folded copies; the equality tests go through the
 * ordering functions, so the two cannot disagree. Both message overloads share one template that
 * scans the text once. Nothing here keeps state between calls.
 */
#include "platform/core/text.h"
#include "platform/core/control_chars.h"

#include <vector>

#include "platform/core/utf8.h"

namespace platform {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Both ends belong to the range.
bool inRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

// Where capitals and small letters alternate, the low bit tells them apart. Code points that break
// a run are handled before it or excluded from it, so the order of the tests matters.
char32_t foldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < 0xC0) return c == 0xB5 ? 0x3BC : c;  // micro sign folds to Greek mu
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form.
  if (inRange(c, 0xC0, 0xDE) && c != 0xD7) return c + 32;
  if (c < 0x100) return c;
  // Latin Extended-A: alternating pairs, with a few breaks in the pattern.
  if (c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // Capitals are odd in these runs, so 0x139 becomes 0x13A; in the rest of the block they are
    // even, so 0x100 becomes 0x101.
    if (inRange(c, 0x139, 0x148) || inRange(c, 0x179, 0x17E)) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  // Latin Extended-B: only the regular runs.
  if (inRange(c, 0x1CD, 0x1DC)) return (c & 1) ? c + 1 : c;
  if (inRange(c, 0x1DE, 0x1EF) || inRange(c, 0x1F8, 0x21F) || inRange(c, 0x222, 0x233) || inRange(c, 0x246, 0x24F))
    return (c & 1) ? c : c + 1;
  // Greek.
  if (c == 0x386) return 0x3AC;
  if (inRange(c, 0x388, 0x38A)) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  // 0x3A2 is unassigned; adding 32 would turn it into final sigma.
  if (inRange(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (inRange(c, 0x3D8, 0x3EF)) return (c & 1) ? c : c + 1;
  // Cyrillic.
  if (inRange(c, 0x400, 0x40F)) return c + 80;
  if (inRange(c, 0x410, 0x42F)) return c + 32;
  if (inRange(c, 0x460, 0x481) || inRange(c, 0x48A, 0x4BF) || inRange(c, 0x4D0, 0x52F)) return (c & 1) ? c : c + 1;
  // This capital's partner lies at the end of the block, which shifts the pairs after it: there
  // capitals are odd, and 0x4C1 becomes 0x4C2.
  if (c == 0x4C0) return 0x4CF;
  if (inRange(c, 0x4C1, 0x4CE)) return (c & 1) ? c + 1 : c;
  // Armenian.
  if (inRange(c, 0x531, 0x556)) return c + 48;
  // Latin Extended Additional.
  if (c == 0x1E9E) return 0xDF;
  if (inRange(c, 0x1E00, 0x1E95) || inRange(c, 0x1EA0, 0x1EFF)) return (c & 1) ? c : c + 1;
  // Letterlike symbols, Roman numerals, circled letters, fullwidth Latin.
  if (c == 0x2126) return 0x3C9;
  // The Kelvin sign takes three bytes in UTF-8 and k takes one, so texts of different length can
  // be equal; equalsNoCase therefore must not compare sizes first.
  if (c == 0x212A) return 'k';
  if (c == 0x212B) return 0xE5;
  if (inRange(c, 0x2160, 0x216F)) return c + 16;
  if (inRange(c, 0x24B6, 0x24CF)) return c + 26;
  if (inRange(c, 0xFF21, 0xFF3A)) return c + 32;
  return c;
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

int compareNoCaseAscii(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned values place bytes from 0x80 up after ASCII. Letters are compared in lower case, so
    // "_" (0x5F) sorts before "A" (taken as 0x61).
    const auto ca = static_cast<unsigned char>(asciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(asciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCaseAscii(a, b) == 0;
}

int compareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // decodeUtf8 advances the index it is given; the loop has no other step.
    const char32_t ca = foldCodePoint(decodeUtf8(a, i));
    const char32_t cb = foldCodePoint(decodeUtf8(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }

std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) appendUtf8(foldCodePoint(decodeUtf8(s, i)), out);
  return out;
}

namespace {

template <class Arg>
std::string formatWith(std::string_view text, std::span<const Arg> args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    // Both signs are consumed, so "%%1" gives the text "%1" and not an argument.
    if (next == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    if (next < '1' || next > '9') {
      out.push_back(c);
      continue;
    }
    // A second digit is taken whenever there is one: "%10" with a single argument stays "%10" and
    // does not become argument 1 and a zero. In "%123" the 3 is plain text.
    std::size_t digits = 1;
    std::size_t index = static_cast<std::size_t>(next - '0');
    if (i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
      index = index * 10 + static_cast<std::size_t>(text[i + 2] - '0');
      digits = 2;
    }
    if (index > args.size()) {
      out.append(text.substr(i, 1 + digits));
    } else {
      // Inserted text is not scanned again, so a "%1" inside an argument stays as it is.
      out.append(args[index - 1]);
    }
    i += digits;
  }
  return out;
}

}  // namespace

std::string formatMessage(std::string_view text, std::span<const std::string> args) {
  return formatWith<std::string>(text, args);
}

std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
  return formatWith<std::string_view>(text, std::span<const std::string_view>(args.begin(), args.size()));
}

bool hasControlCharacter(std::string_view s) {
  for (const char ch : s) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string joinSentences(std::string_view first, std::string_view second) {
  std::string out(first);
  // The empty tests come first because back() and front() need at least one character.
  const bool spaced = first.empty() || second.empty() || first.back() == ' ' || first.back() == '\n' ||
                      first.back() == '\t' || second.front() == ' ' || second.front() == '\n';
  if (!spaced) out += ' ';
  out += second;
  return out;
}

}  // namespace platform
