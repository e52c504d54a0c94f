/*
 * Runs effects over a sequence and converts its sample format. An effect run reads a block, lets
 * the processor change it and writes it back, all between BeginUndo and EndUndo. A conversion
 * takes up to three steps, for sample size, channel count and rate; each rewrites the data piece
 * by piece and then applies its format, from which the next step starts. Steps that enlarge the
 * data work from the end to the start, so that output lands on input already read.
 */
#include "apps/waveedit/model/fx_engine.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace waveedit {

// A run stopped through progress still returns 0, and the blocks written so far stay written;
// kFxDiskFull means a write failed.
int RunEffectBlocks(CAudioSequence& seq, CFxProcessor& processor, const FxSelection& selection,
                    ProgressService& progress) {
  const std::uint32_t blockSize = seq.GetBlockSize();
  const std::uint32_t align = seq.GetBlockAlign();
  if (seq.GetFrameCount() == 0 || align == 0) return 0;
  const std::uint32_t framesPerBlock = blockSize / align;
  std::uint32_t first = 0, last = seq.GetLastBlockIndex();
  if (selection.has) {
    // With 16384 frames per block, a selection ending at frame 32768 gives last = 2 and an end of
    // 0 there, so that block is visited with an empty range.
    first = static_cast<std::uint32_t>(std::uint64_t{align} * selection.first / blockSize);
    last = static_cast<std::uint32_t>(std::uint64_t{align} * selection.end / blockSize);
  }
  std::vector<std::uint32_t> words;
  std::vector<void*> objects;
  int result = 0;
  progress.BeginProgress(last + 1);
  seq.BeginUndo();
  try {
    for (std::uint32_t index = first; index <= last && progress.ContinueFlag(); ++index) {
      CDataBlock block(index, {}, blockSize);
      seq.ReadBlock(block);
      processor.PrepareBlock(&block.format_, index, 0, 0, &words);
      std::uint32_t from = 0, to = block.GetFrameCount();
      if (selection.has) {
        if (index == first) from = selection.first % framesPerBlock;
        if (index == last) to = std::min(to, selection.end % framesPerBlock);
      }
      processor.Process(&block, from, to, &objects);
      if (block.length_ != 0) {
        // Only a CFileException from the write becomes a result. Others, a failed read included,
        // reach the outer handler, which closes the undo step and the progress before passing them
        // on.
        try {
          seq.WriteBlock(block);
        } catch (const CFileException&) {
          result = kFxDiskFull;
          break;
        }
      }
      progress.StepProgress();
      if (!progress.PumpMessages()) break;
    }
  } catch (...) {
    seq.EndUndo();
    progress.EndProgress();
    throw;
  }
  seq.EndUndo();
  progress.EndProgress();
  return result;
}

// Thins frames out without blending them. An input frame is worth newRate and an output frame
// costs oldRate, so going from rate 3 to 2, three frames give 6 / 3 = 2 outputs, copies of frames
// 0 and 1. newRate must not exceed oldRate. A rest too small to pay for an output frame is
// dropped.
std::uint32_t LowerRate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t frames, std::uint32_t capacity,
                        std::uint32_t oldRate, std::uint32_t newRate, std::uint32_t frameSize) {
  std::vector<std::int64_t> weight(frames, newRate);
  std::int64_t total = 0;
  std::int64_t last = -1;
  std::uint32_t b = 0, count = 0;
  while (count < capacity) {
    do {
      if (++last >= static_cast<std::int64_t>(frames)) return count;
      total += weight[static_cast<std::size_t>(last)];
    } while (total < oldRate);
    // Picks the first frame of the group with at least half its worth left, passing over one
    // mostly spent on the previous output.
    std::uint32_t j = b;
    while (j < last && weight[j] < newRate / 2) ++j;
    std::int64_t need = oldRate;
    for (std::int64_t k = b; k <= last; ++k) {
      const std::int64_t t = std::min(need, weight[static_cast<std::size_t>(k)]);
      weight[static_cast<std::size_t>(k)] -= t;
      total -= t;
      need -= t;
    }
    b = static_cast<std::uint32_t>(last + 1);
    // Worth is spent in order, so only the last frame can have some left; it then opens the next
    // group too.
    if (weight[b - 1] > 0) --b;
    std::copy(in + std::size_t{j} * frameSize, in + std::size_t{j + 1} * frameSize,
              out + std::size_t{count} * frameSize);
    ++count;
  }
  return capacity;
}

namespace {

// a x b / c rounded to the nearest integer, halves away from zero.
std::int64_t mulDivRounded(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t n = a * b;
  // Rounds by adding half the divisor: 5 / 2 is (10 + 2) / 4 = 3. c must be positive.
  const std::int64_t q = (n < 0 ? -n : n) * 2 + c;
  const std::int64_t r = q / (2 * c);
  return n < 0 ? -r : r;
}

int sampleAt(const std::uint8_t* p, bool eight) { return eight ? p[0] : static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

void putSample(std::uint8_t* p, bool eight, std::int64_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  if (!eight) p[1] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> 8);
}

}  // namespace

// Draws a straight line from each frame to the next. From rate 2 to 3 the frames 0 and 100 become
// 0, 50, 100: the first yields two outputs, the second one. The last frame has no successor in the
// input and is held.
std::uint32_t RaiseRate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t frames, std::uint32_t oldRate,
                        std::uint32_t newRate, std::uint32_t frameSize, bool eightBit) {
  const bool stereo = frameSize == (eightBit ? 2u : 4u);
  const std::uint32_t half = frameSize / 2;
  std::int64_t prev = 0;
  std::uint8_t* o = out;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::uint32_t next = std::min(i + 1, frames - 1);
    // Rounded from the start each time, so errors don't add up and the total equals the return
    // value.
    const std::int64_t pos = mulDivRounded(newRate, i + 1, oldRate);
    const std::int64_t n = pos - prev;
    const std::uint8_t* fi = in + std::size_t{i} * frameSize;
    const std::uint8_t* fn = in + std::size_t{next} * frameSize;
    const int g = sampleAt(fi, eightBit), h = sampleAt(fn, eightBit);
    const int d = stereo ? sampleAt(fi + half, eightBit) : 0, e = stereo ? sampleAt(fn + half, eightBit) : 0;
    for (std::int64_t k = 0; k < n; ++k, o += frameSize) {
      putSample(o, eightBit, mulDivRounded(1, g * (n - k) + h * k, n));
      if (stereo) putSample(o + half, eightBit, mulDivRounded(1, d * (n - k) + e * k, n));
    }
    prev = pos;
  }
  return static_cast<std::uint32_t>(mulDivRounded(newRate, frames, oldRate));
}

// Doubles or halves the bytes: channels repeats each mono sample or keeps the first of two,
// otherwise samples change between 8 and 16 bits. When growing, out must hold twice the input.
std::uint32_t ConvertSamples(std::uint8_t* out, const std::uint8_t* in, std::uint32_t bytes, bool channels, bool grow,
                             std::uint16_t bytesPerSample) {
  if (channels) {
    const std::uint32_t s = bytesPerSample;
    if (grow) {
      for (std::uint32_t i = 0; i + s <= bytes; i += s) {
        std::copy(in + i, in + i + s, out + 2 * i);
        std::copy(in + i, in + i + s, out + 2 * i + s);
      }
      return bytes / s * 2 * s;
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i + 2 * s <= bytes; i += 2 * s, n += s) std::copy(in + i, in + i + s, out + n);
    return n;
  }
  if (grow) {
    // The flipped top bit turns unsigned into signed: 0x80 becomes 0x0000 and 0xFF becomes 0x7F00.
    // The way back keeps only the high byte, so 0x7FFF gives 0xFF.
    for (std::uint32_t i = 0; i < bytes; ++i) {
      out[2 * i] = 0;
      out[2 * i + 1] = static_cast<std::uint8_t>(in[i] ^ 0x80);
    }
    return 2 * bytes;
  }
  for (std::uint32_t i = 0; i + 1 < bytes; i += 2) out[i / 2] = static_cast<std::uint8_t>(in[i + 1] ^ 0x80);
  return bytes / 2;
}

namespace {

std::uint32_t dataBytes(CAudioSequence& seq) { return seq.GetFrameCount() * seq.GetBlockAlign(); }

WaveFormat withFormat(WaveFormat f, std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.channels = channels;
  f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

// Channel count or sample size: every input block maps to twice or half its bytes at twice or
// half its offset.
void byteStep(CAudioSequence& seq, const WaveFormat& to, bool channels, bool grow, ProgressService& progress) {
  const WaveFormat from = seq.CurrentFormat();
  const std::uint32_t size = dataBytes(seq);
  const std::uint32_t blockSize = seq.GetBlockSize();
  // Checked in 64 bits and before the first write, since the new size is handed on in 32.
  if (grow && std::uint64_t{size} * 2 > 0xFFFFFFFFull - 64)
    throw CFileException(CFileException::diskFull, EFBIG, seq.GetSourceFile()->GetPath());
  if (size != 0) {
    const std::uint32_t last = seq.GetLastBlockIndex();
    std::vector<std::uint8_t> out(std::size_t{blockSize} * 2);
    progress.BeginProgress(last + 1);
    CDataBlock block(0, {}, blockSize);
    for (std::uint32_t i = 0; i <= last; ++i) {
      // When growing, block k fills the places of blocks 2k and 2k + 1, so going upward would
      // overwrite blocks not yet read.
      const std::uint32_t k = grow ? last - i : i;
      block.m_index = k;
      seq.ReadBlock(block, false);
      const std::uint32_t length = std::min<std::uint32_t>(block.length_, size - k * blockSize);
      const std::uint32_t n = ConvertSamples(out.data(), block.data(), length, channels, grow, from.bitsPerSample / 8);
      const std::uint64_t offset = grow ? std::uint64_t{k} * blockSize * 2 : std::uint64_t{k} * blockSize / 2;
      if (n) seq.WriteDataBytes(offset, out.data(), n);
      progress.StepProgress();
      progress.PumpMessages();
    }
    progress.EndProgress();
  }
  seq.ApplyConvertedFormat(to, grow ? size * 2 : size / 2);
}

void rateStep(CAudioSequence& seq, std::uint32_t newRate, ProgressService& progress) {
  const WaveFormat from = seq.CurrentFormat();
  const std::uint64_t a = from.blockAlign, r = from.samplesPerSec, blockSize = seq.GetBlockSize();
  const std::uint64_t size = dataBytes(seq);
  std::uint64_t c = a * r;
  // A chunk is a whole number of seconds and at least one block long, so o is exact and full
  // chunks join without a gap. For 8000 Hz 8-bit mono and 65536-byte blocks c is 9 * 8000 = 72000,
  // and at 11025 Hz o is 99225.
  if (c < blockSize) c = (blockSize + c - 1) / c * c;
  const std::uint64_t o = c / r * newRate;
  const bool backwards = newRate > r;
  std::uint64_t outSize = 0;
  if (size != 0) {
    if (size / c * o > 0xFFFFFFFFull - 2 * o)
      throw CFileException(CFileException::diskFull, EFBIG, seq.GetSourceFile()->GetPath());
    const std::uint64_t lastChunk = (size + c - 1) / c - 1;
    std::vector<std::uint8_t> in(c), out(o + a);
    CDataBlock block(0, {}, static_cast<std::uint32_t>(blockSize));
    std::uint64_t pos = 0;
    progress.BeginProgress(static_cast<std::uint32_t>(lastChunk + 1));
    for (std::uint64_t i = 0; i <= lastChunk; ++i) {
      const std::uint64_t chunk = backwards ? lastChunk - i : i;
      const std::uint64_t start = chunk * c, stop = std::min(start + c, size);
      std::uint64_t gathered = 0;
      for (std::uint64_t b = start / blockSize; b <= (stop - 1) / blockSize; ++b) {
        block.m_index = static_cast<std::uint32_t>(b);
        seq.ReadBlock(block, false);
        // The part of this block that belongs to the chunk; a short block can leave hi at or below
        // lo and adds nothing.
        const std::uint64_t lo = std::max(start, b * blockSize), hi = std::min(stop, b * blockSize + block.length_);
        if (hi > lo)
          std::copy(block.data() + (lo - b * blockSize), block.data() + (hi - b * blockSize), in.data() + (lo - start));
        gathered = std::max(gathered, hi > start ? hi - start : 0);
      }
      const auto frames = static_cast<std::uint32_t>(gathered / a);
      const std::uint32_t f = backwards
                                  ? RaiseRate(out.data(), in.data(), frames, static_cast<std::uint32_t>(r), newRate,
                                              static_cast<std::uint32_t>(a), from.bitsPerSample == 8)
                                  : LowerRate(out.data(), in.data(), frames, static_cast<std::uint32_t>(o / a),
                                              static_cast<std::uint32_t>(r), newRate, static_cast<std::uint32_t>(a));
      // Raising starts with the last chunk, so its place has to be computed, which works because
      // full chunks fill exactly o bytes. Lowering packs each result behind the one before.
      const std::uint64_t at = backwards ? chunk * o : pos;
      if (f) seq.WriteDataBytes(at, out.data(), static_cast<std::uint32_t>(a * f));
      if (backwards && chunk == lastChunk) outSize = at + a * f;
      pos += a * f;
      progress.StepProgress();
      progress.PumpMessages();
    }
    progress.EndProgress();
    if (!backwards) outSize = pos;
  }
  seq.ApplyConvertedFormat(withFormat(from, newRate, from.bitsPerSample, from.channels),
                           static_cast<std::uint32_t>(outSize));
}

}  // namespace

int ConvertSequenceFormat(CAudioSequence& seq, const FxTargetFormat& target, ProgressService& progress,
                          const std::string& workCopyPath) {
  const WaveFormat cur = seq.CurrentFormat();
  // A target value of 0, or unsupported bits or channels, keeps the current one.
  const std::uint32_t rate = target.rate ? target.rate : cur.samplesPerSec;
  const std::uint16_t bits = target.bits == 8 || target.bits == 16 ? target.bits : cur.bitsPerSample;
  const std::uint16_t channels = target.channels == 1 || target.channels == 2 ? target.channels : cur.channels;
  if (rate == cur.samplesPerSec && bits == cur.bitsPerSample && channels == cur.channels) return 0;
  try {
    if (!seq.GetWorkCopy() && !seq.CreateCopy(workCopyPath, CAudioSequence::kWorkCopy, cur)) return kFxDiskFull;
    seq.GetWorkCopy()->SetConverted(true);
    seq.DeleteCopy(CAudioSequence::kUndoCopy);
    auto sizeStep = [&] {
      const WaveFormat f = seq.CurrentFormat();
      if (bits != f.bitsPerSample)
        byteStep(seq, withFormat(f, f.samplesPerSec, bits, f.channels), false, bits > f.bitsPerSample, progress);
    };
    auto channelStep = [&] {
      const WaveFormat f = seq.CurrentFormat();
      if (channels != f.channels)
        byteStep(seq, withFormat(f, f.samplesPerSec, f.bitsPerSample, channels), true, channels > f.channels, progress);
    };
    // If one step doubles the data and the other halves it, the halving goes first: 16-bit mono to
    // 8-bit stereo shrinks, then grows back to its starting size.
    if (channels > cur.channels) {
      sizeStep();
      channelStep();
    } else {
      channelStep();
      sizeStep();
    }
    if (rate != seq.CurrentFormat().samplesPerSec) rateStep(seq, rate, progress);
  } catch (const CFileException&) {
    // A failure in a later step gives up the finished ones too. EndProgress is needed because a
    // step that throws midway leaves its progress open.
    seq.RevertToSource();
    progress.EndProgress();
    return kFxDiskFull;
  }
  return 0;
}

}  // namespace waveedit
