/*
 * Moves a layout's bytes between memory and disk and turns what goes wrong into one error record.
 * Reading collects the whole file before handing it over; writing replaces a regular file through
 * an atomic temporary and writes other targets directly. Failures arrive as errno values or
 * exceptions, become a kind and a cause, and layoutFailureMessage picks the message number from
 * those.
 */
#include "model/document/layout_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/archive.h"
#include "platform/core/atomic_file.h"

namespace discforge::document {

using platform::CArchiveException;

namespace {

// The cause is set by hand because fileCauseFromErrno would turn the ENOENT passed here into "file
// not found", and loading would then show 174 instead of 183.
LayoutFileError badPath(int err, std::string detail) {
  LayoutFileError e;
  e.kind = LayoutFileError::Kind::file;
  e.cause = static_cast<int>(FileCause::badPath);
  e.errnoValue = err;
  e.detail = std::move(detail);
  return e;
}

// One write may take only part of the buffer, so the pointer and count advance by what was
// accepted until nothing is left. A call interrupted by a signal is repeated.
LayoutFileError writeAll(int fd, const std::uint8_t* p, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return LayoutFileError::fromErrno(errno, path);
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return {};
}

// A device or pipe named as the layout: there is no file to keep, so it is written in place.
LayoutFileError writeInPlace(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // O_NONBLOCK makes opening a pipe that has no reader fail at once instead of waiting for one.
  // Without O_CREAT, a target that vanished since the check is an error, not a new file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LayoutFileError::fromErrno(errno, path.string());
  LayoutFileError r = writeAll(fd, bytes.data(), bytes.size(), path.string());
  // A close can report a late write failure, but it must not replace an earlier error.
  if (::close(fd) != 0 && r.ok()) r = LayoutFileError::fromErrno(errno, path.string());
  return r;
}

}  // namespace

LayoutFileError LayoutFileError::fromErrno(int err, std::string detail) {
  LayoutFileError e;
  e.kind = Kind::file;
  e.cause = static_cast<int>(fileCauseFromErrno(err));
  e.errnoValue = err;
  e.detail = detail.empty() ? std::strerror(err) : detail + ": " + std::strerror(err);
  return e;
}

// Rethrows the exception to sort it by type, so ex must not be null. The specific handlers stand
// before std::exception, which would otherwise take bad_alloc and lose the fixed text.
LayoutFileError LayoutFileError::fromException(std::exception_ptr ex) {
  LayoutFileError e;
  try {
    std::rethrow_exception(ex);
  } catch (const CArchiveException& a) {
    e.kind = Kind::archive;
    e.cause = a.m_cause;
    e.detail = a.what();
  } catch (const std::bad_alloc&) {
    e.kind = Kind::other;
    e.detail = "out of memory";
  } catch (const std::exception& x) {
    e.kind = Kind::other;
    e.detail = x.what();
  } catch (...) {
    e.kind = Kind::other;
    e.detail = "unknown exception";
  }
  return e;
}

FileCause fileCauseFromErrno(int err) {
  switch (err) {
    case 0: return FileCause::none;
    case ENOENT: return FileCause::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return FileCause::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return FileCause::accessDenied;
    case EBUSY:
    case ETXTBSY: return FileCause::sharingViolation;
    case ENOSPC:
    case EDQUOT: return FileCause::diskFull;
    case EMFILE:
    case ENFILE: return FileCause::tooManyOpenFiles;
    case EIO: return FileCause::hardIO;
    default: return FileCause::generic;
  }
}

unsigned layoutFailureMessage(const LayoutFileError& error, bool loading) {
  // Most messages come in pairs, loading first: a bad archive is 181 when loading and 181 + 1 =
  // 182 when saving.
  const unsigned readOrWrite = loading ? 0 : 1;
  switch (error.kind) {
    case LayoutFileError::Kind::none:
    case LayoutFileError::Kind::canceled: return 0;
    case LayoutFileError::Kind::archive:
      switch (error.cause) {
        case CArchiveException::endOfFile:
        case CArchiveException::badIndex:
        case CArchiveException::badClass:
        case CArchiveException::badSchema: return 181 + readOrWrite;
        default: return 186 + readOrWrite;
      }
    case LayoutFileError::Kind::file:
      // A folder is no file to read or replace: said as such, not as a permission refused.
      if (error.errnoValue == EISDIR) return 175 + readOrWrite;
      switch (static_cast<FileCause>(error.cause)) {
        // A file that is not there is said to be missing, not to be no layout; when saving, only
        // the folder can be missing, and that is a path that does not work.
        case FileCause::fileNotFound: return loading ? 174 : 184;
        case FileCause::badPath: return 183 + readOrWrite;
        case FileCause::accessDenied: return 177 + readOrWrite;
        case FileCause::sharingViolation:
        case FileCause::lockViolation: return 179 + readOrWrite;
        // Disk full has a single number for both directions.
        case FileCause::diskFull: return 185;
        default: return 186 + readOrWrite;
      }
    case LayoutFileError::Kind::other: return 186 + readOrWrite;
  }
  return 186 + readOrWrite;
}

LayoutFileError readLayoutFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  if (path.empty()) return badPath(ENOENT, "no file name");
  // With O_NONBLOCK, a pipe without a writer opens at once instead of hanging the load.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LayoutFileError::fromErrno(errno, path.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close() may overwrite it.
    const int err = errno;
    ::close(fd);
    return LayoutFileError::fromErrno(err, path.string());
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return LayoutFileError::fromErrno(EISDIR, path.string());
  }
  std::vector<std::uint8_t> bytes;
  try {
    // The size only sets how much memory to reserve, capped at the limit. The loop reads to the
    // end of the file, so a file that changes size meanwhile, or a device without a useful size,
    // is still handled.
    if (S_ISREG(st.st_mode))
      bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxLayoutFileBytes)));
    std::uint8_t buf[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        // EAGAIN means a pipe whose writer has sent nothing yet. As EBUSY it becomes a sharing
        // violation, message 179 when loading, rather than the generic 186.
        return LayoutFileError::fromErrno(err == EAGAIN ? EBUSY : err, path.string());
      }
      if (got == 0) break;
      // Checked before the block is appended, so memory never holds more than the limit; a file of
      // exactly 2^30 bytes still passes. The badIndex cause leads to message 181, as for a damaged
      // layout.
      if (bytes.size() + static_cast<std::size_t>(got) > kMaxLayoutFileBytes) {
        ::close(fd);
        LayoutFileError e;
        e.kind = LayoutFileError::Kind::archive;
        e.cause = CArchiveException::badIndex;
        e.detail = path.string() + ": larger than any layout";
        return e;
      }
      bytes.insert(bytes.end(), buf, buf + got);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return LayoutFileError::fromException(std::current_exception());
  }
  ::close(fd);
  // The caller's vector changes only here, after the last read succeeded.
  out = std::move(bytes);
  return {};
}

LayoutFileError writeLayoutFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // A path ending in a slash has an empty file name and is refused too.
  if (path.empty() || path.filename().empty()) return badPath(ENOENT, "no file name");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return LayoutFileError::fromErrno(EISDIR, path.string());
    if (!S_ISREG(st.st_mode)) return writeInPlace(path, bytes);
    // The rename would replace a file we may not write; a file without any write permission is
    // read-only even to the superuser.
    if (::access(path.c_str(), W_OK) != 0) return LayoutFileError::fromErrno(errno, path.string());
    // For mode 0444, 0444 & 0222 is 0, so the file is refused even where access() lets root
    // through.
    if ((st.st_mode & 0222) == 0) return LayoutFileError::fromErrno(EACCES, path.string());
  } else if (errno != ENOENT) {
    return LayoutFileError::fromErrno(errno, path.string());
  }

  platform::AtomicFile out(path);
  platform::Result r = out.write(bytes.data(), bytes.size());
  // A failed write skips the commit, so the old file is not replaced by a partial one.
  if (r.isOk()) r = out.commit();
  if (r.isOk()) return {};
  // An I/O failure carries its errno as the legacy code; anything else is a generic file error.
  LayoutFileError e;
  if (r.legacyCode() > 0) {
    // No detail is passed because the result's own message replaces it below.
    e = LayoutFileError::fromErrno(r.legacyCode());
  } else {
    e.kind = LayoutFileError::Kind::file;
    e.cause = static_cast<int>(FileCause::generic);
  }
  e.detail = r.message();
  return e;
}

}  // namespace discforge::document
