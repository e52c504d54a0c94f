/*
 * Reads captured sound out of a WAV file and hands out the capture source the process is set to
 * use. Open walks the chunks and leaves the file standing at the first sample, Read counts down
 * the bytes left in that chunk, and Close resets both, so the object can be opened again. The
 * replaceable factory sits behind one mutex.
 */
#include "formats/media/wave_in.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/files.h"

namespace media {

namespace {
// The top byte is widened before its shift, because an int shifted by 24 could reach the sign bit.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::mutex& sourceFactoryMutex() {
  static std::mutex m;
  return m;
}
SourceFactory& sourceFactory() {
  static SourceFactory f;
  return f;
}
}  // namespace

int WavFileSource::Open(const PcmFormat& format) {
  Close();
  std::FILE* f = nullptr;
  if (!platform::openRegularStdio(path_, "rb", f)) return kMciErrOutputsUnsuitable;
  std::uint8_t riff[12];
  bool formatOk = false;
  if (std::fread(riff, 1, 12, f) == 12 && std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
    std::uint8_t head[8];
    while (std::fread(head, 1, 8, f) == 8) {
      const std::uint32_t size = le32(head + 4);
      if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
        std::uint8_t fmt[16];
        if (std::fread(fmt, 1, 16, f) != 16) break;
        formatOk = le16(fmt) == 1 && le16(fmt + 2) == format.channels && le32(fmt + 4) == format.sampleRate &&
                   le16(fmt + 14) == format.bitsPerSample;
        // Passes over the rest of a longer format chunk and the pad byte after an odd size: size
        // 17 skips 1 + 1 bytes.
        if (std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
      } else if (std::memcmp(head, "data", 4) == 0) {
        // Samples count only after a matching format chunk; from here f_ owns the file and Close
        // must release it.
        if (formatOk) {
          f_ = f;
          left_ = size;
          return 0;
        }
        break;
      } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
        break;
      }
    }
  }
  std::fclose(f);
  return kMciErrOutputsUnsuitable;
}

std::size_t WavFileSource::Read(std::span<std::uint8_t> out) {
  if (!f_) return 0;
  // Capping at left_ keeps chunks that follow the samples from being read as sound.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  const std::size_t got = want ? std::fread(out.data(), 1, want, f_) : 0;
  left_ -= got;
  return got;
}

void WavFileSource::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  left_ = 0;
}

void SetSourceFactory(SourceFactory f) {
  std::lock_guard<std::mutex> lock(sourceFactoryMutex());
  sourceFactory() = std::move(f);
}

std::unique_ptr<WaveSource> MakeSource() {
  std::lock_guard<std::mutex> lock(sourceFactoryMutex());
  // The factory runs with the lock held, so it must not call SetSourceFactory or MakeSource
  // itself.
  if (sourceFactory()) return sourceFactory()();
  return std::make_unique<AlsaSource>();
}

}  // namespace media
