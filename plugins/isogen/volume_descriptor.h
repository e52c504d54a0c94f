#pragma once
// ISO 9660 volume descriptors: the models (`CDIsoPrimaryVd`, `CDIsoSupplimentVd`,
// `CDIsoTerminatorVd`) and the 2048-byte windows that lay them into a block or read them back.
//
// Volume descriptor block, offsets from 0 (every byte not named stays 0):
//     0 type              1 "CD001"            6 version            7 volume flags (supplementary)
//     8 system id (32)   40 volume id (32)    80 volume space size, u32 LE then BE
//    88 escape sequences (32, supplementary)  120 volume set size, u16 LE+BE
//   124 volume sequence number, u16 LE+BE     128 logical block size, u16 LE+BE
//   132 path table size, u32 LE+BE            140 type L table (LE)  144 optional type L (LE)
//   148 type M table (BE)  152 optional type M (BE)                  156 root record (34 bytes)
//   190 volume set id (128)  318 publisher (128)  446 data preparer (128)  574 application (128)
//   702 copyright file (37)  739 abstract file (37)  776 bibliographic file (37)
//   813 creation  830 modification  847 expiration  864 effective date (17 each)
//   881 file structure version       1024 "CD-XA001" on an XA volume
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/format_buf.h"
#include "plugins/isogen/iso_date.h"

namespace fsgen::isogen {

inline constexpr std::uint16_t kVdBlockSize = 2048;

enum CDVdType : int {
  kVdBoot = 0,
  kVdPrimary = 1,
  kVdSupplementary = 2,
  kVdPartition = 3,
  kVdOther = 254,
  kVdTerminator = 255
};
enum CDVdFmt : int { kVdFmtIso9660 = 0, kVdFmtOther = 2 };

struct ISOGEN_EXPORT CDIsoVdHdr {
  CDVdType type = kVdPrimary;
  CDVdFmt format = kVdFmtIso9660;
  std::uint16_t version = 1;
};

struct ISOGEN_EXPORT CDIsoTerminatorVd {
  CDIsoVdHdr header{kVdTerminator, kVdFmtIso9660, 1};
};

// Character filters of the identifier setters: upper-case each character, keep it when it is in
// the set, drop it otherwise, until `maxKept` characters are kept. Non-ASCII bytes are dropped.
ISOGEN_EXPORT std::string filterDChars(std::string_view text, std::size_t maxKept);  // A-Z 0-9 _
ISOGEN_EXPORT std::string filterAChars(std::string_view text, std::size_t maxKept);  // + blank !"%&'()*+,-./:;<=>?

class ISOGEN_EXPORT CDIsoPrimaryVd {
 public:
  explicit CDIsoPrimaryVd(CDVdFmt format = kVdFmtIso9660);
  CDIsoPrimaryVd(const CDIsoPrimaryVd&) = default;
  CDIsoPrimaryVd& operator=(const CDIsoPrimaryVd&) = default;
  virtual ~CDIsoPrimaryVd() = default;

  virtual void SetTypeLPathTableLBN(std::uint32_t location, std::uint32_t optional);
  virtual void SetTypeMPathTableLBN(std::uint32_t location, std::uint32_t optional);

  void SetSystemId(std::string_view s) { systemId = filterAChars(s, 32); }
  void SetVolumeId(std::string_view s) { volumeId = filterDChars(s, 32); }
  void SetVolumeSetId(std::string_view s) { volumeSetId = filterDChars(s, 128); }
  void SetPublisherId(std::string_view s) { publisherId = filterAChars(s, 128); }
  void SetPreparerId(std::string_view s) { preparerId = filterAChars(s, 128); }
  void SetApplicationId(std::string_view s) { applicationId = filterAChars(s, 128); }
  // Long-name length rule, version dropped, characters and case unchanged.
  void SetCopyrightFileId(std::string_view s);
  void SetAbstractFileId(std::string_view s);
  void SetBiblioFileId(std::string_view s);
  // Copies the record and empties its name.
  void SetRootDir(const CDDirRecord& rec);
  const std::string& GetBiblioFileId() const { return biblioFileId; }

  CDIsoVdHdr header;
  std::string systemId, volumeId;
  std::uint32_t volumeSpaceSize = 0;  // blocks
  std::uint16_t volumeSetSize = 1, volumeSequenceNumber = 1, logicalBlockSize = 2048;
  std::uint32_t pathTableSize = 0;  // bytes
  std::uint32_t typeLTable = 0, optTypeLTable = 0, typeMTable = 0, optTypeMTable = 0;
  CDDirRecord rootDir;
  std::string volumeSetId, publisherId, preparerId, applicationId;
  std::string copyrightFileId, abstractFileId, biblioFileId;
  CDVdDate creationDate{1}, modificationDate{1}, expirationDate{0}, effectiveDate{0};
  std::uint16_t fileStructureVersion = 1;
  int xa = 0;  // 1 marks a CD-ROM XA volume
};

class ISOGEN_EXPORT CDIsoSupplimentVd : public CDIsoPrimaryVd {
 public:
  explicit CDIsoSupplimentVd(CDVdFmt format = kVdFmtIso9660);
  std::uint8_t volumeFlags = 0;
  std::string escapeSequences;
};

class ISOGEN_EXPORT FormatVd : public FormatBuf {
 public:
  using FormatBuf::FormatBuf;
  bool IsValid() const override { return data() != nullptr && length() >= kVdBlockSize; }
  virtual CDVdType GetType() const = 0;
  virtual CDVdFmt GetFormat() const = 0;
  virtual std::uint16_t GetVersion() const = 0;
};

class ISOGEN_EXPORT FormatIsoVd : public FormatVd {
 public:
  using FormatVd::FormatVd;
  CDVdType GetType() const override;   // 0, 1, 2, 3, 255 as they are; anything else 254
  CDVdFmt GetFormat() const override;  // "CD001" at 1-5: 0, else 2
  std::uint16_t GetVersion() const override { return GetByte(6); }
  bool SetVd(CDIsoVdHdr& header) const;  // false when the window is not valid

 protected:
  void writeHeader(const CDIsoVdHdr& header);
};

class ISOGEN_EXPORT FormatIsoPrimeVd : public FormatIsoVd {
 public:
  using FormatIsoVd::FormatIsoVd;
  virtual std::string GetSystemId() const { return getText(8, 32); }
  virtual std::string GetVolumeId() const { return getText(40, 32); }
  virtual std::string GetVolumeSetId() const { return getText(190, 128); }
  virtual std::string GetPublisherId() const { return getText(318, 128); }
  virtual std::string GetPreparerId() const { return getText(446, 128); }
  virtual std::string GetApplicationId() const { return getText(574, 128); }
  virtual std::string GetCopyrightFileId() const { return getText(702, 37); }
  virtual std::string GetAbstractFileId() const { return getText(739, 37); }
  virtual std::string GetBiblioFileId() const { return getText(776, 37); }
  // Write the fields as given, without filtering.
  virtual void SetSystemId(const std::string& s) { setText(8, 32, s); }
  virtual void SetVolumeId(const std::string& s) { setText(40, 32, s); }
  virtual void SetVolumeSetId(const std::string& s) { setText(190, 128, s); }
  virtual void SetPublisherId(const std::string& s) { setText(318, 128, s); }
  virtual void SetPreparerId(const std::string& s) { setText(446, 128, s); }
  virtual void SetApplicationId(const std::string& s) { setText(574, 128, s); }
  virtual void SetCopyrightFileId(const std::string& s) { setText(702, 37, s); }
  virtual void SetAbstractFileId(const std::string& s) { setText(739, 37, s); }
  virtual void SetBiblioFileId(const std::string& s) { setText(776, 37, s); }

  // Clears the block and lays the model into it; false when the window is not valid.
  bool operator<<(const CDIsoPrimaryVd& vd);
  // Fills the model (identifiers through its filtering setters); the XA switch is not read.
  bool SetVd(CDIsoPrimaryVd& vd, int bigEndian) const;
  using FormatIsoVd::SetVd;
};

class ISOGEN_EXPORT FormatIsoSupplimentVd : public FormatIsoPrimeVd {
 public:
  using FormatIsoPrimeVd::FormatIsoPrimeVd;
  std::uint8_t GetVolumeFlags() const { return GetByte(7); }
  void SetVolumeFlags(std::uint8_t v) { SetByte(7, v); }
  std::string GetEscapeSequences() const { return getText(88, 32); }
  // The sequences, then zeros to the end of the field (not blanks: readers take a blank for the
  // start of another sequence).
  void SetEscapeSequences(const std::string& s);

  bool operator<<(const CDIsoSupplimentVd& vd);
  bool SetVd(CDIsoSupplimentVd& vd, int bigEndian) const;
  using FormatIsoPrimeVd::SetVd;
};

class ISOGEN_EXPORT FormatIsoTermVd : public FormatIsoVd {
 public:
  using FormatIsoVd::FormatIsoVd;
  bool operator<<(const CDIsoTerminatorVd& vd);  // bytes 0-6 only; the caller clears the block
  bool SetVd(CDIsoTerminatorVd& vd) const { return FormatIsoVd::SetVd(vd.header); }
};

}  // namespace fsgen::isogen
