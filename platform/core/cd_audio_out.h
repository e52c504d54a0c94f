#pragma once
// Where a drive's played CD audio goes: 2352-byte blocks of 44.1 kHz 16-bit stereo little-endian
// samples, as the disc holds them. formats/media's wave sinks implement it; a simulated drive
// hands it what it plays. The drive's "audioOut" setting names one ("null", "wav:PATH",
// "alsa" or "alsa:DEVICE"); the factory that turns names into outputs is installed by the
// program (formats/media's InstallCdAudioOut), so libraries below media need not link it.
// One thread at a time per output; the factory may be called from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

class CdAudioOut {
 public:
  virtual ~CdAudioOut() = default;
  // Starts a play; false when the output cannot take CD audio now.
  virtual bool BeginCdAudio() = 0;
  virtual void PlayCdAudio(std::span<const std::uint8_t> blocks) = 0;
  // The play ended (played out, stopped, or the disc went).
  virtual void EndCdAudio() = 0;
};

using CdAudioOutFactory = std::function<std::unique_ptr<CdAudioOut>(const std::string& name)>;
void SetCdAudioOutFactory(CdAudioOutFactory factory);
// nullptr for "", "null", or when no factory is installed: the audio is dropped.
std::unique_ptr<CdAudioOut> MakeCdAudioOut(const std::string& name);

}  // namespace platform
