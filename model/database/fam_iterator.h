#pragma once
// FamIterator: the files of a layout in recording order, with track breaks and copy decisions.
//
// Families are read by position (1..n, the normal family, -1..-m), each in the order the session's
// Goal asks for; fixed-location files are placed at their logical blocks in between; files with a
// fixed track number come last, each on a track of its own. The iterator plays the recording
// through: for each file it estimates the source's rate (from the drives' transfer-rate
// measurements) and the recorder buffer's level; a file that would drain the buffer below the
// safety limit is copied to the temporary area first or starts a new track, as the Goal says.
//
// Owned by the thread that made it (the file-system worker). Its lock guards only the largest
// temporary space used, which other threads may read. The caller gives every returned file that
// is not already on the file system its logical block (AllNode::SetLBN) before the next GetNext.
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/database/node.h"
#include "platform/core/archive.h"
#include "platform/core/sync.h"

namespace layoutdb {

class CVBTPrefs;
class Database;
class Family;

enum eThroughputCalc : std::int32_t {
  kPlaced = 0,      // in the current track
  kTrackBreak = 1,  // begins a new track
  kZeroRate = 2,    // the source's rate is 0: nothing decided
  kCopied = 3,      // in the current track, copied to the temporary area first
  kFixedFirst = 4,  // the next fixed-location file must come first (inside GetNext)
  kBufferMayRunLow = 5,
};

class FamIterator : public platform::CObject {
 public:
  static constexpr std::int32_t kFixedCursor = -10000;
  static constexpr std::int32_t kPrimingDrop = 0x100000;
  static constexpr std::int32_t kRecorderRate[4] = {153600, 307200, 614400, 921600};

  // Threshold: block size * thresholdNum / thresholdDen bytes; 7 MiB when thresholdNum is 0.
  FamIterator(Database* db, int startBlock, int thresholdNum, int thresholdDen);
  ~FamIterator() override;
  FamIterator(const FamIterator&) = delete;
  FamIterator& operator=(const FamIterator&) = delete;

  // The next file, or nullptr at the end. The handle belongs to the iterator and stays valid until
  // the call after next.
  FNode* GetNext();
  // The last returned file not already on the file system (nullptr before the first one).
  FNode* GetPrev();
  int IsTrackBreak() const { return trackBreak_; }
  int FileFitsInTempSpace() const { return fits_; }
  int GetMaxTempSpaceUsed();
  int GetRecordingSpeed() const;
  eThroughputCalc GetLastReturnCode() const { return lastCode_; }

  // Inspection for tests.
  std::int64_t TempSpaceLimit() const { return tempLimit_; }
  std::int64_t BufferLevel() const { return level_; }
  bool Priming() const { return priming_; }
  std::int32_t TransferRate(std::int32_t size, const std::string& drive) { return GetTransferRate(size, drive); }

 private:
  struct DriveValues {
    std::int32_t minSmall = 0, maxSmall = 0, largeTest = 0, rate = 0, smallRate = 0;
  };

  // Plans the file; `facts` is its record as read for the plan.
  eThroughputCalc PlanFile(FNode* file, FileFacts& facts);
  // Under the step's node lock.
  bool onFileSystem(int record);
  void setStatus(FNode* file, eCopyType status);
  std::int32_t GetTransferRate(std::int32_t size, const std::string& drive);
  bool CanReadDirectly(const std::string& drive);
  const DriveValues& driveValues(const std::string& drive);
  const std::string& driveOf(FNode* file, std::int32_t sourceDir);
  bool nextFromFamilies(int& record);
  bool advanceFamily();
  void sortFamily();
  int goal() const;
  bool fixedToCome(std::int32_t& lbn);
  void newTrack();
  void noteTempUsed(std::int64_t bytes);
  std::int64_t change(std::int64_t rate, std::int64_t bytes) const;

  FNode* current_ = nullptr;
  FNode* previous_ = nullptr;
  Database* db_;
  std::int32_t cursor_ = kFixedCursor;
  std::int32_t startBlock_;
  std::int32_t blockSize_;
  std::size_t fixedIndex_ = 0;
  std::size_t fixedTrackIndex_ = 0;
  DriveValues temp_;
  std::string tempDrive_;
  int speedCode_ = 0;
  int initialSpeedCode_ = 0;
  std::int64_t trackBytes_ = 0;
  std::int64_t trackTemp_ = 0;
  std::int64_t tempLimit_ = 0;
  std::int64_t bufferSize_ = 0;
  std::int64_t threshold_ = 0;
  int safetyNmb_ = 1;
  int safetyNum_ = 2;
  std::int64_t safetyLimit_ = 0;
  std::int64_t maxTempUsed_ = 0;  // guarded by lock_
  int trackBreak_ = 0;
  int fits_ = 1;
  eThroughputCalc lastCode_ = kPlaced;
  bool trackBreaksAllowed_ = true;
  bool cachingAllowed_ = true;
  CVBTPrefs* prefs_;
  mutable platform::CriticalSection lock_;
  int front_ = -1;
  int back_ = -1;
  bool side_ = true;
  int taken_ = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorted_;
  std::vector<std::pair<int, std::int32_t>> fixedTracks_;
  std::int32_t deferred_ = -1;
  bool priming_ = true;
  std::int64_t level_ = 0;
  std::vector<std::int32_t> fixedList_;
  std::map<std::string, DriveValues> drives_;
  std::unordered_map<std::int32_t, std::string> driveOfFolder_;  // source folder element -> drive string
  std::int32_t lastFolder_ = -2;
  // The source directory element whose drive lastDrive_ is; outside the records' range when none.
  static constexpr std::int64_t kNoSourceDir = INT64_MIN;
  std::int64_t lastSourceDir_ = kNoSourceDir;
  const std::string* lastDrive_ = nullptr;
  std::string lastValuesDrive_;  // the drive driveValues last found, and its values
  const DriveValues* lastValues_ = nullptr;
  int gapAppliedFor_ = -1;
};

}  // namespace layoutdb

using layoutdb::eThroughputCalc;
using layoutdb::FamIterator;
