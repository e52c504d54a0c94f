// The interface's base answers, the disc record, addresses, the signature and the audio formats.
#include "model/cdrom/cdrom_cl.h"

#include <cstring>
#include <mutex>

#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"

namespace cdrom {
namespace {

// Guards the string behind nameFormat(): SetTrackNameFormat and TrackName take it around each use,
// so neither can see the other's half-written value.
std::mutex g_nameLock;
std::string& nameFormat() {
  static std::string f = "Track %u";
  return f;
}

}  // namespace

// ---- addresses ----

std::uint32_t FramesFromMsf(std::uint32_t msf) {
  // The masks drop bits 24-31. 0x000200 is 00:02:00, which gives block 150.
  return platform::Msf{(msf >> 16) & 0xFF, (msf >> 8) & 0xFF, msf & 0xFF}.blocks();
}

// A null output pointer skips that part, so a caller can ask for just the fields it needs.
void MsfFromFrames(std::uint32_t frames, std::uint16_t* minute, std::uint16_t* second, std::uint16_t* frame) {
  const platform::Msf m = platform::Msf::fromBlocks(frames);
  if (minute) *minute = static_cast<std::uint16_t>(m.minute);
  if (second) *second = static_cast<std::uint16_t>(m.second);
  if (frame) *frame = static_cast<std::uint16_t>(m.frame);
}

std::uint32_t PackedMsfFromFrames(std::uint32_t frames) {
  std::uint16_t m = 0, s = 0, f = 0;
  MsfFromFrames(frames, &m, &s, &f);
  return (std::uint32_t{m} << 16) + (std::uint32_t{s} << 8) + f;
}

// Same sum as FramesFromMsf with the minute and frame bytes swapped. Block 151 (00:02:01) is
// 0x010200 here and 0x000201 in the driver form, so the two are not interchangeable.
std::uint32_t FramesFromMciMsf(std::uint32_t msf) {
  return platform::Msf{msf & 0xFF, (msf >> 8) & 0xFF, (msf >> 16) & 0xFF}.blocks();
}

std::uint32_t MciMsfFromFrames(std::uint32_t frames) {
  std::uint16_t m = 0, s = 0, f = 0;
  MsfFromFrames(frames, &m, &s, &f);
  return (m & 0xFFu) | (std::uint32_t{s} << 8) | (std::uint32_t{f} << 16);
}

// ---- audio formats ----

std::uint32_t FormatRate(int format) {
  // Formats come in groups of four per rate: 0-3, 4-7 and 8-11. Within a group, even numbers are
  // 16-bit and the first two are stereo, so format 5 is 22050 Hz, 8-bit, stereo.
  const int r = format / 4;
  return r == 0 ? 44100 : r == 1 ? 22050 : 11025;
}
int FormatBits(int format) { return format % 2 == 0 ? 16 : 8; }
int FormatChannels(int format) { return format % 4 < 2 ? 2 : 1; }
std::uint32_t FormatBytesPerBlock(int format) {
  if (format < 0 || format >= kAudioFormats) return 2352;
  // A block holds 588 stereo frames at 44.1 kHz. Multiplying before dividing keeps the result
  // exact: format 5 gives 588 * 2 * 8 / 8 * 22050 / 44100 = 588 bytes.
  return 588 * FormatChannels(format) * FormatBits(format) / 8 * FormatRate(format) / 44100;
}

int BuildWaveHeader(std::uint8_t* header, std::uint32_t dataBytes, int format) {
  using platform::le::put16;
  using platform::le::put32;
  // An unknown format is described as the unconverted source, matching what ConvertAudio leaves in
  // the buffer for it.
  if (format < 0 || format >= kAudioFormats) format = 0;
  const int channels = FormatChannels(format), bits = FormatBits(format);
  const int align = channels * bits / 8;
  std::memcpy(header, "RIFF", 4);
  // The RIFF size excludes its own 8 leading bytes: 44 - 8 = 36 header bytes plus the data.
  put32(header + 4, dataBytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, 1);
  put16(header + 22, static_cast<std::uint16_t>(channels));
  put32(header + 24, FormatRate(format));
  put32(header + 28, FormatBytesPerBlock(format) * platform::kBlocksPerSecond);
  put16(header + 32, static_cast<std::uint16_t>(align));
  put16(header + 34, static_cast<std::uint16_t>(bits));
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, dataBytes);
  return align;
}

// Lowers the rate by keeping one frame in 1, 2 or 4, without filtering. Output never overtakes
// input, because a step consumes at least 4 bytes and writes at most 4; that is what lets one
// buffer serve both. Ten blocks in format 5 are 23520 bytes, read in steps of 8 and written 2 at a
// time: 5880 bytes, as FormatBytesPerBlock predicts.
std::uint32_t ConvertAudio(std::uint8_t* buffer, std::uint32_t blocks, int format, int channelSelect) {
  const std::uint32_t source = blocks * 2352;
  if (format <= 0 || format >= kAudioFormats) return source;
  const std::uint32_t step = 4u << (format / 4);
  const bool stereo = FormatChannels(format) == 2, wide = FormatBits(format) == 16;
  std::uint8_t* out = buffer;
  for (std::uint32_t at = 0; at + 4 <= source; at += step) {
    const std::uint8_t* in = buffer + at;
    const auto left = static_cast<std::int16_t>(platform::le::get16(in));
    const auto right = static_cast<std::int16_t>(platform::le::get16(in + 2));
    if (stereo && wide) {
      // On the first pass source and destination are the same address, which memcpy does not
      // allow.
      std::memmove(out, in, 4);
      out += 4;
    } else if (stereo) {
      // Keeps the high byte of each sample and shifts it to the unsigned form 8-bit WAV uses,
      // where silence is 0x80.
      out[0] = static_cast<std::uint8_t>(in[1] + 0x80);
      out[1] = static_cast<std::uint8_t>(in[3] + 0x80);
      out += 2;
    } else {
      // The sum is taken as int, so two loud channels cannot overflow before halving.
      const int mono = channelSelect == 1 ? left : channelSelect == 2 ? right : (left + right) / 2;
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(mono));
      if (wide) {
        platform::le::put16(out, v);
        out += 2;
      } else {
        *out++ = static_cast<std::uint8_t>((v >> 8) + 0x80);
      }
    }
  }
  return static_cast<std::uint32_t>(out - buffer);
}

// ---- track names ----

void SetTrackNameFormat(const std::string& format) {
  std::scoped_lock l(g_nameLock);
  nameFormat() = format;
}

std::string TrackName(unsigned number) {
  std::string f;
  {
    // The format is copied under the lock and split afterwards, so the search and both cuts work
    // on one value.
    std::scoped_lock l(g_nameLock);
    f = nameFormat();
  }
  // The format is a setting, never handed to printf.
  const std::size_t at = f.find("%u");
  if (at == std::string::npos) return f;
  return f.substr(0, at) + std::to_string(number) + f.substr(at + 2);
}

// ---- disc record ----

void discInfo_cl::SetTrackCount(int reset) {
  // Growing replaces the array without copying, so old entries are lost even when reset is 0. A
  // smaller count keeps the array, and the loop below still covers its spare entries.
  if (trackCount > allocated) {
    tracks = std::make_unique<trackInfo_cl[]>(trackCount);
    allocated = trackCount;
  }
  for (int i = 0; i < allocated && tracks; ++i) {
    trackInfo_cl& t = tracks[i];
    if (reset) t.start = t.length = t.audioLength = 0, t.control = t.mode = t.form = 0;
    t.name = TrackName(static_cast<unsigned>(i + 1));
  }
}

void discInfo_cl::CopyTitles(const discInfo_cl& other, int reset) {
  // Must come before the copy, since it renames every entry. Tracks the other record lacks keep
  // these default names.
  SetTrackCount(reset);
  artist = other.artist;
  title = other.title;
  const int n = std::min<int>(std::min(trackCount, allocated), std::min(other.trackCount, other.allocated));
  for (int i = 0; i < n; ++i) tracks[i].name = other.tracks[i].name;
}

// The limit is the array size, not trackCount, so spare entries are reachable; callers that care
// check trackCount themselves.
trackInfo_cl* discInfo_cl::Track(int n) { return tracks && n >= 1 && n <= allocated ? &tracks[n - 1] : nullptr; }
const trackInfo_cl* discInfo_cl::Track(int n) const {
  return tracks && n >= 1 && n <= allocated ? &tracks[n - 1] : nullptr;
}

void discInfo_cl::SetTrackForm(int track, std::uint8_t form) {
  if (trackInfo_cl* t = Track(track)) t->form = form;
}
std::uint8_t discInfo_cl::GetTrackForm(int track) const {
  const trackInfo_cl* t = Track(track);
  return t ? t->form : 0;
}

std::uint32_t discInfo_cl::ComputeSignature() const {
  std::uint32_t sum = 0;
  const int n = std::min(trackCount, allocated);
  for (int i = 0; i < n; ++i) sum += tracks[i].start / platform::kBlocksPerSecond;
  // Track count from bit 25, the low 13 bits of the summed start seconds from bit 12, then the end
  // in 2-second units. One track at 150 with endAddress 15000 gives 0x02000000 + 0x2000 + 100 =
  // 0x02002064.
  return (std::uint32_t{trackCount} << 25) + ((sum & 0x1FFF) << 12) + endAddress / 150;
}

// Sums the packed addresses as plain integers, with no carry at 60 or 75. One track at 150 and
// endAddress 14999 give 0x000200 + 0x031400 = 0x031600.
std::uint32_t discInfo_cl::ComputeMusicBoxId() const {
  const int n = std::min(trackCount, allocated);
  if (n == 0) return 0;
  std::uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += PackedMsfFromFrames(tracks[i].start);
  // The record holds no entry past the last track: the lead-out stands for it.
  if (n < 3) sum += PackedMsfFromFrames(endAddress + 1);
  return sum;
}

void discInfo_cl::Reset() {
  trackCount = 0;
  firstStart = playLength = endAddress = 0;
  signature = kUnknownSignature;
  artist.clear();
  title.clear();
  // With trackCount already 0 this cannot reallocate; it only clears and renames the existing
  // entries.
  SetTrackCount(1);
}

// ---- cdrom_cl ----

cdrom_cl::~cdrom_cl() = default;

// Forgets the disc's identity but leaves tracks and addresses alone, and answers 0 even without a
// record.
int cdrom_cl::ReadDiscInfo() {
  if (discInfo) {
    discInfo->signature = kUnknownSignature;
    discInfo->artist.clear();
    discInfo->title.clear();
  }
  return 0;
}

std::uint32_t cdrom_cl::GetSignature() const { return discInfo ? discInfo->ComputeSignature() : 0; }

int cdrom_cl::GetTocSummary(std::uint8_t* count, int* firstStart, int* playLength) const {
  if (!discInfo) return kFailed;
  if (count) *count = discInfo->trackCount;
  if (firstStart) *firstStart = static_cast<int>(discInfo->firstStart);
  if (playLength) *playLength = static_cast<int>(discInfo->playLength);
  return 0;
}

int cdrom_cl::GetTrackEntry(int track, int* start, int* length, std::uint8_t* control) const {
  // Track() would accept spare entries past trackCount, so the range is checked here; the null
  // test below covers a count set before the array was grown.
  if (!discInfo || track < 1 || track > discInfo->trackCount) return kFailed;
  const trackInfo_cl* t = discInfo->Track(track);
  if (!t) return kFailed;
  if (start) *start = static_cast<int>(t->start);
  if (length) *length = static_cast<int>(t->length);
  if (control) *control = t->control;
  return 0;
}

void cdrom_cl::SetTrackAddress(int track, std::uint32_t start, std::uint32_t length) {
  if (!discInfo || track < 1 || track > discInfo->trackCount) return;
  if (trackInfo_cl* t = discInfo->Track(track)) t->start = start, t->length = length;
}

// A nonzero flag selects the same gaps as the defaults; zero makes both 2 blocks longer.
void cdrom_cl::SetGapMode(int flag) {
  shortGaps = flag;
  dataGap = flag ? 150 : 152;
  longDataGap = flag ? 225 : 227;
}

// Not the same as SetGapMode(0): shortGaps becomes 0 but the gaps return to 150 and 225, and
// longGapSeen is cleared too.
void cdrom_cl::ResetGapMode() {
  dataGap = 150;
  longDataGap = 225;
  shortGaps = longGapSeen = 0;
}

}  // namespace cdrom
