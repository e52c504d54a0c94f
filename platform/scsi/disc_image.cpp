/*
 * Converts ISO images and BIN/CUE pairs into disc files, and disc files back into BIN/CUE. Input
 * goes through openInput or isoBlocks, is turned into raw 2352-byte sectors, and lands either in a
 * DiscFile or in an AtomicFile. The importers write the sectors first and commit the new
 * description last, so an error on the way returns before the commit. The exporters commit the BIN
 * before they write the sheet that names it. The last two functions only read a DiscDescription
 * and print it as text.
 */
#include "platform/scsi/disc_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/disc_time.h"
#include "platform/core/files.h"
#include "platform/core/unique_fd.h"
#include "platform/scsi/cue_sheet.h"

namespace scsi {
namespace {

constexpr std::size_t kBatch = 256;  // sectors per read and write

// Reads exactly `n` bytes or fails. pread takes its own offset and leaves the descriptor's
// position alone, which lets the threads of writeMode1 share one descriptor. A file that ends
// early is Errc::corrupt, not a short read.
Result readFully(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t n, const std::string& name) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(offset + done));
    // A signal may interrupt the call before any byte has moved; that is no error, so the same
    // range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result::ioError(name, errno);
    if (got == 0) return Result::error(Errc::corrupt, name + ": shorter than expected");
    done += static_cast<std::size_t>(got);
  }
  return Result::ok();
}

// The size comes from the descriptor, not the path, so it belongs to the very file that will be
// read even if the path is replaced meanwhile.
Result openInput(const std::filesystem::path& p, platform::UniqueFd& fd, std::uint64_t& size) {
  if (Result r = platform::openRegularFile(p, O_RDONLY, fd); !r) return r;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Result::ioError(p.string(), errno);
  size = static_cast<std::uint64_t>(st.st_size);
  return Result::ok();
}

// The counterpart of readFully. pwrite does not move the descriptor's position either: threads can
// write their chunks in any order, but a caller that goes on writing at the current position must
// seek first, as exportBinCue does.
Result writeFully(int fd, std::uint64_t offset, const std::uint8_t* from, std::size_t n, const std::string& name) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(fd, from + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno and would make this loop spin, so it is reported as
    // EIO.
    if (put <= 0) return Result::ioError(name, put < 0 ? errno : EIO);
    done += static_cast<std::size_t>(put);
  }
  return Result::ok();
}

// Takes chunks of sectors `put(first, raw)`: `first` counts from the start of the run; called from
// several threads at once, never twice for a sector.
using SectorSink = std::function<Result(std::uint32_t first, std::span<const std::uint8_t> raw)>;

// Encodes `blocks` 2048-byte blocks of `fd` as Mode 1 sectors from `start` on. Encoding costs more
// than moving the bytes, so chunks are shared out to a few threads; each reads, encodes and hands
// on its own chunk.
Result writeMode1(int fd, const std::string& name, std::uint32_t start, std::uint32_t blocks, const SectorSink& put) {
  // Sets the size of each thread's buffers: 512 sectors are 1 MiB of user data and 1,204,224 bytes
  // once encoded.
  constexpr std::uint32_t kChunk = 512;
  // Rounded up so that a remainder gets its own chunk: 1000 blocks make 2 chunks, of 512 and 488.
  const std::uint32_t chunks = (blocks + kChunk - 1) / kChunk;
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex m;
  Result first = Result::ok();
  auto work = [&] {
    std::vector<std::uint8_t> in(std::size_t(kChunk) * kMode1UserSize), out(std::size_t(kChunk) * kRawSectorSize);
    // fetch_add gives each chunk number to one thread only. `failed` is looked at before a number
    // is taken, so after an error no thread starts another chunk once it sees the flag; chunks
    // under way are finished.
    for (std::uint32_t c; !failed.load(std::memory_order_relaxed) && (c = next.fetch_add(1)) < chunks;) {
      // The last chunk may be short: with 1000 blocks, chunk 1 has done = 512 and n = 488.
      const std::uint32_t done = c * kChunk, n = std::min(kChunk, blocks - done);
      Result r = readFully(fd, std::uint64_t(done) * kMode1UserSize, in.data(), std::size_t(n) * kMode1UserSize, name);
      if (r) {
        // A Mode 1 sector carries its own disc address, so `start` is part of the address given to
        // the encoder. The sink below gets `done` without it and decides itself where the run
        // lies.
        for (std::uint32_t i = 0; i < n; ++i)
          encodeSector(
              SectorKind::mode1, static_cast<std::int32_t>(start + done + i),
              std::span<const std::uint8_t>(in.data() + std::size_t(i) * kMode1UserSize, kMode1UserSize),
              std::span<std::uint8_t, kRawSectorSize>(out.data() + std::size_t(i) * kRawSectorSize, kRawSectorSize));
        r = put(done, std::span(out).first(std::size_t(n) * kRawSectorSize));
      }
      if (!r) {
        std::lock_guard lock(m);
        // Only the thread that flips the flag stores its result, so later errors do not replace
        // the one returned.
        if (!failed.exchange(true)) first = r;
      }
    }
  };
  // The calling thread works too, hence one less than the processors and one less than the chunks,
  // and at most 3 helpers. 1000 blocks need 1 helper at most. hardware_concurrency may return 0;
  // raising it to 1 first keeps the unsigned subtraction from wrapping.
  const unsigned helpers =
      std::min({3u, std::max(std::thread::hardware_concurrency(), 1u) - 1, chunks > 0 ? chunks - 1 : 0});
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer hands do the same work
    }
  }
  work();
  // The threads use this function's locals by reference, so they must end before it returns; after
  // the joins `first` can be read without the lock.
  for (std::thread& t : threads) t.join();
  return first;
}

// Sends the sectors to the disc at `start`. The sink runs on several threads, so disc.writeRaw is
// called concurrently here, for ranges that do not overlap.
Result writeMode1(DiscFile& disc, int fd, const std::string& name, std::uint32_t start, std::uint32_t blocks) {
  return writeMode1(fd, name, start, blocks, [&](std::uint32_t first, std::span<const std::uint8_t> raw) {
    return disc.writeRaw(start + first, raw);
  });
}

// Opens the image and counts its blocks. An empty file is refused as well, so callers can rely on
// at least one block.
Result isoBlocks(const std::filesystem::path& iso, platform::UniqueFd& fd, std::uint32_t& blocks) {
  std::uint64_t size = 0;
  if (Result r = openInput(iso, fd, size); !r) return r;
  if (size == 0 || size % kMode1UserSize != 0)
    return Result::error(Errc::invalidArgument, iso.string() + ": size " + std::to_string(size) +
                                                    " is not a whole number of 2048-byte blocks");
  // Compared in 64 bits, before the count is narrowed to 32 below.
  if (size / kMode1UserSize > kMaxCapacity)
    return Result::error(Errc::noSpace, iso.string() + ": larger than any disc");
  blocks = static_cast<std::uint32_t>(size / kMode1UserSize);
  return Result::ok();
}

// A frame count as the mm:ss:ff of a CUE index line. Callers pass positions within the BIN, not
// disc addresses, because CUE indexes count from the start of the file.
std::string msf(std::uint64_t frames) {
  char b[16];
  const platform::Msf m = platform::Msf::fromBlocks(static_cast<std::uint32_t>(frames));
  std::snprintf(b, sizeof b, "%02u:%02u:%02u", unsigned(m.minute), unsigned(m.second), unsigned(m.frame));
  return b;
}

// The sheet's name for a mode. Each is a 2352-byte type since the BIN holds whole raw sectors; the
// kinds of Mode 2 share one name.
const char* modeName(TrackMode m) {
  switch (m) {
    case TrackMode::audio: return "AUDIO";
    case TrackMode::mode1: return "MODE1/2352";
    default: return "MODE2/2352";
  }
}

}  // namespace

Result loadIso(const std::filesystem::path& iso, const std::filesystem::path& discPath, std::uint32_t capacity) {
  platform::UniqueFd fd;
  std::uint32_t blocks = 0;
  if (Result r = isoBlocks(iso, fd, blocks); !r) return r;
  // Checked before the disc is created, so an image that is too large leaves nothing begun.
  if (blocks > capacity) return Result::error(Errc::noSpace, iso.string() + ": larger than the disc");
  DiscFile disc;
  if (Result r = DiscFile::createAside(discPath, capacity, disc); !r) return r;
  if (Result r = writeMode1(disc, fd.get(), iso.string(), 0, blocks); !r) return r;
  DiscDescription d = disc.description();
  // One session with its lead-out right behind the data, and one data track (control 4) from block
  // 0: an image of 1000 blocks gives length 1000 and lead-out 1000.
  d.sessions = {{1, 0, blocks}};
  d.tracks = {{1, 1, TrackMode::mode1, 4, 0, blocks}};
  return disc.commit(d);
}

// Writes into the existing disc file, from its next writable address on. The copy `d` is changed
// only after the sectors are written, and the disc learns of the new session through commit.
Result appendIsoSession(const std::filesystem::path& discPath, const std::filesystem::path& iso) {
  DiscFile disc;
  if (Result r = DiscFile::open(discPath, disc); !r) return r;
  DiscDescription d = disc.description();
  if (d.finalized) return Result::error(Errc::invalidArgument, discPath.string() + ": the disc is finalized");
  // Session and track numbers end at 99 on a CD.
  if (d.sessions.size() >= 99 || d.tracks.size() >= 99)
    return Result::error(Errc::noSpace, discPath.string() + ": no session number left");
  platform::UniqueFd fd;
  std::uint32_t blocks = 0;
  if (Result r = isoBlocks(iso, fd, blocks); !r) return r;
  const std::uint32_t start = d.nextWritable();
  // Widened so that the sum cannot wrap round 32 bits and pass the test.
  if (std::uint64_t(start) + blocks > d.capacity)
    return Result::error(Errc::noSpace, iso.string() + ": does not fit on the disc");
  if (Result r = writeMode1(disc, fd.get(), iso.string(), start, blocks); !r) return r;
  const std::uint8_t session = static_cast<std::uint8_t>(d.sessions.size() + 1);
  // Track numbers run on across sessions: after a last track 3 the new session holds track 4. Only
  // a disc without tracks starts at 1.
  const std::uint8_t track = static_cast<std::uint8_t>(d.tracks.empty() ? 1 : d.tracks.back().number + 1);
  d.sessions.push_back({session, 0, start + blocks});
  d.tracks.push_back({track, session, TrackMode::mode1, 4, start, blocks});
  return disc.commit(d);
}

// Lays the sheet's files end to end on the disc. Frame x of the current file goes to block
// fileBase + shift + x, where `shift` grows with each PREGAP, whose blocks are on the disc but in
// no file. Each pass of the inner loop checks one track, writes its pregap and then its frames,
// and records its entry.
Result loadCue(const std::filesystem::path& cuePath, const std::filesystem::path& discPath, std::uint32_t capacity) {
  platform::UniqueFd cfd;
  std::uint64_t cueSize = 0;
  if (Result r = openInput(cuePath, cfd, cueSize); !r) return r;
  // Checked before the text is allocated, so the size of the file cannot dictate the memory used.
  if (cueSize > kMaxCueBytes)
    return Result::error(Errc::invalidArgument, cuePath.string() + ": too long for a CUE sheet");
  std::string text(cueSize, '\0');
  if (Result r = readFully(cfd.get(), 0, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), cuePath.string());
      !r)
    return r;
  CueSheet sheet;
  if (Result r = parseCue(text, sheet); !r) return Result::error(r.code(), cuePath.string() + ": " + r.message());

  DiscFile disc;
  if (Result r = DiscFile::createAside(discPath, capacity, disc); !r) return r;
  DiscDescription d = disc.description();
  std::uint64_t fileBase = 0;  // disc block of the current file's first frame
  std::uint64_t shift = 0;     // PREGAP blocks inserted so far
  std::vector<std::uint8_t> in(kBatch * kRawSectorSize), out(kBatch * kRawSectorSize);
  bool mode2 = false;
  for (std::size_t f = 0; f < sheet.files.size(); ++f) {
    const std::filesystem::path binPath = cuePath.parent_path() / sheet.files[f];
    platform::UniqueFd fd;
    std::uint64_t size = 0;
    if (Result r = openInput(binPath, fd, size); !r) return r;
    std::vector<std::size_t> tracks;
    for (std::size_t t = 0; t < sheet.tracks.size(); ++t)
      if (sheet.tracks[t].file == f) tracks.push_back(t);
    // A file without tracks takes no room on the disc: `fileBase` is left as it is. It must still
    // open, though.
    if (tracks.empty()) continue;
    const std::uint32_t sectorSize = sheet.tracks[tracks[0]].sectorSize;
    if (size % sectorSize != 0)
      return Result::error(Errc::invalidArgument, binPath.string() + ": not a whole number of " +
                                                      std::to_string(sectorSize) + "-byte sectors");
    const std::uint64_t frames = size / sectorSize;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      CueTrack& ct = sheet.tracks[tracks[k]];
      // Frames count from 0, so index 1 must lie below the frame count for the track to have a
      // first block.
      if (std::uint64_t(ct.index1) >= frames)
        return Result::error(Errc::invalidArgument, cuePath.string() + ": track " + std::to_string(ct.number) +
                                                        " starts past the end of its file");
      // Added before the positions below are worked out, as the pregap pushes back this track and
      // whatever follows, later files included.
      shift += ct.pregap;
      // The first track of a file takes its frames from 0 on, wherever its indexes are, so leading
      // frames are kept. Later tracks begin at index 0 if they have one, else at index 1.
      const std::uint64_t begin = k == 0 ? 0 : std::uint64_t(ct.index0 >= 0 ? ct.index0 : ct.index1);
      std::uint64_t end = frames;
      if (k + 1 < tracks.size()) {
        const CueTrack& nx = sheet.tracks[tracks[k + 1]];
        // A track ends where the next one's pause begins, so the pause is not counted in its
        // length.
        end = std::uint64_t(nx.index0 >= 0 ? nx.index0 : nx.index1);
      }
      // The track's address is its index 1; frames from index 0 up to there are written but lie
      // before it. Example: a file of 1000 frames, second track with PREGAP 150 and index 1 at
      // 600, gives start 0 + 150 + 600 = 750 and stop 1150.
      const std::uint64_t start = fileBase + shift + std::uint64_t(ct.index1);
      const std::uint64_t stop = fileBase + shift + end;
      // Done in 64 bits and before a block of this track is written; the narrowing casts below
      // depend on it.
      if (stop > capacity)
        return Result::error(Errc::noSpace, cuePath.string() + ": the tracks do not fit on the disc");
      TrackMode mode = TrackMode::mode1;
      if (ct.mode == "AUDIO")
        mode = TrackMode::audio;
      else if (ct.mode.rfind("MODE2", 0) == 0)
        mode = TrackMode::mode2Xa;
      mode2 = mode2 || mode == TrackMode::mode2Xa;
      // Pre-gap blocks not in the file: silence, or empty sectors of the track's mode.
      for (std::uint64_t g = stop - (end - begin) - ct.pregap; g < stop - (end - begin); ++g) {
        // In the example above the loop runs over blocks 600 to 749, just ahead of the track's
        // first frame at 750.
        const SectorKind kind = mode == TrackMode::audio   ? SectorKind::audio
                                : mode == TrackMode::mode1 ? SectorKind::mode1
                                                           : SectorKind::mode2Form2;
        encodeSector(kind, static_cast<std::int32_t>(g), {},
                     std::span<std::uint8_t, kRawSectorSize>(out.data(), kRawSectorSize));
        if (Result r = disc.writeRaw(static_cast<std::uint32_t>(g), std::span(out).first(kRawSectorSize)); !r) return r;
      }
      for (std::uint64_t x = begin; x < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, end - x));
        if (Result r = readFully(fd.get(), x * sectorSize, in.data(), n * sectorSize, binPath.string()); !r) return r;
        for (std::size_t i = 0; i < n; ++i) {
          // The block's address on the disc, pregaps included, which the encoder needs for sectors
          // that come without a header.
          const std::int32_t lba = static_cast<std::int32_t>(fileBase + shift + x + i);
          std::uint8_t* o = out.data() + i * kRawSectorSize;
          const std::uint8_t* s = in.data() + i * sectorSize;
          auto raw = std::span<std::uint8_t, kRawSectorSize>(o, kRawSectorSize);
          // Full sectors, audio among them, are copied byte for byte; the shorter kinds get their
          // missing parts from encodeSector.
          if (sectorSize == kRawSectorSize) {
            std::memcpy(o, s, kRawSectorSize);
          } else if (sectorSize == 2048) {
            encodeSector(SectorKind::mode1, lba, {s, 2048}, raw);
          } else {  // 2336: the sector after its header
            encodeSector(SectorKind::mode2Formless, lba, {s, 2336}, raw);
          }
        }
        if (Result r = disc.writeRaw(static_cast<std::uint32_t>(fileBase + shift + x),
                                     std::span(out).first(n * kRawSectorSize));
            !r)
          return r;
        x += n;
      }
      // Bit 4 marks a data track, and the sheet's flags are added to it: a data track with flag 2
      // gets control 6.
      const std::uint8_t control = static_cast<std::uint8_t>((mode == TrackMode::audio ? 0 : 4) | ct.flags);
      d.tracks.push_back(
          {ct.number, 1, mode, control, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop - start)});
    }
    // Counts the file's own frames only; the pregaps are already in `shift`. After the example
    // file the next one starts at block 1000 + 150.
    fileBase += frames;
  }
  // One MODE2 track is enough to give the session type 0x20. The lead-out follows the last track
  // directly.
  d.sessions = {{1, static_cast<std::uint8_t>(mode2 ? 0x20 : 0), d.tracks.back().end()}};
  return disc.commit(d);
}

namespace {

// `pregap`: blocks before `at` that the BIN holds as the track's pause (index 0).
std::string cueTrackLines(const DiscTrack& t, std::uint64_t at, std::uint32_t pregap = 0) {
  std::string lines;
  char line[64];
  std::snprintf(line, sizeof line, "  TRACK %02u %s\n", unsigned(t.number), modeName(t.mode));
  lines += line;
  // The mask leaves out the data bit 4, which the mode on the TRACK line already tells: control 6
  // prints only DCP, and control 4 prints no FLAGS line.
  if (t.control & 0x0B) {
    lines += "    FLAGS";
    if (t.control & 2) lines += " DCP";
    if (t.control & 8) lines += " 4CH";
    if (t.control & 1) lines += " PRE";
    lines += "\n";
  }
  // `at` is the position of index 1, behind the pause: at = 750 with a pause of 150 puts INDEX 00
  // at frame 600.
  if (pregap) lines += "    INDEX 00 " + msf(at - pregap) + "\n";
  return lines + "    INDEX 01 " + msf(at) + "\n";
}

// Only the file name is written, so the sheet finds its BIN in the sheet's own folder, as loadCue
// looks for it.
std::string cueFileLine(const std::filesystem::path& bin) {
  return "FILE \"" + bin.filename().string() + "\" BINARY\n";
}

}  // namespace

// Puts the tracks one after another into the BIN. `written` counts the sectors in the BIN so far
// and is what the indexes are made from; it falls behind the disc addresses as soon as a later
// session begins.
Result exportBinCue(const DiscFile& disc, const std::filesystem::path& bin, const std::filesystem::path& cue) {
  const DiscDescription& d = disc.description();
  if (d.blank()) return Result::error(Errc::invalidArgument, disc.path().string() + ": the disc is blank");
  platform::AtomicFile out(bin);
  if (Result r = out.status(); !r) return r;
  std::string sheet = cueFileLine(bin);
  std::uint64_t written = 0;
  std::uint8_t session = 1;
  const DiscTrack* previous = nullptr;
  for (const DiscTrack& t : d.tracks) {
    if (t.session != session) {
      session = t.session;
      char line[32];
      std::snprintf(line, sizeof line, "REM SESSION %02u\n", unsigned(session));
      sheet += line;
      // Without a previous track no gap is computed, so the blocks between two sessions are left
      // out of the BIN and not filled with silence.
      previous = nullptr;
    }
    // A pause between tracks of one session goes into the BIN as silent blocks of index 0, so
    // readers place the track where the disc has it.
    const std::uint32_t gap = previous && t.start > previous->end() ? t.start - previous->end() : 0;
    // Tracks of a session that touch have no gap. If one ends at 600 and the next starts at 750,
    // 150 silent sectors are written.
    if (gap) {
      static const std::uint8_t kSilence[kRawSectorSize] = {};
      for (std::uint32_t g = 0; g < gap; ++g)
        if (Result r = writeFully(out.fd(), (written + g) * kRawSectorSize, kSilence, kRawSectorSize, bin.string()); !r)
          return r;
      written += gap;
      // The silence went out through pwrite, which left the position at the end of the previous
      // track; copyRawTo is given no offset, so the position is moved past the silence first.
      if (::lseek(out.fd(), static_cast<off_t>(written * kRawSectorSize), SEEK_SET) < 0)
        return Result::ioError(bin.string(), errno);
    }
    // `written` already includes the gap here, so INDEX 01 falls behind the silence.
    sheet += cueTrackLines(t, written, gap);
    previous = &t;
    if (Result r = out.status(); !r) return r;
    if (Result r = disc.copyRawTo(out.fd(), t.start, t.length); !r) return r;
    written += t.length;
  }
  // A BIN that cannot be completed returns here, before a sheet naming it is written.
  if (Result r = out.commit(); !r) return r;
  return platform::writeFileAtomically(cue, sheet);
}

// Encodes straight into the BIN: the sink places each chunk at first * 2352, so the order in which
// the threads finish does not matter.
Result exportIsoAsBinCue(const std::filesystem::path& iso, const std::filesystem::path& bin,
                         const std::filesystem::path& cue) {
  platform::UniqueFd fd;
  std::uint32_t blocks = 0;
  if (Result r = isoBlocks(iso, fd, blocks); !r) return r;
  platform::AtomicFile out(bin);
  if (Result r = out.status(); !r) return r;
  const int outFd = out.fd();
  const std::string outName = bin.string();
  if (Result r = writeMode1(fd.get(), iso.string(), 0, blocks,
                            [&](std::uint32_t first, std::span<const std::uint8_t> raw) {
                              return writeFully(outFd, std::uint64_t(first) * kRawSectorSize, raw.data(), raw.size(),
                                                outName);
                            });
      !r)
    return r;
  if (Result r = out.commit(); !r) return r;
  return platform::writeFileAtomically(cue,
                                       cueFileLine(bin) + cueTrackLines({1, 1, TrackMode::mode1, 4, 0, blocks}, 0));
}

std::string multisessionInfo(const DiscDescription& d) {
  if (d.blank() || d.finalized) return {};
  std::uint32_t last = 0;
  for (const DiscTrack& t : d.tracks)
    if (t.session == d.sessions.back().number) {
      // The first match is the session's first track, given that tracks are listed in disc order;
      // going on would yield its last one.
      last = t.start;
      break;
    }
  return std::to_string(last) + "," + std::to_string(d.nextWritable());
}

std::string formatToc(const DiscDescription& d) {
  std::string s = "capacity " + std::to_string(d.capacity) + (d.finalized ? " finalized" : " open") + "\n";
  // Indexed by the numeric value of TrackMode, so the names must stay in the order of that enum;
  // the mask keeps the index within the four entries.
  static const char* kModes[] = {"audio", "mode1", "mode2", "mode2-xa"};
  for (const DiscSession& ses : d.sessions) {
    char line[128];
    std::snprintf(line, sizeof line, "session %u type 0x%02X lead-out %u\n", unsigned(ses.number),
                  unsigned(ses.discType), unsigned(ses.leadOut));
    s += line;
    for (const DiscTrack& t : d.tracks)
      if (t.session == ses.number) {
        std::snprintf(line, sizeof line, "  track %02u %s control %u start %u length %u\n", unsigned(t.number),
                      kModes[static_cast<int>(t.mode) & 3], unsigned(t.control), unsigned(t.start), unsigned(t.length));
        s += line;
      }
  }
  // A blank or finalized disc gets no such line, the same cases in which multisessionInfo returns
  // an empty string.
  if (!d.blank() && !d.finalized) s += "next writable " + std::to_string(d.nextWritable()) + "\n";
  return s;
}

}  // namespace scsi
