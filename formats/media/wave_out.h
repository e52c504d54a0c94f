#pragma once
// Wave output in place of the system's wave devices and the MCI "waveaudio" device.
//
// A WaveSink takes PCM frames: AlsaSink plays them through libasound, NullSink drops them and
// WavFileSink writes them into a WAV file (what tests listen to). WaveAudioDevice plays the PCM
// data of a WAV file into a sink on a thread of its own, with the MCI device's modes, its
// millisecond positions and a notification when the play ends by itself.
//
// The sink a device uses comes from the process's sink factory (ALSA unless replaced): tests
// install a factory of WAV-file or null sinks, so no test needs a sound card.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/core/cd_audio_out.h"
#include "platform/core/result.h"

namespace media {

// The MCI error numbers the device answers.
inline constexpr int kMciErrDeviceNotReady = 276;  // no device, or not in the right mode
inline constexpr int kMciErrFileNotFound = 275;
inline constexpr int kMciErrInvalidFile = 296;
inline constexpr int kMciErrFilenameRequired = 304;
inline constexpr int kMciErrOutputsInUse = 320;
inline constexpr int kMciErrOutputsUnsuitable = 326;  // no usable output at all

struct PcmFormat {
  std::uint16_t channels = 2;
  std::uint32_t sampleRate = 44100;
  std::uint16_t bitsPerSample = 16;
  std::uint32_t frameBytes() const { return channels * ((bitsPerSample + 7u) / 8u); }
};

// One output opened for one format. Write blocks as long as the output needs to take the frames
// (a sound card plays them in real time). One thread at a time. As a CD audio output it opens
// for 44.1 kHz 16-bit stereo.
class WaveSink : public platform::CdAudioOut {
 public:
  virtual ~WaveSink() = default;
  // kMciErrOutputsInUse when the output is busy, kMciErrOutputsUnsuitable when there is none.
  virtual int Open(const PcmFormat& format) = 0;
  virtual platform::Result Write(std::span<const std::uint8_t> frames) = 0;
  // Stops at once, dropping what is queued (Stop); Close after playing to the end lets it drain.
  virtual void Abort() {}
  virtual void Close() = 0;
  // The output's volume as the wave API gave it: left in the low word, right in the high word.
  virtual std::uint32_t GetVolume() const { return 0xFFFFFFFFu; }

  bool BeginCdAudio() override { return Open(PcmFormat{}) == 0; }
  void PlayCdAudio(std::span<const std::uint8_t> blocks) override { (void)Write(blocks); }
  void EndCdAudio() override { Close(); }
};

class NullSink : public WaveSink {
 public:
  int Open(const PcmFormat&) override { return 0; }
  platform::Result Write(std::span<const std::uint8_t>) override { return platform::Result::ok(); }
  void Close() override {}
};

// Writes what it is given as a 16-byte-format PCM WAV file, complete after Close. With
// `realTime` set, Write takes as long as the frames last, as a sound card would.
class WavFileSink : public WaveSink {
 public:
  explicit WavFileSink(std::filesystem::path path, bool realTime = false);
  ~WavFileSink() override;
  int Open(const PcmFormat& format) override;
  platform::Result Write(std::span<const std::uint8_t> frames) override;
  void Close() override;
  std::uint32_t GetVolume() const override { return volume_; }
  void SetVolume(std::uint32_t v) { volume_ = v; }

 private:
  struct Impl;
  std::filesystem::path path_;
  bool realTime_;
  std::uint32_t volume_ = 0xFFFFFFFFu;
  std::unique_ptr<Impl> impl_;
};

// libasound's PCM playback on a device name ("default").
class AlsaSink : public WaveSink {
 public:
  explicit AlsaSink(std::string device = "default");
  ~AlsaSink() override;
  int Open(const PcmFormat& format) override;
  platform::Result Write(std::span<const std::uint8_t> frames) override;
  void Abort() override;
  void Close() override;
  std::uint32_t GetVolume() const override;

 private:
  std::string device_;
  void* pcm_ = nullptr;  // snd_pcm_t
  std::uint32_t frameBytes_ = 0;
};

// Installs the CD audio outputs drives name: "null", "wav:PATH", "alsa", "alsa:DEVICE".
void InstallCdAudioOut();

using SinkFactory = std::function<std::unique_ptr<WaveSink>()>;
// Replaces the factory that devices take their sink from; nullptr restores ALSA. Set it before
// devices are opened.
void SetSinkFactory(SinkFactory factory);
std::unique_ptr<WaveSink> MakeSink();

// The "waveaudio" device for one PCM WAV file. Ids are unique in the process and never 0.
// Methods are for one controlling thread; the notification comes from the play thread, which the
// callback must not close or destroy the device from (post it to the controlling thread instead).
class WaveAudioDevice {
 public:
  static constexpr int kModeStopped = 525;
  static constexpr int kModePlaying = 526;
  static constexpr int kModePaused = 529;
  using Notify = std::function<void(std::uint32_t deviceId)>;

  WaveAudioDevice();
  ~WaveAudioDevice();  // Close()
  WaveAudioDevice(const WaveAudioDevice&) = delete;
  WaveAudioDevice& operator=(const WaveAudioDevice&) = delete;

  // Reads the file's format and data place and opens a sink; 0 or an MCI error.
  int Open(const std::filesystem::path& path);
  // Plays [fromMs, toMs) (toMs 0: to the end); `notify` is called once when the play ends by
  // itself. 0 or an MCI error.
  int Play(std::uint32_t fromMs, std::uint32_t toMs, Notify notify);
  int Pause();   // only while playing
  int Resume();  // only while paused
  int Stop();    // stops a playing or paused device
  int Mode() const;
  std::uint32_t PositionMs() const;
  std::uint32_t GetVolume() const;
  void Close();
  std::uint32_t id() const { return id_; }
  bool isOpen() const { return sink_ != nullptr; }

 private:
  void run(std::uint64_t from, std::uint64_t to);
  void join();

  std::uint32_t id_;
  std::filesystem::path path_;
  PcmFormat format_;
  std::uint64_t dataStart_ = 0;
  std::uint64_t dataBytes_ = 0;
  std::unique_ptr<WaveSink> sink_;
  std::thread thread_;
  Notify notify_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  int mode_ = kModeStopped;
  bool stopRequested_ = false;
  std::uint64_t positionFrames_ = 0;
};

}  // namespace media
