#pragma once
// Writer of one path table (type L or type M). Records may cross 2048-byte blocks; in Mode 2
// (XA) a subheader is inserted before every block of the table.
// One thread at a time; the record window must outlive the writer.
#include <cstdint>
#include <vector>

#include "plugins/isogen/path_table.h"

namespace fsgen::isogen {

enum class CDPtMode : int { writing = 0 };

class ISOGEN_EXPORT CDPtFile {
 public:
  CDPtFile(CDPtType type, CDPtMode mode, FormatPtRec* window, int xa, std::uint32_t tableSize);
  CDPtFile(const CDPtFile&) = delete;
  CDPtFile& operator=(const CDPtFile&) = delete;
  virtual ~CDPtFile() = default;

  virtual std::uint16_t Write(const char* bytes, std::uint16_t n) = 0;  // answers the data bytes written
  virtual int Read() { return 0; }
  virtual int Open() { return 0; }
  virtual int Close(void*) { return 0; }

  // Writes one record, sized by its identifier-length member. A record larger than 136 bytes, one
  // whose identifier does not have that length, or a short write puts the writer in error;
  // records after an error are dropped.
  CDPtFile& operator<<(const CDPtRecord& rec);

  bool IsXA() const { return xa_; }
  CDPtType type() const { return type_; }
  std::uint32_t HowMuchLeft() const { return remaining_; }
  void SetRemainder(std::uint32_t n) { remaining_ = n; }
  bool hasError() const { return error_; }
  std::uint16_t recordCount() const { return counter_ - 1; }

 protected:
  void setError() { error_ = true; }
  std::uint32_t remaining_;
  std::uint32_t written_ = 0;  // data bytes written so far

 private:
  bool error_ = false;
  std::uint16_t maxRecordSize_;
  std::vector<std::uint8_t> record_;
  FormatPtRec* window_;
  std::uint16_t counter_ = 1;
  CDPtType type_;
  CDPtMode mode_;
  std::uint32_t appended_ = 0;
  int xa_;
};

// Writes into an image file at a byte offset. The file descriptor is not owned.
class ISOGEN_EXPORT CDPtFileOnDisk : public CDPtFile {
 public:
  // In XA mode writes the subheader of the table's first block.
  CDPtFileOnDisk(int fd, std::int64_t offset, CDPtType type, CDPtMode mode, FormatPtRec* window, int xa,
                 std::uint32_t tableSize);
  std::uint16_t Write(const char* bytes, std::uint16_t n) override;
  std::int64_t offset() const { return offset_; }

 private:
  bool writePiece(const void* bytes, std::size_t n);
  int fd_;
  std::int64_t offset_;
};

}  // namespace fsgen::isogen
