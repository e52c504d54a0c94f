#include "plugins/isogen/tools/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/unique_fd.h"

namespace fsgen::isogen {

namespace {

using platform::Result;
using platform::UniqueFd;

// The corrected name, or with "~N" before its extension when the directory has it already. A
// full layout takes no other name either: no use trying them all.
template <class Add>
bool addUnique(const std::string& name, layoutdb::Database& db, Add&& add) {
  if (add(name)) return true;
  if (db.IsFull()) return false;
  const auto dot = name.find('.');
  const std::string base = name.substr(0, dot == std::string::npos ? name.size() : dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 1; n < 1000; ++n) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "~%d", n);
    const std::size_t tagLength = std::strlen(tag);
    if (add(base.substr(0, std::min(base.size(), 8 - tagLength)) + tag + ext)) return true;
    if (db.IsFull()) return false;
  }
  return false;
}

// A folder's entry, with its type as the folder's list gives it (DT_UNKNOWN where it does not).
struct Name {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  bool operator<(const Name& other) const { return name < other.name; }
};

// The entries of an open folder in name order; the descriptor stays open.
std::vector<Name> sortedNames(int dirFd) {
  std::vector<Name> names;
  const int own = ::dup(dirFd);
  DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!dir) {
    if (own >= 0) ::close(own);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back({e->d_name, e->d_type});
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The system's text for an error; both threads may want one at once, which strerror does not allow.
std::string errorText(int error) { return std::generic_category().message(error); }

// Why an entry that cannot be looked at was left out.
std::string unreadableReason(int dirFd, const std::string& name, int error) {
  struct stat link {};
  if (::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
    return error == ELOOP ? "symbolic link loop" : "dangling symbolic link (" + errorText(error) + ")";
  return errorText(error);
}

// What the scan found, in walk order: a file, a folder entered and left, or a source left out.
// Only the source's own name travels: the adder knows the folder it is in and makes the path.
// A file that its folder's list calls one is looked at later, by whichever thread is free: the
// scan needs to know at once only what it may have to enter.
struct Entry {
  enum Kind : std::uint8_t { file, enter, leave, leftOut };
  Kind kind = file;
  bool looked = true;  // false: a file still to be looked at in `dirFd`
  std::int32_t time = 0;
  int dirFd = -1;
  std::int64_t size = 0;
  std::string name;    // file, enter, leftOut
  std::string reason;  // leftOut
};

void leaveOut(Entry& e, std::string&& reason) {
  e.kind = Entry::leftOut;
  e.reason = std::move(reason);
}

// A file or what stands in its place, from the looking at it.
void takeFile(Entry& e, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    leaveOut(e, "neither a file nor a folder");
  } else if (st.st_size > INT32_MAX) {
    leaveOut(e, "2 GiB or larger (" + std::to_string(st.st_size) + " bytes)");
  } else {
    e.kind = Entry::file;
    e.time = static_cast<std::int32_t>(st.st_mtime);
    e.size = st.st_size;
  }
}

void lookAt(Entry& e) {
  e.looked = true;
  struct stat st {};
  if (::fstatat(e.dirFd, e.name.c_str(), &st, 0) != 0) {
    const int error = errno;
    leaveOut(e, unreadableReason(e.dirFd, e.name, error));
  } else if (S_ISDIR(st.st_mode)) {
    leaveOut(e, "became a folder while the scan went on");  // the walk has passed it
  } else {
    takeFile(e, st);
  }
}

// A run of entries in walk order. The folders of the files not looked at yet stay open as long
// as it lives.
struct Batch {
  enum State : std::uint8_t { waiting, looking, ready };
  std::vector<Entry> entries;
  std::vector<std::shared_ptr<const UniqueFd>> folders;
  State state = ready;  // under the queue's lock
};

// The batches go from the scanning thread to the one that enters them in walk order; the scan
// stays a few batches ahead, so the system's look-ups run beside the layout's work. Either thread
// looks at the files of a waiting batch rather than idle: the adder the one it needs next, the
// scan, when it is far enough ahead, the last one, so that the adder seldom has to wait for a
// batch the scan is looking at. Emptied batches go back to the scan with their room.
class EntryQueue {
 public:
  void push(std::unique_ptr<Batch>& batch) {
    batch->state = Batch::ready;
    for (const Entry& e : batch->entries)
      if (!e.looked) batch->state = Batch::waiting;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (batches_.size() < kAhead) break;
      if (Batch* b = lastWaiting()) {
        look(lock, *b);
      } else {
        changed_.wait(lock);
      }
    }
    batches_.push_back(std::move(batch));
    changed_.notify_all();
    if (spare_.empty()) {
      batch = std::make_unique<Batch>();
    } else {
      batch = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // The scan is over: it helps with the looking until nothing waits.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.notify_all();
    while (Batch* b = lastWaiting()) look(lock, *b);
  }
  // The next batch in walk order, every entry looked at; false once the scan is over and
  // everything was taken. `batch`, done with, is kept for reuse.
  bool pop(std::unique_ptr<Batch>& batch) {
    std::unique_lock lock(mutex_);
    if (batch && spare_.size() < kAhead) {
      batch->entries.clear();
      spare_.push_back(std::move(batch));
    }
    for (;;) {
      if (!batches_.empty() && batches_.front()->state == Batch::ready) break;
      if (Batch* b = firstWaiting()) {
        look(lock, *b);
      } else if (batches_.empty() && closed_) {
        return false;
      } else {
        changed_.wait(lock);
      }
    }
    batch = std::move(batches_.front());
    batches_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 8;

  Batch* firstWaiting() {
    for (const auto& b : batches_)
      if (b->state == Batch::waiting) return b.get();
    return nullptr;
  }
  Batch* lastWaiting() {
    for (auto b = batches_.rbegin(); b != batches_.rend(); ++b)
      if ((*b)->state == Batch::waiting) return b->get();
    return nullptr;
  }
  void look(std::unique_lock<std::mutex>& lock, Batch& b) {
    b.state = Batch::looking;
    lock.unlock();
    for (Entry& e : b.entries)
      if (!e.looked) lookAt(e);
    b.folders.clear();
    lock.lock();
    b.state = Batch::ready;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> batches_;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool closed_ = false;
};

struct Folder {
  std::shared_ptr<const UniqueFd> fd;
  std::vector<Name> names;
  std::size_t next = 0;
};

// Walks the tree below the open folder, each folder once, and hands over what it finds.
void scan(UniqueFd rootFd, const struct stat& rootStat, EntryQueue& queue) {
  constexpr std::size_t kBatch = 256;
  // Folders a batch keeps open: a tree of folders of one file each does not run out of descriptors.
  constexpr std::size_t kBatchFolders = 16;
  std::set<std::pair<dev_t, ino_t>> entered{{rootStat.st_dev, rootStat.st_ino}};
  auto batch = std::make_unique<Batch>();
  const auto next = [&]() -> Entry& {
    if (batch->entries.size() == kBatch || batch->folders.size() == kBatchFolders) queue.push(batch);
    if (batch->entries.capacity() == 0) batch->entries.reserve(kBatch);
    return batch->entries.emplace_back();
  };
  const auto leftOut = [&](std::string&& name, std::string&& reason) {
    Entry& e = next();
    e.name = std::move(name);
    leaveOut(e, std::move(reason));
  };

  std::vector<Folder> stack;
  stack.push_back({std::make_shared<const UniqueFd>(std::move(rootFd)), {}, 0});
  stack.back().names = sortedNames(stack.back().fd->get());
  while (!stack.empty()) {
    Folder& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      if (!stack.empty()) next().kind = Entry::leave;
      continue;
    }
    Name& entry = top.names[top.next++];
    const int dirFd = top.fd->get();
    if (entry.type == DT_REG) {
      Entry& e = next();
      e.looked = false;
      e.dirFd = dirFd;
      e.name = std::move(entry.name);
      if (batch->folders.empty() || batch->folders.back() != top.fd) batch->folders.push_back(top.fd);
      continue;
    }
    struct stat st {};
    if (::fstatat(dirFd, entry.name.c_str(), &st, 0) != 0) {
      const int error = errno;
      std::string reason = unreadableReason(dirFd, entry.name, error);
      leftOut(std::move(entry.name), std::move(reason));
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      Entry& e = next();
      e.name = std::move(entry.name);
      takeFile(e, st);
      continue;
    }
    if (!entered.insert({st.st_dev, st.st_ino}).second) {
      leftOut(std::move(entry.name), "folder already entered (a link back into the tree)");
      continue;
    }
    UniqueFd subFd(::openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!subFd.valid()) {
      leftOut(std::move(entry.name), errorText(errno));
      continue;
    }
    std::vector<Name> names = sortedNames(subFd.get());
    Entry& e = next();
    e.kind = Entry::enter;
    e.time = static_cast<std::int32_t>(st.st_mtime);
    e.name = std::move(entry.name);
    stack.push_back(
        {std::make_shared<const UniqueFd>(std::move(subFd)), std::move(names), 0});  // `top` is not used again
  }
  if (!batch->entries.empty()) queue.push(batch);
  queue.close();
}

}  // namespace

Result addSourceTree(FileSystem& gen, layoutdb::DNode* into, const std::filesystem::path& folder,
                     const std::string& volumeLabel, SourceTreeCounts& counts) {
  UniqueFd rootFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat rootStat {};
  if (!rootFd.valid() || ::fstat(rootFd.get(), &rootStat) != 0) return Result::ioError(folder.string(), errno);

  EntryQueue queue;
  std::thread scanner(scan, std::move(rootFd), rootStat, std::ref(queue));
  std::vector<layoutdb::DNode*> nodes{into};
  // The source path of each folder entered, with its separator; a file's path is made from its
  // folder's in place.
  std::vector<std::size_t> folderEnds{folder.string().size() + 1};
  std::string path = folder.string() + "/";
  const auto sourcePath = [&](const std::string& name) -> std::string& {
    path.resize(folderEnds.back());
    return path.append(name);
  };
  // Why the layout took no entry of a name.
  const auto refusal = [&]() -> std::string {
    return nodes.back()->GetDatabase()->IsFull() ? "the layout is full" : "no free name in its layout folder";
  };
  int skipping = 0;        // depth inside a folder that could not be entered into the layout
  layoutdb::FileParams p;  // kept from file to file: its strings keep their room
  p.volumeLabel = volumeLabel;
  std::unique_ptr<Batch> batch;
  while (queue.pop(batch)) {
    // The layout's lock once for the batch: each addition takes it again at no cost. Not held
    // while the next batch is waited for.
    std::scoped_lock layoutLock(into->GetDatabase()->NodeLock());
    for (Entry& e : batch->entries) {
      if (skipping > 0) {
        if (e.kind == Entry::enter) ++skipping;
        if (e.kind == Entry::leave) --skipping;
        continue;
      }
      switch (e.kind) {
        case Entry::leftOut: counts.leftOut.push_back({sourcePath(e.name), std::move(e.reason)}); break;
        case Entry::leave:
          // Nothing more is added to the folder made here: the handles of its files, which adding
          // cached, go.
          nodes.back()->CacheFiles(0);
          nodes.pop_back();
          folderEnds.pop_back();
          break;
        case Entry::enter: {
          std::string name = e.name;
          gen.MakeDirNameValid(name);
          layoutdb::DNode* sub = nullptr;
          if (!addUnique(name, *nodes.back()->GetDatabase(),
                         [&](const std::string& n) { return nodes.back()->AddNode(n, &sub, e.time); })) {
            counts.leftOut.push_back({sourcePath(e.name), refusal()});
            skipping = 1;
            break;
          }
          ++counts.dirs;
          nodes.push_back(sub);
          folderEnds.push_back(sourcePath(e.name).size() + 1);
          path.push_back('/');
          break;
        }
        case Entry::file: {
          std::string name = e.name;
          gen.MakeFileNameValid(name);
          p.size = static_cast<std::int32_t>(e.size);
          p.time = e.time;
          p.sourcePath = sourcePath(e.name);
          if (!addUnique(name, *nodes.back()->GetDatabase(), [&](const std::string& n) {
                p.name = n;
                return nodes.back()->AddFile(&p, 0, nullptr, nullptr);
              })) {
            counts.leftOut.push_back({p.sourcePath, refusal()});
            break;
          }
          ++counts.files;
          counts.bytes += static_cast<std::uint64_t>(e.size);
          break;
        }
      }
    }
  }
  scanner.join();
  return Result::ok();
}

}  // namespace fsgen::isogen
