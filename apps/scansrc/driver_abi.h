#pragma once
// What scansrc and a scanner driver library share: the nineteen entry points found by name, the
// control block the driver returns from FUNC1 with the byte offset of every field either side
// uses, and the records the block's handle fields name.
//
// The block is a byte range of platform/core's handle table (FUNC1 answers its handle), so its
// length is known and checked. Every field that held an address holds a 32-bit handle: lists
// and texts are handle ranges (resolutions: std::uint32_t; texts: char, terminator included;
// name arrays: std::uint32_t handles of texts); the page list is a chain of DriverPageEntry;
// the log is a scansrc::CErrorLog, the progress object a scansrc::ProgressTarget and the
// progress callback a scansrc::ProgressCallback. A handle of the wrong type resolves to nothing.
#include <cstddef>
#include <cstdint>

#include "platform/twain/twain.h"

namespace scansrc {

namespace cb {  // offsets in the control block, little-endian fields
inline constexpr std::size_t kYield = 0x04, kProgressObject = 0x0C, kProgressCallback = 0x10, kPages = 0x14,
                             kCustomRes = 0x44, kCustomResCount = 0x48, kStdRes = 0x4C, kStdResCount = 0x50,
                             kScannerType = 0x54, kBedSize = 0x68, kMinSize = 0x70, kBWDepth = 0x74, kGrayDepth = 0x78,
                             kColorDepth = 0x7C, kInterleaveFlag = 0x80, kTransformCaps = 0x84, kADFMode = 0x88,
                             kColorHalftoneNames = 0x8C, kBWHalftoneNames = 0x90, kColorHalftoneCount = 0x9C,
                             kBWHalftoneCount = 0x9E, kColorHalftone = 0xA0, kBWHalftone = 0xA2,
                             kADFPageSizeNames = 0xA4, kADFPageSizeCount = 0xAC, kVendorId = 0xB0, kProductId = 0xB4,
                             kWindowLeft = 0xB8, kWindowTop = 0xBC, kWindowRight = 0xC0, kWindowBottom = 0xC4,
                             kDepthFlags = 0xC8, kColorMode = 0xCC, kInterleave = 0xD0, kResolution = 0xD4,
                             kTransform = 0xD8, kError = 0xDC, kConditionCode = 0xE0, kLog = 0xE4;
inline constexpr std::size_t kSize = 0xE8;  // the least a driver's block may hold
}  // namespace cb

// Error codes a driver leaves at cb::kError; others are the driver's own.
inline constexpr std::uint32_t kDriverUserCancel = 11;

#pragma pack(push, 2)
// A driver's page record (what `page` names) starts with the page's 32-bit sending flag, set
// while the driver broadcasts, and its 16-bit kind word at 4: 2 makes the page part of the data
// source's own tab of the same name, any other kind a tab of its own.
inline constexpr std::size_t kPageRecordKind = 4;
struct DriverPageEntry {  // offsets 0, 4, 8, 12
  std::uint32_t name;     // handle of a text
  std::uint32_t page;     // the driver's page record (its own handle)
  std::uint32_t next;     // handle of the next DriverPageEntry, 0 at the end
  std::uint16_t count;    // pages in the list; read from the first entry only
  std::uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(DriverPageEntry) == 16);

// What the block's progress callback handle names.
extern "C" using CheckProgressStatusProc =
    std::uint16_t(*)(std::uint32_t part, std::uint32_t whole, std::uint32_t progressObject);
struct ProgressCallback {
  CheckProgressStatusProc proc = nullptr;
};

extern "C" {
using TW_CAPABILITY = platform::twain::TW_CAPABILITY;
using DriverFunc1 = std::uint32_t (*)(const char* dataSourceName);  // the block's handle, 0 = none
using DriverFunc2 = void (*)(std::uint8_t* block);
using DriverFunc3 = std::uint16_t (*)(std::uint8_t* block);  // GetNumPages
using DriverFunc4 = std::uint32_t (*)(std::uint8_t* block);  // GetColorInterleave
using DriverFunc5 = void (*)(std::uint8_t* block);           // StartScan
using DriverFunc6 = std::uint32_t (*)(std::uint8_t* block);  // GetAvailBytes
using DriverFunc7 = std::uint32_t (*)(std::uint8_t* block, std::uint8_t* buffer, std::uint32_t size);  // Read
using DriverFunc8 = void (*)(std::uint8_t* block);                                                     // StopScan
using DriverFunc9 = void (*)(std::uint8_t* block, std::uint32_t dialog);                               // CreatePages
using DriverFunc10 = std::int32_t (*)(std::uint32_t page, std::int32_t x, std::int32_t y, std::uint32_t parent);
using DriverFunc11 = std::int32_t (*)(std::uint32_t page);
using DriverFunc12 = void (*)(std::uint32_t page, std::uint32_t dataExchange);
using DriverFunc13 = std::int32_t (*)(std::uint32_t page, std::uint32_t id, std::uint32_t code, std::uint32_t extra,
                                      std::uint32_t handlerInfo);
using DriverFunc14 = std::uint16_t (*)(std::uint8_t* block, std::uint16_t msg, TW_CAPABILITY* cap);  // Negotiate
using DriverFunc15 = std::uint16_t (*)(std::uint8_t* block);                                         // GetThumbCount
using DriverFunc16 = std::int32_t (*)(std::uint8_t* block, std::uint32_t index);                     // GetThumbImage
using DriverFunc17 = std::int32_t (*)(std::uint32_t page, std::uint32_t msg, std::uint32_t w, std::uint32_t l);
using DriverFunc18 = void (*)(std::uint32_t page, std::uint32_t cmd, std::uint32_t w, std::uint32_t l);
using DriverFunc19 = void (*)(std::uint8_t* block, std::uint16_t pageSizeIndex);  // SetADFPageSize
}

}  // namespace scansrc
