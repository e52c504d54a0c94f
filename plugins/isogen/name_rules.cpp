#include "plugins/isogen/name_rules.h"

#include <algorithm>
#include <cstring>

#include "plugins/isogen/file_name.h"

namespace fsgen::isogen {
namespace {

bool edgeBlank(const std::string& s) { return !s.empty() && (s.front() == ' ' || s.back() == ' '); }

// A layout name comes from a file system where ';' is an ordinary character: it carries no
// version, and the disc's identifier would take it for one.
bool hasSemicolon(const std::string& s) { return s.find(';') != std::string::npos; }

std::string semicolonsReplaced(std::string s) {
  std::replace(s.begin(), s.end(), ';', '_');
  return s;
}

// The filter of a convention, applied to copies: true when both parts pass unchanged.
bool passes(const std::string& base, const std::string& ext, int (*filter)(std::string&)) {
  std::string b = base, e = ext;
  const int bOk = filter(b);
  const int eOk = filter(e);
  return bOk && eOk;
}

std::uint16_t lengthFlags(FSysType c) {
  return static_cast<std::uint16_t>(kNameVersionOk | (c == kFSysLongNames ? kNameLong : 0));
}

std::uint16_t correctionFlags(FSysType c) {
  switch (c) {
    case kFSysIso9660: return kNameUpper | kNameIsoChars;                    // 0x06
    case kFSysLongNames: return kNameLong | kNameUpper | kNameRelaxedChars;  // 0x23
    default: return kNameUpper | kNameDosChars;                              // 0x0A
  }
}

}  // namespace

int isFileNameValid(const std::string& name, FSysType c) {
  const CDFileName built(name, 0, lengthFlags(c));
  if (name.empty() || hasSemicolon(name)) return 0;
  std::string base = name, ext;
  CDFileName::GetFileNameComponents(base, ext, nullptr);
  // An identifier needs a name or an extension: "." alone would be the folder itself.
  if (base.empty() && ext.empty()) return 0;
  bool ok;
  if (c == kFSysIso9660)
    ok = passes(base, ext, CDFileName::OnlyIsoChars);
  else if (c == kFSysLongNames)
    ok = passes(base, ext, CDFileName::OnlyIsoLevel2RelaxedChars) && !edgeBlank(name);
  else
    ok = passes(base, ext, CDFileName::OnlyDosChars);
  return ok && !built.errors().WasNameTooLong() ? 1 : 0;
}

int isDirNameValid(const std::string& name, FSysType c) {
  const CDFileName built(name, 0, lengthFlags(c));
  // A directory identifier has no version and so no separator: a final '.' would stand in it.
  if (name.empty() || hasSemicolon(name) || name.back() == '.') return 0;
  std::string base = name, ext;
  CDFileName::GetFileNameComponents(base, ext, nullptr);
  // A directory identifier of ISO 9660 characters holds no '.', not even a final one ("NH.").
  if (c == kFSysIso9660)
    return passes(base, "", CDFileName::OnlyIsoChars) && !base.empty() && nameChars(base) <= 8 &&
           name.find('.') == std::string::npos;
  if (c == kFSysLongNames)
    return passes(base, ext, CDFileName::OnlyIsoLevel2RelaxedChars) && !base.empty() &&
           nameChars(base) + nameChars(ext) <= 30 && !edgeBlank(name);
  return passes(base, ext, CDFileName::OnlyDosChars) && !base.empty() && !built.errors().WasNameTooLong();
}

namespace {

// What the build leaves that the convention still refuses: a blank brought to an end by a cut
// becomes '_', and a name left empty (blanks and a dot only) becomes "_".
void finishCorrection(std::string& name, FSysType c) {
  if (c == kFSysLongNames && !name.empty()) {
    if (name.front() == ' ') name.front() = '_';
    if (name.back() == ' ') name.back() = '_';
  }
  if (name.empty() || name == ".") name = "_";
}

}  // namespace

void makeFileNameValid(std::string& name, FSysType c) {
  if (name.empty()) return;
  name = CDFileName(semicolonsReplaced(name), 0, correctionFlags(c)).fileName();
  finishCorrection(name, c);
}

void makeDirNameValid(std::string& name, FSysType c) {
  if (name.empty()) return;
  // A folder needs a name before any extension: the leading '.' of a hidden Linux folder
  // (".config") is a character to replace, not the start of an extension.
  std::string text = semicolonsReplaced(name);
  if (const auto first = text.find_first_not_of(' ');
      first != std::string::npos && text[first] == '.' && text.find('.', first + 1) == std::string::npos)
    text[first] = '_';
  name = CDFileName(text, 0, correctionFlags(c)).fileName();
  if (c == kFSysIso9660) {
    std::string ext;
    CDFileName::GetFileNameComponents(name, ext, nullptr);
  }
  finishCorrection(name, c);
}

int canAddSubDir(std::uint16_t level) { return level >= 1 && level <= 8 ? 1 : 0; }

int nameMaxChars(FSysType c) { return c == kFSysLongNames ? 30 : 11; }

namespace {
std::string compareKey(const std::string& name) {
  std::string key = name;
  const auto dot = name.find('.');
  if (dot == std::string::npos) {
    if (key.size() < 8) key.resize(8, ' ');
  } else if (dot < 8) {  // a base of 8 or more stays uncut
    key = name.substr(0, dot);
    key.resize(8, ' ');
    key += name.substr(dot);
  }
  if (key.size() < 12) key.resize(12, ' ');
  return key;
}
}  // namespace

int CompareIsoNames(const std::string& a, const std::string& b) {
  const std::string ka = compareKey(a), kb = compareKey(b);
  const int r = std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
  if (r != 0) return r < 0 ? -1 : 1;
  if (ka.size() == kb.size()) return 0;
  return ka.size() < kb.size() ? -1 : 1;
}

}  // namespace fsgen::isogen
