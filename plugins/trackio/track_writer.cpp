/*
 * Streams a list of sources (files, SCSI reads, raw disc reads) as one track to a writer driver
 * through a shared ring buffer. writeTrack builds one Write object, whose run sets up the ring,
 * primes it, starts the writer, then repeats rounds until the data has drained or something fails,
 * and cleans up on every path. Within a round, produce opens entries and turns source bytes into
 * pending data, and handOver moves that into the ring and advances the producer. The caller's
 * block is shared with the writer: offset, abort counter, form list and error list live there, so
 * the order of stores to it matters.
 */
#include "plugins/trackio/track_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/trackio/block_access.h"
#include "plugins/trackio/file_list.h"
#include "plugins/trackio/pacing.h"
#include "plugins/trackio/transports.h"

namespace trackio {

using namespace kio;

namespace {

constexpr std::uint32_t kMiB = 1024 * 1024;
constexpr std::int16_t kAbortAnswer = -4370;
constexpr std::uint32_t kWinFileNotFound = 2, kWinAccessDenied = 5, kWinGenFailure = 31, kWinHandleEof = 38,
                        kWinReadFault = 30;

std::mutex writeLock;     // one write at a time per process
std::mutex producerLock;  // the library-wide section around producer updates
std::uint64_t sourceReads = 0;

// Only a missing file and a refused access keep their own code; every other errno becomes the
// general failure 31.
std::uint32_t winError(int e) {
  return e == ENOENT ? kWinFileNotFound : e == EACCES ? kWinAccessDenied : kWinGenFailure;
}

void sleepMs(std::uint32_t ms) {
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void sleepUs(std::uint64_t us) {
  if (us) std::this_thread::sleep_for(std::chrono::microseconds(us));
}
std::uint64_t nowUs() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Producer and consumer are addresses inside [start, end), and wrap says the producer has gone
// round and stands behind the consumer. Wrap is what tells a full ring from an empty one when the
// two are equal. With size 1000, producer at start + 200, consumer at start + 700 and wrap set,
// used is 200 - 700 + 1000 = 500; the unsigned subtraction wraps and comes out right.
struct RingStatus {
  std::uint32_t start = 0, end = 0, size = 0, producer = 0, wrap = 0, consumer = 0;
  std::uint32_t used() const { return producer - consumer + (wrap ? size : 0); }
  std::uint32_t free() const { return size - used(); }
};

// The ring's memory: anonymous pages asking for huge pages where the system gives them on request.
// A ring of hundreds of megabytes is otherwise first touched 4 KiB at a time while data streams
// through it, one page fault each. Only ever read where the producer wrote first, so never zeroed
// by hand.
class RingMemory {
 public:
  RingMemory() = default;
  ~RingMemory() { release(); }
  RingMemory(const RingMemory&) = delete;
  RingMemory& operator=(const RingMemory&) = delete;
  // An earlier mapping is dropped first, so pointers taken from data() die here. After a failure
  // data() is null.
  bool allocate(std::size_t size) {
    release();
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    (void)::madvise(p, size, MADV_HUGEPAGE);  // advice only
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    return true;
  }
  std::uint8_t* data() const { return data_; }

 private:
  void release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The state of a single write, meant for one call of run. Buffers whose data() has been given to a
// MappedRange must not be resized afterwards, because the writer and the transports go on using
// the mapped address.
class Write {
 public:
  Write(platform::CriticalSection* cs, std::uint8_t* b, TrkProgressCallback cb, std::uintptr_t user)
      : cs_(cs), b_(b), cb_(cb), user_(user) {}
  std::int32_t run(std::uint32_t ringBytes);

 private:
  // Block fields.
  std::uint16_t u16(std::uint32_t o) const { return get16(b_ + o); }
  std::uint32_t u32(std::uint32_t o) const { return get32(b_ + o); }
  // Returns false so that a step can record its code and stop in one statement.
  bool fail(std::uint16_t code, std::int32_t value = 0) {
    addError(b_, code, value);
    return false;
  }
  // The values 0 and -1 both mean that writing is over, -1 by failure; run and waitForWriter treat
  // anything else as still under way.
  std::int32_t trackOffset() const { return loadShared<std::int32_t>(b_, twp::kTrackOffset); }
  void setTrackOffset(std::int32_t v) { storeShared<std::int32_t>(b_, twp::kTrackOffset, v); }
  std::int16_t abortCounter() const { return loadShared<std::int16_t>(b_, twp::kAbort); }
  void setProducing(std::uint16_t v) { storeShared<std::uint16_t>(b_, twp::kProducing, v); }
  // The answer is cut to 16 bits before it is compared with kAbortAnswer. Without a callback the
  // answer is 0, which never aborts.
  std::int16_t callback(std::int32_t phase) { return cb_ ? std::int16_t(cb_(phase, user_, b_)) : 0; }

  // Writer.
  bool control(std::uint32_t code, void* io, std::uint32_t inLen, std::uint32_t outLen, std::uint32_t* ret = nullptr) {
    std::uint32_t n = 0;
    bool ok = ntdoor::deviceIoControl(dev_, code, io, inLen, io, outLen, &n);
    if (ret) *ret = n;
    return ok;
  }
  // The driver is handed the block by its mapped 32-bit address, not by this process's pointer.
  bool blockCall(std::uint32_t code) {
    std::uint8_t io[4];
    put32(io, blockAddr_.base());
    return control(code, io, 4, 4);
  }
  bool getStatus(RingStatus& s);
  bool setStatus(const RingStatus& s);
  void bufferLock(bool acquire);
  void updateLevel();
  void waitForWriter();

  // Steps.
  bool setUp(std::uint32_t ringBytes, std::int32_t& result);
  bool setUpRing();
  bool openTransport();
  bool prime();
  int round();
  bool fillStep();
  long produce();
  bool handOver();
  void cleanUp();

  // Entries and sources.
  int openNext();  // 0 opened, 1 none left, -1 the write stops
  void closeSource();
  bool entryHasData() const;
  bool readSource(std::uint32_t n, std::uint32_t& got, std::span<std::uint8_t> ringHead = {},
                  std::span<std::uint8_t> ringTail = {});
  bool formChange(std::uint8_t form);
  void formCount(std::uint32_t n);
  long padding(std::uint32_t padEnd);
  std::uint32_t freeLimit(RingStatus* status = nullptr);
  void xaBlock(std::uint8_t* out, const std::uint8_t* data, std::uint32_t piece, std::uint32_t have, bool form2);
  // With both flags set a Form 1 sector grows by 276 + 4 and a Form 2 sector by 4, so 8 + 2048 +
  // 280 and 8 + 2324 + 4 both come to 2336 and the ring holds sectors of one size.
  std::uint32_t reserved(bool form2) const {
    return ((ext_ & twp::kExtEcc) && !form2 ? 276u : 0u) + ((ext_ & twp::kExtEdc) ? 4u : 0u);
  }
  // Goes by the sub header last stored in the block, so it is valid for an entry once openNext has
  // copied that entry's bytes there.
  bool xaForm2() const { return (b_[twp::kSubHeader + 2] & 0x20) != 0; }
  void markLast(std::vector<std::uint8_t>& out, std::uint32_t blockOut);

  platform::CriticalSection* cs_;
  std::uint8_t* b_;
  TrkProgressCallback cb_;
  std::uintptr_t user_;
  ntdoor::MappedRange blockAddr_;
  int dev_ = ntdoor::kInvalidHandle;
  std::uint8_t port_ = 0;  // the port serving the recorder's host adapter
  bool started_ = false;
  std::uint16_t flags_ = 0, ext_ = 0, blockSize_ = 0;
  std::uint32_t readUnit_ = 0, writeUnit_ = 0, burst_ = 0, passes_ = 0;

  RingMemory ring_;
  std::vector<std::uint8_t> writeStaging_, readStaging_, requestArea_, scratch_, inquiry_;
  ntdoor::MappedRange ringMap_, writeMap_, readMap_, requestMap_, scratchMap_, inquiryMap_;
  std::uint32_t ringStart_ = 0, ringSize_ = 0;

  FileList list_;
  int listFd_ = -1;
  std::uint16_t entries_ = 0;
  std::vector<std::uint8_t> entry_;
  // failed_ lasts until the next entry is opened; while it is set, the rest of the entry is
  // written as zeros.
  bool haveEntry_ = false, device_ = false, failed_ = false;
  // defaultFd_ serves each entry that has no name, so fd_ may be the same descriptor and
  // closeSource must leave that one open.
  int fd_ = -1, defaultFd_ = -1;
  // All four offsets are on the source's scale, and pad_ is an end position, not a count: start
  // 100, end 50000 and pad 51200 give 49900 bytes of data and then 1200 zeros. A pad_ at or below
  // end_ adds nothing.
  std::uint32_t pos_ = 0, start_ = 0, end_ = 0, pad_ = 0, eflags_ = 0;
  bool formStarted_ = false;

  // What waits for the ring: a view of the read buffer, or of made_ where blocks were assembled;
  // or pendingInRing_ bytes read straight into the ring's free room at the producer position.
  std::span<std::uint8_t> pending_;
  std::uint32_t pendingInRing_ = 0;
  // Anything but zero means the last chunk has not reached the ring yet; produce must not read
  // again until it has, because the buffers behind it would be overwritten.
  std::size_t pendingBytes() const { return pendingInRing_ ? pendingInRing_ : pending_.size(); }
  std::vector<std::uint8_t> made_;
  bool pendingZero_ = false;
  // Zero can mean either the end of the list or a ring without room; round tells them apart by
  // kProducing.
  long lastProduced_ = 0;
  std::uint64_t handed_ = 0;  // bytes handed to the writer
  Pacer pacer_{0, 0};

  RequestTransport rt_;
  bool rtOpen_ = false, cdromBound_ = false;

  std::FILE* dump_ = nullptr;
  std::uint32_t readCounter_ = 5000, rounds_ = 0, maxInterval_ = 0;
  std::chrono::steady_clock::time_point lastRound_;
};

// The ring is looked up by target, LUN and port. On failure the caller's status is left as it was.
bool Write::getStatus(RingStatus& s) {
  std::uint8_t io[tbs::kSize] = {};
  io[tbs::kTargetId] = b_[twp::kTargetId];
  io[tbs::kLun] = b_[twp::kLun];
  io[tbs::kHostAdapter] = port_;
  if (!control(kIoctlCdrkernGetBufferStatus, io, sizeof io, sizeof io)) return false;
  s = {get32(io + tbs::kStart),    get32(io + tbs::kEnd),  get32(io + tbs::kSize_),
       get32(io + tbs::kProducer), get32(io + tbs::kWrap), get32(io + tbs::kConsumer)};
  return true;
}

// Sends all six fields, the consumer included, so the values should come from a getStatus made
// just before under the same lock, as handOver does.
bool Write::setStatus(const RingStatus& s) {
  std::uint8_t io[tbs::kSize] = {};
  put32(io + tbs::kStart, s.start);
  put32(io + tbs::kEnd, s.end);
  put32(io + tbs::kSize_, s.size);
  put32(io + tbs::kProducer, s.producer);
  put32(io + tbs::kWrap, s.wrap);
  put32(io + tbs::kConsumer, s.consumer);
  io[tbs::kTargetId] = b_[twp::kTargetId];
  io[tbs::kLun] = b_[twp::kLun];
  io[tbs::kHostAdapter] = port_;
  return control(kIoctlCdrkernSetBufferStatus, io, sizeof io, sizeof io);
}

void Write::bufferLock(bool acquire) {
  std::uint8_t io[4] = {b_[twp::kTargetId], b_[twp::kLun], port_, 0};
  control(acquire ? kIoctlCdrkernAcquireBufferLock : kIoctlCdrkernReleaseBufferLock, io, 4, 4);
}

// The product is taken in 64 bits because used() * 100 passes 32 bits from about 43 MB on. A ring
// of 40 MB with 30 MB in it gives 75.
void Write::updateLevel() {
  RingStatus s;
  if (!getStatus(s) || !s.size) return;
  platform::Lock l(*cs_);
  storeShared<std::uint16_t>(b_, twp::kBufferLevel, std::uint16_t(std::uint64_t(s.used()) * 100 / s.size));
}

// There is no time limit: it returns when the offset becomes 0 or -1, so whatever tells the writer
// to stop has to be stored before the call.
void Write::waitForWriter() {
  // Short polls: the writer usually stops within a few blocks.
  for (;;) {
    std::int32_t t = trackOffset();
    if (t == 0 || t == -1) return;
    RingStatus s;
    getStatus(s);
    sleepMs(10);
  }
}

// Returns 0 for a finished track, -1 for a failure described in the error list, and -5 or -6 when
// the writer device cannot be used or does not start. cleanUp runs even after a setUp that stopped
// half-way, so each of its steps has to cope with things that were not set up.
std::int32_t Write::run(std::uint32_t ringBytes) {
  std::int32_t result = -1;
  if (setUp(ringBytes, result)) {
    // The answer to this first call is not looked at; an abort is taken from the calls that follow
    // each round.
    callback(0);
    bool primed = prime();
    // Stored before the writer is set going, because the offset read after that call decides
    // whether the loop runs; a later store would overwrite the writer's own value.
    setTrackOffset(primed ? 0 : -1);
    if (primed) {
      pacer_ = Pacer(writeUnit_, u16(twp::kSpeed));
      pacer_.start(nowUs(), 0);
      if (!blockCall(kIoctlCdrkernContinueWrite)) {
        result = trackOffset();
      } else {
        result = trackOffset();
        lastRound_ = std::chrono::steady_clock::now();
        while (result != 0 && result != -1) {
          if (dump_) {
            auto now = std::chrono::steady_clock::now();
            auto ms = std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRound_).count());
            lastRound_ = now;
            maxInterval_ = std::max(maxInterval_, ms);
            // Limits the log to the first readCounter_ - 1 rounds; the longest interval is still
            // tracked over all of them.
            if (rounds_ + 1 < readCounter_) {
              char rec[8] = {};
              // Each record is eight bytes: the number six wide, a newline and the closing zero
              // byte, which is written too. An interval of 12 ms becomes four spaces, 12, newline,
              // zero.
              std::snprintf(rec, sizeof rec, "%6u\n", ms);
              std::fwrite(rec, 1, sizeof rec, dump_);
            }
          }
          ++rounds_;
          int r = round();
          // A round that ended by itself decides the result (-1 or 0); one that merely used up its
          // passes leaves it to the writer's offset.
          result = r < 0 ? -1 : r > 0 ? 0 : trackOffset();
          // An offset of 0 would end the loop although data is still to come, for instance before
          // the writer has moved, so it is replaced by 1.
          if (result == 0 && r == 0) result = 1;  // still writing
          // The raised counter is noticed when the next round begins, so the callback is called
          // once more, after the round that stops.
          if (callback(0) == kAbortAnswer) storeShared<std::int16_t>(b_, twp::kAbort, std::int16_t(abortCounter() + 1));
        }
      }
    } else {
      result = -1;
    }
  }
  cleanUp();
  return result;
}

// Steps that fail record a code and leave result at -1; the device steps set -5 or -6 instead.
// What was acquired before the failure is left for cleanUp.
bool Write::setUp(std::uint32_t ringBytes, std::int32_t& result) {
  result = -1;
  put16(b_ + twp::kMarkAt, twp::kMark);
  put16(b_ + twp::kWindowsNt, 1);
  put32(b_ + twp::kErrorCount, 0);
  std::memset(b_ + twp::kErrorList, 0, twp::kErrorSlots * twp::kErrorEntrySize);
  blockAddr_.map(b_, twp::kSize);

  platform::RegistryKey advanced(platform::Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\advanced");
  if (advanced.getDword("timeDump", 0)) {
    readCounter_ = advanced.getDword("readCounter", 5000);
    // The log folder of the configuration root, never the current directory.
    std::error_code ec;
    std::filesystem::path logs = platform::cacheRoot() / "logs";
    std::filesystem::create_directories(logs, ec);
    dump_ = std::fopen((logs / "twDump.txt").c_str(), "wb");
  }

  flags_ = u16(twp::kBitFlags);
  ext_ = u16(twp::kExtBitFlags);
  blockSize_ = u16(twp::kBlockSize);
  if (blockSize_ == 0) return fail(32746);
  // Rounded down to whole blocks and written back, so the driver works with the same figure: 65536
  // with blocks of 2352 becomes 27 x 2352 = 63504.
  writeUnit_ = u32(twp::kSizeWriteBuf) / blockSize_ * blockSize_;
  put32(b_ + twp::kSizeWriteBuf, writeUnit_);
  if (u16(twp::kWantWriteStaging)) {
    writeStaging_.assign(writeUnit_, 0);
    writeMap_.map(writeStaging_.data(), writeStaging_.size());
    if (!writeMap_.base()) return fail(32684);
  }
  // The size comes from a 32-bit field in this mode and the 16-bit one is zeroed; otherwise a read
  // unit cannot exceed 65535 bytes.
  if (flags_ & twp::kReadUnit32) {
    readUnit_ = u32(twp::kNSizeReadBuf) / blockSize_ * blockSize_;
    put32(b_ + twp::kNSizeReadBuf, readUnit_);
    put16(b_ + twp::kSizeReadBuf, 0);
  } else {
    readUnit_ = u16(twp::kSizeReadBuf) / blockSize_ * blockSize_;
    put16(b_ + twp::kSizeReadBuf, std::uint16_t(readUnit_));
  }
  if (u16(twp::kWantReadStaging)) {
    readStaging_.assign(readUnit_, 0);
    readMap_.map(readStaging_.data(), readStaging_.size());
    if (!readMap_.base()) return fail(32685);
  }
  requestArea_.assign(RequestTransport::kAreaSize, 0);
  requestMap_.map(requestArea_.data(), requestArea_.size());
  if (!requestMap_.base()) return fail(32681);
  if (ringBytes < writeStaging_.size() + readStaging_.size()) return fail(32683);

  // The system may grant less than was asked for. Under 1 MiB the write is refused here, and again
  // below if the driver has cut the size further.
  std::uint64_t allowed = ringBytesAllowed(ringBytes);
  if (allowed < kMiB) return fail(32683);
  if (!ring_.allocate(std::size_t(allowed))) return fail(32682);
  ringMap_.map(ring_.data(), std::size_t(allowed));
  if (!ringMap_.base()) return fail(32682);
  ringStart_ = ringMap_.base();
  ringSize_ = std::uint32_t(allowed) & ~3u;

  // The kernel side knows the recorder's host adapter by the port that serves it.
  port_ = std::uint8_t(ntdoor::portOfAdapter(b_[twp::kHostAdapter]));
  dev_ = writer().device(port_);
  if (dev_ == ntdoor::kInvalidHandle) {
    result = -5;
    return false;
  }
  put32(b_ + twp::kRingStart, ringStart_);
  put32(b_ + twp::kRingSize, ringSize_);
  // A start that fails part-way leaves what it set up for the stop to release.
  started_ = true;
  if (!blockCall(kIoctlCdrkernStartWrite)) {
    result = -6;
    return false;
  }
  // The driver may have lowered the size in the block during the start call; the smaller value
  // wins, as the ring must not reach past the memory allocated.
  ringSize_ = std::min<std::uint32_t>(u32(twp::kRingSize), ringSize_);
  if (ringSize_ < kMiB) return fail(32683);

  std::uint8_t io[4];
  put32(io, port_);
  std::uint32_t n = 0;
  // The driver must answer with exactly four bytes holding zero for this port; anything else
  // counts as no device.
  if (!control(kIoctlCdrkernCheckIndex, io, 4, 4, &n) || n != 4 || get32(io) != 0) {
    result = -5;
    return false;
  }
  put32(b_ + twp::kRequestArea, requestMap_.base());
  put32(b_ + twp::kWriteStaging, writeMap_.base());
  put32(b_ + twp::kReadStaging, readMap_.base());
  put32(b_ + twp::kTransport, std::uint32_t(dev_));

  passes_ = 0;
  if (!setUpRing()) return false;
  if (!openTransport()) return false;
  return true;
}

// Lays out the ring, then sizes the scratch buffer, then opens the list. The order matters in
// header mode, where readUnit_ changes from whole blocks to payload bytes after the ring has been
// sized by it.
bool Write::setUpRing() {
  std::uint16_t speed = u16(twp::kSpeed);
  if (flags_ & (twp::kXa | twp::kXaFromDisc)) {
    put32(b_ + twp::kFormProducer, blockAddr_.base() + twp::kFormList);
    put32(b_ + twp::kFormWriter, blockAddr_.base() + twp::kFormList);
    // formChange stores 0x00 or 0x20, with or without the low bit, so a 2 here shows that no form
    // has been stored yet.
    b_[twp::kFormList] = 2;
  }
  if (flags_ & twp::kHeaderMode) readUnit_ = readUnit_ / blockSize_ * blockSize_;
  if (readUnit_ == 0) return fail(32748);
  if (ringSize_ == 0) return fail(32701);
  if (ringStart_ == 0) return fail(32702);
  // Byte swapping works on words of four bytes, so a block has to hold whole words.
  if (blockSize_ % 4) return fail(32746);
  RingStatus s;
  s.start = ringStart_;
  // One block is kept back and the rest cut to whole read units. With 1048576 bytes, blocks of
  // 2048 and a unit of 20480, 51 units fit and the ring is 1044480 bytes.
  s.size = (ringSize_ - blockSize_) / readUnit_ * readUnit_;
  s.end = s.start + s.size;
  s.producer = s.consumer = s.start;
  put32(b_ + twp::kRingEnd, s.end);
  if (!setStatus(s)) return false;
  ringSize_ = s.size;
  burst_ = burstLimit(speed, blockSize_, writeUnit_);
  if (flags_ & twp::kHeaderMode) {
    std::uint32_t trailer = u32(twp::kTrailerSize);
    // The payload must be at least one byte; otherwise the subtraction below would wrap to a huge
    // number.
    if (blockSize_ <= trailer + 8) return fail(32745);
    std::uint32_t payload = blockSize_ - trailer - 8;
    // From here on a unit counts source bytes: ten blocks of 2352 with a trailer of 296 carry 2048
    // bytes each, so 20480 are read at a time.
    readUnit_ = readUnit_ / blockSize_ * payload;
    if (readUnit_ == 0) return fail(32748);
  }
  // The extra block covers reads of one whole sector that are larger than the unit: with a unit
  // and block of 2056, a Form 2 sector still needs 2324 bytes.
  scratch_.assign(readUnit_ + blockSize_, 0);
  scratchMap_.map(scratch_.data(), scratch_.size());

  // The file list.
  if (u16(twp::kFileListXfer) == 0) {
    list_.openMemory(u32(twp::kFileList),
                     [](std::uint32_t a, std::size_t n) -> const std::uint8_t* { return ntdoor::resolve(a, n); });
  } else {
    // The length of the name is not known beforehand, so each byte is resolved by itself; the loop
    // ends at the zero byte or at the first address that does not resolve.
    const std::uint8_t* name = ntdoor::resolve(u32(twp::kFileList), 1);
    std::string path;
    for (std::uint32_t i = 0; name && name[0]; ++i) {
      path.push_back(char(name[0]));
      name = ntdoor::resolve(u32(twp::kFileList) + i + 1, 1);
    }
    listFd_ = path.empty() ? -1 : platform::openRegularAt(AT_FDCWD, path.c_str(), O_RDONLY);
    if (listFd_ < 0) return fail(32716);
    off_t size = ::lseek(listFd_, 0, SEEK_END);
    ::lseek(listFd_, 0, SEEK_SET);
    // The list goes on reading through this descriptor while entries are fetched, so it stays open
    // until cleanUp.
    int fd = listFd_;
    int r = list_.openFile(size < 0 ? 0 : std::uint64_t(size), readUnit_,
                           [fd](std::uint8_t* p, std::size_t n) { return long(::read(fd, p, n)); });
    if (r) return fail(std::uint16_t(r));
  }
  return true;
}

bool Write::openTransport() {
  // The length is bounded at 256 in case the field has no closing zero.
  std::string dflt(reinterpret_cast<const char*>(b_ + twp::kDefaultFile),
                   strnlen(reinterpret_cast<const char*>(b_ + twp::kDefaultFile), 256));
  if (!dflt.empty()) {
    defaultFd_ = platform::openRegularAt(AT_FDCWD, dflt.c_str(), O_RDONLY);
    // A default file that cannot be opened is noted but does not stop the write; entries without a
    // name then come out as zeros.
    if (defaultFd_ < 0) addError(b_, 32749, 0);
  }
  // Set before the attempt, so that cleanUp also closes a transport that failed while opening.
  rtOpen_ = true;
  if (int code = rt_.open(requestArea_.data(), requestMap_.base())) return fail(std::uint16_t(code));
  std::uint8_t a = port_, t = b_[twp::kTargetId], l = b_[twp::kLun];
  std::uint32_t word = 0;
  int err = 0;
  if (flags_ & twp::kInquiryCheck) {
    inquiry_.assign(32, 0);
    inquiryMap_.map(inquiry_.data(), inquiry_.size());
    const std::uint8_t inq[6] = {0x12, 0, 0, 0, 32, 0};
    bool ok = rt_.execute(a, t, l, inq, 6, inquiryMap_.base(), 32, 1, word, err);
    // The first INQUIRY byte gives the device type: 5 is a CD or DVD drive, 4 a write-once device.
    // The whole byte is compared, so the qualifier in its upper bits must be zero.
    if (!ok || !RequestTransport::good(word) || (inquiry_[0] != 5 && inquiry_[0] != 4)) return fail(32759);
  }
  const std::uint8_t tur[6] = {};
  bool ok = rt_.execute(a, t, l, tur, 6, 0, 0, 0, word, err) && RequestTransport::good(word);
  // A drive with a pending unit attention fails one command to report it and then answers
  // normally, so a single failure is not final.
  if (!ok) ok = rt_.execute(a, t, l, tur, 6, 0, 0, 0, word, err) && RequestTransport::good(word);
  if (!ok) return fail(32766);
  // Failure to bind does not stop the write here; it matters only for entries read raw from a
  // disc, and those fail when they are read.
  cdromBound_ = bindCdromio();
  return true;
}

// Fills the ring before the writer starts, so that it has data from its first block on. Stops when
// the data ends or a chunk no longer fits; that chunk stays pending and round hands it over later.
bool Write::prime() {
  put16(b_ + twp::kListBusy, 0);
  put32(b_ + twp::kReadTime, 0);
  storeShared<std::int16_t>(b_, twp::kAbort, 0);
  put32(b_ + twp::kPauseTime, 0);
  // A sleep time of exactly 50 is taken as 0, so round makes no fixed pause between passes.
  if (u16(twp::kSleepTime) == 50) put16(b_ + twp::kSleepTime, 0);
  setProducing(1);
  int r = openNext();
  if (r < 0) {
    setProducing(0);
    return false;
  }
  if (r == 1) {
    setProducing(0);  // no entry: nothing will come
    return true;
  }
  for (;;) {
    long n = produce();
    if (n < 0) return false;
    lastProduced_ = n;
    if (n == 0) break;
    if (!handOver()) return false;
    // Something still pending after a successful handOver means the ring was too full to take it.
    if (pendingBytes() != 0) break;
  }
  updateLevel();
  return true;
}

// Returns 1 when the track is finished, -1 when it stopped, and 0 after more than burst_ passes,
// which gives run a chance to call the callback. Each pass fills, pauses if nothing was made, and
// then looks at the writer.
int Write::round() {
  for (;;) {
    bool ok = abortCounter() == 0 && fillStep();
    // The counter is read again after the fill, so an abort raised during a long read takes effect
    // at once.
    if (!ok || abortCounter() != 0) {
      closeSource();
      if (abortCounter() != 0) addError(b_, 32740, 0);
      // Both the end of production and the abort value must be stored before waitForWriter, which
      // returns only once the writer has given up.
      setProducing(0);
      storeShared<std::int16_t>(b_, twp::kAbort, -1);
      waitForWriter();
      updateLevel();
      setTrackOffset(-1);
      return -1;
    }
    RingStatus s;
    if (lastProduced_ == 0) {
      if (!getStatus(s)) return -1;
      // The pacer is told how much the writer has taken: with 10 MiB handed over and 4 MiB still
      // in the ring, that is 6 MiB. The test keeps the difference from wrapping below zero.
      sleepUs(pacer_.pauseUs(nowUs(), handed_ > s.used() ? handed_ - s.used() : 0));
    }
    if (!getStatus(s)) return -1;
    // A step that made nothing because the ring was full is not the end of the data: a writer
    // that drains the ring during the pause would otherwise wait for data that never comes.
    const bool finished = lastProduced_ == 0 && loadShared<std::uint16_t>(b_, twp::kProducing) == 0;
    if (finished && s.used() == 0) {
      waitForWriter();
      updateLevel();
      // The writer can still fail on its last blocks, so the offset is checked after the wait and
      // before it is set to 0 for success.
      if (trackOffset() == -1) return -1;
      setTrackOffset(0);
      return 1;
    }
    // The writer has already ended with an error of its own, so there is nothing to wait for; the
    // sources are closed and the failure is passed on.
    if (trackOffset() == -1) {
      closeSource();
      setProducing(0);
      storeShared<std::int16_t>(b_, twp::kAbort, -1);
      updateLevel();
      setTrackOffset(-1);
      return -1;
    }
    sleepMs(u16(twp::kSleepTime));
    if (++passes_ > burst_) {
      passes_ = 0;
      updateLevel();
      return 0;
    }
  }
}

// Does nothing while the offset is below the threshold; lastProduced_ then keeps its old value.
bool Write::fillStep() {
  std::uint32_t threshold =
      fillThreshold(u16(twp::kHwCache), ringSize_, writeUnit_, (flags_ & twp::kXa) != 0, trackOffset());
  // Widening the threshold to 64 bits keeps the comparison signed, so an offset of -1 stays below
  // it and does not turn into 4294967295.
  if (trackOffset() < std::int64_t(threshold)) return true;
  long n = produce();
  if (n < 0) return false;
  lastProduced_ = n;
  return handOver();
}

// Free room cut down to whole blocks, and 0 when the status cannot be read, which callers treat
// like a full ring. The figure is a snapshot; handOver checks again under the lock.
std::uint32_t Write::freeLimit(RingStatus* status) {
  RingStatus s;
  if (!getStatus(s)) return 0;
  if (status) *status = s;
  return s.free() / blockSize_ * blockSize_;
}

bool Write::entryHasData() const { return haveEntry_ && !failed_ && pos_ < end_ && (device_ || fd_ >= 0); }

void Write::closeSource() {
  if (fd_ >= 0 && fd_ != defaultFd_) ::close(fd_);
  fd_ = -1;
  haveEntry_ = false;
}

// Entries are numbered from 1 as they are fetched, and that number is the value put beside their
// error codes. A source that cannot be opened still returns 0: its declared length is written as
// zeros, unless the error list has no place left.
int Write::openNext() {
  closeSource();
  if (entries_ >= u16(twp::kNumFiles)) return 1;
  int r = list_.next(entry_);
  if (r == 1) return 1;
  if (r) {
    addError(b_, std::uint16_t(r), 0);
    return -1;
  }
  ++entries_;
  // A short entry is extended with zeros, so that the fixed fields can be read and a missing name
  // reads as empty.
  entry_.resize(std::max<std::size_t>(entry_.size(), tfe::kName + 1), 0);
  haveEntry_ = true;
  failed_ = false;
  start_ = get32(&entry_[tfe::kStartOffset]);
  end_ = get32(&entry_[tfe::kEndOffset]);
  pad_ = get32(&entry_[tfe::kPadToSize]);
  eflags_ = get32(&entry_[tfe::kFlags]);
  pos_ = start_;
  device_ = (eflags_ & (tfe::kScsiSource | tfe::kRawSource | tfe::kXaFromRaw)) != 0;
  if ((flags_ & twp::kXa) && !(eflags_ & tfe::kXaEntry)) {
    addError(b_, 32761, entries_);
    return -1;
  }
  // 0xFF marks that no sub header has been taken for this entry yet; produce replaces it with that
  // of the first sector read.
  if ((flags_ & twp::kXaFromDisc) && (eflags_ & tfe::kXaFromRaw)) b_[twp::kSubHeader + 2] = 0xFF;
  if (!device_) {
    std::string name(reinterpret_cast<const char*>(&entry_[tfe::kName]),
                     strnlen(reinterpret_cast<const char*>(&entry_[tfe::kName]), entry_.size() - tfe::kName));
    if (!name.empty()) {
      fd_ = platform::openRegularAt(AT_FDCWD, name.c_str(), O_RDONLY);
      if (fd_ < 0) {
        // Saved at once, because addError could change errno. The failure takes two places in the
        // list, the library's code and then the system's.
        int e = errno;
        failed_ = true;
        if (!addError(b_, 32713, entries_) || !addError(b_, std::uint16_t(winError(e)), entries_)) return -1;
      }
    } else {
      fd_ = defaultFd_;
    }
    if (fd_ >= 0 && start_ != 0 && ::lseek(fd_, off_t(start_), SEEK_SET) < 0) {
      failed_ = true;
      if (!addError(b_, 32712, entries_)) return -1;
    }
  }
  if ((flags_ & twp::kXa) && !(eflags_ & tfe::kXaFromRaw)) {
    bool insert = (eflags_ & tfe::kInsertSubHeader) != 0;
    bool form2 = (entry_[tfe::kSubMode] & 0x20) != 0;
    // Without insertion the payload is eight bytes larger, as the source sectors bring both copies
    // of their sub header along.
    put16(b_ + twp::kPayloadSize, std::uint16_t(insert ? (form2 ? 2324 : 2048) : (form2 ? 2332 : 2056)));
    if (!formChange(form2 ? 0x20 : 0x00)) return -1;
    std::memcpy(b_ + twp::kSubHeader, &entry_[tfe::kFile], 4);
  }
  return 0;
}

// Each record holds a form and the running total at which it starts; the one after the producer
// has its low bit set and is still counting. Three Form 1 sectors and then Form 2 give {0x00, 0},
// {0x20, 6168} and a new counting record {0x21, 6168}. Staying in the same form changes nothing.
bool Write::formChange(std::uint8_t form) {
  std::uint32_t cur = u32(twp::kFormProducer) - blockAddr_.base();
  // A producer field below the block's address wraps to a large number here, so it is caught by
  // the upper test as well.
  if (cur < twp::kFormList || cur >= twp::kFormListEnd) return true;  // no list for this write
  // The writer may be reading the table: each new counting entry is complete before the form
  // byte that hands the one before it over.
  const std::uint32_t next = cur + twp::kFormRecordSize;
  if (!formStarted_) {
    formStarted_ = true;
    twp::storeFormCount(b_, next, 0);
    twp::storeFormByte(b_, next, form | 1);
    twp::storeFormCount(b_, cur, 0);
    twp::storeFormByte(b_, cur, form);
    return true;
  }
  const std::uint32_t marked = next;
  if ((twp::loadFormByte(b_, marked) & ~1u) == form) return true;
  // Three records of five bytes must fit from cur on: the current one, the counting one and the
  // new one.
  if (twp::kFormListEnd - cur < 15) return fail(32760);
  const std::uint32_t total = twp::loadFormCount(b_, marked);
  twp::storeFormCount(b_, marked + twp::kFormRecordSize, total);
  twp::storeFormByte(b_, marked + twp::kFormRecordSize, form | 1);
  twp::storeFormByte(b_, marked, form);
  put32(b_ + twp::kFormProducer, u32(twp::kFormProducer) + twp::kFormRecordSize);
  return true;
}

// Callers pass sub header and data bytes without the reserved room, so two Form 1 sectors count
// 4112 whether they take 2056 or 2336 bytes each in the ring.
void Write::formCount(std::uint32_t n) {
  if (!formStarted_) return;
  std::uint32_t marked = u32(twp::kFormProducer) - blockAddr_.base() + twp::kFormRecordSize;
  twp::storeFormCount(b_, marked, twp::loadFormCount(b_, marked) + n);
}

// Out must have room for 8 + piece + reserved(form2) bytes. Data may be null when have is 0. With
// 1000 of 2048 bytes and 280 reserved, 1328 zeros follow the data.
void Write::xaBlock(std::uint8_t* out, const std::uint8_t* data, std::uint32_t piece, std::uint32_t have, bool form2) {
  std::memcpy(out, b_ + twp::kSubHeader, 4);
  std::memcpy(out + 4, b_ + twp::kSubHeader, 4);
  if (have) std::memcpy(out + 8, data, have);
  std::memset(out + 8 + have, 0, piece - have + reserved(form2));
}

void Write::markLast(std::vector<std::uint8_t>& out, std::uint32_t blockOut) {
  if (out.size() < blockOut || (eflags_ & tfe::kNoEor)) return;
  std::uint8_t* last = out.data() + out.size() - blockOut;
  // In an XA sub mode byte 0x01 is end of record and 0x80 end of file. The sub header is stored
  // twice, so both copies must change alike: 0x08 becomes 0x89.
  last[2] |= 0x81;
  last[6] |= 0x81;
}

// Makes at most one chunk of zeros per call and returns its size in ring bytes; 0 means there was
// no room. pos_ advances by the source bytes the zeros stand for, which can be fewer than the
// bytes made.
long Write::padding(std::uint32_t padEnd) {
  std::uint32_t room = freeLimit();
  std::uint32_t m = std::min({padEnd - pos_, readUnit_, room});
  if (m == 0) return 0;
  made_.clear();
  pendingZero_ = true;
  if (flags_ & twp::kHeaderMode) {
    std::uint32_t payload = blockSize_ - u32(twp::kTrailerSize) - 8;
    m = std::min(m, room / blockSize_ * payload);
    if (m == 0) return 0;
    // The last block is rounded up, so a partial payload still takes a whole block in the ring.
    made_.assign(std::size_t((m + payload - 1) / payload) * blockSize_, 0);
  } else if (flags_ & twp::kXa) {
    bool form2 = xaForm2();
    std::uint32_t piece = form2 ? 2324 : 2048, blockOut = 8 + piece + reserved(form2);
    // Only whole sectors are built here. With 5000 bytes to pad and Form 1, two sectors cover 4096
    // and the remaining 904 go out on the next call as bare zeros.
    std::uint32_t full = std::min(m, room / blockOut * piece) / piece;
    if (full) {
      // These blocks carry sub headers, so unlike plain zeros they have to pass through the byte
      // swap.
      pendingZero_ = false;
      m = full * piece;
      made_.resize(std::size_t(full) * blockOut);
      for (std::uint32_t i = 0; i < full; ++i) xaBlock(&made_[std::size_t(i) * blockOut], nullptr, piece, 0, form2);
      if (pos_ + m == padEnd) markLast(made_, blockOut);
      formCount(full * (8 + piece));
    } else {
      // Zeros that end a short sector of whole-sector data belong to its run like the data, and
      // the sector they complete takes the room for ECC/EDC as the whole ones did.
      made_.assign(m, 0);
      if (!(eflags_ & tfe::kInsertSubHeader)) {
        formCount(m);
        // A file of 3016 bytes padded to 4112 ends 960 bytes into its second sector. The 1096
        // zeros bring the position to 2 x 2056, a sector boundary, so the reserved room is added
        // as well.
        if ((pos_ + m - start_) % (8 + piece) == 0) made_.resize(m + reserved(form2), 0);
      }
    }
  } else {
    made_.assign(m, 0);
  }
  pos_ += m;
  pending_ = made_;
  return long(pending_.size());
}

// Reads n bytes into the staging buffer, or scratch if there is none, or straight into the ring
// when ringHead is given. It is all or nothing: a short read counts as a failure and leaves got at
// 0.
bool Write::readSource(std::uint32_t n, std::uint32_t& got, std::span<std::uint8_t> ringHead,
                       std::span<std::uint8_t> ringTail) {
  got = 0;
  std::uint8_t* dst = readStaging_.empty() ? scratch_.data() : readStaging_.data();
  std::uint32_t dstAddr = readStaging_.empty() ? scratchMap_.base() : readMap_.base();
  auto t0 = std::chrono::steady_clock::now();
  bool ok = false;
  ++sourceReads;
  if (eflags_ & tfe::kScsiSource) {
    std::uint16_t bs = get16(&entry_[tfe::kBlockSize]);
    if (bs) {
      // Byte offsets become sector numbers: from 3 x 2048 to 5 x 2048 with sectors of 2048 is
      // block 3, count 2. For such entries the sub header bytes hold the drive's address instead.
      std::uint32_t lba = pos_ / bs, count = n / bs;
      std::uint8_t cdb[10] = {0x28,
                              0,
                              std::uint8_t(lba >> 24),
                              std::uint8_t(lba >> 16),
                              std::uint8_t(lba >> 8),
                              std::uint8_t(lba),
                              0,
                              std::uint8_t(count >> 8),
                              std::uint8_t(count),
                              0};
      std::uint32_t word = 0;
      int err = 0;
      ok = count == 0 || (rt_.execute(std::uint8_t(ntdoor::portOfAdapter(entry_[tfe::kSubMode])), entry_[tfe::kFile],
                                      entry_[tfe::kChannel], cdb, 10, dstAddr, count * bs, 1, word, err) &&
                          RequestTransport::good(word));
    }
  } else if (eflags_ & (tfe::kRawSource | tfe::kXaFromRaw)) {
    std::uint16_t bs = (eflags_ & tfe::kXaFromRaw) ? get16(&entry_[tfe::kBlockSize]) : blockSize_;
    if (bs) {
      std::uint8_t req[cdr::kReadRawSize] = {};
      // The first word carries the entry's kCoding byte in and is read back as the status, where
      // zero counts as success.
      put32(req, entry_[tfe::kCoding]);
      put32(req + cdr::kReadFirst, pos_ / bs);
      put32(req + cdr::kReadBuffer, dstAddr);
      put16(req + cdr::kReadCount, std::uint16_t(n / bs));
      put16(req + cdr::kReadSectorSize, bs);
      ok = cdromioExec(kCdromkernReadRaw2, req, sizeof req, 1) && get32(req) == 0;
    }
  } else if (fd_ >= 0 && !ringHead.empty()) {
    iovec parts[2] = {{ringHead.data(), ringHead.size()}, {ringTail.data(), ringTail.size()}};
    // One call fills both parts, so a read that crosses the ring's end needs no second read.
    ssize_t r = ::readv(fd_, parts, ringTail.empty() ? 1 : 2);
    ok = r == ssize_t(n);
  } else if (fd_ >= 0) {
    ssize_t r = ::read(fd_, dst, n);
    ok = r == ssize_t(n);
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  put32(b_ + twp::kReadTime, u32(twp::kReadTime) + std::uint32_t(ms));
  if (ok) got = n;
  return ok;
}

// Returns the bytes waiting for the ring, 0 when there is nothing to give now, and -1 when the
// write must stop. Data from an earlier call that has not been handed over is returned as it is,
// without another read.
long Write::produce() {
  if (pendingBytes() != 0) return long(pendingBytes());
  for (;;) {
    if (!haveEntry_ || !entryHasData()) {
      // A source that cannot be read must still fill its declared length, even if pad_ is smaller:
      // end 4096 with pad 0 gives 4096 zeros.
      std::uint32_t padEnd = failed_ || (haveEntry_ && !device_ && fd_ < 0) ? std::max(pad_, end_) : pad_;
      if (haveEntry_ && pos_ < padEnd) return padding(padEnd);
      int r = openNext();
      if (r == 1) {
        // Tells the writer, and the finish test in round, that no more data will come.
        setProducing(0);
        return 0;
      }
      if (r < 0) return -1;
      continue;
    }
    break;
  }
  const bool xa = (flags_ & twp::kXa) != 0, header = (flags_ & twp::kHeaderMode) != 0;
  const bool insert = xa && (eflags_ & tfe::kInsertSubHeader) && !(eflags_ & tfe::kXaFromRaw);
  RingStatus ring;
  std::uint32_t room = freeLimit(&ring);
  // With staging a read can go ahead while the ring is full; handOver then keeps the chunk until
  // it fits.
  if (!readStaging_.empty()) room = std::max(room, readUnit_);  // the staging buffer holds a whole unit
  std::uint32_t left = end_ - pos_, n = 0;
  const bool form2 = xaForm2();
  const std::uint32_t piece = form2 ? 2324 : 2048, blockOut = 8 + piece + reserved(form2);
  std::uint32_t payload = header ? blockSize_ - u32(twp::kTrailerSize) - 8 : 0;
  // Whole sectors of an XA entry grow by the room the ring keeps for each sector's ECC/EDC, as
  // inserted ones do; a partial last sector goes as it is.
  const std::uint32_t sectorIn = 8 + piece;
  const bool widen = xa && !insert && !(eflags_ & tfe::kXaFromRaw) && reserved(form2) != 0 && left >= sectorIn;
  if (insert) {
    // At least one sector is aimed at even if the unit is smaller, but the ring's room can still
    // bring the count down to 0.
    std::uint32_t blocks = std::min(std::max<std::uint32_t>(readUnit_ / blockOut, 1), room / blockOut);
    n = std::min(left, blocks * piece);
  } else if (widen) {
    std::uint32_t blocks = std::min(std::max<std::uint32_t>(readUnit_ / blockOut, 1), room / blockOut);
    n = std::min(left / sectorIn, blocks) * sectorIn;
  } else if (header) {
    n = std::min({left, readUnit_, room / blockSize_ * payload});
  } else {
    n = std::min({left, readUnit_, room});
  }
  if (eflags_ & (tfe::kScsiSource | tfe::kXaFromRaw)) {
    // Device reads go by whole sectors, so n is cut to a multiple of the sector size.
    std::uint16_t bs = get16(&entry_[tfe::kBlockSize]);
    n = bs ? n / bs * bs : 0;
  } else if (eflags_ & tfe::kRawSource) {
    n = n / blockSize_ * blockSize_;
  }
  // kProducing is still set here, so round takes this as a full ring and tries again later.
  if (n == 0) return 0;
  // Data that goes over as it is read is read straight into the ring's free room.
  std::span<std::uint8_t> ringHead, ringTail;
  // Allowed only when the bytes need no change: no sub headers, no widening, no block header, no
  // swap, and a plain file as source.
  if (!insert && !widen && !header && readStaging_.empty() && b_[twp::kSwapMode] == 0 && n <= ring.free() &&
      !(eflags_ & (tfe::kScsiSource | tfe::kRawSource | tfe::kXaFromRaw)) && fd_ >= 0) {
    if (std::uint8_t* base = ntdoor::resolve(ring.start, ring.size)) {
      // If the producer stands at 900 in a ring of 1000 and 300 bytes are read, 100 go to its end
      // and 200 to its start.
      const std::uint32_t at = ring.producer - ring.start, first = std::min(n, ring.size - at);
      ringHead = {base + at, first};
      ringTail = {base, n - first};
    }
  }
  std::uint32_t got = 0;
  if (!readSource(n, got, ringHead, ringTail)) {
    // Set before produce calls itself, so that the entry no longer counts as having data and the
    // inner call makes zeros from the unchanged pos_ on.
    failed_ = true;
    if (!addError(b_,
                  std::uint16_t((eflags_ & (tfe::kScsiSource | tfe::kRawSource | tfe::kXaFromRaw)) ? kWinReadFault
                                                                                                   : kWinHandleEof),
                  entries_))
      return -1;
    return produce();  // the rest of the entry becomes padding
  }
  std::uint8_t* src = readStaging_.empty() ? scratch_.data() : readStaging_.data();
  made_.clear();
  pendingZero_ = false;
  if (eflags_ & tfe::kXaFromRaw) {
    std::uint16_t bs = get16(&entry_[tfe::kBlockSize]);
    bool ok = true;
    // Byte 15 of a raw sector, after 12 sync and 3 address bytes, is its mode. Only Mode 2 sectors
    // have the sub header that is taken out below.
    for (std::uint32_t i = 0; i < n / bs && ok; ++i) ok = src[std::size_t(i) * bs + 15] == 2;
    if (!ok) {
      failed_ = true;
      if (!addError(b_, kWinReadFault, entries_)) return -1;
      return produce();
    }
    if (flags_ & twp::kXaFromDisc) {
      for (std::uint32_t i = 0; i < n / bs; ++i) {
        const std::uint8_t* s = src + std::size_t(i) * bs;
        bool f2 = (s[18] & 0x20) != 0;
        std::uint32_t data = f2 ? 2324 : 2048, keep = 8 + data + reserved(f2);
        // Called before the sector is counted, so the total recorded for a new form excludes the
        // sector that starts it.
        if (!formChange(f2 ? 0x20 : 0x00)) return -1;
        if (b_[twp::kSubHeader + 2] == 0xFF) std::memcpy(b_ + twp::kSubHeader, s + 16, 4);
        std::size_t at = made_.size();
        made_.resize(at + keep, 0);
        std::memcpy(&made_[at], s + 16, 8 + data);
        formCount(8 + data);
        // Corrects a size that began as raw sectors; the unsigned sum wraps to the right result.
        // Three Form 1 and three Form 2 sectors of 2352 go from 14112 to 3 x 2056 + 3 x 2332 =
        // 13164 when nothing is reserved.
        put32(b_ + twp::kTrackSize, u32(twp::kTrackSize) + keep - bs);
      }
    }
  } else if (insert) {
    std::uint32_t blocks = (n + piece - 1) / piece;
    made_.resize(std::size_t(blocks) * blockOut);
    for (std::uint32_t i = 0; i < blocks; ++i) {
      std::uint32_t have = std::min(piece, n - i * piece);
      xaBlock(&made_[std::size_t(i) * blockOut], src + std::size_t(i) * piece, piece, have, form2);
    }
    // Marked here only if the data itself reaches pad_; when zeros follow, padding marks the last
    // sector.
    if (pos_ + n == pad_) markLast(made_, blockOut);
    formCount(blocks * (8 + piece));
  } else if (header) {
    std::uint32_t blocks = (n + payload - 1) / payload;
    // The eight bytes before each payload and the trailer after it stay zero.
    made_.assign(std::size_t(blocks) * blockSize_, 0);
    for (std::uint32_t i = 0; i < blocks; ++i)
      std::memcpy(&made_[std::size_t(i) * blockSize_ + 8], src + std::size_t(i) * payload,
                  std::min(payload, n - i * payload));
  } else if (widen) {
    const std::uint32_t blocks = n / sectorIn;
    made_.assign(std::size_t(blocks) * blockOut, 0);
    for (std::uint32_t i = 0; i < blocks; ++i)
      std::memcpy(&made_[std::size_t(i) * blockOut], src + std::size_t(i) * sectorIn, sectorIn);
    formCount(n);
  } else {
    if (ringHead.empty())
      pending_ = {src, n};  // handed over from the read buffer as it is
    else
      pendingInRing_ = n;
    if (xa) formCount(n);
  }
  if (pendingBytes() == 0) pending_ = made_;
  // Moves on before the ring has taken the data, since the chunk is now held as pending and will
  // not be read again.
  pos_ += n;
  return long(pendingBytes());
}

// Returns true also when the chunk did not fit and was kept, so callers look at pendingBytes to
// see whether it went over.
bool Write::handOver() {
  RingStatus s;
  if (!getStatus(s)) return false;
  std::uint32_t n = std::uint32_t(pendingBytes());
  if (n == 0) return true;
  if (n > s.free()) return true;  // kept until the writer makes room
  std::uint8_t swap = b_[twp::kSwapMode];
  // Swapped in place, after the test for room, so a chunk that had to wait is not swapped twice.
  // Bytes 1 2 3 4 become 2 1 4 3, 3 4 1 2 or 4 3 2 1 for modes 1 to 3; fewer than four bytes at
  // the end stay as they are.
  if (swap && !pendingZero_ && !pendingInRing_) {
    for (std::size_t i = 0; i + 4 <= pending_.size(); i += 4) {
      std::uint8_t* w = &pending_[i];
      if (swap == 1)
        std::swap(w[0], w[1]), std::swap(w[2], w[3]);
      else if (swap == 2)
        std::swap(w[0], w[2]), std::swap(w[1], w[3]);
      else if (swap == 3)
        std::swap(w[0], w[3]), std::swap(w[1], w[2]);
    }
  }
  std::uint8_t* ring = ntdoor::resolve(s.start, s.size);
  if (!ring) return fail(32682);
  std::uint32_t at = s.producer - s.start, first = std::min(n, s.size - at);
  // Copied before any lock is taken, which works because the new bytes lie past the producer and
  // count as data only once setStatus has moved it.
  if (!pendingInRing_) {
    std::memcpy(ring + at, pending_.data(), first);
    std::memcpy(ring, pending_.data() + first, n - first);
  }

  std::scoped_lock l(producerLock);
  const bool lock = !(flags_ & twp::kNoBufferLock);
  if (lock) bufferLock(true);
  ntdoor::stepTrackWriterBusy(b_, 1);
  // The consumer may have moved during the copy, so the status is read afresh; writing back the
  // older one would undo that.
  bool ok = getStatus(s);
  if (ok && n > s.free()) ok = fail(32697);
  // With wrap set the producer may not be ahead of the consumer, and without it not behind. A
  // broken pair stops the write before the status is changed.
  if (ok && s.wrap && s.producer > s.consumer) ok = fail(32696);
  if (ok && !s.wrap && s.producer < s.consumer) ok = fail(32695);
  if (ok) {
    s.producer += n;
    handed_ += n;
    // Reaching the end exactly counts as going round too. With start 1000 and size 1000, a
    // producer at 1900 that gains 300 ends at 1200 with wrap set.
    if (s.producer >= s.end) {
      s.producer -= s.size;
      s.wrap = 1;
    }
    ok = setStatus(s);
  }
  ntdoor::stepTrackWriterBusy(b_, -1);
  if (lock) bufferLock(false);
  if (ok) {
    pending_ = {};
    pendingInRing_ = 0;
  }
  return ok;
}

// The order is fixed by who still uses what: the callback comes first, while the block's ring
// fields are intact, and the mappings are dropped last.
void Write::cleanUp() {
  callback(1);
  if (defaultFd_ >= 0) ::close(defaultFd_);
  // Cleared before defaultFd_ becomes -1; otherwise closeSource would take the descriptor for an
  // ordinary one and close it a second time.
  if (fd_ == defaultFd_) fd_ = -1;
  defaultFd_ = -1;
  closeSource();
  if (rtOpen_) rt_.close();
  if (cdromBound_) releaseCdromio();
  std::memset(b_ + twp::kRingStart, 0, twp::kConsumer + 4 - twp::kRingStart);
  if (listFd_ >= 0) ::close(listFd_);
  // Has to come before the mappings go, as until then the writer may still use those addresses.
  if (started_) blockCall(kIoctlCdrkernStopWrite);
  ringMap_.reset();
  writeMap_.reset();
  readMap_.reset();
  requestMap_.reset();
  scratchMap_.reset();
  inquiryMap_.reset();
  if (dump_) {
    std::fprintf(dump_, "ContinueFile() called %6u times.\n", rounds_);
    std::fprintf(dump_, "Max time interval between reads is %6u ms.\n", maxInterval_);
    std::fclose(dump_);
  }
}

}  // namespace

// Uses the driver's own push, so both threads add to the list through one routine. False means
// there was no place left, on which the entry and source steps stop the write.
bool addError(std::uint8_t* block, std::uint16_t code, std::int32_t value) {
  return ntdoor::addTrackWriterError(block, code, std::uint32_t(value));
}

// Counts calls to readSource, failed ones included, since the last writeTrack began.
std::uint64_t lastSourceReads() { return sourceReads; }

// Grants the wanted size if the address space limit and free memory with swap allow it, and 0 if
// less than 1 MiB is free.
std::uint64_t ringBytesAllowed(std::uint64_t wanted) {
  std::uint64_t free = UINT64_MAX;
  struct rlimit rl {};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) free = rl.rlim_cur;
  struct sysinfo si {};
  if (sysinfo(&si) == 0) free = std::min<std::uint64_t>(free, (std::uint64_t(si.freeram) + si.freeswap) * si.mem_unit);
  if (free < kMiB) return 0;
  // Leaves 1 MiB or a quarter free, whichever is less: 100 MiB free gives 99, 2 MiB free gives
  // 1.5.
  if (free < wanted) wanted = std::max(free - kMiB, free / 4 * 3);
  return std::min<std::uint64_t>(wanted, 0x7FFFFFFF);
}

// Without a section or block it returns -1 and records nothing, as there is no error list to write
// to. Concurrent calls wait for each other on writeLock.
std::int32_t writeTrack(platform::CriticalSection* section, std::uint8_t* block, std::uint32_t ringBytes,
                        TrkProgressCallback callback, std::uintptr_t user) {
  if (!section || !block) return -1;
  std::scoped_lock l(writeLock);
  sourceReads = 0;
  Write w(section, block, callback, user);
  return w.run(ringBytes);
}

}  // namespace trackio
