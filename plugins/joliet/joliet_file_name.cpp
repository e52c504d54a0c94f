#include "plugins/joliet/joliet_file_name.h"

#include <algorithm>
#include <cstring>

#include "plugins/isogen/file_name.h"
#include "plugins/joliet/ucs2.h"

namespace fsgen::joliet {
namespace {

bool forbidden(char16_t u) {
  return u < 32 || u == u'*' || u == u'/' || u == u':' || u == u';' || u == u'?' || u == u'\\';
}

bool edgeBlank(const std::string& s) { return !s.empty() && (s.front() == ' ' || s.back() == ' '); }

bool passesFilter(std::string s) { return jolietCharFilter(s) == 1; }

// "." and ".." name a folder and its parent to every reader, and a reader drops the final dots of
// a name ("...;1" reads as ".."): a name of dots alone names no file of its own.
bool onlyDots(const std::string& s) { return !s.empty() && s.find_first_not_of('.') == std::string::npos; }

}  // namespace

int jolietCharFilter(std::string& s) {
  bool replaced = false;
  std::u16string units = toUcs2(s, &replaced);
  for (char16_t& u : units) {
    if (forbidden(u)) {
      u = u'_';
      replaced = true;
    }
  }
  if (!replaced) return 1;
  s = fromUcs2(units);
  return 0;
}

CDJolietFileName::CDJolietFileName(const std::string& name, std::int16_t version, std::uint16_t flags) {
  NewFileName(name, version, flags);
}

std::string& CDJolietFileName::GetFileName(std::string& out) const {
  out = name_;
  if (version_ != 0) out += ";" + std::to_string(version_);
  return out;
}

int CDJolietFileName::NewFileName(const std::string& input, std::int16_t versionArg, std::uint16_t flags) {
  int result = 1;
  errors_.ResetErrors();
  name_.clear();
  version_ = 0;

  std::string text = input;
  if (edgeBlank(text)) {
    const auto first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

  std::int16_t version = 0;
  if (const auto semi = text.find(';'); semi != std::string::npos) {
    version = isogen::parseFileVersion(text.substr(semi + 1));
    text.resize(semi);
  }
  std::string base = text, ext;
  if (const auto dot = text.rfind('.'); dot != std::string::npos) {
    base = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }

  std::size_t baseChars = ucs2Length(base), extChars = ucs2Length(ext);
  if (baseChars + extChars > kMaxParts) {
    errors_.SetNameTooLong(1);
    result = 0;
    if (extChars > 5) {
      const std::size_t keep = baseChars < kMaxParts ? std::max<std::size_t>(kMaxParts - baseChars, 5) : 5;
      cutToUnits(ext, keep);
      extChars = ucs2Length(ext);
    }
    if (baseChars + 1 + extChars > kMaxChars) {
      cutToUnits(base, kMaxParts - extChars);
      baseChars = ucs2Length(base);
    }
  }

  if (flags & kJolietReplaceChars) {
    const int baseOk = jolietCharFilter(base);
    const int extOk = jolietCharFilter(ext);
    if (!baseOk || !extOk) {
      errors_.SetCharsReplaced(1);
      result = 0;
    }
  }

  bool refused;
  if (flags & kJolietVersionOk) {
    if (versionArg != 0) version = versionArg;
    refused = version < 0;
  } else {
    refused = version != 0 || versionArg != 0;
  }
  if (refused) {
    errors_.SetVersionInvalid(1);
    result = 0;
    version = 0;
  }

  name_ = base;
  if (!ext.empty()) name_ += "." + ext;
  version_ = version;
  length_ = static_cast<std::uint16_t>(ucs2Length(name_) + (version ? 1 + isogen::decimalDigits(version) : 0));
  return result;
}

namespace {

// Checks shared by file and directory names; `base` is the name before its extension. A layout
// name comes from a file system where ';' is an ordinary character: never a version, and one of
// the characters a Joliet name may not hold.
bool nameParts(const std::string& name, std::string& base) {
  const CDJolietFileName built(name, 0, kJolietVersionOk);
  if (name.empty() || name.find(';') != std::string::npos || onlyDots(name)) return false;
  base = name;
  std::string ext;
  isogen::CDFileName::GetFileNameComponents(base, ext, nullptr);
  return passesFilter(base) && passesFilter(ext) && !built.errors().WasNameTooLong() && !edgeBlank(name);
}

}  // namespace

int isJolietFileNameValid(const std::string& name) {
  std::string base;
  return nameParts(name, base) ? 1 : 0;
}

int isJolietDirNameValid(const std::string& name) {
  std::string base;
  // Readers drop a name's final dots: a folder "name." would read back as "name".
  return nameParts(name, base) && !base.empty() && name.back() != '.' ? 1 : 0;
}

namespace {

// A name of printable ASCII without a character to replace, a version, blanks at its ends or a
// final dot, short enough: one that the making valid below leaves as it is.
bool plainValid(const std::string& name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.back() == '.') return false;
  bool dot = false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || forbidden(c)) return false;
    dot = dot || c == '.';
  }
  return name.size() - (dot ? 1 : 0) <= CDJolietFileName::kMaxParts;
}

}  // namespace

void makeJolietNameValid(std::string& name) {
  if (plainValid(name)) return;  // most names: no conversion to UCS-2 and back
  const bool given = !name.empty();
  // Its ';' is replaced like any forbidden character, not read as a version.
  std::replace(name.begin(), name.end(), ';', '_');
  const CDJolietFileName built(name, 0, kJolietReplaceChars);
  built.GetFileName(name);
  // A cut can bring a blank to the end, and a name of blanks and dots leaves nothing.
  if (!name.empty() && name.back() == ' ') name.back() = '_';
  if (given && name.empty()) name = "_";
  if (onlyDots(name)) std::replace(name.begin(), name.end(), '.', '_');
}

void makeJolietDirNameValid(std::string& name) {
  makeJolietNameValid(name);
  // Each step may leave work for the next (a cut brings a dot or blank to the end), so they go round
  // until the name stands; every round makes it shorter or replaces its first dot.
  for (int round = 0; round < 8 && !name.empty() && !isJolietDirNameValid(name); ++round) {
    // A final dot goes: readers drop it ("x.." gives "x.").
    if (name.back() == '.') {
      name.pop_back();
      if (name.empty()) name = "_";
    }
    // The only dot first: no name before the extension. Without the dot, 64 characters are one too
    // many, and the name is cut again.
    if (name.rfind('.') == 0) name[0] = '_';
    makeJolietNameValid(name);
  }
}

namespace {

// Base and extension of the order: the text up to a zero byte, as a C string compares.
std::string_view cString(const std::string& s) { return std::string_view(s.c_str()); }

int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (const int r = n ? std::memcmp(a.data(), b.data(), n) : 0; r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareJolietNames(const std::string& a, const std::string& b) {
  const auto split = [](std::string_view name, std::string_view& base, std::string_view& ext) {
    const auto dot = name.find('.');
    if (dot == std::string_view::npos || dot == 8) {
      base = name;
      ext = {};
    } else {
      base = name.substr(0, dot);
      ext = name.substr(dot);
    }
  };
  std::string_view baseA, extA, baseB, extB;
  split(cString(a), baseA, extA);
  split(cString(b), baseB, extB);
  if (const int r = compareBytes(baseA, baseB); r != 0) return r;
  return compareBytes(extA, extB);
}

}  // namespace fsgen::joliet
