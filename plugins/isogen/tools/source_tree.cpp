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
#include <mutex>
#include <set>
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

// The entries of an open folder in name order; the descriptor stays open.
std::vector<std::string> sortedNames(int dirFd) {
  std::vector<std::string> names;
  const int own = ::dup(dirFd);
  DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!dir) {
    if (own >= 0) ::close(own);
    return names;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Why an entry that cannot be looked at was left out.
std::string unreadableReason(int dirFd, const std::string& name, int error) {
  struct stat link {};
  if (::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
    return error == ELOOP ? "symbolic link loop" : "dangling symbolic link (" + std::string(std::strerror(error)) + ")";
  return std::strerror(error);
}

// What the scan found, in walk order: a file, a folder entered and left, or a source left out.
// Only the source's own name travels: the adder knows the folder it is in and makes the path.
struct Entry {
  enum Kind : std::uint8_t { file, enter, leave, leftOut };
  Kind kind = file;
  std::int32_t time = 0;
  std::int64_t size = 0;
  std::string name;    // file, enter, leftOut
  std::string reason;  // leftOut
};

// The entries go from the scanning thread to the one that enters them, a batch at a time; the
// scan stays a few batches ahead, so the system's look-ups run beside the layout's work. Emptied
// batches go back to the scan with their room.
class EntryQueue {
 public:
  void push(std::vector<Entry>& batch) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return batches_.size() < kAhead; });
    batches_.push_back(std::move(batch));
    ready_.notify_one();
    if (spare_.empty()) {
      batch = {};
    } else {
      batch = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  // False once the scan is over and everything was taken. `batch`, done with, is kept for reuse.
  bool pop(std::vector<Entry>& batch) {
    std::unique_lock lock(mutex_);
    if (batch.capacity() != 0 && spare_.size() < kAhead) {
      batch.clear();
      spare_.push_back(std::move(batch));
    }
    ready_.wait(lock, [&] { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  static constexpr std::size_t kAhead = 2;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<std::vector<Entry>> batches_;
  std::vector<std::vector<Entry>> spare_;
  bool closed_ = false;
};

struct Folder {
  UniqueFd fd;
  std::vector<std::string> names;
  std::size_t next = 0;
};

// Walks the tree below the open folder, each folder once, and hands over what it finds.
void scan(UniqueFd rootFd, const struct stat& rootStat, EntryQueue& queue) {
  constexpr std::size_t kBatch = 256;
  std::set<std::pair<dev_t, ino_t>> entered{{rootStat.st_dev, rootStat.st_ino}};
  std::vector<Entry> batch;
  const auto next = [&]() -> Entry& {
    if (batch.size() == kBatch) queue.push(batch);
    if (batch.capacity() == 0) batch.reserve(kBatch);
    return batch.emplace_back();
  };
  const auto leaveOut = [&](std::string&& name, std::string&& reason) {
    Entry& e = next();
    e.kind = Entry::leftOut;
    e.name = std::move(name);
    e.reason = std::move(reason);
  };

  std::vector<Folder> stack;
  stack.push_back({std::move(rootFd), {}, 0});
  stack.back().names = sortedNames(stack.back().fd.get());
  while (!stack.empty()) {
    Folder& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      if (!stack.empty()) next().kind = Entry::leave;
      continue;
    }
    std::string entry = std::move(top.names[top.next++]);
    struct stat st {};
    if (::fstatat(top.fd.get(), entry.c_str(), &st, 0) != 0) {
      const int error = errno;
      std::string reason = unreadableReason(top.fd.get(), entry, error);
      leaveOut(std::move(entry), std::move(reason));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!entered.insert({st.st_dev, st.st_ino}).second) {
        leaveOut(std::move(entry), "folder already entered (a link back into the tree)");
        continue;
      }
      UniqueFd subFd(::openat(top.fd.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!subFd.valid()) {
        leaveOut(std::move(entry), std::strerror(errno));
        continue;
      }
      std::vector<std::string> names = sortedNames(subFd.get());
      Entry& e = next();
      e.kind = Entry::enter;
      e.time = static_cast<std::int32_t>(st.st_mtime);
      e.name = std::move(entry);
      stack.push_back({std::move(subFd), std::move(names), 0});  // `top` is not used again
    } else if (S_ISREG(st.st_mode)) {
      if (st.st_size > INT32_MAX) {
        leaveOut(std::move(entry), "2 GiB or larger (" + std::to_string(st.st_size) + " bytes)");
        continue;
      }
      Entry& e = next();
      e.kind = Entry::file;
      e.time = static_cast<std::int32_t>(st.st_mtime);
      e.size = st.st_size;
      e.name = std::move(entry);
    } else {
      leaveOut(std::move(entry), "neither a file nor a folder");
    }
  }
  if (!batch.empty()) queue.push(batch);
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
  int skipping = 0;  // depth inside a folder that could not be entered into the layout
  layoutdb::FileParams p;  // kept from file to file: its strings keep their room
  p.volumeLabel = volumeLabel;
  std::vector<Entry> batch;
  while (queue.pop(batch)) {
    for (Entry& e : batch) {
      if (skipping > 0) {
        if (e.kind == Entry::enter) ++skipping;
        if (e.kind == Entry::leave) --skipping;
        continue;
      }
      switch (e.kind) {
        case Entry::leftOut:
          counts.leftOut.push_back({sourcePath(e.name), std::move(e.reason)});
          break;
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
            counts.leftOut.push_back({sourcePath(e.name), nodes.back()->GetDatabase()->IsFull()
                                                              ? "the layout is full"
                                                              : "no free name in its layout folder"});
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
            counts.leftOut.push_back({p.sourcePath, nodes.back()->GetDatabase()->IsFull()
                                                        ? "the layout is full"
                                                        : "no free name in its layout folder"});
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
