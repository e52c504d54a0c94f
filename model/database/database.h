#pragma once
// Database: the in-memory store of one disc layout. Directory and file records live in a record
// store with four indexes; around them the database keeps the root directory handle, the priority
// families, one file list per track, the source-path tree and the volume-label table, running
// totals, a few settings, and the locks that let the user-interface thread and the background
// file-system worker share one layout. It is persisted only through Serialize.
//
// Threads: every operation is atomic under the database's own locks (re-entrant critical
// sections). Lock order, outermost first: node lock, limit lock, family-list lock, a family's
// lock, the record store's lock. The minimum-temp-space, fixed-family and small-file locks and
// the label table's lock are leaves. The running totals change only under the node lock and are
// read without it.
//
// Totals (file and directory counts included) belong to each database; the global data mode is
// one for the process.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/database/dnode.h"
#include "model/database/family.h"
#include "model/database/host_services.h"
#include "model/database/name_table.h"
#include "model/database/names.h"
#include "model/database/node.h"
#include "model/database/path_tree.h"
#include "model/database/record_format.h"
#include "model/database/record_manager.h"
#include "model/database/vbt_prefs.h"
#include "platform/core/archive.h"
#include "platform/core/sync.h"

namespace layoutdb {

class TrackObj;

using NameCompareFn = int (*)(const std::string&, const std::string&);

// A critical section that knows which thread holds it. Taking it again costs no atomic operation:
// only the holder can find its own id in owner_, so the depth is the holder's alone.
class OwnedLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    m_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    m_.unlock();
  }
  bool heldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::mutex m_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // changed only by the holder
};

class Database : public platform::CObject {
  DECLARE_SERIAL(Database)
 public:
  static constexpr int kTrackCount = 99;
  static constexpr std::int32_t kNormalFamilyId = 0;
  static constexpr std::int32_t kFixedFamilyId = 1;
  static constexpr int kOtherFamilyPosition = 100000;
  static constexpr std::uint32_t kMarker = 0xBEEFBEEFu;
  // Bit of the stored format word: a table of names over 64 bytes follows the record store.
  static constexpr std::uint16_t kLongNamesFollow = 0x100;

  // For loading: no name, no store, no root until Serialize has loaded one.
  Database();
  // `create` non-zero makes a new, empty layout (root directory, record 0). `result` is 1 when the
  // database is ready, 0 when its store could not be made (then it has no root). `storeSize` is the
  // address space of the record store: a smaller one lets a test fill it.
  Database(const std::string& name, int& result, int create, std::size_t storeSize = RecordManager::kRegionSize);
  ~Database() override;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::string& GetDBName(std::string& out) const;
  // Storing writes, loading reads: markers, format flag, totals, path tree, labels, sets,
  // families, record store, and (flag kLongNamesFollow) the names over 64 bytes. Loading checks everything and throws
  // CArchiveException (cause 5 for a wrong marker, 7 for a wrong flag, others for inconsistent contents); after a
  // failed load the database is empty and has no root.
  void Serialize(platform::CArchive& ar) override;
  DNode* GetRootNode() const { return root_; }
  // Directory of a layout path ("A\B", "\A\B\", "\" for the root), names without regard to case.
  DNode* GetTheNode(const std::string& path);
  // File of a layout path; the handle is its directory's cached one.
  FNode* GetFile(const std::string& path);
  std::uint8_t GetMaxLevel();

  // Totals.
  long GetTotalFileCount() const;
  long GetTotalDirCount() const;
  long GetTotalSize() const;
  long GetTotalSizeBlocks() const;
  long GetFileSizeLimit() const;
  void SetFileSizeLimit(long limit);
  long GetFilesUnderLimit() const;
  long GetFileBlocksUnderLimit() const;
  long GetFileSizeUnderLimit() const;
  long GetFilesOnRemovableMedia() const;
  long GetFileBlocksRemMedia() const;
  long GetFileRecordsAdded() const;
  // Tracks 1 to 99; 0 for any other number.
  int GetFilesOnTrack(int track);
  long GetTotalFileSizeTrack(int track);
  std::vector<std::int32_t> GetTrackRecords(int track);
  int GetCrtBlockSize() const;
  void SetBlockSize(int size);
  long GetMaxAudioTrackSize() const;
  void SetMaxAudioTrackSize(long size);
  int GetMinTempSpace() const;
  void SetMinTempSpace(int bytes);
  int GetMaxTempSpace() const;
  void SetMaxTempSpace(int bytes);
  // 1, 2, 4, 8 give codes 0 to 3; other speeds leave the code unchanged.
  void SetRecordingSpeed(int speed);
  int GetRecordingSpeedCode() const { return speedCode_.load(); }

  // Settings.
  int GetDirtyFlag() const { return dirty_.load(); }
  void SetDirtyFlag(int flag) { dirty_.store(flag); }
  static DataMode GetGlobalDataMode();
  static void SetGlobalDataMode(DataMode mode);
  void SetGlobalNotDeletableFlag(int flag) { notDeletableFlag_.store(flag); }
  int GetGlobalNotDeletableFlag() const { return notDeletableFlag_.load(); }
  void SetCompFunction(NameCompareFn fn) { compare_.store(fn ? fn : &CompareNamesNoCase); }
  NameCompareFn GetCompFunction() const { return compare_.load(); }
  void SetVBTPrefsPtr(CVBTPrefs* prefs) { prefs_.store(prefs); }
  CVBTPrefs* GetVBTPrefsPtr() const { return prefs_.load(); }
  // A new cursor over a track's files (replacing the previous one, which is deleted); the
  // database owns it. nullptr for a track outside 1 to 99.
  TrackObj* GetTrackObject(int track);

  // Families. Positions: 1.. the positive list (recorded first), 0 the normal family, -1.. the
  // negative list; the fixed family has none (100000).
  bool AddFamily(const std::string& name);
  Family* GetFamilyAt(long position);
  Family* GetFixedFamilyPtr();
  Family* GetNormalFamilyPtr() const { return normal_.get(); }
  int GetFamilyCountPositive();
  int GetFamilyCountNegative();
  int GetFamilyCount();
  int GetFamilyPosition(Family* family);
  int SetFamilyPosition(Family* family, int position);
  // Positions from 1 or from -1. Files still in the family move to the normal family.
  bool DeleteFamilyAt(long position);
  // Before a generation run: signals the fixed family, resets the others, then reloads them.
  void SetFamilyIsOKToUpdate(int unused);
  int SetFilePositionInFamily(FNode* file, int position, Family* family);
  Family* FamilyById(std::int32_t id);

  // Whether a new entry would be refused because the layout has no room left for it (rather than
  // for its name).
  bool IsFull();

  // Record-level access for the walks and the tests.
  RecordManager& Records() { return records_; }
  PathTree& SourcePaths() { return *pathTree_; }
  // The source path of a path-tree element (a file's GetSourceDirID), without its record.
  std::string& GetSourcePath(std::int32_t sourceDirId, std::string& out);
  // For each element of `ids`: its parent element (GetSourcePath of which is the path's folder
  // part; -1 for unknown elements) and its last component ("" for unknown elements), appended.
  void GetSourceLeaves(std::span<const std::int32_t> ids, std::vector<std::int32_t>& parents,
                       std::vector<std::string>& names);
  VolLabelArray& VolumeLabels() { return *labels_; }
  OwnedLock& NodeLock() { return nodeLock_; }
  bool IsMultiVolumeDrive(const std::string& drive);
  void AddMultiVolumeDrive(const std::string& drive);
  void ClearMultiVolumeDrives();
  int RemovalGeneration() const { return removals_.load(); }
  int ReloadPassesRunning() const { return reloadPasses_.load(); }
  // Counts the changes to what a generation lays out: entries added, removed, renamed, moved or
  // resized, files given another family or place in one. A thread generating from this database
  // (GenerationScope) makes its own changes uncounted, so a generation that began at another count
  // was made from a layout that has changed since.
  std::uint64_t LayoutEdits() const { return layoutEdits_.load(std::memory_order_acquire); }
  // While it lives, the calling thread generates from `db`: its changes to it are not edits.
  class GenerationScope {
   public:
    explicit GenerationScope(const Database& db);
    ~GenerationScope();
    GenerationScope(const GenerationScope&) = delete;
    GenerationScope& operator=(const GenerationScope&) = delete;

   private:
    const Database* outer_;
  };

  // --- Used by the node handles, families and iterators. ---
  using NodeGuard = std::scoped_lock<OwnedLock>;
  std::uint8_t* rec(int record) { return records_.GetRecordPtr(record); }
  bool isLive(int record) { return liveRec(record) != nullptr; }
  // The record's address when it is in use, else nullptr. The holder of the node lock reads the
  // store without its lock: every change to the store is made under the node lock.
  std::uint8_t* liveRec(int record) {
    return nodeLock_.heldByMe() ? records_.LiveRecordUnlocked(record) : records_.GetLiveRecordPtr(record);
  }
  // What DNode::AddFile makes of the parameters it is given: a file of `familyId` in the global data
  // mode, not on the disc's file system, without embedded subheaders, whatever they say.
  struct FreshFile {
    std::int32_t familyId = kNormalFamilyId;
  };
  // Adds (or with update rewrites an exact-name record of the same type). The record number, or -1
  // when refused. `inserted` tells whether a new record was made.
  int addRecord(int parent, const FileParams& params, bool isFile, bool update, bool* inserted,
                const FreshFile* fresh = nullptr);
  bool removeRecord(int record);
  // Rewrites a record's name and parent; false when refused (name length or a clash).
  bool renameRecord(int record, std::string_view name);
  bool reparentRecord(int record, int newParent);
  // A record of `parent` whose name equals `name` without regard to case, other than `except`.
  int nameTaken(int parent, std::string_view name, int except);
  int nameTaken(int parent, std::string_view name, std::uint32_t hash, int except);
  // The record of `parent` and `type` whose name is exactly `name` (the lowest number); -1.
  int findExact(int parent, std::uint8_t type, std::string_view name);
  // A record's whole name (the field holds only the start of a name over 64 bytes). Under the
  // node lock; valid until the record changes.
  std::string_view nameOf(int record, const std::uint8_t* r);
  // Up to 64 characters and no NUL.
  static bool nameFits(std::string_view name);
  bool inSubtree(int record, int top);
  void setRecordSize(int record, std::int32_t size);
  void addNotDeletableFrom(int record, std::int32_t delta);
  std::int32_t roundToBlocks(std::int32_t size) const {
    const std::int64_t bs = blockSize_.load();
    const std::int64_t s = std::max<std::int64_t>(size, 0);
    // Twice for each file added: a block size that is a power of two (every usual one) is a mask.
    const std::int64_t up = (bs & (bs - 1)) == 0 ? (s + bs - 1) & -bs : (s + bs - 1) / bs * bs;
    return static_cast<std::int32_t>(std::min<std::int64_t>(up, INT32_MAX));
  }
  eCopyType copyStatus(int record);
  void setCopyStatus(int record, eCopyType status);
  // The same for a holder of the node lock (the file-order walk sets one for each file).
  void setCopyStatusHeld(int record, eCopyType status) {
    if (record < 0) return;
    const auto at = static_cast<std::size_t>(record);
    if (at >= copyStatus_.size()) copyStatus_.resize((at / 500 + 1) * 500, 0);
    copyStatus_[at] = static_cast<std::uint8_t>(status);
  }
  // FNode::GetFacts for a holder of the node lock: false, and `out` untouched, without the record.
  bool fileFactsHeld(int record, FileFacts& out) {
    const std::uint8_t* r = rec(record);
    if (!r) return false;
    out.parent = rec::le32(r + rec::kParent);
    out.familyId = rec::le32(r + rec::kFamilyId);
    out.volumeIndex = rec::le32(r + rec::kVolLabel);
    out.size = rec::be32(r + rec::kSize);
    out.time = rec::le32(r + rec::kTime);
    out.lbn = rec::le32(r + rec::kLbn);
    out.padding = rec::le32(r + rec::kPadding);
    out.flags = rec::le32(r + rec::kFlags);
    out.embeddedSubheaders = rec::le32(r + rec::kEmbedded);
    const std::int32_t mode = rec::le32(r + rec::kDataMode);
    out.dataMode = mode == kUseGlobalMode ? GetGlobalDataMode() : static_cast<DataMode>(mode);
    out.sourceFileSize = rec::le32(r + rec::kSourceSize);
    out.sourceDirId = rec::le32(r + rec::kSourceDir);
    out.attributes = r[rec::kAttributes];
    out.track = r[rec::kTrack];
    out.onFileSystem = r[rec::kOnFileSystem] == rec::kYes;
    out.removable = r[rec::kRemovable] == rec::kYes;
    return true;
  }
  bool isNotDeletable(int record);
  void setNotDeletable(int record, bool flag);
  bool isFixedTrack(int record);
  // The same for a holder of the node lock (once per file of the file-order walk).
  bool isFixedTrackHeld(int record) const { return !fixedTrack_.empty() && fixedTrack_.count(record) != 0; }
  void addFixedTrack(int record);
  std::vector<std::int32_t> fixedTrackRecords();
  void assignTrack(int record, int track, std::int32_t size);
  void clearTracks();
  void noteRemoval() { removals_.fetch_add(1); }
  void noteLayoutEdit();
  // Children of a directory in index order: files ('F') or directories ('D') by name, or all
  // (type 0).
  std::vector<std::int32_t> childRecords(int parent, std::uint8_t type, std::size_t most = SIZE_MAX);
  // childRecords with each child's name, taken under one lock.
  std::vector<std::pair<std::int32_t, std::string>> childNames(int parent, std::uint8_t type);
  int trackRecordAt(int track, int index);
  int compareNames(const std::string& a, const std::string& b) { return compare_.load()(a, b); }

 private:
  friend class Family;
  struct Track {
    std::int32_t bytes = 0;
    std::vector<std::int32_t> records;
  };

  void construct();
  void makeRoot();
  void countFile(const std::uint8_t* r, int sign, bool countRecord);
  void rewrite(int record, const rec::Image& image);
  void registerName(int record);
  void unregisterName(int record);
  static std::uint32_t nameHash(std::string_view name);
  static bool sameFolded(std::string_view a, std::string_view b);
  void setLongName(int record, std::string_view name);
  void loadLongNames(platform::CArchive& ar);
  void storeLongNames(platform::CArchive& ar);
  void clearContents();
  void loadFrom(platform::CArchive& ar);
  void validateLoaded();
  void rebuildNameIndex();
  void recount();  // counts and totals from the records
  Family* familyByIdLocked(std::int32_t id);
  // Under the node lock: FamilyById, the normal family without the list's lock.
  Family* familyForAdd(std::int32_t id);
  // Under the node lock: the label's index, added when new.
  int labelIndex(const std::string& label, bool isFile);
  void forgetLabels() {
    for (LabelSeen& seen : lastLabels_) seen.index = -1;
  }
  int nameTakenLocked(int parent, std::string_view name, std::uint32_t hash, int except);
  // A total of the files: changed only under nodeLock_ (as every record is), read without it (a
  // view asks while a worker adds), so each is an atomic read whole.
  using Total = std::atomic<std::int32_t>;
  static void adjust(std::int32_t& total, std::int64_t delta);
  static void adjust(Total& total, std::int64_t delta);
  void clearTotals() {
    for (Total* t :
         {&totalSize_, &totalBlocks_, &removableFiles_, &removableBlocks_, &smallFiles_, &smallBlocks_, &smallBytes_})
      t->store(0, std::memory_order_relaxed);
  }

  RecordManager records_;
  DNode* root_ = nullptr;
  std::vector<std::unique_ptr<Family>> positive_;  // guarded by familyListLock_
  std::vector<std::unique_ptr<Family>> negative_;  // guarded by familyListLock_
  std::unique_ptr<VolLabelArray> labels_;
  std::string name_;
  std::atomic<NameCompareFn> compare_{&CompareNamesNoCase};
  std::atomic<int> blockSize_{2048};
  Total totalSize_{0};
  Total totalBlocks_{0};
  std::atomic<std::int32_t> sizeLimit_{16384};
  Total removableFiles_{0};
  Total removableBlocks_{0};
  Total smallFiles_{0};
  Total smallBlocks_{0};
  Total smallBytes_{0};
  std::int32_t fileRecordsAdded_ = 0;  // guarded by nodeLock_
  std::int32_t maxAudioTrack_ = 0;     // guarded by smallFileLock_
  std::atomic<int> speedCode_{0};
  std::int32_t minTemp_ = 0;  // guarded by minTempLock_
  std::int32_t maxTemp_ = 0;  // guarded by fixedFamilyLock_
  std::unique_ptr<TrackObj> trackCursor_;
  std::atomic<int> dirty_{0};
  std::atomic<int> notDeletableFlag_{0};
  std::array<Track, kTrackCount> tracks_;  // guarded by nodeLock_
  std::unique_ptr<Family> normal_;
  std::unique_ptr<Family> fixed_;
  std::unique_ptr<PathTree> pathTree_;  // guarded by nodeLock_
  std::atomic<CVBTPrefs*> prefs_{nullptr};
  std::int32_t fileCount_ = 0;  // guarded by nodeLock_
  std::int32_t dirCount_ = 0;   // guarded by nodeLock_
  // The volume label asked for last and its index in labels_ (-1: none), for directories and for
  // files apart (directories have none; files come in runs of one volume): adding them does not
  // take the label table's lock for each (guarded by nodeLock_).
  struct LabelSeen {
    std::string label;
    int index = -1;
  };
  std::array<LabelSeen, 2> lastLabels_;

  mutable OwnedLock nodeLock_;
  mutable platform::CriticalSection limitLock_;
  mutable platform::CriticalSection familyListLock_;
  mutable platform::CriticalSection minTempLock_;
  mutable platform::CriticalSection fixedFamilyLock_;
  mutable platform::CriticalSection smallFileLock_;  // the largest audio track's size

  std::vector<std::uint8_t> copyStatus_;  // guarded by nodeLock_
  std::set<std::int32_t> notDeletable_;   // guarded by nodeLock_
  std::set<std::int32_t> fixedTrack_;     // guarded by nodeLock_
  std::set<std::string> multiVolume_;     // guarded by nodeLock_
  // Parent and hash of the folded name -> records, for the refusal of duplicate names.
  NameTable names_;  // guarded by nodeLock_
  // The store's write count up to which names_ followed every change (guarded by nodeLock_).
  std::uint64_t namesInStep_ = 0;
  // Whole names of the records whose names are over 64 bytes.
  std::unordered_map<std::int32_t, std::string> longNames_;  // guarded by nodeLock_
  std::atomic<int> removals_{0};
  std::atomic<int> reloadPasses_{0};
  std::atomic<std::uint64_t> layoutEdits_{0};
};

}  // namespace layoutdb

using layoutdb::Database;
