#pragma once
// The waveform overview of one view: a pyramid of levels, level k holding one frame out of every
// 2048 x 2^k frames of the document, exactly as stored, and each channel's extremes over those
// frames, filled at idle priority by a thread that
// reads the document block by block through the storage (which also fills the work copy).
//
// Threads: the builder writes entries, then raises the level's filled mark (release); the view
// reads the mark (acquire) and only the entries below it, without the lock. The levels are
// replaced only by the builder at the start of a build or while no builder runs (after Stop).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "apps/waveedit/model/audio_sequence.h"
#include "platform/core/sync.h"

namespace waveedit {

// What the builder asks of the view it works for. Called on the builder's thread.
class OverviewOwner {
 public:
  virtual ~OverviewOwner() = default;
  virtual bool IsNewDocument() = 0;
  virtual std::uint32_t FitZoom() = 0;  // samples per pixel at which the document fits
  virtual CAudioSequence& Sequence() = 0;
};

class CLowResPyramid {
 public:
  static constexpr std::uint32_t kFinestStep = 2048;
  static constexpr std::uint32_t kBaseLevel = 11;

  CLowResPyramid();
  ~CLowResPyramid();
  CLowResPyramid(const CLowResPyramid&) = delete;
  CLowResPyramid& operator=(const CLowResPyramid&) = delete;

  void Size(std::uint32_t finestStep, std::uint32_t largestZoom, std::uint64_t totalBytes);
  void Store(std::uint32_t step, std::uint32_t entry, const std::uint8_t* frame);
  // Signed 8-bit values of `count` entries of the current level, channels interleaved: 8-bit
  // samples less 128, 16-bit samples their high byte. Only entries below the filled mark.
  void GetLevelData(std::uint32_t first, std::uint32_t count, std::int8_t* out) const;
  // The builder folds every frame it reads into its finest entry's extremes (the signed 8-bit
  // values above), and finishes an entry of the finest level into the coarser ones once its
  // frames are all folded; so an entry below a level's filled mark holds the lowest and highest
  // value of each channel over all its frames.
  void FoldFrame(std::uint64_t frame, const std::uint8_t* bytes);
  void FinishEntry(std::uint64_t entry);
  // `count` entries of the current level: per entry and channel the lowest and the highest value.
  void GetLevelExtremes(std::uint32_t first, std::uint32_t count, std::int8_t* out) const;
  void Discard();
  void SetStopRequest(bool stop);
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

  std::size_t LevelCount() const { return levelCount_.load(std::memory_order_acquire); }
  std::uint32_t Filled(std::size_t level) const {
    return level < LevelCount() ? filled_[level].load(std::memory_order_acquire) : 0;
  }
  std::size_t EntryCount(std::size_t level) const {
    return level < LevelCount() ? levels_[level].size() / blockAlign_ : 0;
  }
  // The raw bytes of one entry (tests and the view's probes).
  const std::uint8_t* Entry(std::size_t level, std::uint32_t i) const {
    return levels_[level].data() + i * blockAlign_;
  }
  void SetCurrentLevel(std::size_t level) { currentLevel_ = level; }
  void SetFormat(std::uint16_t blockAlign, bool sixteenBit) {
    blockAlign_ = blockAlign ? blockAlign : 1;
    sixteenBit_ = sixteenBit;
    channels_ = static_cast<std::uint16_t>(sixteenBit ? std::max(1, blockAlign_ / 2) : blockAlign_);
  }
  bool IsValid() const { return valid_.load(std::memory_order_acquire); }
  std::uint32_t LargestZoom() const { return largestZoom_; }

  platform::Event& StartEvent() { return start_; }
  platform::Event& StoppedEvent() { return *stopped_; }
  // The builder keeps its own reference: a Stop that returns may destroy the pyramid while the
  // builder is still inside Set().
  std::shared_ptr<platform::Event> StoppedEventShared() { return stopped_; }
  // Whether the system gave the last builder idle priority (kept and reported when refused).
  bool IdlePriorityApplied() const { return idleApplied_.load(); }
  void NoteIdlePriority(bool applied) { idleApplied_ = applied; }

 private:
  std::vector<std::vector<std::uint8_t>> levels_;
  std::vector<std::vector<std::int8_t>> extremes_;  // per level, entry and channel: lowest, highest
  std::uint16_t channels_ = 1;
  static constexpr std::size_t kMaxLevels = 32;
  std::array<std::atomic<std::uint32_t>, kMaxLevels> filled_{};
  std::atomic<std::size_t> levelCount_{0};  // published after the levels are made
  std::uint32_t finestStep_ = kFinestStep;
  std::uint32_t largestZoom_ = 0;
  std::uint16_t blockAlign_ = 1;
  std::uint64_t totalBytes_ = 0;
  std::size_t currentLevel_ = 0;
  std::atomic<bool> valid_{false};
  bool sixteenBit_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> idleApplied_{false};
  platform::Event start_{platform::Event::Reset::automatic, true};
  std::shared_ptr<platform::Event> stopped_ =
      std::make_shared<platform::Event>(platform::Event::Reset::automatic, false);
};

// The builder. Start() runs one at idle priority that ends itself: the pyramid's stopped event is
// the last thing it touches. `owner` and `pyramid` must outlive it (Stop before destroying them).
class CLowResThread {
 public:
  static void Start(OverviewOwner& owner, CLowResPyramid& pyramid);

 private:
  CLowResThread(OverviewOwner& owner, CLowResPyramid& pyramid) : owner_(owner), pyramid_(pyramid) {}
  void Run();
  OverviewOwner& owner_;
  CLowResPyramid& pyramid_;
};

// The document's and the view's protocol: Stop waits for the builder to end; Start discards the
// pyramid and, with background processing on, asks a new builder for a build.
void StopOverview(CLowResPyramid& pyramid);
void StartOverview(CLowResPyramid& pyramid, OverviewOwner& owner, bool backgroundProcessing);

}  // namespace waveedit
