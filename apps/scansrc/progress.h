#pragma once
// What a progress dialog holds, without the window: range, position, passes and the cancel flag.
// The scanner driver reaches it through a ProgressTarget handle (CheckProgressStatus, CheckAbort);
// the image buffer and the transfers set it directly. A view (the Qt progress dialog) listens
// through `changed`, which may also serve window events while the yield setting is on.
// The application's thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "apps/scansrc/targets.h"

namespace scansrc {

// The percentage a driver's (part, whole) means within `passes` passes, the current one 1-based.
// A whole of 0 (the driver had nothing to count yet) shows the start of the current pass.
std::int32_t ProgressPercent(std::int32_t currentPass, std::int32_t passes, std::int32_t part, std::int32_t whole);

class ProgressModel : public ProgressTarget {
 public:
  ProgressModel();
  ~ProgressModel() override;
  ProgressModel(const ProgressModel&) = delete;
  ProgressModel& operator=(const ProgressModel&) = delete;

  // ProgressTarget: the driver's report and its poll of Cancel.
  void Progress(std::int32_t part, std::int32_t whole) override;
  bool Cancelled() const override { return cancelled_; }

  void SetPos(std::int32_t pos);
  void SetRange(std::int32_t range);
  void Reset();
  void SetPasses(std::int32_t n) { passes_ = n < 1 ? 1 : n; }
  void NextPass() { ++currentPass_; }
  void Cancel() { cancelled_ = true; }
  void EnableCancel(bool on);
  void SetTitle(std::string title);
  void Hide();

  std::int32_t Pos() const { return pos_; }
  std::int32_t Range() const { return range_; }
  std::int32_t Passes() const { return passes_; }
  std::int32_t CurrentPass() const { return currentPass_; }
  bool CancelEnabled() const { return cancelEnabled_; }
  bool Visible() const { return visible_; }
  const std::string& Title() const { return title_; }
  std::uint32_t Handle() const { return handle_; }  // what the driver's control block holds

  std::function<void()> changed;  // after every change a view shows

 private:
  void notify();

  std::int32_t pos_ = 0;
  std::int32_t range_ = 100;
  std::int32_t passes_ = 1;
  std::int32_t currentPass_ = 0;
  bool cancelled_ = false;
  bool cancelEnabled_ = true;
  bool visible_ = false;
  std::string title_ = "Progress";
  std::uint32_t handle_ = 0;
};

}  // namespace scansrc
