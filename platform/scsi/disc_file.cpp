/*
 * Keeps a disc as two files: a small checksummed description, and a ".sectors" file in which block
 * n lies at n times kRawSectorSize. Sector writes go straight to the second file, but they count
 * as recorded only when commit has synced them and then replaced the description. The same rules
 * are checked whether a description is read from disk or about to be written. A helper thread
 * starts the write-back of large recordings early; it borrows the sectors descriptor, so it must
 * be stopped before that descriptor is replaced.
 */
#include "platform/scsi/disc_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"
#include "platform/scsi/answer_bytes.h"

namespace scsi {
namespace {

using bytes::add;
using platform::le::get32;

using platform::Errc;
using platform::Result;

// Eight bytes without a terminating zero, so users of the array pass the length 8 themselves.
constexpr char kMagic[8] = {'D', 'F', 'D', 'I', 'S', 'C', '1', '\n'};
// The head is 8 bytes of magic, 4 of total length, 4 of capacity, 4 single bytes (finalized flag,
// session count, track count, zero) and 4 of PMA length. A session is 4 single bytes and its
// lead-out; a track is 4 single bytes, its start and its length.
constexpr std::size_t kHeadSize = 24, kSessionSize = 8, kTrackSize = 12;
constexpr std::size_t kMaxDescription = kHeadSize + 99 * kSessionSize + 99 * kTrackSize + kMaxPmaBytes + 4;

Result corrupt(const std::string& why) { return Result::error(Errc::corrupt, "disc description: " + why); }

}  // namespace

std::uint32_t DiscDescription::nextWritable() const {
  if (sessions.empty()) return 0;
  if (finalized) return capacity;
  // Summed in 64 bits so that the lead-out area added to a high address cannot wrap. A result
  // equal to the capacity means there is no room left.
  const std::uint64_t next =
      std::uint64_t(sessions.back().leadOut) + (sessions.size() == 1 ? kFirstLeadOutBlocks : kLaterLeadOutBlocks);
  return next >= capacity ? capacity : static_cast<std::uint32_t>(next);
}

const DiscTrack* DiscDescription::trackAt(std::uint32_t lba) const {
  for (const DiscTrack& t : tracks)
    if (lba >= t.start && lba < t.end()) return &t;
  return nullptr;
}

const DiscTrack* DiscDescription::pauseBefore(std::uint32_t lba) const {
  for (std::size_t i = 1; i < tracks.size(); ++i) {
    const DiscTrack& prev = tracks[i - 1];
    const DiscTrack& t = tracks[i];
    // Only a gap inside one session counts, not the space between sessions. With prev ending at
    // 1000 and t starting at 1150, blocks 1000 to 1149 give t; block 1150 belongs to t itself and
    // gives null.
    if (prev.session == t.session && lba >= prev.end() && lba < t.start) return &t;
  }
  return nullptr;
}

// The last track also ends highest, because validate refuses tracks that overlap or run backwards.
std::uint32_t DiscDescription::recordedEnd() const { return tracks.empty() ? 0 : tracks.back().end(); }

Result validate(const DiscDescription& d) {
  if (d.capacity == 0 || d.capacity > kMaxCapacity)
    return corrupt("capacity " + std::to_string(d.capacity) + " is outside 1.." + std::to_string(kMaxCapacity));
  if (d.sessions.size() > 99 || d.tracks.size() > 99) return corrupt("more than 99 sessions or tracks");
  if (d.pma.size() > kMaxPmaBytes) return corrupt("program memory area too long");
  if (d.sessions.empty() != d.tracks.empty()) return corrupt("sessions without tracks or tracks without sessions");
  std::uint32_t prevLeadOut = 0;
  for (std::size_t i = 0; i < d.sessions.size(); ++i) {
    const DiscSession& s = d.sessions[i];
    // Numbers run from 1 without a gap, which is what lets the track checks below use session
    // number minus 1 as an index.
    if (s.number != i + 1)
      return corrupt("session " + std::to_string(i + 1) + " is numbered " + std::to_string(s.number));
    if (s.discType != 0 && s.discType != 0x10 && s.discType != 0x20) return corrupt("unknown disc type");
    if (s.leadOut > d.capacity) return corrupt("lead-out beyond the capacity");
    if (i > 0 && s.leadOut <= prevLeadOut) return corrupt("sessions out of order");
    prevLeadOut = s.leadOut;
  }
  std::uint32_t prevEnd = 0;
  for (std::size_t i = 0; i < d.tracks.size(); ++i) {
    const DiscTrack& t = d.tracks[i];
    const std::string name = "track " + std::to_string(i + 1);
    // The first track may have any number from 1 to 99, and the others count on from it: 5, 6, 7
    // is accepted, 5, 7 is not.
    if (t.number != (i == 0 ? d.tracks[0].number : d.tracks[i - 1].number + 1) || t.number == 0 || t.number > 99)
      return corrupt(name + " is numbered " + std::to_string(t.number));
    if (t.session == 0 || t.session > d.sessions.size()) return corrupt(name + " names a missing session");
    if (i > 0 && t.session < d.tracks[i - 1].session) return corrupt(name + ": sessions out of order");
    if (static_cast<std::uint8_t>(t.mode) > 3) return corrupt(name + " has an unknown mode");
    if (t.control > 15) return corrupt(name + " has a bad control nibble");
    if (t.length == 0) return corrupt(name + " is empty");
    if (t.start < prevEnd) return corrupt(name + " overlaps the one before");
    const DiscSession& s = d.sessions[t.session - 1];
    // The 64-bit sum catches a start and length that would wrap in 32 bits. It must come before
    // t.end() is taken for prevEnd below.
    if (std::uint64_t(t.start) + t.length > s.leadOut) return corrupt(name + " runs past its session's lead-out");
    if (t.session > 1 && t.start < d.sessions[t.session - 2].leadOut)
      return corrupt(name + " starts inside the session before");
    prevEnd = t.end();
  }
  for (const DiscSession& s : d.sessions) {
    bool any = false;
    for (const DiscTrack& t : d.tracks) any = any || t.session == s.number;
    if (!any) return corrupt("session " + std::to_string(s.number) + " has no track");
  }
  return Result::ok();
}

// Writes the layout that parseDescription reads and checks nothing itself. The counts are cut to
// one byte, so d must have passed validate. One session, one track and no PMA give 24 + 8 + 12 + 0
// + 4 = 48 bytes.
std::vector<std::uint8_t> formatDescription(const DiscDescription& d) {
  std::vector<std::uint8_t> v(kMagic, kMagic + 8);
  const std::size_t total =
      kHeadSize + d.sessions.size() * kSessionSize + d.tracks.size() * kTrackSize + d.pma.size() + 4;
  platform::le::append32(v, static_cast<std::uint32_t>(total));
  platform::le::append32(v, d.capacity);
  v.push_back(d.finalized ? 1 : 0);
  v.push_back(static_cast<std::uint8_t>(d.sessions.size()));
  v.push_back(static_cast<std::uint8_t>(d.tracks.size()));
  v.push_back(0);
  platform::le::append32(v, static_cast<std::uint32_t>(d.pma.size()));
  for (const DiscSession& s : d.sessions) {
    add(v, {s.number, s.discType, 0, 0});
    platform::le::append32(v, s.leadOut);
  }
  for (const DiscTrack& t : d.tracks) {
    add(v, {t.number, t.session, static_cast<std::uint8_t>(t.mode), t.control});
    platform::le::append32(v, t.start);
    platform::le::append32(v, t.length);
  }
  v.insert(v.end(), d.pma.begin(), d.pma.end());
  // The checksum covers all bytes before it and is computed before append32 makes the vector
  // longer.
  platform::le::append32(v, computeEdc(v));
  return v;
}

Result parseDescription(std::span<const std::uint8_t> b, DiscDescription& out) {
  // The size test comes first, so the fixed offsets of the head and the checksum at the end lie
  // inside the span.
  if (b.size() < kHeadSize + 4 || std::memcmp(b.data(), kMagic, 8) != 0) return corrupt("not a disc file");
  const std::uint32_t total = get32(&b[8]);
  if (total != b.size())
    return corrupt("length " + std::to_string(total) + " but the file has " + std::to_string(b.size()));
  if (get32(&b[b.size() - 4]) != computeEdc(b.first(b.size() - 4))) return corrupt("checksum mismatch");
  DiscDescription d;
  d.capacity = get32(&b[12]);
  if (b[16] > 1) return corrupt("bad finalized flag");
  d.finalized = b[16] == 1;
  const std::size_t sessions = b[17], tracks = b[18];
  const std::uint32_t pma = get32(&b[20]);
  if (sessions > 99 || tracks > 99 || pma > kMaxPmaBytes) return corrupt("count out of range");
  // The counts must fill the file exactly. With this settled, the loops below and the PMA copy
  // cannot run past the end, whatever the counts say.
  if (kHeadSize + sessions * kSessionSize + tracks * kTrackSize + std::size_t(pma) + 4 != b.size())
    return corrupt("counts do not match the length");
  std::size_t at = kHeadSize;
  for (std::size_t i = 0; i < sessions; ++i, at += kSessionSize)
    d.sessions.push_back({b[at], b[at + 1], get32(&b[at + 4])});
  for (std::size_t i = 0; i < tracks; ++i, at += kTrackSize) {
    // Checked before the cast, so that no TrackMode outside the known values is made.
    if (b[at + 2] > 3) return corrupt("unknown track mode");
    d.tracks.push_back(
        {b[at], b[at + 1], static_cast<TrackMode>(b[at + 2]), b[at + 3], get32(&b[at + 4]), get32(&b[at + 8])});
  }
  d.pma.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + pma));
  // The checks so far concern the bytes; this one covers how sessions and tracks fit together. A
  // failure leaves out unchanged.
  if (Result r = validate(d); !r) return r;
  out = std::move(d);
  return Result::ok();
}

std::filesystem::path DiscFile::sectorsPath(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  // Appended to the whole name, not put in place of the extension: "a.disc" gives
  // "a.disc.sectors".
  p += ".sectors";
  return p;
}

// Write-back of each 8 MiB of the sectors file starts once a write passes its end, so the sync of
// the next commit finds little left. Starting it costs the caller the kernel's work of sending the
// pages, so it is left to a thread of its own, started with the first step. Writers on several
// threads may post.
class DiscFile::WriteBack {
 public:
  static constexpr std::uint64_t kStep = 8 << 20;
  explicit WriteBack(int fd) : fd_(fd) {}
  // Joins the thread, so the descriptor may be closed once this returns. Steps still queued are
  // dropped, which costs only the head start, since commit syncs the whole file.
  ~WriteBack() {
    {
      std::scoped_lock l(m_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void post(std::uint64_t step) {
    {
      std::scoped_lock l(m_);
      // The thread starts with the first step, so a disc that is only read has none. If it cannot
      // be created, inline_ stays set, and this and later posts start the write-back on the
      // caller's own thread, outside the lock.
      if (!thread_.joinable() && !inline_) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
          inline_ = true;
        }
      }
      if (!inline_) {
        steps_.push_back(step);
        cv_.notify_one();
        return;
      }
    }
    start(step);
  }

 private:
  void start(std::uint64_t step) const {
    // A head start only: commit's sync is what counts.
    ::sync_file_range(fd_, static_cast<off_t>(step * kStep), static_cast<off_t>(kStep), SYNC_FILE_RANGE_WRITE);
  }
  void run() {
    // Linux allows 15 characters here, which this name uses up; a longer one would be refused.
    pthread_setname_np(pthread_self(), "disc write-back");
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || !steps_.empty(); });
      if (stop_) return;
      std::vector<std::uint64_t> steps;
      // The queue is taken over whole, so the system calls run without the lock and writers can go
      // on posting. Steps added meanwhile are seen by the next wait, whose condition is tested
      // before sleeping.
      steps.swap(steps_);
      l.unlock();
      for (const std::uint64_t s : steps) start(s);
      l.lock();
    }
  }

  // Borrowed from the DiscFile, which must keep it open as long as this object lives.
  const int fd_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::uint64_t> steps_;    // guarded by m_
  bool stop_ = false, inline_ = false;  // guarded by m_
  std::thread thread_;
};

// Defaulted here rather than in the class, because destroying the unique_ptr to WriteBack needs
// the complete type defined above.
DiscFile::DiscFile() = default;
DiscFile::~DiscFile() = default;
DiscFile::DiscFile(DiscFile&&) noexcept = default;
DiscFile& DiscFile::operator=(DiscFile&& o) noexcept {
  if (this != &o) {
    writeBack_.reset();  // its thread may be using fd_
    path_ = std::move(o.path_);
    aside_ = std::move(o.aside_);
    fd_ = std::move(o.fd_);
    desc_ = std::move(o.desc_);
    stamp_ = o.stamp_;
    // Moved along with fd_: moving keeps the descriptor's number, so the thread goes on working on
    // the right file.
    writeBack_ = std::move(o.writeBack_);
  }
  return *this;
}

Result DiscFile::createBlank(const std::filesystem::path& path, std::uint32_t capacity, DiscFile& out) {
  DiscDescription d;
  d.capacity = capacity;
  if (Result r = validate(d); !r) return r;
  const auto sectors = sectorsPath(path);
  // Empties the sectors of a disc already at this path at once; createAside is the way to keep the
  // old disc until commit. The description is written last, so a new one does not appear without
  // its sectors file.
  platform::UniqueFd fd(::open(sectors.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Result::ioError(sectors.string(), errno);
  const auto bytes = formatDescription(d);
  if (Result r = platform::writeFileAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !r)
    return r;
  out.writeBack_.reset();
  out.path_ = path;
  out.fd_ = std::move(fd);
  out.desc_ = std::move(d);
  out.takeStamp();
  out.writeBack_ = std::make_unique<WriteBack>(out.fd_.get());
  return Result::ok();
}

Result DiscFile::createAside(const std::filesystem::path& path, std::uint32_t capacity, DiscFile& out) {
  DiscDescription d;
  d.capacity = capacity;
  if (Result r = validate(d); !r) return r;
  // The sectors go to a temporary file that commit renames into place. Until then both files at
  // path stay as they are, and dropping the object without a commit leaves the old disc.
  auto aside = std::make_unique<platform::AtomicFile>(sectorsPath(path));
  if (Result r = aside->status(); !r) return r;
  // The write-back thread and the writers use a descriptor of their own; the temporary file's
  // stays with the AtomicFile for its rename.
  platform::UniqueFd fd(::fcntl(aside->fd(), F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return Result::ioError(aside->tempPath().string(), errno);
  out.writeBack_.reset();
  out.path_ = path;
  out.aside_ = std::move(aside);
  out.fd_ = std::move(fd);
  out.desc_ = std::move(d);
  out.writeBack_ = std::make_unique<WriteBack>(out.fd_.get());
  return Result::ok();
}

Result DiscFile::open(const std::filesystem::path& path, DiscFile& out) {
  platform::UniqueFd dfd;
  if (Result r = platform::openRegularFile(path, O_RDONLY, dfd); !r) return r;
  struct stat st {};
  if (::fstat(dfd.get(), &st) != 0) return Result::ioError(path.string(), errno);
  // The limit is the largest description the format allows, so a big file given by mistake is
  // refused before memory is taken for it.
  if (st.st_size < 0 || std::uint64_t(st.st_size) > kMaxDescription)
    return Result::error(Errc::corrupt, path.string() + ": not a disc file (size " + std::to_string(st.st_size) + ")");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(dfd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes here mean the file became shorter after its size was taken; that is reported as
    // EIO.
    if (n <= 0) return Result::ioError(path.string(), n < 0 ? errno : EIO);
    got += static_cast<std::size_t>(n);
  }
  DiscDescription d;
  if (Result r = parseDescription(bytes, d); !r) return Result::error(r.code(), path.string() + ": " + r.message());
  const auto sectors = sectorsPath(path);
  platform::UniqueFd fd;
  // Falls back to reading only, so a disc whose files may not be written can still be opened;
  // writeRaw then fails at its first pwrite. An invalidArgument refusal is returned without a
  // second try.
  if (Result r = platform::openRegularFile(sectors, O_RDWR, fd); !r) {
    if (r.code() == Errc::invalidArgument) return r;
    if (Result ro = platform::openRegularFile(sectors, O_RDONLY, fd); !ro) return ro;
  }
  if (::fstat(fd.get(), &st) != 0) return Result::ioError(sectors.string(), errno);
  // commit lengthens the file to recordedEnd before it writes the description, so a shorter one
  // has lost data. A longer one is accepted.
  if (std::uint64_t(st.st_size) < std::uint64_t(d.recordedEnd()) * kRawSectorSize)
    return Result::error(Errc::corrupt, sectors.string() + ": holds fewer sectors than the tracks need");
  out.writeBack_.reset();
  out.path_ = path;
  out.fd_ = std::move(fd);
  out.desc_ = std::move(d);
  out.takeStamp();
  out.writeBack_ = std::make_unique<WriteBack>(out.fd_.get());
  return Result::ok();
}

namespace {
// Device and inode change when a new file is renamed into place; the modification time also shows
// a rewrite of the same file. The outputs are written only when stat succeeds.
bool stampOf(const std::filesystem::path& path, std::uint64_t& device, std::uint64_t& inode, std::int64_t& seconds,
             std::int64_t& nanoseconds) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  seconds = st.st_mtim.tv_sec;
  nanoseconds = st.st_mtim.tv_nsec;
  return true;
}
}  // namespace

void DiscFile::takeStamp() {
  stamp_ = {};
  (void)stampOf(path_, stamp_.device, stamp_.inode, stamp_.seconds, stamp_.nanoseconds);
}

// Compares with the stamp taken at opening, creation or the last commit, so the object's own
// commits do not count as a replacement.
bool DiscFile::replacedOnDisk() const {
  if (!fd_.valid()) return false;
  Stamp now;
  // A description that is gone is no new disc: the drive keeps what it has.
  if (!stampOf(path_, now.device, now.inode, now.seconds, now.nanoseconds)) return false;
  return !(now == stamp_);
}

Result DiscFile::readRaw(std::uint32_t lba, std::span<std::uint8_t> out) const {
  if (!fd_.valid()) return Result::error(Errc::invalidArgument, "disc file not open");
  if (out.size() % kRawSectorSize != 0) return Result::error(Errc::invalidArgument, "not whole sectors");
  const std::uint64_t count = out.size() / kRawSectorSize;
  // Steps from track to track rather than block by block. For lba 100 and 50 sectors in a track
  // ending at 120, i becomes 20 and block 120 is looked up next; a gap there refuses the whole
  // read before any data is read.
  for (std::uint64_t i = 0; i < count;) {
    const DiscTrack* t = desc_.trackAt(static_cast<std::uint32_t>(lba + i));
    if (!t || lba + i > UINT32_MAX)
      return Result::error(Errc::outOfRange, "block " + std::to_string(lba + i) + " is not recorded");
    i = std::min<std::uint64_t>(count, t->end() - std::uint64_t(lba));
  }
  return readSectors(lba, out);
}

// Unlike readRaw this asks only that the blocks lie within the capacity, so sectors written but
// not yet committed to a track can be read back. Blocks never written read as zeros.
Result DiscFile::readWritten(std::uint32_t lba, std::span<std::uint8_t> out) const {
  if (!fd_.valid()) return Result::error(Errc::invalidArgument, "disc file not open");
  if (out.size() % kRawSectorSize != 0) return Result::error(Errc::invalidArgument, "not whole sectors");
  if (std::uint64_t(lba) + out.size() / kRawSectorSize > desc_.capacity)
    return Result::error(Errc::outOfRange, "block " + std::to_string(lba) + " is past the capacity");
  return readSectors(lba, out);
}

Result DiscFile::readSectors(std::uint32_t lba, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  const off_t base = static_cast<off_t>(std::uint64_t(lba) * kRawSectorSize);
  while (done < out.size()) {
    // pread takes its own offset and leaves the descriptor's position alone, so reads and writes
    // on fd_ do not disturb each other's place.
    const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, base + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result::ioError(path_.string(), errno);
    if (n == 0) {  // a hole at the end of the file reads as zeros
      std::memset(out.data() + done, 0, out.size() - done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return Result::ok();
}

Result DiscFile::copyRawTo(int outFd, std::uint32_t lba, std::uint32_t count) const {
  if (!fd_.valid()) return Result::error(Errc::invalidArgument, "disc file not open");
  // All blocks are checked before the first byte goes out, so a request touching an unrecorded
  // block writes nothing. A later I/O error can leave part of the output written.
  for (std::uint64_t i = 0; i < count;) {
    const DiscTrack* t = lba + i > UINT32_MAX ? nullptr : desc_.trackAt(static_cast<std::uint32_t>(lba + i));
    if (!t) return Result::error(Errc::outOfRange, "block " + std::to_string(lba + i) + " is not recorded");
    i = std::min<std::uint64_t>(count, t->end() - std::uint64_t(lba));
  }
  loff_t in = static_cast<loff_t>(std::uint64_t(lba) * kRawSectorSize);
  std::uint64_t left = std::uint64_t(count) * kRawSectorSize;
  bool kernel = true;
  std::vector<std::uint8_t> buf;
  while (left > 0) {
    if (kernel) {
      // The kernel advances in itself, while the output goes to the current position of outFd. The
      // cap of 1 GiB a call keeps each request within range; the loop does the rest.
      const ssize_t n = ::copy_file_range(fd_.get(), &in, outFd, nullptr, std::min<std::uint64_t>(left, 1u << 30), 0);
      if (n > 0) {
        left -= static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The errors listed mean that this pair of files cannot be copied in the kernel, for example
      // when the output is a pipe. Others are real failures and end the copy.
      if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
        return Result::ioError(path_.string(), errno);
      // There is no way back to the kernel path. in and left already count what it copied, so the
      // loop below goes on from that place.
      kernel = false;  // across file systems, or at a hole past the end: copy through memory
      buf.resize(256 * kRawSectorSize);
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    ssize_t got = ::pread(fd_.get(), buf.data(), want, in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result::ioError(path_.string(), errno);
    if (got == 0) {  // a hole at the end of the file reads as zeros
      std::memset(buf.data(), 0, want);
      got = static_cast<ssize_t>(want);
    }
    // A pipe or socket may take only part of the buffer, so the rest is offered again before more
    // is read.
    for (ssize_t done = 0; done < got;) {
      const ssize_t w = ::write(outFd, buf.data() + done, static_cast<std::size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Result::ioError("output", w < 0 ? errno : EIO);
      done += w;
    }
    in += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return Result::ok();
}

// Changes the sectors file only. The blocks are not readable through readRaw until a commit names
// them in a track.
Result DiscFile::writeRaw(std::uint32_t lba, std::span<const std::uint8_t> raw) {
  if (!fd_.valid()) return Result::error(Errc::invalidArgument, "disc file not open");
  if (raw.size() % kRawSectorSize != 0) return Result::error(Errc::invalidArgument, "not whole sectors");
  if (std::uint64_t(lba) + raw.size() / kRawSectorSize > desc_.capacity)
    return Result::error(Errc::noSpace, "write past the disc's capacity");
  std::size_t done = 0;
  const off_t base = static_cast<off_t>(std::uint64_t(lba) * kRawSectorSize);
  while (done < raw.size()) {
    const ssize_t n = ::pwrite(fd_.get(), raw.data() + done, raw.size() - done, base + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Result::ioError(sectorsPath(path_).string(), n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  constexpr std::uint64_t kStep = WriteBack::kStep;
  const std::uint64_t from = std::uint64_t(base), to = from + raw.size();
  // Posts the last step that this write completed. A write from 7 MiB to 9 MiB goes from step 0 to
  // step 1 and posts 0; one that stays within a step posts nothing. A write over several steps
  // posts only the last full one, and commit's sync takes care of the others.
  if (from / kStep != to / kStep && writeBack_) writeBack_->post(to / kStep - 1);
  return Result::ok();
}

Result DiscFile::commit(const DiscDescription& d) {
  if (!fd_.valid()) return Result::error(Errc::invalidArgument, "disc file not open");
  if (Result r = validate(d); !r) return r;
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return Result::ioError(sectorsPath(path_).string(), errno);
  const std::uint64_t need = std::uint64_t(d.recordedEnd()) * kRawSectorSize;
  // A track may end in blocks that were never written. Lengthening the file makes them zeros and
  // meets the size test in open.
  if (std::uint64_t(st.st_size) < need && ::ftruncate(fd_.get(), static_cast<off_t>(need)) != 0)
    return Result::ioError(sectorsPath(path_).string(), errno);
  // The sectors must be on disk before a description that refers to them; in the other order a
  // crash could leave tracks without their data.
  if (::fdatasync(fd_.get()) != 0) return Result::ioError(sectorsPath(path_).string(), errno);
  if (aside_) {
    // Sectors first and the description last, as for any write; only a crash between the two
    // renames leaves the old description over the new sectors.
    if (Result r = aside_->commit(); !r) return r;
    // The rename happens once: later commits work on the file now in place, which fd_ still refers
    // to.
    aside_.reset();
  }
  const auto bytes = formatDescription(d);
  if (Result r = platform::writeFileAtomically(path_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !r)
    return r;
  // Taken over only after the description is on disk, so a failed commit leaves the object
  // describing the last state it saved.
  desc_ = d;
  takeStamp();
  return Result::ok();
}

}  // namespace scsi
