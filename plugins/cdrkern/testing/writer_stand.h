#pragma once
// Test support for the writer driver: the SCSI ports of the simulated kernel over a test's drives
// with cdrkern started on them, and a drive that keeps what the writer sends it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/scsi/transport.h"

namespace cdrkern::testing {

// A recorder as the writer sees it. Every command goes on to `inner` when there is one; the data of
// write commands (WRITE(10), WRITE(12)) is kept, and their delivery can be paced, held or failed.
// Without `inner` it answers INQUIRY with its device type and everything else with good status.
class CaptureDrive : public scsi::Transport {
 public:
  struct Options {
    scsi::Transport* inner = nullptr;
    scsi::DeviceInfo info;             // with a name, where it sits; else `inner`'s, or target 1
    bool forwardWrites = true;         // with `inner`: writes reach it too
    std::uint32_t bytesPerSecond = 0;  // 0: as fast as it can
    std::uint64_t failAfter = 0;       // not 0: writes past this many bytes fail with 3/0x0C
    bool keep = true;                  // false: consumed() stays empty (long tracks)
  };
  explicit CaptureDrive(Options o);
  const scsi::DeviceInfo& info() const override;
  scsi::Outcome execute(scsi::Request& r) override;

  // While held, write commands wait (other commands pass).
  void hold(bool on);
  std::vector<std::uint8_t> consumed() const;
  std::vector<std::vector<std::uint8_t>> writeCdbs() const;
  std::uint64_t bytes() const { return bytes_.load(); }
  std::uint32_t commands() const { return commands_.load(); }

 private:
  Options o_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::vector<std::uint8_t> consumed_;
  std::vector<std::vector<std::uint8_t>> cdbs_;
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint32_t> commands_{0};
};

// The kernel's SCSI ports over `drives` and the writer driver started on them; both undone when the
// stand goes. started() tells whether the driver came up (it needs a CD-ROM or WORM unit).
class WriterStand {
 public:
  explicit WriterStand(const std::vector<scsi::Transport*>& drives);
  ~WriterStand();
  WriterStand(const WriterStand&) = delete;
  WriterStand& operator=(const WriterStand&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace cdrkern::testing
