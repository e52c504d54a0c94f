/*
 * Keeps a queue of folders no reader has started and a map of listings that are queued, being read
 * or finished, both under one lock. `expect` adds a folder to both, a reader takes it off the
 * queue and fills its map entry, and `take` removes the entry. The disk is read outside the lock,
 * so the threads do not hold each other up.
 */
#include "apps/discforge/dataview/folder_prefetch.h"

namespace discforge::dataview {

namespace {
std::vector<SourceEntry> readFolder(const std::string& folder) {
  std::vector<SourceEntry> out;
  listFolder(folder, [&out](const SourceEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}
}  // namespace

FolderPrefetcher::FolderPrefetcher(int readers) {
  for (int i = 0; i < readers; ++i) readers_.emplace_back([this] { run(); });
}

FolderPrefetcher::~FolderPrefetcher() {
  {
    std::scoped_lock g(lock_);
    stopping_ = true;
    // Folders still queued are dropped; a listing already being read is finished before the join
    // returns.
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& t : readers_) t.join();
}

void FolderPrefetcher::expect(const std::string& folder) {
  {
    std::scoped_lock g(lock_);
    // A folder already in the map is not queued twice. Once taken, it can be expected again.
    if (!listings_.emplace(folder, Listing{}).second) return;
    queue_.push_back(folder);
  }
  work_.notify_one();
}

std::vector<SourceEntry> FolderPrefetcher::take(const std::string& folder) {
  std::unique_lock g(lock_);
  auto it = listings_.find(folder);
  if (it == listings_.end()) {
    g.unlock();
    return readFolder(folder);
  }
  // Not started yet: read it here rather than wait behind the queue.
  for (auto q = queue_.begin(); q != queue_.end(); ++q) {
    if (*q != folder) continue;
    queue_.erase(q);
    listings_.erase(it);
    g.unlock();
    return readFolder(folder);
  }
  // Off the queue but still in the map, the folder is with a reader or finished. `it` stays valid
  // during the wait: map inserts do not move entries, and only `take` erases them.
  ready_.wait(g, [&] { return it->second.done; });
  std::vector<SourceEntry> out = std::move(it->second.entries);
  listings_.erase(it);
  return out;
}

void FolderPrefetcher::run() {
  for (;;) {
    std::string folder;
    {
      std::unique_lock g(lock_);
      work_.wait(g, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      folder = std::move(queue_.front());
      queue_.pop_front();
    }
    std::vector<SourceEntry> entries = readFolder(folder);
    {
      std::scoped_lock g(lock_);
      auto it = listings_.find(folder);
      if (it != listings_.end()) {
        it->second.entries = std::move(entries);
        it->second.done = true;
      }
    }
    ready_.notify_all();
  }
}

}  // namespace discforge::dataview
