/*
 * Reads or writes a file of top-level RIFF forms through a POSIX descriptor, one mode at a time.
 * When writing, bytes collect in buf_, which continues the file from bufStart_ up to pos_; seeking
 * or patching a size flushes it first. When reading, pos_ alone says where the next pread starts,
 * and FindForm walks from chunk to chunk by their sizes. Close ends either mode.
 */
#include "discforge/engine/image_riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace engine {
namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// pwrite may take fewer bytes than asked, so the loop goes on with the rest. A return of 0 counts
// as failure, as retrying it could loop forever.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

}  // namespace

ImageRiff::~ImageRiff() {
  if (IsOpen()) Close(false);
}

bool ImageRiff::CreateForWrite(const std::string& path, std::size_t bufferSize) {
  if (IsOpen()) return false;
  const std::filesystem::path target(path);
  // The same folder keeps the rename in Close within one file system. mkstemp overwrites the X's
  // in templ, so tempPath_ is set only after the call.
  std::string templ = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
                      ("." + target.filename().string() + ".XXXXXX");
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  fd_ = fd;
  writing_ = true;
  path_ = path;
  tempPath_ = templ;
  pos_ = size_ = bufStart_ = 0;
  bufCap_ = bufferSize ? bufferSize : 49152;
  buf_.clear();
  buf_.reserve(bufCap_);
  return true;
}

bool ImageRiff::OpenForRead(const std::string& path) {
  if (IsOpen()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writing_ = false;
  path_ = path;
  pos_ = 0;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ImageRiff::flush() {
  if (buf_.empty()) return true;
  const bool ok = writeAll(fd_, buf_.data(), buf_.size(), bufStart_);
  bufStart_ += buf_.size();
  buf_.clear();
  return ok;
}

bool ImageRiff::Write(const void* data, std::size_t n) {
  if (!IsOpen() || !writing_) return false;
  if (pos_ + n > kMax32) return false;  // the format's offsets are 32-bit
  if (pos_ != bufStart_ + buf_.size()) {
    if (!flush()) return false;
    bufStart_ = pos_;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  // A block as large as the buffer bypasses it, after the older bytes are flushed. With a capacity
  // of 49152 and 40000 bytes held, adding 10000 flushes first and then buffers.
  if (n >= bufCap_) {
    if (!flush() || !writeAll(fd_, p, n, pos_)) return false;
    pos_ += n;
    bufStart_ = pos_;
  } else {
    if (buf_.size() + n > bufCap_ && !flush()) return false;
    buf_.insert(buf_.end(), p, p + n);
    pos_ += n;
  }
  if (pos_ > size_) size_ = pos_;
  return true;
}

bool ImageRiff::CreateForm(std::uint32_t type, std::uint32_t sizeHint, RiffChunk& ck) {
  std::uint8_t head[12];
  put32(head, FourCC("RIFF"));
  put32(head + 4, sizeHint);
  put32(head + 8, type);
  const std::uint64_t start = pos_;
  if (!Write(head, sizeof head)) return false;
  ck.ckid = FourCC("RIFF");
  ck.cksize = sizeHint;
  ck.fccType = type;
  ck.dataOffset = static_cast<std::uint32_t>(start + 8);
  ck.flags = 0;
  return true;
}

bool ImageRiff::CloseForm(RiffChunk& ck) {
  if (!IsOpen() || !writing_ || pos_ < ck.dataOffset) return false;
  // With the header at 0 and 5 data bytes, pos_ is 17 and actual is 9; a pad byte moves pos_ to
  // 18, and the size patched in at offset 4 stays 9.
  const std::uint64_t actual = pos_ - ck.dataOffset;
  if (actual > kMax32) return false;
  if (actual & 1) {
    const std::uint8_t pad = 0;
    if (!Write(&pad, 1)) return false;
  }
  if (actual != ck.cksize) {
    std::uint8_t size[4];
    put32(size, static_cast<std::uint32_t>(actual));
    // The flush must come first: the header may still be in the buffer, and flushing it later
    // would put sizeHint back over the patch.
    if (!flush() || !writeAll(fd_, size, 4, ck.dataOffset - 4u)) return false;
    bufStart_ = pos_;
  }
  ck.cksize = static_cast<std::uint32_t>(actual);
  ck.flags = 0;
  return true;
}

bool ImageRiff::Seek(std::uint64_t pos) {
  if (!IsOpen()) return false;
  if (writing_) {
    if (!flush()) return false;
    bufStart_ = pos;
  } else if (pos > size_) {
    return false;
  }
  pos_ = pos;
  return true;
}

bool ImageRiff::Read(void* into, std::size_t n) {
  // Testing n against size_ first keeps size_ - n from wrapping.
  if (!IsOpen() || writing_ || n > size_ || pos_ > size_ - n) return false;
  auto* p = static_cast<std::uint8_t*>(into);
  std::size_t left = n;
  std::uint64_t at = pos_;
  while (left > 0) {
    const ssize_t r = ::pread(fd_, p, left, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // the file shrank under us
    p += r;
    left -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  pos_ += n;
  return true;
}

bool ImageRiff::FindForm(std::uint32_t type, RiffChunk& ck) {
  if (!IsOpen() || writing_) return false;
  while (size_ >= 12 && pos_ <= size_ - 12) {
    const std::uint64_t start = pos_;
    std::uint8_t head[12];
    if (!Read(head, sizeof head)) return false;
    const std::uint32_t id = get32(head), size = get32(head + 4), form = get32(head + 8);
    const std::uint64_t end = start + 8 + size;
    if (size < 4 || end > size_) return false;  // malformed, or cut short
    if (id == FourCC("RIFF") && form == type) {
      ck = {id, size, form, static_cast<std::uint32_t>(start + 8), 0};
      return true;
    }
    // An odd chunk has a pad byte its size leaves out: size 9 at offset 0 ends at 17, and the next
    // chunk starts at 18.
    pos_ = end + (size & 1);
  }
  return false;
}

bool ImageRiff::SkipForm(const RiffChunk& ck) {
  const std::uint64_t end = std::uint64_t{ck.dataOffset} + ck.cksize + (ck.cksize & 1);
  // Clamped because a last form may lack its pad byte, and Seek refuses positions past size_ when
  // reading.
  return Seek(end < size_ ? end : size_);
}

bool ImageRiff::Close(bool commit) {
  if (!IsOpen()) return true;
  bool ok = true;
  if (writing_) {
    ok = flush() && ::fsync(fd_) == 0;
    // close stands before ok so that the descriptor is released even when the flush or fsync
    // failed.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // The rename waits for a good flush, fsync and close, so a failure up to here leaves the
    // target as it was.
    if (ok && commit) {
      ok = ::rename(tempPath_.c_str(), path_.c_str()) == 0;
    }
    if (!ok || !commit) ::unlink(tempPath_.c_str());
  } else {
    ok = ::close(fd_) == 0;
    fd_ = -1;
  }
  writing_ = false;
  buf_.clear();
  return ok;
}

}  // namespace engine
