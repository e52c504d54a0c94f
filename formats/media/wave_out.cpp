/*
 * Writes PCM into WAV files and plays WAV files into a sink on a separate thread. Opening a device
 * checks the header, remembers where the samples lie and takes a sink from the process-wide
 * factory; playing then starts a thread that reads a step of frames, writes it to the sink and
 * moves the position on. The controlling thread steers it through the mode and the stop flag, both
 * guarded by m_ and signalled through cv_. The sink, path, format and data range are read by the
 * thread without that lock, so they may change only after it has been joined.
 */
#include "formats/media/wave_out.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/riff/riff_file.h"
#include "platform/core/files.h"

namespace media {
namespace {

std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
// Built on first use, so a sink factory can be installed even while other files' statics are still
// being set up.
SinkFactory& factory() {
  static SinkFactory f;
  return f;
}

std::atomic<std::uint32_t> nextDeviceId{1};

// Lowest byte first: 0x1234 in 2 bytes becomes 34 12.
void putLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void SetSinkFactory(SinkFactory f) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factory() = std::move(f);
}

std::unique_ptr<WaveSink> MakeSink() {
  std::lock_guard<std::mutex> lock(factoryMutex());
  // The factory is called under the lock, so it must not call MakeSink or SetSinkFactory itself.
  if (factory()) return factory()();
  return std::make_unique<AlsaSink>();
}

void InstallCdAudioOut() {
  platform::SetCdAudioOutFactory([](const std::string& name) -> std::unique_ptr<platform::CdAudioOut> {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. A bare "wav:" without a path gives null, as an unknown name does.
    if (name.rfind("wav:", 0) == 0 && name.size() > 4) return std::make_unique<WavFileSink>(name.substr(4));
    if (name == "alsa") return std::make_unique<AlsaSink>();
    if (name.rfind("alsa:", 0) == 0 && name.size() > 5) return std::make_unique<AlsaSink>(name.substr(5));
    return nullptr;
  });
}

// ---- WAV-file sink

struct WavFileSink::Impl {
  std::FILE* f = nullptr;
  PcmFormat format;
  // Sample bytes written so far; both the pacing in Write and the sizes filled in by Close come
  // from this count.
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::time_point started;
};

WavFileSink::WavFileSink(std::filesystem::path path, bool realTime) : path_(std::move(path)), realTime_(realTime) {}

WavFileSink::~WavFileSink() { Close(); }

int WavFileSink::Open(const PcmFormat& format) {
  Close();
  auto impl = std::make_unique<Impl>();
  if (!platform::openRegularStdio(path_, "wb", impl->f)) return kMciErrOutputsUnsuitable;
  impl->format = format;
  // The sizes at offsets 4 and 40 stay zero here, since the length is known only at Close.
  std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  putLe(header + 16, 16, 4);
  putLe(header + 20, 1, 2);
  putLe(header + 22, format.channels, 2);
  putLe(header + 24, format.sampleRate, 4);
  putLe(header + 28, format.sampleRate * format.frameBytes(), 4);
  putLe(header + 32, format.frameBytes(), 2);
  putLe(header + 34, format.bitsPerSample, 2);
  std::memcpy(header + 36, "data", 4);
  if (std::fwrite(header, 1, sizeof header, impl->f) != sizeof header) {
    // Impl holds a plain FILE pointer and would not close it when dropped, so this path does it by
    // hand.
    std::fclose(impl->f);
    return kMciErrOutputsUnsuitable;
  }
  impl->started = std::chrono::steady_clock::now();
  impl_ = std::move(impl);
  return 0;
}

platform::Result WavFileSink::Write(std::span<const std::uint8_t> frames) {
  if (!impl_) return platform::Result::error(platform::Errc::invalidArgument, "sink not open");
  if (!frames.empty() && std::fwrite(frames.data(), 1, frames.size(), impl_->f) != frames.size())
    return platform::Result::ioError(path_.string(), errno);
  impl_->bytes += frames.size();
  if (realTime_) {
    const auto perSecond = static_cast<std::uint64_t>(impl_->format.sampleRate) * impl_->format.frameBytes();
    if (perSecond) {
      // The due time comes from the total since Open, not from this block alone, so small delays
      // do not add up. At 44.1 kHz 16-bit stereo, 176400 bytes are due one second after the start.
      const auto due = impl_->started + std::chrono::microseconds(impl_->bytes * 1000000 / perSecond);
      std::this_thread::sleep_until(due);
    }
  }
  return platform::Result::ok();
}

void WavFileSink::Close() {
  if (!impl_) return;
  std::uint8_t size[4];
  const auto data = static_cast<std::uint32_t>(impl_->bytes);
  // Chunks are padded to an even length. The pad byte counts in the RIFF size but not in the data
  // size: 5 sample bytes give 42 and 5.
  if (impl_->bytes & 1) std::fputc(0, impl_->f);
  putLe(size, data + 36 + (data & 1), 4);
  std::fseek(impl_->f, 4, SEEK_SET);
  std::fwrite(size, 1, 4, impl_->f);
  putLe(size, data, 4);
  std::fseek(impl_->f, 40, SEEK_SET);
  std::fwrite(size, 1, 4, impl_->f);
  std::fclose(impl_->f);
  impl_.reset();
}

// ---- the "waveaudio" device

WaveAudioDevice::WaveAudioDevice() : id_(nextDeviceId.fetch_add(1)) {}

WaveAudioDevice::~WaveAudioDevice() { Close(); }

int WaveAudioDevice::Open(const std::filesystem::path& path) {
  Close();
  if (path.empty()) return kMciErrFilenameRequired;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return kMciErrFileNotFound;
  std::unique_ptr<riff::RiffFile> f;
  if (!riff::RiffFile::open(path, riff::OpenMode::read, f)) return kMciErrInvalidFile;
  riff::ChunkInfo form, fmt, data;
  if (!f->descend(&form) || form.id != riff::kRiff || form.formType != riff::fourcc("WAVE")) return kMciErrInvalidFile;
  std::uint8_t b[16];
  if (!f->descend(riff::Find{riff::fourcc("fmt ")}, &fmt) || fmt.size < 16 || !f->readExact(b) || !f->ascend())
    return kMciErrInvalidFile;
  const auto u16 = [&](int at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
  const std::uint16_t tag = u16(0);
  format_.channels = u16(2);
  format_.sampleRate = static_cast<std::uint32_t>(u16(4) | u16(6) << 16);
  format_.bitsPerSample = u16(14);
  // Only PCM reaches a sink; 8 and 16 bits, one or two channels.
  if (tag != 1 || (format_.channels != 1 && format_.channels != 2) ||
      (format_.bitsPerSample != 8 && format_.bitsPerSample != 16) || format_.sampleRate == 0 ||
      format_.sampleRate > 192000)
    return kMciErrInvalidFile;
  if (!f->descend(riff::Find{riff::fourcc("data")}, &data)) return kMciErrInvalidFile;
  dataStart_ = data.dataOffset;
  // Drops a split frame at the end: 10 bytes of 4-byte frames leave 8.
  dataBytes_ = data.size - data.size % format_.frameBytes();
  auto sink = MakeSink();
  if (!sink) return kMciErrOutputsUnsuitable;
  // sink_ is set only once the sink has opened, so after an earlier failure isOpen still answers
  // false.
  if (const int rc = sink->Open(format_); rc != 0) return rc;
  sink_ = std::move(sink);
  path_ = path;
  mode_ = kModeStopped;
  positionFrames_ = 0;
  return 0;
}

int WaveAudioDevice::Play(std::uint32_t fromMs, std::uint32_t toMs, Notify notify) {
  if (!sink_) return kMciErrDeviceNotReady;
  // A play that ended by itself leaves its thread joinable, and assigning over a joinable
  // std::thread terminates the process.
  join();
  const std::uint64_t total = dataBytes_ / format_.frameBytes();
  // Milliseconds become frames, cut to the file's length: 1500 ms at 44100 Hz is frame 66150. The
  // 64-bit product keeps large times from overflowing.
  const std::uint64_t from = std::min<std::uint64_t>(total, std::uint64_t{fromMs} * format_.sampleRate / 1000);
  std::uint64_t to = toMs ? std::uint64_t{toMs} * format_.sampleRate / 1000 : total;
  to = std::min(to, total);
  if (to < from) return kMciErrDeviceNotReady;
  {
    std::lock_guard<std::mutex> lock(m_);
    mode_ = kModePlaying;
    stopRequested_ = false;
    positionFrames_ = from;
  }
  // Set before the thread starts, which is why run can read it without the lock.
  notify_ = std::move(notify);
  thread_ = std::thread([this, from, to] { run(from, to); });
  return 0;
}

void WaveAudioDevice::run(std::uint64_t from, std::uint64_t to) {
  std::unique_ptr<riff::FileStream> in;
  bool finished = false;
  if (riff::FileStream::open(path_, riff::OpenMode::read, in)) {
    const std::uint32_t fb = format_.frameBytes();
    // About 1/20 s per write keeps Pause and Stop prompt on a real card.
    const std::uint64_t framesPerStep = std::max<std::uint32_t>(256, format_.sampleRate / 20);
    std::vector<std::uint8_t> buf(framesPerStep * fb);
    std::uint64_t at = from;
    finished = true;
    while (at < to) {
      {
        std::unique_lock<std::mutex> lock(m_);
        // Waiting releases the lock, so Resume and Stop can get in; a stop also wakes a paused
        // play.
        cv_.wait(lock, [&] { return mode_ != kModePaused || stopRequested_; });
        if (stopRequested_) {
          finished = false;
          break;
        }
      }
      const std::uint64_t n = std::min(framesPerStep, to - at);
      std::size_t got = 0;
      // Less than one frame counts as the end of the data. Leaving here or on a refused write
      // keeps finished true, so the notification still goes out.
      if (!in->readAt(dataStart_ + at * fb, std::span(buf.data(), n * fb), got) || got < fb) break;
      const std::size_t frames = got / fb;
      // Written without holding m_, so Pause, Mode and PositionMs need not wait for a slow output.
      if (!sink_->Write(std::span(buf.data(), frames * fb))) break;
      at += frames;
      std::lock_guard<std::mutex> lock(m_);
      positionFrames_ = at;
    }
  }
  bool notifyNow = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // After a stop the mode is already set by the controlling thread, and no notification is due.
    if (!stopRequested_) {
      mode_ = kModeStopped;
      notifyNow = finished;
    }
  }
  // Called after the lock is released, so the callback may ask for Mode or PositionMs, and it
  // finds the device stopped.
  if (notifyNow && notify_) notify_(id_);
}

void WaveAudioDevice::join() {
  if (thread_.joinable()) thread_.join();
}

int WaveAudioDevice::Pause() {
  std::lock_guard<std::mutex> lock(m_);
  if (!sink_ || mode_ != kModePlaying) return kMciErrDeviceNotReady;
  // Only the mode changes; the thread finishes the write in hand and holds before the next step.
  mode_ = kModePaused;
  return 0;
}

int WaveAudioDevice::Resume() {
  std::lock_guard<std::mutex> lock(m_);
  if (!sink_ || mode_ != kModePaused) return kMciErrDeviceNotReady;
  mode_ = kModePlaying;
  cv_.notify_all();
  return 0;
}

int WaveAudioDevice::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!sink_ || (mode_ != kModePlaying && mode_ != kModePaused)) return kMciErrDeviceNotReady;
    stopRequested_ = true;
    mode_ = kModeStopped;
    cv_.notify_all();
  }
  // The lock has to be released before join, because the thread takes m_ once more on its way out.
  if (sink_) sink_->Abort();
  join();
  return 0;
}

int WaveAudioDevice::Mode() const {
  std::lock_guard<std::mutex> lock(m_);
  return mode_;
}

std::uint32_t WaveAudioDevice::PositionMs() const {
  std::lock_guard<std::mutex> lock(m_);
  // Rounds down to whole milliseconds; before a format is known the rate may be zero, which gives
  // 0 instead of a division.
  return format_.sampleRate ? static_cast<std::uint32_t>(positionFrames_ * 1000 / format_.sampleRate) : 0;
}

std::uint32_t WaveAudioDevice::GetVolume() const { return sink_ ? sink_->GetVolume() : 0; }

void WaveAudioDevice::Close() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopRequested_ = true;
    mode_ = kModeStopped;
    cv_.notify_all();
  }
  if (sink_ && thread_.joinable()) sink_->Abort();
  join();
  // Comes after join, since the play thread uses sink_ until it ends. With no sink held this is
  // skipped, so closing twice does no harm.
  if (sink_) sink_->Close();
  sink_.reset();
}

}  // namespace media
