/*
 * Walks the files of a layout in recording order while simulating the recorder's buffer, deciding
 * copy status and track breaks on the way. The constructor takes in the limits, the drive
 * measurements and the lists of fixed-location and fixed-track files; GetNext then draws a
 * candidate through nextFromFamilies, which works from one family's records in sorted_, and hands
 * it to PlanFile. PlanFile works on state carried from file to file: level_ and priming_ for the
 * buffer, trackBytes_ and trackTemp_ for the current track. It derives a file's start from the
 * previous file's record, so that file must have its block before the next call.
 */
#include "model/database/fam_iterator.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "model/database/database.h"
#include "model/database/family.h"

namespace layoutdb {

using platform::Lock;

namespace {

constexpr std::int32_t kDefaultLargeTestMB = 6;
constexpr std::int32_t kDefaultMaxSmallKB = 100;
constexpr std::int32_t kDefaultMinSmallKB = 32;
constexpr std::int32_t kDefaultRateKB = 1000;
constexpr std::int32_t kDefaultSmallRateKB = 800;

// Saturates instead of wrapping, so an oversized product of a stored value and its unit ends at
// INT32_MAX rather than turning negative.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Negative sizes count as 0, and the unit must not be 0. With a unit of 2048, 2049 bytes become
// 4096 and 2048 stay 2048.
std::int64_t roundUp(std::int64_t bytes, std::int64_t unit) {
  const std::int64_t b = std::max<std::int64_t>(bytes, 0);
  // Block sizes are powers of two: a mask instead of a division per file.
  if (unit > 0 && (unit & (unit - 1)) == 0) return (b + unit - 1) & ~(unit - 1);
  return (b + unit - 1) / unit * unit;
}
// Whole units in a rounded size.
std::int64_t unitsIn(std::int64_t rounded, std::int64_t unit) {
  // The shift is exact because the size was rounded to the same unit before: 4096 >> 11 gives 2
  // units of 2048.
  if (unit > 0 && (unit & (unit - 1)) == 0) return rounded >> std::countr_zero(static_cast<std::uint64_t>(unit));
  return rounded / unit;
}

}  // namespace

FamIterator::FamIterator(Database* db, int startBlock, int thresholdNum, int thresholdDen)
    : db_(db), startBlock_(startBlock), blockSize_(db->GetCrtBlockSize()), prefs_(db->GetVBTPrefsPtr()) {
  HostServices& host = HostServices::current();
  // Without a configured limit the cap is 0x7FFFFFFF bytes, which keeps later sums comparable with
  // 32-bit sizes; the default of 30 MB gives 31457280.
  tempLimit_ = host.profileInt("DiscCreationPrefs", "bLimitTempSpace", 0)
                   ? std::int64_t(host.profileInt("DiscCreationPrefs", "TempSpaceLimitInMB", 30)) * 0x100000
                   : 0x7FFFFFFF;
  // safetyNmb_ multiplies and safetyNum_ divides, so the defaults 1 and 2 halve the measured
  // small-file rate.
  safetyNmb_ = host.profileInt("Advanced", "SafetyFactorNmb", 1);
  safetyNum_ = host.profileInt("Advanced", "SafetyFactorNum", 2);
  safetyLimit_ = std::int64_t(host.profileInt("Advanced", "SafetyLimitInKB", 640)) * 1024;
  bufferSize_ = std::int64_t(host.profileInt("Halvane_Track_Writer", "MaxVxdBuf", 2048)) * 1024;
  // A zero denominator gives a threshold of 0, so a track may then be broken as soon as it holds
  // any bytes.
  threshold_ = thresholdNum ? (thresholdDen ? std::int64_t(blockSize_) * thresholdNum / thresholdDen : 0) : 0x700000;

  // The fixed-location files still to be placed, in ascending logical block order.
  for (std::int32_t r : db_->GetFixedFamilyPtr()->Records()) {
    Database::NodeGuard g(db_->NodeLock());
    const std::uint8_t* p = db_->rec(r);
    if (p && db_->isLive(r) && p[rec::kOnFileSystem] != rec::kYes) fixedList_.push_back(r);
  }

  std::string temp;
  if (host.profileInt("Settings", "bUseWindowsTempDir", 0))
    GetTempDirectory(temp);
  else
    temp = host.profileString("Settings", "TempDir", "");
  if (const auto space = temp.empty() ? std::nullopt : host.volumeSpace(temp)) {
    // Free space in 64 bits: 80 per cent of it, never above what the limit can hold.
    tempLimit_ = std::min<std::int64_t>(tempLimit_, std::min<std::uint64_t>(space->freeBytes / 10 * 8, INT32_MAX));
  }
  // Room for the blocks up to the start block and for the largest audio track is taken off first:
  // a start block of 150 reserves 151 * 2048 = 309248 bytes. A negative rest becomes 0, and
  // tryCopy then refuses any file that needs temporary space.
  tempLimit_ -= (std::int64_t(startBlock_) + 1) * 2048 + db_->GetMaxAudioTrackSize();
  if (tempLimit_ < 0) tempLimit_ = 0;

  // The temporary drive's measurements; missing, zero or inconsistent values take the defaults.
  tempDrive_ = host.volumeRoot(temp);
  const auto key = host.transferRates(tempDrive_);
  // Values above 0x7FFFFF are treated like missing ones. A missing key yields the default for each
  // value.
  auto value = [&](const char* name, std::int32_t def) -> std::int64_t {
    const auto v = key ? key->get(name) : std::nullopt;
    return v && *v && *v <= 0x7FFFFF ? *v : def;
  };
  temp_.largeTest = clamp32(value("LargeTestFileSizeInMB", kDefaultLargeTestMB) * 0x100000);
  temp_.minSmall = clamp32(value("MinSmallFileSizeInKB", kDefaultMinSmallKB) * 1024);
  temp_.maxSmall = clamp32(value("MaxSmallFileSizeInKB", kDefaultMaxSmallKB) * 1024);
  // The three sizes are replaced together, as mixing measured and default ones could break their
  // order. GetTransferRate divides by largeTest - maxSmall, which must stay above 0.
  if (!(temp_.minSmall <= temp_.maxSmall && temp_.maxSmall < temp_.largeTest)) {
    temp_.largeTest = kDefaultLargeTestMB * 0x100000;
    temp_.minSmall = kDefaultMinSmallKB * 1024;
    temp_.maxSmall = kDefaultMaxSmallKB * 1024;
  }
  temp_.rate = clamp32(value("Rate", kDefaultRateKB) * 1024);
  std::int64_t small = value("Small Files Rate", kDefaultSmallRateKB) * 1024;
  // The division comes first: the default 800 * 1024 = 819200 becomes 819200 / 2 * 1 = 409600. A
  // factor of 0 or less leaves the rate unscaled.
  if (safetyNum_ > 0 && safetyNmb_ > 0) small = small / safetyNum_ * safetyNmb_;
  temp_.smallRate = clamp32(std::max<std::int64_t>(small, 1));

  speedCode_ = initialSpeedCode_ = db_->GetRecordingSpeedCode();
  db_->clearTracks();
  for (std::int32_t r : db_->fixedTrackRecords()) {
    Database::NodeGuard g(db_->NodeLock());
    if (const std::uint8_t* p = db_->rec(r)) fixedTracks_.emplace_back(p[rec::kTrack], r);
  }
  // Only the track number is compared, so files sharing a track number keep the order in which the
  // database listed them.
  std::stable_sort(fixedTracks_.begin(), fixedTracks_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const CVBTPrefs* prefs = prefs_;
  // Breaks are ruled out only when the user's own order is combined with one of these three
  // preferences; without preferences they are allowed.
  trackBreaksAllowed_ = goal() != CVBTPrefs::kGoalNormalOrder ||
                        !(prefs && (prefs->MasterDisc || prefs->ImageOutput || prefs->SingleTrackFormat));
}

// Both handles returned by GetNext and GetPrev end here, so no caller may keep one beyond the
// iterator's life.
FamIterator::~FamIterator() {
  delete current_;
  delete previous_;
}

// A Goal outside 0 to 2 would yield no files and an empty file system reported as success: it is
// read as 0, the user's own order.
int FamIterator::goal() const {
  const int g = prefs_ ? prefs_->Goal : CVBTPrefs::kGoalNormalOrder;
  return CVBTPrefs::IsValidGoal(g) ? g : CVBTPrefs::kGoalNormalOrder;
}

int FamIterator::GetMaxTempSpaceUsed() {
  Lock guard(lock_);
  return clamp32(maxTempUsed_);
}

void FamIterator::noteTempUsed(std::int64_t bytes) {
  Lock guard(lock_);
  maxTempUsed_ = std::max(maxTempUsed_, bytes);
}

int FamIterator::GetRecordingSpeed() const {
  switch (speedCode_) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 1;
  }
}

// The handle may exist without standing for a file; a negative record number marks that case and
// is reported as no previous file.
FNode* FamIterator::GetPrev() { return previous_ && previous_->GetRecordNumber() >= 0 ? previous_ : nullptr; }

// ---------------------------------------------------------------------------------------------
// Family order

void FamIterator::sortFamily() {
  sorted_.clear();
  Family* family = cursor_ == kFixedCursor ? db_->GetFixedFamilyPtr() : db_->GetFamilyAt(cursor_);
  if (family) {
    const std::vector<std::int32_t> records = family->Records();
    sorted_.reserve(records.size());  // one allocation, not a copy at each doubling of a large family
    Database::NodeGuard g(db_->NodeLock());
    auto sizeOf = [&](std::int32_t r) { return rec::be32(db_->rec(r) + rec::kSize); };
    const int gl = goal();
    if (gl == CVBTPrefs::kGoalNormalOrder) {
      for (std::int32_t r : records) sorted_.emplace_back(0, r);
    } else if (prefs_ && prefs_->MinimizeSwap) {
      for (std::int32_t r : records) sorted_.emplace_back(rec::le32(db_->rec(r) + rec::kVolLabel), r);
      // Within one source volume the records go by ascending size; the interleaving below relies
      // on that to find the largest at the end of the run.
      std::stable_sort(sorted_.begin(), sorted_.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : sizeOf(a.second) < sizeOf(b.second);
      });
      // Each run of one source volume: largest, smallest, second largest, second smallest...
      for (std::size_t i = 0; i < sorted_.size();) {
        std::size_t j = i;
        while (j < sorted_.size() && sorted_[j].first == sorted_[i].first) ++j;
        const std::vector<std::pair<std::int32_t, std::int32_t>> run(sorted_.begin() + static_cast<long>(i),
                                                                     sorted_.begin() + static_cast<long>(j));
        const std::size_t n = run.size();
        // Reading from a copy is needed because the run is overwritten in place. Sizes 10, 20, 30,
        // 40 take indexes 3, 0, 2, 1 and come out as 40, 10, 30, 20.
        for (std::size_t k = 0; k < n; ++k) sorted_[i + k] = run[k % 2 == 0 ? n - k / 2 - 1 : k / 2];
        i = j;
      }
    } else {
      // Sorted by ascending size only; the switching between large and small files happens in
      // nextFromFamilies, which takes from both ends.
      for (std::int32_t r : records) sorted_.emplace_back(sizeOf(r), r);
      stableSortBySize(sorted_);
    }
  }
  front_ = 0;
  back_ = static_cast<int>(sorted_.size()) - 1;
  taken_ = 0;
}

// Moves cursor_ one family on and loads it. With two positive families and one negative the cursor
// goes kFixedCursor, 1, 2, 0, -1, and the next call returns false without touching sorted_.
bool FamIterator::advanceFamily() {
  const int positives = db_->GetFamilyCountPositive(), negatives = db_->GetFamilyCountNegative();
  if (cursor_ == kFixedCursor)
    cursor_ = positives > 0 ? 1 : 0;
  else if (cursor_ > 0)
    cursor_ = cursor_ < positives ? cursor_ + 1 : 0;
  else if (cursor_ == 0) {
    if (negatives == 0) return false;
    cursor_ = -1;
  } else if (-cursor_ < negatives) {
    cursor_ = cursor_ - 1;
  } else {
    return false;
  }
  sortFamily();
  return true;
}

bool FamIterator::nextFromFamilies(int& record) {
  for (;;) {
    // kFixedCursor - 1 marks the walk as finished, so further calls keep returning false. The test
    // on front_ covers the time before the first sortFamily, when both ends are -1.
    if (cursor_ != kFixedCursor - 1 && front_ >= 0 && front_ <= back_) {
      const bool alternate = goal() != CVBTPrefs::kGoalNormalOrder && !(prefs_ && prefs_->MinimizeSwap);
      if (alternate) {
        // side_ starts true, so sizes 1, 2, 3, 4 come out as 4, 1, 3, 2. It is not reset between
        // families: after one with an odd count, the next begins at its other end.
        record = side_ ? sorted_[static_cast<std::size_t>(back_--)].second
                       : sorted_[static_cast<std::size_t>(front_++)].second;
        side_ = !side_;
      } else {
        record = sorted_[static_cast<std::size_t>(front_++)].second;
      }
      ++taken_;
      // The sorted orders jump about the store: ask for the records a few steps ahead early.
      constexpr int kAhead = 8;
      // With at least 16 entries between the ends, both front_ + 8 and back_ - 8 are valid
      // indexes. The prefetch affects speed alone, not the order.
      if (back_ - front_ >= 2 * kAhead) {
        RecordManager& store = db_->Records();
        auto prefetch = [&](int at) {
          const std::uint8_t* p = store.Slot(sorted_[static_cast<std::size_t>(at)].second);
          __builtin_prefetch(p);
          __builtin_prefetch(p + 64);
          __builtin_prefetch(p + rec::kRecordSize - 1);
        };
        prefetch(front_ + kAhead);
        if (alternate) prefetch(back_ - kAhead);
      }
      Database::NodeGuard g(db_->NodeLock());
      // sorted_ was filled when the family was loaded, so the record is looked up afresh and
      // passed over if it is no longer live.
      const std::uint8_t* p = db_->liveRec(record);
      if (!p) continue;
      const bool isFixed =
          p[rec::kOnFileSystem] != rec::kYes && rec::le32(p + rec::kFamilyId) == Database::kFixedFamilyId;
      if (isFixed) continue;  // placed by its logical block, not by its family
      return true;
    }
    if (cursor_ == kFixedCursor - 1) return false;
    if (!advanceFamily()) {
      cursor_ = kFixedCursor - 1;  // exhausted
      return false;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Next file

FNode* FamIterator::GetNext() {
  // One taking of the node lock for the whole step; the file getters below re-enter it.
  Database::NodeGuard step(db_->NodeLock());
  fits_ = 1;
  // The last returned file becomes the previous one and the older handle is reused, which is why a
  // returned handle survives one further call. A file already on the file system is not swapped
  // in, so previous_ keeps the last file that was to be placed.
  if (current_ && current_->GetRecordNumber() >= 0 && !onFileSystem(current_->GetRecordNumber()))
    std::swap(current_, previous_);
  // Record number -2 marks the very first step, and the next line then loads the family at
  // kFixedCursor; later new handles start at -1.
  if (!current_) current_ = new FNode(db_, nullptr, previous_ ? -1 : -2);
  if (current_->GetRecordNumber() == -2) sortFamily();
  // PlanFile may run twice for one file in a step; this mark lets it add the gap before a fixed
  // file to the previous file's padding once.
  gapAppliedFor_ = -1;

  int candidate = -1;
  // A file set aside for a fixed-location one is tried again before any new record is drawn.
  if (deferred_ >= 0) {
    candidate = deferred_;
    deferred_ = -1;
  } else {
    for (;;) {
      int r;
      if (!nextFromFamilies(r)) {
        if (fixedIndex_ >= fixedList_.size()) break;
        r = fixedList_[fixedIndex_++];
      }
      // Files with a fixed track are passed over here, from either source, because they are
      // returned from fixedTracks_ at the end.
      if (!db_->isFixedTrackHeld(r)) {
        candidate = r;
        break;
      }
    }
  }
  if (candidate < 0) {
    // Families and fixed-location files done: the fixed-track files, each on a track of its own.
    noteTempUsed(trackTemp_);
    trackTemp_ = 0;
    if (fixedTrackIndex_ < fixedTracks_.size()) {
      current_->SetRecordNumber(fixedTracks_[fixedTrackIndex_++].second);
      // These files skip PlanFile: the status is set directly, and neither the buffer level nor
      // lastCode_ changes.
      setStatus(current_, kReadDirect);
      trackBreak_ = 1;
      return current_;
    }
    current_->SetRecordNumber(-1);
    return nullptr;
  }
  current_->SetRecordNumber(candidate);
  // Goes round again only when a fixed-location file has to come before the candidate; the same
  // handle is then pointed at that file and planned.
  for (;;) {
    // Planning changes the file's copy status, never its record: the fields read for it still hold.
    FileFacts facts;
    eThroughputCalc code = PlanFile(current_, facts);
    lastCode_ = code;
    // The comparison uses the whole source file's size and follows planning, since PlanFile is
    // what sets the copy status.
    if (facts.sourceFileSize >= tempLimit_ && current_->GetCopyStatus() == kCopyToTemp) {
      fits_ = 0;
      code = lastCode_ = kBufferMayRunLow;
    }
    if (facts.flags & 2) setStatus(current_, kRealTime);
    if (code == kFixedFirst && fixedIndex_ < fixedList_.size()) {
      deferred_ = current_->GetRecordNumber();
      current_->SetRecordNumber(fixedList_[fixedIndex_++]);
      continue;
    }
    if (code == kTrackBreak) {
      trackBreak_ = 1;
      // The first plan reset the track's state, so this second one charges the file to the new
      // track. Its result is dropped and lastCode_ stays kTrackBreak.
      PlanFile(current_, facts);
      return current_;
    }
    trackBreak_ = 0;
    return current_;
  }
}

// Looks at the next fixed-location file without consuming it. On false, lbn is left unchanged.
bool FamIterator::fixedToCome(std::int32_t& lbn) {
  if (fixedIndex_ >= fixedList_.size()) return false;
  Database::NodeGuard g(db_->NodeLock());
  const std::uint8_t* p = db_->rec(fixedList_[fixedIndex_]);
  if (!p) return false;
  lbn = rec::le32(p + rec::kLbn);
  return true;
}

// Clears trackTemp_, so callers pass it to noteTempUsed first or the track's use would be lost
// from the maximum. The buffer starts empty and must fill again.
void FamIterator::newTrack() {
  priming_ = true;
  level_ = 0;
  trackTemp_ = 0;
  trackBytes_ = 0;
  speedCode_ = initialSpeedCode_;
}

// Net change of the buffer while the bytes are read: what comes in less what the recorder takes
// meanwhile. With the recorder at 153600, reading 1000000 bytes at 307200 gives +500000, and at
// 76800 gives -1000000. The rate must not be 0; PlanFile returns kZeroRate before it gets here
// with one.
std::int64_t FamIterator::change(std::int64_t rate, std::int64_t bytes) const {
  const std::int64_t recorder = kRecorderRate[std::clamp(speedCode_, 0, 3)];
  return static_cast<std::int64_t>(static_cast<double>(rate - recorder) * static_cast<double>(bytes) /
                                   static_cast<double>(rate));
}

void FamIterator::setStatus(FNode* file, eCopyType status) { db_->setCopyStatusHeld(file->GetRecordNumber(), status); }

bool FamIterator::onFileSystem(int record) {
  const std::uint8_t* p = db_->rec(record);
  return p && p[rec::kOnFileSystem] == rec::kYes;
}

// Settles the source's rate and any forced copy first, then the gap before a fixed file, then the
// effect on the buffer, and only then looks for a remedy. It changes the running state as it goes,
// so calling it twice for a file is not neutral.
eThroughputCalc FamIterator::PlanFile(FNode* file, FileFacts& facts) {
  facts = FileFacts();
  if (!db_->fileFactsHeld(file->GetRecordNumber(), facts)) facts.dataMode = Database::GetGlobalDataMode();
  if (facts.onFileSystem) return kPlaced;
  const std::int64_t size = facts.size;
  // An empty file uses no buffer, track bytes or temporary space, and leaving early keeps all of
  // these unchanged.
  if (size == 0) {
    setStatus(file, kNothingToCopy);
    return kPlaced;
  }
  const DataMode mode = facts.dataMode;
  const std::int64_t unit = mode == kMode2Form1 || mode == kMode2Form2 ? 2048 : blockSize_;
  const std::int64_t rounded = roundUp(size, unit);
  const std::int64_t units = unitsIn(rounded, unit);
  // Outside mode 1, a file without embedded subheaders needs 8 more bytes per unit: 5000 bytes in
  // units of 2048 take 3 units, so 5000 + 24 = 5024.
  const std::int64_t tempBytes = mode == kMode1             ? size
                                 : facts.embeddedSubheaders ? std::int64_t(facts.sourceFileSize)
                                                            : size + 8 * units;
  const std::string& drive = driveOf(file, facts.sourceDirId);
  const std::int64_t recorder = kRecorderRate[std::clamp(speedCode_, 0, 3)];

  bool copy = false;
  // A removable source is read directly only if its drive allows it and is at least as fast as the
  // recorder. Files below the small-size limit get a rate of -1 and so are copied.
  if (facts.removable) copy = !(CanReadDirectly(drive) && GetTransferRate(clamp32(size), drive) >= recorder);

  // The previous file's block, size and mode are read again at each step: the generator gives it
  // its block after GetNext returned it.
  FNode* prev = GetPrev();
  std::int64_t start = startBlock_;
  DataMode prevMode = Database::GetGlobalDataMode();
  if (prev) {
    std::int32_t prevLbn = 0, prevSize = 0;
    if (const std::uint8_t* p = db_->rec(prev->GetRecordNumber())) {
      prevLbn = rec::le32(p + rec::kLbn);
      prevSize = rec::be32(p + rec::kSize);
      const std::int32_t m = rec::le32(p + rec::kDataMode);
      if (m != kUseGlobalMode) prevMode = static_cast<DataMode>(m);
    }
    const std::int64_t prevUnit = prevMode == kMode2Form1 || prevMode == kMode2Form2 ? 2048 : blockSize_;
    // First block after the previous file: block 100 with 5000 bytes in units of 2048 gives 100 +
    // 3 = 103.
    start = std::int64_t(prevLbn) + unitsIn(roundUp(prevSize, prevUnit), prevUnit);
  }

  const bool isFixedFile = !fixedList_.empty() && file->IsFixed();
  std::int64_t gapBytes = 0;
  if (isFixedFile && prev) {
    // A fixed file before the end of the previous one would shrink that file's padding: no gap.
    const std::int64_t gap = std::max<std::int64_t>(0, std::int64_t(facts.lbn) - start);
    // A fixed file at block 500 after a start of 450 leaves 50 blocks; after a kMode2Form1 file
    // that is 50 * 2056 = 102800 bytes of padding.
    gapBytes = gap * (prevMode == kMode2Form1 ? 2056 : prevMode == kMode2Form2 ? 2332 : blockSize_);
    if (gapAppliedFor_ != file->GetRecordNumber()) {
      prev->SetPadding(clamp32(std::int64_t(prev->GetPadding()) + gapBytes));
      gapAppliedFor_ = file->GetRecordNumber();
    }
  }

  std::int64_t rate;
  bool copied = false;
  if (copy) {
    rate = temp_.rate;
    setStatus(file, kCopyToTemp);
    trackTemp_ += tempBytes;
    copied = true;
  } else {
    const std::int32_t r = GetTransferRate(clamp32(size), drive);
    if (r == 0) return kZeroRate;
    // A negative rate means the file is too small to be read directly at a known speed, so it goes
    // through the temporary area and is charged to trackTemp_.
    if (r < 0) {
      rate = temp_.rate;
      setStatus(file, kCopyToTemp);
      trackTemp_ += tempBytes;
      copied = true;
    } else {
      rate = r;
      setStatus(file, kReadDirect);
    }
  }

  // The file's own share is taken back before the maximum is noted, since it will be charged to
  // the new track. Where breaks are not allowed, the charge stands and planning goes on.
  if (trackBreaksAllowed_ && trackTemp_ > tempLimit_) {
    if (copied) trackTemp_ -= tempBytes;
    noteTempUsed(trackTemp_);
    newTrack();
    return kTrackBreak;
  }

  if (gapBytes) {
    // The recorder writes the padding without reading a source.
    level_ += gapBytes;
    if (level_ >= bufferSize_ && priming_) {
      priming_ = false;
      level_ -= kPrimingDrop;
    }
    level_ = std::min(level_, bufferSize_);
    trackBytes_ += gapBytes;
  }

  std::int64_t delta = 0;
  // While priming, the buffer only fills. Once full it drops by kPrimingDrop, and only the bytes
  // beyond the filling count against the recorder: with a 2097152 buffer at 1572864, a file of
  // 1048576 leaves 524288 in excess and a level of 1048576.
  if (priming_) {
    level_ += rounded;
    if (level_ >= bufferSize_) {
      const std::int64_t excess = level_ - bufferSize_;
      priming_ = false;
      level_ = bufferSize_ - kPrimingDrop;
      delta = change(rate, excess);
    }
  } else {
    delta = change(rate, rounded);
  }

  std::int32_t nextFixedLbn = 0;
  const bool fixedAhead = fixedToCome(nextFixedLbn);
  if (priming_ || level_ + delta > safetyLimit_) {
    // A file may end exactly where the next fixed one begins: from block 100, 3 units fit before
    // block 103 but not before 102.
    if (fixedAhead && start + units > nextFixedLbn) return kFixedFirst;
    trackBytes_ += rounded;
    level_ = std::min(level_ + delta, bufferSize_);
    return kPlaced;
  }

  auto tryBreak = [&]() {
    // A fixed-location file cannot open a new track here, and a track must have passed the
    // threshold before it may end.
    if (!trackBreaksAllowed_ || isFixedFile || trackBytes_ <= threshold_) return false;
    if (fixedAhead) {
      const std::int64_t pad =
          prefs_ && prefs_->AddPostgap ? 150 : HostServices::current().profileInt("Advanced", "SafetyPadInSectors", 10);
      // The new track must still fit before the next fixed file: a pad of 10, 50 units and a start
      // of 1000 need 10 + 50 + 1000 + 150 = 1210, so a fixed file at 1200 prevents the break.
      if (pad + units + start + 150 > nextFixedLbn) return false;
    }
    noteTempUsed(trackTemp_);
    newTrack();
    return true;
  };
  auto tryCopy = [&]() {
    // A file read from the temporary area already cannot be helped by copying it again.
    if (!cachingAllowed_ || copied || trackTemp_ + tempBytes > tempLimit_) return false;
    trackTemp_ += tempBytes;
    trackBytes_ += rounded;
    setStatus(file, kCopyToTemp);
    // The delta found for the source no longer applies: the whole file is now read at the
    // temporary drive's rate. At 1024000 against a recorder at 153600, a file of 1024000 bytes
    // raises the level by 870400, up to the buffer's size.
    level_ =
        std::min(level_ + static_cast<std::int64_t>(static_cast<double>(temp_.rate - recorder) *
                                                    static_cast<double>(rounded) / static_cast<double>(temp_.rate)),
                 bufferSize_);
    return true;
  };
  // The goal decides only which remedy is tried first; the other remains the fallback. If both
  // refuse, GetNext still returns the file, with kBufferMayRunLow as its code.
  if (goal() == CVBTPrefs::kGoalMostSpace) {
    if (tryCopy()) return kCopied;
    if (tryBreak()) return kTrackBreak;
  } else {
    if (tryBreak()) return kTrackBreak;
    if (tryCopy()) return kCopied;
  }
  return kBufferMayRunLow;
}

// ---------------------------------------------------------------------------------------------
// Transfer rates

// Files of one source folder share a drive: the host is asked once per folder.
// An element's folder never changes (elements are only added), so a run of files from one source
// directory skips even that look-up.
const std::string& FamIterator::driveOf(FNode* file, std::int32_t sourceDir) {
  if (sourceDir == lastSourceDir_ && lastDrive_) return *lastDrive_;
  std::int32_t folder;
  {
    Database::NodeGuard g(db_->NodeLock());
    folder = db_->SourcePaths().FolderOf(sourceDir);
  }
  // An unknown element may name a folder later: only known ones are remembered.
  lastSourceDir_ = folder >= 0 ? sourceDir : kNoSourceDir;
  if (folder == lastFolder_ && lastDrive_) return *lastDrive_;
  // The first file met from a folder supplies the path, and its drive then serves the whole
  // folder.
  auto it = driveOfFolder_.find(folder);
  if (it == driveOfFolder_.end()) {
    std::string path;
    file->GetSourcePath(path);
    it = driveOfFolder_.emplace(folder, HostServices::current().volumeRoot(path)).first;
  }
  lastFolder_ = folder;
  // The pointer stays valid as the table grows, because an unordered_map does not move its
  // elements when it rehashes.
  lastDrive_ = &it->second;
  return it->second;
}

const FamIterator::DriveValues& FamIterator::driveValues(const std::string& drive) {
  // Runs of files share one drive.
  if (lastValues_ && drive == lastValuesDrive_) return *lastValues_;
  auto it = drives_.find(drive);
  if (it != drives_.end()) {
    lastValuesDrive_ = drive;
    // Entries of a std::map keep their address on later insertions, so this shortcut may be held
    // between calls.
    lastValues_ = &it->second;
    return it->second;
  }
  const auto key = HostServices::current().transferRates(drive);  // one opening per call
  auto value = [&](const char* name) -> std::int64_t {
    const auto v = key ? key->get(name) : std::nullopt;
    return v && *v <= 0x7FFFFF ? std::int64_t(*v) : 0;
  };
  DriveValues d;
  // Zero or missing values, and sizes out of order, take the temporary drive's.
  const std::int64_t minSmall = value("MinSmallFileSizeInKB") * 1024, maxSmall = value("MaxSmallFileSizeInKB") * 1024;
  const std::int64_t largeTest = value("LargeTestFileSizeInMB") * 0x100000;
  d.minSmall = minSmall ? clamp32(minSmall) : temp_.minSmall;
  d.maxSmall = maxSmall ? clamp32(maxSmall) : temp_.maxSmall;
  d.largeTest = largeTest ? clamp32(largeTest) : temp_.largeTest;
  // As for the temporary drive, the sizes are replaced as a set, keeping the divisor in
  // GetTransferRate above 0.
  if (!(d.minSmall <= d.maxSmall && d.maxSmall < d.largeTest)) {
    d.minSmall = temp_.minSmall;
    d.maxSmall = temp_.maxSmall;
    d.largeTest = temp_.largeTest;
  }
  const std::int64_t rate = value("Rate") * 1024;
  d.rate = rate ? clamp32(rate) : temp_.rate;
  std::int64_t small = value("Small Files Rate") * 1024;
  // Only a measured rate is scaled; the fallback temp_.smallRate already had the safety factor
  // applied in the constructor.
  if (small && safetyNum_ > 0 && safetyNmb_ > 0) small = small / safetyNum_ * safetyNmb_;
  d.smallRate = small > 0 ? clamp32(small) : temp_.smallRate;
  return drives_.emplace(drive, d).first->second;
}

// Returns -1 below minSmall and interpolates between maxSmall and largeTest. With limits 102400
// and 6291456 and rates 409600 and 1024000, a file of 3196928 bytes lies halfway and gets 716800.
std::int32_t FamIterator::GetTransferRate(std::int32_t size, const std::string& drive) {
  const DriveValues& d = driveValues(drive);
  if (size < d.minSmall) return -1;
  if (size < d.maxSmall) return d.smallRate;
  if (size < d.largeTest) {
    return clamp32(static_cast<std::int64_t>(d.smallRate + static_cast<double>(d.rate - d.smallRate) *
                                                               static_cast<double>(size - d.maxSmall) /
                                                               static_cast<double>(d.largeTest - d.maxSmall)));
  }
  return d.rate;
}

// A drive whose values driveValues has already loaded passes at once. Otherwise a multi-volume
// drive is refused, and so is one whose "Enable Caching" value is missing or 1.
bool FamIterator::CanReadDirectly(const std::string& drive) {
  auto it = drives_.find(drive);
  if (it != drives_.end() && it->second.minSmall != 0) return true;
  if (db_->IsMultiVolumeDrive(drive)) return false;
  const auto key = HostServices::current().transferRates(drive);
  const auto caching = key ? key->get("Enable Caching") : std::nullopt;
  return caching && *caching != 1;
}

}  // namespace layoutdb
