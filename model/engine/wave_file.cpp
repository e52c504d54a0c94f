/*
 * Reads the header of a WAV file into plain values and works from them to play, copy, convert or
 * archive the file. Open fills the values, and an empty path_ marks an object without a file,
 * which the playback, copy and conversion calls refuse. Conversion runs from ConvertToFile or
 * ConvertTo into convert, which opens the file again, decodes frames, passes them through an
 * Upsampler into an OutBuffer, and hands full buffers to a WaveOutput. Copies and conversions
 * share Progress for reporting and cancelling. CloseDevice is the one place that ends a preview,
 * and it runs before the values are replaced or a conversion starts.
 */
#include "model/engine/wave_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "formats/media/wave_out.h"
#include "formats/riff/riff_file.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/wave_codec.h"
#include "platform/core/archive.h"
#include "platform/core/atomic_file.h"
#include "platform/core/disc_time.h"
#include "platform/core/sync.h"
#include "platform/core/volume.h"

namespace engine {

using namespace wave_error;
using riff::ChunkInfo;
using riff::Find;
using riff::fourcc;
using riff::RiffFile;

static_assert(std::endian::native == std::endian::little, "samples are handled as little-endian");

namespace {

constexpr std::size_t kCopyStep = 65536;
constexpr std::size_t kInputBuffer = 256 * 1024;
constexpr std::size_t kOutputBuffer = 1024 * 1024;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | std::uint32_t{u16(p + 2)} << 16; }

// Progress of one long operation: the cancel button around it, the position at most once a
// second and at the end, and one waiting message handled per step.
class Progress {
 public:
  // Positions are zero-based, so the highest is length - 1; the test keeps a length of 0 from
  // wrapping round.
  Progress(ProgressWindow* window, std::uint32_t length) : window_(window), high_(length ? length - 1 : 0) {
    if (window_) {
      const std::uint32_t on = 1;
      window_->Send(ProgressMessage::kEnableStop, std::span(&on, 1));
      last_ = platform::Clock::current().tickMs();
    }
  }
  // Runs on every way out of the operation, so the stop button is switched off after errors and
  // cancelling too.
  ~Progress() {
    if (window_) {
      const std::uint32_t off = 0;
      window_->Send(ProgressMessage::kEnableStop, std::span(&off, 1));
    }
  }
  // False when the user cancelled.
  bool Step(std::uint32_t block, bool last = false) {
    if (!window_) return true;
    const std::uint64_t now = platform::Clock::current().tickMs();
    // The constructor sets last_, so the first report comes a second into the work; the final step
    // reports whatever the time.
    if (last || now - last_ >= 1000) {
      last_ = now;
      const std::uint32_t values[3] = {0, high_, block > 0 ? block - 1 : 0};
      if (window_->Send(ProgressMessage::kProgress, values) != 0) return false;
    }
    // Handling a message here lets the window react while the loop holds its thread. The last step
    // skips it, as no more work follows.
    if (!last && window_->MessageWaiting()) window_->PumpMessage();
    return true;
  }

 private:
  ProgressWindow* window_;
  std::uint32_t high_;
  std::uint64_t last_ = 0;
};

// Converted frames into the "data" chunk a RiffFile stands in.
class RiffWaveOutput : public WaveOutput {
 public:
  explicit RiffWaveOutput(RiffFile& f) : f_(f) {}
  int Write(std::span<const std::uint8_t> bytes) override { return f_.write(bytes) ? 0 : kCannotWrite; }

 private:
  RiffFile& f_;
};

// The output buffer of a conversion: filled frame by frame, handed on when nearly full.
class OutBuffer {
 public:
  explicit OutBuffer(WaveOutput& out) : out_(out), buf_(kOutputBuffer) {}
  // The pointer holds only until the next reserve, which may move the buffer. Callers reserve
  // first, write from here, then pass the end of what they wrote to advance.
  std::uint8_t* at() { return buf_.data() + used_; }
  void advance(std::uint8_t* to) { used_ = static_cast<std::size_t>(to - buf_.data()); }
  // Makes room for `bytes`, growing past the usual size for a block that needs more (a large
  // ADPCM block at a low rate); 0 or the output's error.
  int reserve(std::size_t bytes) {
    if (buf_.size() - used_ >= bytes) return 0;
    // Pending bytes go out before the resize, so the buffer is empty when it grows and output
    // order is kept.
    if (const int rc = flush(); rc != 0) return rc;
    if (buf_.size() < bytes) buf_.resize(bytes);
    return 0;
  }
  int flush() {
    if (used_ == 0) return 0;
    const int rc = out_.Write(std::span(buf_.data(), used_));
    // The buffer counts as empty even when Write fails; the bytes are not offered again, so
    // callers must stop on the error.
    used_ = 0;
    return rc;
  }

 private:
  WaveOutput& out_;
  std::vector<std::uint8_t> buf_;
  std::size_t used_ = 0;
};

// Up-samples `frames` PCM frames from `in`; frame numbers below `skip` are stepped over and those
// at or past `stop` are not used.
template <int Bits, int Channels>
std::uint8_t* pcmFrames(const std::uint8_t* in, std::size_t frames, std::size_t stride, std::uint64_t& n,
                        std::uint64_t skip, wave::Upsampler& up, std::uint8_t* out) {
  for (std::size_t i = 0; i < frames; ++i, in += stride, ++n) {
    // Skipped frames still count in n but never reach the Upsampler, so its line starts from 0 at
    // the first frame kept.
    if (n < skip) continue;
    std::int32_t l, r;
    if constexpr (Bits == 8) {
      // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      l = (in[0] - 128) * 256;
      r = Channels == 2 ? (in[1] - 128) * 256 : l;
    } else {
      l = static_cast<std::int16_t>(u16(in));
      r = Channels == 2 ? static_cast<std::int16_t>(u16(in + 2)) : l;
    }
    out = up.Push(l, r, out);
  }
  return out;
}

using PcmFn = std::uint8_t* (*)(const std::uint8_t*, std::size_t, std::size_t, std::uint64_t&, std::uint64_t,
                                wave::Upsampler&, std::uint8_t*);

}  // namespace

std::uint32_t WaveLengthInBlocks(std::uint64_t bytes, std::uint64_t channels, std::uint64_t rate, std::uint64_t bits) {
  const std::uint64_t d = channels * rate * bits;
  if (d == 0) return 0;
  // The factor 600 is 8 bits times 75 blocks per second, and adding d / 2 rounds to the nearest.
  // One second of CD audio gives 176400 * 600 / 1411200 = 75.
  const std::uint64_t v = (bytes * 600 + d / 2) / d;
  return v > 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

int ImageWaveOutput::Write(std::span<const std::uint8_t> bytes) {
  std::uint32_t written = 0;
  // A short write counts as a failure, even when WriteBlock itself reports success.
  if (!image_.WriteBlock(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written) || written != bytes.size())
    return kCannotWrite;
  return 0;
}

CWaveFile::CWaveFile() = default;

CWaveFile::CWaveFile(const std::string& path) {
  // The code from Open is dropped here; after a rejected file path_ is empty, which callers can
  // test through GetPath.
  if (!path.empty()) Open(path);
}

CWaveFile::~CWaveFile() { CloseDevice(); }

// Leaves player_ alone while zeroing device_, so Open calls CloseDevice beforehand to keep the two
// in step.
void CWaveFile::Clear() {
  path_.clear();
  length_ = dataBytes_ = formatTag_ = sampleRate_ = bitsPerSample_ = dataStart_ = dataEnd_ = 0;
  blockAlign_ = channels_ = 0;
  device_ = 0;
  lastWrite_ = {};
}

// Copies the file's values but not device_ or player_, which belong to the object that started the
// preview.
void CWaveFile::copyValues(const CWaveFile& o) {
  path_ = o.path_;
  length_ = o.length_;
  dataBytes_ = o.dataBytes_;
  formatTag_ = o.formatTag_;
  sampleRate_ = o.sampleRate_;
  blockAlign_ = o.blockAlign_;
  bitsPerSample_ = o.bitsPerSample_;
  channels_ = o.channels_;
  dataStart_ = o.dataStart_;
  dataEnd_ = o.dataEnd_;
  lastWrite_ = o.lastWrite_;
}

int CWaveFile::Open(const std::string& pathArg) {
  const std::string path = pathArg;  // may be path_, which Clear empties
  CloseDevice();
  Clear();
  if (path.empty()) return kNoFileName;
  int rc = 0;
  {
    std::unique_ptr<RiffFile> f;
    ChunkInfo form, fmt, data;
    std::uint8_t b[16];
    if (!RiffFile::open(path, riff::OpenMode::read, f) || !f->descend(&form) || form.id != riff::kRiff ||
        form.formType != fourcc("WAVE") || !f->descend(Find{fourcc("fmt ")}, &fmt) || fmt.size < 16) {
      rc = kInvalidFile;
    } else if (!f->readExact(b)) {
      rc = kFormatUnreadable;
    } else if (!f->ascend() || !f->descend(Find{fourcc("data")}, &data) || data.size == 0 ||
               data.dataOffset > 0xFFFFFFFFu - data.size) {
      rc = kInvalidFile;
    } else {
      formatTag_ = u16(b);
      channels_ = u16(b + 2);
      sampleRate_ = u32(b + 4);
      blockAlign_ = u16(b + 12);
      bitsPerSample_ = u16(b + 14);
      dataBytes_ = data.size;
      dataStart_ = static_cast<std::uint32_t>(data.dataOffset);
      dataEnd_ = dataStart_ + dataBytes_;
    }
  }
  // Values are kept only after the whole header has passed, so a rejected file leaves the object
  // empty.
  if (rc != 0) {
    Clear();
    return rc;
  }
  path_ = path;
  platform::FileInfo info;
  if (platform::getFileInfo(path, info)) lastWrite_ = info.modified;
  // By now path_ and the header values are set, so with -1 the object still names its file, but
  // length_ stays 0.
  if (std::uint64_t{channels_} * sampleRate_ * bitsPerSample_ == 0) return -1;
  // For ADPCM this is an estimate: the bytes of the block headers are counted as if they were
  // 4-bit samples.
  length_ = WaveLengthInBlocks(dataEnd_ - dataStart_, channels_, sampleRate_, bitsPerSample_);
  return 0;
}

bool CWaveFile::IsCDFormat() const {
  return !path_.empty() && formatTag_ == 1 && channels_ == 2 && sampleRate_ == 44100 && bitsPerSample_ == 16;
}

bool CWaveFile::IsConvertible() const {
  if (path_.empty()) return false;
  const bool pcm = formatTag_ == 1 && (bitsPerSample_ == 8 || bitsPerSample_ == 16);
  // The Upsampler repeats by a whole factor, so the rate must divide 44100: 22050 gives 2 and
  // 11025 gives 4, while 32000 and 48000 are refused.
  const bool adpcm = formatTag_ == 2 && bitsPerSample_ == 4;
  return (pcm || adpcm) && (channels_ == 1 || channels_ == 2) && sampleRate_ != 0 && sampleRate_ <= 44100 &&
         44100 % sampleRate_ == 0;
}

bool CWaveFile::FileTimeChanged() const {
  platform::FileInfo info;
  // A file that cannot be queried yields the default time, which counts as a change if a real time
  // was recorded.
  const platform::FileTime now = platform::getFileInfo(path_, info) ? info.modified : platform::FileTime{};
  return now != lastWrite_;
}

int CWaveFile::Reload() {
  if (!FileTimeChanged()) return 1;
  // The file is read into a second object, so when Open fails, with -1 too, this one keeps its
  // values and its preview.
  CWaveFile fresh;
  if (fresh.Open(path_) != 0) return 1;
  CloseDevice();
  copyValues(fresh);
  return 0;
}

// Compares the header values only; path_ and the modification time do not count, so two copies of
// one file are equal.
bool CWaveFile::Equals(const CWaveFile& o) const {
  return length_ == o.length_ && dataBytes_ == o.dataBytes_ && formatTag_ == o.formatTag_ &&
         sampleRate_ == o.sampleRate_ && blockAlign_ == o.blockAlign_ && bitsPerSample_ == o.bitsPerSample_ &&
         channels_ == o.channels_ && dataStart_ == o.dataStart_ && dataEnd_ == o.dataEnd_;
}

bool CWaveFile::IsWaveFile(const std::string& path) {
  std::unique_ptr<RiffFile> f;
  ChunkInfo form;
  if (path.empty() || !RiffFile::open(path, riff::OpenMode::read, f) || !f->descend(&form) || form.id != riff::kRiff ||
      form.formType != fourcc("WAVE"))
    return false;
  // Looks for the chunks but not at their sizes, so Open can still refuse a file accepted here,
  // for example one with an empty "data" chunk.
  if (!f->descend(Find{fourcc("fmt ")}) || !f->ascend()) return false;
  return static_cast<bool>(f->descend(Find{fourcc("data")}));
}

// ---- playback

int CWaveFile::Play(std::function<void(std::uint32_t)> notify, std::uint32_t fromBlock, std::uint32_t toBlock) {
  CloseDevice();
  if (path_.empty()) return kNoFileName;
  // The player stays local until it has opened and started. On an error it is destroyed here, and
  // player_ remains null for the other calls.
  auto player = std::make_unique<media::WaveAudioDevice>();
  if (const int rc = player->Open(path_); rc != 0) return rc;
  const auto ms = [](std::uint32_t block) {
    // Widening to 64 bits keeps the product from wrapping. The division rounds down: block 75 is
    // 1000 ms, block 1 is 13 ms.
    return static_cast<std::uint32_t>(std::uint64_t{block} * 1000 / platform::kBlocksPerSecond);
  };
  if (const int rc = player->Play(ms(fromBlock), ms(toBlock), std::move(notify)); rc != 0) return rc;
  device_ = player->id();
  player_ = std::move(player);
  return 0;
}

int CWaveFile::Pause() {
  if (!player_) return kNotReady;
  if (player_->Mode() != media::WaveAudioDevice::kModePlaying) return kNotReady;
  return player_->Pause();
}

int CWaveFile::Resume() {
  if (!player_ || player_->Mode() != media::WaveAudioDevice::kModePaused) return kNotReady;
  return player_->Resume();
}

int CWaveFile::Stop() {
  if (!player_) return kNotReady;
  // The mode must be read and the result taken before CloseDevice, which destroys the player.
  const int rc = player_->Mode() == media::WaveAudioDevice::kModePlaying ? player_->Stop() : kNotReady;
  CloseDevice();
  return rc;
}

int CWaveFile::OnMciNotify(std::uint32_t device) {
  // A notice can arrive after its player was replaced or closed. Its id then no longer matches
  // device_, and the current preview goes on; 1 means that the notice was used.
  if (device == 0 || device != device_) return 0;
  CloseDevice();
  return 1;
}

std::uint32_t CWaveFile::GetPlayPosition() const {
  if (path_.empty() || !player_) return 0;
  return static_cast<std::uint32_t>(std::uint64_t{player_->PositionMs()} * platform::kBlocksPerSecond / 1000);
}

std::uint32_t CWaveFile::GetPlayVolume() const {
  if (player_) return player_->GetVolume();
  // Without a preview the volume is asked from a sink made just for this call.
  auto sink = media::MakeSink();
  return sink ? sink->GetVolume() : 0;
}

void CWaveFile::CloseDevice() {
  // Works without a player too, so callers need not check first.
  if (player_) player_->Close();
  player_.reset();
  device_ = 0;
}

void CWaveFile::GetErrorText(int code, std::string& text) const {
  int id = 0;
  // Two stages: codes with an entry in the string table get that text with path_ filled in, and
  // the rest fall through to the fixed texts below.
  switch (code) {
    case 275: id = 92; break;
    case 296:
    case 327: id = 91; break;
    case 304: id = 62; break;
    case 320:
    case 321: id = 102; break;
    case 326: id = 90; break;
    default: break;
  }
  if (id != 0) {
    text = FormatText(CurrentEnvironment().strings->Text(id), {path_});
    return;
  }
  // Codes without a string of their own: this program's short texts.
  switch (code) {
    case kFormatUnreadable: text = "The format of the sound file could not be read."; break;
    case kNotReady: text = "The sound device is not ready for this command."; break;
    case kCannotConvert: text = "The sound file cannot be converted."; break;
    case kOutOfMemory: text = "There is not enough memory to convert the sound file."; break;
    case kCannotRead: text = "The sound file could not be read."; break;
    case kCannotWrite: text = "The converted sound file could not be written."; break;
    case kCancelled: text = "The operation was cancelled."; break;
    case kCopyError: text = "The sound file could not be copied."; break;
    case kOwnPath: text = "A sound file cannot be converted onto itself."; break;
    default: text = "Unknown sound error " + std::to_string(code) + "."; break;
  }
}

// ---- copies

int CWaveFile::CopyFile(const std::string& destination, ProgressWindow* window) {
  if (destination == path_) return kCopyError;
  std::unique_ptr<riff::FileStream> in;
  if (path_.empty() || !riff::FileStream::open(path_, riff::OpenMode::read, in)) return kCopyError;
  platform::AtomicFile out(destination);
  if (!out.status()) return kCopyError;
  Progress progress(window, length_);
  std::vector<std::uint8_t> buf(kCopyStep);
  std::uint64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    if (!in->readAt(copied, buf, got) || !out.write(buf.data(), got)) return kCopyError;
    copied += got;
    // A read that does not fill the buffer marks the end, so a file whose size is a multiple of
    // 65536 needs one more round to find it.
    const bool more = got == buf.size();
    // A CD block is 44100 / 75 = 588 frames of 4 bytes, or 2352 bytes.
    if (!progress.Step(static_cast<std::uint32_t>(copied / 2352), !more)) return kCancelled;
    if (!more) break;
  }
  // Every error or cancel returns before this commit, so a partial copy is never committed.
  return out.commit() ? 0 : kCopyError;
}

// The bytes reach the image unconverted, so the result is CD audio only for a file that satisfies
// IsCDFormat; ConvertTo serves the others.
int CWaveFile::CopyDataToImage(CDiscImageFile& image, ProgressWindow* window) {
  std::unique_ptr<riff::FileStream> in;
  if (path_.empty() || !riff::FileStream::open(path_, riff::OpenMode::read, in)) return kCopyError;
  Progress progress(window, length_);
  std::vector<std::uint8_t> buf(kCopyStep);
  std::uint64_t at = dataStart_, copied = 0;
  // Only the "data" chunk's bytes: chunks after it are not audio.
  while (at < dataEnd_) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), dataEnd_ - at));
    // Reading nothing before dataEnd_ means that the file is shorter than its header says. Without
    // this test the loop would never advance.
    if (!in->readAt(at, std::span(buf.data(), want), got) || got == 0) return kCopyError;
    std::uint32_t written = 0;
    if (!image.WriteBlock(buf.data(), static_cast<std::uint32_t>(got), written) || written != got) return kCopyError;
    at += got;
    copied += got;
    if (!progress.Step(static_cast<std::uint32_t>(copied / 2352), at >= dataEnd_)) return kCancelled;
  }
  return 0;
}

// ---- conversion

int CWaveFile::ConvertToFile(const std::string& path, std::uint32_t start, std::uint32_t count,
                             ProgressWindow* window) {
  if (path == path_) return kOwnPath;
  platform::AtomicFile file(path);
  if (!file.status()) return kCannotConvert;
  // Writes through the descriptor of file. Being declared later, out is destroyed first, while
  // file still exists.
  RiffFile out(std::make_unique<riff::FileStream>(file.fd(), true, false, path));
  static constexpr std::uint8_t kCdFormat[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
  if (!out.createForm(riff::kRiff, fourcc("WAVE")) || !out.createChunk(fourcc("fmt "), 16)) return kCannotConvert;
  if (!out.write(kCdFormat) || !out.ascend()) return kCannotWrite;
  if (!out.createChunk(fourcc("data"))) return kCannotConvert;
  RiffWaveOutput output(out);
  int rc = ConvertTo(output, start, count, window);
  // The first ascend leaves "data", the second the RIFF form. Both must precede close, and commit
  // comes last so that only a finished file takes the target's place.
  if (rc == 0 && (!out.ascend() || !out.ascend() || !out.close())) rc = kCannotWrite;
  if (rc == 0 && !file.commit()) rc = kCannotWrite;
  return rc;
}

int CWaveFile::ConvertTo(WaveOutput& output, std::uint32_t start, std::uint32_t count, ProgressWindow* window) {
  // The sum is made in 64 bits, so a large start and count cannot wrap and slip under the length.
  // IsConvertible also guarantees the non-zero rate that convert divides by.
  if (path_.empty() || !IsConvertible() || std::uint64_t{length_} < std::uint64_t{start} + count) return kCannotConvert;
  CloseDevice();
  return convert(output, start, count, window);
}

int CWaveFile::convert(WaveOutput& output, std::uint32_t start, std::uint32_t count, ProgressWindow* window) {
  std::unique_ptr<RiffFile> in;
  ChunkInfo form, fmt, data;
  if (!RiffFile::open(path_, riff::OpenMode::read, in) || !in->descend(&form) || form.formType != fourcc("WAVE"))
    return kCannotConvert;
  wave::AdpcmFormat adpcm;
  // Open keeps only the first 16 bytes of the format, so the coefficient table has to be read from
  // the file here. PCM needs nothing more than the stored values.
  if (formatTag_ == 2) {
    std::vector<std::uint8_t> chunk;
    if (!in->descend(Find{fourcc("fmt ")}, &fmt)) return kCannotConvert;
    if (fmt.size > 65536) return kInvalidFile;
    if (!in->readRest(chunk)) return kCannotRead;
    if (const int rc = wave::ParseAdpcmFormat(chunk, adpcm); rc != 0) return rc;
    if (!in->ascend()) return kCannotRead;
  }
  if (!in->descend(Find{fourcc("data")}, &data)) return kCannotConvert;

  const std::uint64_t perBlock = sampleRate_ / platform::kBlocksPerSecond;  // input frames per CD block
  const std::uint64_t skip = std::uint64_t{start} * perBlock;
  // Both limits count input frames. At 22050 Hz a block is 294 frames, so start 10 and count 5
  // give skip 2940 and stop 4410; a count of 0 sets a stop that is never reached.
  const std::uint64_t stop = count ? skip + std::uint64_t{count} * perBlock : ~std::uint64_t{0};
  wave::Upsampler up(static_cast<int>(44100 / sampleRate_));
  const std::size_t outPerFrame = 4u * static_cast<std::size_t>(up.k());
  OutBuffer out(output);
  Progress progress(window, length_);
  // Counts skipped frames as well, since skip and stop are measured from the start of the data.
  std::uint64_t n = 0;  // input frames so far
  std::uint64_t left = data.size;
  // A rate below 75 makes perBlock 0; the position then stays at 0 instead of dividing by it.
  const auto current = [&] { return static_cast<std::uint32_t>(perBlock ? n / perBlock : 0); };

  if (formatTag_ == 1) {
    if (blockAlign_ == 0) return kCannotConvert;
    const std::size_t stride = blockAlign_;
    // A stride wider than the samples is accepted and the extra bytes are stepped over; a narrower
    // one would make frames overlap.
    if (stride < (bitsPerSample_ / 8) * channels_) return kInvalidFile;
    // Indexed by 16-bit, then by stereo. IsConvertible has already limited PCM to these four
    // cases, and choosing once keeps the format tests out of the frame loop.
    static constexpr PcmFn fns[2][2] = {{pcmFrames<8, 1>, pcmFrames<8, 2>}, {pcmFrames<16, 1>, pcmFrames<16, 2>}};
    const PcmFn fn = fns[bitsPerSample_ == 16][channels_ == 2];
    // Rounded down to whole frames so that a full read ends on a frame boundary: a stride of 6
    // gives 262140 bytes.
    std::vector<std::uint8_t> buf(std::max<std::size_t>(stride, kInputBuffer / stride * stride));
    while (left >= stride && n < stop) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left / stride * stride));
      std::size_t got = 0;
      if (!in->read(std::span(buf.data(), want), got) || got < stride) return kCannotRead;
      left -= got;
      std::size_t frames = got / stride;
      if (n + frames > stop) frames = static_cast<std::size_t>(stop - n);
      const std::uint8_t* p = buf.data();
      while (frames > 0) {
        // Input is split so that one batch fits the usual output buffer: at 22050 Hz a frame
        // becomes 8 bytes, so a batch has at most 131072 frames.
        const std::size_t batch = std::min(frames, kOutputBuffer / outPerFrame);
        if (const int rc = out.reserve(batch * outPerFrame); rc != 0) return rc;
        // Moves n forward by the batch and returns the end of what it wrote, which is less than
        // the reserved room when frames were skipped.
        out.advance(fn(p, batch, stride, n, skip, up, out.at()));
        p += batch * stride;
        frames -= batch;
      }
      if (!progress.Step(current(), left < stride || n >= stop)) return kCancelled;
    }
  } else {
    const std::size_t blockBytes = adpcm.blockAlign;
    const std::size_t ch = adpcm.channels;
    // ParseAdpcmFormat has refused a block size of 0, so this division is valid. Whole blocks
    // matter because a block can only be decoded from its header on.
    std::vector<std::uint8_t> buf(std::max<std::size_t>(blockBytes, kInputBuffer / blockBytes * blockBytes));
    std::vector<std::int16_t> frames(std::size_t{adpcm.samplesPerBlock} * ch);
    while (left > 0 && n < stop) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
      std::size_t got = 0;
      if (!in->read(std::span(buf.data(), want), got) || got == 0) return kCannotRead;
      left -= got;
      // Data that ends inside a block is damaged.
      if (got % blockBytes != 0) return kCannotRead;
      // Blocks before skip are decoded as well and their frames dropped below, which keeps n exact
      // when skip falls inside a block.
      for (std::size_t b = 0; b < got && n < stop; b += blockBytes) {
        if (const int rc = wave::DecodeAdpcmBlock(adpcm, std::span(buf.data() + b, blockBytes), frames.data()); rc != 0)
          return rc;
        // Room for the whole block is reserved before at() is taken, because reserve may move the
        // buffer.
        if (const int rc = out.reserve(adpcm.samplesPerBlock * outPerFrame); rc != 0) return rc;
        std::uint8_t* o = out.at();
        for (std::size_t i = 0; i < adpcm.samplesPerBlock && n < stop; ++i, ++n) {
          if (n < skip) continue;
          const std::int32_t l = frames[i * ch];
          o = up.Push(l, ch == 2 ? frames[i * ch + 1] : l, o);
        }
        out.advance(o);
      }
      if (!progress.Step(current(), left == 0 || n >= stop)) return kCancelled;
    }
  }
  // Hands over what is left since the last full buffer; with nothing left, Write is not called.
  return out.flush();
}

// ---- archive

void CWaveFile::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    // The order and the integer widths are the archive format and must match the reading side
    // below. The modification time is not stored; Open sets it when the file is read again.
    ar << std::uint16_t{0} << path_ << length_ << dataBytes_ << formatTag_ << sampleRate_ << blockAlign_
       << bitsPerSample_ << channels_ << dataStart_ << dataEnd_;
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version != 0) throw platform::CArchiveException(platform::CArchiveException::badSchema, "CWaveFile");
  // Comes after the version check, so an unknown version throws with the object and its preview
  // unchanged.
  CloseDevice();
  ar >> path_ >> length_ >> dataBytes_ >> formatTag_ >> sampleRate_ >> blockAlign_ >> bitsPerSample_ >> channels_ >>
      dataStart_ >> dataEnd_;
  // Files on fixed disks are read again so the values are current.
  platform::VolumeInfo volume;
  // Open clears the object before it reads, so IsWaveFile is asked first: if the file is gone or
  // no longer a WAV file, the archived values stay.
  if (!path_.empty() && platform::volumeInfo(path_, volume) && !volume.removable && !volume.remote && IsWaveFile(path_))
    Open(path_);
}

}  // namespace engine
