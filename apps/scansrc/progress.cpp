/*
 * Keeps a progress position and tells a listener when it changes. Construction enters the object
 * in the process's handle table and destruction takes it out, so a driver can reach it by number;
 * its reports become a percentage over all passes, which needs a NextPass before the first one.
 */
#include "apps/scansrc/progress.h"

#include "platform/core/handle_table.h"

namespace scansrc {

std::int32_t ProgressPercent(std::int32_t currentPass, std::int32_t passes, std::int32_t part, std::int32_t whole) {
  if (passes < 1) passes = 1;
  // Pass 2 of 3 at 50 of 100 gives 100 / 3 = 33 plus 5000 / 300 = 16, so 49.
  const std::int64_t start = (std::int64_t(currentPass) * 100 - 100) / passes;
  if (whole == 0) return static_cast<std::int32_t>(start);
  return static_cast<std::int32_t>(start + std::int64_t(part) * 100 / (std::int64_t(whole) * passes));
}

ProgressModel::ProgressModel() : handle_(platform::HandleTable::process().add<ProgressTarget>(this)) {}

ProgressModel::~ProgressModel() {
  if (handle_) platform::HandleTable::process().remove(handle_);
}

void ProgressModel::Progress(std::int32_t part, std::int32_t whole) {
  SetPos(ProgressPercent(currentPass_, passes_, part, whole));
}

void ProgressModel::SetPos(std::int32_t pos) {
  visible_ = true;
  pos_ = pos;
  notify();
}

void ProgressModel::SetRange(std::int32_t range) {
  range_ = range;
  notify();
}

void ProgressModel::Reset() {
  range_ = 100;
  pos_ = 0;
  cancelled_ = false;
  notify();
}

void ProgressModel::EnableCancel(bool on) {
  cancelEnabled_ = on;
  notify();
}

void ProgressModel::SetTitle(std::string title) {
  title_ = std::move(title);
  notify();
}

void ProgressModel::Hide() {
  visible_ = false;
  notify();
}

void ProgressModel::notify() {
  if (changed) changed();
}

}  // namespace scansrc
