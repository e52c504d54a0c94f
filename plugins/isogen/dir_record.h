#pragma once
// ISO 9660 directory records with the optional 14-byte CD-ROM XA system-use field: the model
// `CDDirRecord` and the byte windows `FormatDirRec` / `IsoDirRec`.
//
#include <cstdint>
#include <string>

#include "plugins/isogen/format_buf.h"
#include "plugins/isogen/iso_date.h"

namespace fsgen::isogen {

// Byte offsets in a directory record (numbers of two or four bytes: little-endian, then the same
// number big-endian at the `Be` offset). After the identifier: one 0 byte when its length is
// even, then the XA field when the record carries it.
namespace dir_rec {
inline constexpr std::uint16_t kRecordLength = 0;
inline constexpr std::uint16_t kExtAttrLength = 1;
inline constexpr std::uint16_t kExtent = 2;
inline constexpr std::uint16_t kExtentBe = 6;
inline constexpr std::uint16_t kDataLength = 10;
inline constexpr std::uint16_t kDataLengthBe = 14;
inline constexpr std::uint16_t kYear = 18;  // year - 1900
inline constexpr std::uint16_t kMonth = 19;
inline constexpr std::uint16_t kDay = 20;
inline constexpr std::uint16_t kHour = 21;
inline constexpr std::uint16_t kMinute = 22;
inline constexpr std::uint16_t kSecond = 23;
inline constexpr std::uint16_t kGmtOffset = 24;
inline constexpr std::uint16_t kFlags = 25;  // 0x40 never set
inline constexpr std::uint16_t kFileUnitSize = 26;
inline constexpr std::uint16_t kInterleaveGap = 27;
inline constexpr std::uint16_t kVolumeSequence = 28;
inline constexpr std::uint16_t kVolumeSequenceBe = 30;
inline constexpr std::uint16_t kIdLength = 32;  // an empty identifier is one 0 byte, length 1
inline constexpr std::uint16_t kId = 33;
}  // namespace dir_rec

// The 14-byte XA field's offsets: owner ids 0..3, attributes, the "XA" signature, file number.
namespace xa_field {
inline constexpr std::size_t kAttributes = 4;
inline constexpr std::size_t kSignature = 6;
inline constexpr std::size_t kFileNumber = 8;
}  // namespace xa_field

class ISOGEN_EXPORT CDFileFlags {
 public:
  enum : std::uint16_t { kHidden = 0x01, kDirectory = 0x02, kForm2 = 0x40 };
  virtual ~CDFileFlags() = default;
  bool IsHidden() const { return flags & kHidden; }
  bool IsSubdir() const { return flags & kDirectory; }
  bool IsForm2() const { return flags & kForm2; }
  void SetHidden(int on) { setBit(kHidden, on); }
  void SetSubdir(int on) { setBit(kDirectory, on); }
  // Marks Mode 2 Form 2 data: chooses the XA attributes, never written into the flags byte.
  void SetForm2(int on) { setBit(kForm2, on); }

  std::uint16_t flags = 0;

 private:
  void setBit(std::uint16_t bit, int on) { flags = on ? (flags | bit) : (flags & ~bit); }
};

class ISOGEN_EXPORT CDDirRecord : public CDFileFlags {
 public:
  static constexpr std::uint16_t kXaFieldSize = 14;
  static constexpr std::uint16_t kMaxRecordSize = 255;  // what the length byte can hold

  CDDirRecord();  // empty name, now, volume sequence 1, everything else 0
  CDDirRecord(const std::string& name, std::uint32_t dataLength, std::uint16_t packedDate, std::uint16_t packedTime,
              std::int16_t gmtOffset, std::uint16_t flags, std::uint32_t extent, std::uint16_t extAttrLength,
              std::uint16_t volumeSequence);
  CDDirRecord(const CDDirRecord&) = default;
  CDDirRecord& operator=(const CDDirRecord&) = default;
  ~CDDirRecord() override = default;

  const std::string& GetFileName() const { return name; }

  // kId + n (n taken as 1 when 0 or 1), + 1 when n is even, + 14 with the XA field.
  static std::uint16_t dirRecordSize(std::size_t idLength, bool xa);
  std::uint16_t GetDirRecordSize(std::size_t idLength) const { return dirRecordSize(idLength, xa); }
  std::uint16_t GetDirRecordSize(const std::string& id) const { return dirRecordSize(id.size(), xa); }
  // The '.' and '..' records of a directory: 68, or 96 with the XA field.
  std::uint16_t GetEmptyDirFileSize() const { return static_cast<std::uint16_t>(2 * dirRecordSize(1, xa)); }
  // Sets the name and XA switch and the record size that goes with them (single-byte identifiers).
  void SetNameAndSize(const std::string& id, bool withXa);

  std::string name;  // as stored: "NAME.EXT;1", a directory name, or one byte 0 / 1 for '.' / '..'
  CDFileTime time;
  std::uint8_t fileUnitSize = 0;
  std::uint32_t dataLength = 0;
  std::uint32_t extent = 0;
  std::uint16_t volumeSequence = 1;
  std::uint16_t extAttrLength = 0;
  std::uint16_t recordSize = 0;  // written into dir_rec::kRecordLength
  std::uint16_t idLength = 0;    // dir_rec::kIdLength as read back from a disc
  std::uint16_t interleaveGap = 0;
  int xa = 0;  // the record carries the XA field
  std::uint8_t xaFileNumber = 0;
};

// The 14-byte XA field: owner ids 0, attributes (8D 55 directory, 11 11 Form 2 file, 09 11 Form 1
// file), "XA", file number, 5 zero bytes.
ISOGEN_EXPORT void encodeXaField(std::uint8_t* field14, std::uint16_t flags, std::uint8_t fileNumber);

class ISOGEN_EXPORT FormatDirRec : public FormatBuf {
 public:
  using FormatBuf::FormatBuf;
  bool IsXA() const { return xa_; }
  void SetXA(int on) { xa_ = on; }

  virtual std::string GetFileId() const = 0;      // as stored; '.' and '..' give "\0" and "\1"
  virtual std::uint8_t GetGmtValue() const = 0;   // dir_rec::kGmtOffset, zero-extended
  virtual std::uint8_t GetFileFlags() const = 0;  // dir_rec::kFlags
  virtual void SetFileId(const std::string& id) = 0;
  virtual void SetGmtValue(std::uint8_t v) = 0;
  virtual void SetFileFlags(std::uint8_t flags) = 0;

  // Writes the record into the window (cleared first); the window takes the record's XA switch.
  // False, with the window cleared, when the record cannot be written whole: the window is too
  // short, the record size exceeds 255, or the identifier and XA field do not fit in it.
  bool operator<<(const CDDirRecord& rec);
  // Reads a record from the window (numbers from the little-endian halves unless bigEndian).
  // False, leaving `rec` untouched, when the window is not valid.
  bool SetDirRec(CDDirRecord& rec, int bigEndian) const;

 private:
  int xa_ = 0;
};

class ISOGEN_EXPORT IsoDirRec : public FormatDirRec {
 public:
  using FormatDirRec::FormatDirRec;
  std::string GetFileId() const override;
  std::uint8_t GetGmtValue() const override { return GetByte(dir_rec::kGmtOffset); }
  std::uint8_t GetFileFlags() const override { return GetByte(dir_rec::kFlags); }
  // At most 255 bytes of the identifier are written.
  void SetFileId(const std::string& id) override;
  void SetGmtValue(std::uint8_t v) override { SetByte(dir_rec::kGmtOffset, v); }
  void SetFileFlags(std::uint8_t flags) override { SetByte(dir_rec::kFlags, flags & ~CDFileFlags::kForm2); }
};

}  // namespace fsgen::isogen
