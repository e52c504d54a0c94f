#pragma once
// trackio's doors: the track writer's devices, the request transport through portlink for its own
// SCSI commands, and the cdromio binding. Library-wide; one write at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/sync.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/cdromio/cdromio.h"

namespace trackio {

// The writer devices opened by TrkWrt_Init, device n serving host adapter n.
struct Writer {
  std::vector<int> devices;
  int device(std::uint8_t adapter) const {
    return adapter < devices.size() ? devices[adapter] : ntdoor::kInvalidHandle;
  }
};
Writer& writer();

// The cdromio binding, reference-counted.
bool bindCdromio();
void releaseCdromio();
// Sends a request through cdromio; false when it is not bound or the call fails.
bool cdromioExec(std::uint32_t code, std::uint8_t* request, std::uint32_t size, int flag);

// The request transport of one write: two slots in the request area, each a portlink record.
class RequestTransport {
 public:
  static constexpr std::uint32_t kSlotSize = 832;
  static constexpr std::uint32_t kAreaSize = 2 * kSlotSize;
  // 0, or the code to add: 32734 (no library, entry point or area), 32733, 32732.
  int open(std::uint8_t* area, std::uint32_t areaAddress);
  void close();
  // Executes a command on (adapter, target, lun); data at the record address `data` (0 for none).
  // direction 0 none, 1 in, 2 out. False when no slot was free or the transport failed; `result`
  // is the result word.
  bool execute(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, const std::uint8_t* cdb,
               std::uint8_t cdbLength, std::uint32_t data, std::uint32_t dataLength, int direction,
               std::uint32_t& result, int& error);
  static bool good(std::uint32_t result) {
    return result == 1 || ((result >> 8 & 0xFF) == 2 && (result >> 16 & 0xFF) == 1);
  }

 private:
  struct Slot {
    std::uint8_t* area = nullptr;
    std::uint32_t address = 0;
    std::unique_ptr<platform::Event> event;  // the process's own: no other process can set it
    bool inUse = false;
  };
  std::shared_ptr<platform::DynamicLibrary> lib_;
  int (*init_)(void*, std::uint32_t, void*) = nullptr;
  int (*getInfo_)(int) = nullptr;
  std::uint32_t (*send_)(int, std::uint8_t*, std::uint32_t) = nullptr;
  bool attached_ = false;
  Slot slots_[2];
  platform::CriticalSection slotLock_;
};

}  // namespace trackio
