#include "plugins/isogen/source_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/database/node.h"
#include "plugins/isogen/source_folder.h"

namespace fsgen::isogen {

namespace {

// How far the look-ahead may get before the walk takes what it found: bounds its memory.
constexpr std::size_t kMostFilesAhead = std::size_t(1) << 15;

}  // namespace

struct SourceLookAhead::State {
  explicit State(layoutdb::Database& database) : db(database) {}

  void run(int root);
  // The files of `dir` to look at, with their source paths: under one taking of the node lock.
  void filesOf(int dir, std::vector<Seen>& seen, std::vector<std::string>& paths);

  layoutdb::Database& db;
  std::atomic<bool> stop{false};
  std::atomic<int> walkTook{-1};  // the directory the walk took last, so a look at it ends early
  std::mutex mutex;
  std::condition_variable room;
  std::unordered_map<int, std::vector<Seen>> done;  // guarded by mutex
  std::unordered_set<int> taken;  // taken by the walk before the look-ahead was done; guarded
  std::size_t filesAhead = 0;     // guarded
  std::thread thread;
};

void SourceLookAhead::State::filesOf(int dir, std::vector<Seen>& seen, std::vector<std::string>& paths) {
  const std::vector<std::int32_t> records = db.childRecords(dir, 'F');
  seen.clear();
  seen.reserve(records.size());
  paths.resize(records.size());
  layoutdb::FNode file(&db, nullptr, -1);
  layoutdb::FileFacts facts;
  std::unique_lock guard(db.NodeLock(), std::defer_lock);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The lock is taken for a few files at a time, not for a whole large directory.
    if (i % 64 == 0) {
      if (guard.owns_lock()) guard.unlock();
      guard.lock();
    }
    const std::int32_t record = records[i];
    file.SetRecordNumber(record);
    // The walk does not look at these (a file of an earlier session, or on a removable disc).
    if (!file.GetFacts(facts) || facts.onFileSystem || facts.removable) continue;
    Seen& s = seen.emplace_back();
    s.record = record;
    file.GetSourcePath(paths[seen.size() - 1]);
  }
}

void SourceLookAhead::State::run(int root) {
  SourceFolders folders;
  std::deque<int> dirs{root};
  std::vector<Seen> seen;
  std::vector<std::string> paths;
  while (!dirs.empty() && !stop.load(std::memory_order_relaxed)) {
    const int dir = dirs.front();
    dirs.pop_front();
    for (std::int32_t sub : db.childRecords(dir, 'D')) dirs.push_back(sub);
    {
      std::unique_lock lock(mutex);
      room.wait(lock, [&] { return filesAhead < kMostFilesAhead || stop.load(std::memory_order_relaxed); });
      if (taken.erase(dir)) continue;
    }
    filesOf(dir, seen, paths);
    bool overtaken = false;
    for (std::size_t i = 0; i < seen.size() && !overtaken; ++i) {
      seen[i].readable = lookAtSource(paths[i], seen[i].facts, &folders);
      overtaken = (i % 32 == 31) && (walkTook.load(std::memory_order_relaxed) == dir || stop.load(std::memory_order_relaxed));
    }
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.record < b.record; });
    std::lock_guard lock(mutex);
    if (taken.erase(dir)) continue;
    filesAhead += seen.size();
    done.emplace(dir, std::move(seen));
    seen = {};
  }
}

SourceLookAhead::SourceLookAhead(layoutdb::Database& db, int root) : state_(std::make_unique<State>(db)) {
  state_->thread = std::thread([s = state_.get(), root] { s->run(root); });
}

SourceLookAhead::~SourceLookAhead() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop.store(true, std::memory_order_relaxed);
  }
  state_->room.notify_all();
  state_->thread.join();
}

bool SourceLookAhead::take(int dir, std::vector<Seen>& out) {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->done.find(dir);
  if (it == state_->done.end()) {
    state_->taken.insert(dir);
    state_->walkTook.store(dir, std::memory_order_relaxed);
    return false;
  }
  out = std::move(it->second);
  state_->done.erase(it);
  state_->filesAhead -= out.size();
  state_->room.notify_one();
  return true;
}

}  // namespace fsgen::isogen
