/*
 * Wraps POSIX file calls: opening regular files only, locking, walking folders by pattern, and
 * converting file times. The openRegular functions and readRegularFile() go through
 * openRegularAt(), which checks the opened descriptor and not the path, so a swap in between
 * cannot matter. walkDirectory() sets up a Walker that recurses and calls the visitor;
 * listDirectory() collects its entries that way. The two instance lock functions depend on each
 * other: release removes the name before it unlocks, and taking compares the name with the locked
 * file.
 */
#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/text.h"
#include "platform/core/utf8.h"

namespace platform {

namespace {

FileTime toTimePoint(const timespec& ts) {
  using namespace std::chrono;
  return FileTime(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

timespec toTimespec(FileTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, but tv_nsec must not be negative. For 1.5 s before 1970 this
  // turns -1 s and -500000000 ns into -2 s and 500000000 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

void fill(FileInfo& out, const struct stat& st, bool isLink) {
  out.isSymlink = isLink;
  out.isDirectory = S_ISDIR(st.st_mode);
  out.isRegular = S_ISREG(st.st_mode);
  out.size = out.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  out.modified = toTimePoint(st.st_mtim);
  out.accessed = toTimePoint(st.st_atim);
  out.changed = toTimePoint(st.st_ctim);
  out.mode = st.st_mode;
}

// Fills `out` for `p`: stat() through links, lstat() when the link dangles.
int statEntry(const std::filesystem::path& p, FileInfo& out, struct stat* stOut = nullptr) {
  struct stat lst {};
  if (::lstat(p.c_str(), &lst) != 0) return errno;
  struct stat st = lst;
  const bool isLink = S_ISLNK(lst.st_mode);
  // A dangling link is described by itself, so it counts as neither a folder nor a regular file.
  if (isLink && ::stat(p.c_str(), &st) != 0) st = lst;
  fill(out, st, isLink);
  if (stOut) *stOut = st;
  return 0;
}

// Glob match over code points. Classic two-pointer matcher with one backtrack point for the last
// '*': linear in practice, never exponential.
bool globMatch(const std::u32string& pat, const std::u32string& name) {
  // starP is the last '*' seen, and starN is where the text after it is currently tried. For "a*b"
  // against "acb", 'b' fails on 'c', so starN moves from 1 to 2 and 'b' then matches.
  std::size_t p = 0, n = 0, starP = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == U'?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == U'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u32string::npos) {
      // The last '*' swallows one more character and the pattern resumes behind it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == U'*') ++p;
  // Pattern text left over after the end of the name is a mismatch.
  return p == pat.size();
}

// Decoding first lets '?' stand for one character and not one byte; folding both sides makes the
// comparison case-blind.
std::u32string codePoints(std::string_view s, bool fold) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = decodeUtf8(s, i);
    out.push_back(fold ? foldCodePoint(c) : c);
  }
  return out;
}

// Holds references to the caller's options and visitor, so it must not outlive the walkDirectory()
// call. `pattern` must come in already folded when opt.caseBlind is set, as matches() folds only
// the name.
struct Walker {
  const WalkOptions& opt;
  const std::function<WalkAction(const FileInfo&)>& visit;
  std::u32string pattern;
  bool matchAll;
  std::set<std::pair<dev_t, ino_t>> seen;  // real folders entered, against link loops

  bool matches(const std::string& name) const {
    return matchAll || globMatch(pattern, codePoints(name, opt.caseBlind));
  }

  // Returns ok, canceled (stopped by visit: not an error for the caller) or an error.
  Result walk(const std::filesystem::path& folder, bool top) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
      Result err = Result::ioError(folder.string(), errno);
      // Failure on the starting folder always ends the walk. Below it onError decides, and without
      // one the folder is skipped.
      if (top) return err;
      if (opt.onError && !opt.onError(folder, err)) return err;
      return Result::ok();
    }
    // The whole listing is read and the folder closed before any visit, so a visitor may add or
    // remove entries, and deep trees do not hold a descriptor for each level.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(std::move(n));
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting by bytes makes walks repeatable.
    std::sort(names.begin(), names.end());

    std::vector<std::filesystem::path> subfolders;
    for (const std::string& name : names) {
      FileInfo info;
      info.name = name;
      info.path = folder / name;
      struct stat st {};
      if (statEntry(info.path, info, &st) != 0) continue;  // vanished since the listing
      bool descend = false;
      if (info.isDirectory && opt.recursive && (!info.isSymlink || opt.followLinks)) descend = true;
      // The pattern limits only what is visited: a folder that does not match, or is not to be
      // reported, is still entered.
      if (matches(name) && (!info.isDirectory || opt.includeFolders)) {
        WalkAction a = visit(info);
        if (a == WalkAction::stop) return Result::canceled();
        if (a == WalkAction::skipFolder) descend = false;
      }
      // Device and inode identify the real folder, so one reached by two paths is entered once, by
      // the first. The test on `descend` comes first so that a folder not entered here is not
      // marked as seen.
      if (descend && seen.insert({st.st_dev, st.st_ino}).second) subfolders.push_back(info.path);
    }
    // Subfolders wait until this folder's own entries are done, so those are visited before
    // anything deeper.
    for (const auto& sub : subfolders) {
      Result r = walk(sub, false);
      // A stop from the visitor travels up as canceled through every level.
      if (!r.isOk()) return r;
    }
    return Result::ok();
  }
};

}  // namespace

// Returns a descriptor the caller owns, in normal blocking mode, or -1.
int openRegularAt(int dirFd, const char* name, int flags, mode_t mode) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for the other end, forever; for writing with
  // nobody reading it fails (ENXIO) instead.
  UniqueFd fd(::openat(dirFd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!fd.valid()) {
    // Makes a FIFO without a reader look like other files of the wrong kind, which
    // openRegularFile() reports as not regular.
    if (errno == ENXIO) errno = EINVAL;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  // O_NONBLOCK was wanted only for the open itself.
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

Result openRegularFile(const std::filesystem::path& p, int flags, UniqueFd& out, mode_t mode) {
  out.reset(openRegularAt(AT_FDCWD, p.c_str(), flags, mode));
  if (out.valid()) return Result::ok();
  // Saved at once, as building the message may change errno.
  const int err = errno;
  if (err == EINVAL || err == EISDIR)
    return Result::error(Errc::invalidArgument, p.string() + ": not a regular file", err);
  return Result::ioError(p.string(), err);
}

Result openRegularStream(const std::filesystem::path& p, std::ifstream& in) {
  if (in.is_open()) in.close();
  in.clear();
  // Needed only until the stream has opened the same file for itself; it closes on return.
  UniqueFd fd;
  if (Result r = openRegularFile(p, O_RDONLY, fd); !r) {
    in.setstate(std::ios::failbit);
    return r;
  }
  // The checked descriptor's own file: the path may have been swapped for a FIFO since.
  in.open("/proc/self/fd/" + std::to_string(fd.get()), std::ios::binary);
  if (!in.is_open()) {
    in.setstate(std::ios::failbit);
    return Result::ioError(p.string(), errno ? errno : EIO);
  }
  return Result::ok();
}

Result openRegularStdio(const std::filesystem::path& p, const char* stdioMode, std::FILE*& out) {
  out = nullptr;
  const std::string_view m(stdioMode);
  // Mirrors fopen: "rb" gives O_RDONLY, "w+" gives O_RDWR with O_CREAT and O_TRUNC. Other letters
  // matter only to fdopen.
  const bool plus = m.find('+') != std::string_view::npos;
  int flags = plus ? O_RDWR : O_RDONLY;
  if (!m.empty() && m[0] == 'w') flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  if (!m.empty() && m[0] == 'a') flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  UniqueFd fd;
  if (Result r = openRegularFile(p, flags, fd); !r) return r;
  out = ::fdopen(fd.get(), stdioMode);
  if (!out) return Result::ioError(p.string(), errno);
  // The FILE owns the descriptor now, and fclose will close it. Without the release it would be
  // closed twice.
  fd.release();
  return Result::ok();
}

Result readRegularFile(const std::filesystem::path& p, std::size_t maxBytes, std::string& out) {
  out.clear();
  UniqueFd fd;
  if (Result r = openRegularFile(p, O_RDONLY, fd); !r) return r;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result::ioError(p.string(), errno);
    if (n == 0) return Result::ok();
    // Counts the bytes really read, so a file that grows meanwhile is still bounded. Exactly
    // maxBytes passes; one byte more fails and leaves `out` empty.
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
      out.clear();
      return Result::error(Errc::outOfRange, p.string() + ": longer than " + std::to_string(maxBytes) + " bytes");
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Returns 0 or the errno value, not -1 as flock itself does.
int flockRetrying(int fd, int op) {
  while (::flock(fd, op) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Returns the locked descriptor, -1 when the lock cannot be had at once, or -2 when the file
// cannot be opened. The lock lasts as long as the descriptor is open, so the caller keeps it for
// releaseInstanceLock().
int takeInstanceLock(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -2;
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    // A holder that let go removed the file it locked after this one opened it: the lock then
    // counts only on the file the name holds now.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
}

void releaseInstanceLock(const std::filesystem::path& path, int& fd) {
  if (fd < 0) return;
  // Removed while still held: a taker that opened it meanwhile sees the name gone and tries again.
  (void)::unlink(path.c_str());
  ::close(fd);
  // Makes a second release do nothing, instead of removing a file that another holder may have
  // locked since.
  fd = -1;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result getFileInfo(const std::filesystem::path& p, FileInfo& out) {
  // Filled apart from `out`, which stays untouched on failure.
  FileInfo info;
  info.name = p.filename().string();
  info.path = p;
  if (int err = statEntry(p, info); err != 0) return Result::ioError(p.string(), err);
  out = std::move(info);
  return Result::ok();
}

Result setFileTimes(const std::filesystem::path& p, FileTime accessed, FileTime modified) {
  timespec ts[2] = {toTimespec(accessed), toTimespec(modified)};
  // Flag 0 follows links, so the times of a link's target change, not the link's own.
  if (::utimensat(AT_FDCWD, p.c_str(), ts, 0) != 0) return Result::ioError(p.string(), errno);
  return Result::ok();
}

bool matchPattern(std::string_view pattern, std::string_view name, bool caseBlind) {
  // "*.*" also takes names without a dot, which globMatch() would refuse. An empty pattern matches
  // only an empty name here, while walkDirectory() takes it for everything.
  if (pattern == "*" || pattern == "*.*") return true;
  return globMatch(codePoints(pattern, caseBlind), codePoints(name, caseBlind));
}

Result walkDirectory(const std::filesystem::path& folder, std::string_view pattern, const WalkOptions& options,
                     const std::function<WalkAction(const FileInfo&)>& visit) {
  Walker w{options,
           visit,
           codePoints(pattern, options.caseBlind),
           pattern.empty() || pattern == "*" || pattern == "*.*",
           {}};
  struct stat st {};
  // Marks the start as entered, so a link back to it is not followed. If stat fails, opendir in
  // walk() reports the error.
  if (::stat(folder.c_str(), &st) == 0) w.seen.insert({st.st_dev, st.st_ino});
  Result r = w.walk(folder, true);
  // Stopping early is the visitor's choice and counts as success.
  if (r.code() == Errc::canceled) return Result::ok();
  return r;
}

Result listDirectory(const std::filesystem::path& folder, std::string_view pattern, std::vector<FileInfo>& out) {
  std::vector<FileInfo> found;
  Result r = walkDirectory(folder, pattern, WalkOptions{}, [&](const FileInfo& f) {
    found.push_back(f);
    return WalkAction::next;
  });
  // A failed walk leaves the caller's list as it was.
  if (r.isOk()) out = std::move(found);
  return r;
}

Result diskSpace(const std::filesystem::path& anyPathOnVolume, DiskSpace& out) {
  struct statvfs vs {};
  if (::statvfs(anyPathOnVolume.c_str(), &vs) != 0) return Result::ioError(anyPathOnVolume.string(), errno);
  // f_blocks and the free counts are in f_frsize units; f_bsize stands in when that is 0.
  const std::uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  out.totalBytes = static_cast<std::uint64_t>(vs.f_blocks) * unit;
  // f_bavail is what ordinary users may take; f_bfree below also counts blocks reserved for root.
  out.freeBytes = static_cast<std::uint64_t>(vs.f_bavail) * unit;
  out.freeBytesAll = static_cast<std::uint64_t>(vs.f_bfree) * unit;
  out.blockSize = static_cast<std::uint32_t>(unit);
  return Result::ok();
}

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;
}  // namespace

std::uint64_t toWindowsFileTime(FileTime t) {
  using namespace std::chrono;
  // Ticks are 100 ns and count from 1601, so 1970-01-01 becomes 116444736000000000. Finer parts
  // are cut off.
  const std::int64_t ticks = duration_cast<nanoseconds>(t.time_since_epoch()).count() / 100 + kEpochDelta * 10000000LL;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

FileTime fromWindowsFileTime(std::uint64_t ticks) {
  using namespace std::chrono;
  // The clock spans about 1678 to 2262; times outside it are clamped to its ends.
  const std::int64_t minSec = duration_cast<seconds>(FileTime::min().time_since_epoch()).count() + 1;
  // The second held back at each end leaves room for `rest`, so the sum below cannot overflow.
  const std::int64_t maxSec = duration_cast<seconds>(FileTime::max().time_since_epoch()).count() - 1;
  // Dividing while still unsigned keeps tick counts above the signed 64-bit range positive, so
  // they clamp to the maximum.
  const std::int64_t secs1601 = static_cast<std::int64_t>(ticks / 10000000u);
  const std::int64_t rest = static_cast<std::int64_t>(ticks % 10000000u);
  const std::int64_t secs = secs1601 - kEpochDelta;
  if (secs < minSec) return FileTime::min();
  if (secs > maxSec) return FileTime::max();
  return FileTime(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(rest * 100)));
}

}  // namespace platform
