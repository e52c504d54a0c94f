/*
 * Keeps the process-wide writer list and cdromio binding, and carries SCSI commands to portlink.
 * The first bindCdromio loads and starts the library, the last releaseCdromio stops and drops it,
 * and cdromioExec works in between, all under one mutex. A RequestTransport goes through open,
 * execute and close; execute claims a slot in the caller's area, builds a record there, sends it
 * and packs the reply into one result word.
 */
#include "plugins/trackio/transports.h"

#include <cstring>
#include <mutex>

#include "platform/ntkernel/kernel_io.h"

namespace trackio {

using namespace kio;

Writer& writer() {
  static Writer w;
  return w;
}

namespace {

struct Cdromio {
  std::mutex m;
  std::shared_ptr<platform::DynamicLibrary> lib;
  CdromioInitFn init = nullptr;
  CdromioInfoFn info = nullptr;
  CdromioExecFn exec = nullptr;
  CdromioExitFn exit = nullptr;
  // Zero means unbound; the pointers above may be called only while this is non-zero.
  std::uint16_t refs = 0;
};

Cdromio& cdromio() {
  static Cdromio c;
  return c;
}

}  // namespace

bool bindCdromio() {
  Cdromio& c = cdromio();
  std::scoped_lock l(c.m);
  if (c.refs) {
    ++c.refs;
    return true;
  }
  std::shared_ptr<platform::DynamicLibrary> lib;
  if (!platform::DynamicLibrary::load("cdromio", lib).isOk()) return false;
  c.init = lib->function<CdromioInitFn>("cdromio_Init");
  c.info = lib->function<CdromioInfoFn>("cdromio_CdromInfo");
  c.exit = lib->function<CdromioExitFn>("cdromio_Exit");
  c.exec = lib->function<CdromioExecFn>("cdromio_CommandExec");
  // The order of the tests matters: init runs only once all four entry points are found, and info
  // only after init has answered 0.
  if (!c.init || !c.info || !c.exit || !c.exec || c.init() != 0 || c.info() < 1) {
    if (c.exit) c.exit();
    c.init = nullptr, c.info = nullptr, c.exec = nullptr, c.exit = nullptr;
    return false;
  }
  c.lib = std::move(lib);
  c.refs = 1;
  return true;
}

void releaseCdromio() {
  Cdromio& c = cdromio();
  std::scoped_lock l(c.m);
  if (!c.refs || --c.refs) return;
  // Has to run while the library is still loaded, so lib is dropped last.
  c.exit();
  c.init = nullptr, c.info = nullptr, c.exec = nullptr, c.exit = nullptr;
  c.lib.reset();
}

bool cdromioExec(std::uint32_t code, std::uint8_t* request, std::uint32_t size, int flag) {
  Cdromio& c = cdromio();
  // Held during the call, so a release on another thread can't unload the library under a running
  // request.
  std::scoped_lock l(c.m);
  return c.refs && c.exec(code, request, size, flag) == 1;
}

int RequestTransport::open(std::uint8_t* area, std::uint32_t areaAddress) {
  if (!platform::DynamicLibrary::load("portlink", lib_).isOk()) return 32734;
  init_ = lib_->function<int (*)(void*, std::uint32_t, void*)>("PortInitialize");
  getInfo_ = lib_->function<int (*)(int)>("PortGetInfo");
  send_ = lib_->function<std::uint32_t (*)(int, std::uint8_t*, std::uint32_t)>("PortSendCommand");
  if (!init_ || !getInfo_ || !send_ || !area) return 32734;
  for (int i = 0; i < 2; ++i) {
    slots_[i].area = area + i * kSlotSize;
    slots_[i].address = areaAddress + i * kSlotSize;
    slots_[i].event = std::make_unique<platform::Event>(platform::Event::Reset::manual, false);
    slots_[i].inUse = false;
  }
  // Remembered apart from the return value: if no adapter is found, close still has to detach.
  attached_ = init_(nullptr, 1, nullptr) == 1;
  if (!attached_ || getInfo_(0) <= 0) return 32732;
  return 0;
}

void RequestTransport::close() {
  if (attached_) init_(nullptr, 0, nullptr);
  attached_ = false;
  for (Slot& s : slots_) s = Slot{};
  lib_.reset();
}

bool RequestTransport::execute(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, const std::uint8_t* cdb,
                               std::uint8_t cdbLength, std::uint32_t data, std::uint32_t dataLength, int direction,
                               std::uint32_t& result, int& error) {
  error = 0;
  result = 0;
  if (!send_) {
    error = 32734;
    return false;
  }
  Slot* slot = nullptr;
  {
    // The lock covers the claim but not the send, so two commands can be under way at once; a
    // third gets 32730.
    platform::Lock l(slotLock_);
    for (Slot& s : slots_)
      if (!s.inUse && !slot) slot = &s;
    if (!slot) {
      error = 32730;
      return false;
    }
    slot->inUse = true;
  }
  std::uint8_t* rec = slot->area;
  std::memset(rec, 0, kSlotSize);
  rec[plr::kKind] = plr::kKindCommand;
  rec[plr::kTargetId] = target;
  rec[plr::kLun] = lun;
  rec[plr::kCmdLen] = cdbLength;
  rec[plr::kSenseLen] = 16;
  put32(rec + plr::kDirection, direction == 1 ? plr::kDirIn : direction == 2 ? plr::kDirOut : plr::kDirNone);
  put32(rec + plr::kDataLength, data ? dataLength : 0);
  put32(rec + plr::kTimeout, 128);
  put32(rec + plr::kDataAddress, dataLength ? data : 0);
  // Sense data lands inside this same record, where the code below reads it.
  put32(rec + plr::kSenseAddress, slot->address + plr::kSense);
  std::memcpy(rec + plr::kCdb, cdb, std::min<std::uint8_t>(cdbLength, 16));
  std::uint32_t n = send_(adapter, rec, 16 + dataLength + 64);
  bool ok = n != 0 && (rec[plr::kRequestStatus] & 0x3F) == 1;
  std::uint8_t status = rec[plr::kRequestStatus], targetStatus = rec[plr::kTargetStatus];
  if (n == 0) {
    result = 0;
  } else if (targetStatus == 2) {
    // Bytes from low to high are request status, target status, sense key and additional sense
    // code: status 4 with key 3 and code 0x0C gives 0x0C030204.
    result = std::uint32_t(status) | 2u << 8 | std::uint32_t(rec[plr::kSense + 2] & 0x0F) << 16 |
             std::uint32_t(rec[plr::kSense + 12]) << 24;
  } else {
    // Without sense the target status also fills the top byte; a plain success stays exactly 1,
    // which good() tests for.
    result = std::uint32_t(status) | std::uint32_t(targetStatus) << 8 | std::uint32_t(targetStatus) << 24;
  }
  // A check condition completes the request too; the result word tells the outcome.
  ok = ok || (n != 0 && targetStatus == 2);
  platform::Lock l(slotLock_);
  slot->inUse = false;
  return ok;
}

}  // namespace trackio
