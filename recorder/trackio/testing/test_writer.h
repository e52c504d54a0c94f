#pragma once
// A track writer for tests, standing in for the kernel writer behind "CDRKERN%d": it locks the
// parameter block and the ring on start, consumes the ring on its own thread at a set rate (or
// stalls), keeps the handed-over count, the buffer level and the blocks written, adds its errors
// with bit 31 set, honours the abort counter, and can pass plain blocks to a simulated recorder
// through the block's write template. What it consumed is kept for the test to compare.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/scsi/transport.h"
#include "platform/ntkernel/ntdoor.h"

namespace trackio::testing {

class TestWriter : public ntdoor::Device {
 public:
  struct Options {
    std::uint32_t version = 0x0120;
    std::uint8_t adapter = 0;           // the host adapter this device serves
    std::uint32_t bytesPerSecond = 0;   // 0: as fast as it can
    std::uint32_t ringSizeAnswer = 0;   // not 0: the ring size it answers on start
    std::uint64_t failAfter = 0;        // not 0: fails (error 32763) after consuming this many bytes
    scsi::Transport* recorder = nullptr;
    bool recorderErrors = false;        // a failed recorder write ends the write with its sense
    bool keepConsumed = true;           // false: consumed() stays empty (long tracks)
  };
  explicit TestWriter(Options o) : o_(o) {}
  ~TestWriter() override;

  bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
               std::uint32_t& returned) override;

  void stall(bool on) { stalled_ = on; }
  std::vector<std::uint8_t> consumed() const;
  bool started() const;
  std::vector<std::uint32_t> codes() const;

 private:
  void consume();
  void stop();
  // False when the recorder failed; the failure is in the block's error list.
  bool passToRecorder(std::uint8_t* data, std::uint32_t n);

  Options o_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  std::uint8_t* block_ = nullptr;
  std::uint32_t start_ = 0, end_ = 0, size_ = 0, producer_ = 0, wrap_ = 0, consumer_ = 0;
  bool continued_ = false, stop_ = false, lockHeld_ = false, everStarted_ = false;
  std::atomic<bool> stalled_{false};
  std::vector<std::uint8_t> consumed_, scratch_;
  std::vector<std::uint32_t> codes_;
  std::uint32_t blocks_ = 0;
};

}  // namespace trackio::testing
