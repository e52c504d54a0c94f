/*
 * Gathers size, rates, picture count and audio format from an MPEG-1 stream in one forward pass,
 * without seeking. parse peeks at the first bytes, then stacks the sources: the raw input,
 * SectorSource for CD sectors, Chain to replay the peeked bytes, and Reader for buffering. The
 * first start code or audio sync decides how Demuxer goes on, and it feeds payload to VideoScanner
 * and AudioScanner, which fill the one shared MpegInfo. Both scanners keep state between calls, so
 * a header split across packets or buffers is still found. Duration and stream count are set last,
 * once the pass has ended.
 */
#include "formats/media/mpeg_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "platform/core/files.h"

namespace media {

namespace {

// ---- byte sources

class Source {
 public:
  virtual ~Source() = default;
  // May return fewer than n bytes before the end; only 0 means the end. Callers that need an exact
  // amount therefore loop.
  virtual std::size_t read(std::uint8_t* into, std::size_t n) = 0;
};

class FileSource : public Source {
 public:
  explicit FileSource(std::ifstream& in) : in_(in) {}
  std::size_t read(std::uint8_t* into, std::size_t n) override {
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
    // A short last block sets the stream's fail state, but gcount still tells how many bytes
    // arrived. Later reads then give 0.
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream& in_;
};

class MemorySource : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t read(std::uint8_t* into, std::size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap. At the end n becomes 0 and the
    // copy is skipped.
    n = std::min(n, b_.size() - pos_);
    if (n) std::memcpy(into, b_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// The payload of raw CD sectors: Form 2 sectors carry 2324 bytes, Form 1 sectors 2048, both after
// the 12-byte sync, the 4-byte header and the 8-byte subheader. A torn last sector is dropped.
constexpr std::size_t kRawSector = 2352;
constexpr std::size_t kCdxaHeader = 44;

class SectorSource : public Source {
 public:
  explicit SectorSource(Source& raw) : raw_(raw) {}
  std::size_t read(std::uint8_t* into, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      // Both start at 0, so the first read fetches a sector. A read can span sectors: 4096 bytes
      // from Form 2 sectors take 2324 from one and 1772 from the next.
      if (at_ == payload_) {
        if (!nextSector()) break;
      }
      const std::size_t take = std::min(n - done, payload_ - at_);
      std::memcpy(into + done, sector_ + 24 + at_, take);
      at_ += take;
      done += take;
    }
    return done;
  }

 private:
  bool nextSector() {
    std::size_t got = 0;
    while (got < kRawSector) {
      const std::size_t r = raw_.read(sector_ + got, kRawSector - got);
      if (r == 0) return false;
      got += r;
    }
    // Byte 18 is the submode byte of the subheader, and its 0x20 bit marks Form 2. The larger
    // payload ends at 24 + 2324 = 2348, still inside the sector.
    payload_ = (sector_[18] & 0x20) ? 2324 : 2048;
    at_ = 0;
    return true;
  }
  Source& raw_;
  std::uint8_t sector_[kRawSector] = {};
  std::size_t payload_ = 0, at_ = 0;
};

// Buffered reading with a byte at a time where the syntax needs it.
class Reader {
 public:
  explicit Reader(Source& s) : s_(s), buf_(64 * 1024) {}
  // Returns an int so that -1 for the end stays distinct from the byte 0xFF.
  int get() {
    if (pos_ == len_ && !fill()) return -1;
    return buf_[pos_++];
  }
  // Up to n bytes handed to `take` in pieces; answers how many came.
  template <typename F>
  std::size_t pass(std::size_t n, F&& take) {
    std::size_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !fill()) break;
      const std::size_t k = std::min(n - done, len_ - pos_);
      take(buf_.data() + pos_, k);
      pos_ += k;
      done += k;
    }
    return done;
  }
  // Skipping still reads the bytes through the buffer, and a result below n means the source ended
  // first.
  std::size_t skip(std::size_t n) {
    return pass(n, [](const std::uint8_t*, std::size_t) {});
  }

 private:
  bool fill() {
    len_ = s_.read(buf_.data(), buf_.size());
    pos_ = 0;
    return len_ != 0;
  }
  Source& s_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

// ---- elementary streams

class VideoScanner {
 public:
  void feed(const std::uint8_t* p, std::size_t n, MpegInfo& info) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = p[i];
      if (capture_ > 0) {
        // capture_ is set to 8 on the 0xB3 byte itself, so the next byte lands in seq_[0] and the
        // eighth in seq_[7].
        seq_[8 - capture_] = b;
        if (--capture_ == 0) takeSequence(info);
      }
      window_ = window_ << 8 | b;
      if ((window_ & 0xFFFFFF00u) != 0x00000100u) continue;
      if (b == 0x00) {
        ++info.pictures;
      } else if (b == 0xB3 && !haveSequence_) {
        capture_ = 8;
      }
    }
  }

 private:
  void takeSequence(MpegInfo& info) {
    // Two 12-bit numbers share three bytes: 16 00 F0 (hex) gives 0x160 = 352 by 0x0F0 = 240.
    const int width = seq_[0] << 4 | seq_[1] >> 4;
    const int height = (seq_[1] & 0x0F) << 8 | seq_[2];
    const std::uint32_t rate = MpegPictureRate(seq_[3] & 0x0F);
    if (width == 0 || height == 0 || rate == 0) return;  // not a sequence header after all
    haveSequence_ = true;
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    info.frameRate = rate;
    // 18 bits in units of 400 bit/s: bytes 02 CE C0 give 2048 + 824 + 3 = 2875, or 1150000 bit/s.
    // All ones means a variable rate and is reported as 0.
    const std::uint32_t bitRate = std::uint32_t(seq_[4]) << 10 | std::uint32_t(seq_[5]) << 2 | seq_[6] >> 6;
    info.videoBitRate = bitRate == 0x3FFFF ? 0 : bitRate * 400;
  }
  // Starts as all ones because zeros would count as part of a start code prefix before three real
  // bytes had come.
  std::uint32_t window_ = 0xFFFFFFFFu;
  std::uint8_t seq_[8] = {};
  int capture_ = 0;
  bool haveSequence_ = false;
};

// The first frame header of MPEG-1 audio: sync, layer, bit rate, sampling rate and mode.
class AudioScanner {
 public:
  void feed(const std::uint8_t* p, std::size_t n, MpegInfo& info) {
    for (std::size_t i = 0; i < n && !found_; ++i) {
      window_ = window_ << 8 | p[i];
      found_ = take(window_, info);
    }
  }

 private:
  static bool take(std::uint32_t h, MpegInfo& info) {
    static constexpr std::uint16_t kRates[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};     // Layer III
    static constexpr std::uint32_t kSampling[4] = {44100, 48000, 32000, 0};
    if ((h & 0xFFF80000u) != 0xFFF80000u) return false;  // sync and MPEG-1
    const int layerBits = (h >> 17) & 3;
    const int rateIndex = (h >> 12) & 15;
    const int sampling = (h >> 10) & 3;
    // Besides refusing reserved values, this keeps the table lookup in range: layerBits 0 would
    // make layer 4. As an example, FF FB 90 00 gives Layer III, rate index 9 for 128000 bit/s, and
    // 44100 Hz.
    if (layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampling == 3) return false;
    const int layer = 4 - layerBits;  // 1, 2 or 3
    info.audioBitRate = std::uint32_t(kRates[layer - 1][rateIndex]) * 1000;
    info.audioSampleRate = kSampling[sampling];
    const int mode = (h >> 6) & 3;
    info.audioChannelMode = mode == 3 ? 1 : mode == 2 ? 3 : 2;
    return true;
  }
  std::uint32_t window_ = 0;
  bool found_ = false;
};

// ---- program streams

class Demuxer {
 public:
  Demuxer(Reader& r, MpegInfo& info) : r_(r), info_(info) {}

  // Reads from just after the first start code's prefix; `code` is its fourth byte.
  void run(int code) {
    while (code >= 0) {
      if (code == 0xBA) {
        info_.system = true;
        if (!skipPack()) break;
      } else if (code >= 0xBB) {
        // The system header 0xBB also begins with a two-byte length, so packet can step over it.
        // The end code 0xB9 matches neither branch and the scan simply continues.
        if (!packet(code)) break;
      }
      code = nextStartCode();
    }
  }

  void elementaryVideo() {
    // parse has already consumed these four bytes, so they are replayed for the scanner to
    // recognise the sequence header. The rest is read to the end, since the pictures are counted.
    static const std::uint8_t prefix[4] = {0, 0, 1, 0xB3};
    video_.feed(prefix, 4, info_);
    r_.pass(SIZE_MAX, [&](const std::uint8_t* p, std::size_t n) { video_.feed(p, n, info_); });
    streams_.insert(0xE0);
  }

  void elementaryAudio(const std::uint8_t* head, std::size_t n) {
    audio_.feed(head, n, info_);
    // One frame header is enough, so the search stops after 4096 bytes more.
    r_.pass(4096, [&](const std::uint8_t* p, std::size_t k) { audio_.feed(p, k, info_); });
    if (info_.audioBitRate) streams_.insert(0xC0);
  }

  std::size_t streamCount() const { return streams_.size(); }

 private:
  int nextStartCode() {
    std::uint32_t w = 0xFFFFFFFFu;
    for (;;) {
      const int b = r_.get();
      if (b < 0) return -1;
      w = w << 8 | std::uint32_t(b);
      // Codes below 0xB9 belong to the video layer and are passed over when looking for the next
      // pack or packet.
      if ((w & 0xFFFFFF00u) == 0x00000100u && b >= 0xB9) return b;
    }
  }

  bool skipPack() {
    const int b = r_.get();
    if (b < 0) return false;
    if ((b & 0xC0) == 0x40) {  // MPEG-2: ten bytes, then stuffing
      std::uint8_t rest[9];
      std::size_t got = 0;
      // pass may deliver the nine bytes in two pieces at a buffer's edge, hence the running
      // offset. The low three bits of the last one count the stuffing bytes that follow.
      r_.pass(9, [&](const std::uint8_t* p, std::size_t n) { std::memcpy(rest + got, p, n), got += n; });
      return got == 9 && r_.skip(rest[8] & 7) == std::size_t(rest[8] & 7);
    }
    return r_.skip(7) == 7;
  }

  // False means the source ended early and stops run. A packet with a malformed header is skipped
  // by its length and answers true, so the scan goes on behind it.
  bool packet(int id) {
    const int hi = r_.get(), lo = r_.get();
    if (hi < 0 || lo < 0) return false;
    std::size_t length = std::size_t(hi) << 8 | std::size_t(lo);
    const bool video = id >= 0xE0 && id <= 0xEF;
    const bool audio = id >= 0xC0 && id <= 0xDF;
    if (!video && !audio) return r_.skip(length) == length;
    // The packet header: MPEG-1 stuffing, buffer size and time stamps, or an MPEG-2 PES header.
    int b = 0;
    // Header bytes are charged against length, so parsing cannot run on into the next packet.
    auto next = [&] {
      if (length == 0) return -1;
      --length;
      return r_.get();
    };
    for (int stuffing = 0; (b = next()) == 0xFF && stuffing < 16; ++stuffing) {
    }
    // No length left means the packet held nothing but stuffing, which is no error. If the source
    // ended too, the next start code search notices.
    if (b < 0) return b == -1 && length == 0;
    if ((b & 0xC0) == 0x80) {
      if (next() < 0) return true;
      const int headerLength = next();
      if (headerLength < 0 || std::size_t(headerLength) > length) return r_.skip(length) == length;
      length -= std::size_t(headerLength);
      r_.skip(std::size_t(headerLength));
    } else {
      if ((b & 0xC0) == 0x40) {
        next();
        b = next();
      }
      // b is already the first byte of the time stamps: one stamp takes 5 bytes, leaving 4, and
      // two take 10, leaving 9.
      std::size_t more = (b & 0xF0) == 0x20 ? 4 : (b & 0xF0) == 0x30 ? 9 : 0;
      if (more > length) return r_.skip(length) == length;
      length -= more;
      r_.skip(more);
    }
    // Only the first video and the first audio id are scanned. Bytes of two streams mixed in one
    // window could form false start codes, so the others are just counted.
    if (video && firstVideo_ < 0) firstVideo_ = id;
    if (audio && firstAudio_ < 0) firstAudio_ = id;
    if (length) streams_.insert(id);
    std::size_t passed = 0;
    if (id == firstVideo_) {
      passed = r_.pass(length, [&](const std::uint8_t* p, std::size_t n) { video_.feed(p, n, info_); });
    } else if (id == firstAudio_) {
      passed = r_.pass(length, [&](const std::uint8_t* p, std::size_t n) { audio_.feed(p, n, info_); });
    } else {
      passed = r_.skip(length);
    }
    return passed == length;
  }

  Reader& r_;
  MpegInfo& info_;
  VideoScanner video_;
  AudioScanner audio_;
  int firstVideo_ = -1, firstAudio_ = -1;
  std::set<int> streams_;
};

bool parse(Source& raw, MpegInfo& info, std::string* error) {
  info = MpegInfo{};
  std::uint8_t head[kCdxaHeader];
  std::size_t got = 0;
  while (got < 12) {
    const std::size_t r = raw.read(head + got, 12 - got);
    if (r == 0) break;
    got += r;
  }
  std::unique_ptr<SectorSource> sectors;
  std::unique_ptr<MemorySource> front;
  Source* src = &raw;
  if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "CDXA", 4) == 0) {
    // The rest of the header; the sectors follow it.
    std::size_t rest = 0;
    while (rest < kCdxaHeader - 12) {
      const std::size_t r = raw.read(head + 12 + rest, kCdxaHeader - 12 - rest);
      if (r == 0) break;
      rest += r;
    }
    info.cdxa = true;
    sectors = std::make_unique<SectorSource>(raw);
    src = sectors.get();
    // The RIFF header is not part of the stream, so nothing is replayed and reading starts with
    // the first sector.
    got = 0;
  }
  // What was read ahead goes first.
  class Chain : public Source {
   public:
    Chain(const std::uint8_t* b, std::size_t n, Source& s) : b_(b), n_(n), s_(s) {}
    std::size_t read(std::uint8_t* into, std::size_t n) override {
      // Returns only the replayed bytes even when more were asked for; the next call goes on to
      // the source behind.
      if (at_ < n_) {
        const std::size_t k = std::min(n, n_ - at_);
        std::memcpy(into, b_ + at_, k);
        at_ += k;
        return k;
      }
      return s_.read(into, n);
    }

   private:
    const std::uint8_t* b_;
    std::size_t n_, at_ = 0;
    Source& s_;
  } chain(head, got, *src);
  Reader reader(chain);
  Demuxer demux(reader, info);

  // The stream's kind from its first start code (or audio sync); leading zeros are skipped, as
  // Video CD sectors begin with them before the first pack.
  std::uint32_t w = 0xFFFFFFFFu;
  std::uint8_t first[4];
  int seen = 0;
  for (;;) {
    const int b = reader.get();
    if (b < 0) break;
    first[seen % 4] = std::uint8_t(b);
    ++seen;
    w = w << 8 | std::uint32_t(b);
    if ((w & 0xFFFFFF00u) == 0x00000100u) {
      // 0xB3 is a bare video stream and 0xB9 upwards a program stream. Any other code ends the
      // search with nothing found.
      if (b == 0xB3)
        demux.elementaryVideo();
      else if (b >= 0xB9)
        demux.run(b);
      break;
    }
    // Sync counts only in the very first four bytes, where `first` is still in order. The test is
    // looser than AudioScanner's, which makes the final decision.
    if ((w & 0xFFE00000u) == 0xFFE00000u && seen == 4) {
      const std::uint8_t h[4] = {first[0], first[1], first[2], first[3]};
      demux.elementaryAudio(h, 4);
      break;
    }
    // Zeros may run on: 00 00 00 01 passes, as the three bytes before the 01 are zero. 12 34 56 78
    // stops at its fourth byte.
    if (b != 0 && seen >= 4 && (w >> 8) != 0) break;  // neither zeros nor a start code: not MPEG
  }
  info.streamCount = static_cast<std::uint16_t>(demux.streamCount());
  // Rounded to the nearest millisecond: 300 pictures at 29970 give 10010. The product needs 64
  // bits, as 4295 pictures already exceed 32.
  if (info.frameRate)
    info.durationMs =
        static_cast<std::uint32_t>((std::uint64_t(info.pictures) * 1000000u + info.frameRate / 2) / info.frameRate);
  if (!info.hasVideo() && info.audioBitRate == 0) {
    if (error) *error = "no MPEG-1 video or audio found";
    return false;
  }
  return true;
}

}  // namespace

std::uint32_t MpegPictureRate(int code) {
  // Codes 9 to 15 have no initialiser and so are 0, the same answer as for a code out of range.
  static constexpr std::uint32_t kRates[16] = {0, 23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000};
  return code >= 0 && code < 16 ? kRates[code] : 0;
}

bool ReadMpegInfo(const std::filesystem::path& path, MpegInfo& info, std::string* error) {
  std::ifstream in;
  if (platform::Result r = platform::openRegularStream(path, in); !r) {
    // Cleared here as parse does at its start, so a failed open leaves no values from an earlier
    // file.
    info = MpegInfo{};
    if (error) *error = "cannot open " + r.message();
    return false;
  }
  FileSource src(in);
  return parse(src, info, error);
}

bool ParseMpegInfo(std::span<const std::uint8_t> bytes, MpegInfo& info, std::string* error) {
  MemorySource src(bytes);
  return parse(src, info, error);
}

}  // namespace media
