// Scratch files and folders for fuzz targets: made exclusively (mkstemp/mkdtemp) in the temporary
// folder and removed when the process exits normally. libFuzzer ends a timed or counted run
// through exit() and the deterministic driver returns from main(), so a function-local static of
// these types cleans up in both; a crash leaves its scratch beside the reproducer.
//
//   static const platform::testing::ScratchFolder folder("cdb_fuzz");
//   if (!folder.ok()) return 0;
//   ... folder / "d.disc" ...
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::testing {

enum class ScratchIn {
  temp,    // $TMPDIR, else /tmp (std::filesystem::temp_directory_path)
  memory,  // /dev/shm where the system has it, for targets that write and sync every input
};

inline std::filesystem::path scratchBase(ScratchIn where) {
  std::error_code ec;
  if (where == ScratchIn::memory && ::access("/dev/shm", W_OK | X_OK) == 0 &&
      std::filesystem::is_directory("/dev/shm", ec))
    return "/dev/shm";
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

// Replaces the file's bytes with `data` (made if missing); false when it could not be written.
inline bool rewriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == size;
}

// A folder "<name>.XXXXXX" of this process's own, removed with all it holds when destroyed.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name, ScratchIn where = ScratchIn::temp) {
    std::string t = (scratchBase(where) / (std::string(name) + ".XXXXXX")).string();
    if (::mkdtemp(t.data())) path_ = t;
  }
  ~ScratchFolder() {
    // A forked child that exits must not take its parent's folder with it.
    std::error_code ec;
    if (ok() && ::getpid() == owner_) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  pid_t owner_ = ::getpid();
};

// A file "<name>.XXXXXX<suffix>" of this process's own, empty when made, removed when destroyed.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name, std::string_view suffix = {}, ScratchIn where = ScratchIn::temp) {
    std::string t = (scratchBase(where) / (std::string(name) + ".XXXXXX" + std::string(suffix))).string();
    const int fd = ::mkostemps(t.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return;
    ::close(fd);
    path_ = t;
  }
  ~ScratchFile() {
    if (ok() && ::getpid() == owner_) ::unlink(path_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  bool rewrite(const std::uint8_t* data, std::size_t size) const { return ok() && rewriteFile(path_, data, size); }

 private:
  std::filesystem::path path_;
  pid_t owner_ = ::getpid();
};

}  // namespace platform::testing
