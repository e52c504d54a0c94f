/*
 * Keeps one process-wide factory behind a mutex and makes outputs from names through it.
 */
#include "platform/core/cd_audio_out.h"

#include <mutex>

namespace platform {
namespace {
std::mutex factoryLock;
CdAudioOutFactory& factory() {
  static CdAudioOutFactory f;  // guarded by factoryLock
  return f;
}
}  // namespace

void SetCdAudioOutFactory(CdAudioOutFactory f) {
  std::lock_guard<std::mutex> guard(factoryLock);
  factory() = std::move(f);
}

std::unique_ptr<CdAudioOut> MakeCdAudioOut(const std::string& name) {
  if (name.empty() || name == "null") return nullptr;
  CdAudioOutFactory f;
  {
    std::lock_guard<std::mutex> guard(factoryLock);
    // The copy is called outside the lock, so a factory may itself call SetCdAudioOutFactory
    // without deadlock.
    f = factory();
  }
  return f ? f(name) : nullptr;
}

}  // namespace platform
