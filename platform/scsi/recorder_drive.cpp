#include "platform/scsi/recorder_drive.h"

#include "platform/core/disc_time.h"
#include "platform/scsi/answer_bytes.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace scsi {
namespace {

using namespace bytes;

constexpr SenseKey kSenseBlankToc{8, 0x8F, 0};
constexpr SenseKey kSenseTocLess{3, 0x94, 0};
constexpr SenseKey kSenseBlankPma{8, 0xB5, 0};
constexpr SenseKey kSenseWrittenArea{5, 0xB6, 0};
constexpr SenseKey kSenseBufferEmpty{3, 0xBA, 0};
constexpr SenseKey kSenseWriteError{3, 0x0C, 0};
constexpr SenseKey kSenseOpcFailed{3, 0xAF, 0};
constexpr SenseKey kSenseCloseFailed{4, 0x44, 0};
constexpr SenseKey kSenseStopped{2, 0x04, 0x02};
constexpr SenseKey kSenseSequence{5, 0x2C, 0};

const std::vector<FaultKind> kRecorderKinds = {
    {"real-time", 1}, {"write-error", 1}, {"opc-failure", 1}, {"close-failure", 1}, {"stopped", 0}};

bool isBcd(std::uint8_t b) { return (b >> 4) < 10 && (b & 15) < 10; }
std::uint8_t fromBcd(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 15)); }
// An absolute time as three BCD bytes.
void putBcdTime(std::vector<std::uint8_t>& v, std::int32_t lba) {
  const Msf m = lbaToMsf(lba);
  add(v, {toBcd(m.minute), toBcd(m.second), toBcd(m.frame)});
}
std::uint8_t swapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); }

}  // namespace

const std::vector<FaultKind>& recorderFaultKinds() { return kRecorderKinds; }

std::uint32_t blockSizeOfDataForm(std::uint8_t form) {
  switch (form) {
    case 4: return 2352;
    case 1: return 2048;
    case 0x83: return 2056;
    case 0x82: return 2332;
    default: return 0;
  }
}

// The drive's buffer. A WRITE is answered once its blocks are queued here; helper threads encode
// and store them behind it, so several commands are encoded at once. At most kRecorderBufferBytes
// of the host's data wait; a larger run waits for an empty buffer. Without helpers (one core, or no
// thread to be had) the caller burns each share, as it does all of a write that must be answered
// only once stored (burnHere).
//
// A queued block goes straight to where its raw sector keeps it, and the sector is made around it.
// Blocks are shared out in pieces of up to kChunk sectors; pieces that follow each other join one
// job while no helper has taken it yet, so a host that outruns the helpers hands them fewer,
// larger stores. A sleeping helper is woken for a job only once it holds kWakeBytes, can grow no
// more, or is waited for: not for every command. The file system writes one file under one lock
// however many threads call it, so a helper never waits to store: it leaves its encoded job to the
// helper storing at the time, which stores every job left before it lets go, and goes on encoding.
class SimulatedRecorder::Burner {
 public:
  static constexpr std::uint32_t kChunk = 32;
  // Host bytes of one job: a quarter of the buffer, so every helper has a share of a full one.
  static constexpr std::size_t kJobBytes = kRecorderBufferBytes / 4;
  static constexpr std::size_t kWakeBytes = kJobBytes / 2;

  explicit Burner(DiscFile& disc) : disc_(disc) {
    const unsigned helpers = std::min(3u, std::max(std::thread::hardware_concurrency(), 1u) - 1);
    for (unsigned i = 0; i < helpers; ++i) {
      try {
        threads_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer hands do the same work
      }
    }
  }
  ~Burner() {  // what was accepted is burnt first
    {
      std::scoped_lock l(m_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Queues `count` blocks of `blockSize` bytes in data form `form` for `lba` on (not below 0).
  void queue(std::int32_t lba, const std::uint8_t* blocks, std::uint32_t count, std::uint8_t form,
             std::uint32_t blockSize) {
    for (std::uint32_t at = 0; at < count; at += kChunk) {
      const std::uint32_t n = std::min(kChunk, count - at);
      const std::size_t bytes = std::size_t(n) * blockSize;
      const std::uint8_t* from = blocks + std::size_t(at) * blockSize;
      const std::int32_t first = lba + static_cast<std::int32_t>(at);
      if (threads_.empty()) {
        Job job{first, 0, form, blockSize, std::move(own_), {}, false};
        job.add(from, n);
        std::int32_t failed = first;
        if (!burn(job, failed)) fail(failed);
        own_ = std::move(job.sectors);
        continue;
      }
      std::unique_lock l(m_);
      const auto room = [&] { return held_ == 0 || held_ + bytes <= kRecorderBufferBytes; };
      if (!room()) {
        announceAll();
        room_.wait(l, room);
      }
      held_ += bytes;
      if (!jobs_.empty()) {
        Job& last = jobs_.back();
        if (last.form == form && last.blockSize == blockSize &&
            last.lba + static_cast<std::int32_t>(last.count) == first && last.hostBytes() + bytes <= kJobBytes) {
          last.add(from, n);
          if (last.hostBytes() >= kWakeBytes) announce(last);
          continue;
        }
        announce(last);  // it grows no more
      }
      Job job{first, 0, form, blockSize, {}, {}, false};
      if (!spare_.empty()) {
        job.sectors = std::move(spare_.back());
        spare_.pop_back();
      }
      job.add(from, n);
      jobs_.push_back(std::move(job));
      if (jobs_.back().hostBytes() >= kWakeBytes) announce(jobs_.back());
    }
  }
  // Encodes and stores on the caller's thread, after what is queued; false when it could not.
  bool burnHere(std::int32_t lba, const std::uint8_t* blocks, std::uint32_t count, std::uint8_t form,
                std::uint32_t blockSize) {
    Job job{lba, 0, form, blockSize, std::move(own_), {}, false};
    job.add(blocks, count);
    std::int32_t failed = lba;
    const bool ok = burn(job, failed);
    own_ = std::move(job.sectors);
    return ok;
  }
  // Waits until everything queued is stored; the first block that could not be, once.
  std::optional<std::uint32_t> finish() {
    std::unique_lock l(m_);
    announceAll();
    room_.wait(l, [this] { return held_ == 0; });
    return std::exchange(failedAt_, std::nullopt);
  }
  // A failure so far, without waiting; kept for finish().
  std::optional<std::uint32_t> failure() {
    std::scoped_lock l(m_);
    return failedAt_;
  }

 private:
  // Raw sectors, grown without being cleared: every byte is written before the sectors are stored.
  class Sectors {
   public:
    std::uint8_t* at(std::size_t i) { return bytes_.get() + i * kRawSectorSize; }
    std::span<const std::uint8_t> bytes(std::size_t from, std::size_t count) const {
      return {bytes_.get() + from * kRawSectorSize, count * kRawSectorSize};
    }
    void reserve(std::size_t used, std::size_t count) {
      if (count <= room_) return;
      const std::size_t room = std::max(count, kJobBytes / kMode1UserSize);
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(room * kRawSectorSize);
      if (used) std::memcpy(grown.get(), bytes_.get(), used * kRawSectorSize);
      bytes_ = std::move(grown);
      room_ = room;
    }

   private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t room_ = 0;
  };
  struct Job {
    std::int32_t lba;
    std::uint32_t count;  // sectors
    std::uint8_t form;
    std::uint32_t blockSize;
    Sectors sectors;
    std::vector<std::uint32_t> pieces;  // sector counts of the pieces it was queued in
    bool announced = false;             // a helper was woken for it
    std::size_t hostBytes() const { return std::size_t(count) * blockSize; }
    // Puts `n` blocks in their sectors, after those the job has.
    void add(const std::uint8_t* blocks, std::uint32_t n) {
      sectors.reserve(count, std::size_t(count) + n);
      const std::size_t into = userOffset(form);
      for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(sectors.at(count + i) + into, blocks + std::size_t(i) * blockSize, blockSize);
      count += n;
      pieces.push_back(n);
    }
  };

  // Where a block of data form `form` sits in its raw sector: all of an audio block, the rest from
  // the header on (a Mode 2 block's sub-header included).
  static std::size_t userOffset(std::uint8_t form) { return form == 4 ? 0 : 16; }
  // Wakes a helper for `job` (with m_ held); a helper awake anyway takes any job.
  void announce(Job& job) {
    if (job.announced) return;
    job.announced = true;
    work_.notify_one();
  }
  void announceAll() {
    for (Job& job : jobs_) announce(job);
  }
  static void encode(Job& job) {
    const std::size_t into = userOffset(job.form);
    for (std::uint32_t i = 0; i < job.count; ++i) {
      std::uint8_t* out = job.sectors.at(i);
      if (!makeRaw(job.lba + static_cast<std::int32_t>(i), out + into, job.form, out))
        std::memset(out, 0, kRawSectorSize);
    }
  }
  // Stores an encoded job; false with the first block of its first piece that could not be stored.
  bool store(const Job& job, std::int32_t& failed) {
    if (disc_.writeRaw(static_cast<std::uint32_t>(job.lba), job.sectors.bytes(0, job.count)).isOk()) return true;
    // Piece by piece, to tell the first piece the file would not take, as if stored alone.
    bool ok = true;
    std::int32_t lba = job.lba;
    std::size_t at = 0;
    for (const std::uint32_t n : job.pieces) {
      if (!disc_.writeRaw(static_cast<std::uint32_t>(lba), job.sectors.bytes(at, n)).isOk()) {
        if (ok) failed = lba;
        ok = false;
      }
      lba += static_cast<std::int32_t>(n);
      at += n;
    }
    return ok;
  }
  bool burn(Job& job, std::int32_t& failed) {
    encode(job);
    std::scoped_lock l(store_);
    return store(job, failed);
  }
  void fail(std::int32_t lba) {
    if (!failedAt_ || static_cast<std::uint32_t>(lba) < *failedAt_) failedAt_ = static_cast<std::uint32_t>(lba);
  }
  // Stores the encoded jobs left for the store, unless another helper is storing them; called and
  // left with m_ held.
  void storeEncoded(std::unique_lock<std::mutex>& l) {
    for (;;) {
      if (encoded_.empty() || !store_.try_lock()) return;
      std::vector<Job> batch;
      batch.swap(encoded_);
      l.unlock();
      std::vector<std::int32_t> failures;
      for (const Job& job : batch) {
        std::int32_t failed = job.lba;
        if (!store(job, failed)) failures.push_back(failed);
      }
      store_.unlock();
      l.lock();
      for (const std::int32_t lba : failures) fail(lba);
      for (Job& job : batch) {
        held_ -= job.hostBytes();
        spare_.push_back(std::move(job.sectors));
      }
      room_.notify_all();
      // A job left while the store was held, after the batch was taken, is this helper's to store.
    }
  }
  void help() {
    pthread_setname_np(pthread_self(), "recorder burn");
    std::unique_lock l(m_);
    for (;;) {
      work_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      l.unlock();
      encode(job);
      l.lock();
      encoded_.push_back(std::move(job));
      storeEncoded(l);
    }
  }

  DiscFile& disc_;  // writeRaw only, from several threads at once
  std::vector<std::thread> threads_;
  Sectors own_;       // the caller's
  std::mutex store_;  // held by whoever stores; with m_ held, only tried
  std::mutex m_;
  std::condition_variable work_, room_;
  std::deque<Job> jobs_;                   // guarded by m_
  std::vector<Job> encoded_;               // guarded by m_
  std::vector<Sectors> spare_;             // guarded by m_
  std::size_t held_ = 0;                   // host bytes queued, encoded or being stored; guarded by m_
  std::optional<std::uint32_t> failedAt_;  // guarded by m_
  bool stop_ = false;                      // guarded by m_
};

SimulatedRecorder::SimulatedRecorder(DeviceInfo info, Personality personality, DiscFile disc, std::vector<Fault> faults)
    : SimulatedCdrom(std::move(info), std::move(personality), std::move(disc), faults) {
  for (const Fault& f : faults) {
    if (f.kind == "real-time")
      timeScale_ = f.args[0];
    else if (f.kind == "write-error")
      writeErrors_.push_back(f.args[0]);
    else if (f.kind == "opc-failure")
      opcFailures_ += f.args[0];
    else if (f.kind == "close-failure")
      closeFailures_ += f.args[0];
    else if (f.kind == "stopped")
      stopped_ = true;
  }
  loadState();
}

SimulatedRecorder::~SimulatedRecorder() = default;

void SimulatedRecorder::changeDisc(DiscFile disc) {
  burner_.reset();  // burns what it holds onto the disc it came for
  SimulatedCdrom::changeDisc(std::move(disc));
  loadState();
}

void SimulatedRecorder::loadState() {
  pma_.clear();
  pending_.reset();
  regions_.clear();
  toc_.clear();
  draining_ = false;
  failedAt_.reset();
  if (!disc_.isOpen()) return;
  const DiscDescription& d = disc_.description();
  const std::vector<std::uint8_t>& p = d.pma;
  for (std::size_t at = 0; at + 10 <= p.size(); at += 10) {
    PmaEntry e;
    e.adrControl = p[at];
    e.track = fromBcd(p[at + 2]);
    e.stop = Msf{fromBcd(p[at + 3]), fromBcd(p[at + 4]), fromBcd(p[at + 5])}.lba();
    e.start = Msf{fromBcd(p[at + 7]), fromBcd(p[at + 8]), fromBcd(p[at + 9])}.lba();
    pma_.push_back(e);
  }
  // A disc made elsewhere: its closed tracks are its program memory area.
  if (pma_.empty() || pma_.back().track < lastTocTrack()) {
    pma_.clear();
    for (const DiscTrack& t : d.tracks)
      pma_.push_back({static_cast<std::uint8_t>(0x10 | t.control), t.number, static_cast<std::int32_t>(t.start),
                      static_cast<std::int32_t>(t.end())});
  }
  writtenEnd_ = writableStart();
}

std::uint8_t SimulatedRecorder::lastTocTrack() const {
  const DiscDescription& d = disc_.description();
  return d.tracks.empty() ? 0 : d.tracks.back().number;
}

std::uint8_t SimulatedRecorder::lastPmaTrack() const { return pma_.empty() ? 0 : pma_.back().track; }

std::int32_t SimulatedRecorder::writableStart() const {
  if (!disc_.isOpen()) return -150;
  const DiscDescription& d = disc_.description();
  if (lastPmaTrack() > lastTocTrack()) return pma_.back().stop;
  if (d.blank()) return -150;
  // As on a blank disc, the first track's pre-gap is written too: from the next program area on.
  if (d.finalized) return static_cast<std::int32_t>(d.nextWritable());
  return static_cast<std::int32_t>(d.nextWritable() - kSessionPregapBlocks);
}

std::uint32_t SimulatedRecorder::leadBlocks(const Region& g) const {
  if (!g.data()) return 0;
  const bool first = !regions_.empty() && &g == &regions_.front();
  return first || g.index >= 2 ? 5 : 0;
}

std::uint32_t SimulatedRecorder::tailBlocks(const Region& g) const { return g.data() && g.index >= 1 ? 2 : 0; }

const SimulatedRecorder::Region* SimulatedRecorder::regionForData(std::int32_t lba) const {
  for (const Region& g : regions_) {
    const std::int64_t from = std::int64_t(g.start) + leadBlocks(g), to = std::int64_t(g.end()) - tailBlocks(g);
    if (lba >= from && lba < to) return &g;
  }
  return nullptr;
}

std::uint32_t SimulatedRecorder::speedTimes() const {
  switch (speedCode_) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return std::max<std::uint32_t>(speedCode_, 1);
  }
}

bool SimulatedRecorder::makeRaw(std::int32_t lba, const std::uint8_t* block, std::uint8_t form, std::uint8_t* raw) {
  std::span<std::uint8_t, kRawSectorSize> out(raw, kRawSectorSize);
  switch (form) {
    case 4:
      if (block != raw) std::memcpy(raw, block, kRawSectorSize);
      return true;
    case 1: encodeSector(SectorKind::mode1, lba, {block, kMode1UserSize}, out); return true;
    case 0x83:
      encodeSector(SectorKind::mode2Form1, lba, {block + 8, kMode1UserSize}, out,
                   {block[0], block[1], block[2], block[3]});
      return true;
    case 0x82: {
      const bool form2 = block[2] & 0x20;
      encodeSector(form2 ? SectorKind::mode2Form2 : SectorKind::mode2Form1, lba,
                   {block + 8, form2 ? kForm2UserSize : kMode1UserSize}, out, {block[0], block[1], block[2], block[3]});
      return true;
    }
    default: return false;
  }
}

Result SimulatedRecorder::writeDriveBlocks(const Region& g) {
  const std::uint32_t lead = leadBlocks(g), tail = tailBlocks(g);
  if (lead + tail == 0) return Result::ok();
  std::vector<std::uint8_t> zero(2332, 0);
  std::uint8_t raw[kRawSectorSize];
  const std::uint8_t form = trackForm_ == 4 ? 1 : trackForm_;
  auto put = [&](std::int32_t lba) -> Result {
    // Before the first track nothing is kept; over burnt blocks (a region declared to close a
    // broken track) the drive writes nothing.
    if (lba < 0 || lba < g.burnt) return Result::ok();
    makeRaw(lba, zero.data(), form, raw);
    return disc_.writeRaw(static_cast<std::uint32_t>(lba), {raw, kRawSectorSize});
  };
  for (std::uint32_t i = 0; i < lead && i < g.length; ++i)
    if (Result r = put(g.start + static_cast<std::int32_t>(i)); !r) return r;
  for (std::uint32_t i = 0; i < tail && i < g.length; ++i)
    if (Result r = put(g.end() - 1 - static_cast<std::int32_t>(i)); !r) return r;
  return Result::ok();
}

Outcome SimulatedRecorder::inquiry(Request& r) {
  if (r.cdb[1] & 1) return check(r, kSenseInvalidField);
  std::vector<std::uint8_t> v = {info_.peripheralType, 0x80, 0x02, 0x02, 51, 0, 0, 0};
  padded(v, info_.vendor, 8);
  padded(v, info_.product, 16);
  padded(v, info_.revision, 4);
  v.resize(56, 0);
  return dataIn(r, v, r.cdb[4]);
}

const DiscTrack* SimulatedRecorder::readableTrack(std::uint32_t lba) {
  if (const DiscTrack* t = SimulatedCdrom::readableTrack(lba)) return t;
  // The closed tracks of the open session read as the table of contents will have them: each up
  // to the next one's start, the last up to its end. Later blocks are not recorded yet.
  const PmaEntry* found = nullptr;
  bool last = false;
  for (std::size_t i = 0; i < pma_.size(); ++i) {
    const PmaEntry& e = pma_[i];
    if (e.track <= lastTocTrack() || std::int64_t(lba) < e.start) continue;
    found = &e;
    last = i + 1 == pma_.size();
  }
  if (!found || (last && std::int64_t(lba) >= found->stop)) return nullptr;
  readBack_ = DiscTrack{};
  readBack_.number = found->track;
  readBack_.session = static_cast<std::uint8_t>(disc_.description().sessions.size() + 1);
  readBack_.control = found->adrControl & 0x0F;
  readBack_.start = static_cast<std::uint32_t>(std::max<std::int32_t>(found->start, 0));
  readBack_.length = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t(found->stop) - readBack_.start, 0));
  readBack_.mode = TrackMode::audio;
  if (readBack_.control & 4) {
    // By the header of the track's first block, as closing the session judges it.
    std::uint8_t head[kRawSectorSize];
    const bool two = disc_.readWritten(readBack_.start, head).isOk() && head[15] == 2;
    readBack_.mode = two ? TrackMode::mode2Xa : TrackMode::mode1;
  }
  return &readBack_;
}

void SimulatedRecorder::finishBurning() {
  if (!burner_) return;
  if (const auto at = burner_->finish(); at && !failedAt_) failedAt_ = at;
}

std::optional<Outcome> SimulatedRecorder::executeFirst(Request& r) {
  const std::uint8_t* c = r.cdb;
  const std::uint8_t op = c[0];
  // Whatever else the drive is asked reflects the medium as burnt.
  if (op != 0x2A) finishBurning();
  if (op == 0x1B) {
    if (c[4] & 1) stopped_ = false;
    return std::nullopt;
  }
  static constexpr std::uint8_t kOwn[] = {0x1A, 0x15, 0x25, 0x43, 0xC4, 0xB3, 0xC2, 0x2A, 0x2F,
                                          0xE1, 0xE3, 0xEC, 0xE4, 0xE5, 0xE7, 0xEB, 0xEF};
  const bool own = std::find(std::begin(kOwn), std::end(kOwn), op) != std::end(kOwn);
  const bool noMedium = op == 0x1A || op == 0x15 || op == 0x1E || op == 0xEF || op == 0xE7;
  if (!noMedium && stopped_) return check(r, kSenseStopped);
  if (!own) return std::nullopt;
  if (!noMedium)
    if (auto notReady = mediumNotReady(r)) return *notReady;
  const bool in = op == 0x1A || op == 0x25 || op == 0x43 || op == 0xC4 || op == 0xE5 || op == 0xEB || op == 0xEF;
  const bool out = op == 0x15 || op == 0xC2 || op == 0x2A;
  if ((in && r.direction == Direction::toDevice) || (out && r.direction == Direction::fromDevice))
    return check(r, kSenseInvalidField);
  const std::uint8_t minLength = op >= 0xE0 || op == 0xB3 ? 10 : op >= 0xC0 ? 10 : 0;
  if (r.cdbLength < minLength && op != 0xE3) return check(r, kSenseInvalidField);
  switch (op) {
    case 0x1A: return modeSense(r);
    case 0x15: return modeSelect(r);
    case 0x25: return readCapacity(r);
    case 0x43: return readToc(r);
    case 0xC4: return readPma(r);
    case 0xB3: return declareRegion(r);
    case 0xC2: return sendDescriptor(r);
    case 0x2A: return write(r);
    case 0x2F: return verify(r);
    case 0xE1: return closeTrack(r);
    case 0xE3: return closeSession(r);
    case 0xEC: return calibrate(r);
    case 0xE4:
      pending_.reset();
      regions_.clear();
      draining_ = false;
      return good(r);
    case 0xE5: {
      const std::int32_t from = std::max(writableStart(), 0);
      const std::uint32_t cap = disc_.description().capacity;
      std::vector<std::uint8_t> v;
      put32(v, cap > std::uint32_t(from) ? cap - static_cast<std::uint32_t>(from) : 0);
      put32(v, cap);
      return dataIn(r, v, std::min<std::size_t>(be16(c + 7), v.size()));
    }
    case 0xE7: {
      Request load = r;
      std::memset(load.cdb, 0, sizeof load.cdb);
      load.cdb[0] = 0x1B;
      load.cdb[4] = (c[8] & 1) ? 0x02 : 0x03;
      load.cdbLength = 6;
      return startStop(load);
    }
    case 0xEB: {
      std::vector<std::uint8_t> v(8, 0);
      v[1] = 6;
      return dataIn(r, v, be16(c + 7));
    }
    case 0xEF: {
      std::vector<std::uint8_t> v = {0, 0, 0, 0};
      v[1] = static_cast<std::uint8_t>((kRecorderBufferBytes / 256) >> 8);
      v[2] = static_cast<std::uint8_t>(kRecorderBufferBytes / 256);
      return dataIn(r, v, 4);
    }
    default: return std::nullopt;
  }
}

Outcome SimulatedRecorder::modeSense(Request& r) {
  const std::uint8_t* c = r.cdb;
  const std::uint8_t page = c[2] & 0x3F;
  const bool dbd = c[1] & 8;
  std::uint8_t medium = 0;
  if (hasDisc() && !disc_.description().blank()) {
    const DiscDescription& d = disc_.description();
    const std::uint8_t type = d.sessions.front().discType;
    medium = d.finalized ? 0x01 : static_cast<std::uint8_t>(0x80 | (type == 0x20 ? 2 : type == 0x10 ? 3 : 1));
  }
  std::vector<std::uint8_t> v = {0, medium, 0, static_cast<std::uint8_t>(dbd ? 0 : 8)};
  if (!dbd)
    add(v, {dataForm_, 0, 0, 0, 0, static_cast<std::uint8_t>(blockSize_ >> 16),
            static_cast<std::uint8_t>(blockSize_ >> 8), static_cast<std::uint8_t>(blockSize_)});
  switch (page) {
    case 0x00: break;
    case 0x21: add(v, {0x21, 1, static_cast<std::uint8_t>(testWrite_ ? 3 : 0)}); break;
    case 0x31: add(v, {0x31, 2, speedCode_, 0}); break;
    case 0x02: add(v, {0x02, 14, 0, bufferRatio_, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); break;
    default: return check(r, kSenseInvalidField);
  }
  v[0] = static_cast<std::uint8_t>(v.size() - 1);
  return dataIn(r, v, c[4]);
}

Outcome SimulatedRecorder::modeSelect(Request& r) {
  const std::size_t length = r.cdb[4];
  if (length == 0) return good(r);
  if (r.direction != Direction::toDevice || r.data.size() < length) return check(r, kSenseInvalidField);
  const std::uint8_t* p = r.data.data();
  if (length < 4) return check(r, kSenseParameterInvalid);
  const std::size_t bd = p[3];
  if ((bd != 0 && bd != 8) || 4 + bd > length) return check(r, kSenseParameterInvalid);
  std::uint8_t form = dataForm_, speed = speedCode_, ratio = bufferRatio_, density = readDensity_;
  std::uint32_t size = blockSize_;
  bool test = testWrite_, writePage = false;
  for (std::size_t at = 4 + bd; at < length;) {
    if (at + 2 > length) return check(r, kSenseParameterInvalid);
    const std::uint8_t page = p[at] & 0x3F;
    const std::size_t n = p[at + 1];
    if (at + 2 + n > length || n == 0) return check(r, kSenseParameterInvalid);
    switch (page) {
      case 0x21:
        if (p[at + 2] != 0 && p[at + 2] != 3) return check(r, kSenseParameterInvalid);
        test = p[at + 2] == 3;
        writePage = true;
        break;
      case 0x31: speed = p[at + 2]; break;
      case 0x02:
        if (n < 2) return check(r, kSenseParameterInvalid);
        ratio = p[at + 3];
        break;
      default: return check(r, kSenseParameterInvalid);
    }
    at += 2 + n;
  }
  if (bd == 8) {
    const std::uint32_t len = be24(p + 9);
    if (writePage) {
      if (blockSizeOfDataForm(p[4]) == 0 || blockSizeOfDataForm(p[4]) != len) return check(r, kSenseParameterInvalid);
      if (p[1] != 0x81 && p[1] != 0x83) return check(r, kSenseParameterInvalid);
      form = p[4];
      size = len;
      writeKind_ = p[1];
    } else {
      if ((p[4] != 1 && p[4] != 0x81 && p[4] != 0) || len != 2048) return check(r, kSenseParameterInvalid);
      density = p[4];
    }
  }
  if (speed > 8) return check(r, kSenseParameterInvalid);
  dataForm_ = form;
  blockSize_ = size;
  testWrite_ = test;
  speedCode_ = speed;
  bufferRatio_ = ratio;
  readDensity_ = density;
  return good(r, length);
}

Outcome SimulatedRecorder::readCapacity(Request& r) {
  const DiscDescription& d = disc_.description();
  std::uint32_t last = d.capacity - 1;
  if (r.cdb[9] & 0x80) {
    // The family's free-space form: the host takes the lead-out's 4500 blocks off.
    if (!d.blank() || !pma_.empty()) {
      const std::int32_t from = std::max(writableStart(), 0);
      last = (d.capacity > std::uint32_t(from) ? d.capacity - static_cast<std::uint32_t>(from) : 0) +
             platform::kBlocksPerMinute - 1;
    }
  } else if (!d.blank()) {
    last = d.sessions.back().leadOut - 1;
  }
  std::vector<std::uint8_t> v;
  put32(v, last);
  put32(v, 2048);
  return dataIn(r, v, 8);
}

Outcome SimulatedRecorder::readToc(Request& r) {
  const std::uint8_t* c = r.cdb;
  const DiscDescription& d = disc_.description();
  if (d.blank()) return check(r, pma_.empty() ? kSenseBlankToc : kSenseTocLess);
  std::uint8_t format = c[2] & 0x0F;
  if (format == 0) format = c[9] >> 6;
  const bool msf = c[1] & 2;
  const std::uint8_t from = c[6];
  std::vector<std::uint8_t> v = {0, 0};
  switch (format) {
    case 0:
    case 1:
      if (!addTocTracks(v, d, format, from, msf)) return check(r, kSenseInvalidField);
      break;
    case 2: {
      add(v, {1, d.sessions.back().number});
      for (const DiscSession& s : d.sessions) {
        if (s.number < from) continue;
        const SessionTracks st = tracksOfSession(d, s.number);
        const DiscTrack* first = st.first;
        const DiscTrack* last = st.last;
        const std::uint8_t fc = static_cast<std::uint8_t>(0x10 | first->control);
        const std::uint8_t lc = static_cast<std::uint8_t>(0x10 | last->control);
        auto point = [&](std::uint8_t adrControl, std::uint8_t pt, std::initializer_list<std::uint8_t> rest) {
          add(v, {s.number, adrControl, 0, pt});
          add(v, rest);
        };
        point(fc, 0xA0, {0, 0, 0, 0, toBcd(first->number), s.discType, 0});
        point(lc, 0xA1, {0, 0, 0, 0, toBcd(last->number), 0, 0});
        const Msf lo = lbaToMsf(static_cast<std::int32_t>(s.leadOut));
        point(lc, 0xA2, {0, 0, 0, 0, toBcd(lo.minute), toBcd(lo.second), toBcd(lo.frame)});
        for (const DiscTrack* t = first; t <= last; ++t) {
          const Msf m = lbaToMsf(static_cast<std::int32_t>(t->start));
          point(static_cast<std::uint8_t>(0x10 | t->control), toBcd(t->number),
                {0, 0, 0, 0, toBcd(m.minute), toBcd(m.second), toBcd(m.frame)});
        }
        if (!d.finalized) {
          const std::uint32_t gap = (s.number == 1 ? kFirstLeadOutBlocks : kLaterLeadOutBlocks) - kSessionPregapBlocks;
          const std::int32_t next = static_cast<std::int32_t>(std::min(s.leadOut + gap, d.capacity));
          const Msf nm = lbaToMsf(next), outer = lbaToMsf(static_cast<std::int32_t>(d.capacity));
          point(static_cast<std::uint8_t>(0x50 | first->control), 0xB0,
                {toBcd(nm.minute), toBcd(nm.second), toBcd(nm.frame), 2, toBcd(outer.minute), toBcd(outer.second),
                 toBcd(outer.frame)});
        }
        // The disc's own: optimum power, no application code, start of the first lead-in.
        if (s.number == 1)
          point(static_cast<std::uint8_t>(0x50 | first->control), 0xC0, {0x00, 0x00, 0, 0, 0x97, 0x27, 0x00});
      }
      break;
    }
    default: return check(r, kSenseInvalidField);
  }
  const std::size_t n = v.size() - 2;
  v[0] = static_cast<std::uint8_t>(n >> 8);
  v[1] = static_cast<std::uint8_t>(n);
  return dataIn(r, v, be16(c + 7));
}

Outcome SimulatedRecorder::readPma(Request& r) {
  if (pma_.empty()) return check(r, kSenseBlankPma);
  std::vector<std::uint8_t> v = {0, 0, toBcd(pma_.front().track), toBcd(pma_.back().track)};
  for (const PmaEntry& e : pma_) {
    add(v, {e.adrControl, 0, toBcd(e.track)});
    putBcdTime(v, e.stop);
    v.push_back(0);
    putBcdTime(v, e.start);
  }
  const std::size_t n = v.size() - 2;
  v[0] = static_cast<std::uint8_t>(n >> 8);
  v[1] = static_cast<std::uint8_t>(n);
  return dataIn(r, v, be16(r.cdb + 7));
}

Outcome SimulatedRecorder::declareRegion(Request& r) {
  const std::int32_t start = static_cast<std::int32_t>(be32(r.cdb + 2));
  const std::uint32_t length = be32(r.cdb + 6);
  const DiscDescription& d = disc_.description();
  if (length == 0 || start < -150 || std::int64_t(start) + length > std::int64_t(d.capacity))
    return check(r, kSenseLbaOutOfRange);
  if (d.finalized || start < writableStart()) return check(r, kSenseWrittenArea);
  if (!regions_.empty() && start != regions_.back().end()) return check(r, kSenseSequence);
  Region g;
  g.start = start;
  g.length = length;
  pending_ = g;
  return good(r);
}

Outcome SimulatedRecorder::sendDescriptor(Request& r) {
  const std::size_t length = be16(r.cdb + 7);
  if (length > r.data.size() || length < 4) return check(r, kSenseInvalidField);
  const std::uint8_t* p = r.data.data();
  if (length == 4) {  // a track descriptor for the region just declared
    if (!pending_) return check(r, kSenseSequence);
    if (p[0] > 1 || !isBcd(p[2]) || !isBcd(p[3])) return check(r, kSenseParameterInvalid);
    const std::uint8_t track = fromBcd(p[2]), index = fromBcd(p[3]);
    if (track != lastPmaTrack() + 1 || (p[0] == 1) != (index == 0)) return check(r, kSenseParameterInvalid);
    if (!regions_.empty() && (regions_.back().track != track || index < regions_.back().index))
      return check(r, kSenseParameterInvalid);
    Region g = *pending_;
    g.bound = true;
    g.track = track;
    g.index = index;
    g.control = p[1];
    g.burnt = writtenEnd_;
    pending_.reset();
    regions_.push_back(g);
    return good(r, length);
  }
  if (length < 8 || (length - 3) % 5 != 0 || length > 3 + 5 * 105) return check(r, kSenseInvalidField);
  if (p[0] || p[1] || p[2]) return check(r, kSenseParameterInvalid);
  std::vector<TocItem> items;
  for (std::size_t at = 3; at + 5 <= length; at += 5) {
    TocItem it;
    it.control = p[at];
    it.point = p[at + 1];
    it.m = p[at + 2];
    it.s = p[at + 3];
    it.f = p[at + 4];
    const bool track = isBcd(it.point) && it.point != 0;
    if (!track && it.point != 0xA0 && it.point != 0xA1 && it.point != 0xA2) return check(r, kSenseParameterInvalid);
    if (it.point != 0xA0 && (!isBcd(it.m) || !isBcd(it.s) || !isBcd(it.f) || fromBcd(it.s) > 59 || fromBcd(it.f) > 74))
      return check(r, kSenseParameterInvalid);
    if (it.point != 0xA0) it.lba = Msf{fromBcd(it.m), fromBcd(it.s), fromBcd(it.f)}.lba();
    items.push_back(it);
  }
  toc_ = std::move(items);
  return good(r, length);
}

std::optional<Outcome> SimulatedRecorder::drain(Request& r) {
  if (timeScale_ == 0 || !draining_) return std::nullopt;
  const std::uint64_t now = nowMs();
  const double rate = 75.0 * speedTimes() * timeScale_ / 1000.0;  // blocks a millisecond
  bufferBlocks_ -= static_cast<double>(now - drainedAtMs_) * rate;
  drainedAtMs_ = now;
  if (bufferBlocks_ >= 0) return std::nullopt;
  // Ran dry inside the region: the track stays as far as it was burnt, its regions are gone.
  bufferBlocks_ = 0;
  draining_ = false;
  regions_.clear();
  pending_.reset();
  return check(r, kSenseBufferEmpty);
}

Outcome SimulatedRecorder::write(Request& r) {
  const std::int32_t lba = static_cast<std::int32_t>(be32(r.cdb + 2));
  const std::uint32_t count = be16(r.cdb + 7);
  if (count == 0) return good(r);
  if (r.data.size() < std::size_t(count) * blockSize_) return check(r, kSenseInvalidField);
  // A queued block that could not be stored fails the next write.
  if (burner_ && burner_->failure()) finishBurning();
  if (failedAt_) return check(r, kSenseWriteError, *std::exchange(failedAt_, std::nullopt), true);
  if (auto dry = drain(r)) return *dry;
  const std::int64_t end = std::int64_t(lba) + count;
  if (lba < -150 || end > std::int64_t(disc_.description().capacity)) return check(r, kSenseLbaOutOfRange);
  if (lba < writtenEnd_ || disc_.description().finalized)
    return check(r, kSenseWrittenArea, static_cast<std::uint32_t>(lba), true);
  if (!testWrite_)
    for (std::int64_t b = lba; b < end; ++b)
      if (!regionForData(static_cast<std::int32_t>(b)))
        return check(r, kSenseLbaOutOfRange, static_cast<std::uint32_t>(b), true);
  if (timeScale_ && !draining_) {
    draining_ = true;
    drainedAtMs_ = nowMs();
    bufferBlocks_ = 0;
  }
  // Blocks before the first scripted write error in the run are burnt; the run is written whole.
  std::uint32_t burnt = count;
  for (const std::uint32_t e : writeErrors_)
    if (std::int64_t(static_cast<std::int32_t>(e)) >= lba && std::int64_t(static_cast<std::int32_t>(e)) < end)
      burnt = std::min(burnt, static_cast<std::uint32_t>(static_cast<std::int32_t>(e) - lba));
  if (!testWrite_ && burnt) {
    // Before the first track nothing is kept.
    const std::uint32_t skip = lba < 0 ? std::min<std::uint32_t>(burnt, static_cast<std::uint32_t>(-lba)) : 0;
    if (skip < burnt) {
      if (!burner_) burner_ = std::make_unique<Burner>(disc_);
      const std::int32_t from = lba + static_cast<std::int32_t>(skip);
      const std::uint8_t* blocks = r.data.data() + std::size_t(skip) * blockSize_;
      if (buffered()) {
        burner_->queue(from, blocks, burnt - skip, dataForm_, blockSize_);
      } else if (!burner_->burnHere(from, blocks, burnt - skip, dataForm_, blockSize_)) {
        return check(r, kSenseWriteError, static_cast<std::uint32_t>(from), true, std::size_t(skip) * blockSize_);
      }
    }
    writtenEnd_ = lba + static_cast<std::int32_t>(burnt);
  }
  if (burnt < count) {
    const std::int32_t at = lba + static_cast<std::int32_t>(burnt);
    return check(r, kSenseWriteError, static_cast<std::uint32_t>(at), true, std::size_t(burnt) * blockSize_);
  }
  if (!testWrite_) trackForm_ = dataForm_;
  if (timeScale_) {
    const double capacity = double(kRecorderBufferBytes) / blockSize_;
    bufferBlocks_ += count;
    if (bufferBlocks_ > capacity) {  // the host waits for room
      const double rate = 75.0 * speedTimes() * timeScale_ / 1000.0;
      const auto waitMs = static_cast<std::uint32_t>((bufferBlocks_ - capacity) / rate) + 1;
      sleepMs(waitMs);
      // The drive took the blocks as room came, so it is full when the command ends, however
      // long the wait overran: a host held back is keeping up and never finds the buffer dry.
      bufferBlocks_ = capacity;
      drainedAtMs_ = nowMs();
    }
    // The last block of the last region: the buffer is burnt out at the close.
    if (!regions_.empty() && end >= std::int64_t(regions_.back().end()) - tailBlocks(regions_.back()))
      draining_ = false;
  }
  return good(r, std::size_t(count) * blockSize_);
}

Outcome SimulatedRecorder::verify(Request& r) {
  const std::uint32_t lba = be32(r.cdb + 2), count = be16(r.cdb + 7);
  if (std::uint64_t(lba) + count > disc_.description().capacity) return check(r, kSenseLbaOutOfRange);
  if (std::int64_t(lba) + count > std::max<std::int64_t>(writtenEnd_, disc_.description().recordedEnd()))
    return check(r, kSenseBlankPma, lba, true);
  return good(r);
}

Outcome SimulatedRecorder::closeTrack(Request& r) {
  if (testWrite_) {
    regions_.clear();
    pending_.reset();
    return good(r);
  }
  if (regions_.empty() || pending_) return check(r, kSenseSequence);
  if (failedAt_) return check(r, kSenseWriteError, *std::exchange(failedAt_, std::nullopt), true);
  if (auto dry = drain(r)) return *dry;
  draining_ = false;
  for (const Region& g : regions_)
    if (Result res = writeDriveBlocks(g); !res) return check(r, kSenseWriteError);
  PmaEntry e;
  e.track = regions_.front().track;
  e.adrControl = swapNibbles(regions_.front().control);
  e.start = regions_.front().start;
  for (const Region& g : regions_)
    if (g.index == 1) {
      e.start = g.start;
      break;
    }
  e.stop = regions_.back().end();
  DiscDescription d = disc_.description();
  std::vector<PmaEntry> pma = pma_;
  pma.push_back(e);
  d.pma.clear();
  for (const PmaEntry& p : pma) {
    add(d.pma, {p.adrControl, 0, toBcd(p.track)});
    putBcdTime(d.pma, p.stop);
    d.pma.push_back(0);
    putBcdTime(d.pma, p.start);
  }
  if (Result res = disc_.commit(d); !res) return check(r, kSenseWriteError);
  pma_ = std::move(pma);
  regions_.clear();
  writtenEnd_ = std::max(writtenEnd_, e.stop);
  return good(r);
}

Outcome SimulatedRecorder::closeSession(Request& r) {
  if (closeFailures_ > 0) {
    --closeFailures_;
    return check(r, kSenseCloseFailed);
  }
  if (testWrite_) {
    toc_.clear();
    return good(r);
  }
  if (toc_.empty() || !regions_.empty()) return check(r, kSenseSequence);
  DiscDescription d = disc_.description();
  DiscSession s;
  s.number = static_cast<std::uint8_t>(d.sessions.size() + 1);
  std::vector<DiscTrack> tracks;
  bool haveLeadOut = false;
  for (const TocItem& it : toc_) {
    if (it.point == 0xA0) {
      if (it.s != 0 && it.s != 0x10 && it.s != 0x20) return check(r, kSenseParameterInvalid);
      s.discType = it.s;
    } else if (it.point == 0xA2) {
      if (it.lba < 0) return check(r, kSenseParameterInvalid);
      s.leadOut = static_cast<std::uint32_t>(it.lba);
      haveLeadOut = true;
    } else if (it.point != 0xA1) {
      if (it.lba < 0) return check(r, kSenseParameterInvalid);
      DiscTrack t;
      t.number = fromBcd(it.point);
      t.session = s.number;
      t.control = it.control >> 4;
      t.start = static_cast<std::uint32_t>(it.lba);
      tracks.push_back(t);
    }
  }
  if (!haveLeadOut || tracks.empty()) return check(r, kSenseParameterInvalid);
  std::sort(tracks.begin(), tracks.end(), [](const DiscTrack& a, const DiscTrack& b) { return a.number < b.number; });
  // The session holds exactly the tracks closed since the last session.
  if (tracks.front().number != lastTocTrack() + 1 || tracks.back().number != lastPmaTrack())
    return check(r, kSenseParameterInvalid);
  std::ifstream sectors(DiscFile::sectorsPath(disc_.path()), std::ios::binary);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    DiscTrack& t = tracks[i];
    std::uint32_t end = i + 1 < tracks.size() ? tracks[i + 1].start : s.leadOut;
    if (end <= t.start) return check(r, kSenseParameterInvalid);
    // A track ends where its own regions end: the next track's pause (its index 0) is the next
    // track's, not this one's.
    for (const PmaEntry& p : pma_)
      if (p.track == t.number && p.stop > static_cast<std::int32_t>(t.start) && p.stop < static_cast<std::int32_t>(end))
        end = static_cast<std::uint32_t>(p.stop);
    t.length = end - t.start;
    t.mode = TrackMode::audio;
    if (t.control & 4) {
      std::uint8_t head[16] = {};
      sectors.clear();
      sectors.seekg(static_cast<std::streamoff>(std::uint64_t(t.start) * kRawSectorSize));
      sectors.read(reinterpret_cast<char*>(head), sizeof head);
      t.mode = head[15] == 2 ? TrackMode::mode2Xa : TrackMode::mode1;
    }
  }
  d.sessions.push_back(s);
  d.tracks.insert(d.tracks.end(), tracks.begin(), tracks.end());
  d.finalized = r.cdbLength >= 12 && (r.cdb[5] & 0x80);
  if (Result res = validate(d); !res) return check(r, kSenseParameterInvalid);
  if (Result res = disc_.commit(d); !res) return check(r, kSenseWriteError);
  toc_.clear();
  writtenEnd_ = writableStart();
  return good(r);
}

Outcome SimulatedRecorder::calibrate(Request& r) {
  if (opcFailures_ > 0) {
    --opcFailures_;
    return check(r, kSenseOpcFailed);
  }
  return good(r);
}

}  // namespace scsi
