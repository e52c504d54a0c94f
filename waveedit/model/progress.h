#pragma once
// How long storage operations (save, undo) report progress and learn of Stop: the main frame
// implements it on the UI thread; tests script it. Called on the thread that runs the operation.
#include <cstdint>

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
