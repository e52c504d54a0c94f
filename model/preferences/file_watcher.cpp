#include "model/preferences/file_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <system_error>

namespace discforge::preferences {
namespace {

// Last-write time, size, and file and folder names (creation, deletion, renaming).
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isDirEntry(int dirFd, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CWatchDir::CWatchDir(std::string path) : path_(std::move(path)) {
  struct stat st {};
  valid_ = !path_.empty() && path_.find('\0') == std::string::npos && ::stat(path_.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && ::access(path_.c_str(), R_OK | X_OK) == 0;
}

// The thread's watches: one inotify instance, and for each watch its folder and the watched
// folders (indexes into dirs_) it reports to.
struct CFileWatcher::WatchSet {
  struct Watch {
    std::string path;
    std::vector<std::size_t> owners;
  };
  int fd = -1;
  std::size_t dirsWatched = 0;  // dirs_[0, dirsWatched) have their watches
  bool full = false;            // the system's watch limit was reached
  std::map<int, Watch> watches;

  ~WatchSet() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);  // drops every watch at once
    fd = -1;
    dirsWatched = 0;
    full = false;
    watches.clear();
  }

  // Watches `top` and every folder below it (symbolic links are not followed below the top). Each
  // folder is walked once, known by its device and inode, so no name that leads back into the
  // tree (a bind mount of a parent, a path that the system reads shorter than it is) makes the
  // walk endless, and no folder is deeper than a path the system can name.
  void addTree(const std::string& top, std::size_t owner) {
    if (top.empty() || top.find('\0') != std::string::npos) return;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> pending{top};
    bool first = true;
    while (!pending.empty() && !full) {
      std::string dir = std::move(pending.back());
      pending.pop_back();
      const bool follow = first;
      first = false;
      if (dir.size() >= PATH_MAX) continue;
      const int dirFd =
          ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
      if (dirFd < 0) continue;
      struct stat st {};
      if (::fstat(dirFd, &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
        ::close(dirFd);
        continue;
      }
      int wd = ::inotify_add_watch(fd, dir.c_str(), kWatchMask | (follow ? 0u : IN_DONT_FOLLOW));
      if (wd < 0) {
        if (errno == ENOSPC) full = true;
        ::close(dirFd);
        continue;
      }
      Watch& w = watches[wd];
      w.path = dir;  // a folder that moved keeps its watch under the new name
      if (std::find(w.owners.begin(), w.owners.end(), owner) == w.owners.end()) w.owners.push_back(owner);
      DIR* d = ::fdopendir(dirFd);
      if (!d) {
        ::close(dirFd);
        continue;
      }
      while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (isDirEntry(::dirfd(d), e)) pending.push_back(dir + (dir.back() == '/' ? "" : "/") + std::string(n));
      }
      ::closedir(d);
    }
  }
};

CFileWatcher::CFileWatcher(const ProfileStore& profile)
    : intervalMs_(static_cast<std::uint32_t>(profile.getInt("Advanced", "FileChangeInterval", 600)) * 1000u) {
  doorbell_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CFileWatcher::~CFileWatcher() {
  Stop();
  RemoveAllDirectories();
  if (doorbell_ >= 0) ::close(doorbell_);
}

void CFileWatcher::ring() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(doorbell_, &one, sizeof one);  // a full counter still wakes
}

bool CFileWatcher::Start() {
  if (doorbell_ < 0) return false;
  if (thread_.joinable()) {
    if (!endedEvent_.IsSet()) return true;
    thread_.join();
  }
  stopEvent_.ResetEvent();
  commandEvent_.ResetEvent();  // the thread starts from the whole list; older commands are moot
  ackEvent_.ResetEvent();
  endedEvent_.ResetEvent();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  // Changes made once Start has returned are seen.
  platform::Event* const replies[] = {&ackEvent_, &endedEvent_};
  (void)platform::WaitForMultiple(replies, false);
  ResetChanges();
  return true;
}

void CFileWatcher::Stop() {
  if (!thread_.joinable()) return;
  stopEvent_.Set();
  ring();
  thread_.join();
}

bool CFileWatcher::IsThreadRunning() const { return thread_.joinable() && !endedEvent_.IsSet(); }

bool CFileWatcher::AddDirectory(const std::string& path) {
  {
    platform::Lock lock(listLock_);
    for (const auto& d : dirs_)
      if (d->GetPath() == path) return false;
    auto dir = std::make_unique<CWatchDir>(path);
    if (!dir->IsValid()) return false;
    dirs_.push_back(std::move(dir));
  }
  (void)SendCommand(kWatchAll);  // never under listLock_: the thread takes it to act on the command
  return true;
}

void CFileWatcher::RemoveAllDirectories() {
  if (IsThreadRunning()) (void)SendCommand(kStopWatching);
  platform::Lock lock(listLock_);
  dirs_.clear();
}

CFileWatcher::CommandResult CFileWatcher::SendCommand(int command) {
  platform::Lock sending(sendLock_);
  {
    platform::Lock lock(commandLock_);
    command_ = command;
  }
  commandEvent_.Set();
  if (!IsThreadRunning()) return CommandResult::notRunning;
  ring();
  platform::Event* const replies[] = {&ackEvent_, &endedEvent_};
  return platform::WaitForMultiple(replies, false) == 0 ? CommandResult::acknowledged : CommandResult::threadEnded;
}

bool CFileWatcher::AnyChanged() const {
  platform::Lock lock(listLock_);
  return std::any_of(dirs_.begin(), dirs_.end(), [](const auto& d) { return d->Changed; });
}

bool CFileWatcher::ChangedSoFar() {
  if (IsThreadRunning()) (void)SendCommand(kReadChanges);
  return AnyChanged();
}

bool CFileWatcher::IsChangeDue() const {
  const std::uint64_t now = platform::Clock::current().tickMs();
  return now - lastReset_.load() > intervalMs_ && AnyChanged();
}

void CFileWatcher::ResetChanges() {
  {
    platform::Lock lock(listLock_);
    for (auto& d : dirs_) d->Changed = false;
  }
  lastReset_.store(platform::Clock::current().tickMs());
}

std::size_t CFileWatcher::GetDirectoryCount() const {
  platform::Lock lock(listLock_);
  return dirs_.size();
}

void CFileWatcher::watchNew(WatchSet& set) {
  if (set.fd < 0) {
    set.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (set.fd < 0) return;
  }
  // The list only grows while watched, so the folders not yet watched are its tail. The paths
  // are copied so that walking big trees does not hold up the UI thread's flag queries.
  std::vector<std::string> paths;
  {
    platform::Lock lock(listLock_);
    for (std::size_t i = set.dirsWatched; i < dirs_.size(); ++i) paths.push_back(dirs_[i]->GetPath());
  }
  for (const std::string& p : paths) set.addTree(p, set.dirsWatched++);
}

void CFileWatcher::readEvents(WatchSet& set) {
  alignas(inotify_event) char buf[16384];
  std::set<std::size_t> changed;
  bool all = false;
  for (;;) {
    ssize_t n = ::read(set.fd, buf, sizeof buf);
    if (n <= 0) break;  // EAGAIN: drained
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        all = true;
        continue;
      }
      auto it = set.watches.find(ev->wd);
      if (it == set.watches.end()) continue;
      if (ev->mask & IN_IGNORED) {
        set.watches.erase(it);
        continue;
      }
      const WatchSet::Watch w = it->second;
      changed.insert(w.owners.begin(), w.owners.end());
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
        const std::string sub = w.path + (w.path.back() == '/' ? "" : "/") + ev->name;
        for (std::size_t owner : w.owners) set.addTree(sub, owner);
      }
    }
  }
  if (changed.empty() && !all) return;
  platform::Lock lock(listLock_);
  for (std::size_t i = 0; i < dirs_.size(); ++i)
    if (all || changed.count(i)) dirs_[i]->Changed = true;
}

void CFileWatcher::run() {
  WatchSet set;
  try {
    watchNew(set);
    ackEvent_.Set();
    for (;;) {
      pollfd fds[2] = {{doorbell_, POLLIN, 0}, {set.fd, POLLIN, 0}};
      if (::poll(fds, set.fd >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(doorbell_, &count, sizeof count);
      }
      bool stop = false, rebuilt = false;
      for (;;) {
        platform::Event* const events[] = {&stopEvent_, &commandEvent_};
        const int which = platform::WaitForMultiple(events, false, 0);
        if (which == 0) stop = true;
        if (which != 1) break;
        int command;
        {
          platform::Lock lock(commandLock_);
          command = command_;
        }
        if (command == kStopWatching) {
          set.close();
          rebuilt = true;
        } else if (command == kWatchAll) {
          watchNew(set);
          rebuilt = true;
        } else if (command == kReadChanges && set.fd >= 0) {
          readEvents(set);
        }
        ackEvent_.Set();
      }
      if (stop) break;
      if (!rebuilt && set.fd >= 0 && (fds[1].revents & (POLLERR | POLLNVAL))) break;
      if (set.fd >= 0) readEvents(set);
    }
  } catch (...) {
    // Out of memory while rebuilding or reading: the thread ends, and waiting senders are released.
  }
  set.close();
  endedEvent_.Set();
}

bool RestartWorkerOnChanges(CFileWatcher& watcher, BackgroundWorkerControl& worker) {
  if (!watcher.IsChangeDue()) return false;
  worker.Stop();
  if (worker.HasWork()) worker.Start();
  return true;
}

}  // namespace discforge::preferences
