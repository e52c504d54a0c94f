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
#include <vector>

#include "model/database/node.h"
#include "plugins/isogen/source_folder.h"

namespace fsgen::isogen {

namespace {

// How far the look-ahead may get before the walk takes what it found: bounds its memory.
constexpr std::size_t kMostFilesAhead = 4096;

enum : std::uint8_t { kFree, kLooking, kSeen, kWalks };

}  // namespace

// The files of one directory, in record order, each claimed by one side.
struct SourceLookAhead::Block {
  struct Slot {
    std::int32_t record = 0;
    std::atomic<std::uint8_t> state{kFree};
    bool readable = false;  // these two are written by the look-ahead before kSeen
    SourceFacts facts;
  };
  explicit Block(std::size_t n) : slots(n), paths(n) {}
  std::vector<Slot> slots;
  std::vector<std::string> paths;  // the look-ahead's alone
};

struct SourceLookAhead::State {
  explicit State(layoutdb::Database& database) : db(database) {}

  void run(int root);
  // The files of `dir` the walk looks at, with their source paths; the node lock is taken for a
  // few files at a time, not for a whole large directory.
  std::shared_ptr<Block> blockOf(int dir);
  // Looks at the block's sources from the last back, each one the walk has not claimed.
  void look(Block& block, SourceFolders& folders);

  layoutdb::Database& db;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable room;
  std::unordered_map<int, std::shared_ptr<Block>> ready;  // guarded by mutex
  std::unordered_set<int> taken;  // entered by the walk before the look-ahead had it ready; guarded
  std::size_t filesAhead = 0;     // guarded
  std::thread thread;
};

std::shared_ptr<SourceLookAhead::Block> SourceLookAhead::State::blockOf(int dir) {
  const std::vector<std::int32_t> records = db.childRecords(dir, 'F');
  std::vector<std::pair<std::int32_t, std::string>> files;
  files.reserve(records.size());
  layoutdb::FNode file(&db, nullptr, -1);
  layoutdb::FileFacts facts;
  std::unique_lock guard(db.NodeLock(), std::defer_lock);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % 64 == 0) {
      if (guard.owns_lock()) guard.unlock();
      guard.lock();
    }
    file.SetRecordNumber(records[i]);
    // The walk does not look at these (a file of an earlier session, or on a removable disc).
    if (!file.GetFacts(facts) || facts.onFileSystem || facts.removable) continue;
    auto& f = files.emplace_back(records[i], std::string());
    file.GetSourcePath(f.second);
  }
  if (guard.owns_lock()) guard.unlock();
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto block = std::make_shared<Block>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    block->slots[i].record = files[i].first;
    block->paths[i] = std::move(files[i].second);
  }
  return block;
}

void SourceLookAhead::State::look(Block& block, SourceFolders& folders) {
  for (std::size_t i = block.slots.size(); i-- > 0 && !stop.load(std::memory_order_relaxed);) {
    Block::Slot& s = block.slots[i];
    std::uint8_t expected = kFree;
    if (!s.state.compare_exchange_strong(expected, kLooking, std::memory_order_acquire)) continue;
    s.readable = lookAtSource(block.paths[i], s.facts, &folders);
    s.state.store(kSeen, std::memory_order_release);
  }
}

void SourceLookAhead::State::run(int root) {
  SourceFolders folders;
  std::deque<int> dirs{root};
  while (!dirs.empty() && !stop.load(std::memory_order_relaxed)) {
    const int dir = dirs.front();
    dirs.pop_front();
    for (std::int32_t sub : db.childRecords(dir, 'D')) dirs.push_back(sub);
    {
      std::unique_lock lock(mutex);
      room.wait(lock, [&] { return filesAhead < kMostFilesAhead || stop.load(std::memory_order_relaxed); });
      if (taken.erase(dir)) continue;
    }
    std::shared_ptr<Block> block = blockOf(dir);
    {
      std::lock_guard lock(mutex);
      if (taken.erase(dir)) continue;
      filesAhead += block->slots.size();
      ready.emplace(dir, block);
    }
    look(*block, folders);
    std::vector<std::string>().swap(block->paths);  // the walk only reads the slots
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

void SourceLookAhead::enter(int dir) {
  current_.reset();
  std::lock_guard lock(state_->mutex);
  const auto it = state_->ready.find(dir);
  if (it == state_->ready.end()) {
    state_->taken.insert(dir);
    return;
  }
  current_ = std::move(it->second);
  state_->ready.erase(it);
  state_->filesAhead -= current_->slots.size();
  state_->room.notify_one();
}

bool SourceLookAhead::seenReadable(std::int32_t record, SourceFacts& facts) {
  if (!current_) return false;
  auto& slots = current_->slots;
  const auto it = std::lower_bound(slots.begin(), slots.end(), record,
                                   [](const Block::Slot& s, std::int32_t r) { return s.record < r; });
  if (it == slots.end() || it->record != record) return false;
  std::uint8_t state = kFree;
  // Free: the walk's from now on. Being looked at: the walk looks for itself rather than wait.
  if (it->state.compare_exchange_strong(state, kWalks, std::memory_order_acquire) || state != kSeen) return false;
  if (!it->readable) return false;
  facts = it->facts;
  return true;
}

}  // namespace fsgen::isogen
