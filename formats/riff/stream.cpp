/*
 * Moves bytes at explicit offsets for the RIFF layer, either in a vector that grows on demand or
 * through a descriptor with pread and pwrite, so no shared file position is involved. A file
 * stream answers small reads from one read-ahead window, described by cacheStart_ and cacheLen_.
 * Writes and file-to-file copies that overlap the window drop it, and the next small read fills it
 * again. The length in size_ is taken once at construction and raised after successful writes, and
 * the read loop stops when it gets there.
 */
#include "formats/riff/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/files.h"

namespace riff {

namespace {
// Both the window's length and the threshold: a request of this size or more bypasses the window.
constexpr std::size_t kCacheSize = 64 * 1024;
constexpr std::uint64_t kMaxMemory = std::uint64_t(1) << 40;  // a memory stream's sanity bound
}  // namespace

// Starting at or past the end is success with `got` 0, not an error. With 10 bytes stored, asking
// for 8 at offset 6 gives 4.
platform::Result MemoryStream::readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  if (offset >= bytes_.size()) return platform::Result::ok();
  got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
  std::memcpy(into.data(), bytes_.data() + offset, got);
  return platform::Result::ok();
}

platform::Result MemoryStream::writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) {
  if (!writable_) return platform::Result::error(platform::Errc::invalidArgument, "memory stream is read only");
  // The bound applies to where the write ends, not to its length: one byte at offset 2^40 is
  // refused.
  if (offset + from.size() > kMaxMemory)
    return platform::Result::error(platform::Errc::noMemory, "memory stream too large");
  const std::size_t end = static_cast<std::size_t>(offset + from.size());
  // resize() fills a gap with zeros: writing at offset 10 into 4 bytes leaves 4 to 9 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!from.empty()) std::memcpy(bytes_.data() + offset, from.data(), from.size());
  return platform::Result::ok();
}

platform::Result FileStream::open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<FileStream>& out) {
  int flags = 0;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::readWrite: flags |= O_RDWR; break;
  }
  platform::UniqueFd fd;
  if (platform::Result r = platform::openRegularFile(path, flags, fd); !r) return r;
  // release() hands the descriptor over, and owned = true makes the stream close it. On failure
  // above, `out` is left as it was.
  out = std::make_unique<FileStream>(fd.release(), mode != OpenMode::read, true, path);
  return platform::Result::ok();
}

FileStream::FileStream(int fd, bool writable, bool owned, std::filesystem::path name)
    : fd_(fd), writable_(writable), owned_(owned), name_(std::move(name)) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

FileStream::~FileStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

platform::Result FileStream::readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) {
  got = 0;
  // Each pass copies from the window, refills it, or reads straight into the caller's memory. With
  // bytes 0 to 65535 buffered, 199000 bytes wanted at 1000 take 64536 from the window and the
  // other 134464 directly.
  while (got < into.size()) {
    const std::uint64_t at = offset + got;
    if (at >= size_) break;
    if (cacheLen_ > 0 && at >= cacheStart_ && at < cacheStart_ + cacheLen_) {
      const std::size_t from = static_cast<std::size_t>(at - cacheStart_);
      const std::size_t n = std::min(into.size() - got, cacheLen_ - from);
      std::memcpy(into.data() + got, cache_.data() + from, n);
      got += n;
      continue;
    }
    const std::size_t want = into.size() - got;
    std::uint8_t* dst = into.data() + got;
    std::size_t len = want;
    if (want < kCacheSize) {  // small read: fill the buffer instead
      cache_.resize(kCacheSize);
      dst = cache_.data();
      len = kCacheSize;
    }
    ssize_t n = ::pread(fd_, dst, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::Result::ioError(name_.string(), errno);
    }
    // The file can be shorter than size_ if it was truncated elsewhere; without this the loop
    // would never end.
    if (n == 0) break;
    // A refill delivers nothing yet, so `got` stays put and the next pass copies from the window.
    if (dst == cache_.data()) {
      cacheStart_ = at;
      cacheLen_ = static_cast<std::size_t>(n);
    } else {
      got += static_cast<std::size_t>(n);
    }
  }
  return platform::Result::ok();
}

platform::Result FileStream::writeAt(std::uint64_t offset, std::span<const std::uint8_t> from) {
  if (!writable_)
    return platform::Result::error(platform::Errc::invalidArgument, name_.string() + ": opened for reading only");
  // Keep the read-ahead buffer true: drop it when the write touches it.
  if (cacheLen_ > 0 && offset < cacheStart_ + cacheLen_ && offset + from.size() > cacheStart_) cacheLen_ = 0;
  std::size_t done = 0;
  while (done < from.size()) {
    ssize_t n = ::pwrite(fd_, from.data() + done, from.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::Result::ioError(name_.string(), errno);
    }
    done += static_cast<std::size_t>(n);
  }
  size_ = std::max(size_, offset + from.size());
  return platform::Result::ok();
}

platform::Result Stream::copyFromFile(int, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t& copied) {
  copied = 0;
  return platform::Result::error(platform::Errc::unsupported, "no copy between files here");
}

platform::Result FileStream::copyFromFile(int fd, std::uint64_t from, std::uint64_t offset, std::uint64_t n,
                                          std::uint64_t& copied) {
  copied = 0;
  if (!writable_)
    return platform::Result::error(platform::Errc::invalidArgument, name_.string() + ": opened for reading only");
  // Tested against the full `n`, since how much will really be copied is not known yet.
  if (cacheLen_ > 0 && offset < cacheStart_ + cacheLen_ && offset + n > cacheStart_) cacheLen_ = 0;
  while (copied < n) {
    // The call advances these local offsets, not the descriptors' own positions; they are rebuilt
    // from `copied` on each pass.
    auto in = static_cast<off_t>(from + copied), out = static_cast<off_t>(offset + copied);
    const ssize_t r = ::copy_file_range(fd, &in, fd_, &out, static_cast<std::size_t>(n - copied), 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Files on different kinds of file system, or one that cannot: nothing was copied yet.
      if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
        return platform::Result::error(platform::Errc::unsupported, name_.string() + ": no copy between these files");
      return platform::Result::ioError(name_.string(), errno);
    }
    if (r == 0) break;  // the end of the source
    copied += static_cast<std::uint64_t>(r);
  }
  // Grows by what arrived, which is less than `n` when the source ended early.
  size_ = std::max(size_, offset + copied);
  return platform::Result::ok();
}

platform::Result FileStream::flush() {
  if (writable_ && ::fsync(fd_) != 0) return platform::Result::ioError(name_.string(), errno);
  return platform::Result::ok();
}

}  // namespace riff
