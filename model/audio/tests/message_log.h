#pragma once
// Records the player's message boxes and whether each was shown on the user-interface thread.
#include <string>
#include <thread>
#include <vector>

#include "model/audio/cd_player.h"

namespace audio::testing {

struct Shown {
  unsigned id;
  std::string text;
  bool onUiThread;
};

struct MessageLog {
  std::vector<Shown> shown;
  std::thread::id ui = std::this_thread::get_id();
  CDPlayer::MessageBoxFn fn() {
    return [this](unsigned id, const std::string& text, unsigned) {
      shown.push_back({id, text, std::this_thread::get_id() == ui});
      return 0;
    };
  }
  std::vector<unsigned> ids() const {
    std::vector<unsigned> v;
    for (const Shown& s : shown) v.push_back(s.id);
    return v;
  }
};

}  // namespace audio::testing
