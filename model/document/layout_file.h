#pragma once
// The layout file (".cl2") on disk: reading it whole, writing it so that the old file survives
// every failure, and the message that reports a failure. The bytes inside are the container of
// layout_container.h; this part knows only files and errors.
//
// Plain functions, any thread; nothing here shows anything.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace discforge::document {

// The class library's file-exception causes, which the failure table is written in.
enum class FileCause : int {
  none = 0,
  generic = 1,
  fileNotFound = 2,
  badPath = 3,
  tooManyOpenFiles = 4,
  accessDenied = 5,
  invalidFile = 6,
  hardIO = 10,
  sharingViolation = 11,
  lockViolation = 12,
  diskFull = 13,
  endOfFile = 14,
};

// How a load or save ended: nothing wrong, the user cancelled, an archive exception (its cause),
// a file error (its cause and errno), or anything else.
struct LayoutFileError {
  enum class Kind { none, canceled, archive, file, other };
  Kind kind = Kind::none;
  int cause = 0;  // archive: CArchiveException::Cause; file: FileCause
  int errnoValue = 0;
  std::string detail;

  bool ok() const { return kind == Kind::none; }
  static LayoutFileError fromErrno(int err, std::string detail = {});
  // The error of an exception caught around a load or save (archive, memory, anything else).
  static LayoutFileError fromException(std::exception_ptr e);
};

// errno to the class library's cause. ENOENT is "file not found"; a path that cannot name a file
// (ENOTDIR, ENAMETOOLONG, ELOOP) is "bad path"; EACCES, EPERM, EROFS and EISDIR "access denied";
// EBUSY and ETXTBSY "sharing violation"; ENOSPC and EDQUOT "disk full".
FileCause fileCauseFromErrno(int err);

// The message for a failure (0: none to show). Loading: archive end of file, bad index, bad class
// and bad schema 181, a missing file 174, a bad path 183, access denied 177, sharing or lock
// violation 179, disk full 185, a folder 175, anything else 186. Saving: the same with 182, 184,
// 178, 180, 185, 176 and 187, except that a missing folder on saving is a bad path (184).
unsigned layoutFailureMessage(const LayoutFileError& error, bool loading);

// The largest layout file read (a bigger one is refused as invalid).
inline constexpr std::uint64_t kMaxLayoutFileBytes = std::uint64_t(1) << 30;

// Reads the whole file. `out` is untouched on failure.
LayoutFileError readLayoutFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out);

// Writes `bytes` as the file at `path`. A regular file (or a new one) is replaced through a
// temporary file in the same folder that is flushed, synced and renamed over it, so the old file
// is intact after any failure; a file that is not writable, or whose permission bits allow no
// writing at all (a read-only file, also for root), is refused with access denied. A target that
// is not a regular file (a device such as /dev/full) is written in place.
LayoutFileError writeLayoutFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace discforge::document
