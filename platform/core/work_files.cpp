#include "platform/core/work_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

// Lines of a record: "+<device> <inode> <birth> <path>" when a file was made, "*..." alike when a
// folder was, "-<path>" when it was let go. The birth time (seconds.nanoseconds; 0 where the file
// system keeps none) tells a file from a later one that got the same inode.
struct Listed {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string birth;
  bool folder = false;
};

// A hostile tree of a dead run's folder cannot take the sweep's stack.
constexpr int kMaxFolderDepth = 64;

bool identify(const std::string& path, int fd, Listed& out) {
  struct statx st {};
  const unsigned mask = STATX_TYPE | STATX_INO | STATX_BTIME;
  const int r = fd >= 0 ? ::statx(fd, "", AT_EMPTY_PATH, mask, &st)
                        : ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &st);
  if (r != 0) return false;
  out.folder = S_ISDIR(st.stx_mode);
  out.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  out.ino = st.stx_ino;
  out.birth = (st.stx_mask & STATX_BTIME)
                  ? std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec)
                  : std::string("0");
  return true;
}

bool same(const Listed& a, const Listed& b) {
  return a.folder == b.folder && a.dev == b.dev && a.ino == b.ino &&
         (a.birth == "0" || b.birth == "0" || a.birth == b.birth);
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
    if ((line[0] != '+' && line[0] != '*') ||
        std::sscanf(line.c_str() + 1, "%llu %llu %63s %n", &dev, &ino, birth, &used) < 3 || used <= 0)
      continue;
    const std::string path = line.substr(std::size_t(1 + used));
    if (path.empty() || path[0] != '/') continue;
    out[path] = {dev_t(dev), ino_t(ino), birth, line[0] == '*'};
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

// Empties the folder open at `fd`: what is this user's goes, links themselves and never what they
// point at. False when something stays.
bool emptyFolder(int fd, int depth) {
  if (depth > kMaxFolderDepth) return false;
  const int listFd = ::dup(fd);
  if (listFd < 0) return false;
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  bool all = true;
  for (const std::string& n : names) {
    struct stat st {};
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) {
      all = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      UniqueFd sub(::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid() || !emptyFolder(sub.get(), depth + 1) || ::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0)
        all = false;
    } else if (::unlinkat(fd, n.c_str(), 0) != 0) {
      all = false;
    }
  }
  return all;
}

// The folder still is the one listed and this user's: it goes with what is inside it. Opened
// through its parent without following a link, so what replaces it meanwhile is never emptied.
bool removeListedFolder(const std::string& path, const Listed& listed) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  UniqueFd parent(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return false;
  UniqueFd fd(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  Listed now;
  if (!identify(path, fd.get(), now) || !same(now, listed)) return false;
  (void)emptyFolder(fd.get(), 0);
  return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

// A live run lists `path` or something inside it.
bool heldWithin(const std::set<std::string>& held, const std::string& path) {
  return std::any_of(held.begin(), held.end(), [&](const std::string& h) {
    return h.compare(0, path.size(), path) == 0 && (h.size() == path.size() || h[path.size()] == '/');
  });
}

class Journal;
Journal& journal();

class Journal {
 public:
  // `fd` (else -1) is the file's own: it may have no name yet.
  void note(const fs::path& path, int fd = -1) {
    const std::string p = path.string();
    if (p.empty() || p[0] != '/' || p.find('\n') != std::string::npos) return;
    Listed id;
    if (!identify(p, fd, id)) return;
    std::lock_guard<std::mutex> g(m_);
    if (!open()) return;
    ++live_[p];
    append((id.folder ? "*" : "+") + std::to_string(static_cast<unsigned long long>(id.dev)) + " " +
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

void NoteWorkFile(const fs::path& path, int fd) { journal().note(path, fd); }

fs::path MakeWorkFolder(const fs::path& parent, std::string_view prefix) {
  if (parent.empty()) return {};
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  std::error_code ec;
  fs::path made = fs::absolute(pattern, ec);
  if (ec) made = pattern;
  journal().note(made);
  return made;
}

void RemoveWorkFolder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::path listed = fs::absolute(folder, ec);
  if (ec) listed = folder;
  if (!listed.has_filename()) listed = listed.parent_path();  // ".../name/" is listed as ".../name"
  journal().forget(listed);
}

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
    for (const auto& [path, listed] : d.files) {
      if (listed.folder ? heldWithin(held, path) || !removeListedFolder(path, listed)
                        : held.count(path) || !removeListed(path, listed))
        continue;
      ++removed;
    }
    ::unlink(d.record.c_str());
  }
  return removed;
}

}  // namespace platform
