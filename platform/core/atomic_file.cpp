#include "platform/core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <streambuf>
#include <vector>

namespace platform {

namespace {

std::mutex hookMutex;
AtomicFile::CommitHook& commitHook() {
  static AtomicFile::CommitHook hook;
  return hook;
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          (static_cast<std::uint64_t>(getpid()) << 32)};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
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
  explicit FdBuf(AtomicFile& owner) : owner_(owner), buf_(64 * 1024) {
    setp(buf_.data(), buf_.data() + buf_.size());
  }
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    // GCC 12 at -O3 reports an overlap in the string copy inlined here that cannot happen (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::filesystem::path cand = dir / ("." + target_.filename().string() + ".tmp" + randomSuffix());
#pragma GCC diagnostic pop
    int fd = ::open(cand.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = cand;
      break;
    }
    if (errno != EEXIST) {
      error_ = Result::ioError(cand.string(), errno);
      return;
    }
  }
  if (fd_ < 0) {
    error_ = Result::error(Errc::io, target_.string() + ": no free temporary name");
    return;
  }
  if (chmodAfter && ::fchmod(fd_, createMode) != 0) error_ = Result::ioError(temp_.string(), errno);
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
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) r = Result::ioError(temp_.string(), errno);
  }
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
  done_ = true;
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
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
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
