/*
 * Reads the headers of AVI files into plain structures and writes AVI files that hold a single
 * frame. Both ways of reading, from a path or from bytes, end in parse(), which goes forward
 * through the RIFF form, the header list and the stream lists. Searches never turn back, so 'avih'
 * must precede the stream lists and 'strh' its 'strf'. Broken input is thrown as a Failure by the
 * helpers and becomes an error code and a text in parse(). The writer prepares its headers in
 * memory, nests them through RiffFile and commits the output only when each step succeeded.
 */
#include "formats/riff/avi.h"

#include <cstring>

#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"

namespace riff {

namespace {

using platform::le::append16;
using platform::le::append32;
using platform::le::get16;
using platform::le::get32;

constexpr std::size_t kMainHeaderBytes = 40;    // what is read of 'avih'
// The last field read, the sample size, is at 44 and ends at 48. The rectangle takes 8 bytes more.
constexpr std::size_t kStreamHeaderBytes = 48;  // 'strh' without the frame rectangle
constexpr std::size_t kBitmapFormatBytes = 40;
constexpr std::size_t kWaveFormatBytes = 14;
// The size comes from the file, so this caps what a format chunk can make the reader allocate.
constexpr std::size_t kMaxFormatBytes = 1u << 20;

// Thrown by fail() and caught in parse(), so it does not leave this file's reading functions.
struct Failure {
  AviReadError error;
  std::string detail;
};

void fail(AviReadError e, std::string detail) { throw Failure{e, std::move(detail)}; }

// A chunk's data, at least `least` bytes of it and never more than `most`.
std::vector<std::uint8_t> chunkData(RiffFile& f, FourCC id, std::size_t least, std::size_t most) {
  ChunkInfo c;
  // Siblings with another id are skipped, so unknown chunks in front of the wanted one do no harm.
  platform::Result r = f.descend(Find{id, 0}, &c);
  if (!r) fail(AviReadError::damaged, "no '" + fourccText(id) + "' chunk: " + r.message());
  // Callers index the result at fixed offsets, which is valid only because shorter chunks stop
  // here.
  if (c.size < least)
    fail(AviReadError::damaged, "'" + fourccText(id) + "' holds " + std::to_string(c.size) + " bytes");
  std::vector<std::uint8_t> data;
  if (!f.readRest(data, most)) fail(AviReadError::damaged, "'" + fourccText(id) + "' too large");
  // Moves behind the chunk and its pad byte, where the next search starts.
  if (!f.ascend()) fail(AviReadError::damaged, "'" + fourccText(id) + "' runs past its list");
  return data;
}

// Expects `f` to be inside a 'strl' list and leaves that list open. The caller ascends from it.
AviStream readStream(RiffFile& f) {
  AviStream s;
  const auto h = chunkData(f, fourcc("strh"), kStreamHeaderBytes, 4096);
  AviStreamHeader& sh = s.header;
  sh.type = get32(&h[0]);
  sh.handler = get32(&h[4]);
  sh.flags = get32(&h[8]);
  sh.priority = get16(&h[12]);
  sh.language = get16(&h[14]);
  sh.initialFrames = get32(&h[16]);
  sh.scale = get32(&h[20]);
  sh.rate = get32(&h[24]);
  sh.start = get32(&h[28]);
  sh.length = get32(&h[32]);
  sh.suggestedBufferSize = get32(&h[36]);
  sh.quality = get32(&h[40]);
  sh.sampleSize = get32(&h[44]);
  // The rectangle is optional: with a header of 48 to 55 bytes `frame` stays all 0.
  if (h.size() >= 56)
    for (int i = 0; i < 4; ++i) sh.frame[i] = static_cast<std::int16_t>(get16(&h[48 + 2 * i]));
  // Sample times divide by the rate and multiply by the scale: neither may be 0.
  if (sh.scale == 0 || sh.rate == 0) fail(AviReadError::damaged, "stream with a time base of 0");

  // No minimum here, because streams of other types may have an empty format. The pointer below is
  // read only after the size checks for video and audio.
  s.format = chunkData(f, fourcc("strf"), 0, kMaxFormatBytes);
  const std::uint8_t* p = s.format.data();
  if (sh.type == kAviVideo) {
    if (s.format.size() < kBitmapFormatBytes) fail(AviReadError::damaged, "video format shorter than 40 bytes");
    s.bitmap.width = static_cast<std::int32_t>(get32(p + 4));
    s.bitmap.height = static_cast<std::int32_t>(get32(p + 8));
    s.bitmap.planes = get16(p + 12);
    s.bitmap.bitCount = get16(p + 14);
    s.bitmap.compression = get32(p + 16);
    s.bitmap.sizeImage = get32(p + 20);
  } else if (sh.type == kAviAudio) {
    if (s.format.size() < kWaveFormatBytes) fail(AviReadError::damaged, "audio format shorter than 14 bytes");
    s.wave.formatTag = get16(p);
    s.wave.channels = get16(p + 2);
    s.wave.samplesPerSec = get32(p + 4);
    s.wave.avgBytesPerSec = get32(p + 8);
    s.wave.blockAlign = get16(p + 12);
    // A 14-byte format ends before this field, which then stays 0.
    if (s.format.size() >= 16) s.wave.bitsPerSample = get16(p + 14);
    if (s.wave.channels == 0 || s.wave.samplesPerSec == 0)
      fail(AviReadError::damaged, "audio without channels or sample rate");
  }
  return s;
}

// Clears `out` first and fills it as it reads, so after an error it may still hold the main header
// and the streams that were read before the damage.
AviReadError parse(RiffFile& f, AviHeaders& out, std::size_t maxStreams, std::string* detail) {
  out = AviHeaders{};
  try {
    ChunkInfo form;
    if (!f.descend(Find{kRiff, 0}, &form) || form.formType != fourcc("AVI "))
      fail(AviReadError::cannotOpen, "not an AVI file");
    if (platform::Result r = f.descend(Find{kList, fourcc("hdrl")}); !r)
      fail(AviReadError::damaged, "no header list: " + r.message());
    const auto m = chunkData(f, fourcc("avih"), kMainHeaderBytes, 4096);
    out.microSecPerFrame = get32(&m[0]);
    out.totalFrames = get32(&m[16]);
    out.width = get32(&m[32]);
    out.height = get32(&m[36]);
    for (;;) {
      ChunkInfo list;
      platform::Result r = f.descend(Find{kList, fourcc("strl")}, &list);
      // Running out of stream lists is the normal end of the loop. Other failures mean a damaged
      // file.
      if (r.code() == platform::Errc::notFound) break;
      if (!r) fail(AviReadError::damaged, "stream list: " + r.message());
      // Tested after another list was found, so `moreStreams` is certain: with a limit of 50, a
      // file of 50 streams leaves it false and one of 51 sets it.
      if (out.streams.size() == maxStreams) {
        out.moreStreams = true;
        break;
      }
      out.streams.push_back(readStream(f));
      // Skips whatever else the stream list holds behind 'strf'.
      if (!f.ascend()) fail(AviReadError::damaged, "stream list runs past the header list");
    }
  } catch (const Failure& e) {
    if (detail) *detail = e.detail;
    return e.error;
  }
  if (out.streams.empty()) {
    if (detail) *detail = "no streams";
    return AviReadError::noStreams;
  }
  return AviReadError::none;
}

}  // namespace

// Multiplies before dividing to keep the fraction until the end: sample 1 at scale 1 and rate 30
// gives 1000 / 30 = 33. A rate of 0, as in a default stream, gives 0.
std::int64_t AviStream::startMs() const {
  return header.rate ? std::int64_t(header.start) * header.scale * 1000 / header.rate : 0;
}

// Adds start and length in 64 bits, as their sum may not fit in 32. One frame at rate 30 from 0
// ends at 33 ms.
std::int64_t AviStream::endMs() const {
  return header.rate ? (std::int64_t(header.start) + header.length) * header.scale * 1000 / header.rate : 0;
}

AviReadError ReadAviHeaders(const std::filesystem::path& path, AviHeaders& out, std::size_t maxStreams,
                            std::string* detail) {
  std::unique_ptr<RiffFile> f;
  if (!RiffFile::open(path, OpenMode::read, f)) {
    // parse() is not reached on this path, so old contents are cleared here.
    out = AviHeaders{};
    if (detail) *detail = "cannot open " + path.string();
    return AviReadError::cannotOpen;
  }
  return parse(*f, out, maxStreams, detail);
}

AviReadError ParseAviHeaders(std::span<const std::uint8_t> bytes, AviHeaders& out, std::size_t maxStreams,
                             std::string* detail) {
  // The stream gets its own copy of the bytes.
  RiffFile f(std::make_unique<MemoryStream>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), false));
  return parse(f, out, maxStreams, detail);
}

bool WriteOneFrameAvi(std::span<const std::uint8_t> format, std::span<const std::uint8_t> bits,
                      const std::filesystem::path& path) {
  if (format.size() < kBitmapFormatBytes || bits.size() > 0x7FFFFFF0u) return false;
  const std::uint32_t frameBytes = std::uint32_t(bits.size());
  const std::uint32_t width = get32(format.data() + 4);
  const std::int32_t height = static_cast<std::int32_t>(get32(format.data() + 8));
  // A negative height marks a bitmap stored top row first, and only its magnitude counts: -480
  // gives 480 rows. Widening before the negation also covers the lowest 32-bit value.
  const std::uint32_t rows = std::uint32_t(height < 0 ? -std::int64_t(height) : height);

  std::vector<std::uint8_t> avih;
  append32(avih, 33333);  // microseconds per frame at 30 frames a second
  append32(avih, frameBytes * 30);
  append32(avih, 0);
  append32(avih, 0x10);  // has an index
  append32(avih, 1);     // frames
  append32(avih, 0);
  append32(avih, 1);  // streams
  append32(avih, frameBytes);
  append32(avih, width);
  append32(avih, rows);
  // Four reserved words bring the header to 56 bytes.
  for (int i = 0; i < 4; ++i) append32(avih, 0);

  // Same field order as readStream() expects: scale ends up at 20, rate at 24, and the rectangle
  // fills 48 to 55.
  std::vector<std::uint8_t> strh;
  append32(strh, kAviVideo);
  append32(strh, 0);  // uncompressed
  append32(strh, 0);
  append16(strh, 0);
  append16(strh, 0);
  append32(strh, 0);
  append32(strh, 1);   // scale
  append32(strh, 30);  // rate
  append32(strh, 0);
  append32(strh, 1);  // length in frames
  append32(strh, frameBytes);
  append32(strh, 0xFFFFFFFFu);  // default quality
  append32(strh, 0);
  append16(strh, 0);
  append16(strh, 0);
  append16(strh, std::uint16_t(width));
  append16(strh, std::uint16_t(rows));

  platform::AtomicFile out(path);
  if (!out.status()) return false;
  bool ok = false;
  {
    // The inner scope ends the RiffFile before the commit below.
    RiffFile f(std::make_unique<FileStream>(out.fd(), true, false, path));
    auto chunk = [&](FourCC id, const std::uint8_t* data, std::size_t size) {
      return f.createChunk(id).isOk() && f.write({data, size}).isOk() && f.ascend().isOk();
    };
    // The chain stops at the first failure. The two ascends at its end close 'strl' and then
    // 'hdrl'.
    ok = f.createForm(kRiff, fourcc("AVI ")).isOk() && f.createForm(kList, fourcc("hdrl")).isOk() &&
         chunk(fourcc("avih"), avih.data(), avih.size()) && f.createForm(kList, fourcc("strl")).isOk() &&
         chunk(fourcc("strh"), strh.data(), strh.size()) && chunk(fourcc("strf"), format.data(), format.size()) &&
         f.ascend().isOk() && f.ascend().isOk();
    ok = ok && f.createForm(kList, fourcc("movi")).isOk() && chunk(fourcc("00db"), bits.data(), bits.size()) &&
         f.ascend().isOk();
    std::vector<std::uint8_t> idx1;
    append32(idx1, fourcc("00db"));
    append32(idx1, 0x10);  // key frame
    // The form type itself takes 4 bytes, so the header of the first chunk is at 4.
    append32(idx1, 4);     // from the 'movi' form type
    append32(idx1, frameBytes);
    ok = ok && chunk(fourcc("idx1"), idx1.data(), idx1.size()) && f.ascend().isOk();
    // close() stands first so that it runs even when an earlier step failed.
    ok = f.close().isOk() && ok;
  }
  return ok && out.commit().isOk();
}

}  // namespace riff
