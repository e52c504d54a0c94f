#pragma once
// Files and folders: facts about one file (64-bit size, times), folder listings and walks with
// * and ? patterns, free space, and the Windows file-time form that stored records use.
// Paths are native POSIX paths, case-preserving; patterns match case-sensitively unless asked.
// Every function may be called from any thread.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/unique_fd.h"

namespace platform {

using FileTime = std::chrono::system_clock::time_point;

struct FileInfo {
  std::string name;                            // the entry's name, without its folder
  std::filesystem::path path;                  // folder / name
  bool isDirectory = false;                    // a symbolic link to a folder counts as a folder
  bool isSymlink = false;                      // the entry itself is a symbolic link
  bool isRegular = false;                      // a plain file (or a link to one)
  std::uint64_t size = 0;                      // bytes; 0 for folders
  FileTime modified{}, accessed{}, changed{};  // last write, last access, last status change
  std::uint32_t mode = 0;                      // st_mode
};

// Every open of a file a user or a stored record named goes through one of these: open() itself
// never blocks, and a FIFO, device, socket or folder where a file is expected is refused with
// Errc::invalidArgument ("<path>: not a regular file") instead of waiting for a writer or reading
// for ever. `flags` are open()'s (O_RDONLY, O_RDWR, O_WRONLY with O_CREAT, O_TRUNC, O_EXCL,
// O_APPEND, O_NOFOLLOW; `mode` for a file made). The descriptor is close-on-exec and blocking
// again. A missing file is Errc::notFound.
Result openRegularFile(const std::filesystem::path& p, int flags, UniqueFd& out, mode_t mode = 0666);
// The same for callers that work in descriptors and errno, as openat(): -1 with errno EISDIR for a
// folder and EINVAL for any other file that is not a regular one.
int openRegularAt(int dirFd, const char* name, int flags, mode_t mode = 0666);
// The same for a caller that reads through a stream or stdio: `in` is opened on the very file that
// was checked. `stdioMode` is fopen()'s ("rb", "wb", "ab", "r+b").
Result openRegularStream(const std::filesystem::path& p, std::ifstream& in);
Result openRegularStdio(const std::filesystem::path& p, const char* stdioMode, std::FILE*& out);
// The whole of a regular file opened so; one longer than `maxBytes` is Errc::outOfRange.
Result readRegularFile(const std::filesystem::path& p, std::size_t maxBytes, std::string& out);

// Facts about one path, following a symbolic link (the link itself when it dangles).
Result getFileInfo(const std::filesystem::path& p, FileInfo& out);
// flock(2) on `fd` with `op` (LOCK_SH, LOCK_EX, LOCK_UN, | LOCK_NB), taken again when a signal
// interrupts the wait. 0, or the errno (EWOULDBLOCK for a lock held elsewhere under LOCK_NB).
int flockRetrying(int fd, int op);
// A program's single-instance lock: an exclusive flock on the file `path`, which its holder removes
// again when it lets go, so nothing stays after the program. The descriptor held (>= 0); -1 when
// another process holds it; -2 when no lock can be had (the file cannot be made).
int takeInstanceLock(const std::filesystem::path& path);
// Removes the file and lets the lock go; `fd` becomes -1. Nothing for a negative `fd`.
void releaseInstanceLock(const std::filesystem::path& path, int& fd);
// True for a plain file or a link to one; false for "", a folder, a device or a missing name.
bool isRegularFile(const std::string& path);
Result setFileTimes(const std::filesystem::path& p, FileTime accessed, FileTime modified);

// * matches any run of characters (also none), ? exactly one character (one UTF-8 character, not
// one byte). As the system's folder search did, "*.*" matches every name, with a dot or without.
bool matchPattern(std::string_view pattern, std::string_view name, bool caseBlind = false);

enum class WalkAction { next, skipFolder, stop };

struct WalkOptions {
  bool recursive = false;
  bool caseBlind = false;      // pattern match without regard to case
  bool followLinks = false;    // descend into linked folders (each real folder once)
  bool includeFolders = true;  // report matching folders as well as files
  // Called for a folder below the start that cannot be read; return false to stop the walk with
  // that error. Without it such folders are passed over.
  std::function<bool(const std::filesystem::path&, const Result&)> onError;
};

// Lists `folder` (and, when recursive, the folders below it, each after its parent's entries) and
// calls `visit` for every entry whose name matches `pattern` ("" or "*" for all). Folders are walked
// into whether or not their names match. "." and ".." are never reported. Entries of one folder
// come sorted by name (byte order). An error on `folder` itself is returned.
// `visit` returns skipFolder to keep the walk out of a folder just reported, stop to end it.
Result walkDirectory(const std::filesystem::path& folder, std::string_view pattern, const WalkOptions& options,
                     const std::function<WalkAction(const FileInfo&)>& visit);
// One folder's matching entries, sorted by name.
Result listDirectory(const std::filesystem::path& folder, std::string_view pattern, std::vector<FileInfo>& out);

struct DiskSpace {
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;     // free for this user (what may still be written)
  std::uint64_t freeBytesAll = 0;  // free including blocks reserved for the superuser
  std::uint32_t blockSize = 0;     // the file system's allocation unit
};
Result diskSpace(const std::filesystem::path& anyPathOnVolume, DiskSpace& out);

// Windows file times: 100-nanosecond ticks since 1 January 1601 UTC.
std::uint64_t toWindowsFileTime(FileTime t);
FileTime fromWindowsFileTime(std::uint64_t ticks);

}  // namespace platform
