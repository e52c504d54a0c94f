#include "vcdforge/build/form2.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace vcdforge {
namespace {

constexpr std::uint32_t kVcdMuxRate = 3528;
constexpr std::uint8_t kVcdRateBytes[3] = {0x80, 0x1B, 0x91};

bool startCode(const std::uint8_t* p, std::uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

std::uint32_t rate22(const std::uint8_t* p) {
  return std::uint32_t(p[0] & 0x7F) << 15 | std::uint32_t(p[1]) << 7 | std::uint32_t(p[2]) >> 1;
}
void fixRate(std::uint8_t* p) {
  if (rate22(p) != kVcdMuxRate) std::memcpy(p, kVcdRateBytes, 3);
}

// Writes all of `n` bytes at `offset`.
bool writeAt(int fd, const std::uint8_t* data, std::size_t n, off_t offset) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
    offset += w;
  }
  return true;
}

// The offset of the first 00 00 01 `id` that begins at or after `from` and within `limit` bytes
// of `d` (the code itself may end beyond `limit`, inside `size`); 0 when there is none. The rare
// last byte is looked for first.
std::size_t findCode(const std::uint8_t* d, std::size_t from, std::size_t limit, std::size_t size, std::uint8_t id) {
  const std::size_t end = std::min(limit + 3, size);
  for (std::size_t k = from + 3; k < end;) {
    const void* hit = std::memchr(d + k, id, end - k);
    if (!hit) return 0;
    k = std::size_t(static_cast<const std::uint8_t*>(hit) - d);
    if (d[k - 3] == 0 && d[k - 2] == 0 && d[k - 1] == 1) return k - 3;
    ++k;
  }
  return 0;
}

bool proceed(const ConversionRun& run) {
  if (run.pause) return run.pause->Proceed(run.stop);
  return !run.stop.stop_requested();
}

// Closes both files; a converted file that is not whole is removed. No sync: the file is a
// temporary one discforge reads back at once, and a crash loses the creation with it.
platform::Result finish(int ifd, int ofd, const std::filesystem::path& out, platform::Result result,
                        std::atomic<int>* percent) {
  if (::close(ofd) != 0 && result.isOk()) result = platform::Result::ioError(out.string(), errno);
  ::close(ifd);
  if (!result.isOk()) {
    std::error_code ec;
    std::filesystem::remove(out, ec);
  } else if (percent) {
    percent->store(100);
  }
  return result;
}

}  // namespace

void ConversionPause::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void ConversionPause::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  resumed_.notify_all();
}

bool ConversionPause::Proceed(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return resumed_.wait(lock, stop, [&] { return !paused_; }) && !stop.stop_requested();
}

namespace {

// ClassifyPack with the subheader `s` apart from the pack `d`.
PackKind classify(std::uint8_t* s, std::uint8_t* d, std::size_t n, std::uint32_t index) {
  std::size_t at = 0;
  int id = -1;
  if (n >= 12 && startCode(d, 0xBA)) {
    const std::uint64_t scr = std::uint64_t(d[4] >> 1 & 7) << 30 | std::uint64_t(d[5]) << 22 |
                              std::uint64_t(d[6] >> 1) << 15 | std::uint64_t(d[7]) << 7 | (d[8] >> 1);
    const std::uint64_t f = std::uint64_t{index} * 1200;
    if ((scr & 0xFFFFFFFFu) != (f & 0xFFFFFFFFu)) {
      d[4] = static_cast<std::uint8_t>((d[4] & 0xF0) | (f >> 30 & 7) << 1 | 1);
      d[5] = static_cast<std::uint8_t>(f >> 22);
      d[6] = static_cast<std::uint8_t>((f >> 15 & 0x7F) << 1 | 1);
      d[7] = static_cast<std::uint8_t>(f >> 7);
      d[8] = static_cast<std::uint8_t>((f & 0x7F) << 1 | 1);
    }
    fixRate(d + 9);
    at = 12;
  }
  if (n >= at + 13 && startCode(d + at, 0xBB)) {
    fixRate(d + at + 6);
    id = d[at + 12];
  } else {
    for (std::size_t p = at; p + 16 < n; ++p)
      if (d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1) {
        id = d[p + 3];
        break;
      }
  }
  if (id < 0xB0 || id >= 0xF0) return PackKind::other;
  if (id == 0xBE) {
    s[2] = 0x62;
    s[3] = 0x1F;
    return PackKind::other;
  }
  if (id >= 0xE0) {
    s[2] = 0x62;
    s[3] = id == 0xE1 ? 0x1F : id == 0xE2 ? 0x3F : 0x0F;
    if (id == 0xE1) s[1] = 2;
    if (id == 0xE2) s[1] = 3;
    return PackKind::video;
  }
  if (id >= 0xC0) {
    s[2] = 0x64;
    s[3] = 0x7F;
    return PackKind::audio;
  }
  return PackKind::other;
}

}  // namespace

PackKind ClassifyPack(std::uint8_t* s, std::size_t n, std::uint32_t index) { return classify(s, s + 8, n, index); }

platform::Result ConvertMpegToForm2(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const Form2Target& target, const ConversionRun& run) {
  std::atomic<int>* percent = run.percent;
  const int ifd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (ifd < 0) return platform::Result::ioError(in.string(), errno);
  const int ofd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (ofd < 0) {
    const int e = errno;
    ::close(ifd);
    return platform::Result::ioError(out.string(), e);
  }
  const off_t inSize = ::lseek(ifd, 0, SEEK_END);
  ::lseek(ifd, 0, SEEK_SET);

  platform::Result result;
  std::uint32_t index = 0;
  auto fail = [&](const platform::Result& r) {
    if (result.isOk()) result = r;
    return false;
  };
  // Sectors go out with one pwritev a batch straight from where their packs were read: each is
  // its subheader from `heads` and the pack (zeros after a short one), so the data is copied
  // once in memory on its way, by the kernel. Measured and no faster: a mapped input (the write
  // faults in and copies each 4 KiB user page), a writing thread (the packs cross between cores,
  // and the file takes one write at a time) and one pass for both codes in place of memchr's two.
  constexpr std::size_t kIovMax = IOV_MAX;
  constexpr std::size_t kBatchSectors = kIovMax / 3;
  static const std::uint8_t zeros[kForm2DataSize] = {};
  std::uint8_t heads[kBatchSectors][8];
  iovec iov[kIovMax];
  std::size_t inBatch = 0, nIov = 0;
  off_t batchAt = 0;
  auto flush = [&]() {
    std::size_t first = 0;
    while (first < nIov) {
      const ssize_t w = ::pwritev(ofd, iov + first, int(std::min(nIov - first, kIovMax)), batchAt);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        nIov = inBatch = 0;
        return fail(platform::Result::ioError(out.string(), w < 0 ? errno : EIO));
      }
      batchAt += w;
      for (std::size_t left = std::size_t(w); left > 0;) {
        if (iov[first].iov_len <= left) {
          left -= iov[first++].iov_len;
        } else {
          iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
          iov[first].iov_len -= left;
          left = 0;
        }
      }
    }
    nIov = inBatch = 0;
    return true;
  };
  // The subheader the next sector starts from: the stream's kind carries over between packs.
  std::uint8_t head[4] = {};
  auto slot = [&]() {
    std::uint8_t* s = heads[inBatch];
    std::memcpy(s, head, 4);
    return s;
  };
  auto addIov = [&](const std::uint8_t* p, std::size_t n) {
    iov[nIov++] = {const_cast<std::uint8_t*>(p), n};
  };
  // `s` came from slot(); `data` (`n` bytes) stays in place until the batch is written.
  auto put = [&](std::uint8_t* s, const std::uint8_t* data, std::size_t n) {
    if (!proceed(run)) return fail(platform::Result::canceled());
    std::memcpy(s + 4, s, 4);
    addIov(s, 8);
    if (n > 0) addIov(data, n);
    if (n < kForm2DataSize) addIov(zeros, kForm2DataSize - n);
    ++index;
    return ++inBatch < kBatchSectors || flush();
  };
  auto putEmpty = [&]() { return put(slot(), nullptr, 0); };
  const int lead = target.segment ? 0 : kTrackLeadSectors;
  const std::uint64_t total = std::uint64_t(std::max<off_t>(inSize, 0)) / kForm2DataSize + lead +
                              (target.segment ? 0 : kTrackTailSectors);
  auto progress = [&] {
    if (!percent) return;
    const std::uint64_t p = total ? std::min<std::uint64_t>(100, 100ull * index / total) : 0;
    percent->store(static_cast<int>(p));
  };

  head[0] = target.segment ? 1 : target.fileNumber;
  head[2] = target.segment ? 0 : 0x60;
  bool ok = true;
  for (int i = 0; ok && i < lead; ++i) ok = putEmpty();

  // The input in a window that always holds a whole pack and the start of the next, read a
  // megabyte at a time.
  constexpr std::size_t kWindow = kForm2DataSize + 8;
  constexpr std::size_t kRead = std::size_t{1} << 20;
  const std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kRead + kWindow]);
  std::size_t have = 0, pos = 0;
  bool eof = false, started = false;
  std::uint32_t lastAudio = 0, lastVideo = 0, lastPack = 0;
  bool packed = false;
  auto fill = [&](std::size_t want) {
    if (have - pos >= want || eof) return;
    if (!flush()) return;
    std::memmove(buf.get(), buf.get() + pos, have - pos);
    have -= pos;
    pos = 0;
    while (!eof && have < want) {
      const ssize_t r = ::read(ifd, buf.get() + have, kRead + kWindow - have);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) fail(platform::Result::ioError(in.string(), errno));
      if (r <= 0) eof = true;
      else have += static_cast<std::size_t>(r);
    }
  };
  while (ok && result.isOk()) {
    fill(kWindow);
    if (!result.isOk()) break;
    const std::size_t avail = have - pos;
    if (!started) {
      // Whatever comes before the first pack is not part of the stream.
      std::size_t p = 0;
      while (p + 4 <= avail && !startCode(buf.get() + pos + p, 0xBA)) ++p;
      if (p + 4 > avail) {
        if (eof) break;
        pos += p;
        continue;
      }
      pos += p;
      started = true;
      continue;
    }
    if (avail == 0) break;
    const std::uint8_t* d = buf.get() + pos;
    // The pack runs to the next pack start; a pack at full length followed by zeros ends there,
    // and the zeros make sectors of their own.
    std::size_t len = avail >= 4 ? findCode(d, 1, std::min(avail, kForm2DataSize + 4) - 3, avail, 0xBA) : 0;
    if (len == 0) {
      if (avail <= kForm2DataSize) {
        len = avail;
      } else if (avail >= kForm2DataSize + 4 && std::all_of(d + kForm2DataSize, d + kForm2DataSize + 4,
                                                            [](std::uint8_t b) { return b == 0; })) {
        len = kForm2DataSize;
      } else {
        fail(platform::Result::error(platform::Errc::corrupt,
                                     in.string() + ": a pack is longer than a Video CD sector holds"));
        break;
      }
    }
    std::uint8_t* const data = buf.get() + pos;
    const bool seqEnd = len >= 4 && (startCode(d, 0xB7) || findCode(d, 0, len - 3, len, 0xB7));
    std::uint8_t* sector = slot();
    sector[1] = 1;
    const PackKind kind = classify(sector, data, len, index);
    if (kind == PackKind::audio) lastAudio = index;
    if (kind == PackKind::video) lastVideo = index;
    sector[2] &= 0x7E;
    if (seqEnd) sector[2] |= 0x01;
    pos += len;
    std::memcpy(head, sector, 4);
    lastPack = index;
    packed = true;
    ok = put(sector, data, len);
    progress();
  }

  if (ok && result.isOk() && !target.segment) {
    head[0] = target.fileNumber;
    head[1] = head[3] = 0;
    head[2] = 0x60;
    for (int i = 0; ok && i < kTrackTailSectors - 1; ++i) ok = putEmpty();
    head[2] = 0xE0;
    if (ok) ok = putEmpty();
  }
  if (ok && result.isOk()) ok = flush();
  // Marks written sectors' subheaders with `bits`.
  auto mark = [&](std::uint32_t k, std::uint8_t bits) {
    if (!ok || !result.isOk()) return;
    std::uint8_t head[8];
    const off_t at = off_t(k) * off_t(kForm2SectorSize);
    if (::pread(ofd, head, 8, at) != 8) {
      fail(platform::Result::ioError(out.string(), EIO));
      return;
    }
    if ((head[2] & bits) == bits) return;
    head[2] |= bits;
    head[6] |= bits;
    if (!writeAt(ofd, head, 8, at)) fail(platform::Result::ioError(out.string(), errno ? errno : EIO));
  };
  // A segment's last sector ends it; the last audio and video sectors end their records.
  if (target.segment && packed) mark(lastPack, 0x80);
  for (std::uint32_t k : {lastAudio, lastVideo})
    if (k != 0) mark(k, 0x01);
  if (result.isOk() && index == static_cast<std::uint32_t>(lead + (target.segment ? 0 : kTrackTailSectors)))
    fail(platform::Result::error(platform::Errc::corrupt, in.string() + ": no MPEG pack in the file"));
  return finish(ifd, ofd, out, result, percent);
}

platform::Result ConvertCdxaFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Form2Target& target, const ConversionRun& run) {
  std::atomic<int>* percent = run.percent;
  constexpr std::size_t kRaw = 2352, kHeader = 44, kSubheader = 16;
  const int ifd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (ifd < 0) return platform::Result::ioError(in.string(), errno);
  const off_t inSize = ::lseek(ifd, 0, SEEK_END);
  std::uint8_t header[kHeader];
  if (::pread(ifd, header, kHeader, 0) != static_cast<ssize_t>(kHeader) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "CDXA", 4) != 0) {
    ::close(ifd);
    return platform::Result::error(platform::Errc::corrupt, in.string() + ": not a RIFF CDXA file");
  }
  const int ofd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (ofd < 0) {
    const int e = errno;
    ::close(ifd);
    return platform::Result::ioError(out.string(), e);
  }
  platform::Result result;
  const std::uint64_t total = static_cast<std::uint64_t>(inSize - off_t(kHeader)) / kRaw;
  std::uint8_t raw[kRaw];
  for (std::uint64_t k = 0; k < total; ++k) {
    if (::pread(ifd, raw, kRaw, off_t(kHeader + k * kRaw)) != static_cast<ssize_t>(kRaw)) {
      result = platform::Result::ioError(in.string(), errno ? errno : EIO);
      break;
    }
    if (!proceed(run)) {
      result = platform::Result::canceled();
      break;
    }
    if (!target.segment) raw[16] = raw[20] = target.fileNumber;
    if (!writeAt(ofd, raw + kSubheader, kForm2SectorSize, off_t(k * kForm2SectorSize))) {
      result = platform::Result::ioError(out.string(), errno ? errno : EIO);
      break;
    }
    if (percent) percent->store(static_cast<int>(100 * k / total));
  }
  if (result.isOk() && total == 0)
    result = platform::Result::error(platform::Errc::corrupt, in.string() + ": no sector in the file");
  return finish(ifd, ofd, out, result, percent);
}

}  // namespace vcdforge
