#include "apps/vcdforge/build/form2.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>

#include "platform/core/files.h"
#endif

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
  ++waiting_;
  const bool resumed = resumed_.wait(lock, stop, [&] { return !paused_; });
  --waiting_;
  return resumed && !stop.stop_requested();
}

bool ConversionPause::Holding() const {
  std::lock_guard lock(mutex_);
  return paused_ && waiting_ > 0;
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

namespace {

constexpr std::size_t kIovMax = IOV_MAX;
// A whole pack takes two pieces (subheader, pack), a short one a third (zeros).
constexpr std::size_t kBatchSectors = kIovMax / 2;
// What a pack needs in view: itself and the start of the next.
constexpr std::size_t kWindow = kForm2DataSize + 8;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// Reads the input in chunks handed out in file order. Threaded, two threads read ahead into a
// ring of six chunks: reading is the slower half of the copy (the page cache is copied out of
// memory no CPU cache holds), so they share it while the packs are cut and another thread writes.
// Otherwise the caller reads each chunk itself, alternating two buffers that stay in its cache.
class ChunkReader {
 public:
  struct Chunk {
    std::uint8_t* data = nullptr;  // with kWindow bytes of room before it for the last one's end
    std::size_t size = 0;          // short of the chunk size only at the end of the file
    int error = 0;                 // errno of a failed read
    int id = -1;
  };

  ChunkReader(int fd, std::size_t chunkSize, bool threaded) : fd_(fd), chunkSize_(chunkSize), slots_(threaded ? 6 : 2) {
    for (auto& s : slots_) s.buffer.reset(new std::uint8_t[kWindow + chunkSize]);
    if (threaded)
      for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { run(); });
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;
  ~ChunkReader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    threads_.clear();
  }

  std::size_t ChunkSize() const { return chunkSize_; }

  // The next chunk of the file; after a short one, an empty one.
  Chunk Next() {
    std::unique_lock lock(mutex_);
    Slot& s = slots_[next_ % slots_.size()];
    if (threads_.empty()) {
      // The chunk before the last was released when the last was taken.
      if (ended_ || s.state != Slot::free) return {};
      s.seq = toRead_++;
      const auto [size, error] = read(s);
      publish(s, size, error);
    }
    changed_.wait(lock, [&] { return (s.state == Slot::ready && s.seq == next_) || (ended_ && next_ >= toRead_); });
    if (s.state != Slot::ready || s.seq != next_) return {};
    s.state = Slot::taken;
    ++next_;
    return {s.buffer.get() + kWindow, s.size, s.error, int(&s - slots_.data())};
  }

  // Chunk `id` can take the file's next bytes.
  void Release(int id) {
    {
      std::lock_guard lock(mutex_);
      slots_[std::size_t(id)].state = Slot::free;
    }
    changed_.notify_all();
  }

 private:
  struct Slot {
    enum State { free, reading, ready, taken } state = free;
    std::uint64_t seq = 0;
    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Chunks are released in file order, so the slot of the next one frees up in turn.
      changed_.wait(lock,
                    [&] { return stopping_ || (!ended_ && slots_[toRead_ % slots_.size()].state == Slot::free); });
      if (stopping_) return;
      Slot& s = slots_[toRead_ % slots_.size()];
      s.seq = toRead_++;
      s.state = Slot::reading;
      lock.unlock();
      const auto [size, error] = read(s);
      lock.lock();
      publish(s, size, error);
      changed_.notify_all();
    }
  }

  // Reads chunk `s.seq` into its buffer: the bytes read and the errno of a failure.
  std::pair<std::size_t, int> read(Slot& s) const {
    std::size_t have = 0;
    const off_t at = off_t(s.seq * chunkSize_);
    while (have < chunkSize_) {
      const ssize_t r = ::pread(fd_, s.buffer.get() + kWindow + have, chunkSize_ - have, at + off_t(have));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return {have, errno};
      if (r == 0) break;
      have += std::size_t(r);
    }
    return {have, 0};
  }
  void publish(Slot& s, std::size_t size, int error) {
    s.size = size;
    s.error = error;
    s.state = Slot::ready;
    if (size < chunkSize_) ended_ = true;
  }

  const int fd_;
  const std::size_t chunkSize_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t toRead_ = 0, next_ = 0;
  bool ended_ = false, stopping_ = false;
  std::vector<std::jthread> threads_;
};

// Whether three of the cores this process may use are idle now. The threaded conversion needs
// them: on a busy machine its hand-offs and its packs crossing between cores cost more CPU than
// the reading in parallel saves, and it ends later than one thread alone.
bool threeCoresIdle() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  const int cores = CPU_COUNT(&set);
  if (cores < 4) return false;
  // "procs_running": the threads running or ready to run on the whole machine, this one included.
  std::FILE* f = std::fopen("/proc/stat", "re");
  if (!f) return false;
  char line[256];
  long running = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "procs_running %ld", &running) == 1) break;
  std::fclose(f);
  return running > 0 && cores - running >= 3;
}

// Sectors on their way to the file, each its subheader and where its pack was read.
struct Batch {
  iovec iov[kIovMax];
  std::uint8_t heads[kBatchSectors][8];
  std::size_t nIov = 0, sectors = 0;
  off_t at = 0;
  int release = -1;  // a chunk no later batch takes packs from
};

// Writes batches in order, threaded on a thread of its own while the next ones are cut; a chunk
// goes back to the reader once the batch that took its last packs is out.
class SectorWriter {
 public:
  SectorWriter(int fd, ChunkReader& reader, bool threaded) : fd_(fd), reader_(reader) {
    for (auto& b : batches_) free_.push_back(&b);
    if (threaded) thread_ = std::jthread([this] { run(); });
  }
  SectorWriter(const SectorWriter&) = delete;
  SectorWriter& operator=(const SectorWriter&) = delete;
  ~SectorWriter() { Finish(true); }

  // An empty batch; nullptr once a write failed.
  Batch* Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || error_ != 0; });
    if (error_ != 0) return nullptr;
    Batch* b = free_.back();
    free_.pop_back();
    b->nIov = b->sectors = 0;
    b->release = -1;
    return b;
  }
  void Submit(Batch* b) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(b);
    }
    if (thread_.joinable())
      changed_.notify_all();
    else
      writeNext();
  }
  // The errno of the first failed write, else 0.
  int Error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  // Writes what was given (drops what is not written yet when `abandon`) and ends the thread.
  int Finish(bool abandon) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      abandon_ = abandon_ || abandon;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
      }
      writeNext();
    }
  }

  // Writes the first batch waiting (none after a failed write, or when abandoned).
  void writeNext() {
    Batch* b = nullptr;
    bool skip = false;
    {
      std::lock_guard lock(mutex_);
      b = queue_.front();
      queue_.pop_front();
      skip = error_ != 0 || abandon_;
    }
    const int e = skip ? 0 : write(*b);
    if (b->release >= 0) reader_.Release(b->release);
    {
      std::lock_guard lock(mutex_);
      if (e != 0 && error_ == 0) error_ = e;
      free_.push_back(b);
    }
    changed_.notify_all();
  }

  int write(Batch& b) {
    iovec* iov = b.iov;
    std::size_t n = b.nIov;
    off_t at = b.at;
    while (n > 0) {
      const ssize_t w = ::pwritev(fd_, iov, int(n), at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      at += w;
      for (std::size_t left = std::size_t(w); left > 0;) {
        if (iov->iov_len <= left) {
          left -= iov->iov_len;
          ++iov;
          --n;
        } else {
          iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
          iov->iov_len -= left;
          left = 0;
        }
      }
    }
    return 0;
  }

  const int fd_;
  ChunkReader& reader_;
  Batch batches_[4];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> queue_;
  std::vector<Batch*> free_;
  bool done_ = false, abandon_ = false;
  int error_ = 0;
  std::jthread thread_;
};

// Where the pack at `d` ends (0: no next pack start in reach) and where its first sequence end
// code begins (npos: none), from one pass over the 00 00 01 prefixes within `avail` bytes: a
// pack start counts from offset 1 up to just past a whole sector's data.
struct PackCodes {
  std::size_t len = 0;
  std::size_t seqEnd = std::string_view::npos;
};
PackCodes scanPack(const std::uint8_t* d, std::size_t avail) {
  PackCodes c;
  if (avail < 4) return c;
  const std::size_t end = std::min(avail, kForm2DataSize + 4) - 3;
  auto at = [&](std::size_t k) {
    if (d[k] != 0 || d[k + 1] != 0) return false;
    if (d[k + 3] == 0xBA && k > 0) {
      c.len = k;
      return true;
    }
    if (d[k + 3] == 0xB7 && c.seqEnd == std::string_view::npos) c.seqEnd = k;
    return false;
  };
  std::size_t j = 0;
#ifdef __SSE2__
  // Sixteen places a look, each a whole 00 00 01 prefix: a lone 01 is common in the packs' data.
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  auto load = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)); };
  for (; j + 16 <= end; j += 16) {
    const __m128i prefix =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(j), zero), _mm_cmpeq_epi8(load(j + 1), zero)),
                      _mm_cmpeq_epi8(load(j + 2), one));
    for (auto m = unsigned(_mm_movemask_epi8(prefix)); m != 0; m &= m - 1)
      if (at(j + std::size_t(__builtin_ctz(m)))) return c;
  }
#endif
  for (; j < end; ++j)
    if (d[j + 2] == 1 && at(j)) return c;
  return c;
}

platform::Result convertMpeg(const std::filesystem::path& in, const std::filesystem::path& out,
                             const Form2Target& target, const ConversionRun& run, std::size_t chunkSize,
                             bool threaded) {
  std::atomic<int>* percent = run.percent;
  platform::UniqueFd opened;
  if (platform::Result r = platform::openRegularFile(in, O_RDONLY, opened); !r) return r;
  const int ifd = opened.release();
  const int ofd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (ofd < 0) {
    const int e = errno;
    ::close(ifd);
    return platform::Result::ioError(out.string(), e);
  }
  const off_t inSize = ::lseek(ifd, 0, SEEK_END);

  platform::Result result;
  // The writer ends first: it hands chunks back to the reader.
  std::optional<ChunkReader> reader;
  std::optional<SectorWriter> writer;
  try {
    reader.emplace(ifd, std::max(chunkSize, kWindow), threaded);
    writer.emplace(ofd, *reader, threaded);
  } catch (const std::system_error& e) {
    writer.reset();
    reader.reset();
    return finish(ifd, ofd, out, platform::Result::error(platform::Errc::noMemory, e.what()), percent);
  }
  std::uint32_t index = 0;
  auto fail = [&](const platform::Result& r) {
    if (result.isOk()) result = r;
    return false;
  };
  auto writeFailed = [&] { return fail(platform::Result::ioError(out.string(), writer->Error())); };
  Batch* batch = writer->Take();
  batch->at = 0;
  // Hands the batch to the writer and starts the next one behind it.
  auto flush = [&]() {
    const off_t next = batch->at + off_t(batch->sectors * kForm2SectorSize);
    writer->Submit(batch);
    batch = writer->Take();
    if (!batch) return writeFailed();
    batch->at = next;
    return true;
  };
  static const std::uint8_t zeros[kForm2DataSize] = {};
  // The subheader the next sector starts from: the stream's kind carries over between packs.
  std::uint8_t head[4] = {};
  auto slot = [&]() {
    std::uint8_t* s = batch->heads[batch->sectors];
    std::memcpy(s, head, 4);
    return s;
  };
  auto addIov = [&](const std::uint8_t* p, std::size_t n) {
    batch->iov[batch->nIov++] = {const_cast<std::uint8_t*>(p), n};
  };
  // `s` came from slot(); `data` (`n` bytes) stays in place until the batch is written.
  auto put = [&](std::uint8_t* s, const std::uint8_t* data, std::size_t n) {
    if (!proceed(run)) return fail(platform::Result::canceled());
    std::memcpy(s + 4, s, 4);
    addIov(s, 8);
    if (n > 0) addIov(data, n);
    if (n < kForm2DataSize) addIov(zeros, kForm2DataSize - n);
    ++index;
    return (++batch->sectors < kBatchSectors && batch->nIov + 3 <= kIovMax) || flush();
  };
  auto putEmpty = [&]() { return put(slot(), nullptr, 0); };
  const int lead = target.segment ? 0 : kTrackLeadSectors;
  const std::uint64_t total =
      std::uint64_t(std::max<off_t>(inSize, 0)) / kForm2DataSize + lead + (target.segment ? 0 : kTrackTailSectors);
  auto progress = [&] {
    if (!percent) return;
    const std::uint64_t p = total ? std::min<std::uint64_t>(100, 100ull * index / total) : 0;
    percent->store(static_cast<int>(p));
  };

  head[0] = target.segment ? 1 : target.fileNumber;
  head[2] = target.segment ? 0 : 0x60;
  bool ok = true;
  for (int i = 0; ok && i < lead; ++i) ok = putEmpty();

  // The input in view from `cur` to `end`: at least a whole pack and the start of the next
  // until the file ends. What is left of a chunk moves to the room before the next one.
  int chunkId = -1;
  std::uint8_t *cur = nullptr, *end = nullptr;
  bool eof = false, started = false;
  auto fill = [&]() {
    if (std::size_t(end - cur) >= kWindow || eof) return;
    const ChunkReader::Chunk next = reader->Next();
    if (next.error != 0) {
      fail(platform::Result::ioError(in.string(), next.error));
      return;
    }
    const std::size_t left = std::size_t(end - cur);
    if (!next.data) {
      eof = true;
      return;
    }
    if (left > 0) std::memcpy(next.data - left, cur, left);
    if (chunkId >= 0) {
      batch->release = chunkId;
      if (!flush()) return;
    }
    chunkId = next.id;
    cur = next.data - left;
    end = next.data + next.size;
    eof = next.size < reader->ChunkSize();
  };
  std::uint32_t lastAudio = 0, lastVideo = 0, lastPack = 0;
  bool packed = false;
  while (ok && result.isOk()) {
    fill();
    if (!result.isOk()) break;
    const std::size_t avail = std::size_t(end - cur);
    if (!started) {
      // Whatever comes before the first pack is not part of the stream.
      std::size_t p = 0;
      while (p + 4 <= avail && !startCode(cur + p, 0xBA)) ++p;
      if (p + 4 > avail) {
        if (eof) break;
        cur += p;
        continue;
      }
      cur += p;
      started = true;
      continue;
    }
    if (avail == 0) break;
    std::uint8_t* const data = cur;
    // The pack runs to the next pack start; a pack at full length followed by zeros ends there,
    // and the zeros make sectors of their own.
    const PackCodes codes = scanPack(data, avail);
    std::size_t len = codes.len;
    if (len == 0) {
      if (avail <= kForm2DataSize) {
        len = avail;
      } else if (avail >= kForm2DataSize + 4 &&
                 std::all_of(data + kForm2DataSize, data + kForm2DataSize + 4, [](std::uint8_t b) { return b == 0; })) {
        len = kForm2DataSize;
      } else {
        fail(platform::Result::error(platform::Errc::corrupt,
                                     in.string() + ": a pack is longer than a Video CD sector holds"));
        break;
      }
    }
    const bool seqEnd = len >= 4 && codes.seqEnd != std::string_view::npos && codes.seqEnd + 4 <= len;
    std::uint8_t* sector = slot();
    sector[1] = 1;
    const PackKind kind = classify(sector, data, len, index);
    if (kind == PackKind::audio) lastAudio = index;
    if (kind == PackKind::video) lastVideo = index;
    sector[2] &= 0x7E;
    if (seqEnd) sector[2] |= 0x01;
    cur += len;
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
  const bool whole = ok && result.isOk();
  if (whole) writer->Submit(batch);
  if (const int e = writer->Finish(!whole); e != 0) fail(platform::Result::ioError(out.string(), e));
  writer.reset();
  reader.reset();
  // Marks written sectors' subheaders with `bits`.
  auto mark = [&](std::uint32_t k, std::uint8_t bits) {
    if (!result.isOk()) return;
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

}  // namespace

platform::Result ConvertMpegToForm2(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const Form2Target& target, const ConversionRun& run) {
  return convertMpeg(in, out, target, run, kChunkSize, threeCoresIdle());
}

namespace detail {
platform::Result ConvertMpegToForm2(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const Form2Target& target, std::size_t chunkSize, bool threaded,
                                    const ConversionRun& run) {
  return convertMpeg(in, out, target, run, chunkSize, threaded);
}
}  // namespace detail

platform::Result ConvertCdxaFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Form2Target& target, const ConversionRun& run) {
  std::atomic<int>* percent = run.percent;
  constexpr std::size_t kRaw = 2352, kHeader = 44, kSubheader = 16;
  platform::UniqueFd opened;
  if (platform::Result r = platform::openRegularFile(in, O_RDONLY, opened); !r) return r;
  const int ifd = opened.release();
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
