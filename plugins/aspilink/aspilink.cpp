// The ASPI layer's twenty-six entry points, bound by name by the SCSI command layer.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/handle_table.h"
#include "plugins/aspilink/app.h"

namespace aspilink {

namespace {

void completion(std::uint8_t* area) { app().signal(area); }
// Registered in the process handle table because a request area stores its completion routine as a
// 32-bit handle, not as a pointer. It is declared before gApp, whose constructor registers it and
// whose destructor removes it, so it outlives both uses.
aspi::PostRoutine gRoutine{&completion};

// Built when the library is loaded and destroyed when it is unloaded.
AspiLinkApp gApp;

const char* const kInfoTexts[3] = {"ASPI 16 PIA Layer", "Windows 3.1", "Real Mode ASPI Support"};

// Indexed by error code. The values this layer stores in its error word, 1, 3, 4 and 5, have their
// texts here; entry 8 answers every code outside 0 to 7.
const char* const kErrorTexts[9] = {
    "No error was detected.",
    "Could not find any 16 bit Real Mode ASPI Managers",
    "There is not enough memory to complete an I/O",
    "Application target type does not match this layer.",
    "Application detailed error information does not match this layer. ",
    "Application host type does not match this layer.",
    "Memory required to complete this I/O was not available.",
    "Application should check the detailed error status.",
    "Unknown error condition",
};

}  // namespace

AspiLinkApp& app() { return gApp; }

// The probe is never executed; it only keeps the manager's support info, whose low byte is the
// adapter count and whose next byte is a status. Any status but completed sets the error word to
// 1, which FUNC5 then reports for a null request.
AspiLinkApp::AspiLinkApp() : manager_(std::make_unique<aspi::Manager>(aspi::sgOptions())) {
  routine_ = platform::HandleTable::process().add(&gRoutine);
  probe_ = std::make_unique<AspiSrb>();
  probe_->supportInfo = manager_->supportInfo();
  if (((probe_->supportInfo >> 8) & 0xFF) != aspi::kCompleted) error = 1;
}

// The order matters. Deleting a request may abort a command through the manager and erases its
// table entry, so the requests go while both still exist. The routine's handle goes last, when
// there is no manager left to post to it.
AspiLinkApp::~AspiLinkApp() {
  probe_.reset();
  std::vector<std::unique_ptr<LayerRequest>> left;
  {
    std::lock_guard g(listLock_);
    // Only the swap runs under the lock; the deletions follow without it, as each may wait for an
    // abort to finish.
    left.swap(list_);
  }
  left.clear();
  {
    std::lock_guard g(tableLock_);
    table_.clear();
  }
  manager_.reset();
  platform::HandleTable::process().remove(routine_);
}

// Gives null when the object cannot be allocated. When only its request area cannot, the
// constructor throws bad_alloc, which FUNC2 turns into null.
LayerRequest* AspiLinkApp::create() {
  auto srb = std::unique_ptr<LayerRequest>(new (std::nothrow) AspiSrb);
  if (!srb) return nullptr;
  std::lock_guard g(listLock_);
  list_.push_back(std::move(srb));
  return list_.back().get();
}

// Compares addresses and never dereferences srb, so a value that is not in the list just gives
// false. The object is deleted when gone leaves scope, after listLock_ is released, because its
// destructor may wait for an abort.
bool AspiLinkApp::destroy(void* srb) {
  std::unique_ptr<LayerRequest> gone;
  {
    std::lock_guard g(listLock_);
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (it->get() == srb) {
        gone = std::move(*it);
        list_.erase(it);
        break;
      }
    }
  }
  return gone != nullptr;
}

// The lock covers the search alone, not the use of the result, so a caller must not delete a
// request while another call is still working on it.
LayerRequest* AspiLinkApp::find(void* srb) {
  if (!srb) return nullptr;
  std::lock_guard g(listLock_);
  for (const auto& r : list_)
    if (r.get() == srb) return r.get();
  return nullptr;
}

// Called before each send. A repeated command finds its area already listed and maps it to the
// same object again.
void AspiLinkApp::enter(std::uint8_t* area, AspiSrb* srb) {
  std::lock_guard g(tableLock_);
  table_[area] = srb;
}

void AspiLinkApp::leave(std::uint8_t* area) {
  std::lock_guard g(tableLock_);
  table_.erase(area);
}

// The event is set with the lock held. A request's destructor calls leave, which needs the same
// lock, so the object cannot disappear between the lookup and the signal. An area that has left
// the table is ignored.
void AspiLinkApp::signal(std::uint8_t* area) {
  std::lock_guard g(tableLock_);
  if (auto it = table_.find(area); it != table_.end()) it->second->signal();
}

}  // namespace aspilink

using namespace aspilink;

#define EXPORT extern "C" __attribute__((visibility("default")))
// Both outcomes return, so nothing placed after the macro would run. A handle that is not in the
// list yields 0, which for FUNC5 is also the value for no error.
#define SRB_CALL(srb, call)            \
  do {                                 \
    LayerRequest* r = app().find(srb); \
    return r ? r->call : 0;            \
  } while (0)

EXPORT int FUNC1(LayerInfo* info) noexcept {
  if (!info) return 0;
  LayerInfo l{};
  l.word0 = 16;
  l.word2 = 32;
  // Copies at most one byte less than the field; the record starts zeroed, so each text stays
  // terminated.
  for (int i = 0; i < 3; ++i) std::strncpy(l.texts[i], kInfoTexts[i], sizeof l.texts[i] - 1);
  l.word100 = 1;
  l.word102 = 0;
  l.hostInfoSize = kHostInfoSize;
  l.commandResultSize = kCommandResultSize;
  l.targetAddressSize = kTargetAddressSize;
  // The record is built locally and copied as bytes, so the caller's memory needs no particular
  // alignment.
  std::memcpy(info, &l, sizeof l);
  return 1;
}

EXPORT Srb FUNC2() noexcept {
  try {
    return app().create();
  } catch (...) {
    return nullptr;
  }
}

EXPORT int FUNC3(Srb srb) noexcept { return app().destroy(srb) ? 1 : 0; }

EXPORT int FUNC4(HostInfo* info) noexcept {
  if (!info) {
    app().error = 5;
    return 0;
  }
  const HostInfo h{std::uint16_t(app().adapters()), 7, 7};
  std::memcpy(info, &h, sizeof h);
  return 1;
}

// A null request asks about the layer itself: 1 as long as the error word is 1, which is kept; any
// other value is cleared and 0 returned.
EXPORT int FUNC5(Srb srb) noexcept {
  if (!srb) {
    if (app().error == 1) return 1;
    app().error = 0;
    return 0;
  }
  SRB_CALL(srb, op5());
}

EXPORT char* FUNC6(std::int16_t code) noexcept {
  // Codes with the high bit set, such as 0x8001, arrive as negative numbers and so get the last
  // text.
  const char* text = kErrorTexts[code >= 0 && code <= 7 ? code : 8];
  const std::size_t n = std::strlen(text) + 1;
  // The caller owns the copy and releases it with free; null when memory ran out.
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

EXPORT int FUNC7(CommandResult* result, Srb srb) noexcept {
  if (!result) {
    app().error = 4;
    return 0;
  }
  SRB_CALL(srb, op7(result));
}

EXPORT int FUNC8(const TargetAddress* address, Srb srb) noexcept {
  if (!address) {
    app().error = 3;
    return 0;
  }
  SRB_CALL(srb, op8(address));
}

EXPORT int FUNC9(TargetAddress* address, Srb srb) noexcept {
  if (!address) {
    app().error = 3;
    return 0;
  }
  SRB_CALL(srb, op9(address));
}

EXPORT int FUNC10(const std::uint8_t* cdb, std::uint32_t length, Srb srb) noexcept { SRB_CALL(srb, op10(cdb, length)); }
EXPORT int FUNC11(void* data, std::uint32_t length, Srb srb) noexcept { SRB_CALL(srb, op11(data, length)); }
EXPORT int FUNC12(std::int16_t direction, Srb srb) noexcept { SRB_CALL(srb, op12(direction)); }
// For this and FUNC14 the result is the size granted, which can be smaller than the size asked
// for; 0 is a refusal.
EXPORT std::uint32_t FUNC13(std::uint32_t size, Srb srb) noexcept { SRB_CALL(srb, op13(size)); }
EXPORT std::uint32_t FUNC14(std::uint32_t size, Srb srb) noexcept { SRB_CALL(srb, op14(size)); }
EXPORT int FUNC15(void** out, Srb srb) noexcept { SRB_CALL(srb, op15(out)); }
EXPORT int FUNC16(void** out, Srb srb) noexcept { SRB_CALL(srb, op16(out)); }
EXPORT int FUNC17(Srb srb) noexcept { SRB_CALL(srb, op17()); }
EXPORT int FUNC18(std::uint32_t value, Srb srb) noexcept { SRB_CALL(srb, op18(value)); }
EXPORT std::uint32_t FUNC19(Srb srb) noexcept { SRB_CALL(srb, op19()); }
EXPORT int FUNC20(Srb srb) noexcept { SRB_CALL(srb, op20()); }
EXPORT int FUNC21(Srb srb) noexcept { SRB_CALL(srb, op21()); }
EXPORT int FUNC22(std::uint32_t value, std::uint32_t ignored, Srb srb) noexcept { SRB_CALL(srb, op22(value, ignored)); }
EXPORT int FUNC23(std::uint32_t* out, Srb srb) noexcept { SRB_CALL(srb, op23(out)); }
EXPORT int FUNC24(std::uint32_t value, Srb srb) noexcept { SRB_CALL(srb, op24(value)); }
EXPORT std::uint32_t FUNC25(Srb srb) noexcept { SRB_CALL(srb, op25()); }
EXPORT int FUNC26() noexcept { return 0; }
