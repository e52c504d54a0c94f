/*
 * Packs a clipboard frame range into 20 bytes and back, and copies such a range from one block
 * cache into another. PasteSamples turns frames into byte offsets, then repeats one cycle: read
 * the source block, read the destination block, change part of it, write it back. No run crosses a
 * block boundary on either side. Undo recording and progress open before the loop and are closed
 * on every way out of it; the file's length is settled last.
 */
#include "apps/waveedit/model/sample_paste.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/core/byte_order.h"

namespace waveedit {

namespace le = platform::le;

std::array<std::uint8_t, ClipRecord::kSize> EncodeClipRecord(const ClipRecord& r) {
  // Starts zeroed, so the reserved bytes 8 to 11 go out as 0.
  std::array<std::uint8_t, ClipRecord::kSize> out{};
  le::put32(out.data(), r.view);
  le::put32(out.data() + 4, r.processId);
  le::put32(out.data() + 12, r.first);
  le::put32(out.data() + 16, r.last);
  return out;
}

std::optional<ClipRecord> DecodeClipRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != ClipRecord::kSize) return std::nullopt;
  ClipRecord r;
  r.view = le::get32(bytes.data());
  r.processId = le::get32(bytes.data() + 4);
  r.first = le::get32(bytes.data() + 12);
  r.last = le::get32(bytes.data() + 16);
  return r;
}

namespace {

void mixInto(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint16_t bytesPerSample) {
  if (bytesPerSample == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      // 8-bit samples are unsigned around 128, so both are centred before adding: 200 and 220 give
      // 72 + 92 = 164, held at 127 and stored as 255.
      const int v = std::clamp((int{to[i]} - 128) + (int{from[i]} - 128), -128, 127);
      to[i] = static_cast<std::uint8_t>(v + 128);
    }
    return;
  }
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const int a = static_cast<std::int16_t>(le::get16(to + i));
    const int b = static_cast<std::int16_t>(le::get16(from + i));
    le::put16(to + i, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767))));
  }
}

}  // namespace

int PasteSamples(CAudioSequence& src, CAudioSequence& dst, std::uint32_t first, std::uint32_t last,
                 std::uint32_t cursor, PasteMode mode, ProgressService& progress) {
  const WaveFormat fs = src.CurrentFormat(), fd = dst.CurrentFormat();
  if (!(fs == fd) || fs.blockAlign == 0) return kPasteWrongFormat;
  if (last < first) std::swap(first, last);
  const std::uint64_t frame = fs.blockAlign;
  const std::uint64_t bs = src.GetBlockSize(), bd = dst.GetBlockSize();
  const std::uint64_t srcStart = first * frame, dstStart = std::uint64_t{cursor} * frame;
  // `last` is inclusive, hence the + 1, widened first so that the highest frame number cannot
  // wrap. With 4-byte frames, 10..19 becomes bytes 40 to 80; the end is cut to what the source
  // holds.
  const std::uint64_t srcEnd =
      std::min<std::uint64_t>((std::uint64_t{last} + 1) * frame, std::uint64_t{src.GetFrameCount()} * frame);
  if (srcEnd <= srcStart) return 0;
  const std::uint64_t length = srcEnd - srcStart;
  const std::uint64_t oldBytes = std::uint64_t{dst.GetFrameCount()} * frame;
  const bool same = &src == &dst;
  // Within one document a destination that starts inside the source is written from the end.
  const bool backward = same && dstStart > srcStart && dstStart < srcEnd;

  dst.BeginUndo();
  // Blocks past the old end have no former content to record, so the undo window stops at the last
  // existing block.
  const std::uint32_t lastBlock = oldBytes ? dst.GetLastBlockIndex() : 0;
  dst.SetUndoWindow(static_cast<std::uint32_t>(dstStart / bd),
                    static_cast<std::uint32_t>(std::min<std::uint64_t>((dstStart + length) / bd, lastBlock)));
  // Counts the source blocks touched: bytes 40 to 80 in blocks of 32 lie in blocks 1 and 2, so 2.
  progress.BeginProgress(static_cast<std::uint32_t>((srcEnd - 1) / bs - srcStart / bs + 1));
  std::set<std::uint32_t> saved;  // destination blocks whose first content the undo copy holds
  auto readDst = [&](CDataBlock& b) {
    // Reads for `in` within one document pass through here too, so a block is marked at its first
    // read, before any run has written to it.
    const bool firstTime = saved.insert(b.m_index).second;
    return dst.ReadBlock(b, firstTime);
  };
  CDataBlock in(0, {}, static_cast<std::uint32_t>(bs)), out(0, {}, static_cast<std::uint32_t>(bd));
  std::uint64_t lastSrcBlock = ~std::uint64_t{0};
  int result = 0;
  try {
    for (std::uint64_t done = 0; done < length;) {
      std::uint64_t s, d, run;
      if (!backward) {
        s = srcStart + done;
        d = dstStart + done;
        // A run ends at the nearest block edge: from source byte 40 in blocks of 32 there are 24
        // left, from destination byte 100 in blocks of 64 there are 28, so 24 are copied.
        run = std::min({length - done, bs - s % bs, bd - d % bd});
      } else {
        const std::uint64_t sEnd = srcEnd - done, dEnd = dstStart + length - done;
        // Counts back from the exclusive ends. The - 1 and + 1 make an end exactly on a block edge
        // yield a whole block, not 0.
        run = std::min({length - done, (sEnd - 1) % bs + 1, (dEnd - 1) % bd + 1});
        s = sEnd - run;
        d = dEnd - run;
      }
      in.m_index = static_cast<std::uint32_t>(s / bs);
      const bool read = same ? readDst(in) : src.ReadBlock(in);
      if (!read || in.length_ < s % bs + run) break;  // the source is shorter than it said
      // One source block may be split over several runs, so progress steps only when the block
      // changes.
      if (in.m_index != lastSrcBlock) {
        if (lastSrcBlock != ~std::uint64_t{0}) progress.StepProgress();
        lastSrcBlock = in.m_index;
      }
      out.m_index = static_cast<std::uint32_t>(d / bd);
      // A block that cannot be read, such as one past the old end, starts empty and takes the
      // source's format.
      if (!readDst(out)) {
        out.length_ = 0;
        out.format_ = in.format_;
      }
      const std::uint64_t at = d % bd;
      // Fills the gap between the block's old end and the paste with silence, which is 0x80 for
      // unsigned 8-bit samples.
      if (out.length_ < at) std::memset(out.data() + out.length_, fs.bitsPerSample == 8 ? 0x80 : 0, at - out.length_);
      const std::uint8_t* from = in.data() + s % bs;
      if (mode == PasteMode::over) {
        std::memmove(out.data() + at, from, run);
      } else {
        // Past the old end there is nothing to mix with: silence.
        if (out.length_ < at + run)
          std::memset(out.data() + std::max<std::uint64_t>(out.length_, at), fs.bitsPerSample == 8 ? 0x80 : 0,
                      at + run - std::max<std::uint64_t>(out.length_, at));
        mixInto(out.data() + at, from, run, static_cast<std::uint16_t>(fs.bitsPerSample / 8));
      }
      // Keeps the block's tail when the paste ends in the middle of it.
      out.length_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(out.length_, at + run));
      dst.WriteBlock(out);
      done += run;
      if (!progress.ContinueFlag()) break;
    }
  } catch (const CFileException& e) {
    if (e.cause() != CFileException::diskFull) {
      progress.EndProgress();
      dst.EndUndo();
      dst.ClearUndoWindow();
      throw;
    }
    result = kPasteDiskFull;
  }
  progress.EndProgress();
  dst.EndUndo();
  dst.ClearUndoWindow();
  if (result == kPasteDiskFull) {
    dst.DeleteCopy(CAudioSequence::kUndoCopy);
    // Blocks cached for a work copy that is gone would be read back as if they were stored.
    dst.FlushCache();
    return result;
  }
  // Finish the written file at the new length, never shorter than the document was.
  const std::uint64_t end = std::max(oldBytes, dstStart + length);
  CRiffWaveFile& target = dst.GetWorkCopy() ? *dst.GetWorkCopy() : *dst.GetSourceFile();
  // The data size only grows: 40 bytes pasted at 980 into 1000 give 1020, but pasted at 100 they
  // leave 1000.
  if (target.GetDataSize() < end) target.SetDataSize(static_cast<std::uint32_t>(end));
  target.SeekData(end);
  dst.FinishFile(target);
  return 0;
}

}  // namespace waveedit
