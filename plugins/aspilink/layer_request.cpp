/*
 * Carries out one ASPI command per request object. The base class keeps the caller's buffer, the
 * layer's own buffers and the user words; AspiSrb adds the request area that the manager reads and
 * updates. A caller sets the address (op8), the command (op10) and the data buffer (op11), then
 * op12 sends the area and blocks until its status is no longer pending. Outcomes are read back
 * from the same area by op5 and op7. The area and the buffers in it are named by 32-bit handles,
 * so each must be registered before sending and stay registered until the command has ended.
 */
#include "plugins/aspilink/layer_request.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/core/handle_table.h"
#include "plugins/aspilink/app.h"

namespace aspilink {

namespace {
platform::HandleTable& handles() { return platform::HandleTable::process(); }
// Null only when memory ran out; a size of 0 still gets one byte.
std::unique_ptr<std::uint8_t[]> zeroed(std::uint32_t n) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[n ? n : 1]());
}
// Writes the low byte first, whatever the alignment of p: 0x12345678 becomes 78 56 34 12.
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
}  // namespace

// Records the pointer without copying, so the caller's buffer must stay alive until op12 has
// returned.
int LayerRequestBase::op11(void* data, std::uint32_t length) {
  callerData_ = data;
  callerLength_ = length;
  return 1;
}

// Counts the physical pages free at this moment. When sysconf cannot tell, the result is 0 and cut
// then reduces every size to 0.
std::uint64_t LayerRequestBase::availableMemory() const {
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

// Limits one buffer to a quarter of the free memory: with 400 MB free, a request for 200 MB
// becomes 100 MB. The cast loses nothing, since the quarter is taken only when it is below a
// 32-bit size.
std::uint32_t LayerRequestBase::cut(std::uint32_t size) const {
  const std::uint64_t quarter = availableMemory() / 4;
  return size > quarter ? std::uint32_t(quarter) : size;
}

// With a caller's buffer set nothing is allocated; the size is only checked against it, so for 100
// bytes 100 is granted and 101 refused. Otherwise the caller must go by the returned size, which
// cut may have lowered.
std::uint32_t LayerRequestBase::op13(std::uint32_t size) {
  if (first_) return 0;
  if (callerData_ && callerLength_) return size <= callerLength_ ? size : 0;
  size = cut(size);
  first_ = zeroed(size);
  if (!first_) return 0;
  firstSize_ = size;
  return size;
}

// Gives two buffers of equal size or none: if the second cannot be had, the first is released
// again. The caller's buffer plays no part here.
std::uint32_t LayerRequestBase::op14(std::uint32_t size) {
  if (first_ || second_) return 0;
  size = cut(size);
  first_ = zeroed(size);
  if (!first_) return 0;
  second_ = zeroed(size);
  if (!second_) {
    first_.reset();
    return 0;
  }
  firstSize_ = secondSize_ = size;
  return size;
}

// The layer's own buffer takes precedence over the caller's; 0 when there is neither.
int LayerRequestBase::op15(void** out) {
  if (!out) return 0;
  *out = first_ ? first_.get() : callerData_;
  return *out != nullptr;
}

int LayerRequestBase::op16(void** out) {
  if (!out) return 0;
  *out = second_.get();
  return *out != nullptr;
}

// Pointers handed out by op15 and op16 for the layer's buffers are invalid afterwards. The
// caller's buffer is only forgotten, not freed.
int LayerRequestBase::op17() {
  freeBuffers();
  callerData_ = nullptr;
  callerLength_ = 0;
  return 1;
}

int LayerRequestBase::op23(std::uint32_t* out) {
  if (!out) return 0;
  *out = word2_;
  return 1;
}

void LayerRequestBase::freeBuffers() {
  first_.reset();
  second_.reset();
  firstSize_ = secondSize_ = 0;
}

AspiSrb::AspiSrb() : area_(zeroed(aspi::kRequestAreaSize)) {
  if (!area_) throw std::bad_alloc();
  std::memset(area_.get(), 0, 80);
  area_[aspi::at::status] = aspi::kCompleted;  // never executed: no error to report
  areaHandle_ = handles().addRange(area_.get(), aspi::kRequestAreaSize);
  // Covers the area from the sense bytes to its end, so op7 can hand out the sense data as a
  // handle.
  senseHandle_ = handles().addRange(area_.get() + aspi::at::sense, aspi::kRequestAreaSize - aspi::at::sense);
}

// The command is ended first, then the completion routine loses its way to this object, then the
// handles go. The area itself is freed after this body, when nothing refers to it any more.
AspiSrb::~AspiSrb() {
  op21();  // nothing may complete into a deleted area
  app().leave(area_.get());
  handles().remove(areaHandle_);
  handles().remove(senseHandle_);
}

int AspiSrb::op5() {
  switch (aspi::statusOf(area_.get())) {
    case aspi::kPending: return kLayerPending;
    case aspi::kAborted: return kLayerAborted;
    case aspi::kInvalidCommand: return kLayerInvalidCommand;
    case aspi::kInvalidRequest: return kLayerInvalidRequest;
    case aspi::kInvalidHost: return kLayerInvalidHost;
    case aspi::kNoDevice: return kLayerNoDevice;
    // Completed lands here, and so does a command that ended with a device error; op7 has the
    // details of that one.
    default: return 0;
  }
}

// Reads fixed-format sense data: the key is the low half of byte 2, whose upper bits are flags,
// and the additional code and qualifier are bytes 12 and 13. The sense handle refers to the live
// area, so the next op12 clears what it shows.
int AspiSrb::op7(CommandResult* out) {
  const std::uint8_t* a = area_.get();
  const std::uint8_t* sense = a + aspi::at::sense;
  CommandResult r{};
  r.hostStatus = a[aspi::at::hostStatus];
  r.targetStatus = a[aspi::at::targetStatus];
  r.senseKey = sense[2] & 0x0F;
  r.asc = sense[12];
  r.ascq = sense[13];
  r.senseLength = a[aspi::at::senseLength];
  r.sense = senseHandle_;
  std::memcpy(out, &r, sizeof r);
  return 1;
}

// Each field is cut to its low byte, so adapter 0x1264 is stored, and read back by op9, as 0x64.
int AspiSrb::op8(const TargetAddress* in) {
  TargetAddress t;
  std::memcpy(&t, in, sizeof t);
  area_[aspi::at::adapter] = std::uint8_t(t.adapter);
  area_[aspi::at::target] = std::uint8_t(t.target);
  area_[aspi::at::lun] = std::uint8_t(t.lun);
  return 1;
}

int AspiSrb::op9(TargetAddress* out) {
  const TargetAddress t{area_[aspi::at::adapter], area_[aspi::at::target], area_[aspi::at::lun]};
  std::memcpy(out, &t, sizeof t);
  return 1;
}

int AspiSrb::op10(const std::uint8_t* cdb, std::uint32_t length) {
  if (!cdb || length == 0 || length > 16) return 0;  // the area holds 16 bytes of CDB
  area_[aspi::at::code] = aspi::kExecute;
  area_[aspi::at::cdbLength] = std::uint8_t(length);
  area_[aspi::at::senseLength] = 18;
  // Clears all 16 bytes first, so a 6-byte command leaves no tail of a longer one before it.
  std::memset(area_.get() + aspi::at::cdb, 0, 16);
  std::memcpy(area_.get() + aspi::at::cdb, cdb, length);
  return 1;
}

int AspiSrb::op12(std::int16_t direction) {
  std::uint8_t* a = area_.get();
  // Drops a signal left over from an earlier command, which would otherwise end the wait below at
  // once.
  event_.ResetEvent();
  // Only 1 means data out; every other value reads.
  a[aspi::at::flags] = direction == 1 ? aspi::kDataOut : aspi::kDataIn;
  std::memset(a + aspi::at::sense, 0,
              std::min<std::size_t>(a[aspi::at::senseLength], aspi::kRequestAreaSize - aspi::at::sense));
  // Transfers only the buffer given to op11. Without one, or with length 0, no handle is made and
  // both fields are 0.
  const std::uint32_t length = callerData_ ? callerLength_ : 0;
  const std::uint32_t data = length ? handles().addRange(static_cast<std::uint8_t*>(callerData_), length) : 0;
  putU32(a + aspi::at::dataLength, length);
  putU32(a + aspi::at::data, data);
  // Must precede the send, because the completion routine may run before send returns and finds
  // this object only through the table.
  app().enter(a, this);
  putU32(a + aspi::at::post, app().routineHandle());
  a[aspi::at::flags] |= aspi::kPosting;

  auto& manager = app().manager();
  manager.send(a);
  // The command may already have ended inside send, and then there is nothing to wait for.
  if (aspi::statusOf(a) == aspi::kPending) {
    // The manager ends a request at its time-out; the margin covers a drive that overruns it.
    const std::uint32_t limit = manager.timeoutMs() + 5000;
    if (!event_.Wait(limit)) op21();
  }
  while (aspi::statusOf(a) == aspi::kPending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Comes after the status has left pending, because until then the manager may still resolve this
  // handle.
  if (data) handles().remove(data);
  return aspi::statusOf(a) == aspi::kCompleted ? 1 : 0;
}

int AspiSrb::op20() { return aspi::statusOf(area_.get()) == aspi::kPending ? 1 : 0; }

// May run on another thread while op12 waits. Returns 1 when nothing is pending or the manager
// completed the abort. The abort block lies on this stack, so the method must not return while
// that block is still pending.
int AspiSrb::op21() {
  if (!op20()) return 1;
  std::uint8_t request[aspi::kAbortAreaSize] = {};
  request[0] = aspi::kAbort;
  request[2] = area_[aspi::at::adapter];
  // The command to abort is named by the handle of its area.
  putU32(request + 8, areaHandle_);
  app().manager().send(request);
  while (aspi::statusOf(request) == aspi::kPending) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return aspi::statusOf(request) == aspi::kCompleted ? 1 : 0;
}

}  // namespace aspilink
