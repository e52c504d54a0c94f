#include "apps/pcdforge/layout/image_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/pcdforge/helpers/helpers.h"
#include "platform/core/text.h"

namespace photocd {

namespace {

constexpr std::size_t kLongNameMax = 30;  // the whole name, ".PCD" included
constexpr std::size_t kExtension = 4;     // ".PCD"
constexpr std::size_t kDosBase = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of a "~n." form that starts at `at` of `name` with up to `maxDigits` digits; -1 when none.
int tildeNumber(const std::string& name, std::size_t at, std::size_t maxDigits) {
  if (at >= name.size() || name[at] != '~') return -1;
  std::size_t digits = 0;
  int n = 0;
  while (at + 1 + digits < name.size() && isDigit(name[at + 1 + digits]) && digits < maxDigits)
    n = n * 10 + (name[at + 1 + digits] - '0'), ++digits;
  if (digits == 0 || at + 1 + digits >= name.size() || name[at + 1 + digits] != '.') return -1;
  return n;
}

// A long name cut to the disc's length, its extension kept.
std::string capLongName(const std::string& name) {
  if (name.size() <= kLongNameMax) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot >= kLongNameMax) return name.substr(0, kLongNameMax);
  const std::string ext = name.substr(dot);
  return name.substr(0, kLongNameMax - ext.size()) + ext;
}

// Bytes of a character starting with `lead`; a stray byte counts as one.
std::size_t characterBytes(const std::string& s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  for (std::size_t i = 1; i < n; ++i)
    if (at + i >= s.size() || (static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
  return n;
}

// The disc spells names in ISO 9660's MS-DOS or long-name characters: what the catalogue and
// INFO.INI record must be the name the disc holds, so the namer never hands discforge a name it
// would correct. Every other character (one '_' however many bytes), a ';' and every '.' but
// the last become '_' (all dots kept for a typed text, which is split at its dots first); blanks
// only in long names, never first.
std::string discSpelling(const std::string& text, bool longNames, bool keepDots = false) {
  static const std::string forbidden = "\"*,./:;<=>?[\\]";
  std::string name = text;
  if (longNames) name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
  const auto lastDot = name.rfind('.');
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t n = characterBytes(name, at);
    const auto c = static_cast<unsigned char>(name[at]);
    const bool kept = n == 1 && ((c > 32 && c < 127 && forbidden.find(char(c)) == std::string::npos) ||
                                 (c == ' ' && longNames) || (c == '.' && (keepDots || at == lastDot)));
    out += kept ? char(c) : '_';
    at += n;
  }
  return out;
}

}  // namespace

std::string CImageNamer::defaultName(const CImageInfo& image, const CDiskInfo& disc) const {
  std::string name = GetFileNamePart(disc.rootPath + disc.imageDir + image.fileName);
  // No short names on Linux: the 8.3 form is made from the name itself.
  if (!longNames_ && !name.empty()) MakeDosName(name);
  return name;
}

bool CImageNamer::MakeUniqueNewName(int index, const std::string* proposed) {
  if (index < 0 || index >= layout_.ImageCount()) return false;
  CImageInfo& image = layout_.Image(index);
  if (image.discIndex >= layout_.DiscCount()) return false;
  image.newName.clear();

  std::string name;
  if (proposed) {
    const std::string part = GetFileNamePart(*proposed);
    name = part.empty() ? *proposed : part;
  } else {
    name = defaultName(image, layout_.Disc(image.discIndex));
  }
  name = platform::upperAscii(discSpelling(name, longNames_));
  if (longNames_) name = capLongName(name);

  auto taken = [&](const std::string& n) {
    for (int i = 0; i < layout_.ImageCount(); ++i)
      if (layout_.Image(i).newName == n) return true;
    return false;
  };
  if (taken(name)) {
    const std::size_t limit = longNames_ ? kLongNameMax - kExtension : kDosBase;
    const auto dot = name.rfind('.');
    std::size_t base = std::min(dot == std::string::npos ? name.size() : dot, limit);
    const std::size_t kept = std::min(base, limit - 4);
    const std::string prefix = name.substr(0, kept);
    const int c1 = kept + 1 < limit && kept < name.size() ? static_cast<unsigned char>(name[kept]) : -1;
    const int c2 = kept + 2 < limit && kept + 1 < name.size() ? static_cast<unsigned char>(name[kept + 1]) : -1;
    int highest = 0;
    for (int i = 0; i < layout_.ImageCount(); ++i) {
      const std::string& other = layout_.Image(i).newName;
      if (i == index || other.compare(0, kept, prefix) != 0 || other.size() < kept) continue;
      int n = tildeNumber(other, kept, 3);
      if (n < 0 && c1 >= 0 && other.size() > kept && static_cast<unsigned char>(other[kept]) == c1) {
        n = tildeNumber(other, kept + 1, 2);
        if (n < 0 && c2 >= 0 && other.size() > kept + 1 && static_cast<unsigned char>(other[kept + 1]) == c2)
          n = tildeNumber(other, kept + 2, 1);
      }
      highest = std::max(highest, n);
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "~%d.PCD", highest + 1);
    const std::size_t suffixLength = std::strlen(suffix);
    if (base + suffixLength - kExtension > limit) base = limit - suffixLength + kExtension;
    name = name.substr(0, base) + suffix;
  }
  image.newName = name;
  return true;
}

std::string CImageNamer::NormalizeName(const std::string& typed, const std::string& extension) const {
  std::string base;
  // Spelled as the disc spells it first, so that the 8.3 cut counts characters.
  const std::string text = discSpelling(typed, longNames_, true);
  if (longNames_) {
    const auto dot = text.rfind('.');
    base = dot != std::string::npos && platform::upperAscii(text.substr(dot + 1)) == platform::upperAscii(extension)
               ? text.substr(0, dot)
               : text;
    return base + "." + extension;
  }
  const auto dot = text.find('.');
  base = dot != std::string::npos && dot <= kDosBase ? text.substr(0, dot) : text.substr(0, kDosBase);
  return platform::upperAscii(base + "." + extension);
}

int CImageNamer::IndexOfNewName(const std::string& name) const {
  if (name.empty()) return 1;
  const std::size_t n = std::min(name.size(), longNames_ ? kLongNameMax : kDosBase);
  for (int i = 0; i < layout_.ImageCount(); ++i)
    if (std::strncmp(layout_.Image(i).newName.c_str(), name.c_str(), n) == 0) return i + 1;
  return 0;
}

bool CImageNamer::RenameImage(std::string& text, int index) {
  if (index < 0 || index >= layout_.ImageCount()) return false;
  CImageInfo& image = layout_.Image(index);
  const std::string old = image.newName;
  bool named;
  if (!text.empty()) {
    const std::string n = NormalizeName(text, "PCD");
    const int found = IndexOfNewName(n);
    if (found == index + 1) return true;
    if (found != 0) {
      show(kNameTakenMessage, {n});
      return false;
    }
    named = MakeUniqueNewName(index, &n);
  } else {
    named = MakeUniqueNewName(index, nullptr);
  }
  if (!named) {
    image.newName = old;
    return false;
  }
  if (!renameIn(old, image.newName)) {
    show(kRenameFailedMessage, {old, image.newName});
    image.newName = old;
    return false;
  }
  if (!text.empty()) text = image.newName;
  return true;
}

void CImageNamer::RenameAll(const std::string& base, const std::function<void(int, int)>& progress) {
  const int count = layout_.ImageCount();
  for (int i = 0; i < count; ++i) {
    if (progress) progress(i, count);
    CImageInfo& image = layout_.Image(i);
    if (!base.empty()) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d.PCD", i + 1);
      const std::string target = platform::upperAscii(discSpelling(base + number, longNames_));
      if (image.newName == target) continue;
      if (const int j = IndexOfNewName(target); j > 0) {
        // Another image holds the name: park it under a temporary one until its own turn.
        char temp[24];
        std::snprintf(temp, sizeof temp, "TEMP%d.TMP", i + 1);
        CImageInfo& holder = layout_.Image(j - 1);
        if (renameIn(holder.newName, temp)) holder.newName = temp;
      }
      if (renameIn(image.newName, target)) image.newName = target;
    } else {
      const std::string old = image.newName;
      MakeUniqueNewName(i, nullptr);
      if (image.newName != old && !renameIn(old, image.newName)) {
        show(kRenameFailedMessage, {old, image.newName});
        image.newName = old;
      }
    }
  }
}

void CImageNamer::ShortenAll() {
  if (longNames_) return;
  for (int i = 0; i < layout_.ImageCount(); ++i) {
    std::string name = layout_.Image(i).newName;
    if (name.empty()) continue;
    MakeDosName(name);
    MakeUniqueNewName(i, &name);
  }
}

}  // namespace photocd
