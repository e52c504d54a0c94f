#pragma once
// Disc names under the ISO 9660 generator's file-name conventions.
//
// Names are UTF-8 inside the program. The character tables are byte tables, as on the disc:
//   - ISO (A-Z, 0-9, '_'): a lower-case a-z becomes its capital; any other character outside the
//     table becomes one '_' — a multi-byte UTF-8 character counts as one character here.
//   - MS-DOS (33-255 except " * , . / : ; < = > ? [ \ ]) and relaxed long names (the same plus the
//     blank): bytes of a well-formed UTF-8 character are all above 127 and are kept as they are;
//     a byte that is not part of a well-formed character becomes '_', so names stay valid UTF-8.
// Lengths (8.3, 29/30 for long names) count characters: the disc spells each in one byte of its
// code page (oem_text.h), and a byte that is no UTF-8 becomes one '_'. Upper-casing changes a-z
// only.
#include <cstdint>
#include <string>

#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT CDFnameErrors {
 public:
  enum : int { kNameTooLong = 0x01, kCharsReplaced = 0x02, kVersionInvalid = 0x04 };
  virtual ~CDFnameErrors() = default;
  bool WasNameTooLong() const { return flags_ & kNameTooLong; }
  bool WereCharsReplaced() const { return flags_ & kCharsReplaced; }
  bool WasVersionInvalid() const { return flags_ & kVersionInvalid; }
  // Each sets or clears its bit and answers the bit's previous state.
  bool SetNameTooLong(int on) { return setBit(kNameTooLong, on); }
  bool SetCharsReplaced(int on) { return setBit(kCharsReplaced, on); }
  bool SetVersionInvalid(int on) { return setBit(kVersionInvalid, on); }
  void ResetErrors() { flags_ = 0; }
  int flags() const { return flags_; }

 private:
  bool setBit(int bit, int on);
  int flags_ = 0;
};

// Flag bits of `CDFileName::NewFileName`.
enum NameFlags : std::uint16_t {
  kNameLong = 0x01,          // base + extension at most 29 (30 with the '.'), instead of 8.3
  kNameUpper = 0x02,         // upper-case base and extension
  kNameIsoChars = 0x04,      // `OnlyIsoChars`
  kNameDosChars = 0x08,      // `OnlyDosChars`
  kNameVersionOk = 0x10,     // a version number is allowed
  kNameRelaxedChars = 0x20,  // `OnlyIsoLevel2RelaxedChars`
};

class ISOGEN_EXPORT CDFileName {
 public:
  CDFileName() = default;
  CDFileName(const std::string& text, std::int16_t version, std::uint16_t flags);
  CDFileName(const CDFileName& o);  // name, version and length; errors cleared
  CDFileName& operator=(const CDFileName&) = default;
  virtual ~CDFileName() = default;

  virtual void Hook() {}
  virtual std::uint16_t GetLength() const { return length_; }
  // Base name and, when there is one, '.' and extension; never the version.
  virtual std::string& GetFileName(std::string& out) const;
  // Builds the name; 1 when nothing had to change, else 0 with the error bits telling why.
  virtual int NewFileName(const std::string& text, std::int16_t version, std::uint16_t flags);

  std::string fileName() const { return name_; }
  std::int16_t version() const { return version_; }
  const CDFnameErrors& errors() const { return errors_; }

  // In-place filters; 1 when nothing had to change, else 0.
  static int OnlyIsoChars(std::string& s);
  static int OnlyDosChars(std::string& s);
  static int OnlyIsoLevel2RelaxedChars(std::string& s);
  // Cuts the name at its first ';' (answering the number after it, 0 without one), then splits
  // off what follows its last '.' into `extension`.
  static void GetFileNameComponents(std::string& name, std::string& extension, std::int16_t* version);

 private:
  CDFnameErrors errors_;
  std::string name_;
  std::int16_t version_ = 0;
  std::uint16_t length_ = 0;
};

// Cuts `s` to at most `maxBytes` bytes without splitting a UTF-8 character (texts kept in
// buffers of bytes).
ISOGEN_EXPORT void cutUtf8(std::string& s, std::size_t maxBytes);
// Characters of a name as the length rules count them, and `s` cut to at most `maxChars` of them.
ISOGEN_EXPORT std::size_t nameChars(const std::string& s);
ISOGEN_EXPORT void cutChars(std::string& s, std::size_t maxChars);

// The version after a ';' as atoi reads it, kept inside 16 bits: anything out of range reads as
// -1 (invalid).
ISOGEN_EXPORT std::int16_t parseFileVersion(const std::string& digits);
// Decimal digits of a non-negative number (one for 0).
ISOGEN_EXPORT int decimalDigits(int v);

}  // namespace fsgen::isogen
