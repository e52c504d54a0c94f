#pragma once
// ISO 9660 path-table records: the model `CDPtRecord` and the byte windows for type L
// (little-endian) and type M (big-endian) tables.
//
// Path-table record, offsets from 0:
//   0 identifier length n (1 for the root)   1 extended-attribute length
//   2 extent (LE in type L, BE in type M)    6 parent directory number (likewise)
//   8 identifier (the root's is one 0 byte), then one 0 byte when n is odd.
#include <cstdint>
#include <string>

#include "plugins/isogen/format_buf.h"

namespace fsgen::isogen {

enum class CDPtType : int { typeL = 0, typeM = 1 };

class ISOGEN_EXPORT CDPtRecord {
 public:
  static constexpr std::uint16_t kMaxNameLength = 128;

  CDPtRecord() = default;
  // Sets the identifier length from the name, so the record is ready to write.
  CDPtRecord(const std::string& name, std::uint16_t parentNumber, std::uint16_t extAttrLength, std::uint32_t extent);
  CDPtRecord(const CDPtRecord&) = default;
  CDPtRecord& operator=(const CDPtRecord&) = default;
  virtual ~CDPtRecord() = default;

  virtual std::uint16_t GetRecordSize() const { return GetPtRecordSize(name.size()); }
  const std::string& GetDirectoryName() const { return name; }

  // 8 + n (n taken as 1 when 0 or 1), + 1 when n is odd.
  static std::uint16_t GetPtRecordSize(std::size_t idLength);
  static std::uint16_t GetPtRecordSize(const std::string& id) { return GetPtRecordSize(id.size()); }
  static std::uint16_t GetMaxPtRecordSize() { return GetPtRecordSize(kMaxNameLength); }  // 136

  std::string name;            // empty for the root
  std::uint16_t idLength = 0;  // what the writer sizes the record by; the reader sets it from byte 0
  std::uint16_t extAttrLength = 0;
  std::uint32_t extent = 0;
  std::uint16_t parentNumber = 0;
};

class ISOGEN_EXPORT FormatPtRec : public FormatBuf {
 public:
  using FormatBuf::FormatBuf;
  virtual std::uint8_t GetXARLength() const = 0;
  virtual std::uint32_t GetExtentLBN() const = 0;
  virtual std::uint16_t GetParentEntryNum() const = 0;
  virtual std::uint8_t GetDirIdLength() const = 0;
  virtual std::string GetDirId() const = 0;
  virtual void SetXARLength(std::uint8_t v) = 0;
  virtual void SetExtentLBN(std::uint32_t v) = 0;
  virtual void SetParentEntryNum(std::uint16_t v) = 0;
  virtual void SetDirId(const std::string& id) = 0;

  // Clears the window and writes identifier, extended-attribute length, extent and parent number.
  void operator<<(const CDPtRecord& rec);
  // False, leaving `rec` untouched, when the window is not valid.
  bool SetPtRec(CDPtRecord& rec) const;
};

class ISOGEN_EXPORT IsoPtRec : public FormatPtRec {
 public:
  using FormatPtRec::FormatPtRec;
  std::uint8_t GetXARLength() const override { return GetByte(1); }
  std::uint8_t GetDirIdLength() const override { return GetByte(0); }
  std::string GetDirId() const override;  // empty when the first identifier byte is 0
  void SetXARLength(std::uint8_t v) override { SetByte(1, v); }
  void SetDirId(const std::string& id) override;  // at most 255 bytes
};

class ISOGEN_EXPORT TypeL_IsoPtRec : public IsoPtRec {
 public:
  using IsoPtRec::IsoPtRec;
  std::uint32_t GetExtentLBN() const override { return getLe32(2); }
  std::uint16_t GetParentEntryNum() const override { return getLe16(6); }
  void SetExtentLBN(std::uint32_t v) override { setLe32(2, v); }
  void SetParentEntryNum(std::uint16_t v) override { setLe16(6, v); }
};

class ISOGEN_EXPORT TypeM_IsoPtRec : public IsoPtRec {
 public:
  using IsoPtRec::IsoPtRec;
  std::uint32_t GetExtentLBN() const override { return getBe32(2); }
  std::uint16_t GetParentEntryNum() const override { return getBe16(6); }
  void SetExtentLBN(std::uint32_t v) override { setBe32(2, v); }
  void SetParentEntryNum(std::uint16_t v) override { setBe16(6, v); }
};

}  // namespace fsgen::isogen
