// Looks for SCSI devices through the ASPI layer: counts host adapters and sends INQUIRY to one
// address at a time. Entry points bound by name.
#include <atomic>
#include <cstdint>
#include <new>

#include "model/scsicmd/aspi_layer.h"
#include "model/scsicmd/scsi_cdb.h"

using scsicmd::AspiLayer;

namespace {
// What the last GetNumHostDll found; InquiryDll checks addresses against it.
std::atomic<std::uint8_t> gAdapters{0};
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void* Initialize() noexcept {
  try {
    return new AspiLayer;
  } catch (...) {
    return nullptr;
  }
}

EXPORT void Cleanup(void** handle) noexcept {
  if (!handle) return;
  delete static_cast<AspiLayer*>(*handle);
  *handle = nullptr;
}

EXPORT std::uint16_t GetApiVersion() noexcept { return 201; }

// 0 when the handle is null or the query fails: any other answer would read as adapters.
EXPORT std::uint8_t GetNumHostDll(void* handle) noexcept {
  if (!handle) return 0;
  scsicmd::HostInfo h{};
  const std::uint8_t n = static_cast<AspiLayer*>(handle)->FUNC4(&h) ? std::uint8_t(h.adapters) : 0;
  gAdapters = n;
  return n;
}

EXPORT int InquiryDll(void* handle, std::uint8_t* buffer, std::uint8_t length, std::uint8_t target,
                      std::uint8_t adapter, std::uint8_t lun) noexcept {
  if (!handle) return 2;
  if (adapter >= gAdapters.load() || target > 7 || lun > 7) return 1;
  auto* layer = static_cast<AspiLayer*>(handle);
  scsicmd::CdbInquiry36 cdb;
  const scsicmd::TargetAddress address{adapter, target, lun};
  if (!layer->FUNC8(&address) || !layer->FUNC10(cdb.data(), cdb.size()) || !layer->FUNC11(buffer, length)) return 1;
  if (layer->FUNC12(0) || layer->FUNC12(0)) return 0;
  return 1;
}
