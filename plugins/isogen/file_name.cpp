/*
 * Turns free text into a disc file name and version, within length limits and a character set
 * chosen by flags. NewFileName trims spaces, splits off the version and then the extension,
 * shortens, capitalizes, filters characters and settles the version last. Shortening, replaced
 * characters and a refused version are noted in errors_ and make the result 0, yet the repaired
 * name is stored. Lengths count characters, a malformed UTF-8 byte as one, and a filter puts one
 * '_' for one character, so limits applied before filtering still hold after it.
 */
#include "plugins/isogen/file_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fsgen::isogen {
namespace {

struct Tables {
  std::array<bool, 256> iso{}, dos{}, relaxed{};
  Tables() {
    for (int c = 'A'; c <= 'Z'; ++c) iso[c] = true;
    for (int c = '0'; c <= '9'; ++c) iso[c] = true;
    iso['_'] = true;
    // Entries from 128 up have no effect, as filter looks up ASCII bytes only.
    for (int c = 33; c <= 255; ++c) dos[c] = true;
    for (unsigned char c : std::string("\"*,./:;<=>?[\\]")) dos[c] = false;
    // Copied after the exclusions, so the two sets differ in the space alone.
    relaxed = dos;
    relaxed[' '] = true;
  }
};
const Tables& tables() {
  static const Tables t;  // built once, before the first use of any filter
  return t;
}

// Length of the well-formed UTF-8 character at s[i]: 1 for ASCII, 2 to 4, or 0 when malformed.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  // A position past the end reads as 0, which is no continuation byte, so a character cut off by
  // the end of the string is malformed.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(k) >= lo && b(k) <= hi; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 a byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate, as ED A0 80 would give U+D800.
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 a byte below 90 would be overlong; after F4 one above 8F would pass U+10FFFF.
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Bytes of the character at s[i]: a well-formed UTF-8 character, else the one byte (which the
// filters turn into one '_').
std::size_t charBytes(const std::string& s, std::size_t i) {
  const std::size_t len = utf8Length(s, i);
  return len ? len : 1;
}

// Keeps bytes of the table and well-formed non-ASCII characters when `keepUtf8`; every other
// character (or malformed byte) becomes one '_'. `upperAscii` turns a-z into capitals first.
int filter(std::string& s, const std::array<bool, 256>& allowed, bool keepUtf8, bool upperAscii) {
  std::string out;
  out.reserve(s.size());
  int unchanged = 1;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (upperAscii && c >= 'a' && c <= 'z') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
        unchanged = 0;
      }
      if (allowed[c]) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('_');
        unchanged = 0;
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8Length(s, i);
    if (len > 1 && keepUtf8) {
      out.append(s, i, len);
      i += len;
    } else {
      out.push_back('_');
      unchanged = 0;
      i += len ? len : 1;
    }
  }
  s = std::move(out);
  return unchanged;
}

void upperAscii(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

// Text after the digits is ignored and no digits give 0, so "12abc" is 12. A number outside 16
// bits gives -1, which NewFileName refuses like other negative versions.
std::int16_t parseFileVersion(const std::string& digits) {
  // strtol does not clear errno, so an older ERANGE would be taken for its own.
  errno = 0;
  const long v = std::strtol(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || v > 32767 || v < -32768) return -1;
  return static_cast<std::int16_t>(v);
}

int decimalDigits(int v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

bool CDFnameErrors::setBit(int bit, int on) {
  const bool was = flags_ & bit;
  flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
  return was;
}

void cutUtf8(std::string& s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return;
  // s[pos] is the first byte to go; if it continues a character, that whole character goes. With 2
  // bytes allowed, 'a' followed by C3 A9 becomes "a".
  std::size_t pos = maxBytes;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  s.resize(pos);
}

std::size_t nameChars(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += charBytes(s, i);
  return n;
}

void cutChars(std::string& s, std::size_t maxChars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < maxChars; ++n) i += charBytes(s, i);
  s.resize(i);
}

CDFileName::CDFileName(const std::string& text, std::int16_t version, std::uint16_t flags) {
  NewFileName(text, version, flags);
}

// errors_ is not taken over: the copy starts with a fresh one.
CDFileName::CDFileName(const CDFileName& o) : name_(o.name_), version_(o.version_), length_(o.length_) {}

std::string& CDFileName::GetFileName(std::string& out) const {
  out = name_;
  return out;
}

int CDFileName::OnlyIsoChars(std::string& s) { return filter(s, tables().iso, false, true); }
int CDFileName::OnlyDosChars(std::string& s) { return filter(s, tables().dos, true, false); }
int CDFileName::OnlyIsoLevel2RelaxedChars(std::string& s) { return filter(s, tables().relaxed, true, false); }

void CDFileName::GetFileNameComponents(std::string& name, std::string& extension, std::int16_t* version) {
  std::int16_t v = 0;
  // The version goes first, so a dot behind the ';' is not taken for the start of the extension.
  if (auto semi = name.find(';'); semi != std::string::npos) {
    v = parseFileVersion(name.substr(semi + 1));
    name.resize(semi);
  }
  if (version) *version = v;
  extension.clear();
  if (auto dot = name.rfind('.'); dot != std::string::npos) {
    extension = name.substr(dot + 1);
    name.resize(dot);
  }
}

int CDFileName::NewFileName(const std::string& input, std::int16_t versionArg, std::uint16_t flags) {
  int result = 1;
  errors_.ResetErrors();
  name_.clear();

  std::string text = input;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
    const auto first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  std::int16_t version = 0;
  if (auto semi = text.find(';'); semi != std::string::npos) {
    version = parseFileVersion(text.substr(semi + 1));
    text.resize(semi);
  }
  // Only the last dot splits: "a.b.txt" has the base "a.b", whose dot each of the three filters
  // turns into '_'.
  std::string base = text, ext;
  if (auto dot = text.rfind('.'); dot != std::string::npos) {
    base = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }

  if (flags & kNameLong) {
    const std::size_t baseChars = nameChars(base);
    std::size_t extChars = nameChars(ext);
    if (baseChars + extChars > 29) {
      errors_.SetNameTooLong(1);
      result = 0;
      // The 30 characters include the dot. The extension gives way first, down to 5, then the
      // base: 30 and 10 characters have an excess of 11, so the extension drops to 5 and the base
      // to 24. With 20 and 12 the extension drops to 9 and the base stays.
      const std::size_t excess = baseChars + extChars - 29;
      if (extChars > 5) {
        cutChars(ext, std::max<std::size_t>(extChars > excess ? extChars - excess : 0, 5));
        extChars = nameChars(ext);
      }
      if (baseChars + extChars + 1 > 30) cutChars(base, 29 - extChars);
    }
  } else {
    if (nameChars(base) > 8) {
      cutChars(base, 8);
      errors_.SetNameTooLong(1);
      result = 0;
    }
    if (nameChars(ext) > 3) {
      cutChars(ext, 3);
      errors_.SetNameTooLong(1);
      result = 0;
    }
  }

  // Capitals made here are not reported. Without this flag OnlyIsoChars makes them itself and
  // counts them as replaced characters.
  if (flags & kNameUpper) {
    upperAscii(base);
    upperAscii(ext);
  }

  // With several character flags set, ISO wins over relaxed, and relaxed over DOS.
  int (*charFilter)(std::string&) = nullptr;
  if (flags & kNameIsoChars)
    charFilter = OnlyIsoChars;
  else if (flags & kNameRelaxedChars)
    charFilter = OnlyIsoLevel2RelaxedChars;
  else if (flags & kNameDosChars)
    charFilter = OnlyDosChars;
  if (charFilter) {
    // Both parts are filtered before either result is tested, so a bad base does not leave the
    // extension unfiltered.
    const int baseOk = charFilter(base);
    const int extOk = charFilter(ext);
    if (!baseOk || !extOk) {
      errors_.SetCharsReplaced(1);
      result = 0;
    }
  }

  if (flags & kNameVersionOk) {
    // A nonzero argument overrides the version in the text: "A.TXT;7" gives 7 with argument 0 and
    // 3 with argument 3.
    if (versionArg >= 1)
      version = versionArg;
    else if (versionArg < 0)
      version = versionArg;
    if (version < 0) {
      errors_.SetVersionInvalid(1);
      result = 0;
      version = 0;
    }
  } else if (version != 0 || versionArg != 0) {
    // A written ";0" passes without an error, as it cannot be told from no version.
    errors_.SetVersionInvalid(1);
    result = 0;
    version = 0;
  }

  name_ = base;
  // An empty extension leaves no dot behind: "README." is stored as "README".
  if (!ext.empty()) name_ += "." + ext;
  version_ = version;
  // name_ never holds the version, but the length counts its ';' and digits: "A.TXT" with version
  // 12 gives 5 + 1 + 2 = 8.
  length_ = static_cast<std::uint16_t>(nameChars(name_) + (version ? 1 + decimalDigits(version) : 0));
  return result;
}

}  // namespace fsgen::isogen
