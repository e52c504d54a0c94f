// Byte streams under an archive: a vector in memory, and a buffered file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/archive.h"

namespace platform {
namespace {

// Also the size from which a write skips the buffer and goes straight to the descriptor.
constexpr std::size_t kBufferSize = 64 * 1024;

[[noreturn]] void throwIo(const char* what) {
  throw CArchiveException(CArchiveException::generic, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

void MemoryArchiveStream::read(void* into, std::size_t n) {
  // Comparing with what is left, not with pos_ + n, keeps a huge n from wrapping past the check.
  // Nothing is copied and pos_ stays put when it throws.
  if (n > bytes_.size() - pos_) throw CArchiveException(CArchiveException::endOfFile);
  // An empty vector may have a null data(), which memcpy must not get even for no bytes.
  if (n) std::memcpy(into, bytes_.data() + pos_, n);
  pos_ += n;
}

void MemoryArchiveStream::write(const void* from, std::size_t n) {
  if (!n) return;
  // Overwrites in place and grows only by what passes the end: 10 bytes, pos_ 8 and n 5 make 13.
  if (bytes_.size() - pos_ < n) bytes_.resize(pos_ + n);
  std::memcpy(bytes_.data() + pos_, from, n);
  pos_ += n;
}

FdArchiveStream::FdArchiveStream(int fd) : fd_(fd), buf_(kBufferSize) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start >= 0) {
      // Sizes count from where the descriptor stood: a 100-byte file opened at offset 30 gives
      // size_ 70.
      sized_ = true;
      size_ = static_cast<std::uint64_t>(std::max<off_t>(st.st_size - start, 0));
    }
  }
}

// An exception leaving a destructor would end the process, so an error in this last flush is
// dropped.
FdArchiveStream::~FdArchiveStream() {
  try {
    flush();
  } catch (const CArchiveException&) {
  }
}

// Adds one read's worth behind the unread bytes; false means end of input. pos_ does not move, as
// nothing is consumed.
bool FdArchiveStream::fill() const {
  if (bufPos_ > 0) {  // keep what is unread at the front
    std::memmove(buf_.data(), buf_.data() + bufPos_, bufLen_ - bufPos_);
    bufLen_ -= bufPos_;
    bufPos_ = 0;
  }
  // Reached only through readToEnd(): read() calls this with nothing unread, so its buffer has
  // room after the reset.
  if (bufLen_ == buf_.size()) buf_.resize(buf_.size() * 2);
  ssize_t got;
  do got = ::read(fd_, buf_.data() + bufLen_, buf_.size() - bufLen_);
  while (got < 0 && errno == EINTR);
  if (got < 0) throwIo("read");
  bufLen_ += static_cast<std::size_t>(got);
  return got > 0;
}

void FdArchiveStream::readToEnd() const {
  while (fill()) {
  }
}

void FdArchiveStream::read(void* into, std::size_t n) {
  // Pending output goes first, which also leaves the buffer empty for reading.
  if (writing_) {
    flush();
    writing_ = false;
  }
  auto* out = static_cast<std::uint8_t*>(into);
  while (n > 0) {
    if (bufPos_ == bufLen_ && !fill()) throw CArchiveException(CArchiveException::endOfFile);
    const std::size_t take = std::min(n, bufLen_ - bufPos_);
    std::memcpy(out, buf_.data() + bufPos_, take);
    bufPos_ += take;
    pos_ += take;
    out += take;
    n -= take;
  }
}

std::uint64_t FdArchiveStream::remaining() const {
  if (sized_) return size_ > pos_ ? size_ - pos_ : 0;
  if (writing_) return 0;
  // A pipe has no size, so its input is buffered up to the end to be counted. This waits until the
  // writer closes.
  readToEnd();
  return bufLen_ - bufPos_;
}

void FdArchiveStream::write(const void* from, std::size_t n) {
  if (!writing_) {
    // Give back what was read ahead, so that the bytes land at position().
    if (bufLen_ > bufPos_ && sized_ && ::lseek(fd_, -static_cast<off_t>(bufLen_ - bufPos_), SEEK_CUR) < 0)
      throwIo("seek");
    // While writing, bufLen_ counts pending bytes from the front and bufPos_ stays 0.
    bufPos_ = bufLen_ = 0;
    buf_.resize(kBufferSize);
    writing_ = true;
  }
  const auto* in = static_cast<const std::uint8_t*>(from);
  // With 60 KiB pending, 10 KiB more flushes first and is then buffered; a block of 64 KiB or more
  // is written directly.
  if (bufLen_ + n > buf_.size()) flush();
  if (n >= buf_.size()) {
    writeAll(in, n);
  } else if (n) {
    std::memcpy(buf_.data() + bufLen_, in, n);
    bufLen_ += n;
  }
  pos_ += n;
  size_ = std::max(size_, pos_);
}

void FdArchiveStream::flush() {
  if (!writing_ || bufLen_ == 0) return;
  const std::size_t n = bufLen_;
  bufLen_ = 0;  // a failed flush is not retried with the same bytes by the destructor
  writeAll(buf_.data(), n);
}

void FdArchiveStream::writeAll(const std::uint8_t* from, std::size_t n) {
  // One write() may take only part of the bytes.
  while (n > 0) {
    const ssize_t put = ::write(fd_, from, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      throwIo("write");
    }
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace platform
