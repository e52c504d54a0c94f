// Playback through libasound. A missing or busy card becomes the MCI error the wave device
// answered in that case.
#include <alsa/asoundlib.h>

#include <cerrno>

#include "formats/media/wave_in.h"
#include "formats/media/wave_out.h"

namespace media {

namespace {

// The device opened for interleaved frames of `format` with a fifth of a second of latency; an
// MCI error when it is busy or cannot take them.
int openPcm(const std::string& device, snd_pcm_stream_t stream, const PcmFormat& format, void*& out) {
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, device.c_str(), stream, 0);
  if (rc < 0) return rc == -EBUSY ? kMciErrOutputsInUse : kMciErrOutputsUnsuitable;
  const snd_pcm_format_t f = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  rc = snd_pcm_set_params(pcm, f, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.sampleRate, 1, 200000);
  if (rc < 0) {
    snd_pcm_close(pcm);
    return kMciErrOutputsUnsuitable;
  }
  out = pcm;
  return 0;
}

}  // namespace

AlsaSink::AlsaSink(std::string device) : device_(std::move(device)) {}

AlsaSink::~AlsaSink() { Close(); }

int AlsaSink::Open(const PcmFormat& format) {
  Close();
  const int rc = openPcm(device_, SND_PCM_STREAM_PLAYBACK, format, pcm_);
  if (rc == 0) frameBytes_ = format.frameBytes();
  return rc;
}

platform::Result AlsaSink::Write(std::span<const std::uint8_t> frames) {
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  if (!pcm || frameBytes_ == 0) return platform::Result::error(platform::Errc::invalidArgument, "sink not open");
  const std::uint8_t* p = frames.data();
  snd_pcm_uframes_t left = frames.size() / frameBytes_;
  while (left > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, left);
    if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (n < 0) return platform::Result::error(platform::Errc::io, snd_strerror(static_cast<int>(n)));
    p += static_cast<std::size_t>(n) * frameBytes_;
    left -= static_cast<snd_pcm_uframes_t>(n);
  }
  return platform::Result::ok();
}

void AlsaSink::Abort() {
  if (pcm_) snd_pcm_drop(static_cast<snd_pcm_t*>(pcm_));
}

void AlsaSink::Close() {
  if (!pcm_) return;
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  pcm_ = nullptr;
}

// The mixer's volume is the desktop's business; the stream itself plays at full volume.
std::uint32_t AlsaSink::GetVolume() const { return 0xFFFFFFFFu; }

AlsaSource::AlsaSource(std::string device) : device_(std::move(device)) {}

AlsaSource::~AlsaSource() { Close(); }

int AlsaSource::Open(const PcmFormat& format) {
  Close();
  const int rc = openPcm(device_, SND_PCM_STREAM_CAPTURE, format, pcm_);
  if (rc == 0) frameBytes_ = format.frameBytes();
  return rc;
}

std::size_t AlsaSource::Read(std::span<std::uint8_t> out) {
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  if (!pcm || frameBytes_ == 0) return 0;
  std::uint8_t* p = out.data();
  snd_pcm_uframes_t left = out.size() / frameBytes_;
  std::size_t got = 0;
  while (left > 0) {
    snd_pcm_sframes_t n = snd_pcm_readi(pcm, p, left);
    if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (n <= 0) break;
    p += static_cast<std::size_t>(n) * frameBytes_;
    got += static_cast<std::size_t>(n) * frameBytes_;
    left -= static_cast<snd_pcm_uframes_t>(n);
  }
  return got;
}

void AlsaSource::Close() {
  if (!pcm_) return;
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  pcm_ = nullptr;
}

}  // namespace media
