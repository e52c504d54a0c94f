#include "plugins/isogen/tools/flat_image.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/database/record_format.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"
#include "plugins/isogen/dir_file.h"
#include "plugins/isogen/xa_subheader.h"

namespace fsgen::isogen {

namespace {

using platform::Errc;
using platform::Result;
using platform::UniqueFd;

constexpr std::size_t kCopyChunk = std::size_t(1) << 20;
// Files up to this size are gathered with their neighbours in a buffer, written whenever it is
// full; larger ones go through the kernel's copy on their own. The kernel's copy saves a copy
// through memory but moves 64 KiB at a time: for a file of a few MiB the gathering buffer's
// larger writes are faster. (A pipe holding the sources' own pages saves that copy too, but
// costs more per file than it saves.)
constexpr std::int64_t kSmallFile = std::int64_t(4) << 20;
constexpr std::size_t kGatherBytes = std::size_t(256) << 10;
// What one job of gathered files covers at most: image bytes, and files (their names are held
// until it is done).
constexpr std::int64_t kRunBytes = std::int64_t(4) << 20;
constexpr std::size_t kRunFiles = 256;
// Fewer files than this are read on the calling thread alone.
constexpr std::size_t kFilesForReaders = 256;

// A placed file and what writing it needs, read in one go from its record.
struct Placement {
  std::uint32_t lbn;
  std::int32_t sourceSize;  // bytes the source must have
  std::int32_t sourceDir;
  bool embeddedSubheaders;
  bool form2;
};

// The placed files in block order, a run at a time (files of an earlier session are not written
// again). The database keeps each track's files in the order they were placed, block order in
// all but odd layouts: they are read as they come, which keeps them out of memory, and checked;
// `sorted` reads them all at once and sorts them (after a pass found them out of order). The
// source paths are fetched while writing, so a large layout's paths are never all in memory at
// once.
class Placements {
 public:
  Placements(Database& db, bool sorted) : db_(db), f_(&db, nullptr, -1) {
    if (!sorted) return;
    std::lock_guard guard(db.NodeLock());
    for (Placement p; read(p);) all_.push_back(p);
    const auto byBlock = [](const Placement& a, const Placement& b) { return a.lbn < b.lbn; };
    std::stable_sort(all_.begin(), all_.end(), byBlock);
    sorted_ = true;
  }

  // The next ones, up to `n`, in `out`; false when none are left.
  bool next(std::vector<Placement>& out, std::size_t n) {
    out.clear();
    if (sorted_) {
      const std::size_t end = std::min(all_.size(), taken_ + n);
      out.assign(all_.begin() + long(taken_), all_.begin() + long(end));
      taken_ = end;
      return !out.empty();
    }
    // The node lock taken for a run of files, not held between runs.
    std::lock_guard guard(db_.NodeLock());
    for (Placement p; out.size() < n && read(p);) {
      if (p.lbn < last_) inOrder_ = false;
      last_ = p.lbn;
      out.push_back(p);
    }
    return !out.empty();
  }
  bool inOrder() const { return inOrder_; }
  bool exhausted() const { return sorted_ ? taken_ == all_.size() : track_ > Database::kTrackCount; }

 private:
  // The next placed file in the database's order. Their records lie all over the store: each
  // is asked for a few files ahead.
  bool read(Placement& p) {
    constexpr std::size_t kAhead = 8;
    for (;;) {
      while (at_ == records_.size()) {
        if (++track_ > Database::kTrackCount) return false;
        records_ = db_.GetTrackRecords(track_);
        at_ = 0;
      }
      if (at_ + kAhead < records_.size()) {
        const std::uint8_t* ahead = db_.Records().Slot(records_[at_ + kAhead]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + layoutdb::rec::kRecordSize - 1);
      }
      f_.SetRecordNumber(records_[at_++]);
      if (!f_.GetFacts(facts_) || facts_.onFileSystem) continue;
      p = {static_cast<std::uint32_t>(std::max(facts_.lbn, 0)), facts_.sourceFileSize, facts_.sourceDirId,
           facts_.embeddedSubheaders != 0, facts_.dataMode == kMode2Form2};
      return true;
    }
  }

  Database& db_;
  FNode f_;
  layoutdb::FileFacts facts_;
  int track_ = 0;
  std::vector<std::int32_t> records_;
  std::size_t at_ = 0;
  std::vector<Placement> all_;  // sorted: all of them
  std::size_t taken_ = 0;
  bool sorted_ = false;
  std::uint32_t last_ = 0;
  bool inOrder_ = true;
};

Result writeAll(int fd, std::int64_t offset, const void* bytes, std::size_t n, const std::string& path) {
  if (writeAt(fd, offset, bytes, n) != n) return Result::ioError(path, errno ? errno : EIO);
  return Result::ok();
}

// Copies `n` bytes from `in` at 0 to `out` at `offset`; the kernel's copy where it can.
Result copyPlain(int in, int out, std::int64_t offset, std::int64_t n, const std::string& source,
                 const std::string& target, std::vector<char>& buffer) {
  loff_t inPos = 0, outPos = offset;
  while (n > 0) {
    const ssize_t c = ::copy_file_range(in, &inPos, out, &outPos, static_cast<std::size_t>(n), 0);
    if (c > 0) {
      n -= c;
      continue;
    }
    if (c == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return Result::ioError(source, errno);
    break;  // no kernel copy between these files: copy through memory
  }
  if (n > 0 && buffer.empty()) buffer.resize(kCopyChunk);
  while (n > 0) {
    const ssize_t r =
        ::pread(in, buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(n, buffer.size())), inPos);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Result::ioError(source, errno);
    if (r == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
    if (Result w = writeAll(out, outPos, buffer.data(), static_cast<std::size_t>(r), target); !w) return w;
    inPos += r;
    outPos += r;
    n -= r;
  }
  return Result::ok();
}

// Copies a file's data as Mode 2 blocks, each behind a subheader: data blocks 0x08, the last 0x89
// (Form 2: 0x28 and 0xA9, 2324 data bytes a block).
// `buffer` and `data` are made on first use and kept: a megabyte made and freed for each file
// costs the system a mapping each time.
Result copyWithSubheaders(int in, int out, std::int64_t offset, std::int64_t n, bool form2, const std::string& source,
                          const std::string& target, std::vector<char>& buffer, std::vector<char>& data) {
  const std::size_t payload = form2 ? 2324 : 2048;
  const std::size_t unit = payload + kSubheaderSize;
  if (buffer.empty()) buffer.resize(kCopyChunk);
  const std::size_t blocksPerChunk = buffer.size() / unit;
  std::int64_t inPos = 0, outPos = offset;
  if (data.size() < blocksPerChunk * 2324) data.resize(blocksPerChunk * 2324);
  const std::size_t chunk = blocksPerChunk * payload;
  while (n > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(n, std::int64_t(chunk)));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = ::pread(in, data.data() + got, want - got, inPos + std::int64_t(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Result::ioError(source, errno);
      if (r == 0) return Result::error(Errc::io, source + ": the file became shorter while it was copied");
      got += static_cast<std::size_t>(r);
    }
    std::size_t used = 0;
    for (std::size_t at = 0; at < got; at += payload) {
      const std::size_t take = std::min(payload, got - at);
      const bool last = n - std::int64_t(at + take) <= 0;
      const std::uint8_t submode =
          static_cast<std::uint8_t>((last ? kSubmodeEndOfFile : kSubmodeData) | (form2 ? 0x20 : 0));
      const auto sh = makeSubheader(submode);
      std::memcpy(buffer.data() + used, sh.data(), sh.size());
      std::memcpy(buffer.data() + used + kSubheaderSize, data.data() + at, take);
      std::memset(buffer.data() + used + kSubheaderSize + take, 0, payload - take);
      used += unit;
    }
    if (Result w = writeAll(out, outPos, buffer.data(), used, target); !w) return w;
    outPos += static_cast<std::int64_t>(used);
    inPos += static_cast<std::int64_t>(got);
    n -= static_cast<std::int64_t>(got);
  }
  return Result::ok();
}

Result changedSize(const std::string& source) {
  return Result::error(Errc::io, source + ": the file changed size since the file system was generated");
}

// Descriptors of the source folders, shared by the readers. Block order mixes the folders, so
// each is opened once for the whole image and every file is looked up by its name alone. Past a
// share of the descriptor limit, files are opened by their whole path.
class FolderTable {
 public:
  struct Slot {
    std::string path;
    std::atomic<int> fd{kUnopened};
  };

  FolderTable() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 256)
      limit_ = std::min<std::size_t>((limit.rlim_cur - 128) / 2, 65536);
  }
  ~FolderTable() {
    for (Slot& s : slots_) {
      if (s.fd.load() >= 0) ::close(s.fd.load());
    }
  }

  // The slot of the folder named by the source-path element `element` (a path ending in '/');
  // nullptr past the limit or for the root folder. The calling thread only.
  Slot* slotOf(int element, Database& db) {
    if (element < 0) return nullptr;
    const auto at = static_cast<std::size_t>(element);
    if (at >= byElement_.size()) byElement_.resize(at + 1, kUnknown);
    std::int32_t& index = byElement_[at];
    if (index == kUnknown) {
      std::string path;
      db.GetSourcePath(element, path);
      index = path.size() > 1 && path.back() == '/' ? slotOfFolder(std::string_view(path).substr(0, path.size() - 1))
                                                    : kNoSlot;
    }
    return index >= 0 ? &slots_[static_cast<std::size_t>(index)] : nullptr;
  }

  // The folder's descriptor, opened on first use; -1 when it cannot be opened. Any thread.
  static int open(Slot& s) {
    int fd = s.fd.load(std::memory_order_acquire);
    if (fd != kUnopened) return fd;
    int mine = ::open(s.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mine < 0) mine = -1;
    if (s.fd.compare_exchange_strong(fd, mine, std::memory_order_acq_rel)) return mine;
    if (mine >= 0) ::close(mine);
    return fd;
  }

 private:
  static constexpr int kUnopened = -2;
  static constexpr std::int32_t kUnknown = -2, kNoSlot = -1;

  // Two elements may name one folder (a path given twice).
  std::int32_t slotOfFolder(std::string_view folder) {
    if (const auto it = index_.find(folder); it != index_.end()) return it->second;
    if (slots_.size() >= limit_) return kNoSlot;
    Slot& s = slots_.emplace_back();
    s.path = folder;
    const auto index = static_cast<std::int32_t>(slots_.size() - 1);
    index_.emplace(s.path, index);
    return index;
  }

  std::deque<Slot> slots_;  // a deque: slots never move once handed out
  std::unordered_map<std::string_view, std::int32_t> index_;
  std::vector<std::int32_t> byElement_;  // slot index of each folder element, or kUnknown / kNoSlot
  std::size_t limit_ = 0;
};

// A piece of the image's file data: a run of consecutive small files, gathered and written with
// few large writes (whole pages rather than pieces the kernel must first fill with zeros), or one
// large or Mode 2 file copied on its own.
struct Job {
  struct Item {
    std::int64_t offset;
    std::int64_t size;
    std::string name;           // in `folder`; or the whole path
    FolderTable::Slot* folder;  // or nullptr: opened by the whole path
    bool subheaders;
    bool form2;
  };
  std::size_t first = 0;  // its first placement: of several failures the earliest is told
  bool run = false;
  std::int64_t start = 0;  // a run: the image bytes it covers; the gaps between files are zeros
  std::int64_t end = 0;
  std::vector<Item> items;
};

// Carries out jobs; one per thread.
class Copier {
 public:
  Copier(int out, const std::string& target) : out_(out), target_(target) {}

  Result carryOut(const Job& job) {
    if (job.run) return carryOutRun(job);
    for (const Job::Item& item : job.items) {
      UniqueFd in(openSource(item));
      if (!in.valid()) return sourceError(item, errno);
      struct stat st {};
      if (::fstat(in.get(), &st) != 0) return sourceError(item, errno);
      if (st.st_size != item.size) return changedSize(sourceOf(item));
      const std::string& source = sourceOf(item);
      Result r = item.subheaders ? copyWithSubheaders(in.get(), out_, item.offset, item.size, item.form2, source,
                                                      target_, buffer_, data_)
                                 : copyPlain(in.get(), out_, item.offset, item.size, source, target_, buffer_);
      if (!r) return r;
    }
    return Result::ok();
  }

 private:
  // A run's files go through the gathering buffer, which is written out whenever it is full; a
  // file may span several fillings. The buffer covers the image from `base`.
  Result carryOutRun(const Job& job) {
    if (gather_.empty()) gather_.resize(kGatherBytes + 1);  // and the byte that shows a longer source
    std::int64_t base = job.start;
    std::size_t used = 0;
    const auto flush = [&]() -> Result {
      Result r = used ? writeAll(out_, base, gather_.data(), used, target_) : Result::ok();
      base += static_cast<std::int64_t>(used);
      used = 0;
      return r;
    };
    for (const Job::Item& item : job.items) {
      UniqueFd in(openSource(item));
      if (!in.valid()) return sourceError(item, errno);
      if (item.offset - base > std::int64_t(kGatherBytes)) {
        // The gap's zeros are the image's own: the file starts out empty.
        if (Result r = flush(); !r) return r;
        base = item.offset;
      }
      const auto at = static_cast<std::size_t>(item.offset - base);
      std::memset(gather_.data() + used, 0, at - used);
      used = at;
      for (std::int64_t done = 0;;) {
        if (used == kGatherBytes) {
          if (Result r = flush(); !r) return r;
        }
        const std::int64_t left = item.size - done, room = std::int64_t(kGatherBytes - used);
        const bool last = left <= room;
        const std::int64_t take = last ? left : room;
        if (Result r = readAt(in.get(), gather_.data() + used, done, take, last, item); !r) return r;
        used += static_cast<std::size_t>(take);
        done += take;
        if (last) break;
      }
    }
    return flush();
  }

  // Reads `n` bytes of a source from `pos` into `into`. `toEnd`: they must be its last, and
  // `into` has room for one more: asking for that one more shows a source of another size
  // without asking its size (a read of a regular file that comes back short has reached its end).
  Result readAt(int in, char* into, std::int64_t pos, std::int64_t n, bool toEnd, const Job::Item& item) {
    const std::int64_t want = n + (toEnd ? 1 : 0);
    std::int64_t got = 0;
    for (;;) {
      const ssize_t r = ::pread(in, into + got, static_cast<std::size_t>(want - got), pos + got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return sourceError(item, errno);
      got += r;
      if (r == 0 || got >= n) break;
    }
    return got == n ? Result::ok() : changedSize(sourceOf(item));
  }

  int openSource(const Job::Item& item) {
    const int folder = item.folder ? FolderTable::open(*item.folder) : -1;
    if (folder < 0) return platform::openRegularAt(AT_FDCWD, sourceOf(item).c_str(), O_RDONLY);
    return platform::openRegularAt(folder, item.name.c_str(), O_RDONLY);
  }
  // `error` taken before the path is built: building it may set errno.
  Result sourceError(const Job::Item& item, int error) { return Result::ioError(sourceOf(item), error); }
  // The item's whole path, in a buffer of this copier's: built for messages and odd paths only.
  const std::string& sourceOf(const Job::Item& item) {
    if (!item.folder) return item.name;
    source_.assign(item.folder->path).append(1, '/').append(item.name);
    return source_;
  }

  int out_;
  const std::string& target_;
  std::vector<char> buffer_;  // all made on first use
  std::vector<char> data_;
  std::vector<char> gather_;
  std::string source_;
};

// Jobs handed to the reader threads, a few at a time. The earliest failure is kept; after one,
// the rest are dropped.
class JobQueue {
 public:
  JobQueue(int out, const std::string& target, unsigned readers) : out_(out), target_(target) {
    try {
      for (unsigned i = 0; i < readers; ++i) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      // As many readers as the system gives; none: this thread reads.
    }
    capacity_ = 2 * std::max<std::size_t>(threads_.size(), 1);  // enough to keep them busy: jobs are large
  }
  ~JobQueue() { (void)finish(); }

  void push(Job job) {
    if (threads_.empty()) {
      if (!failure_) {
        if (!inline_) inline_.emplace(out_, target_);
        if (Result r = inline_->carryOut(job); !r) keepEarliest(job.first, std::move(r));
      }
      return;
    }
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return jobs_.size() < capacity_; });
    jobs_.push_back(std::move(job));
    work_.notify_one();
  }

  // Waits until every job pushed so far is done.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  }

  bool failed() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
  }

  Result finish() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      work_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    return failure_ ? failure_->second : Result::ok();
  }

 private:
  void serve() {
    Copier copier(out_, target_);
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      roomLeft_.notify_one();
      const bool skip = failure_ && failure_->first < job.first;
      lock.unlock();
      Result r = skip ? Result::ok() : copier.carryOut(job);
      lock.lock();
      if (!r) keepEarliest(job.first, std::move(r));
      if (--busy_ == 0 && jobs_.empty()) idle_.notify_all();
    }
  }

  void keepEarliest(std::size_t first, Result r) {
    if (!failure_ || first < failure_->first) failure_.emplace(first, std::move(r));
  }

  int out_;
  const std::string& target_;
  std::vector<std::thread> threads_;
  std::optional<Copier> inline_;  // without threads
  std::mutex mutex_;
  std::condition_variable work_, roomLeft_, idle_;
  std::deque<Job> jobs_;
  std::size_t capacity_ = 4;
  unsigned busy_ = 0;
  bool closed_ = false;
  std::optional<std::pair<std::size_t, Result>> failure_;
};

// The processors this process may run on: readers beyond them only add buffers and switches.
unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Result writeFlatImage(IsoFileSys& fs, const std::filesystem::path& target, const FlatImageOptions& options) {
  Database* db = fs.GetDatabasePtr();
  if (!db || !db->GetRootNode() || fs.temporaryImagePath().empty())
    return Result::error(Errc::invalidArgument, "no generated file system");
  const bool mode2 = fs.container().GetDataMode() == kMode2Form1;
  const std::uint32_t unit = mode2 ? kMode2ImageBlock : fs.GetLogicalBlockSize();
  const std::string targetName = target.string();

  // The new image beside the target, renamed over it once complete.
  std::string temp = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.valid()) return Result::ioError(temp, errno);
  struct Cleanup {
    std::string path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{temp};
  std::vector<char> buffer;  // made if the kernel cannot copy
  // The image at its full size from the start: the copies below then never extend the file.
  const auto imageBytes = static_cast<off_t>(std::uint64_t(fs.sessionEndBlock()) * unit);
  if (::ftruncate(out.get(), imageBytes) != 0) return Result::ioError(temp, errno);

  // The file-system area comes first, or once the generation that writes it has ended.
  const auto copyFileSystemArea = [&]() -> Result {
    UniqueFd image(::open(fs.temporaryImagePath().c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!image.valid() || ::fstat(image.get(), &st) != 0) return Result::ioError(fs.temporaryImagePath(), errno);
    return copyPlain(image.get(), out.get(), 0, st.st_size, fs.temporaryImagePath(), temp, buffer);
  };
  if (!options.generationEnded) {
    if (Result r = copyFileSystemArea(); !r) return r;
  }

  // `sorted`: the placements read all at once and sorted. Sets `inOrder` when they came in order.
  const auto writeFiles = [&](bool sorted, bool& inOrder) -> Result {
    Placements stream(*db, sorted);
    constexpr std::size_t kLeafRun = 256;  // placements and their names fetched at a time
    std::vector<Placement> run;
    stream.next(run, kLeafRun);
    unsigned readers = options.readers;
    if (readers == 0)
      readers = stream.exhausted() && run.size() < kFilesForReaders ? 1 : std::min(4u, usableProcessors());
    // One reader works on this thread; more read side by side and write what they read at its
    // own place (writes into one file are serialised by the kernel anyway).
    FolderTable folders;  // outlives the queue, whose readers use it
    JobQueue queue(out.get(), temp, readers > 1 ? readers : 0);
    Job job;
    std::int64_t highestEnd = 0;
    std::vector<std::int32_t> ids, parents;
    std::vector<std::string> names;
    const auto submit = [&] {
      if (!job.items.empty()) queue.push(std::move(job));
      job = Job{};
    };
    std::size_t i = 0;  // the placement's number in the order written
    for (bool more = !run.empty(); more && stream.inOrder(); more = stream.next(run, kLeafRun)) {
      if (queue.failed()) {
        // Only reading on: out of order, another pass would tell a failure further up.
        if (sorted) break;
        continue;
      }
      ids.clear();
      for (const Placement& p : run) ids.push_back(p.sourceDir);
      parents.clear();
      names.clear();
      db->GetSourceLeaves(ids, parents, names);
      for (std::size_t k = 0; k < run.size(); ++k, ++i) {
        const Placement& p = run[k];
        const std::int64_t size = p.sourceSize;
        const bool subheaders = mode2 && !p.embeddedSubheaders;
        const bool form2 = mode2 && p.form2;
        const std::int64_t offset = std::int64_t(p.lbn) * unit;
        if (offset < highestEnd) {
          // Overlapping files: the later one must land last.
          submit();
          queue.drain();
        }
        const bool gathered = !subheaders && size <= kSmallFile;
        const bool joins = gathered && job.run && offset >= job.end && offset + size - job.start <= kRunBytes &&
                           job.items.size() < kRunFiles;
        if (!joins) {
          submit();
          job.first = i;
          job.run = gathered;
          job.start = offset;
        }
        // A file is looked up by its name in its folder; only odd paths are built whole.
        std::string name = std::move(names[k]);
        FolderTable::Slot* folder = !name.empty() && name.back() != '/' ? folders.slotOf(parents[k], *db) : nullptr;
        if (!folder) db->GetSourcePath(p.sourceDir, name);
        job.items.push_back({offset, size, std::move(name), folder, subheaders, form2});
        job.end = offset + size;
        highestEnd = std::max(highestEnd, job.end);
        if (!gathered) submit();
      }
    }
    submit();
    Result r = queue.finish();
    inOrder = stream.inOrder();
    return r;
  };
  bool inOrder = true;
  Result written = writeFiles(false, inOrder);
  // Out of block order: all again in order (a later file must land last where files overlap,
  // and of several failures the first in block order is told).
  if (!inOrder) written = writeFiles(true, inOrder);
  if (!written) return written;
  if (options.generationEnded) {
    if (!options.generationEnded()) return Result::error(Errc::io, "the generation of the file system failed");
    if (Result r = copyFileSystemArea(); !r) return r;
  }

  if (::close(out.release()) != 0) return Result::ioError(temp, errno);
  if (::rename(temp.c_str(), targetName.c_str()) != 0) return Result::ioError(targetName, errno);
  cleanup.keep = true;
  return Result::ok();
}

}  // namespace fsgen::isogen
