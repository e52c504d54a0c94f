#include "platform/core/work_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/unique_fd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "work";
constexpr const char* kRecordSuffix = ".run";

// Lines of a record: "+<device> <inode> <birth> <path>" when a file was made, "-<path>" when it
// was let go. The birth time (seconds.nanoseconds; 0 where the file system keeps none) tells a file
// from a later one that got the same inode.
struct Listed {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string birth;
};

bool identify(const std::string& path, int fd, Listed& out) {
  struct statx st {};
  const int r = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st)
                        : ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st);
  if (r != 0) return false;
  out.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  out.ino = st.stx_ino;
  out.birth = (st.stx_mask & STATX_BTIME)
                  ? std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec)
                  : std::string("0");
  return true;
}

bool same(const Listed& a, const Listed& b) {
  return a.dev == b.dev && a.ino == b.ino && (a.birth == "0" || b.birth == "0" || a.birth == b.birth);
}

void readRecord(int fd, std::map<std::string, Listed>& out) {
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, off_t(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, std::size_t(n));
    if (text.size() > (std::size_t(64) << 20)) break;  // no record of ours grows this large
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut by the kill: nothing it names is sure
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < 2) continue;
    if (line[0] == '-') {
      out.erase(line.substr(1));
      continue;
    }
    unsigned long long dev = 0, ino = 0;
    char birth[64] = {};
    int used = 0;
    if (line[0] != '+' || std::sscanf(line.c_str() + 1, "%llu %llu %63s %n", &dev, &ino, birth, &used) < 3 || used <= 0)
      continue;
    const std::string path = line.substr(std::size_t(1 + used));
    if (path.empty() || path[0] != '/') continue;
    out[path] = {dev_t(dev), ino_t(ino), birth};
  }
}

// The file still is the one listed, this user's, and no live save holds it: it goes.
bool removeListed(const std::string& path, const Listed& listed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  Listed found;
  if (!identify(path, -1, found) || !same(found, listed)) return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) fd.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  Listed now;
  if (!identify(path, fd.get(), now) || !same(now, listed)) return false;
  return ::unlink(path.c_str()) == 0;
}

class Journal;
Journal& journal();

class Journal {
 public:
  void note(const fs::path& path) {
    const std::string p = path.string();
    if (p.empty() || p[0] != '/' || p.find('\n') != std::string::npos) return;
    Listed id;
    if (!identify(p, -1, id)) return;
    std::lock_guard<std::mutex> g(m_);
    if (!open()) return;
    ++live_[p];
    append("+" + std::to_string(static_cast<unsigned long long>(id.dev)) + " " +
           std::to_string(static_cast<unsigned long long>(id.ino)) + " " + id.birth + " " + p + "\n");
  }
  void endOfRun() {
    std::lock_guard<std::mutex> g(m_);
    if (fd_ < 0) return;
    ::unlink(record_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  void forget(const fs::path& path) {
    const std::string p = path.string();
    std::lock_guard<std::mutex> g(m_);
    auto it = live_.find(p);
    if (it == live_.end() || fd_ < 0) return;
    if (--it->second == 0) live_.erase(it);
    // Nothing of this run is left to sweep: the record starts again empty, so it stays small.
    if (live_.empty()) {
      if (::ftruncate(fd_, 0) == 0) return;
    }
    append("-" + p + "\n");
  }

 private:
  bool open() {
    if (tried_) return fd_ >= 0;
    tried_ = true;
    (void)SweepDeadRunsWorkFiles();
    const fs::path folder = privateCacheFolder(kFolder);
    if (folder.empty()) return false;
    std::random_device rd;
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
      const fs::path record =
          folder / (std::to_string(::getpid()) + "-" + std::to_string(std::uint32_t(rd())) + kRecordSuffix);
      UniqueFd fd(::open(record.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd.valid()) {
        if (errno == EEXIST) continue;
        return false;
      }
      // Held until the process ends, however it ends.
      if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        ::unlink(record.c_str());
        return false;
      }
      fd_ = fd.release();
      record_ = record;
    }
    // A run that ends on its own leaves what it still lists where it is (a file kept on purpose
    // may be among them): only a killed run's record is swept.
    if (fd_ >= 0) std::atexit([] { journal().endOfRun(); });
    return fd_ >= 0;
  }
  void append(const std::string& line) {
    const char* p = line.data();
    std::size_t n = line.size();
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= std::size_t(w);
    }
  }

  std::mutex m_;
  bool tried_ = false;
  int fd_ = -1;
  fs::path record_;
  std::map<std::string, int> live_;
};

// Never destroyed: saves and work folders let their files go from static destructors too.
Journal& journal() {
  static Journal* j = new Journal;
  return *j;
}

}  // namespace

void NoteWorkFile(const fs::path& path) { journal().note(path); }

void ForgetWorkFile(const fs::path& path) { journal().forget(path); }

std::size_t SweepDeadRunsWorkFiles() {
  const fs::path folder = privateCacheFolder(kFolder);
  if (folder.empty()) return 0;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, kRecordSuffix) == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  std::set<std::string> held;  // what live runs list
  struct Dead {
    fs::path record;
    UniqueFd fd;
    std::map<std::string, Listed> files;
  };
  std::vector<Dead> dead;
  for (const std::string& n : names) {
    const fs::path record = folder / n;
    UniqueFd fd(::open(record.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::map<std::string, Listed> files;
    readRecord(fd.get(), files);
    if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      for (const auto& [path, listed] : files) held.insert(path);
      continue;
    }
    dead.push_back({record, std::move(fd), std::move(files)});
  }
  std::size_t removed = 0;
  for (Dead& d : dead) {
    for (const auto& [path, listed] : d.files)
      if (!held.count(path) && removeListed(path, listed)) ++removed;
    ::unlink(d.record.c_str());
  }
  return removed;
}

}  // namespace platform
