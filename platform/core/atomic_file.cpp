#include "platform/core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <streambuf>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/unique_fd.h"
#include "platform/core/work_files.h"

namespace platform {

namespace {

std::mutex hookMutex;
AtomicFile::CommitHook& commitHook() {
  static AtomicFile::CommitHook hook;
  return hook;
}

constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 8;

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32)};
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kSuffixChars[rng() % (sizeof kSuffixChars - 1)];
  return s;
}

// A save holds an exclusive lock on its temporary file from its creation until after the rename,
// and the kernel drops the lock of a save that was killed. So a temporary file of the same target,
// owned by this user, whose lock can be had, belongs to no live save: it is removed. Age is no
// test, as a large save may run for long and a killed one may be retried at once.
void sweepStaleTemporaries(const std::filesystem::path& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.size() != prefix.size() + kSuffixLength || n.substr(0, prefix.size()) != prefix) continue;
    if (n.find_first_not_of(kSuffixChars, prefix.size()) != std::string_view::npos) continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    const std::filesystem::path p = dir / n;
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) fd.reset(::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {
    }, now{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is writing it
    // Still the file that was locked: not renamed away or replaced meanwhile.
    if (::lstat(p.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) ::unlink(p.c_str());
  }
}

Result writeAll(int fd, const char* p, std::size_t n, const std::filesystem::path& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Result::ioError(path.string(), errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return Result::ok();
}

}  // namespace

// Buffered output to the temporary file; the first write error is kept for commit().
class AtomicFile::FdBuf : public std::streambuf {
 public:
  explicit FdBuf(AtomicFile& owner) : owner_(owner), buf_(64 * 1024) { setp(buf_.data(), buf_.data() + buf_.size()); }
  int sync() override { return flushBuffer() ? 0 : -1; }

 protected:
  int_type overflow(int_type ch) override {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= static_cast<std::streamsize>(buf_.size())) {
      if (!flushBuffer()) return 0;
      return owner_.write(s, static_cast<std::size_t>(n)).isOk() ? n : 0;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  bool flushBuffer() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(buf_.data(), buf_.data() + buf_.size());
    if (n == 0) return owner_.error_.isOk();
    return owner_.write(buf_.data(), n).isOk();
  }
  AtomicFile& owner_;
  std::vector<char> buf_;
};

AtomicFile::AtomicFile(std::filesystem::path target, int mode) : target_(std::move(target)) {
  std::error_code ec;
  if (std::filesystem::is_symlink(target_, ec)) {
    auto resolved = std::filesystem::weakly_canonical(target_, ec);
    if (!ec) target_ = resolved;
  }
  struct stat st {};
  mode_t createMode = 0666;
  bool chmodAfter = false;
  if (mode != kKeepMode) {
    createMode = static_cast<mode_t>(mode) & 07777;
    chmodAfter = true;  // exactly what was asked, whatever the umask
  } else if (::stat(target_.c_str(), &st) == 0) {
    createMode = st.st_mode & 07777;
    chmodAfter = true;
  }
  const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
  const std::string prefix = "." + target_.filename().string() + ".tmp";
  sweepStaleTemporaries(dir, prefix);
  if (createUnnamed(dir, prefix, createMode)) {
    if (chmodAfter && ::fchmod(fd_, createMode) != 0) error_ = Result::ioError(temp_.string(), errno);
    return;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path cand = dir / (prefix + randomSuffix());
    int fd = ::open(cand.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = Result::ioError(cand.string(), errno);
      return;
    }
    // Locked for the life of the save (see sweepStaleTemporaries). A sweep that got in between
    // the creation and the lock has unlinked the file: then another name is taken.
    struct stat own {};
    if (flockRetrying(fd, LOCK_EX) == 0 && ::fstat(fd, &own) == 0 && own.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    std::error_code ec;
    temp_ = std::filesystem::absolute(cand, ec);
    if (ec) temp_ = cand;
    // A run killed before the rename leaves it: the next start sweeps it.
    NoteWorkFile(temp_);
    break;
  }
  if (fd_ < 0) {
    error_ = Result::error(Errc::io, target_.string() + ": no free temporary name");
    return;
  }
  if (chmodAfter && ::fchmod(fd_, createMode) != 0) error_ = Result::ioError(temp_.string(), errno);
}

// The file is made without a name, locked and noted for the next start's sweep, and only then
// given its name: a run killed at any point leaves no temporary file that nothing lists. False
// where the file system makes no unnamed files (the named way follows).
bool AtomicFile::createUnnamed(const std::filesystem::path& dir, const std::string& prefix, unsigned mode) {
  UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd.valid() || flockRetrying(fd.get(), LOCK_EX) != 0) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  std::error_code ec;
  const std::filesystem::path absoluteDir = std::filesystem::absolute(dir, ec);
  if (ec) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path cand = absoluteDir / (prefix + randomSuffix());
    NoteWorkFile(cand, fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, cand.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fd_ = fd.release();
      temp_ = cand;
      return true;
    }
    const int err = errno;
    ForgetWorkFile(cand);
    if (err != EEXIST) return false;
  }
  return false;
}

AtomicFile::~AtomicFile() { discard(); }

Result AtomicFile::status() const { return error_; }

int AtomicFile::fd() const { return fd_; }

std::ostream& AtomicFile::stream() {
  if (!stream_) {
    buf_ = std::make_unique<FdBuf>(*this);
    stream_ = std::make_unique<std::ostream>(buf_.get());
  }
  return *stream_;
}

Result AtomicFile::write(const void* data, std::size_t n) {
  if (!error_.isOk()) return error_;
  if (fd_ < 0) return Result::error(Errc::invalidArgument, target_.string() + ": not open for writing");
  Result r = writeAll(fd_, static_cast<const char*>(data), n, temp_);
  if (!r.isOk()) error_ = r;
  return r;
}

Result AtomicFile::commit() {
  if (done_) return Result::error(Errc::invalidArgument, target_.string() + ": already committed or discarded");
  if (stream_) stream_->flush();
  Result r = error_;
  if (r.isOk() && fd_ < 0) r = Result::error(Errc::invalidArgument, target_.string() + ": not open");
  if (r.isOk() && ::fsync(fd_) != 0) r = Result::ioError(temp_.string(), errno);
  if (r.isOk()) {
    CommitHook hook;
    {
      std::lock_guard<std::mutex> g(hookMutex);
      hook = commitHook();
    }
    if (hook) r = hook(target_);
  }
  if (r.isOk() && ::rename(temp_.c_str(), target_.c_str()) != 0) r = Result::ioError(target_.string(), errno);
  if (!r.isOk()) {
    error_ = r;
    discard();
    return r;
  }
  // Closed only now: its lock keeps sweeps of other saves off the file until it has its name.
  // The data is synced, so a late error of close() has nothing left to report.
  ::close(fd_);
  fd_ = -1;
  done_ = true;
  ForgetWorkFile(temp_);
  temp_.clear();
  // The rename is durable only once the folder is synced; a folder that cannot be synced (some
  // file systems refuse) still holds the new file.
  const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Result::ok();
}

void AtomicFile::discard() {
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());  // before the close, while the file is still locked
    ForgetWorkFile(temp_);
    temp_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  done_ = true;
}

void AtomicFile::setCommitHook(CommitHook hook) {
  std::lock_guard<std::mutex> g(hookMutex);
  commitHook() = std::move(hook);
}

Result writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, int mode) {
  AtomicFile f(target, mode);
  if (Result r = f.write(bytes); !r.isOk()) return r;
  return f.commit();
}

}  // namespace platform
