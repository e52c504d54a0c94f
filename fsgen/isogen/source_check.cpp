/*
 * Sorts a source file into missing, changed or unchanged by holding a stat result against the size
 * and time the layout recorded; both forms of checkSource end in judgeSource. SourceLookAhead
 * gathers such stat results beforehand: look shares the paths out among its threads and the
 * caller, and answer hands back what judgeSource needs. look returns once the threads are idle
 * again, so answer reads without a lock and must not overlap a look.
 */
#include "fsgen/isogen/source_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "fsgen/isogen/source_folder.h"

namespace fsgen::isogen {

namespace {

// Whether the permission bits let this process read the file. Only when they seem not to is the
// system asked (access), so the usual check costs one path lookup, not two.
bool readable(const std::string& path, const struct stat& st, SourceFolders* folders) {
  static const uid_t uid = ::geteuid();  // asked once: a walk over many files asks it for each
  if (uid == 0) return true;
  // One class of bits applies, the first that matches: with mode 0044 the file's owner is not
  // helped by the group and other bits, and the question goes on to access.
  if (st.st_uid == uid) {
    if (st.st_mode & S_IRUSR) return true;
  } else if (st.st_gid == ::getegid()) {
    if (st.st_mode & S_IRGRP) return true;
  } else if (st.st_mode & S_IROTH) {
    return true;
  }
  // Bits that say no are not final, since an access list may still grant reading.
  return (folders ? folders->access(path, R_OK) : ::access(path.c_str(), R_OK)) == 0;
}

}  // namespace

SourceState checkSource(const layoutdb::FNode& file, bool compareTimes, SourceFacts& facts, SourceFolders* folders) {
  layoutdb::FileFacts known;  // a record that is gone reads as zeros, as its getters give
  (void)file.GetFacts(known);
  return checkSource(file, known, compareTimes, facts, folders);
}

SourceState checkSource(const layoutdb::FNode& file, const layoutdb::FileFacts& known, bool compareTimes,
                        SourceFacts& facts, SourceFolders* folders) {
  std::string path;
  file.GetSourcePath(path);
  struct stat st {};
  // An empty path counts as a failed stat without a system call.
  const int result = path.empty() ? -1 : folders ? folders->stat(path, st) : ::stat(path.c_str(), &st);
  return judgeSource(path, result, st, known, compareTimes, facts, folders);
}

SourceState judgeSource(const std::string& path, int statResult, const struct stat& st,
                        const layoutdb::FileFacts& known, bool compareTimes, SourceFacts& facts,
                        SourceFolders* folders) {
  // The stat result is tested before st is used, as a failed stat leaves nothing to judge. A
  // directory or device counts as missing too, and facts then keeps what it held.
  if (path.empty() || statResult != 0 || !S_ISREG(st.st_mode) || !readable(path, st, folders))
    return SourceState::missing;
  facts.size = static_cast<std::int64_t>(st.st_size);
  facts.time = static_cast<std::int32_t>(st.st_mtime);
  // Compared in 64 bits: a source of 4294967396 bytes against a recorded 100 is changed, where 32
  // bits would wrap it to 100.
  const bool sizeDiffers = facts.size != std::int64_t(known.sourceFileSize);
  const bool timeDiffers = compareTimes && facts.time != known.time;
  return sizeDiffers || timeDiffers ? SourceState::changed : SourceState::unchanged;
}

// The work of one look, shared by its threads. files, answers and index change only while the
// threads wait; during a round each thread writes the answers of its own slices, so these need no
// lock. round, busy and quit are guarded by mutex.
struct SourceLookAhead::Pool {
  static constexpr std::size_t kSlice = 32;  // taken at a time: neighbours share a folder
  struct Answer {
    int result = -1;
    int error = 0;
    struct stat st {};
  };

  std::vector<std::pair<int, std::string>> files;
  std::vector<Answer> answers;
  std::unordered_map<int, std::size_t> index;  // record number -> position
  std::atomic<std::size_t> next{0};
  SourceFolders own;  // the caller's
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable start, done;
  std::uint64_t round = 0;
  unsigned busy = 0;
  bool quit = false;

  void work(SourceFolders& folders) {
    for (;;) {
      // fetch_add gives each slice to one thread. With 70 files the slices start at 0, 32 and 64,
      // the last ends at 70, and whoever draws 96 or more is finished.
      const std::size_t from = next.fetch_add(kSlice);
      if (from >= files.size()) return;
      for (std::size_t i = from, to = std::min(files.size(), from + kSlice); i < to; ++i) {
        Answer& a = answers[i];
        const std::string& path = files[i].second;
        a.result = path.empty() ? -1 : folders.stat(path, a.st);
        // errno belongs to the thread and is kept at once, before the next stat can overwrite it.
        a.error = a.result != 0 ? errno : 0;
      }
    }
  }
  void serve() {
    SourceFolders folders;
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      // Comparing round with seen, and not relying on the wake-up itself, lets a thread that gets
      // here after the notification still join the round; run has counted it in busy and waits for
      // it.
      start.wait(lock, [&] { return quit || round != seen; });
      if (quit) return;
      seen = round;
      // Released while working, or the threads would take turns instead of running side by side.
      lock.unlock();
      work(folders);
      lock.lock();
      if (--busy == 0) done.notify_one();
    }
  }
  void run() {
    // Reset before round is raised: a thread that sees the new round draws from next straight
    // away.
    next = 0;
    {
      std::lock_guard lock(mutex);
      ++round;
      busy = static_cast<unsigned>(threads.size());
      start.notify_all();
    }
    // The caller draws slices as well, so a round is completed even with no threads; busy is then
    // 0 and the wait below ends at once.
    work(own);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return busy == 0; });
  }
};

SourceLookAhead::SourceLookAhead(unsigned threads) : pool_(std::make_unique<Pool>()) {
  try {
    for (unsigned i = 0; i < threads; ++i) pool_->threads.emplace_back([p = pool_.get()] { p->serve(); });
  } catch (const std::system_error&) {
    // As many as the system gives; none: the caller looks alone.
  }
}

SourceLookAhead::~SourceLookAhead() {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->quit = true;
    pool_->start.notify_all();
  }
  // The threads use the pool through a plain pointer, so they must have ended before pool_ frees
  // it.
  for (std::thread& t : pool_->threads) t.join();
}

void SourceLookAhead::look(std::vector<std::pair<int, std::string>> files) {
  Pool& p = *pool_;
  p.files = std::move(files);
  p.answers.assign(p.files.size(), {});
  p.index.clear();
  // emplace keeps the first entry, so a record number given twice answers with its first path.
  for (std::size_t i = 0; i < p.files.size(); ++i) p.index.emplace(p.files[i].first, i);
  if (!p.files.empty()) p.run();
}

// The returned path points into the pool and holds until the next look or the destructor. For a
// record not in the last look the outputs stay as they were.
const std::string* SourceLookAhead::answer(int record, int& result, int& error, struct stat& st) const {
  const auto it = pool_->index.find(record);
  if (it == pool_->index.end()) return nullptr;
  const Pool::Answer& a = pool_->answers[it->second];
  result = a.result;
  error = a.error;
  st = a.st;
  return &pool_->files[it->second].second;
}

bool takeSourceFacts(layoutdb::FNode& file, const SourceFacts& facts) {
  // Tested before the first setter, so a refusal leaves the node untouched: 2147483647 bytes still
  // fit, 2147483648 do not.
  if (facts.size < 0 || facts.size > INT32_MAX) return false;
  const auto size = static_cast<std::int32_t>(facts.size);
  file.SetTime(facts.time);
  file.SetSize(size);
  // A source that carries its own subheaders keeps its own size beside the layout's.
  if (file.HasEmbeddedSubheaders()) file.SetEmbeddedSubheadersFlag(1, size);
  return true;
}

}  // namespace fsgen::isogen
