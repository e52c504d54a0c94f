#pragma once
// Readers of a recorded session's ISO 9660 structures: the volume descriptor set (`VdFromCD`),
// one path table (`PathTableFromCD`) and the records of directory blocks (`DirFileFromCD`). They
// read 2048-byte disc blocks through a `CDBlockReader` (a recorder or CD-ROM device, or the
// layout's disc model) and decode them with the byte windows of volume_descriptor.h,
// path_table.h and dir_record.h, so the joliet generator reads its own structures by handing in
// its windows.
//
// Nothing on the disc is trusted: every record is decoded inside its block or table, and a
// reader that meets a failed read or a record that runs past its bounds says so (`Failed`) and
// gives no more records. One thread at a time; a reader borrows its device or disc, which must
// outlive it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/isogen/dir_record.h"
#include "plugins/isogen/path_table.h"
#include "plugins/isogen/volume_descriptor.h"

namespace engine {
class DiscDescriptorBase;
}
namespace device {
class TargetDevice;
}  // namespace device

namespace fsgen::isogen {

inline constexpr std::uint32_t kDiscBlockSize = 2048;

// A source of 2048-byte disc blocks.
class ISOGEN_EXPORT CDBlockReader {
 public:
  virtual ~CDBlockReader() = default;
  // `count` blocks from `first` into `buffer` (count × 2048 bytes): 1 success, 0 failure.
  virtual int ReadBlocks(std::uint32_t first, std::uint32_t count, void* buffer) = 0;
};

// Reads through a recorder or CD-ROM device (TargetDevice::Read); a null device fails every read.
class ISOGEN_EXPORT DeviceBlockReader final : public CDBlockReader {
 public:
  explicit DeviceBlockReader(device::TargetDevice* device) : device_(device) {}
  int ReadBlocks(std::uint32_t first, std::uint32_t count, void* buffer) override;

 private:
  device::TargetDevice* device_;
};

// Reads through the layout's disc model (DiscDescriptorBase::ReadBlocks); a null disc fails.
class ISOGEN_EXPORT DiscBlockReader final : public CDBlockReader {
 public:
  explicit DiscBlockReader(engine::DiscDescriptorBase* disc) : disc_(disc) {}
  int ReadBlocks(std::uint32_t first, std::uint32_t count, void* buffer) override;

 private:
  engine::DiscDescriptorBase* disc_;
};

// The volume descriptor set of a session. The constructor scans the set from the session's
// block 16: it counts primary, supplementary and terminator descriptors and notes the first
// supplementary descriptor and terminator, until a block that is not "CD001", a descriptor of
// another type, or a failed read ends the scan.
class ISOGEN_EXPORT VdFromCD {
 public:
  VdFromCD(device::TargetDevice* device, std::uint32_t sessionStart);
  VdFromCD(engine::DiscDescriptorBase* disc, std::uint32_t sessionStart);
  VdFromCD(std::unique_ptr<CDBlockReader> reader, std::uint32_t sessionStart);
  virtual ~VdFromCD() = default;
  VdFromCD(const VdFromCD&) = delete;
  VdFromCD& operator=(const VdFromCD&) = delete;

  virtual bool IsValid() const { return true; }  // the block buffer always exists
  // Clears the buffer and reads that block into it: 1 on success, 0 on failure (buffer cleared).
  int ReadVdFromCD(std::uint32_t block);
  // Decode the buffer; false when the window is not valid.
  bool SetVd(CDIsoVdHdr& header) const;
  bool SetVd(CDIsoPrimaryVd& vd, int bigEndian) const;
  virtual bool SetVd(CDIsoSupplimentVd& vd, int bigEndian) const;
  bool SetVd(CDIsoTerminatorVd& vd) const;

  std::uint32_t startBlock() const { return startBlock_; }                  // session start + 16
  std::uint32_t firstSupplementary() const { return firstSupplementary_; }  // 0: none
  std::uint32_t firstTerminator() const { return firstTerminator_; }        // 0: none
  std::uint16_t primaryCount() const { return primaryCount_; }
  std::uint16_t supplementaryCount() const { return supplementaryCount_; }
  std::uint16_t terminatorCount() const { return terminatorCount_; }
  CDVdFmt startFormat() const { return startFormat_; }  // of the block at the start; 2 until read
  const std::uint8_t* block() const { return buffer_.data(); }

 protected:
  std::uint8_t* block() { return buffer_.data(); }
  CDBlockReader& reader() { return *reader_; }

 private:
  void scan();

  std::uint32_t startBlock_;
  std::uint32_t firstSupplementary_ = 0;
  std::uint32_t firstTerminator_ = 0;
  std::uint16_t primaryCount_ = 0, supplementaryCount_ = 0, terminatorCount_ = 0;
  CDVdFmt startFormat_ = kVdFmtOther;
  std::unique_ptr<CDBlockReader> reader_;
  std::array<std::uint8_t, kDiscBlockSize> buffer_{};
};

// One path table, read block by block from a byte position that may lie inside its first block
// (512- and 1024-byte logical blocks). Records may cross block ends; each is returned whole.
class ISOGEN_EXPORT PathTableFromCD {
 public:
  // `window` decodes a record (a TypeL_IsoPtRec for type L, a TypeM_IsoPtRec for type M).
  PathTableFromCD(std::unique_ptr<CDBlockReader> reader, std::unique_ptr<FormatPtRec> window, std::uint32_t startBlock,
                  std::uint16_t byteOffset, std::uint32_t tableSize, CDPtType type);
  // ISO 9660 windows of the table's type.
  PathTableFromCD(device::TargetDevice* device, std::uint32_t startBlock, std::uint16_t byteOffset,
                  std::uint32_t tableSize, CDPtType type);
  virtual ~PathTableFromCD() = default;
  PathTableFromCD(const PathTableFromCD&) = delete;
  PathTableFromCD& operator=(const PathTableFromCD&) = delete;

  // Restarts at another table; a table of the other type gets a window of its byte order.
  void ReSetEveryThing(std::uint32_t startBlock, std::uint16_t byteOffset, std::uint32_t tableSize, CDPtType type);
  // Table bytes remain and nothing has failed.
  bool HasMore() const { return !failed_ && remaining_ > 0; }
  // The next record, its byte position on the disc and its number (1 for the first, the root).
  // When no complete record can be had (a failed read, a record running past the end of the
  // table) the record is empty and `Failed` turns true.
  PathTableFromCD& GetPtRecordInSequence(CDPtRecord& rec, std::uint64_t& bytePosition, std::uint32_t& sequence);
  bool Failed() const { return failed_; }

 protected:
  // A window of the other byte order after a change of type; joliet overrides it.
  virtual std::unique_ptr<FormatPtRec> MakeWindow(CDPtType type) const;

 private:
  bool fill(std::size_t needed);

  static constexpr std::size_t kMaxRecord = 8 + 255 + 1;
  std::unique_ptr<CDBlockReader> reader_;
  std::unique_ptr<FormatPtRec> window_;
  CDPtType type_;
  std::vector<std::uint8_t> buffer_;  // table bytes read and not yet returned, from readPos_
  std::size_t readPos_ = 0;
  std::size_t available_ = 0;
  std::uint32_t nextBlock_ = 0;
  std::uint16_t leadingOffset_ = 0;  // dropped after the first read
  std::uint32_t unread_ = 0;         // table bytes not yet read from the disc
  std::uint32_t remaining_ = 0;      // table bytes not yet returned
  std::uint64_t tableStart_ = 0;     // byte position of the table on the disc
  std::uint32_t tableSize_ = 0;
  std::uint32_t counter_ = 0;
  bool failed_ = false;
};

// The directory records of one 2048-byte block, or of a byte range inside it (a directory of
// 512- or 1024-byte logical blocks need not start or end on a block boundary). The caller starts
// the reader again at each further block of a directory.
class ISOGEN_EXPORT DirFileFromCD {
 public:
  static constexpr std::uint16_t kMinRecordSize = 34;  // 33 bytes and a one-byte identifier

  // `window` decodes a record (an IsoDirRec; joliet hands in its own).
  DirFileFromCD(std::unique_ptr<CDBlockReader> reader, std::unique_ptr<FormatDirRec> window, std::uint32_t block);
  DirFileFromCD(device::TargetDevice* device, std::uint32_t block);  // IsoDirRec
  virtual ~DirFileFromCD() = default;
  DirFileFromCD(const DirFileFromCD&) = delete;
  DirFileFromCD& operator=(const DirFileFromCD&) = delete;

  // Restarts at another block, reading the records that lie in bytes [begin, end) of it.
  void ReSetEveryThing(std::uint32_t block, std::uint16_t begin = 0, std::uint16_t end = kDiscBlockSize);
  // Reads the block when not yet read, skips the zero bytes of block padding, and answers
  // whether a record follows. False after a failure.
  bool HasMore();
  // The record at the current position, its byte position on the disc and its number. False, with
  // `Failed` true, for a record whose length is below 34 bytes, whose identifier runs past its
  // length, or which runs past the range; false at the end of the range.
  bool GetDirRecordInSequence(CDDirRecord& rec, std::uint64_t& bytePosition, std::uint32_t& sequence);
  bool Failed() const { return failed_; }
  bool IsValid() const { return window_ != nullptr; }

 private:
  std::unique_ptr<CDBlockReader> reader_;
  std::unique_ptr<FormatDirRec> window_;
  std::array<std::uint8_t, kDiscBlockSize> buffer_{};
  std::uint32_t block_ = 0;
  std::uint16_t pos_ = 0;
  std::uint16_t end_ = kDiscBlockSize;
  bool read_ = false;
  bool failed_ = false;
  std::uint32_t counter_ = 0;
};

}  // namespace fsgen::isogen
