/*
 * Streams track data from a caller's ring buffer to a CD recorder, built as an NT-style kernel
 * driver. DriverEntry creates a device per SCSI port and a Target per recorder found there, and
 * deviceControl serves the requests. A start maps and checks the caller's block and ring, a
 * continue sends the pre-fill and sets the writer thread going, and buffer requests move the
 * producer while the thread plans, sends and moves the consumer. Errors and progress return
 * through the shared block. requestLock is taken before writeLock, and a stop ends the thread
 * before the memory it uses is released.
 */
#include "plugins/cdrkern/driver.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/core/disc_time.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"

namespace cdrkern {

namespace {

using namespace kio;

// ---- the block's shared fields ----
// trackio reads and writes these while the writer works on the same memory: single aligned
// loads and stores, as its side does.
std::uint16_t ld16(const std::uint8_t* b, std::uint32_t o) {
  // startWrite refuses a block that is not on a 4-byte boundary, so an offset that is a multiple
  // of the width gives an aligned access.
  return __atomic_load_n(reinterpret_cast<const std::uint16_t*>(b + o), __ATOMIC_SEQ_CST);
}
std::uint32_t ld32(const std::uint8_t* b, std::uint32_t o) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(b + o), __ATOMIC_SEQ_CST);
}
void st16(std::uint8_t* b, std::uint32_t o, std::uint16_t v) {
  __atomic_store_n(reinterpret_cast<std::uint16_t*>(b + o), v, __ATOMIC_SEQ_CST);
}
void st32(std::uint8_t* b, std::uint32_t o, std::uint32_t v) {
  __atomic_store_n(reinterpret_cast<std::uint32_t*>(b + o), v, __ATOMIC_SEQ_CST);
}

// Marks a failed write in the progress field. The idle writer thread resets other leftover
// progress to 0 but keeps this value, so the caller can still see it.
constexpr std::uint32_t kProgressFailed = 0xFFFFFFFFu;
constexpr std::uint16_t kAbortFailed = 0xFFFF;
// Two commands per target can be under way at once; a third gets Sent::noSlot.
constexpr int kSlots = 2;
constexpr std::uint32_t kSrbTimeoutSeconds = 128;
constexpr int kTemplateMax = 12;  // bytes of a CDB template in the block

// Offsets of this driver's own fields in the block.
enum : std::uint32_t {
  // The address fields hold 32-bit caller addresses, not host pointers, and release zeroes them
  // when the write ends.
  kBlockMdl = 236,
  kRingSystem = 244,
  kRingUser = 248,
  kRingMdl = 252,
  kWritingActive = 272,
  kBlockSystem = 276,
  kBlockUser = 280,
};

struct Target;

// One per SCSI port, kept in the device's extension. `port` is compared with the adapter number in
// buffer requests, and `count` is filled in once all devices exist.
struct Extension {
  std::uint16_t size = 0;
  std::uint16_t reserved = 0;
  std::uint8_t mark[4] = {};
  std::uint16_t port = 0;
  std::uint16_t count = 0;
  nt::DeviceObject* portDevice = nullptr;
  // Indexed by SCSI target id, null where no recorder was found. The entries are built in pool
  // memory and destroyed by undo.
  Target* targets[8] = {};
};

// What a write needs, per recorder target.
struct Target {
  std::uint8_t sense[16] = {};
  std::uint8_t targetId = 0;
  nt::DeviceObject* device = nullptr;
  nt::DeviceObject* portDevice = nullptr;
  std::uint16_t portNumber = 0;

  std::mutex requestLock;  // START, STOP and CONTINUE of this target, one at a time
  std::mutex writeLock;    // a step or a pre-fill: the write state below
  // The caller's address of the active block, 0 when there is none. Requests are matched against
  // it; it is atomic because activeTarget reads it before any lock is taken.
  std::atomic<std::uint32_t> userBlock{0};
  // The same block as mapped for the driver; null outside a write.
  std::uint8_t* view = nullptr;
  nt::Mdl* blockMdl = nullptr;
  nt::KEvent wake{nt::KEvent::notification, false};
  nt::KSemaphore semaphore{1, 1};
  // runMark stays set from a successful continue until the stop, while writingActive drops when
  // the data is used up. A buffer request may raise writingActive again only while runMark is set.
  std::atomic<bool> runMark{false}, stop{false}, writingActive{false};
  std::unique_ptr<nt::SystemThread> thread;

  // The ring as START_WRITE validated it (user addresses), its mapping and the set-aside block.
  nt::Mdl* ringMdl = nullptr;
  std::uint8_t* ringSystem = nullptr;
  // ringGiven is the size the caller named, `size` the part used as a ring. The room between `end`
  // and the end of the given memory takes the head of a wrapped write.
  std::uint32_t ringUser = 0, ringGiven = 0;
  std::uint32_t start = 0, end = 0, size = 0;
  // Both positions are caller addresses from start up to but not including end. `wrap` is 1 while
  // the producer has passed the end and the consumer has not, which tells a full ring from an
  // empty one when the two are equal.
  std::atomic<std::uint32_t> producer{0}, wrap{0}, consumer{0};

  // Write state.
  nt::ScsiRequestBlock* slots = nullptr;
  bool slotBusy[kSlots] = {};
  std::mutex slotLock;
  std::uint32_t statusWord[3] = {};
  std::uint16_t flags = 0, ext = 0, blockSize = 0, lun = 0;
  std::uint32_t packet = 0, writeSize = 0, header = 0, trackSize = 0;
  std::uint64_t bytesPerSecond = 0;
  // Goes up when a write reaches the track size; send refuses whatever comes after.
  std::uint32_t blockAddress = 0, trackEnds = 0;
  // bytesWritten counts payload, so the extra bytes of a region's sectors and the headers of
  // header mode are left out.
  std::uint64_t bytesWritten = 0, bytesSinceProgress = 0, progressBytes = 0;
  std::uint32_t graceMs = kMinimumUnderrunGraceMs;
  std::vector<std::uint8_t> scratch;  // a write whose length outgrows the ring's data
};

// Trivially destructible: the kernel's unload at exit may come after this library's statics.
struct Driver {
  static constexpr std::size_t kMaxDevices = 64;
  nt::DriverObject* object = nullptr;
  nt::DeviceObject* devices[kMaxDevices] = {};
  std::size_t count = 0;
  std::span<nt::DeviceObject* const> list() const { return {devices, count}; }
};

Driver& drv() {
  static Driver d;
  return d;
}

Extension* ext(nt::DeviceObject* d) { return static_cast<Extension*>(d->deviceExtension); }

// ---- the error list ----

// A push into the block's list, under the guard trackio's adds take too: at most nine entries; a
// further one lands in the tenth place and is refused.
bool push(std::uint8_t* b, std::uint16_t code, std::uint32_t value) {
  return ntdoor::addTrackWriterError(b, code, value);
}

// ---- commands ----

std::uint32_t statusWordOf(const nt::ScsiRequestBlock& srb, const std::uint8_t* sense) {
  // Packs the outcome into one word: SRB status, SCSI status, then sense key and additional code
  // when the drive reported a check condition (2). SRB status 4 with key 5 and code 0x21 gives
  // 0x21050204.
  std::uint32_t w = nt::srbStatus(srb.srbStatus) | std::uint32_t(srb.scsiStatus) << 8;
  if (srb.scsiStatus == 2) w |= std::uint32_t(sense[2] & 0x0F) << 16 | std::uint32_t(sense[12]) << 24;
  return w;
}

// Good is a plain success, exactly 1, or a check condition with sense key 1, a recovered error.
bool good(std::uint32_t word) { return word == 1 || ((word >> 8 & 0xFF) == 2 && (word >> 16 & 0x0F) == 1); }

// `ok` means that the command came back, not that the drive accepted it; the status word decides
// that. With noSlot nothing was sent and the word is left as it was.
enum class Sent { ok, noSlot, failed };

// One command to the recorder through the port; `word` is its status word.
Sent command(Target& t, const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t* data, std::uint32_t length,
             int direction, std::uint32_t& word) {
  // The slot is claimed under slotLock, but the lock is not held over the send, so the other slot
  // stays usable meanwhile.
  int slot = -1;
  {
    std::scoped_lock l(t.slotLock);
    if (t.slots)
      for (int i = 0; i < kSlots; ++i)
        if (!t.slotBusy[i]) {
          t.slotBusy[i] = true;
          slot = i;
          break;
        }
  }
  if (slot < 0) return Sent::noSlot;
  nt::ScsiRequestBlock& srb = t.slots[slot];
  srb = nt::ScsiRequestBlock{};
  srb.function = nt::SRB_FUNCTION_EXECUTE_SCSI;
  srb.targetId = t.targetId;
  srb.lun = std::uint8_t(t.lun);
  std::memset(t.sense, 0, sizeof t.sense);
  srb.senseInfoBuffer = t.sense;
  // Fourteen bytes reach past the additional sense code at byte 12, which statusWordOf reads.
  srb.senseInfoBufferLength = 14;
  srb.timeOutValue = kSrbTimeoutSeconds;
  srb.cdbLength = std::min<std::uint8_t>(cdbLength, 16);
  std::memcpy(srb.cdb, cdb, srb.cdbLength);
  srb.dataBuffer = length ? data : nullptr;
  srb.dataTransferLength = length;
  srb.srbFlags = !length          ? nt::SRB_FLAGS_NO_DATA_TRANSFER
                 : direction == 1 ? nt::SRB_FLAGS_DATA_IN
                                  : nt::SRB_FLAGS_DATA_OUT;
  const nt::NTSTATUS s = nt::sendSrb(t.portDevice, srb);
  // After an error the port can hold the target's queue frozen, and later commands would wait in
  // it. The release goes out in a request of its own, so the status of the first one is still
  // there to read below.
  if (srb.srbStatus & nt::SRB_STATUS_QUEUE_FROZEN) {
    nt::ScsiRequestBlock release;
    release.function = nt::SRB_FUNCTION_RELEASE_QUEUE;
    release.targetId = t.targetId;
    release.lun = std::uint8_t(t.lun);
    nt::sendSrb(t.portDevice, release);
  }
  word = statusWordOf(srb, t.sense);
  // Indexed by direction: 0 without data, 1 from the drive, 2 to the drive.
  t.statusWord[std::clamp(direction, 0, 2)] = word;
  {
    std::scoped_lock l(t.slotLock);
    t.slotBusy[slot] = false;
  }
  // Failed is meant for a request the port turned away while its status was still pending. An
  // error from the drive itself returns ok with a bad status word.
  if (!nt::NT_SUCCESS(s) && nt::srbStatus(srb.srbStatus) == nt::SRB_STATUS_PENDING) return Sent::failed;
  return Sent::ok;
}

// Sends a template of the block (length at `lenAt`, bytes at `at`) without data.
bool sendTemplate(Target& t, std::uint32_t lenAt, std::uint32_t at, std::uint32_t& word) {
  std::uint8_t cdb[16] = {};
  const std::uint8_t n = std::uint8_t(std::min<std::uint32_t>(get16(t.view + lenAt), kTemplateMax));
  std::memcpy(cdb, t.view + at, n);
  return command(t, cdb, n, nullptr, 0, 0, word) == Sent::ok && good(word);
}

// ---- the ring ----

std::uint32_t used(const Target& t) {
  // The subtraction may run below zero and the ring size brings it back: size 1000, producer at
  // 100, consumer at 900 and wrap 1 give 200. The three values are loaded one by one, so a mix
  // caught in mid-change can exceed the size; it counts as an empty ring.
  const std::uint32_t p = t.producer.load(), c = t.consumer.load();
  const std::uint32_t u = p - c + (t.wrap.load() ? t.size : 0);
  return u > t.size ? 0 : u;
}

void writeFill(Target& t) {
  // The product is 64 bits wide because 100 times a ring of 43 MB no longer fits in 32.
  if (t.size) st16(t.view, twp::kBufferLevel, std::uint16_t(std::uint64_t(used(t)) * 100 / t.size));
}

void publishRing(Target& t) {
  // The size at 180 stays the caller's: what the writer uses is what GET_BUFFER_STATUS answers.
  st32(t.view, twp::kRingEnd, t.end);
  st32(t.view, twp::kProducer, t.producer.load());
  st32(t.view, twp::kWrap, t.wrap.load());
  st32(t.view, twp::kConsumer, t.consumer.load());
}

// Advances the read position under the buffer semaphore. 0, or the error code.
std::uint16_t advance(Target& t, std::uint32_t n) {
  // A caller that holds the lock across a stop must not hang the writer.
  const std::int64_t slice = -10 * 10000;
  // The slice is 10 ms in 100 ns units, negative for a relative wait. A stop ends the retries with
  // an error, and the consumer then stays where it was.
  while (nt::KeWaitForSingleObject(t.semaphore, &slice) != nt::STATUS_SUCCESS)
    if (t.stop.load()) return kReadPastData;
  std::uint16_t error = 0;
  // The positions are checked before anything moves: both inside the ring, the producer behind the
  // consumer only when wrapped, and n no more than the ring holds. Equal positions pass, as they
  // mean empty or full.
  const std::uint32_t c = t.consumer.load(), p = t.producer.load(), w = t.wrap.load();
  if (c < t.start || c >= t.end || p < t.start || p >= t.end)
    error = kReadOutsideRing;
  else if ((w && p > c) || (!w && p < c))
    error = kReadPositionsCrossed;
  else if (n > used(t))
    error = kReadPastData;
  if (!error) {
    // Offset 900 plus 200 in a ring of 1000 becomes 100 and ends the wrap. wrap is cleared before
    // the consumer moves: in the other order a ring just emptied would have equal positions with
    // wrap still 1 and read as full for a moment.
    std::uint32_t next = c + n;
    if (next >= t.end) {
      next -= t.size;
      t.wrap.store(0);
      st32(t.view, twp::kWrap, 0);
    }
    t.consumer.store(next);
    st32(t.view, twp::kConsumer, next);
  }
  t.semaphore.release();
  return error;
}

// ---- the region table ----

bool regionMode(const Target& t) { return t.flags & (twp::kXa | twp::kXaFromDisc); }

// The cursor's entry as an offset in the block; 0 when the cursor is not on an entry of the table.
std::uint32_t cursorEntry(const Target& t) {
  // The cursor is a caller address, so the block's own caller address is taken off to get an
  // offset. It must fall on the start of a record that ends within the list.
  const std::uint32_t cursor = ld32(t.view, twp::kFormWriter), base = t.userBlock.load();
  if (cursor < base + twp::kFormList) return 0;
  const std::uint32_t at = cursor - base;
  if (at + twp::kFormRecordSize > twp::kFormListEnd || (at - twp::kFormList) % twp::kFormRecordSize) return 0;
  return at;
}

// Moves the cursor past each closed entry boundary the bytes written have reached.
void passClosedBoundaries(Target& t) {
  for (;;) {
    // A region ends at the byte count stored in the next entry, which is closed once its low bit
    // is clear. With 20480 there and 20480 bytes written, the cursor moves on. The loop lets
    // several reached boundaries go in one call.
    const std::uint32_t entry = cursorEntry(t), next = entry + twp::kFormRecordSize;
    if (!entry || next + twp::kFormRecordSize > twp::kFormListEnd || (twp::loadFormByte(t.view, next) & 1) ||
        t.bytesWritten < twp::loadFormCount(t.view, next))
      return;
    st32(t.view, twp::kFormWriter, ld32(t.view, twp::kFormWriter) + twp::kFormRecordSize);
  }
}

// `base` is the payload of one sector and `extra` the bytes that follow it in the ring. Progress
// and boundaries count base, ring positions count both.
struct Region {
  std::uint32_t base = 0, extra = 0;
  std::uint32_t sector() const { return base + extra; }
};

Region regionOf(const Target& t, std::uint32_t entry) {
  Region r;
  // Bit 0x20 of the entry selects the 2332-byte payload. Both kinds can end at the same sector
  // size: 2056 + 276 + 4 and 2332 + 4 are each 2336.
  const bool form2 = twp::loadFormByte(t.view, entry) & 0x20;
  r.base = form2 ? 2332 : (t.flags & twp::kKiB) ? 1024 : 2056;
  if ((t.ext & twp::kExtEcc) && r.base == 2056) r.extra += 276;
  if (t.ext & twp::kExtEdc) r.extra += 4;
  return r;
}

// ---- one write ----

struct Planned {
  std::uint32_t length = 0;  // bytes taken from the ring
  // Points into the ring, the bounce buffer or the target's scratch buffer and is not owned; the
  // next plan may overwrite what it points at.
  std::uint8_t* data = nullptr;
  Region region;  // region mode
  bool regionWrite = false;
};

// The next write, or the error code. length 0: nothing to write.
std::uint16_t plan(Target& t, Planned& w) {
  w = Planned{};
  // One reading serves the whole plan. The producer may add data meanwhile, which leaves this
  // figure too low but still valid.
  const std::uint32_t have = used(t);
  if (have == 0) return 0;
  std::uint32_t unit = t.blockSize;
  std::uint32_t length = 0;
  if (regionMode(t)) {
    // The last write may have ended on a boundary that the caller closed only afterwards.
    passClosedBoundaries(t);
    const std::uint32_t entry = cursorEntry(t);
    if (!entry) return kRegionDisagrees;
    w.region = regionOf(t, entry);
    w.regionWrite = true;
    unit = w.region.sector();
    // At least one sector a write, however small the write size.
    length = std::max<std::uint32_t>(t.writeSize / unit, 1) * unit;
    // Cut to the whole sectors the ring holds, which may leave 0.
    length = std::min(length, have / unit * unit);
    const std::uint32_t next = entry + twp::kFormRecordSize;
    if (next + twp::kFormRecordSize <= twp::kFormListEnd && !(twp::loadFormByte(t.view, next) & 1)) {
      // A closed boundary must lie ahead by whole payloads, and the write is cut there so that it
      // does not run into the next region. With 4112 bytes left and a base of 2056, two sectors
      // go, which take 4672 ring bytes when a sector is 2336.
      const std::uint32_t boundary = twp::loadFormCount(t.view, next);
      if (boundary < t.bytesWritten || (boundary - t.bytesWritten) % w.region.base) return kRegionDisagrees;
      length = std::min(length, (boundary - std::uint32_t(t.bytesWritten)) / w.region.base * unit);
    }
    // In this mode a rest smaller than a sector is taken as it is; send rounds it up to units of
    // 1024.
    if ((t.flags & twp::kKiB) && length == 0) length = have;
    // A rest that fills no sector is an error once the caller has stopped producing; before that,
    // length 0 tells step to wait.
    if (length == 0) return have % unit && ld16(t.view, twp::kProducing) == 0 ? kNotWholeSectors : 0;
  } else {
    length = std::min(t.writeSize, have / unit * unit);
    // Less than a block left once no more comes: it can be written neither now nor later.
    if (length == 0) return ld16(t.view, twp::kProducing) == 0 ? kNotWholeSectors : 0;
  }
  // Positions are caller addresses, while the copy needs the mapped ring, so the offset from start
  // is applied to the mapping. `first` is what lies before the ring's end.
  const std::uint32_t at = t.consumer.load() - t.start;
  std::uint8_t* ring = t.ringSystem + (t.start - t.ringUser);
  const std::uint32_t first = std::min(length, t.size - at);
  // A bounce buffer takes every write, both pieces of a wrapped one.
  if (const std::uint32_t a = get32(t.view + twp::kWriteStaging)) {
    std::uint8_t* bounce = ntdoor::resolve(a, length);
    if (!bounce) return kWriteNotSent;
    std::memmove(bounce, ring + at, first);
    std::memmove(bounce + first, ring, length - first);
    w.data = bounce;
    w.length = length;
    return 0;
  }
  if (first < length) {
    // Whole sectors up to the end, and one more through it with the wrapped head copied into the
    // room past the ring end; a head too long for that room goes through the writer's own copy.
    std::uint32_t upTo = first / unit * unit;
    // With a unit of 2048, 5000 bytes before the end and 8192 wanted, two sectors fit and the
    // third crosses the end. The write becomes 6144 bytes, with 1144 taken from the head of the
    // ring, and the next plan goes on from there.
    if (upTo < first && upTo + unit <= length) upTo += unit;
    length = upTo;
    if (length == 0) return w.regionWrite ? kNotWholeSectors : kReadOutsideRing;
    if (length > first) {
      // validate leaves at least one block of room past the end, but a region's sector can be
      // larger than a block, so the fit is tested each time.
      if (length - first <= t.ringGiven - t.size) {
        std::memcpy(ring + t.size, ring, length - first);
      } else {
        // The tail of the ring goes in first, then its head, which puts the bytes in stream order.
        t.scratch.assign(ring + at, ring + t.size);
        t.scratch.insert(t.scratch.end(), ring, ring + (length - first));
        w.data = t.scratch.data();
        w.length = length;
        return 0;
      }
    }
  }
  w.data = ring + at;
  w.length = length;
  return 0;
}

void patch(std::uint8_t* cdb, std::uint16_t addrAt, std::uint16_t lenAt, std::uint32_t address, std::uint32_t count) {
  // Fields are big-endian, a position of 0 means the command has no such field, and one that would
  // pass the twelve template bytes is left out. Address 1000 at position 2 becomes 00 00 03 E8.
  if (addrAt && addrAt + 4 <= kTemplateMax)
    for (int i = 0; i < 4; ++i) cdb[addrAt + i] = std::uint8_t(address >> (24 - 8 * i));
  const std::uint16_t p = lenAt & 0x7FFF;
  if (!p) return;
  // The top bit of the length position selects a 4-byte count: 0x8006 fills bytes 6 to 9, while 7
  // fills bytes 7 and 8.
  if (lenAt & 0x8000) {
    if (p + 4 <= kTemplateMax)
      for (int i = 0; i < 4; ++i) cdb[p + i] = std::uint8_t(count >> (24 - 8 * i));
  } else if (p + 2 <= kTemplateMax) {
    cdb[p] = std::uint8_t(count >> 8);
    cdb[p + 1] = std::uint8_t(count);
  }
}

// Sends a planned write. False when a push was refused (the write fails).
bool send(Target& t, Planned& w, bool prefill) {
  // A command the drive rejects does not end the write by itself: its error goes into the list,
  // the ring moves on and the result stays true. It turns false when the list refuses an entry or
  // when one of the checks ahead of the command fails.
  std::uint8_t* b = t.view;
  const std::uint32_t sector = w.regionWrite ? w.region.sector() : t.blockSize;
  // The write must be whole sectors; the exception is the short rest that plan hands over in KiB
  // mode.
  if (w.length % sector && !(w.regionWrite && (t.flags & twp::kKiB))) {
    push(b, w.regionWrite ? kNotWholeSectors : kReadPastData, std::uint32_t(t.bytesWritten));
    return false;
  }
  std::uint32_t count = w.length / sector;
  std::uint32_t sendLength = w.length;
  std::uint64_t payload = w.length;
  if (w.regionWrite) {
    payload = std::uint64_t(count) * w.region.base;
    if (t.flags & twp::kKiB) {
      // 2500 bytes count as 3 units and go out as 3072, while 2500 are booked as payload.
      count = (w.length + 1023) / 1024;
      sendLength = count * 1024;
      payload = w.length;
    }
  }
  // Nothing goes after the track end (a TrackSize of 0 names no end).
  if (t.trackEnds) {
    push(b, kPastTrackEnd, std::uint32_t(t.bytesWritten));
    return false;
  }
  // Added before the command goes out, since the track-end test needs the new total. A position
  // pushed with an error below therefore names the end of this write, not its start.
  t.bytesWritten += payload;
  const bool trackEnd = t.trackSize && t.bytesWritten >= t.trackSize;
  std::uint32_t lenAt = twp::kCmdLen, cmdAt = twp::kCmd;
  // The write that reaches the track size may use a command template of its own, if the block asks
  // for it.
  if (trackEnd) {
    ++t.trackEnds;
    if (t.flags & twp::kClosing) lenAt = twp::kCloseCmdLen, cmdAt = twp::kCloseCmd;
  }
  std::uint8_t* data = w.data;
  if ((t.flags & twp::kHeaderMode) && !w.regionWrite) {
    const std::uint64_t headers = std::uint64_t(t.header) * count;
    t.bytesWritten = t.bytesWritten > headers ? t.bytesWritten - headers : 0;
    if (t.flags & twp::kHeaderRound) {
      // The header bytes of all blocks together are turned into further blocks. With 2056-byte
      // blocks, an 8-byte header and 256 blocks they make 2048 bytes, exactly one payload, so
      // count becomes 257. An uneven split is refused, except at the track end, where it is
      // rounded up.
      const std::uint32_t payloadSize = t.blockSize - t.header;
      const std::uint64_t grown = std::uint64_t(t.header) * count;
      if (grown % payloadSize && !trackEnd) {
        push(b, kUnevenHeaderSplit, std::uint32_t(t.bytesWritten));
        return false;
      }
      count += std::uint32_t(grown / payloadSize) + (grown % payloadSize ? 1 : 0);
      if (trackEnd) {
        // At the track end the data must fill the rounded count: 16 blocks of 2056 with 8-byte
        // headers become 17, so 32896 bytes are padded with zeros to 34952.
        sendLength = t.blockSize * count;
        if (sendLength > w.length) {
          // The data may already sit in the scratch buffer (a wrapped write).
          std::vector<std::uint8_t> padded(sendLength, 0);
          std::memcpy(padded.data(), w.data, w.length);
          t.scratch = std::move(padded);
          data = t.scratch.data();
        }
      }
    }
  }
  // Works on a copy, so the template in the block keeps its own address and length bytes for the
  // next write.
  std::uint8_t cdb[16] = {};
  const std::uint8_t n = std::uint8_t(std::min<std::uint32_t>(get16(b + lenAt), kTemplateMax));
  std::memcpy(cdb, b + cmdAt, n);
  patch(cdb, get16(b + twp::kAddressPos), get16(b + twp::kLengthPos), t.blockAddress,
        (t.flags & twp::kByteCount) ? sendLength : count);
  bool ok = true;
  // A simulated write sends nothing and adds a step to the pause time, 50 when none is set. The
  // ring and counters below move as in a real write.
  if (t.flags & twp::kSimulate) {
    const std::uint16_t stepSize = get16(b + twp::kSleepTime);
    st32(b, twp::kPauseTime, ld32(b, twp::kPauseTime) + (stepSize ? stepSize : 50));
  } else {
    std::uint32_t word = 0;
    const Sent s = command(t, cdb, n, data, sendLength, 2, word);
    // Taking off 0x80000000 sets the top bit for positions below 2 GiB: 4096 gives 0x80001000.
    // HarvestTrackWriterErrors reads that bit as the mark of a sense entry. The code pushed for a
    // rejected command holds the key in its low byte and the additional code above it: key 5 and
    // 0x21 give 0x2105.
    const std::uint32_t value = std::uint32_t(t.bytesWritten) - 0x80000000u;
    if (s == Sent::noSlot)
      ok = push(b, kNoSrbSlot, value);
    else if (s == Sent::failed)
      ok = push(b, prefill ? kPrefillNotSent : kWriteNotSent, value);
    else if (!good(word))
      ok = push(b, std::uint16_t((word >> 16 & 0x0F) + 256 * (word >> 24)), value);
  }
  st32(b, twp::kBlocksWritten, ld32(b, twp::kBlocksWritten) + count);
  // The ring space is given back after the command has returned, because the data may be read
  // straight from it; earlier, the caller could overwrite bytes still being sent. `&& ok` keeps an
  // earlier refusal.
  if (const std::uint16_t e = advance(t, w.length)) ok = push(b, e, 0) && ok;
  t.blockAddress += count;
  if (w.regionWrite) passClosedBoundaries(t);
  // The flag is cleared in the block and in the target's copy before the command goes, so
  // stopWrite does not send it a second time.
  if (trackEnd && (t.ext & twp::kExtFinal)) {
    st16(b, twp::kExtBitFlags, std::uint16_t(t.ext & ~twp::kExtFinal));
    t.ext &= std::uint16_t(~twp::kExtFinal);
    std::uint32_t word = 0;
    sendTemplate(t, twp::kFinalCmdLen, twp::kFinalCmd, word);
  }
  t.bytesSinceProgress += payload;
  return ok;
}

void fail(Target& t) {
  // Clearing writingActive takes the thread out of its writing loop; the block's fields show the
  // caller the failure and the final buffer level.
  std::uint8_t* b = t.view;
  st16(b, twp::kProducing, 0);
  st16(b, twp::kAbort, kAbortFailed);
  st32(b, twp::kTrackOffset, kProgressFailed);
  writeFill(t);
  t.writingActive.store(false);
  st16(b, kWritingActive, 0);
}

// Waits, for up to the grace time, for the caller to add data to a ring whose data makes no
// write while more is expected. True when something changed that the next step must look at.
bool waitForData(Target& t) {
  const std::uint32_t before = used(t);
  const std::uint64_t until = nt::tickMs() + t.graceMs;
  const std::int64_t slice = -10 * 10000;  // the caller ends its data without a request
  for (;;) {
    // Cleared before the conditions are read. A wake that comes after the check then leaves the
    // event set, and the wait below returns at once.
    t.wake.clear();
    if (used(t) != before || t.stop.load() || !t.writingActive.load() || ld16(t.view, twp::kProducing) == 0 ||
        ld16(t.view, twp::kAbort) != 0)
      return true;
    if (nt::tickMs() >= until) return false;
    nt::KeWaitForSingleObject(t.wake, &slice);
  }
}

// One step of the writer thread. False when it failed.
bool step(Target& t) {
  std::uint8_t* b = t.view;
  // Looked at before anything is planned, so an abort sends no further data.
  if (ld16(b, twp::kAbort) != 0) {
    push(b, kAborted, 0);
    return false;
  }
  Planned w;
  if (const std::uint16_t e = plan(t, w)) {
    push(b, e, std::uint32_t(t.bytesWritten));
    return false;
  }
  if (w.length == 0) {
    // The ring is empty and the caller has stopped producing: the write is finished, and a
    // progress of 0 says so.
    if (ld16(b, twp::kProducing) == 0) {
      st32(b, twp::kTrackOffset, 0);
      t.writingActive.store(false);
      st16(b, kWritingActive, 0);
      writeFill(t);
      return true;
    }
    if (waitForData(t)) return true;
    // An accepted entry returns true, so an underrun is recorded and the writer keeps waiting.
    // Each further grace time without data adds another entry, until the list refuses one and the
    // write fails.
    return push(b, kUnderrun, std::uint32_t(t.bytesWritten));
  }
  return send(t, w, false);
}

void afterStep(Target& t, bool ok) {
  std::uint8_t* b = t.view;
  if (!ok) {
    fail(t);
    return;
  }
  // step has just finished the write and set progress to 0; storing a byte count now would make it
  // look unfinished.
  if (ld32(b, twp::kTrackOffset) == 0 && !t.writingActive.load()) return;
  // Progress about every two seconds of data, counted in bytes.
  if (t.bytesSinceProgress >= t.progressBytes) {
    t.bytesSinceProgress = 0;
    // At least 1, because 0 stands for a finished write.
    st32(b, twp::kTrackOffset, std::uint32_t(std::max<std::uint64_t>(t.bytesWritten, 1)));
    writeFill(t);
  }
}

void logNormalPriorityOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::fprintf(stderr, "cdrkern: no real-time scheduling (CAP_SYS_NICE); the writer runs at normal priority\n");
  });
}

void writerThread(Target* t) {
  pthread_setname_np(pthread_self(), "cdrkern writer");
  if (sched_getscheduler(0) != SCHED_FIFO) logNormalPriorityOnce();
  for (;;) {
    // Cleared before the flags are read, so a request that changes them afterwards still ends the
    // wait further down.
    t->wake.clear();
    while (!t->stop.load() && t->writingActive.load() && get16(t->view + twp::kMarkAt) == twp::kMark) {
      // Taken anew for each step, which lets continueWrite in between two steps. The flag is read
      // again because it may have dropped while the thread waited for the lock.
      std::scoped_lock l(t->writeLock);
      if (!t->writingActive.load()) break;
      const bool ok = step(*t);
      afterStep(*t, ok);
    }
    if (!t->writingActive.load() && ld16(t->view, twp::kProducing) == 0) {
      std::scoped_lock l(t->writeLock);
      // Read again under the lock: continueWrite sets progress and writingActive while holding it,
      // so the two are seen together here.
      const std::uint32_t progress = ld32(t->view, twp::kTrackOffset);
      if (!t->writingActive.load() && progress != 0 && progress != kProgressFailed) st32(t->view, twp::kTrackOffset, 0);
    }
    if (t->stop.load()) return;
    if (!t->writingActive.load()) nt::KeWaitForSingleObject(t->wake);
    if (t->stop.load()) return;
  }
}

// ---- validation ----

bool validate(Target& t) {
  // Copies the block's settings into the target and derives sizes and times from them. `&& false`
  // after each push makes a bad setting end the check even though its entry found room in the
  // list.
  std::uint8_t* b = t.view;
  t.flags = get16(b + twp::kBitFlags);
  t.ext = get16(b + twp::kExtBitFlags);
  t.blockSize = get16(b + twp::kBlockSize);
  t.lun = b[twp::kLun];
  t.trackSize = get32(b + twp::kTrackSize);
  t.bytesPerSecond = std::uint64_t(get16(b + twp::kSpeed)) * t.blockSize * platform::kBlocksPerSecond;
  if (t.blockSize == 0 || t.blockSize % 4) return push(b, kBlockSizeNotMultipleOf4, t.blockSize) && false;
  t.packet = (t.flags & twp::kReadUnit32) ? get32(b + twp::kNSizeReadBuf) : get16(b + twp::kSizeReadBuf);
  // In header mode the read unit is cut to whole blocks, which may leave 0 and is then refused
  // below.
  if (t.flags & twp::kHeaderMode) t.packet = t.packet / t.blockSize * t.blockSize;
  if (t.packet == 0) return push(b, kPacketSizeZero, 0) && false;
  const std::uint32_t ringStart = get32(b + twp::kRingStart);
  if (ringStart == 0) return push(b, kRingAddressZero, 0) && false;
  if (t.ringGiven == 0) return push(b, kRingSizeZero, 0) && false;
  if (t.ringGiven <= t.blockSize) return push(b, kRingSizeZero, t.ringGiven) && false;
  // One block is set aside, then the ring is cut to whole read units. With 100000 bytes given,
  // blocks of 2048 and units of 32768, the ring has 65536 bytes and 34464 stay free behind it.
  t.size = (t.ringGiven - t.blockSize) / t.packet * t.packet;
  if (t.size == 0) return push(b, kRingSizeZero, t.ringGiven) && false;
  t.start = ringStart;
  t.end = t.start + t.size;
  t.producer.store(t.start);
  t.consumer.store(t.start);
  t.wrap.store(0);
  publishRing(t);
  std::uint32_t write = get32(b + twp::kSizeWriteBuf);
  // The cache size is counted in units of 16 KiB, so 4096 for each allows a write a quarter of the
  // cache. A cache of 8 units caps it at 32768 bytes, which blocks of 2352 cut to 30576. 0 sets no
  // cap.
  if (const std::uint16_t cache = get16(b + twp::kHwCache)) write = std::min(write, std::uint32_t(cache) * 4096);
  write = write / t.blockSize * t.blockSize;
  if (write == 0) return push(b, kWriteSizeZero, 0) && false;
  t.writeSize = write;
  // Stored back, so the caller can read the size really used.
  put32(b + twp::kSizeWriteBuf, write);
  const std::uint64_t perSecond = t.bytesPerSecond ? t.bytesPerSecond : 204800;
  t.progressBytes = perSecond * 2;
  // The grace time is how long this much data lasts at the write speed. With 2 MiB and the
  // fallback rate of 204800 bytes a second that is 10240 ms; kMinimumUnderrunGraceMs is the floor.
  const std::uint64_t cacheBytes = std::max<std::uint64_t>(std::uint64_t(get16(b + twp::kHwCache)) * 4096, write);
  t.graceMs = std::uint32_t(std::max<std::uint64_t>(cacheBytes * 1000 / perSecond, kMinimumUnderrunGraceMs));
  if (t.flags & twp::kHeaderMode) {
    t.header = get32(b + twp::kTrailerSize) + 8;
    // The raw field is tested as well as the sum, since a huge value plus 8 would wrap to a small
    // header: 0xFFFFFFFF gives 7.
    if (get32(b + twp::kTrailerSize) > 0xFFFF || t.header >= t.blockSize) return push(b, kHeaderTooLarge, 0) && false;
    const std::uint32_t payload = t.blockSize - t.header;
    t.packet = t.packet / payload * payload;
  }
  return true;
}

bool prepare(Target& t) {
  std::uint8_t* b = t.view;
  st32(b, twp::kBlocksWritten, 0);
  if (!validate(t)) return false;
  t.bytesWritten = 0;
  t.trackEnds = 0;
  t.bytesSinceProgress = 0;
  t.blockAddress = get32(b + twp::kTrackStart);
  t.targetId = b[twp::kTargetId];
  std::uint32_t word = 0;
  // An INQUIRY takes the place of the ready test and must report type 4 or 5, write-once or
  // CD-ROM.
  if (t.flags & twp::kInquiryCheck) {
    std::uint8_t inquiry[32] = {};
    const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 32, 0};
    const bool ok = command(t, cdb, 6, inquiry, 32, 1, word) == Sent::ok && good(word);
    const std::uint8_t type = inquiry[0] & 0x1F;
    if (!ok || (type != 4 && type != 5)) return push(b, kNotCdromOrWorm, 0) && false;
    return true;
  }
  const std::uint8_t op = (t.flags & twp::kTurAs80) && get16(b + twp::kWindowsNt) == 0 ? 0x80 : 0x00;
  const std::uint8_t cdb[6] = {op, 0, 0, 0, 0, 0};
  // Two tries, because a drive may answer the first command after a reset or disc change with a
  // unit attention that is gone by the second.
  for (int i = 0; i < 2; ++i)
    if (command(t, cdb, 6, nullptr, 0, 0, word) == Sent::ok && good(word)) return true;
  return push(b, kNotReady, 0) && false;
}

// ---- requests ----

nt::NTSTATUS finish(nt::Irp* irp, nt::NTSTATUS s, std::uintptr_t info = 0) {
  // The status is returned from the parameter, as the request must not be touched once it has been
  // completed.
  irp->ioStatus.status = s;
  irp->ioStatus.information = info;
  nt::IoCompleteRequest(irp);
  return s;
}

// Releases what a write holds, after its thread ended.
void release(Target& t) {
  if (t.ringMdl) {
    nt::MmUnmapLockedPages(t.ringMdl);
    nt::MmUnlockPages(t.ringMdl);
    nt::IoFreeMdl(t.ringMdl);
    t.ringMdl = nullptr;
  }
  t.ringSystem = nullptr;
  t.ringUser = t.ringGiven = 0;
  t.start = t.end = t.size = 0;
  if (t.slots) {
    nt::ExFreePool(t.slots);
    t.slots = nullptr;
  }
  // The block is cleared through the mapping, so this must come before its pages are unmapped
  // below.
  if (t.view) {
    st32(t.view, kRingSystem, 0);
    st32(t.view, kRingUser, 0);
    st32(t.view, kRingMdl, 0);
    st32(t.view, kBlockMdl, 0);
    st32(t.view, kBlockSystem, 0);
    st32(t.view, kBlockUser, 0);
  }
  // From here on activeTarget no longer matches requests to this block.
  t.userBlock.store(0);
  t.view = nullptr;
  if (t.blockMdl) {
    nt::MmUnmapLockedPages(t.blockMdl);
    nt::MmUnlockPages(t.blockMdl);
    nt::IoFreeMdl(t.blockMdl);
    t.blockMdl = nullptr;
  }
}

void stopThread(Target& t) {
  // Both flags drop first, so the thread starts no further step and a buffer request cannot set it
  // going again. Without a thread this is all that happens.
  t.writingActive.store(false);
  t.runMark.store(false);
  if (t.thread) {
    // Set before the wake, so the thread finds it when it leaves its wait.
    t.stop.store(true);
    t.wake.set();
    nt::KeWaitForSingleObject(*t.thread);
    t.thread.reset();  // joins
  }
}

void stopWrite(Target& t) {
  stopThread(t);
  if (t.view) {
    st16(t.view, kWritingActive, 0);
    // Sends the final command if the write ended before its last block did. The thread has ended,
    // so nothing else uses the flags, and the view and slots needed for sending are still there.
    if (t.ext & twp::kExtFinal) {
      t.ext &= std::uint16_t(~twp::kExtFinal);
      std::uint32_t word = 0;
      sendTemplate(t, twp::kFinalCmdLen, twp::kFinalCmd, word);
    }
  }
  release(t);
}

Target* targetOf(nt::DeviceObject* device, std::uint8_t id) { return id < 8 ? ext(device)->targets[id] : nullptr; }

// The target of a block-address request with an active block at that address (the request checks
// the block's view under the target's lock).
Target* activeTarget(nt::DeviceObject* device, std::uint32_t address) {
  // Null when the address does not resolve, no recorder has that target id, or its write belongs
  // to another block.
  const std::uint8_t* user = ntdoor::resolve(address, twp::kSize);
  if (!user) return nullptr;
  Target* t = targetOf(device, user[twp::kTargetId]);
  return t && t->userBlock.load() == address ? t : nullptr;
}

bool startWrite(nt::DeviceObject* device, std::uint32_t address) {
  std::uint8_t* user = ntdoor::resolve(address, twp::kSize);
  // The mark must be present and the address a multiple of 4, which the atomic accesses to the
  // block rely on.
  if (!user || reinterpret_cast<std::uintptr_t>(user) % 4 || get16(user + twp::kMarkAt) != twp::kMark) return false;
  Target* tp = targetOf(device, user[twp::kTargetId]);
  if (!tp) return false;
  Target& t = *tp;
  std::scoped_lock rl(t.requestLock);
  // One write per target: a new start is refused until a stop has released the last one.
  if (t.userBlock.load() || t.thread) return false;
  put32(user + kBlockMdl, 0);
  nt::Mdl* mdl = nt::IoAllocateMdl(address, twp::kSize);
  if (!mdl || !nt::MmProbeAndLockPages(mdl, true)) {
    if (mdl) nt::IoFreeMdl(mdl);
    return false;
  }
  std::uint8_t* view = nt::MmGetSystemAddressForMdl(mdl);
  if (!view || mdl->address != address) {
    nt::MmUnlockPages(mdl);
    nt::IoFreeMdl(mdl);
    return false;
  }
  t.blockMdl = mdl;
  t.view = view;
  t.userBlock.store(address);
  // The system view is the same memory: both fields hold the block's address.
  put32(view + kBlockSystem, address);
  put32(view + kBlockUser, address);
  st16(view, kWritingActive, 0);
  // What an earlier write left is reset before the thread starts: a set event, a ring semaphore
  // still held, and the stop flag, which would end the new thread at once.
  t.wake.clear();
  while (t.semaphore.readState() == 0) t.semaphore.release();
  t.stop.store(false);
  t.writingActive.store(false);
  t.runMark.store(false);
  // The thread finds writingActive false and sleeps until continueWrite wakes it.
  t.thread = nt::PsCreateSystemThread([tp] { writerThread(tp); }, nt::LOW_REALTIME_PRIORITY);
  if (!t.thread) {
    release(t);
    return false;
  }
  t.slots = static_cast<nt::ScsiRequestBlock*>(
      nt::ExAllocatePool(nt::PoolType::nonPaged, kSlots * sizeof(nt::ScsiRequestBlock)));
  // From here a failed start keeps the thread and the mapped block, so the caller can read the
  // errors in it. A stop request then releases them.
  if (!t.slots) {
    push(view, kNoSrbPool, 0);
    return false;
  }
  for (int i = 0; i < kSlots; ++i) new (&t.slots[i]) nt::ScsiRequestBlock;
  t.slotBusy[0] = t.slotBusy[1] = false;
  const std::uint32_t ringStart = get32(view + twp::kRingStart), ringSize = get32(view + twp::kRingSize);
  // A zero address or size skips the mapping; ringGiven stays 0, and validate puts the matching
  // error into the block.
  if (ringStart && ringSize) {
    nt::Mdl* r = nt::IoAllocateMdl(ringStart, ringSize);
    if (!r || !nt::MmProbeAndLockPages(r, true)) {
      if (r) nt::IoFreeMdl(r);
      return false;
    }
    t.ringMdl = r;
    t.ringSystem = nt::MmGetSystemAddressForMdl(r);
    t.ringUser = ringStart;
    t.ringGiven = ringSize;
    put32(view + kRingSystem, ringStart);
    put32(view + kRingUser, ringStart);
  }
  std::scoped_lock wl(t.writeLock);
  return prepare(t);
}

bool continueWrite(Target& t) {
  std::scoped_lock rl(t.requestLock);
  // Needs a start whose block is still mapped and marked.
  if (!t.thread || !t.view || get16(t.view + twp::kMarkAt) != twp::kMark) return false;
  std::uint8_t* b = t.view;
  bool ok = true;
  {
    std::scoped_lock wl(t.writeLock);
    st16(b, twp::kListBusy, 0);
    st16(b, twp::kAbort, 0);
    st32(b, twp::kPauseTime, 0);
    st32(b, twp::kReadTime, 0);
    // A step of 50 is stored as 0, which send reads as 50 again.
    if (get16(b + twp::kSleepTime) == 50) put16(b + twp::kSleepTime, 0);
    if (t.flags & twp::kFirst) {
      std::uint32_t word = 0;
      if (!sendTemplate(t, twp::kFirstCmdLen, twp::kFirstCmd, word)) ok = push(b, kStartTemplateFailed, 0) && false;
    }
    if (ok) {
      // The pre-fill is the drive's whole cache, but no more than half the ring or the data
      // present. A cache of 128 units is 2 MiB, so a ring of 1 MiB limits it to 512 KiB. Less than
      // one write's worth sends nothing ahead.
      std::uint64_t amount = std::min<std::uint64_t>(std::uint64_t(get16(b + twp::kHwCache)) * 16384, t.size / 2);
      amount = std::min<std::uint64_t>(amount, used(t));
      while (ok && amount >= t.writeSize) {
        Planned w;
        if (const std::uint16_t e = plan(t, w)) {
          ok = push(b, e, 0) && false;
          break;
        }
        if (w.length == 0) {
          // An accepted entry keeps `ok` true: the empty pre-fill is noted and the write still
          // starts.
          ok = push(b, kPrefillEmpty, 0);
          break;
        }
        ok = send(t, w, true);
        // Clamped, since a region write is at least one sector and can be larger than what is left
        // of the amount.
        amount -= std::min<std::uint64_t>(amount, w.length);
      }
    }
    st32(b, twp::kTrackOffset, ok ? std::uint32_t(std::max<std::uint64_t>(t.bytesWritten, 1)) : kProgressFailed);
    writeFill(t);
    t.bytesSinceProgress = 0;
    // Active before the lock goes: an idle writer thread must not take the progress just set
    // for that of a finished write.
    if (ok) {
      t.runMark.store(true);
      t.writingActive.store(true);
      st16(b, kWritingActive, 1);
    }
  }
  // The thread was not set going; the failed progress value and the errors stay in the block for
  // the caller.
  if (!ok) return false;
  t.wake.set();
  return true;
}

nt::NTSTATUS deviceControl(nt::DeviceObject* device, nt::Irp* irp) {
  nt::IoStackLocation* loc = nt::IoGetCurrentIrpStackLocation(irp);
  const std::uint32_t code = loc->deviceIoControl.ioControlCode;
  const std::uint32_t outLength = loc->deviceIoControl.outputBufferLength;
  const std::uint32_t inLength = loc->deviceIoControl.inputBufferLength;
  auto* b = static_cast<std::uint8_t*>(irp->systemBuffer);
  // One buffer carries input and output, and the cases below read or write at least its first four
  // bytes.
  if (outLength < 4 || !b) return finish(irp, nt::STATUS_NO_SUCH_DEVICE);
  const auto done = [&] { return finish(irp, nt::STATUS_SUCCESS, outLength); };
  const auto refuse = [&] { return finish(irp, nt::STATUS_NO_SUCH_DEVICE); };
  Extension* e = ext(device);
  switch (code) {
    case kIoctlCdrkernGetVersion: put32(b, kVersion); return done();
    // Answers in the same four bytes the index came in: 0 for an existing device, 0xFFFFFFFF
    // otherwise.
    case kIoctlCdrkernCheckIndex: put32(b, get32(b) < e->count ? 0 : 0xFFFFFFFFu); return done();
    case kIoctlCdrkernStartWrite: return startWrite(device, get32(b)) ? done() : refuse();
    case kIoctlCdrkernStopWrite: {
      const std::uint8_t* user = ntdoor::resolve(get32(b), twp::kSize);
      Target* t = user ? targetOf(device, user[twp::kTargetId]) : nullptr;
      // The mark is not asked for here, so a write can be stopped even after its block was
      // overwritten there.
      if (!t || t->userBlock.load() != get32(b)) return refuse();
      std::scoped_lock rl(t->requestLock);
      stopWrite(*t);
      return done();
    }
    case kIoctlCdrkernContinueWrite: {
      Target* t = activeTarget(device, get32(b));
      return t && continueWrite(*t) ? done() : refuse();
    }
    case kIoctlCdrkernGetBufferStatus:
    case kIoctlCdrkernSetBufferStatus: {
      if (std::max(inLength, outLength) < tbs::kSize) return refuse();
      Target* t = targetOf(device, b[tbs::kTargetId]);
      if (!t || b[tbs::kHostAdapter] != e->port) return refuse();
      // A stop releases the ring under the same lock.
      std::scoped_lock rl(t->requestLock);
      if (!t->userBlock.load() || !t->view || !t->ringSystem || !t->size || get16(t->view + twp::kMarkAt) != twp::kMark)
        return refuse();
      if (code == kIoctlCdrkernSetBufferStatus) {
        const std::uint32_t p = get32(b + tbs::kProducer), w = get32(b + tbs::kWrap) ? 1 : 0;
        const std::uint32_t c = t->consumer.load();
        // The caller's positions go no further than the ring and the data the writer has not taken.
        if (p < t->start || p >= t->end) {
          push(t->view, kReadOutsideRing, p);
          return refuse();
        }
        if ((w && p > c) || (!w && p < c)) {
          push(t->view, kReadPositionsCrossed, p);
          return refuse();
        }
        // The producer goes before wrap. Raising wrap first on an empty ring would make it read as
        // full until the producer moved.
        t->producer.store(p);
        t->wrap.store(w);
        st32(t->view, twp::kProducer, p);
        st32(t->view, twp::kWrap, w);
        // Before a continue the new data just waits in the ring; afterwards it also restarts a
        // writer that had run out.
        if (t->runMark.load()) {
          t->writingActive.store(true);
          st16(t->view, kWritingActive, 1);
        }
        t->wake.set();
      }
      put32(b + tbs::kStart, t->start);
      put32(b + tbs::kEnd, t->end);
      put32(b + tbs::kSize_, t->size);
      put32(b + tbs::kProducer, t->producer.load());
      put32(b + tbs::kWrap, t->wrap.load());
      put32(b + tbs::kConsumer, t->consumer.load());
      return done();
    }
    case kIoctlCdrkernAcquireBufferLock:
    case kIoctlCdrkernReleaseBufferLock: {
      Target* t = targetOf(device, b[0]);
      if (!t || b[2] != e->port || !t->userBlock.load()) return refuse();
      // The wait has no time limit and is made without requestLock, so a stop can still go through
      // while a caller waits here.
      if (code == kIoctlCdrkernAcquireBufferLock)
        nt::KeWaitForSingleObject(t->semaphore);
      else
        t->semaphore.release();
      return done();
    }
    default: return refuse();
  }
}

nt::NTSTATUS createClose(nt::DeviceObject*, nt::Irp* irp) { return finish(irp, nt::STATUS_SUCCESS); }
nt::NTSTATUS internalControl(nt::DeviceObject*, nt::Irp* irp) { return finish(irp, nt::STATUS_NO_SUCH_DEVICE); }

void undo() {
  // Ends each running write, then takes down targets, links and devices. With the count back at 0,
  // a second call finds nothing to do.
  Driver& d = drv();
  for (nt::DeviceObject* dev : d.list()) {
    Extension* e = ext(dev);
    for (Target*& t : e->targets) {
      if (!t) continue;
      {
        // The lock sits in a scope of its own because the mutex is part of the target: it must be
        // unlocked before the destructor below runs. Pool memory calls for that explicit
        // destructor call.
        std::scoped_lock rl(t->requestLock);
        stopWrite(*t);
      }
      t->~Target();
      nt::ExFreePool(t);
      t = nullptr;
    }
    nt::IoDeleteSymbolicLink("\\DosDevices\\CdrKern" + std::to_string(e->port));
    e->~Extension();
    nt::IoDeleteDevice(dev);
  }
  d.count = 0;
  d.object = nullptr;
}

void unload(nt::DriverObject*) { undo(); }

}  // namespace

}  // namespace cdrkern

// Walks the ports from 0 and ends at the first that cannot be opened or at 64 devices. It fails,
// leaving nothing behind, when no port has a recorder.
extern "C" nt::NTSTATUS DriverEntry(nt::DriverObject* object, const char*) {
  using namespace cdrkern;
  Driver& d = drv();
  d.object = object;
  object->driverUnload = unload;
  object->majorFunction[nt::IRP_MJ_CREATE] = createClose;
  object->majorFunction[nt::IRP_MJ_CLOSE] = createClose;
  object->majorFunction[nt::IRP_MJ_DEVICE_CONTROL] = deviceControl;
  object->majorFunction[nt::IRP_MJ_INTERNAL_DEVICE_CONTROL] = internalControl;
  bool sawRecorder = false;
  for (std::uint16_t port = 0; d.count < Driver::kMaxDevices; ++port) {
    const std::string n = std::to_string(port);
    nt::DeviceObject* dev = nullptr;
    if (!nt::NT_SUCCESS(nt::IoCreateDevice(object, sizeof(Extension), "\\Device\\CdrKern" + n,
                                           nt::FILE_DEVICE_CONTROLLER, 0, false, &dev)))
      break;
    dev->flags |= nt::DO_BUFFERED_IO;
    Extension* e = new (dev->deviceExtension) Extension;
    e->size = 48;
    e->reserved = 0xFFFF;
    e->mark[0] = 'R', e->mark[1] = 'x', e->mark[2] = 1, e->mark[3] = 0;
    e->port = port;
    nt::DeviceObject* portDevice = nullptr;
    if (!nt::NT_SUCCESS(nt::IoGetDeviceObjectPointer("\\Device\\ScsiPort" + n, &portDevice))) {
      // This device is not in the list yet, so undo would miss it and it is removed here.
      e->~Extension();
      nt::IoDeleteDevice(dev);
      break;
    }
    e->portDevice = portDevice;
    std::vector<std::uint8_t> inq(2048);
    if (nt::NT_SUCCESS(nt::deviceControl("\\Device\\ScsiPort" + n, nt::IOCTL_SCSI_GET_INQUIRY_DATA, inq.data(), 2048,
                                         inq.data(), 2048))) {
      const std::uint8_t buses = inq[0];
      // Byte 0 is the number of buses; their records follow from offset 4, each with the offset of
      // its first entry at +4. Records that would pass the end of the buffer are not read.
      for (std::uint32_t bus = 0; bus < buses && 4 + (bus + 1) * nt::kBusDataSize <= inq.size(); ++bus) {
        std::uint32_t at = get32(inq.data() + 4 + bus * nt::kBusDataSize + 4);
        // Entries are chained by offsets, and 0 ends the chain. The limit of 256 ends a chain that
        // leads back into itself.
        for (int guard = 0; at && at + nt::kInquiryEntryHeader + 1 <= inq.size() && guard < 256; ++guard) {
          const std::uint8_t* entry = inq.data() + at;
          const std::uint8_t target = entry[1], type = entry[12] & 0x1F;
          // Target ids above 7 have no place in the table.
          if ((type == 4 || type == 5) && target < 8) {
            sawRecorder = true;
            // A target id that turns up again, on another LUN or bus, keeps the Target made first.
            if (!e->targets[target]) {
              void* mem = nt::ExAllocatePool(nt::PoolType::nonPaged, sizeof(Target));
              if (mem) {
                Target* t = new (mem) Target;
                t->targetId = target;
                t->device = dev;
                t->portDevice = portDevice;
                t->portNumber = port;
                e->targets[target] = t;
              }
            }
          }
          at = get32(entry + 8);
        }
      }
    }
    nt::IoCreateSymbolicLink("\\DosDevices\\CdrKern" + n, "\\Device\\CdrKern" + n);
    // Cleared once the targets are in place.
    dev->flags &= ~nt::DO_DEVICE_INITIALIZING;
    d.devices[d.count++] = dev;
  }
  // Filled in afterwards because the total is not known while the ports are still being walked.
  for (nt::DeviceObject* dev : d.list()) ext(dev)->count = std::uint16_t(d.count);
  // The devices made so far are removed again, so a failed load leaves no names behind.
  if (!sawRecorder) {
    undo();
    return nt::STATUS_UNSUCCESSFUL;
  }
  // A program that exits with a write running: its writer threads end and its records go before
  // the library's statics. Unloading the driver from here would unmap the code that runs it; the
  // kernel's own unload at exit finds nothing left.
  struct UnloadAtExit {
    ~UnloadAtExit() { undo(); }
  };
  static UnloadAtExit atExit;
  return nt::STATUS_SUCCESS;
}
