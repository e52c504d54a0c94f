/*
 * Carries the writers' bytes to a file or to memory. The file streams own a tAtomicFile, which
 * opens either the target itself or a temporary file next to it, and which must be committed for
 * the temporary file to take the target's name. Constructors report no error: a failed open leaves
 * the descriptor at -1 or the FILE pointer null, and later writes and commits then return an
 * error.
 */
#include "formats/imagekit/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/files.h"
#include "platform/core/work_files.h"

namespace imagekit {

namespace {
std::filesystem::path absoluteOf(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? std::filesystem::path(path) : p;
}
}  // namespace

tStreamAble::~tStreamAble() = default;

int tStreamAble::WriteString(const char* text) { return Write(text, static_cast<int>(std::strlen(text))); }

// 32 bytes hold the longest 64-bit value, which is 20 characters with its sign, plus the
// terminator.
int tStreamAble::WriteLong(long value) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%ld", value);
  return Write(buf, n);
}

int tStreamAble::WriteShort(short value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%d", value);
  return Write(buf, n);
}

int tStreamAble::WriteChar(char value) { return Write(&value, 1); }

tAtomicFile::tAtomicFile(const char* path, bool replace) {
  if (!path || !*path) return;
  if (!replace) {
    platform::UniqueFd fd;
    if (platform::openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, fd)) fd_ = fd.release();
    return;
  }
  path_ = path;
  // Being in the same directory keeps the later rename within one file system, where it replaces
  // the target in one step.
  temp_ = path_ + ".XXXXXX";
  fd_ = mkstemp(temp_.data());
  if (fd_ < 0) {
    // An empty temp_ tells the destructor that there is nothing to unlink.
    temp_.clear();
    return;
  }
  platform::NoteWorkFile(absoluteOf(temp_));
  // mkstemp makes the file private; give it the permissions a newly created file would get.
  mode_t mask = umask(0);
  // The mask can be read just by setting it, so the old value is put back at once. With a mask of
  // 022 the file gets 0644.
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

// After a successful commit fd_ is -1 and temp_ is empty, so nothing happens here. In other cases
// this removes the unfinished temporary file.
tAtomicFile::~tAtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    platform::ForgetWorkFile(absoluteOf(temp_));
  }
}

// Works once: the descriptor is closed even on failure, so a second call returns kImgErrWrite.
int tAtomicFile::commit() {
  if (fd_ < 0) return kImgErrWrite;
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  int rc = fsync(fd_);
  if (close(fd_) != 0) rc = -1;
  fd_ = -1;
  if (temp_.empty()) return rc == 0 ? kImgOk : kImgErrWrite;
  if (rc != 0 || rename(temp_.c_str(), path_.c_str()) != 0) return kImgErrWrite;
  platform::ForgetWorkFile(absoluteOf(temp_));
  temp_.clear();
  return kImgOk;
}

// ---- tFileStream

tFileStream::tFileStream(const char* path, bool replace) : out_(path, replace) {
  if (out_.fd() < 0) return;
  // fclose closes the descriptor it was given. The duplicate leaves the one in out_ open, so
  // commit can still sync it.
  int dupFd = dup(out_.fd());
  if (dupFd < 0) return;
  file_ = fdopen(dupFd, "wb");
  if (!file_) close(dupFd);
}

tFileStream::~tFileStream() {
  if (file_) fclose(file_);
}

int tFileStream::Write(const void* data, int count) {
  if (!file_ || count < 0) return -1;
  if (count == 0) return 0;
  std::size_t n = fwrite(data, 1, static_cast<std::size_t>(count), file_);
  // The failure is remembered so that Commit refuses a file with a short write, even if later
  // writes succeed.
  if (n != static_cast<std::size_t>(count)) failed_ = true;
  return static_cast<int>(n);
}

int tFileStream::PutByte(int value) {
  if (!file_) return -1;
  if (fputc(value & 0xFF, file_) == EOF) {
    failed_ = true;
    return -1;
  }
  return 1;
}

int tFileStream::Seek(long offset) {
  if (!file_) return -1;
  return fseek(file_, offset, SEEK_SET) == 0 ? 0 : -1;
}

int tFileStream::Commit() {
  if (!file_) return kImgErrWrite;
  // Buffered bytes have to leave stdio before out_.commit() syncs and renames. On an error commit
  // is skipped, and a temporary file is left for the destructor to remove.
  bool ok = !failed_ && fflush(file_) == 0 && !ferror(file_);
  if (fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok) return kImgErrWrite;
  return out_.commit();
}

// ---- tHandleStream

tHandleStream::tHandleStream(const char* path, bool replace) : out_(path, replace) {}

int tHandleStream::Write(const void* data, int count) {
  if (out_.fd() < 0 || count < 0) return -1;
  const char* p = static_cast<const char*>(data);
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(out_.fd(), p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // An error after some progress returns the partial count, which the caller sees as a short
    // write; -1 means that nothing was written.
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

int tHandleStream::PutByte(int value) {
  char c = static_cast<char>(value);
  return Write(&c, 1);
}

// ---- tMemoryStream

int tMemoryStream::Write(const void* data, int count) {
  if (count < 0) return -1;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + count);
  return count;
}

int tMemoryStream::PutByte(int value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  return 1;
}

}  // namespace imagekit
