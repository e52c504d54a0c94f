#include "apps/waveedit/model/low_res.h"

#include <cstring>
#include <thread>

#include "platform/core/thread.h"

namespace waveedit {

CLowResPyramid::CLowResPyramid() = default;

CLowResPyramid::~CLowResPyramid() { Discard(); }

void CLowResPyramid::Size(std::uint32_t finestStep, std::uint32_t largestZoom, std::uint64_t totalBytes) {
  Discard();
  finestStep_ = finestStep;
  largestZoom_ = largestZoom;
  totalBytes_ = totalBytes;
  const std::uint64_t frames = totalBytes / blockAlign_;
  std::size_t count = 0;
  for (std::uint64_t step = finestStep; step && step <= largestZoom && count < kMaxLevels; step *= 2) ++count;
  std::uint64_t step = finestStep;
  for (std::size_t k = 0; k < count; ++k, step *= 2) {
    levels_.emplace_back(static_cast<std::size_t>((frames + step - 1) / step) * blockAlign_, 0);
    filled_[k].store(0, std::memory_order_relaxed);
  }
  levelCount_.store(count, std::memory_order_release);
  valid_.store(true, std::memory_order_release);
}

void CLowResPyramid::Store(std::uint32_t step, std::uint32_t entry, const std::uint8_t* frame) {
  std::size_t level = 0;
  while ((std::uint64_t{finestStep_} << level) < step) ++level;
  if (level >= LevelCount()) return;
  std::vector<std::uint8_t>& buf = levels_[level];
  if ((std::uint64_t{entry} + 1) * blockAlign_ > buf.size()) return;
  std::memcpy(buf.data() + std::size_t{entry} * blockAlign_, frame, blockAlign_);
  if (entry > filled_[level].load(std::memory_order_relaxed)) filled_[level].store(entry, std::memory_order_release);
}

void CLowResPyramid::GetLevelData(std::uint32_t first, std::uint32_t count, std::int8_t* out) const {
  if (currentLevel_ >= LevelCount()) return;
  const std::vector<std::uint8_t>& buf = levels_[currentLevel_];
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = std::size_t{first + i} * blockAlign_;
    if (at + blockAlign_ > buf.size()) break;
    if (sixteenBit_) {
      // Each sample's high byte: the two bytes go to one output byte, the second one staying.
      for (std::uint16_t b = 0; b + 1 < blockAlign_ + 1; b += 2) *out++ = static_cast<std::int8_t>(buf[at + b + 1]);
    } else {
      for (std::uint16_t b = 0; b < blockAlign_; ++b) *out++ = static_cast<std::int8_t>(buf[at + b] - 128);
    }
  }
}

void CLowResPyramid::Discard() {
  valid_.store(false, std::memory_order_release);
  levelCount_.store(0, std::memory_order_release);
  levels_.clear();
}

void CLowResPyramid::SetStopRequest(bool stop) {
  stop_.store(stop, std::memory_order_release);
  if (stop) start_.Set();
}

void CLowResThread::Start(OverviewOwner& owner, CLowResPyramid& pyramid) {
  auto* self = new CLowResThread(owner, pyramid);
  std::thread([self, stopped = pyramid.StoppedEventShared()] {
    platform::setCurrentThreadName("waveedit lowres");
    self->pyramid_.NoteIdlePriority(platform::setCurrentThreadPriority(platform::ThreadPriority::idle));
    self->Run();
    delete self;
    stopped->Set();  // the last touch: the pyramid may be gone as soon as this returns
  }).detach();
}

void CLowResThread::Run() {
  for (;;) {
    pyramid_.StartEvent().Wait();
    pyramid_.Discard();
    if (pyramid_.StopRequested()) return;
    if (owner_.IsNewDocument() || owner_.FitZoom() < CLowResPyramid::kFinestStep) continue;
    CAudioSequence& seq = owner_.Sequence();
    const WaveFormat format = seq.CurrentFormat();
    const std::uint32_t align = format.blockAlign ? format.blockAlign : 1;
    const std::uint64_t frames = seq.GetFrameCount();
    CDataBlock block(0, {}, seq.GetBlockSize());
    pyramid_.SetFormat(static_cast<std::uint16_t>(align), format.bitsPerSample == 16);
    const std::uint32_t largest = owner_.FitZoom();
    pyramid_.Size(CLowResPyramid::kFinestStep, largest, std::uint64_t{align} * frames);
    std::uint64_t framesRead = 0, blockFirst = 0;
    std::uint64_t f = 0;
    for (; f < frames; f += CLowResPyramid::kFinestStep) {
      if (pyramid_.StopRequested()) return;
      if (pyramid_.StartEvent().IsSet()) break;  // a new build was asked for: start again
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      bool ended = false;
      while (framesRead <= f) {
        if (!seq.ReadBlock(block) || block.length_ == 0) {
          ended = true;  // the document got shorter meanwhile
          break;
        }
        blockFirst = framesRead;
        framesRead += block.length_ / align;
        ++block.m_index;
      }
      if (ended) break;
      for (std::uint64_t s = CLowResPyramid::kFinestStep; s <= largest && f % s == 0; s *= 2)
        pyramid_.Store(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(f / s),
                       block.data() + (f - blockFirst) * align);
    }
    // The blocks after the last entry, so that one pass puts the whole document in the work copy.
    while (f >= frames && framesRead < frames && !pyramid_.StopRequested() && !pyramid_.StartEvent().IsSet()) {
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      if (!seq.ReadBlock(block) || block.length_ == 0) break;
      framesRead += block.length_ / align;
      ++block.m_index;
    }
  }
}

void StopOverview(CLowResPyramid& pyramid) {
  pyramid.SetStopRequest(true);
  pyramid.StoppedEvent().Wait();
  pyramid.SetStopRequest(false);
}

void StartOverview(CLowResPyramid& pyramid, OverviewOwner& owner, bool backgroundProcessing) {
  pyramid.Discard();
  if (backgroundProcessing) {
    pyramid.StartEvent().Set();
    CLowResThread::Start(owner, pyramid);
  } else {
    pyramid.StoppedEvent().Set();
  }
}

}  // namespace waveedit
