#pragma once
// Wave input: a WaveSource gives PCM frames as they are captured. WavFileSource reads them from
// a WAV file (what tests record from); at the file's end it has nothing more, as a quiet line
// would. AlsaSource captures through libasound. Devices take their source from the process's
// source factory (ALSA's default capture unless replaced).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "formats/media/wave_out.h"

namespace media {

class WaveSource {
 public:
  virtual ~WaveSource() = default;
  // 0, or kMciErrOutputsUnsuitable when the input cannot capture the format.
  virtual int Open(const PcmFormat& format) = 0;
  // Fills as much of `out` as there is input now; fewer bytes (0 at the end) when it has no more.
  virtual std::size_t Read(std::span<std::uint8_t> out) = 0;
  virtual void Close() = 0;
};

// The data chunk of a PCM WAV file whose format is the one opened.
class WavFileSource : public WaveSource {
 public:
  explicit WavFileSource(std::filesystem::path path) : path_(std::move(path)) {}
  ~WavFileSource() override { Close(); }
  int Open(const PcmFormat& format) override;
  std::size_t Read(std::span<std::uint8_t> out) override;
  void Close() override;

 private:
  std::filesystem::path path_;
  std::FILE* f_ = nullptr;
  std::uint64_t left_ = 0;
};

// libasound's PCM capture on a device name ("default").
class AlsaSource : public WaveSource {
 public:
  explicit AlsaSource(std::string device = "default");
  ~AlsaSource() override;
  int Open(const PcmFormat& format) override;
  std::size_t Read(std::span<std::uint8_t> out) override;
  void Close() override;

 private:
  std::string device_;
  void* pcm_ = nullptr;  // snd_pcm_t
  std::uint32_t frameBytes_ = 0;
};

using SourceFactory = std::function<std::unique_ptr<WaveSource>()>;
// nullptr restores ALSA's default capture.
void SetSourceFactory(SourceFactory factory);
std::unique_ptr<WaveSource> MakeSource();

}  // namespace media
