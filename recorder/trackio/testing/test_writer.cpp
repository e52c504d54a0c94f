/*
 * Answers a track writer's control codes and drains the ring on a worker thread. Starting a write
 * resolves the parameter block, takes over the ring bounds and launches consume(), which waits for
 * the continue code. After that the buffer status codes bring in the producer position and return
 * the consumer position, while consume() publishes its progress in the block. There the track
 * offset is positive while the write runs, 0 once the ring is drained and -1 after an abort or
 * failure. m_ guards the positions and flags, and cv_ wakes the thread when they change.
 */
#include "recorder/trackio/testing/test_writer.h"

#include <chrono>
#include <cstring>

#include "common/kernel_io.h"
#include "recorder/trackio/block_access.h"
#include "recorder/trackio/track_writer.h"

namespace trackio::testing {

using namespace kio;

// The thread uses the members, so it must be joined before they are destroyed.
TestWriter::~TestWriter() { stop(); }

std::vector<std::uint8_t> TestWriter::consumed() const {
  std::scoped_lock l(m_);
  return consumed_;
}
bool TestWriter::started() const {
  std::scoped_lock l(m_);
  return everStarted_;
}
std::vector<std::uint32_t> TestWriter::codes() const {
  std::scoped_lock l(m_);
  return codes_;
}

// Sets the flag under the lock so that a waiting consume() cannot miss it, but joins without the
// lock, because consume() needs m_ to leave its wait. Must not be called with m_ held. Repeating
// it does no harm.
void TestWriter::stop() {
  {
    std::scoped_lock l(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool TestWriter::control(std::uint32_t code, std::uint8_t* b, std::uint32_t inLength, std::uint32_t outLength,
                         std::uint32_t& returned) {
  {
    std::scoped_lock l(m_);
    // Recorded before the switch, so refused codes appear in codes() too.
    codes_.push_back(code);
  }
  auto answer = [&](std::uint32_t n) {
    returned = std::min(n, outLength);
    return true;
  };
  switch (code) {
    case kIoctlCdrkernGetVersion:
      if (outLength < 4) return false;
      put32(b, o_.version);
      return answer(4);
    case kIoctlCdrkernCheckIndex:
      if (inLength < 4) return false;
      put32(b, get32(b) == o_.adapter ? 0 : 1);
      return answer(4);
    case kIoctlCdrkernStartWrite: {
      if (inLength < 4) return false;
      std::uint8_t* block = ntdoor::resolve(get32(b), twp::kSize);
      if (!block || get16(block + twp::kMarkAt) != twp::kMark) return false;
      // Ends an earlier write first: its thread still uses block_, and assigning to a joinable
      // std::thread would terminate the process. It comes before the lock because stop() takes m_
      // itself.
      stop();
      std::scoped_lock l(m_);
      // Written before the size is read back below, so this writer uses the same ring size that
      // the caller finds in the block.
      if (o_.ringSizeAnswer) put32(block + twp::kRingSize, o_.ringSizeAnswer);
      block_ = block;
      start_ = get32(block + twp::kRingStart);
      size_ = get32(block + twp::kRingSize);
      end_ = start_ + size_;
      producer_ = consumer_ = start_;
      wrap_ = 0;
      continued_ = stop_ = lockHeld_ = false;
      everStarted_ = true;
      blocks_ = 0;
      consumed_.clear();
      thread_ = std::thread([this] { consume(); });
      return answer(4);
    }
    case kIoctlCdrkernStopWrite:
      stop();
      return answer(4);
    case kIoctlCdrkernContinueWrite: {
      std::scoped_lock l(m_);
      if (!block_) return false;
      // 1 marks the write as running before any byte is consumed, since 0 would mean finished.
      storeShared<std::int32_t>(block_, twp::kTrackOffset, 1);
      continued_ = true;
      cv_.notify_all();
      return answer(4);
    }
    case kIoctlCdrkernGetBufferStatus:
    case kIoctlCdrkernSetBufferStatus: {
      if (inLength < tbs::kSize) return false;
      std::scoped_lock l(m_);
      if (code == kIoctlCdrkernSetBufferStatus) {
        // Once the write runs, only the producer position and wrap flag are accepted; a caller's
        // older copy must not move the consumer back.
        if (!continued_) {
          start_ = get32(b + tbs::kStart);
          end_ = get32(b + tbs::kEnd);
          size_ = get32(b + tbs::kSize_);
          consumer_ = get32(b + tbs::kConsumer);
        }
        producer_ = get32(b + tbs::kProducer);
        wrap_ = get32(b + tbs::kWrap);
        cv_.notify_all();
      }
      put32(b + tbs::kStart, start_);
      put32(b + tbs::kEnd, end_);
      put32(b + tbs::kSize_, size_);
      put32(b + tbs::kProducer, producer_);
      put32(b + tbs::kWrap, wrap_);
      put32(b + tbs::kConsumer, consumer_);
      return answer(tbs::kSize);
    }
    case kIoctlCdrkernAcquireBufferLock:
    case kIoctlCdrkernReleaseBufferLock: {
      std::scoped_lock l(m_);
      // Only a flag, so acquiring returns at once, even during a recorder write. consume() then
      // holds its position still until the release.
      lockHeld_ = code == kIoctlCdrkernAcquireBufferLock;
      cv_.notify_all();
      return answer(4);
    }
    default:
      return false;
  }
}

// Runs on the consumer thread without m_. Bytes beyond the last whole block are not sent: 5000
// bytes in 2048-byte blocks give a count of 2.
bool TestWriter::passToRecorder(std::uint8_t* data, std::uint32_t n) {
  // The block's write template: command, big-endian block address and transfer length patched in.
  std::uint16_t blockSize = get16(block_ + twp::kBlockSize);
  std::uint16_t count = std::uint16_t(n / blockSize);
  if (!count) return true;
  scsi::Request r;
  std::uint16_t len = std::min<std::uint16_t>(get16(block_ + twp::kCmdLen), 12);
  std::memcpy(r.cdb, block_ + twp::kCmd, len);
  r.cdbLength = std::uint8_t(len);
  std::uint16_t ap = get16(block_ + twp::kAddressPos), lp = get16(block_ + twp::kLengthPos);
  std::uint32_t lba = get32(block_ + twp::kTrackStart) + blocks_;
  if (ap && ap + 4 <= 12)
    for (int i = 0; i < 4; ++i) r.cdb[ap + i] = std::uint8_t(lba >> (24 - 8 * i));
  // Bit 15 selects a four-byte length at the position in the low bits. For 16 blocks, 0x8006 puts
  // 00 00 00 10 at bytes 6 to 9, while 7 puts 00 10 at bytes 7 and 8.
  if (lp & 0x8000) {
    std::uint16_t p = lp & 0x7FFF;
    for (int i = 0; i < 4 && p + i < 12; ++i) r.cdb[p + i] = std::uint8_t(std::uint32_t(count) >> (24 - 8 * i));
  } else if (lp && lp + 2 <= 12) {
    r.cdb[lp] = std::uint8_t(count >> 8);
    r.cdb[lp + 1] = std::uint8_t(count);
  }
  r.direction = scsi::Direction::toDevice;
  r.data = {data, std::size_t(count) * blockSize};
  std::uint8_t sense[18] = {};
  r.sense = sense;
  // Unless recorderErrors is set, a failed command counts as written and the track goes on.
  if (o_.recorder->execute(r).isGood() || !o_.recorderErrors) return true;
  // As the kernel writer reports a recorder's failure: sense key and code, bit 31 set.
  trackio::addError(block_, std::uint16_t((sense[2] & 0x0F) | sense[12] << 8), std::int32_t(0x80000000u | lba));
  return false;
}

void TestWriter::consume() {
  std::unique_lock l(m_);
  cv_.wait(l, [this] { return stop_ || continued_; });
  std::uint64_t total = 0;
  const std::uint16_t blockSize = std::max<std::uint16_t>(get16(block_ + twp::kBlockSize), 1);
  // Unpaced, up to sixteen write units a command: fewer, larger writes. Paced, sixteen blocks, so a
  // slow feeder's gaps reach the recorder.
  const std::uint32_t unit = o_.bytesPerSecond ? 16u * blockSize
                                               : std::max<std::uint32_t>(get32(block_ + twp::kSizeWriteBuf) / blockSize, 16) * 16 * blockSize;
  while (!stop_) {
    // Polled every millisecond because stall() changes its flag without notifying cv_.
    if (lockHeld_ || stalled_) {
      cv_.wait_for(l, std::chrono::milliseconds(1));
      continue;
    }
    if (loadShared<std::int16_t>(block_, twp::kAbort) != 0) {
      storeShared<std::int32_t>(block_, twp::kTrackOffset, -1);
      cv_.wait(l, [this] { return stop_; });
      break;
    }
    // Equal positions mean empty with wrap_ clear and full with it set. In an 8000-byte ring with
    // the consumer at offset 6000 and the producer wrapped to 1000, this gives 3000.
    std::uint32_t used = producer_ - consumer_ + (wrap_ ? size_ : 0);
    const bool producing = loadShared<std::uint16_t>(block_, twp::kProducing) != 0;
    std::uint32_t n = std::min<std::uint32_t>(used, unit);
    // While production runs only whole blocks are taken; a shorter tail goes out once it has
    // ended.
    if (producing) n = n / blockSize * blockSize;
    if (n == 0) {
      if (used == 0 && !producing) {
        storeShared<std::int32_t>(block_, twp::kTrackOffset, 0);
        cv_.wait(l, [this] { return stop_; });
        break;
      }
      cv_.wait_for(l, std::chrono::milliseconds(1));
      continue;
    }
    // The mapping must reach one block past the ring size, or this resolves to nullptr.
    std::uint8_t* ring = ntdoor::resolve(start_, size_ + blockSize);
    // Continuing the example, 3000 bytes from offset 6000 split into 2000 up to the end and 1000
    // from the start.
    const std::uint32_t at = consumer_ - start_, first = std::min(n, size_ - at);
    // The bytes from the consumer position on stay the writer's until it moves past them, so the
    // recorder is fed without the lock and trackio refills the rest of the ring meanwhile.
    l.unlock();
    bool ok = true;
    if (o_.recorder) {
      std::uint8_t* data = ring + at;
      if (first < n) {  // wrapped: the two pieces made one
        scratch_.assign(ring + at, ring + at + first);
        scratch_.insert(scratch_.end(), ring, ring + (n - first));
        data = scratch_.data();
      }
      ok = passToRecorder(data, n);
    }
    l.lock();
    // Copied before consumer_ moves, because after that the producer may overwrite these bytes. A
    // pass the recorder failed is kept as well.
    if (o_.keepConsumed) {
      consumed_.insert(consumed_.end(), ring + at, ring + at + first);
      consumed_.insert(consumed_.end(), ring, ring + (n - first));
    }
    if (!ok) {
      storeShared<std::int32_t>(block_, twp::kTrackOffset, -1);
      cv_.wait(l, [this] { return stop_; });
      break;
    }
    // trackio reads and rewrites the positions under the buffer lock: never move them inside it.
    cv_.wait(l, [this] { return stop_ || !lockHeld_; });
    consumer_ += n;
    // Landing exactly on end_ also counts as wrapping, so consumer_ stays below end_.
    if (consumer_ >= end_) {
      consumer_ -= size_;
      wrap_ = 0;
    }
    total += n;
    blocks_ += n / blockSize;
    storeShared<std::int32_t>(block_, twp::kTrackOffset, std::int32_t(std::max<std::uint64_t>(total, 1)));
    storeShared<std::uint32_t>(block_, twp::kBlocksWritten, blocks_);
    // Checked after a whole pass, so the total may exceed failAfter. The error is added before the
    // offset becomes -1, so it is already listed when that value appears.
    if (o_.failAfter && total >= o_.failAfter) {
      trackio::addError(block_, 32763, std::int32_t(0x80000000u | 1));
      storeShared<std::int32_t>(block_, twp::kTrackOffset, -1);
      cv_.wait(l, [this] { return stop_; });
      break;
    }
    if (o_.bytesPerSecond) {
      // 32768 bytes at 307200 bytes a second pause for about 107 ms. The wait releases m_, so
      // control codes are still answered, and their notifications do not shorten it.
      const auto until = std::chrono::steady_clock::now() +
                         std::chrono::microseconds(std::uint64_t(n) * 1000000 / o_.bytesPerSecond);
      cv_.wait_until(l, until, [&] { return stop_ || std::chrono::steady_clock::now() >= until; });
    }
  }
}

}  // namespace trackio::testing
