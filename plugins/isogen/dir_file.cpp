/*
 * Packs directory records into a 2048-byte block and hands the block on when the next record no
 * longer fits, or reads records back out of such blocks. operator<< lays the record window over
 * the free part of the block, and Flush passes the whole block to the virtual Write. In XA mode
 * StartNewDirFile writes a file's first subheader and Flush those of its later blocks, so
 * StartNewDirFile comes before the records and Flush after them.
 */
#include "plugins/isogen/dir_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plugins/isogen/xa_subheader.h"

namespace fsgen::isogen {

std::size_t writeAt(int fd, std::int64_t offset, const void* bytes, std::size_t n) {
  if (fd < 0 || offset < 0) return 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fd, static_cast<const char*>(bytes) + done, n - done, offset + std::int64_t(done));
    if (w < 0 && errno == EINTR) continue;
    // An error other than an interrupted call, or a write of nothing, ends the loop; the caller
    // sees a count below n.
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return done;
}

CDDirFile::CDDirFile(CDDirType type, CDDirMode mode, FormatDirRec* window, int xa)
    : block_(kBlockSize, 0), window_(window), type_(type), mode_(mode), xa_(xa) {
  if (window_) {
    window_->SetBuffer(block_.data(), kBlockSize);
    window_->SetXA(xa);
  }
}

bool CDDirFile::writeSubheader(std::uint8_t submode) {
  const auto sh = makeSubheader(submode);
  return Write(reinterpret_cast<const char*>(sh.data()), kSubheaderSize) == kSubheaderSize;
}

CDDirFile& CDDirFile::operator<<(const CDDirRecord& rec) {
  if (mode_ != CDDirMode::writing || error_ || !window_) return *this;
  const std::uint16_t size = rec.recordSize;
  if (size == 0 || size > kBlockSize) {
    error_ = true;
    return *this;
  }
  if (size > bytesLeft_ && !Flush()) return *this;
  // The record's own bytes: the rest of the block is zeros already.
  window_->SetBuffer(block_.data() + (kBlockSize - bytesLeft_), size);
  // A refused record leaves its window zeroed and bytesLeft_ as it was, so the records before it
  // can still be flushed.
  if (!(*window_ << rec)) {
    error_ = true;
    return *this;
  }
  bytesLeft_ = static_cast<std::uint16_t>(bytesLeft_ - size);
  remaining_ = remaining_ > size ? remaining_ - size : 0;
  handedOut_ += size;
  return *this;
}

int CDDirFile::Flush() {
  if (bytesLeft_ == kBlockSize) return 1;
  const bool whole = Write(reinterpret_cast<const char*>(block_.data()), kBlockSize) == kBlockSize;
  if (!whole) error_ = true;
  handedOut_ += bytesLeft_;
  // The last block's tail is not in the announced size, so the count stops at 0. With 2096
  // announced and 48-byte records, block one holds 42 records (2016) and a 32-byte tail, leaving
  // 48 and so another subheader; after the 43rd record nothing is left and the last Flush writes
  // none.
  remaining_ = remaining_ > bytesLeft_ ? remaining_ - bytesLeft_ : 0;
  std::memset(block_.data(), 0, kBlockSize);
  bytesLeft_ = kBlockSize;
  if (!whole) return 0;
  if (xa_ && remaining_ > 0 && !writeSubheader(submodeFor(remaining_))) {
    error_ = true;
    return 0;
  }
  return 1;
}

CDDirFile& CDDirFile::operator>>(CDDirRecord& rec) {
  if (mode_ != CDDirMode::reading || !window_) return *this;
  std::uint16_t pos = static_cast<std::uint16_t>(kBlockSize - bytesLeft_);
  const auto skipPadding = [&] {
    while (pos < validBytes_ && block_[pos] == 0) ++pos;
  };
  skipPadding();
  if (pos >= validBytes_) {
    std::memset(block_.data(), 0, kBlockSize);
    const int got = Read();
    validBytes_ = got > 0 ? static_cast<std::uint16_t>(std::min(got, int(kBlockSize))) : 0;
    pos = 0;
    skipPadding();
  }
  const std::uint16_t len = pos < validBytes_ ? block_[pos] : 0;
  // A length that runs past the valid bytes counts as no record. bytesLeft_ then marks the valid
  // data as used up, so the next call asks Read again.
  if (len == 0 || pos + len > validBytes_) {
    static const std::uint8_t zeros[kBlockSize] = {};
    IsoDirRec empty(const_cast<std::uint8_t*>(zeros), kBlockSize);
    empty.SetDirRec(rec, 0);
    bytesLeft_ = static_cast<std::uint16_t>(kBlockSize - validBytes_);
    return *this;
  }
  window_->SetBuffer(block_.data() + pos, len);
  window_->SetDirRec(rec, 0);
  bytesLeft_ = static_cast<std::uint16_t>(kBlockSize - (pos + len));
  return *this;
}

CDDirFileOnDisk::CDDirFileOnDisk(int fd, std::int64_t offset, CDDirType type, CDDirMode mode, FormatDirRec* window,
                                 int xa)
    : CDDirFile(type, mode, window, xa), fd_(fd), offset_(offset) {
  if (fd_ < 0 || offset_ < 0 || lseek(fd_, offset_, SEEK_SET) < 0) setError();
}

CDDirFileOnDisk::~CDDirFileOnDisk() {
  // Flushed here because in the base destructor the virtual Write no longer reaches this class.
  if (fd_ >= 0) Flush();
}

std::uint16_t CDDirFileOnDisk::Write(const char* bytes, std::uint16_t n) {
  const std::size_t w = writeAt(fd_, offset_, bytes, n);
  if (w == n) offset_ += n;
  return static_cast<std::uint16_t>(w);
}

int CDDirFileOnDisk::StartNewDirFile(std::uint32_t size) {
  SetRemainder(size);
  if (!IsXA()) return 1;
  if (!writeSubheader(submodeFor(size))) {
    setError();
    return 0;
  }
  return 1;
}

}  // namespace fsgen::isogen
