#pragma once
// The Joliet hierarchy's on-disc records: isogen's windows with UCS-2 (big-endian) texts.
//
// Identifiers of directory and path-table records: one unit per character, no terminator; the
// one-byte identifiers 0 and 1 ('.' and '..') and the empty identifier stay single bytes and read
// back as empty texts. Identifier fields of the supplementary descriptor: the characters and one
// zero unit, the rest of the field 0x20 bytes; a text longer than the field holds (15, 63 or 17
// characters) is cut, and nothing beyond the field is written. Reading drops trailing blanks.
#include <string>

#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/path_table.h"
#include "plugins/isogen/session_import.h"
#include "plugins/isogen/session_reader.h"
#include "plugins/isogen/volume_descriptor.h"
#include "plugins/joliet/joliet_export.h"

namespace fsgen::joliet {

// At most this many UCS-2 units go into a record identifier (the length byte holds 255 bytes).
inline constexpr std::size_t kMaxIdUnits = 127;

// Bytes of a record identifier for `name` as the Joliet records write it.
JOLIET_EXPORT std::size_t jolietIdBytes(const std::string& name);

class JOLIET_EXPORT JolietDirRec : public isogen::IsoDirRec {
 public:
  using IsoDirRec::IsoDirRec;
  std::string GetFileId() const override;
  void SetFileId(const std::string& id) override;
};

class JOLIET_EXPORT TypeL_JolietPtRec : public isogen::TypeL_IsoPtRec {
 public:
  using TypeL_IsoPtRec::TypeL_IsoPtRec;
  std::string GetDirId() const override;
  void SetDirId(const std::string& id) override;
};

class JOLIET_EXPORT TypeM_JolietPtRec : public isogen::TypeM_IsoPtRec {
 public:
  using TypeM_IsoPtRec::TypeM_IsoPtRec;
  std::string GetDirId() const override;
  void SetDirId(const std::string& id) override;
};

class JOLIET_EXPORT FormatJolietSupplimentVd : public isogen::FormatIsoSupplimentVd {
 public:
  using FormatIsoSupplimentVd::FormatIsoSupplimentVd;
  std::string GetSystemId() const override { return getUcs2(8, 32); }
  std::string GetVolumeId() const override { return getUcs2(40, 32); }
  std::string GetVolumeSetId() const override { return getUcs2(190, 128); }
  std::string GetPublisherId() const override { return getUcs2(318, 128); }
  std::string GetPreparerId() const override { return getUcs2(446, 128); }
  std::string GetApplicationId() const override { return getUcs2(574, 128); }
  std::string GetCopyrightFileId() const override { return getUcs2(702, 37); }
  std::string GetAbstractFileId() const override { return getUcs2(739, 37); }
  std::string GetBiblioFileId() const override { return getUcs2(776, 37); }
  void SetSystemId(const std::string& s) override { setUcs2(8, 32, s); }
  void SetVolumeId(const std::string& s) override { setUcs2(40, 32, s); }
  void SetVolumeSetId(const std::string& s) override { setUcs2(190, 128, s); }
  void SetPublisherId(const std::string& s) override { setUcs2(318, 128, s); }
  void SetPreparerId(const std::string& s) override { setUcs2(446, 128, s); }
  void SetApplicationId(const std::string& s) override { setUcs2(574, 128, s); }
  void SetCopyrightFileId(const std::string& s) override { setUcs2(702, 37, s); }
  void SetAbstractFileId(const std::string& s) override { setUcs2(739, 37, s); }
  void SetBiblioFileId(const std::string& s) override { setUcs2(776, 37, s); }

 private:
  void setUcs2(std::uint16_t offset, std::uint16_t width, const std::string& text);
  std::string getUcs2(std::uint16_t offset, std::uint16_t width) const;
};

// A session's descriptor set, decoding a supplementary descriptor through the Joliet window.
class JOLIET_EXPORT JolietVdFromCD : public isogen::VdFromCD {
 public:
  using VdFromCD::SetVd;
  using VdFromCD::VdFromCD;
  // False, leaving the model as it was, when the window is not valid.
  bool SetVd(isogen::CDIsoSupplimentVd& vd, int bigEndian) const override;
};

// Whether escape sequences name a Joliet level ("%/@", "%/C" or "%/E").
JOLIET_EXPORT bool isJolietEscape(const std::string& escapeSequences);

// How the session import reads a Joliet hierarchy: its path-table and directory windows, and
// names that arrive as UTF-8 already.
JOLIET_EXPORT isogen::SessionImport::Decoders jolietDecoders();

}  // namespace fsgen::joliet
