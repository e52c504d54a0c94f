// Arbitrary parameter blocks through START_WRITE, CONTINUE_WRITE and the writer's steps against a
// scripted recorder: sizes, flags, templates, region table and cursor, ring positions, the bounce
// buffer and the recorder's answers all come from the input. Every write ends (finished, failed or
// stopped), and nothing is read or written outside the block, the ring and the bounce buffer,
// each an exact-size allocation (the sanitizers judge).
// Input: bytes 0-1 ring size (at most 16 KiB), 2 producer offset, 3 wrap and abort, 4 bounce size
// in 256-byte units (0: none), 5-6 cursor offset, 7 how many recorder answers follow (each 1 byte:
// 0 good, 1 recovered, 2 check condition, 3 transport failure), then the block's bytes over a
// default block.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/cdrkern/testing/writer_stand.h"

namespace {

using namespace kio;

// Answers every command from the script, then with good status.
class ScriptedRecorder : public scsi::Transport {
 public:
  ScriptedRecorder() {
    info_.name = "sim:Scripted";
    info_.address.target = 1;
  }
  const scsi::DeviceInfo& info() const override { return info_; }
  scsi::Outcome execute(scsi::Request& r) override {
    std::uint8_t answer = 0;
    {
      std::scoped_lock l(m_);
      if (next_ < script_.size()) answer = script_[next_++];
    }
    scsi::Outcome o;
    if (r.opcode() == 0x12 && !r.data.empty()) {
      std::memset(r.data.data(), 0, r.data.size());
      r.data[0] = 5;
    }
    switch (answer % 4) {
      case 0: o.transferred = r.data.size(); break;
      case 1:
        o.target = scsi::kStatusCheckCondition;
        o.senseLength = scsi::writeSense(r.sense, {1, 0x17, 0});
        break;
      case 2:
        o.target = scsi::kStatusCheckCondition;
        o.senseLength = scsi::writeSense(r.sense, {3, 0x0C, 0});
        break;
      default: o.host = scsi::HostStatus::error; break;
    }
    return o;
  }
  void script(const std::uint8_t* p, std::size_t n) {
    std::scoped_lock l(m_);
    script_.assign(p, p + n);
    next_ = 0;
  }

 private:
  scsi::DeviceInfo info_;
  std::mutex m_;
  std::vector<std::uint8_t> script_;
  std::size_t next_ = 0;
};

struct Stand {
  ScriptedRecorder recorder;
  std::unique_ptr<cdrkern::testing::WriterStand> writer;
  int handle = ntdoor::kInvalidHandle;
};

Stand* standUp() {
  auto* s = new Stand;
  s->writer = std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{&s->recorder});
  s->handle = ntdoor::openDevice("\\\\.\\CdrKern0");
  return s;
}

bool blockCall(int h, std::uint32_t code, std::uint32_t address) {
  std::uint8_t io[4];
  put32(io, address);
  std::uint32_t n = 0;
  return ntdoor::deviceIoControl(h, code, io, 4, io, 4, &n);
}

std::uint32_t shared32(const std::uint8_t* b, std::uint32_t o) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(b + o), __ATOMIC_SEQ_CST);
}
std::uint16_t shared16(const std::uint8_t* b, std::uint32_t o) {
  return __atomic_load_n(reinterpret_cast<const std::uint16_t*>(b + o), __ATOMIC_SEQ_CST);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Stand* stand = standUp();
  if (!stand->writer->started() || stand->handle == ntdoor::kInvalidHandle || size < 8) return 0;
  const std::uint32_t ringSize = get16(data) % (16 * 1024 + 1);
  const std::uint8_t producerAt = data[2], flags = data[3], bounceUnits = data[4];
  const std::uint16_t cursorAt = get16(data + 5);
  const std::size_t answers = std::min<std::size_t>(data[7], size - 8);
  stand->recorder.script(data + 8, answers);
  const std::uint8_t* rest = data + 8 + answers;
  const std::size_t restSize = size - 8 - answers;

  std::vector<std::uint8_t> ring(ringSize), bounce(std::size_t(bounceUnits) * 256);
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = std::uint8_t(i * 31);
  alignas(8) static std::uint8_t block[twp::kSize];
  std::memset(block, 0, sizeof block);
  put16(block + twp::kBlockSize, 2048);
  put16(block + twp::kSizeReadBuf, 2048);
  put32(block + twp::kSizeWriteBuf, 4096);
  put16(block + twp::kCmdLen, 10);
  block[twp::kCmd] = 0x2A;
  put16(block + twp::kAddressPos, 2);
  put16(block + twp::kLengthPos, 7);
  std::memcpy(block, rest, std::min<std::size_t>(restSize, sizeof block));
  ntdoor::MappedRange blockMap(block, sizeof block), ringMap, bounceMap;
  if (!ring.empty()) ringMap.map(ring.data(), ring.size());
  if (!bounce.empty()) bounceMap.map(bounce.data(), bounce.size());
  put16(block + twp::kMarkAt, twp::kMark);
  block[twp::kTargetId] = 1;
  put32(block + twp::kRingStart, ringMap.base());
  put32(block + twp::kRingSize, ringSize);
  put32(block + twp::kWriteStaging, bounceMap.base());
  put32(block + twp::kFormWriter, blockMap.base() + cursorAt);
  put16(block + twp::kProducing, 0);  // all the data is there: no waits for more
  put16(block + twp::kAbort, 0);
  put32(block + twp::kErrorCount, 0);

  const std::uint32_t address = blockMap.base();
  if (blockCall(stand->handle, kIoctlCdrkernStartWrite, address)) {
    std::uint8_t io[tbs::kSize] = {};
    put32(io + tbs::kProducer, ringMap.base() + std::uint32_t(std::uint64_t(ringSize) * producerAt / 256));
    put32(io + tbs::kWrap, flags & 1);
    io[tbs::kTargetId] = 1;
    std::uint32_t n = 0;
    ntdoor::deviceIoControl(stand->handle, kIoctlCdrkernSetBufferStatus, io, sizeof io, io, sizeof io, &n);
    if (blockCall(stand->handle, kIoctlCdrkernContinueWrite, address)) {
      if (flags & 2) __atomic_store_n(reinterpret_cast<std::uint16_t*>(block + twp::kAbort), 1, __ATOMIC_SEQ_CST);
      // Until the writer finishes or fails; a long write is stopped in mid-track.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (shared16(block, 272) && shared32(block, twp::kTrackOffset) != 0 &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    }
  }
  blockCall(stand->handle, kIoctlCdrkernStopWrite, address);
  return 0;
}
