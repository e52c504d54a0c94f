#pragma once
// The disc check's dialogs for a test, given to the checks and outputs it makes: records each
// prompt, answers Cancel unless `answer` decides.
#include <functional>
#include <string>
#include <vector>

#include "model/recording/media_check.h"

namespace recording::testing {

struct RecordedPrompts : MediaCheckDialogs {
  std::vector<std::string> prompts;
  std::function<bool(device::TargetDevice&)> answer;
  RecordedPrompts() = default;
  RecordedPrompts(const RecordedPrompts&) = delete;
  RecordedPrompts& operator=(const RecordedPrompts&) = delete;
  bool RunCheckMedia(std::uint32_t, device::TargetDevice& device, const std::string& message) override {
    prompts.push_back(message);
    return answer ? answer(device) : false;
  }
  int RunUnfixatedSession(bool) override { return 2; }
};

}  // namespace recording::testing
