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

// One playback's circulating buffers: `step` requests (2, or 1 for a single block) walk a block
// range of a sequence, each queued again as the device hands it back. The user-interface thread.
class PlaybackBuffers {
 public:
  // Queues blocks first .. first + step - 1 (none past `last`): the first cut to begin
  // `startOffset` bytes in, block `last` cut to end at `lastEnd` bytes (negative: whole). False
  // when nothing could be queued (the playback is over).
  bool Start(CWaveDevice& device, CAudioSequence& sequence, std::uint32_t first, std::uint32_t last, std::uint32_t step,
             std::int32_t startOffset = 0, std::int32_t lastEnd = -1);
  // A buffer the device handed back (`device` null: it is gone and the header is freed here).
  // While `more`, the request moves on to its next block (`lastEnd` as for Start); true when no
  // buffer is out any more.
  bool Returned(CWaveDevice* device, WaveHeader* header, bool more, std::int32_t lastEnd = -1);
  int InFlight() const { return inFlight_; }
  std::uint32_t LastQueued() const { return lastQueued_; }
  // Every queueing tried, over all the playbacks of this object.
  int QueueAttempts() const { return attempts_; }

 private:
  int inFlight_ = 0;
  std::uint32_t lastQueued_ = 0;
  int attempts_ = 0;
};

// What both devices share: buffers queued in order for the device's own thread, which runs while
// the device is open and takes the front buffer while the device runs; the finished ones go back
// through the callback. Queue and the state calls may come from any thread.
class CQueuedWaveDevice : public CWaveDevice {
 public:
  CQueuedWaveDevice(std::uint32_t blockSize, Done done) : blockSize_(blockSize), done_(std::move(done)) {}
  bool Queue(CDataBlock& block, PlayRequest* request) final;
  bool IsFormatSupported(const WaveFormat& format) const final;
  std::uint32_t BlockSize() const { return blockSize_; }

 protected:
  virtual bool IsOpen() const = 0;
  // The device's thread body; it returns once `ending_` is set.
  virtual void run() = 0;
  // Starts the thread named `name` (the device just opened, `running` its first state).
  void startThread(const char* name, bool running);
  // Ends the thread and waits for it.
  void stopThread();
  // Runs or holds the queue; false when the device is not open.
  bool setRunning(bool on);
  // The buffers not yet taken, in order, the queue left empty and held (`running` afterwards).
  std::deque<WaveHeader*> takeQueued(bool running);
  void finished(WaveHeader* h) {
    if (done_) done_(h);
  }

  std::uint32_t blockSize_;
  Done done_;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<WaveHeader*> queue_;  // guarded by m_
  bool running_ = false;           // guarded by m_
  bool ending_ = false;            // guarded by m_
};

class CWaveOutDevice : public CQueuedWaveDevice {
 public:
  using CQueuedWaveDevice::CQueuedWaveDevice;
  ~CWaveOutDevice() override { Close(); }
  bool IsOutput() const override { return true; }
  bool Open(const WaveFormat& format) override;
  bool Close() override;
  bool Start() override { return setRunning(true); }
  bool Reset() override;
  bool Pause() override { return setRunning(false); }
  std::uint32_t GetPosition(std::uint32_t timeType) const override;
  WaveHeader* PrepareHeader(CDataBlock& block, PlayRequest* request) override;

 private:
  bool IsOpen() const override { return sink_ != nullptr; }
  void run() override;
  WaveFormat format_;
  std::unique_ptr<media::WaveSink> sink_;
  std::uint64_t bytesPlayed_ = 0;  // guarded by m_
};

// Recording from the process's wave source: added buffers are filled in order once started and
// returned full; a buffer the input cannot fill stays until Reset returns it with what it holds.
class CWaveInDevice : public CQueuedWaveDevice {
 public:
  using CQueuedWaveDevice::CQueuedWaveDevice;
  ~CWaveInDevice() override { Close(); }
  bool IsOutput() const override { return false; }
  bool Open(const WaveFormat& format) override;
  bool Close() override;
  bool Start() override { return setRunning(true); }
  bool Reset() override;
  bool Pause() override { return setRunning(false); }  // stops recording
  WaveHeader* PrepareHeader(CDataBlock& block, PlayRequest* request) override;

 private:
  bool IsOpen() const override { return source_ != nullptr; }
  void run() override;
  std::unique_ptr<media::WaveSource> source_;
  WaveHeader* filling_ = nullptr;  // the buffer the input ran dry in; guarded by m_
  bool reading_ = false;           // guarded by m_
};

}  // namespace waveedit
