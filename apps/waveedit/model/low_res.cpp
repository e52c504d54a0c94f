/*
 * Builds reduced copies of a sound on a background thread, so that it can be drawn zoomed out
 * without reading every sample. Each level has one entry per step of frames, holding the step's
 * first frame and the lowest and highest value per channel; the step doubles from level to level.
 * Run waits for the start event, sizes the levels and reads the document once, block by block,
 * under its mutex. StartOverview must come before StopOverview, which waits for an event that only
 * the start path or the ending thread sets.
 */
#include "apps/waveedit/model/low_res.h"

#include <cstring>
#include <thread>

#include "platform/core/thread.h"

namespace waveedit {

CLowResPyramid::CLowResPyramid() = default;

CLowResPyramid::~CLowResPyramid() { Discard(); }

// Works from the block align and channel count, so the format must be set first. With a finest
// step of 64 and a largest zoom of 300 the levels are 64, 128 and 256.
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
    // Rounded up so that a partial last step gets an entry: 1000 frames at step 64 give 16.
    const auto entries = static_cast<std::size_t>((frames + step - 1) / step);
    levels_.emplace_back(entries * blockAlign_, 0);
    // Lowest above highest: an entry nothing was folded into yet.
    std::vector<std::int8_t> ext(entries * channels_ * 2);
    for (std::size_t i = 0; i < ext.size(); i += 2) ext[i] = 127, ext[i + 1] = -128;
    extremes_.push_back(std::move(ext));
    filled_[k].store(0, std::memory_order_relaxed);
  }
  // Published after the vectors are built, so a thread that acquires the new count also sees their
  // contents.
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
  // The mark is the highest entry index stored, not a count, and is released after the copy so
  // that the bytes are visible before it.
  if (entry > filled_[level].load(std::memory_order_relaxed)) filled_[level].store(entry, std::memory_order_release);
}

// Writes one signed byte per sample. Entries past the level's end leave the rest of `out`
// untouched.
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
      // Unsigned 8-bit samples are centred on 128, so 0, 128 and 255 become -128, 0 and 127.
      for (std::uint16_t b = 0; b < blockAlign_; ++b) *out++ = static_cast<std::int8_t>(buf[at + b] - 128);
    }
  }
}

// Touches the finest level only; FinishEntry carries the result upward. In stereo at step 64,
// frame 130 belongs to entry 2, whose four values start at index 8.
void CLowResPyramid::FoldFrame(std::uint64_t frame, const std::uint8_t* bytes) {
  if (LevelCount() == 0) return;
  std::vector<std::int8_t>& ext = extremes_[0];
  const std::size_t at = static_cast<std::size_t>(frame / finestStep_) * channels_ * 2;
  if (at + std::size_t{channels_} * 2 > ext.size()) return;
  for (std::uint16_t c = 0; c < channels_; ++c) {
    const auto v = static_cast<std::int8_t>(sixteenBit_ ? bytes[2 * c + 1] : bytes[c] - 128);
    ext[at + 2 * c] = std::min(ext[at + 2 * c], v);
    ext[at + 2 * c + 1] = std::max(ext[at + 2 * c + 1], v);
  }
}

// Merges one finished finest entry into the entry covering it on each coarser level: entry 5 goes
// to 2, 1 and 0. Repeating it changes nothing, as minimum and maximum absorb equal values.
void CLowResPyramid::FinishEntry(std::uint64_t entry) {
  const std::size_t width = std::size_t{channels_} * 2;
  const std::size_t from = static_cast<std::size_t>(entry) * width;
  if (LevelCount() == 0 || from + width > extremes_[0].size()) return;
  for (std::size_t k = 1; k < LevelCount(); ++k) {
    const std::size_t to = static_cast<std::size_t>(entry >> k) * width;
    if (to + width > extremes_[k].size()) break;
    for (std::size_t c = 0; c < width; c += 2) {
      extremes_[k][to + c] = std::min(extremes_[k][to + c], extremes_[0][from + c]);
      extremes_[k][to + c + 1] = std::max(extremes_[k][to + c + 1], extremes_[0][from + c + 1]);
    }
  }
}

// Gives a low and a high value per channel for each entry. An entry not yet folded reads 127 and
// -128, low above high.
void CLowResPyramid::GetLevelExtremes(std::uint32_t first, std::uint32_t count, std::int8_t* out) const {
  if (currentLevel_ >= LevelCount()) return;
  const std::vector<std::int8_t>& ext = extremes_[currentLevel_];
  const std::size_t width = std::size_t{channels_} * 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = std::size_t{first + i} * width;
    if (at + width > ext.size()) break;
    out = std::copy_n(ext.data() + at, width, out);
  }
}

void CLowResPyramid::Discard() {
  // The flag and the count drop before the vectors are cleared, so a later check already finds no
  // level.
  valid_.store(false, std::memory_order_release);
  levelCount_.store(0, std::memory_order_release);
  levels_.clear();
  extremes_.clear();
}

void CLowResPyramid::SetStopRequest(bool stop) {
  stop_.store(stop, std::memory_order_release);
  // The thread may be asleep on the start event, so it is woken to see the flag, which must be set
  // first.
  if (stop) start_.Set();
}

// The thread object deletes itself. The lambda holds its own handle on the stopped event, because
// the waiting side may destroy the pyramid once it is set.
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
    // A block align of 0 would divide by zero below.
    const std::uint32_t align = format.blockAlign ? format.blockAlign : 1;
    const std::uint64_t frames = seq.GetFrameCount();
    CDataBlock block(0, {}, seq.GetBlockSize());
    pyramid_.SetFormat(static_cast<std::uint16_t>(align), format.bitsPerSample == 16);
    const std::uint32_t largest = owner_.FitZoom();
    pyramid_.Size(CLowResPyramid::kFinestStep, largest, std::uint64_t{align} * frames);
    std::uint64_t framesRead = 0, blockFirst = 0;
    // Every frame read goes into its entry's extremes; an entry is finished when the next begins.
    auto fold = [&] {
      // Relies on framesRead still being the block's first frame, so it must run before framesRead
      // is advanced.
      const std::uint64_t n = block.length_ / align;
      for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t frame = framesRead + j;
        if (frame % CLowResPyramid::kFinestStep == 0 && frame != 0)
          pyramid_.FinishEntry(frame / CLowResPyramid::kFinestStep - 1);
        pyramid_.FoldFrame(frame, block.data() + j * align);
      }
    };
    std::uint64_t f = 0;
    for (; f < frames; f += CLowResPyramid::kFinestStep) {
      if (pyramid_.StopRequested()) return;
      if (pyramid_.StartEvent().IsSet()) break;  // a new build was asked for: start again
      // Held for one entry at a time, so other users of the document get their turn during a long
      // build.
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      bool ended = false;
      // Reads on until the block in memory contains frame f. With 100-frame blocks, f = 128 needs
      // the second block, and the frame lies 28 into it.
      while (framesRead <= f) {
        if (!seq.ReadBlock(block) || block.length_ == 0) {
          ended = true;  // the document got shorter meanwhile
          break;
        }
        fold();
        blockFirst = framesRead;
        framesRead += block.length_ / align;
        ++block.m_index;
      }
      if (ended) break;
      // Stops at the first step that does not divide f, as no doubled step can then divide it. At
      // a finest step of 64, f = 192 fills only entry 3 of the first level.
      for (std::uint64_t s = CLowResPyramid::kFinestStep; s <= largest && f % s == 0; s *= 2)
        pyramid_.Store(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(f / s),
                       block.data() + (f - blockFirst) * align);
    }
    // The blocks after the last entry, so that one pass puts the whole document in the work copy.
    while (f >= frames && framesRead < frames && !pyramid_.StopRequested() && !pyramid_.StartEvent().IsSet()) {
      std::lock_guard<std::recursive_mutex> hold(seq.Mutex());
      if (!seq.ReadBlock(block) || block.length_ == 0) break;
      fold();
      framesRead += block.length_ / align;
      ++block.m_index;
    }
    // No following entry begins after the last one, so it is finished here. The check keeps the
    // subtraction from wrapping when nothing was read.
    if (framesRead != 0) pyramid_.FinishEntry((framesRead - 1) / CLowResPyramid::kFinestStep);
  }
}

void StopOverview(CLowResPyramid& pyramid) {
  pyramid.SetStopRequest(true);
  pyramid.StoppedEvent().Wait();
  // Lowered only after the thread has ended; earlier, the thread could miss the request.
  pyramid.SetStopRequest(false);
}

void StartOverview(CLowResPyramid& pyramid, OverviewOwner& owner, bool backgroundProcessing) {
  pyramid.Discard();
  if (backgroundProcessing) {
    // Set before the thread starts, so its first wait returns at once and the first build begins.
    pyramid.StartEvent().Set();
    CLowResThread::Start(owner, pyramid);
  } else {
    // With no thread to set the event, StopOverview would otherwise wait forever.
    pyramid.StoppedEvent().Set();
  }
}

}  // namespace waveedit
