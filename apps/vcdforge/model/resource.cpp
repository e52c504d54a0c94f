/*
 * Recognises media files by their first 256 bytes, grades how ready a source is for a Video CD,
 * and stores resources in an archive. Detection yields a type code, NewResourceForType picks the
 * class for a code, and CVidResArray writes the same code before each resource, so all three must
 * agree on the numbers. Base class fields are stored and loaded before derived ones. One file-wide
 * pointer records the open resource. VideoCdStreamProblem stands apart from the objects: it scans
 * a file's MPEG headers and words the reason against it.
 */
#include "apps/vcdforge/model/resource.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "apps/vcdforge/model/dib.h"
#include "apps/vcdforge/model/strings.h"
#include "platform/core/files.h"

namespace vcdforge {

using platform::CObject;

IMPLEMENT_SERIAL(CAudioResource, CObject, 0)
IMPLEMENT_SERIAL(CVideoResource, CObject, 0)
IMPLEMENT_SERIAL(CMPEGRes, CVideoResource, 0)
IMPLEMENT_SERIAL(CAVIRes, CVideoResource, 0)
IMPLEMENT_SERIAL(CStillRes, CVideoResource, 0)

using platform::CArchive;
using platform::CArchiveException;

namespace {

// A file shorter than 256 bytes fails here, since gcount falls short, so the detectors may index
// up to b[255] without further checks.
bool readHead(const std::string& path, std::uint8_t (&b)[kDetectBytes]) {
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return false;
  in.read(reinterpret_cast<char*>(b), kDetectBytes);
  return in.gcount() == static_cast<std::streamsize>(kDetectBytes);
}

// MPEG-1 Layer II bit rates in kbit/s by the header's index.
constexpr std::uint16_t kLayer2Rates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};

}  // namespace

// ---- detection

std::uint16_t DetectPictureType(const std::uint8_t* b) {
  if (b[0] == 0x0A && (b[1] == 0 || b[1] == 2 || b[1] == 3 || b[1] == 5)) return kMediaPcx;
  if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 0x40 && b[1] == 0x40)) return kMediaTiff;
  if (b[0] == 'B' && b[1] == 'M') return kMediaBmp;
  if (std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a') return kMediaGif;
  if (b[0] == 0xFF && b[1] == 0xD8) return kMediaJpeg;
  // Targa files open with no signature, so two plausible header bytes (colour map type and image
  // type) have to do. Such a weak test must stay last.
  if ((b[1] == 0 || b[1] == 1) && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11))
    return kMediaTarga;
  return kMediaUnknown;
}

std::uint16_t DetectMediaType(const std::uint8_t* b, std::size_t size) {
  if (!b || size < kDetectBytes) return kMediaUnknown;
  // This has to precede the picture tests: the bytes 00 00 01 also pass the Targa test, as colour
  // map 0 and image type 1. For the same reason an unlisted start code returns unknown at once and
  // does not fall through.
  if (b[0] == 0 && b[1] == 0 && b[2] == 1) {
    if (b[3] == 0xB3) return kMediaMpegVideo;
    if (b[3] == 0xBA) return kMediaMpegSystem;
    return kMediaUnknown;
  }
  const bool riff = std::memcmp(b, "RIFF", 4) == 0;
  if (riff && std::memcmp(b + 8, "CDXA", 4) == 0) {
    bool ff = false;
    for (int i = 223; i <= 254; ++i) ff = ff || b[i] == 0xFF;
    // A track's first sector is still empty; a segment's is not.
    return b[255] == 0 && !ff ? kMediaVcdTrack : kMediaVcdSegment;
  }
  if (riff && std::memcmp(b + 8, "AVI", 3) == 0) return kMediaAvi;
  if (riff) return kMediaUnknown;
  return DetectPictureType(b);
}

std::uint8_t DetectAudioType(const std::uint8_t* b, std::size_t size, MPEGAudioInfo* info) {
  if (!b || size < kDetectBytes) return 0;
  std::uint8_t result = 0;
  // Accepts an MPEG-1 Layer II frame header at 44.1 kHz: the sync bits, the MPEG-1 bit, layer bits
  // 10 and sample rate index 0. FF FD B0 passes, and the upper nibble B picks entry 11 of the rate
  // table, 224 kbit/s.
  if (b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 && (b[1] & 0x08) && ((b[1] >> 1) & 3) == 2 && ((b[2] >> 2) & 3) == 0) {
    result = kAudioMpeg;
    if (info) {
      // Index 0 (free format) and index 15 (not allowed) both give rate 0, which
      // CAudioResource::GetConformance turns down.
      info->bitRate = kLayer2Rates[b[2] >> 4];
      const int mode = b[3] >> 6;
      info->channelMode = mode == 3 ? 1 : mode == 2 ? 3 : 2;
    }
  }
  if (std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0) result = kAudioWave;
  return result;
}

std::uint16_t DetectMediaType(const std::string& path) {
  std::uint8_t b[kDetectBytes];
  if (!readHead(path, b)) return kMediaUnknown;
  return DetectMediaType(b, sizeof b);
}

std::uint8_t DetectAudioType(const std::string& path, MPEGAudioInfo* info) {
  std::uint8_t b[kDetectBytes];
  return readHead(path, b) ? DetectAudioType(b, sizeof b, info) : 0;
}

// ---- CAudioResource

CAudioResource::CAudioResource(const std::string& p, std::uint8_t code, const MPEGAudioInfo& info)
    : path(p), playTime(info.playTime), bitRate(info.bitRate), formatCode(code), channelMode(info.channelMode) {}

std::string CAudioResource::GetFormatText() const {
  if (formatCode == kAudioMpeg) return LoadString(IDS_MPEG_AUDIO);
  if (formatCode == kAudioWave) return LoadString(IDS_SOUND_WAV);
  return kUnknownFormat;
}

int CAudioResource::GetConformance() const {
  if (formatCode != kAudioMpeg) return 1;
  const bool twoChannels = channelMode == 2 || channelMode == 3;
  // This test goes before the lists below, because the last one holds 224 too and would grade the
  // same audio 2. By those lists 128 kbit/s gives 2 in stereo but 0 on a single channel.
  if (bitRate == 224 && twoChannels) return 1;
  if (channelMode == 1 && (bitRate == 64 || bitRate == 96 || bitRate == 192)) return 2;
  if (twoChannels && (bitRate == 128 || bitRate == 192 || bitRate == 224 || bitRate == 384)) return 2;
  return 0;
}

void CAudioResource::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    ar << path << playTime << sourceVolume << formatCode << bitRate << channelMode;
  else
    ar >> path >> playTime >> sourceVolume >> formatCode >> bitRate >> channelMode;
}

// ---- CVideoResource

namespace {
CVideoResource* g_openResource = nullptr;
}

CVideoResource* OpenResource() { return g_openResource; }
// Only the pointer changes here. The resource registered before is not closed, so its Close has to
// come first.
void SetOpenResource(CVideoResource* resource) { g_openResource = resource; }

// Without this the global would dangle once the open resource is deleted; deleting any other
// resource leaves it alone.
CVideoResource::~CVideoResource() {
  if (g_openResource == this) g_openResource = nullptr;
}

std::unique_ptr<CDib> CVideoResource::GetFrame(std::uint32_t) { return nullptr; }

int CVideoResource::Close() {
  if (g_openResource == this) g_openResource = nullptr;
  return 0;
}

int CVideoResource::GetConformance() const { return audio ? audio->GetConformance() : 0; }

std::string CVideoResource::GetFormatText() const { return kUnknownFormat; }

std::string CVideoResource::GetErrorText(int) const {
  return errorText.empty() ? FormatString(IDS_NO_MEMORY, 5L) : errorText;
}

void CVideoResource::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << sourcePath << frameCount << width << height << frameRate << duration << sourceVolume;
    // The tag says whether an audio record follows, so that loading knows to read one before any
    // derived class's fields.
    ar << std::uint8_t(audio ? 'A' : 'N');
    if (audio) audio->Serialize(ar);
    return;
  }
  // Loading into a used object must not keep its old audio when the record says 'N' or reading
  // fails midway.
  audio.reset();
  ar >> sourcePath >> frameCount >> width >> height >> frameRate >> duration >> sourceVolume;
  std::uint8_t tag = 0;
  ar >> tag;
  if (tag == 'A') {
    auto a = std::make_unique<CAudioResource>();
    a->Serialize(ar);
    audio = std::move(a);
  } else if (tag != 'N') {
    throw CArchiveException(CArchiveException::badIndex, "unknown audio tag");
  }
}

// ---- CMPEGRes

int CMPEGRes::GetConformance() const {
  if (!HasAudio()) return audio ? audio->GetConformance() : 2;
  if (audioBitRate >= 223950 && audioBitRate <= 224050 && videoBitRate <= 1152000) return 1;
  if (audioBitRate > 384000) return 0;
  // The sum is taken in 64 bits so that two large 32-bit rates cannot wrap round to a small total.
  // Example: 224000 audio with 1160000 video misses the test for 1 and totals 1384000, over the
  // limit, so 0; 192000 with 1152000 totals 1344000 and gets 2.
  return std::uint64_t(audioBitRate) + videoBitRate <= 1377600 ? 2 : 0;
}

std::string CMPEGRes::GetFormatText() const {
  switch (typeCode) {
    case kMediaMpegSystem: return LoadString(HasAudio() ? IDS_MPEG_SYSTEM_STREAM : IDS_MPEG_VIDEO_STREAM);
    case kMediaMpegVideo: return LoadString(IDS_MPEG_VIDEO_STREAM);
    case kMediaVcdSegment: return LoadString(IDS_VCD_SEGMENT);
    case kMediaVcdTrack: return LoadString(IDS_VCD_TRACK);
    default: return kUnknownFormat;
  }
}

void CMPEGRes::Serialize(CArchive& ar) {
  CVideoResource::Serialize(ar);
  if (ar.IsStoring())
    ar << typeCode << analysed << audioBitRate << videoBitRate << trackCount;
  else
    ar >> typeCode >> analysed >> audioBitRate >> videoBitRate >> trackCount;
  // The stored code is written back as the array's tag: any other would load as another class.
  if (ar.IsLoading() && typeCode != kMediaMpegSystem && typeCode != kMediaMpegVideo && typeCode != kMediaVcdSegment &&
      typeCode != kMediaVcdTrack)
    throw CArchiveException(CArchiveException::badIndex, "MPEG resource of another type");
}

// ---- CAVIRes

int CAVIRes::GetConformance() const {
  if (HasAudio()) return 1;
  return audio ? audio->GetConformance() : 2;
}

std::string CAVIRes::GetFormatText() const { return LoadString(IDS_AVI_FILE); }

void CAVIRes::Serialize(CArchive& ar) {
  CVideoResource::Serialize(ar);
  if (ar.IsStoring())
    ar << valid << channels << reserved << streamCount << sampleRate << byteRate;
  else
    ar >> valid >> channels >> reserved >> streamCount >> sampleRate >> byteRate;
}

// ---- CStillRes

int CStillRes::GetConformance() const { return audio ? audio->GetConformance() : 2; }

std::string CStillRes::GetFormatText() const { return LoadString(IDS_AVI_FILE); }

// ---- CVidResArray

std::unique_ptr<CVideoResource> NewResourceForType(std::uint16_t code) {
  switch (code) {
    case kMediaMpegSystem:
    case kMediaMpegVideo:
    case kMediaVcdSegment:
    case kMediaVcdTrack: return std::make_unique<CMPEGRes>(static_cast<std::uint8_t>(code));
    case kMediaAvi: return std::make_unique<CAVIRes>();
    default: break;
  }
  // Relies on the picture codes being contiguous, 10 to 15; a new picture type needs a code inside
  // that range or a change here.
  if (code >= kMediaJpeg && code <= kMediaBmp) return std::make_unique<CStillRes>(code);
  return std::make_unique<CVideoResource>();
}

int CVidResArray::Add(std::unique_ptr<CVideoResource> resource) {
  items_.push_back(std::move(resource));
  return GetSize() - 1;
}

void CVidResArray::RemoveAll() {
  while (!items_.empty()) items_.pop_back();
}

void CVidResArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint16_t>(items_.size());
    for (auto& r : items_) {
      if (r) {
        ar << r->GetTypeCode();
        r->Serialize(ar);
      } else {
        // An empty slot is stored as a blank plain resource so that later indices hold. It loads
        // as an object of type 0, not as null.
        ar << std::uint16_t(0);
        CVideoResource empty;
        empty.Serialize(ar);
      }
    }
    return;
  }
  RemoveAll();
  // The count comes from the archive, so it is checked against the bytes left before it sizes the
  // vector: 3 resources need at least 66.
  std::uint16_t count = 0;
  ar >> count;
  // A code, an empty path, the numbers and the tag at the least.
  ar.RequireRemaining(std::uint64_t(count) * 22);
  items_.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t code = 0;
    ar >> code;
    auto r = NewResourceForType(code);
    r->Serialize(ar);
    items_.push_back(std::move(r));
  }
}

// Tries every byte offset for the start code prefix 00 00 01 without taking packs apart, so system
// and elementary streams go through one loop. An MPEG-2 mark returns at once; the other findings
// are judged after the loop, and the first that fails is reported.
std::string VideoCdStreamProblem(const std::string& path, bool still) {
  // Muxers write every pack alike: the first megabytes tell.
  constexpr std::size_t kLook = std::size_t(4) << 20;
  constexpr std::size_t kSectorData = 2324;      // a Form 2 sector's user data
  constexpr std::uint32_t kMaxRateUnits = 2880;  // 1,152,000 bit/s in the header's 400 bit/s units
  std::string bytes;
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return {};  // a missing file is reported where it is read
  bytes.resize(kLook);
  in.read(bytes.data(), std::streamsize(kLook));
  bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const auto code = [&](std::size_t i) { return i + 4 <= n && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1; };
  // A pack's length is the distance to the next pack, so the last one in the buffer is not
  // measured.
  std::size_t lastPack = std::string::npos, longestPack = 0;
  bool sequenceSeen = false;
  std::uint16_t width = 0, height = 0;
  std::uint32_t rate = 0;
  std::uint8_t pictureRate = 0;  // the sequence header's frame rate code
  for (std::size_t i = 0; i + 4 <= n; ++i) {
    if (!code(i)) continue;
    const std::uint8_t id = b[i + 3];
    if (id == 0xBA && i + 5 <= n) {
      // Upper bits 01 mark an MPEG-2 pack header: 0x44 >> 6 is 1, while an MPEG-1 byte such as
      // 0x21 gives 0.
      if ((b[i + 4] >> 6) == 1) return "it is an MPEG-2 program stream; a Video CD holds MPEG-1 streams only";
      // A pack at a sector's length may be followed by zeros: empty sectors of their own.
      if (lastPack != std::string::npos && i - lastPack > kSectorData &&
          !std::all_of(b + lastPack + kSectorData, b + i, [](std::uint8_t x) { return x == 0; }))
        longestPack = std::max(longestPack, i - lastPack);
      lastPack = i;
    } else if (id == 0xB3 && !sequenceSeen && i + 12 <= n) {
      sequenceSeen = true;
      // Width and height are 12 bits each and share the middle byte: 16 00 F0 gives 0x160 = 352
      // and 0x0F0 = 240.
      width = std::uint16_t((b[i + 4] << 4) | (b[i + 5] >> 4));
      height = std::uint16_t(((b[i + 5] & 0x0F) << 8) | b[i + 6]);
      pictureRate = b[i + 7] & 0x0F;
      // An 18-bit number over three bytes: 02 D0 00 gives 2048 + 832 + 0 = 2880, the highest rate
      // accepted.
      rate = (std::uint32_t(b[i + 8]) << 10) | (std::uint32_t(b[i + 9]) << 2) | (b[i + 10] >> 6);
    } else if (id == 0xB5 && i + 5 <= n && (b[i + 4] >> 4) == 1) {
      return "its video is MPEG-2; a Video CD holds MPEG-1 video only";
    }
  }
  if (longestPack > kSectorData)
    return "its packs are up to " + std::to_string(longestPack) + " bytes long; a Video CD sector holds " +
           std::to_string(kSectorData);
  if (sequenceSeen) {
    const bool motion = width == 352 && (height == 240 || height == 288);
    const bool stillSize = width == 704 && (height == 480 || height == 576);
    if (!motion && !(still && stillSize))
      return "its pictures are " + std::to_string(width) + "x" + std::to_string(height) +
             (still ? "; a Video CD shows stills of 352x240, 352x288, 704x480 or 704x576"
                    : "; a Video CD plays 352x240 or 352x288");
    // Frame rate codes 1, 3 and 4 are 23.976, 25 and 29.97 frames a second, all a player shows.
    static const char* const kRates[] = {"", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    if (!still && pictureRate != 1 && pictureRate != 3 && pictureRate != 4) {
      // The code is four bits wide, so 9 to 15 can occur and would run past the table's nine
      // entries.
      const bool known = pictureRate >= 1 && pictureRate <= 8;
      return std::string("its pictures come at ") +
             (known ? std::string(kRates[pictureRate]) + " frames a second"
                    : "an unknown frame rate (code " + std::to_string(pictureRate) + ")") +
             "; a Video CD plays 29.97, 25 or 23.976";
    }
    // All 18 bits set stands for a variable rate and is no number to compare.
    if (!still && rate != 0x3FFFF && rate > kMaxRateUnits)
      return "its video bit rate is " + std::to_string(rate * 400) + " bit/s; a Video CD plays at most 1152000";
  }
  return {};
}

}  // namespace vcdforge
