#pragma once
// Joliet names: up to 64 characters, almost any character, and the name order of a Joliet image.
//
// Names are UTF-8; lengths and cuts count UCS-2 characters (see ucs2.h), never bytes, so a name
// is never cut inside a character. Forbidden are the control characters 0-31 and * / : ; ? \ ;
// a forbidden character, or one that UCS-2 cannot hold, is replaced by '_'.
#include <cstdint>
#include <string>

#include "plugins/isogen/file_name.h"
#include "plugins/joliet/joliet_export.h"

namespace fsgen::joliet {

using isogen::CDFnameErrors;

// Flags of `CDJolietFileName::NewFileName`; other bits are ignored.
enum JolietNameFlags : std::uint16_t {
  kJolietReplaceChars = 0x01,  // replace forbidden characters (and report it)
  kJolietVersionOk = 0x10,     // a version number is allowed
};

class JOLIET_EXPORT CDJolietFileName {
 public:
  static constexpr std::size_t kMaxChars = 64;  // base, '.' and extension
  static constexpr std::size_t kMaxParts = 63;  // base plus extension

  CDJolietFileName() = default;
  CDJolietFileName(const std::string& name, std::int16_t version, std::uint16_t flags);
  virtual ~CDJolietFileName() = default;

  // Characters of the name, plus 1 and the digits of the version when there is one.
  virtual std::uint16_t GetLength() const { return length_; }
  // The name, then ';' and the version when it is not 0.
  virtual std::string& GetFileName(std::string& out) const;
  // Parses the name: blanks at the ends removed, a version after the first ';', the extension
  // after the last '.', over-long names shortened. 1 when nothing had to change, else 0 with the
  // error bits telling why.
  virtual int NewFileName(const std::string& name, std::int16_t version, std::uint16_t flags);

  const std::string& fileName() const { return name_; }
  std::int16_t version() const { return version_; }
  const CDFnameErrors& errors() const { return errors_; }

 private:
  CDFnameErrors errors_;
  std::string name_;
  std::int16_t version_ = 0;
  std::uint16_t length_ = 0;
};

// Replaces every forbidden character (and every character outside UCS-2) by '_'; 1 when nothing
// was replaced.
JOLIET_EXPORT int jolietCharFilter(std::string& s);

// The generator's name operations (UTF-8 names).
JOLIET_EXPORT int isJolietFileNameValid(const std::string& name);
JOLIET_EXPORT int isJolietDirNameValid(const std::string& name);
// Corrects in place: no blanks at the ends, no version, at most 64 characters, '_' for forbidden
// characters, and no trailing '.'.
JOLIET_EXPORT void makeJolietNameValid(std::string& name);
// The same for a directory, which needs a name before any extension: a leading '.' that is the
// name's only one (a hidden Linux folder, ".config") becomes '_'.
JOLIET_EXPORT void makeJolietDirNameValid(std::string& name);

// The entry order of a Joliet image: base (up to the first '.', or the whole name when that dot
// is the ninth character) compared as unsigned bytes, then the extension with its dot; -1, 0, 1.
JOLIET_EXPORT int CompareJolietNames(const std::string& a, const std::string& b);

}  // namespace fsgen::joliet
