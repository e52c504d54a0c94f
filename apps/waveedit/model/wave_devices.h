#pragma once
// The editor's wave devices on formats/media: an output that plays queued buffers into the
// process's sink (ALSA's default device unless tests install another) and returns each finished
// buffer through a callback. The callback runs on the device's thread: its owner only posts it on
// to the user-interface thread, never touches a document from it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/waveedit/model/data_block.h"
#include "apps/waveedit/model/riff_wave_file.h"
#include "formats/media/wave_in.h"
#include "formats/media/wave_out.h"

namespace waveedit {

class CAudioSequence;

// What travels with each buffer (the header's user value): the devices read only the offsets.
struct PlayRequest {
  CAudioSequence* sequence = nullptr;
  CDataBlock* block = nullptr;
  std::uint32_t index = 0;
  std::uint32_t step = 1;
  std::uint32_t lastIndex = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
};

struct WaveHeader {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t recorded = 0;
  PlayRequest* user = nullptr;
};

inline constexpr std::uint32_t kTimeMs = 1, kTimeSamples = 2, kTimeBytes = 4;

// Which formats the system's output and input accept, asked without opening anything. Null (the
// default): every editable PCM format. Tests set a table.
using FormatTable = std::function<bool(const WaveFormat& format, bool output)>;
void SetAcceptedFormats(FormatTable table);

class CWaveDevice {
 public:
  using Done = std::function<void(WaveHeader* header)>;
  virtual ~CWaveDevice() = default;
  virtual bool IsOutput() const = 0;
  virtual bool Open(const WaveFormat& format) = 0;
  virtual bool Close() = 0;
  virtual bool Queue(CDataBlock& block, PlayRequest* request) = 0;
  virtual bool Start() = 0;
  virtual bool Reset() = 0;
  virtual bool Pause() = 0;
  virtual bool IsFormatSupported(const WaveFormat& format) const = 0;
  virtual std::uint32_t GetPosition(std::uint32_t /*timeType*/) const { return 0; }
  virtual WaveHeader* PrepareHeader(CDataBlock& block, PlayRequest* request) = 0;
  // Frees the header; the block and the request stay the caller's.
  virtual bool UnprepareHeader(WaveHeader* header) {
    delete header;
    return header != nullptr;
  }
};

// Playback circulates two buffers: a played request moves on by its step, reads its next block
// whole (up to `lastEnd` bytes on its last block when that is not negative) and is queued again.
// False when the device refused it: the block and the request are the caller's to free.
bool RequeueNext(CWaveDevice& device, PlayRequest& request, std::int32_t lastEnd = -1);

class CWaveOutDevice : public CWaveDevice {
 public:
  CWaveOutDevice(std::uint32_t blockSize, Done done) : blockSize_(blockSize), done_(std::move(done)) {}
  ~CWaveOutDevice() override { Close(); }
  bool IsOutput() const override { return true; }
  bool Open(const WaveFormat& format) override;
  bool Close() override;
  bool Queue(CDataBlock& block, PlayRequest* request) override;
  bool Start() override;
  bool Reset() override;
  bool Pause() override;
  bool IsFormatSupported(const WaveFormat& format) const override;
  std::uint32_t GetPosition(std::uint32_t timeType) const override;
  WaveHeader* PrepareHeader(CDataBlock& block, PlayRequest* request) override;
  std::uint32_t BlockSize() const { return blockSize_; }

 private:
  void run();
  std::uint32_t blockSize_;
  Done done_;
  WaveFormat format_;
  std::unique_ptr<media::WaveSink> sink_;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<WaveHeader*> queue_;
  bool paused_ = false;
  bool ending_ = false;
  std::uint64_t bytesPlayed_ = 0;
};

// Recording from the process's wave source: added buffers are filled in order once started and
// returned full; a buffer the input cannot fill stays until Reset returns it with what it holds.
class CWaveInDevice : public CWaveDevice {
 public:
  CWaveInDevice(std::uint32_t blockSize, Done done) : blockSize_(blockSize), done_(std::move(done)) {}
  ~CWaveInDevice() override { Close(); }
  bool IsOutput() const override { return false; }
  bool Open(const WaveFormat& format) override;
  bool Close() override;
  bool Queue(CDataBlock& block, PlayRequest* request) override;
  bool Start() override;
  bool Reset() override;
  bool Pause() override;  // stops recording
  bool IsFormatSupported(const WaveFormat& format) const override;
  WaveHeader* PrepareHeader(CDataBlock& block, PlayRequest* request) override;
  std::uint32_t BlockSize() const { return blockSize_; }

 private:
  void run();
  std::uint32_t blockSize_;
  Done done_;
  std::unique_ptr<media::WaveSource> source_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<WaveHeader*> queue_;
  WaveHeader* filling_ = nullptr;  // the buffer the input ran dry in
  bool started_ = false;
  bool ending_ = false;
  bool reading_ = false;
};

}  // namespace waveedit
