/*
 * Lets a test play the caller of one or several writes. A Track owns the memory of one write, the
 * fixture passes its mapped address to the driver through one device handle, and feed moves data
 * through the ring under the driver's buffer lock. Words that the writer thread may change
 * meanwhile are read and set atomically. A write goes from start to stop with the feeding and the
 * resume between them, and its Track has to live until the stop.
 */
#pragma once
// The writer driver on the kernel's port with a capturing recorder at target 1 (and optionally a
// second one at target 3), and a caller that does what trackio does with the block and the ring:
// fills the ring, publishes its write position, reads the writer's position.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/cdrkern/driver.h"
#include "plugins/cdrkern/testing/writer_stand.h"

namespace cdrkern::testing {

using namespace kio;
using Bytes = std::vector<std::uint8_t>;

// The step of 7 alone would repeat every 256 bytes. The term i >> 9 adds 1 every 512 bytes, so
// bytes 2048 apart differ by 4 and swapped or repeated neighbouring sectors show up.
inline Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 9));
  return b;
}

// Tests the condition before the deadline, so it is checked at least once; false means the time
// ran out.
inline bool waitFor(const std::function<bool()>& done, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One write's block and ring, as trackio lays them out.
struct Track {
  alignas(8) std::array<std::uint8_t, twp::kSize> block{};
  Bytes ring;
  // Declared after the memory they cover, so they are destroyed before it.
  ntdoor::MappedRange blockMap, ringMap;

  // The default ring is 67584 bytes, 16.5 packets of 4096, so a start that keeps whole packets
  // shows 65536.
  explicit Track(std::uint8_t target = 1, std::size_t ringBytes = 64 * 1024 + 2048) : ring(ringBytes, 0) {
    blockMap.map(block.data(), block.size());
    ringMap.map(ring.data(), ring.size());
    std::uint8_t* b = block.data();
    put16(b + twp::kMarkAt, twp::kMark);
    b[twp::kTargetId] = target;
    put16(b + twp::kBlockSize, 2048);
    put16(b + twp::kSizeReadBuf, 4096);
    put32(b + twp::kSizeWriteBuf, 8192);
    // The address and the length stay zero in this template; the two positions set below say where
    // they belong in it.
    const std::uint8_t cdb[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b + twp::kCmdLen, 10);
    std::memcpy(b + twp::kCmd, cdb, 10);
    put16(b + twp::kAddressPos, 2);
    put16(b + twp::kLengthPos, 7);
    put32(b + twp::kRingStart, ringMap.base());
    put32(b + twp::kRingSize, std::uint32_t(ring.size()));
  }
  std::uint8_t* b() { return block.data(); }
  std::uint32_t address() const { return blockMap.base(); }
  template <class T>
  T shared(std::uint32_t o) const {
    return __atomic_load_n(reinterpret_cast<const T*>(block.data() + o), __ATOMIC_SEQ_CST);
  }
  template <class T>
  void setShared(std::uint32_t o, T v) {
    __atomic_store_n(reinterpret_cast<T*>(block.data() + o), v, __ATOMIC_SEQ_CST);
  }
  // Reads 0 once the track is finished and 0xFFFFFFFF once the write has failed; in between it is
  // the count of bytes written.
  std::uint32_t progress() const { return shared<std::uint32_t>(twp::kTrackOffset); }
  bool writing() const { return shared<std::uint16_t>(272) != 0; }
  std::vector<std::uint16_t> errors() const {
    std::vector<std::uint16_t> out;
    // An entry takes 6 bytes, a 16-bit code and a 32-bit value. The cap keeps a wild count from
    // reading past ten entries.
    const std::uint32_t n = std::min<std::uint32_t>(shared<std::uint32_t>(twp::kErrorCount), 10);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(shared<std::uint16_t>(twp::kErrorList + i * 6));
    return out;
  }
};

class WriterTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    stand(CaptureDrive::Options{});
  }
  void TearDown() override {
    if (h_ != ntdoor::kInvalidHandle) ntdoor::closeDevice(h_);
    stand_.reset();
    HomeFixture::TearDown();
  }
  // The driver over a capturing recorder at target 1, and a second at target 3 when asked.
  void stand(CaptureDrive::Options o, bool second = false) {
    // The handle and the old stand go first, because the old ports still point at the recorder
    // that is replaced next.
    if (h_ != ntdoor::kInvalidHandle) ntdoor::closeDevice(h_);
    stand_.reset();
    recorder_ = std::make_unique<CaptureDrive>(o);
    std::vector<scsi::Transport*> drives{recorder_.get()};
    if (second) {
      CaptureDrive::Options o3 = o;
      // The name makes the drive report this info, and with it target 3.
      o3.info.name = "sim:Capture3";
      o3.info.address.target = 3;
      second_ = std::make_unique<CaptureDrive>(o3);
      drives.push_back(second_.get());
    }
    stand_ = std::make_unique<WriterStand>(drives);
    ASSERT_TRUE(stand_->started());
    h_ = ntdoor::openDevice("\\\\.\\CdrKern0");
    ASSERT_NE(h_, ntdoor::kInvalidHandle);
  }
  bool call(std::uint32_t code, std::uint8_t* io, std::uint32_t in, std::uint32_t out,
            std::uint32_t* returned = nullptr) {
    std::uint32_t n = 0;
    const bool ok = ntdoor::deviceIoControl(h_, code, io, in, io, out, &n);
    if (returned) *returned = n;
    return ok;
  }
  bool blockCall(std::uint32_t code, Track& t) {
    std::uint8_t io[4];
    put32(io, t.address());
    return call(code, io, 4, 4);
  }
  bool start(Track& t) { return blockCall(kIoctlCdrkernStartWrite, t); }
  bool resume(Track& t) { return blockCall(kIoctlCdrkernContinueWrite, t); }
  bool stop(Track& t) { return blockCall(kIoctlCdrkernStopWrite, t); }

  struct Status {
    std::uint32_t start = 0, end = 0, size = 0, producer = 0, wrap = 0, consumer = 0;
    // Unsigned arithmetic makes the wrapped case work: with size 65536, producer at offset 1000
    // and consumer at 60000, it gives 1000 - 60000 + 65536 = 6536.
    std::uint32_t used() const { return producer - consumer + (wrap ? size : 0); }
  };
  // With `set` it publishes the producer and wrap, and in both cases it reads back the driver's
  // view. On a refusal s is left untouched.
  bool status(Track& t, Status& s, const Status* set = nullptr) {
    std::uint8_t io[tbs::kSize] = {};
    if (set) {
      put32(io + tbs::kProducer, set->producer);
      put32(io + tbs::kWrap, set->wrap);
    }
    io[tbs::kTargetId] = t.block[twp::kTargetId];
    io[tbs::kHostAdapter] = 0;
    if (!call(set ? kIoctlCdrkernSetBufferStatus : kIoctlCdrkernGetBufferStatus, io, sizeof io, sizeof io))
      return false;
    s = {get32(io + tbs::kStart),    get32(io + tbs::kEnd),  get32(io + tbs::kSize_),
         get32(io + tbs::kProducer), get32(io + tbs::kWrap), get32(io + tbs::kConsumer)};
    return true;
  }
  void bufferLock(Track& t, bool acquire) {
    std::uint8_t io[4] = {t.block[twp::kTargetId], 0, 0, 0};
    call(acquire ? kIoctlCdrkernAcquireBufferLock : kIoctlCdrkernReleaseBufferLock, io, 4, 4);
  }
  // Hands `data` over as trackio does, in pieces of at most `piece` bytes, waiting for room;
  // false when the writer stopped taking data.
  bool feed(Track& t, const Bytes& data, std::uint32_t piece = 4096) {
    for (std::size_t at = 0; at < data.size();) {
      Status s;
      if (!status(t, s)) return false;
      const std::uint32_t n = std::uint32_t(std::min<std::size_t>(piece, data.size() - at));
      // A piece has to be no larger than the ring, or it never fits. A failed write is noticed
      // here only when there is no room.
      if (s.size - s.used() < n) {
        if (t.progress() == 0xFFFFFFFFu) return false;
        std::this_thread::yield();
        continue;
      }
      std::uint8_t* ring = ntdoor::resolve(s.start, s.size);
      // A piece may run over the ring's end: at offset 64000 of 65536, 4096 bytes split into 1536
      // there and 2560 at the start.
      const std::uint32_t off = s.producer - s.start, first = std::min(n, s.size - off);
      std::memcpy(ring + off, data.data() + at, first);
      std::memcpy(ring, data.data() + at + first, n - first);
      bufferLock(t, true);
      // Read again under the lock, since the writer may have moved on during the copy and an old
      // wrap must not be written back. The data is in the ring before the new position is
      // published.
      if (!status(t, s)) {
        bufferLock(t, false);
        return false;
      }
      s.producer += n;
      // Landing exactly on the end wraps too, because the end itself is not a valid position.
      if (s.producer >= s.end) {
        s.producer -= s.size;
        s.wrap = 1;
      }
      const bool ok = status(t, s, &s);
      bufferLock(t, false);
      if (!ok) return false;
      at += n;
    }
    return true;
  }

  // The recorders come before the stand, so they outlive the ports that point at them.
  std::unique_ptr<CaptureDrive> recorder_, second_;
  std::unique_ptr<WriterStand> stand_;
  int h_ = ntdoor::kInvalidHandle;
};

}  // namespace cdrkern::testing
