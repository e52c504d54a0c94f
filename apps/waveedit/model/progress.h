#pragma once
// How long storage operations (save, undo) report progress and learn of Stop: the main frame
// implements it on the UI thread; tests script it. Called on the thread that runs the operation.
#include <cstdint>
#include <functional>

namespace waveedit {

class ProgressService {
 public:
  virtual ~ProgressService() = default;
  virtual void BeginProgress(std::uint32_t steps) = 0;
  virtual void StepProgress() = 0;
  virtual void EndProgress() = 0;
  // The continue flag: false once Stop was pressed.
  virtual bool ContinueFlag() = 0;
  // Lets the user interface run; false when a quit message came.
  virtual bool PumpMessages() = 0;
  // True between BeginProgress and EndProgress: commands that would re-enter the storage (Undo,
  // Close, the effects) are disabled meanwhile; Stop stays.
  virtual bool Busy() const { return false; }
  // Whether the operation about to run may be stopped (a format conversion may not).
  virtual void AllowStop(bool allow) { (void)allow; }
};

// The main frame's side: Stop clears the continue flag, every BeginProgress sets it again; the
// pump is the frame's event processing. UI thread.
class ProgressController : public ProgressService {
 public:
  void BeginProgress(std::uint32_t steps) override {
    continue_ = true;
    busy_ = true;
    total_ = steps;
    done_ = 0;
  }
  void StepProgress() override { ++done_; }
  void EndProgress() override { busy_ = false; }
  bool ContinueFlag() override { return continue_; }
  bool PumpMessages() override { return pump_ ? pump_() : true; }
  bool Busy() const override { return busy_; }
  void Stop() { continue_ = false; }
  void SetPump(std::function<bool()> pump) { pump_ = std::move(pump); }
  std::uint32_t Total() const { return total_; }
  std::uint32_t Done() const { return done_; }

 private:
  bool continue_ = true;
  bool busy_ = false;
  std::uint32_t total_ = 0, done_ = 0;
  std::function<bool()> pump_;
};

// Runs to the end, shows nothing.
class NullProgress : public ProgressService {
 public:
  void BeginProgress(std::uint32_t) override {}
  void StepProgress() override {}
  void EndProgress() override {}
  bool ContinueFlag() override { return true; }
  bool PumpMessages() override { return true; }
  static NullProgress& instance() {
    static NullProgress p;
    return p;
  }
};

}  // namespace waveedit
