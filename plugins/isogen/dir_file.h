#pragma once
// Writers of directory files: records are collected into 2048-byte blocks and handed out whole.
// A record never crosses a block; in Mode 2 (XA) every block is preceded by its subheader.
//
// Sizes given to `StartNewDirFile` are what the layout pass computes: the record bytes plus the
// unused tails of every block but the last, so the remaining count reaches 0 with the last record.
// One thread at a time; the record window must outlive the writer.
#include <cstdint>
#include <vector>

#include "plugins/isogen/dir_record.h"

namespace fsgen::isogen {

enum class CDDirType : int { iso = 0 };
enum class CDDirMode : int { writing = 0, reading = 1 };

class ISOGEN_EXPORT CDDirFile {
 public:
  static constexpr std::uint16_t kBlockSize = 2048;

  CDDirFile(CDDirType type, CDDirMode mode, FormatDirRec* window, int xa);
  CDDirFile(const CDDirFile&) = delete;
  CDDirFile& operator=(const CDDirFile&) = delete;
  virtual ~CDDirFile() = default;

  // Write answers the bytes written; Read the bytes now valid in the block (0 none, −1 error).
  virtual std::uint16_t Write(const char* bytes, std::uint16_t n) = 0;
  virtual int Read() { return 0; }
  virtual int Open() { return 0; }
  virtual int Close(void*) { return 0; }

  // Appends one record (writing mode). A record that does not fit in the current block starts
  // the next one. After any failure the writer is in error and further records are dropped.
  CDDirFile& operator<<(const CDDirRecord& rec);
  // Writes the current block when it holds anything; 0 after a short write, else 1.
  int Flush();
  // Reads the next record (reading mode); an all-zero record when none is left.
  CDDirFile& operator>>(CDDirRecord& rec);

  bool IsXA() const { return xa_; }
  CDDirType type() const { return type_; }
  std::uint32_t HowMuchLeft() const { return remaining_; }
  void SetRemainder(std::uint32_t n) { remaining_ = n; }
  bool hasError() const { return error_; }
  std::uint32_t bytesHandedOut() const { return handedOut_; }

 protected:
  // Writes the subheader of the next block; true when all 8 bytes were written.
  bool writeSubheader(std::uint8_t submode);
  // The block buffer, for a `Read` that fills it.
  std::uint8_t* blockData() { return block_.data(); }
  void setError() { error_ = true; }

 private:
  bool error_ = false;
  std::uint16_t bytesLeft_ = kBlockSize;
  std::vector<std::uint8_t> block_;
  FormatDirRec* window_;
  CDDirType type_;
  CDDirMode mode_;
  std::uint32_t handedOut_ = 0;
  std::uint32_t remaining_ = 0;
  std::uint16_t validBytes_ = 0;  // reading: bytes of the block that hold data
  int xa_;
};

// Writes into an image file at a byte offset. The file descriptor is not owned.
class ISOGEN_EXPORT CDDirFileOnDisk : public CDDirFile {
 public:
  CDDirFileOnDisk(int fd, std::int64_t offset, CDDirType type, CDDirMode mode, FormatDirRec* window, int xa);
  ~CDDirFileOnDisk() override;  // flushes a pending block

  std::uint16_t Write(const char* bytes, std::uint16_t n) override;
  // Announces the next directory file and its size; in XA mode writes its first subheader and
  // answers whether that worked, else answers 1.
  int StartNewDirFile(std::uint32_t size);
  std::int64_t offset() const { return offset_; }

 private:
  int fd_;
  std::int64_t offset_;
};

// Writes `n` bytes at `offset` of `fd`, retrying short writes; answers the bytes written.
ISOGEN_EXPORT std::size_t writeAt(int fd, std::int64_t offset, const void* bytes, std::size_t n);

}  // namespace fsgen::isogen
