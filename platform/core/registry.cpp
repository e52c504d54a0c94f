/*
 * Serves registry keys and values from one text file per hive, keeping the parsed tree in memory
 * between calls. A call on a RegKey or RegistryKey goes through storeFor to the hive's HiveStore,
 * which takes its locks, re-reads the file if its Stamp differs, runs the caller's function on the
 * tree and saves the tree if the function changed it. Handles hold paths rather than nodes, so an
 * operation walks down from the root again. The store's mutex keeps threads apart and the lock
 * file keeps processes apart, taken in that order. A RegistryBatch holds the file lock over many
 * calls and leaves the saving to its end.
 */
#include "platform/core/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/registry_observer.h"
#include "platform/core/unique_fd.h"

namespace platform {

namespace {

// 256 shifted left by 20 is 268435456 bytes. A larger file is reported as corrupt, which refresh
// treats as a damaged hive with nothing readable in it.
constexpr std::uint64_t kMaxHiveBytes = 256u << 20;

// What identifies one version of a hive on disk: the file's identity and times, and the
// generation counter that every writer bumps in the lock file (the inode and time of a rewritten
// file can repeat within a clock tick; the counter cannot).
struct Stamp {
  // Stays false, with the file fields at zero, when the hive is missing. Two stamps of a missing
  // hive with the same generation are therefore equal, and the empty tree is not rebuilt.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  // Read from the lock file, not from the hive; 0 when there is no lock file or it is still empty.
  std::uint64_t generation = 0;
  bool operator==(const Stamp&) const = default;
};

// Reads at most 31 bytes into a zeroed buffer of 32, so the text is always terminated for
// strtoull. "00000000000000000042" gives 42.
std::uint64_t readGeneration(int lockFd) {
  if (lockFd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::pread(lockFd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  return std::strtoull(buf, nullptr, 10);
}

// Twenty digits hold the largest 64-bit number, so every write has the same 21 bytes and covers
// the one before completely. A shorter number written without the padding would leave old digits
// behind it.
void writeGeneration(int lockFd, std::uint64_t gen) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%020llu\n", static_cast<unsigned long long>(gen));
  // A lost counter update only costs other processes one needless re-read: not an error.
  if (::pwrite(lockFd, buf, static_cast<std::size_t>(n), 0) != n) return;
}

// The mark beside a hive file set aside that no program has told the user of yet.
std::filesystem::path untoldMark(const std::filesystem::path& aside) { return aside.string() + ".untold"; }

// A missing file is a success with `exists` false and `out` left as it was, so callers must look
// at `exists` as well as the result.
Result readWholeFile(const std::filesystem::path& p, std::string& out, bool& exists) {
  exists = false;
  UniqueFd fd;
  if (Result r = openRegularFile(p, O_RDONLY, fd); !r) return r.code() == Errc::notFound ? Result::ok() : r;
  exists = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Result::ioError(p.string(), errno);
  // Refuses a huge file before reading any of it. The check inside the loop covers a file that
  // grows after this one.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveBytes)
    return Result::error(Errc::corrupt, p.string() + ": too large for a registry hive");
  out.clear();
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return Result::ioError(p.string(), errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxHiveBytes) return Result::error(Errc::corrupt, p.string() + ": too large for a registry hive");
  }
  return Result::ok();
}

}  // namespace

// One hive file and what this process last read of it.
class HiveStore {
 public:
  // The lock is a file of its own because a save renames a new file over the hive: a lock on the
  // hive itself would stay with the replaced file, and the next process would lock a different
  // one.
  HiveStore(std::filesystem::path file, std::string name)
      : file_(std::move(file)), lock_(file_.string() + ".lock"), name_(std::move(name)) {}

  using ReadFn = std::function<Result(const RegKeyNode&)>;
  // `changed` is set by the function when it altered the tree; only then is the hive written.
  using WriteFn = std::function<Result(RegKeyNode&, bool& changed)>;

  // Runs `fn` on an up-to-date tree under a shared lock. `fn` runs with mutex_ held, so it must
  // not call back into the same store, and it must copy what it needs, since a later refresh
  // replaces the nodes.
  Result read(const ReadFn& fn) {
    std::lock_guard<std::mutex> g(mutex_);
    if (batchDepth_ > 0) return fn(root_);  // the batch holds the lock: the file cannot change
    // Opened without O_CREAT, so reading creates no files. If the open fails, the read goes on
    // without the file lock and refresh sees generation 0.
    UniqueFd lfd(::open(lock_.c_str(), O_RDWR | O_CLOEXEC));
    if (lfd.valid()) {
      if (int err = flockRetrying(lfd.get(), LOCK_SH); err != 0) return Result::ioError(lock_.string(), err);
    }
    if (Result r = refresh(lfd.get()); !r.isOk()) return r;
    return fn(root_);
  }

  // Runs `fn` on the current tree and saves if it set `changed`. Outside a batch the exclusive
  // lock is held from the refresh to the end of the save, so a change made by another process in
  // between cannot be overwritten.
  Result write(const WriteFn& fn) {
    std::lock_guard<std::mutex> g(mutex_);
    if (batchDepth_ > 0) {
      bool changed = false;
      Result r = fn(root_, changed);
      // Only noted here; endBatch does the saving. The flag is never cleared by a later call that
      // changed nothing.
      batchDirty_ = batchDirty_ || changed;
      return r;
    }
    UniqueFd lfd;
    if (Result r = lockForWriting(lfd); !r.isOk()) return r;

    bool changed = false;
    Result r = fn(root_, changed);
    // Covers both a refusal and a call with nothing to do: no file is written and the generation
    // stays, so other processes need not read again.
    if (!changed) return r;
    if (!r.isOk()) {  // half-done change: forget it, the file still holds the truth
      // Clearing loaded_ makes the next refresh read the file even though its stamp still matches.
      loaded_ = false;
      return r;
    }
    r = store(lfd.get());
    // The tree now holds a change the file may not have; dropping it keeps later reads from
    // showing a value that was not saved.
    if (!r.isOk()) loaded_ = false;
    return r;
  }

  // A hive that could not be read in full is set aside now, what could be read of it written in its
  // place, as the next change would; a missing hive stays missing.
  Result keepDamagedAside() {
    std::lock_guard<std::mutex> g(mutex_);
    std::error_code ec;
    // Tested before lockForWriting, which would create the folder and the lock file. A batch in
    // progress is left alone, as its own save deals with the damage.
    if (batchDepth_ > 0 || !std::filesystem::exists(file_, ec)) return Result::ok();
    UniqueFd lfd;
    if (Result r = lockForWriting(lfd); !r.isOk()) return r;
    // lockForWriting has just refreshed, so this flag describes the file as it is now, perhaps
    // already replaced by another process.
    if (!damaged_) return Result::ok();
    Result r = store(lfd.get());
    if (!r.isOk()) loaded_ = false;
    return r;
  }

  // A batch takes the lock for its whole scope; the changes made meanwhile are saved by the end
  // of the outermost one.
  Result beginBatch() {
    std::lock_guard<std::mutex> g(mutex_);
    if (batchDepth_ > 0) {
      // An inner batch only counts. With two nested batches the depth goes 1, 2, then back to 1 at
      // the inner end, and the save comes when the outer end reaches 0.
      ++batchDepth_;
      return Result::ok();
    }
    UniqueFd lfd;
    if (Result r = lockForWriting(lfd); !r.isOk()) return r;
    // Moving the descriptor into the member keeps the lock after this function returns. Nothing is
    // set before this point, so a failed begin leaves the store outside a batch.
    batchLock_ = std::move(lfd);
    batchDepth_ = 1;
    batchDirty_ = false;
    return Result::ok();
  }

  Result endBatch() {
    std::lock_guard<std::mutex> g(mutex_);
    // The first test keeps an end without a begin from taking the depth below zero; the second
    // leaves the save to an outer batch.
    if (batchDepth_ == 0 || --batchDepth_ > 0) return Result::ok();
    Result r = Result::ok();
    if (batchDirty_) {
      r = store(batchLock_.get());
      if (!r.isOk()) loaded_ = false;
    }
    batchDirty_ = false;
    // Released after the save, so no other process can write between the batch's changes and their
    // saving, and released even when the save failed.
    batchLock_.reset();
    return r;
  }

 private:
  Stamp currentStamp(int lockFd) const {
    Stamp s;
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0) {
      s.exists = true;
      s.dev = st.st_dev;
      s.ino = st.st_ino;
      s.size = st.st_size;
      // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
      s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      s.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    s.generation = readGeneration(lockFd);
    return s;
  }

  // The hive's lock file held exclusively, and the hive as the file now holds it.
  Result lockForWriting(UniqueFd& lfd) {
    // The folder has to exist before the lock file can be created in it. The refresh comes last,
    // under the lock, so that the caller changes the newest contents and not an older copy.
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) return Result::ioError(file_.parent_path().string(), ec.value());
    lfd.reset(::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lfd.valid()) return Result::ioError(lock_.string(), errno);
    if (int err = flockRetrying(lfd.get(), LOCK_EX); err != 0) return Result::ioError(lock_.string(), err);
    return refresh(lfd.get());
  }

  // Brings root_ in line with the file, reading it only when the stamp differs or loaded_ was
  // cleared. Callers hold mutex_.
  Result refresh(int lockFd) {
    // Taken before the file is read. If something that ignores the lock changes the file
    // meanwhile, the older stamp will not match next time and the file is read again.
    const Stamp now = currentStamp(lockFd);
    if (loaded_ && now == stamp_) return Result::ok();
    std::string text;
    bool exists = false;
    if (Result r = readWholeFile(file_, text, exists); !r.isOk()) {
      // Only a corrupt file is accepted as damaged. After any other failure, such as an I/O error,
      // root_ and stamp_ stay as they were and the call fails.
      if (r.code() != Errc::corrupt) return r;
      exists = true;
      damaged_ = true;
      text.clear();
    } else {
      damaged_ = false;
    }
    // Parsed into a separate tree. A missing or empty file leaves it empty and does not count as
    // damage.
    RegKeyNode fresh;
    if (exists && !text.empty() && !damaged_) {
      // A hive that reads only in part keeps the part; the whole file is set aside before the
      // first write replaces it.
      if (!parseHive(text, name_, fresh).isOk()) damaged_ = true;
    }
    root_ = std::move(fresh);
    stamp_ = now;
    loaded_ = true;
    return Result::ok();
  }

  // Writes the tree to the file; the caller holds the exclusive lock. A damaged original is kept
  // first, and a failure to keep it returns before the hive is replaced.
  Result store(int lockFd) {
    if (damaged_) {
      // Keep the file that could not be read: a second name for it, or else a copy.
      const std::filesystem::path aside = file_.string() + ".damaged";
      ::unlink(aside.c_str());
      // The old name was unlinked because link refuses an existing target. A link keeps the
      // original whatever its size, since the save renames a new file over the hive's name and
      // leaves the old contents to the other one. ENOENT means there is no file to keep.
      if (::link(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        std::string old;
        bool exists = false;
        Result r = readWholeFile(file_, old, exists);
        // For file systems that cannot make the link. This way goes through readWholeFile, so a
        // file over the size limit makes the save fail and stays in place.
        if (r.isOk() && exists) r = writeFileAtomically(aside, old, 0600);
        if (!r.isOk()) return r;
      }
      // Until a program has told the user (takeHivesSetAside), a mark beside it says so.
      if (Result r = writeFileAtomically(untoldMark(aside), "", 0600); !r.isOk()) return r;
    }
    const std::string text = formatHive(root_, name_);
    if (Result r = writeFileAtomically(file_, text, 0600); !r.isOk()) return r;
    damaged_ = false;
    // Raised after the new file is in place, for example from 41 to 42, while the exclusive lock
    // keeps two writers from taking the same number.
    writeGeneration(lockFd, readGeneration(lockFd) + 1);
    // Taken after both the file and the counter changed, so that this process does not take its
    // own save for another's and read it back.
    stamp_ = currentStamp(lockFd);
    return Result::ok();
  }

  // Separates the threads of this process and is held while callbacks run; lock_ does the same
  // between processes.
  std::mutex mutex_;
  // Declared before lock_ because members are initialised in this order and lock_ is built from
  // file_.
  const std::filesystem::path file_;
  const std::filesystem::path lock_;
  const std::string name_;
  RegKeyNode root_;  // guarded by mutex_
  Stamp stamp_;      // guarded by mutex_
  // False until the first refresh, and again after a change that failed or could not be saved.
  bool loaded_ = false;
  // The tree holds only the readable part of the file, possibly none of it. The next save must set
  // the file aside, and clears the flag.
  bool damaged_ = false;
  int batchDepth_ = 0;  // guarded by mutex_
  bool batchDirty_ = false;
  // Holds the exclusive lock from the outermost beginBatch to its endBatch.
  UniqueFd batchLock_;
};

namespace {

// One store per hive file; the configuration root can change (tests point DISCFORGE_HOME at a
// new folder), so stores are found by path.
std::atomic<RegistryAccessObserver> accessObserver{nullptr};

// Finds the store for the hive's present path, making it on first use. Stores are never erased and
// sit behind unique_ptr, so the reference stays valid after `m` is released and while other stores
// are added.
HiveStore& storeFor(Hive h) {
  // Loaded once into a local, so an observer removed by another thread between the test and the
  // call does not lead to a call through null.
  if (RegistryAccessObserver observe = accessObserver.load()) observe(h);
  static std::mutex m;
  static std::map<std::filesystem::path, std::unique_ptr<HiveStore>> stores;
  const std::filesystem::path file = hiveFile(h);
  std::lock_guard<std::mutex> g(m);
  auto& slot = stores[file];
  if (!slot) slot = std::make_unique<HiveStore>(file, hiveName(h));
  return *slot;
}

// Joins the first `n` parts, or all of them if there are fewer: "Software", "A", "B" with n = 2
// gives "Software\A".
std::string joinPath(const std::vector<std::string>& parts, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < parts.size(); ++i) {
    if (i) s.push_back('\\');
    s.append(parts[i]);
  }
  return s;
}

Result keyMissing(Hive h, const std::vector<std::string>& parts) {
  return Result::error(Errc::notFound,
                       std::string(hiveName(h)) + "\\" + joinPath(parts, parts.size()) + ": no such key",
                       kErrorFileNotFound);
}

Result closedKey() { return Result::error(Errc::invalidArgument, "registry key not open", kErrorInvalidParameter); }

// Finds the node for a path; an empty path is the root itself, and null means that some key on the
// way is missing.
const RegKeyNode* walk(const RegKeyNode& root, const std::vector<std::string>& parts) {
  const RegKeyNode* k = &root;
  for (const auto& p : parts) {
    k = k->findSubKey(p);
    if (!k) return nullptr;
  }
  return k;
}

// Shares the const search. Casting const away is allowed because the root passed in was not const.
RegKeyNode* walk(RegKeyNode& root, const std::vector<std::string>& parts) {
  return const_cast<RegKeyNode*>(walk(static_cast<const RegKeyNode&>(root), parts));
}

Result checkPath(const std::vector<std::string>& parts) {
  if (Result r = checkKeyDepth(parts.size()); !r.isOk()) return r;
  for (const auto& p : parts)
    if (Result r = checkKeyName(p); !r.isOk()) return r;
  return Result::ok();
}

std::vector<std::string> concat(const std::vector<std::string>& a, std::string_view sub) {
  std::vector<std::string> out = a;
  for (auto& p : splitKeyPath(sub)) out.push_back(std::move(p));
  return out;
}

// Opens (and with `create`, makes) the key at `parts`; `out` gets the stored spelling.
// The first `mustExist` keys of the path are not created: their absence means the key a handle
// named was deleted.
Result openParts(Hive h, const std::vector<std::string>& parts, bool create, std::size_t mustExist,
                 std::vector<std::string>& spelled, bool* created) {
  // Done before the store is touched, so a bad name or too deep a path costs no lock and creates
  // no key on the way.
  if (Result r = checkPath(parts); !r.isOk()) return r;
  if (created) *created = false;
  if (!create) {
    return storeFor(h).read([&](const RegKeyNode& root) {
      spelled.clear();
      const RegKeyNode* k = &root;
      for (const auto& p : parts) {
        k = k->findSubKey(p);
        if (!k) return keyMissing(h, parts);
        // Takes the name as stored, so a key made as "Settings" and opened as "SETTINGS" has
        // "Settings" in its path.
        spelled.push_back(k->name);
      }
      return Result::ok();
    });
  }
  return storeFor(h).write([&](RegKeyNode& root, bool& changed) {
    spelled.clear();
    RegKeyNode* k = &root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      RegKeyNode* next = k->findSubKey(p);
      // With a handle at "A\B" and subkey "C", mustExist is 2: a missing "B" (i = 1) is refused, a
      // missing "C" (i = 2) is made. The refusal comes before any key is added, as a missing key
      // can have none below it.
      if (!next && i < mustExist) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
      if (!next) {
        next = &k->addSubKey(p);
        changed = true;
      }
      spelled.push_back(next->name);
      k = next;
    }
    // True if any key on the path was added. It is set before the save, so it means something only
    // when the result is a success.
    if (created) *created = changed;
    return Result::ok();
  });
}

Result typeMismatch(std::string_view name) {
  return Result::error(Errc::invalidArgument, "registry value \"" + std::string(name) + "\" has another type",
                       kErrorDatatypeMismatch);
}

}  // namespace

const char* hiveName(Hive h) { return h == Hive::localMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

// Asks for the configuration root at each call, which is how storeFor notices that it changed.
std::filesystem::path hiveFile(Hive h) {
  return configurationRoot() / (h == Hive::localMachine ? "machine.reg" : "user.reg");
}

// ---------------------------------------------------------------------------------------------
// RegKey

Result RegKey::open(Hive hive, std::string_view path, RegKey& out) {
  // Filled in apart from `out`, so a failed open leaves the caller's key as it was. The other
  // functions that open or create a key do the same.
  RegKey k;
  k.hive_ = hive;
  if (Result r = openParts(hive, splitKeyPath(path), false, 0, k.parts_, nullptr); !r.isOk()) return r;
  k.open_ = true;
  out = std::move(k);
  return Result::ok();
}

Result RegKey::create(Hive hive, std::string_view path, RegKey& out, bool* created) {
  RegKey k;
  k.hive_ = hive;
  if (Result r = openParts(hive, splitKeyPath(path), true, 0, k.parts_, created); !r.isOk()) return r;
  k.open_ = true;
  out = std::move(k);
  return Result::ok();
}

Result RegKey::openSubKey(std::string_view subPath, RegKey& out) const {
  if (!open_) return closedKey();
  RegKey k;
  k.hive_ = hive_;
  if (Result r = openParts(hive_, concat(parts_, subPath), false, 0, k.parts_, nullptr); !r.isOk()) return r;
  k.open_ = true;
  out = std::move(k);
  return Result::ok();
}

Result RegKey::createSubKey(std::string_view subPath, RegKey& out, bool* created) const {
  if (!open_) return closedKey();
  RegKey k;
  k.hive_ = hive_;
  // This key must still be there: creating below a deleted key would bring it back.
  if (Result r = openParts(hive_, concat(parts_, subPath), true, parts_.size(), k.parts_, created); !r.isOk()) return r;
  k.open_ = true;
  out = std::move(k);
  return Result::ok();
}

std::string RegKey::path() const { return joinPath(parts_, parts_.size()); }

// Looks up the path again at each call. A key deleted and created again under the same path is
// therefore found by an old handle.
Result RegKey::queryValue(std::string_view name, RegValue& out) const {
  if (!open_) return closedKey();
  return storeFor(hive_).read([&](const RegKeyNode& root) {
    const RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    const RegValue* v = k->findValue(name);
    if (!v) return Result::error(Errc::notFound, "no registry value \"" + std::string(name) + "\"", kErrorFileNotFound);
    out = *v;
    return Result::ok();
  });
}

Result RegKey::queryString(std::string_view name, std::string& out) const {
  RegValue v;
  if (Result r = queryValue(name, v); !r.isOk()) return r;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return typeMismatch(name);
  out = v.text();
  return Result::ok();
}

Result RegKey::queryDword(std::string_view name, std::uint32_t& out) const {
  RegValue v;
  if (Result r = queryValue(name, v); !r.isOk()) return r;
  // The size is checked as well as the type, because the next line reads four bytes.
  if (v.type != REG_DWORD || v.data.size() != 4) return typeMismatch(name);
  // Lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top byte is made unsigned before
  // the shift, since 0x80 or more shifted by 24 does not fit a signed int.
  out = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<std::uint32_t>(v.data[3]) << 24);
  return Result::ok();
}

Result RegKey::queryBinary(std::string_view name, std::vector<std::uint8_t>& out) const {
  RegValue v;
  if (Result r = queryValue(name, v); !r.isOk()) return r;
  if (v.type != REG_BINARY) return typeMismatch(name);
  out = std::move(v.data);
  return Result::ok();
}

Result RegKey::setValue(const RegValue& v) {
  if (!open_) return closedKey();
  if (Result r = checkValueName(v.name); !r.isOk()) return r;
  return storeFor(hive_).write([&](RegKeyNode& root, bool& changed) {
    RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    // Setting the value it already has leaves `changed` false, so settings code can write
    // unchanged values without a save.
    if (const RegValue* old = k->findValue(v.name); old && old->type == v.type && old->data == v.data)
      return Result::ok();  // nothing to write
    k->setValue(v);
    changed = true;
    return Result::ok();
  });
}

Result RegKey::setString(std::string_view name, std::string_view text) {
  return setValue(RegValue::string(std::string(name), text));
}

Result RegKey::setDword(std::string_view name, std::uint32_t v) {
  return setValue(RegValue::dword(std::string(name), v));
}

Result RegKey::setBinary(std::string_view name, std::span<const std::uint8_t> bytes) {
  return setValue(RegValue::binary(std::string(name), bytes));
}

Result RegKey::deleteValue(std::string_view name) {
  if (!open_) return closedKey();
  return storeFor(hive_).write([&](RegKeyNode& root, bool& changed) {
    RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    if (!k->removeValue(name))
      return Result::error(Errc::notFound, "no registry value \"" + std::string(name) + "\"", kErrorFileNotFound);
    changed = true;
    return Result::ok();
  });
}

Result RegKey::subKeyNames(std::vector<std::string>& out) const {
  if (!open_) return closedKey();
  return storeFor(hive_).read([&](const RegKeyNode& root) {
    const RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    out.clear();
    // The map is keyed by the folded name, which gives the order; callers get the spelling from
    // the node.
    for (const auto& [folded, sub] : k->subkeys) out.push_back(sub->name);
    return Result::ok();
  });
}

Result RegKey::values(std::vector<RegValue>& out) const {
  if (!open_) return closedKey();
  return storeFor(hive_).read([&](const RegKeyNode& root) {
    const RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    out = k->values;
    return Result::ok();
  });
}

Result RegKey::queryInfo(std::size_t& subKeyCount, std::size_t& valueCount) const {
  if (!open_) return closedKey();
  return storeFor(hive_).read([&](const RegKeyNode& root) {
    const RegKeyNode* k = walk(root, parts_);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    // Counts the direct subkeys only, not the keys below them.
    subKeyCount = k->subkeys.size();
    valueCount = k->values.size();
    return Result::ok();
  });
}

namespace {

// Common to the deletions by path. Without `tree` a key that has subkeys is refused; with it the
// whole branch goes.
Result deleteAt(Hive h, const std::vector<std::string>& parts, bool tree) {
  if (Result r = checkPath(parts); !r.isOk()) return r;
  return storeFor(h).write([&](RegKeyNode& root, bool& changed) {
    RegKeyNode* k = walk(root, parts);
    if (!k) return keyMissing(h, parts);
    if (parts.empty()) {  // the root itself: only emptied
      if (!tree) return Result::error(Errc::invalidArgument, "a hive's root cannot be deleted", kErrorAccessDenied);
      // Worked out before the clearing, so that emptying an already empty root saves nothing.
      changed = !k->values.empty() || !k->subkeys.empty();
      k->values.clear();
      k->subkeys.clear();
      return Result::ok();
    }
    if (!tree && !k->subkeys.empty())
      return Result::error(Errc::busy,
                           std::string(hiveName(h)) + "\\" + joinPath(parts, parts.size()) + ": key has subkeys",
                           kErrorAccessDenied);
    // `parts` is not empty here, so there is a last part to leave off. The parent needs no null
    // check, as the walk above passed through it to reach the key.
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    walk(root, parentParts)->removeSubKey(parts.back());
    changed = true;
    return Result::ok();
  });
}

}  // namespace

Result RegKey::deleteSubKey(std::string_view subPath) {
  if (!open_) return closedKey();
  // An empty path would otherwise name this handle's own key and delete it.
  if (splitKeyPath(subPath).empty())
    return Result::error(Errc::invalidArgument, "no subkey named", kErrorInvalidParameter);
  return deleteAt(hive_, concat(parts_, subPath), false);
}

Result RegKey::deleteTree(std::string_view subPath) {
  if (!open_) return closedKey();
  const auto target = concat(parts_, subPath);
  // A named subkey is removed itself; with no name the code below clears this key and leaves it in
  // place, so the handle stays usable.
  if (!splitKeyPath(subPath).empty()) return deleteAt(hive_, target, true);
  // Empty this key, keep it.
  return storeFor(hive_).write([&](RegKeyNode& root, bool& changed) {
    RegKeyNode* k = walk(root, target);
    if (!k) return Result::error(Errc::notFound, "registry key deleted", kErrorKeyDeleted);
    changed = !k->values.empty() || !k->subkeys.empty();
    k->values.clear();
    k->subkeys.clear();
    return Result::ok();
  });
}

Result deleteKey(Hive hive, std::string_view path) { return deleteAt(hive, splitKeyPath(path), false); }

// Unlike RegKey::deleteTree with an empty path, this removes the named key too. Only the hive's
// root, an empty path, is emptied and kept.
Result deleteKeyTree(Hive hive, std::string_view path) { return deleteAt(hive, splitKeyPath(path), true); }

// ---------------------------------------------------------------------------------------------
// RegistryKey

bool RegistryKey::exists() const {
  RegKey k;
  return RegKey::open(hive_, path_, k).isOk();
}

RegistryKey RegistryKey::subKey(std::string_view name) const {
  // No separator is put after an empty path: "Font" below the root is "Font", and below "Settings"
  // it is "Settings\Font".
  return RegistryKey(hive_, path_.empty() ? std::string(name) : path_ + "\\" + std::string(name));
}

std::uint32_t RegistryKey::getDword(std::string_view name, std::uint32_t def) const {
  RegKey k;
  std::uint32_t v = 0;
  // Opening and querying are two separate locked reads. A key deleted between them gives the
  // default, like one that was never there.
  if (!RegKey::open(hive_, path_, k).isOk() || !k.queryDword(name, v).isOk()) return def;
  return v;
}

int RegistryKey::getInt(std::string_view name, int def) const {
  // The default passes through unsigned and back unchanged: -1 becomes 0xFFFFFFFF and returns as
  // -1. A stored 0xFFFFFFFE reads as -2.
  return static_cast<int>(getDword(name, static_cast<std::uint32_t>(def)));
}

std::string RegistryKey::getString(std::string_view name, std::string_view def) const {
  RegKey k;
  std::string v;
  if (!RegKey::open(hive_, path_, k).isOk() || !k.queryString(name, v).isOk()) return std::string(def);
  return v;
}

std::vector<std::uint8_t> RegistryKey::getBinary(std::string_view name, std::vector<std::uint8_t> def) const {
  RegKey k;
  std::vector<std::uint8_t> v;
  if (!RegKey::open(hive_, path_, k).isOk() || !k.queryBinary(name, v).isOk()) return def;
  return v;
}

bool RegistryKey::hasValue(std::string_view name) const {
  RegKey k;
  RegValue v;
  return RegKey::open(hive_, path_, k).isOk() && k.queryValue(name, v).isOk();
}

Result RegistryKey::setDword(std::string_view name, std::uint32_t v) {
  RegKey k;
  // Creating a missing key is a save of its own, so the first value in a new key writes the hive
  // twice, unless a RegistryBatch is open.
  if (Result r = RegKey::create(hive_, path_, k); !r.isOk()) return r;
  return k.setDword(name, v);
}

Result RegistryKey::setInt(std::string_view name, int v) { return setDword(name, static_cast<std::uint32_t>(v)); }

Result RegistryKey::setString(std::string_view name, std::string_view text) {
  RegKey k;
  if (Result r = RegKey::create(hive_, path_, k); !r.isOk()) return r;
  return k.setString(name, text);
}

Result RegistryKey::setBinary(std::string_view name, std::span<const std::uint8_t> bytes) {
  RegKey k;
  if (Result r = RegKey::create(hive_, path_, k); !r.isOk()) return r;
  return k.setBinary(name, bytes);
}

Result RegistryKey::deleteValue(std::string_view name) {
  RegKey k;
  // Opens rather than creates, so deleting from a missing key reports that it is missing and does
  // not make it.
  if (Result r = RegKey::open(hive_, path_, k); !r.isOk()) return r;
  return k.deleteValue(name);
}

Result RegistryKey::deleteTree() { return deleteKeyTree(hive_, path_); }

std::vector<std::string> RegistryKey::subKeyNames() const {
  RegKey k;
  std::vector<std::string> names;
  // A failure is dropped and the list stays empty, so callers cannot tell a missing key from one
  // without subkeys.
  if (RegKey::open(hive_, path_, k).isOk()) (void)k.subKeyNames(names);
  return names;
}

std::vector<RegValue> RegistryKey::values() const {
  RegKey k;
  std::vector<RegValue> vals;
  if (RegKey::open(hive_, path_, k).isOk()) (void)k.values(vals);
  return vals;
}

// Keeps the store found now, so the batch ends on the store it began on even if the configuration
// root changes meanwhile.
RegistryBatch::RegistryBatch(Hive hive) : store_(&storeFor(hive)) {
  status_ = store_->beginBatch();
  open_ = status_.isOk();
}

RegistryBatch::~RegistryBatch() { (void)commit(); }

Result RegistryBatch::commit() {
  // After the first commit, or when the batch never began, this returns the remembered result. The
  // destructor can therefore call commit again without lowering the depth twice.
  if (!open_) return status_;
  open_ = false;
  status_ = store_->endBatch();
  return status_;
}

std::vector<std::filesystem::path> takeHivesSetAside() {
  std::vector<std::filesystem::path> aside;
  // A hive with no damage now is still checked for a mark, which an earlier save by any process
  // may have left.
  for (Hive h : {Hive::localMachine, Hive::currentUser}) {
    (void)storeFor(h).keepDamagedAside();
    const std::filesystem::path kept = hiveFile(h).string() + ".damaged";
    // Whoever removes the mark tells: one program, however many start at once.
    if (::unlink(untoldMark(kept).c_str()) == 0) aside.push_back(kept);
  }
  return aside;
}

// Takes effect from the next storeFor call in any thread; null turns observing off.
void setRegistryAccessObserver(RegistryAccessObserver observer) { accessObserver.store(observer); }

}  // namespace platform
