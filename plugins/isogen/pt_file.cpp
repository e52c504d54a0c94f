/*
 * Appends path-table records to an image, one at a time. operator<< lays a record out in record_
 * through the caller's window, checks its size and hands the bytes to the virtual Write, which on
 * disk splits them at 2048-byte boundaries to fit in XA subheaders. The first failure sets an
 * error that stops later records.
 */
#include "plugins/isogen/pt_file.h"

#include <unistd.h>

#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/xa_subheader.h"

namespace fsgen::isogen {

CDPtFile::CDPtFile(CDPtType type, CDPtMode mode, FormatPtRec* window, int xa, std::uint32_t tableSize)
    : remaining_(tableSize),
      maxRecordSize_(CDPtRecord::GetMaxPtRecordSize()),
      record_(maxRecordSize_, 0),
      window_(window),
      type_(type),
      mode_(mode),
      xa_(xa) {
  if (window_) window_->SetBuffer(record_.data(), maxRecordSize_);
}

CDPtFile& CDPtFile::operator<<(const CDPtRecord& rec) {
  if (mode_ != CDPtMode::writing || error_ || !window_) return *this;
  // Sized from idLength, not the name. A root passes the later check, as its 0 and the window's 1
  // both give 10.
  const std::uint16_t size = CDPtRecord::GetPtRecordSize(rec.idLength);
  // A 128-byte identifier gives 136 and fits; 129 gives 138 and fails.
  if (size > maxRecordSize_) {
    error_ = true;
    return *this;
  }
  window_->SetBuffer(record_.data(), maxRecordSize_);
  *window_ << rec;
  // The identifier as laid out must give the size the record announced.
  if (CDPtRecord::GetPtRecordSize(window_->GetDirIdLength()) != size) {
    error_ = true;
    return *this;
  }
  if (Write(reinterpret_cast<const char*>(record_.data()), size) != size) {
    error_ = true;
    return *this;
  }
  ++counter_;
  appended_ += size;
  return *this;
}

CDPtFileOnDisk::CDPtFileOnDisk(int fd, std::int64_t offset, CDPtType type, CDPtMode mode, FormatPtRec* window, int xa,
                               std::uint32_t tableSize)
    : CDPtFile(type, mode, window, xa, tableSize), fd_(fd), offset_(offset) {
  if (fd_ < 0 || offset_ < 0 || lseek(fd_, offset_, SEEK_SET) < 0) {
    setError();
    return;
  }
  if (xa) {
    const auto sh = makeSubheader(submodeFor(tableSize));
    if (!writePiece(sh.data(), sh.size())) setError();
  }
}

bool CDPtFileOnDisk::writePiece(const void* bytes, std::size_t n) {
  if (n == 0) return true;
  if (writeAt(fd_, offset_, bytes, n) != n) return false;
  // Counts subheader bytes too, unlike written_, and moves only after a full write.
  offset_ += static_cast<std::int64_t>(n);
  return true;
}

std::uint16_t CDPtFileOnDisk::Write(const char* bytes, std::uint16_t n) {
  // Strictly past written_: at 2048 it is 4096. One boundary per call is handled, enough for
  // records of at most 136 bytes.
  const std::uint32_t nextBoundary = (written_ / 2048 + 1) * 2048;
  if (!IsXA() || written_ + n < nextBoundary) {
    if (!writePiece(bytes, n)) return 0;
    written_ += n;
    remaining_ = remaining_ > n ? remaining_ - n : 0;
    return n;
  }
  // With 2040 bytes written, a 14-byte record puts 8 here, then a subheader, then 6.
  const std::uint16_t first = static_cast<std::uint16_t>(nextBoundary - written_);
  if (!writePiece(bytes, first)) return 0;
  written_ += first;
  remaining_ = remaining_ > first ? remaining_ - first : 0;
  // A table ending exactly on a boundary gets no further subheader, which relies on tableSize
  // being its true data length.
  if (remaining_ > 0) {
    const auto sh = makeSubheader(submodeFor(remaining_));
    // The short count makes operator<< set the error.
    if (!writePiece(sh.data(), sh.size())) return first;
  }
  const std::uint16_t rest = static_cast<std::uint16_t>(n - first);
  if (!writePiece(bytes + first, rest)) return first;
  written_ += rest;
  remaining_ = remaining_ > rest ? remaining_ - rest : 0;
  return n;
}

}  // namespace fsgen::isogen
