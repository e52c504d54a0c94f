#pragma once
// The ASPI-layer interface: the records exchanged with the layer library and its twenty-six entry
// points, bound by name ("FUNC1" to "FUNC26"). Records are little-endian and packed; the sense
// pointer of CommandResult holds a handle from platform::HandleTable::process() to the sense bytes.
#include <cstdint>

namespace scsicmd {

inline constexpr std::size_t kLayerInfoSize = 116;
inline constexpr std::size_t kHostInfoSize = 6;
inline constexpr std::size_t kTargetAddressSize = 6;
inline constexpr std::size_t kCommandResultSize = 18;

#pragma pack(push, 1)
struct LayerInfo {
  std::uint16_t word0;              //   0: 16
  std::uint16_t word2;              //   2: 32
  char texts[3][32];                //   4, 36, 68
  std::uint16_t word100;            // 100: 1
  std::uint16_t word102;            // 102: 0
  std::uint32_t hostInfoSize;       // 104
  std::uint32_t commandResultSize;  // 108
  std::uint32_t targetAddressSize;  // 112
};
struct HostInfo {
  std::uint16_t adapters;
  std::uint16_t maxTarget;
  std::uint16_t maxLun;
};
struct TargetAddress {
  std::uint16_t adapter;
  std::uint16_t target;
  std::uint16_t lun;
};
struct CommandResult {
  std::uint16_t hostStatus;
  std::uint16_t targetStatus;
  std::uint16_t senseKey;
  std::uint16_t asc;
  std::uint16_t ascq;
  std::uint32_t senseLength;
  std::uint32_t sense;  // handle of the sense bytes
};
#pragma pack(pop)
static_assert(sizeof(LayerInfo) == kLayerInfoSize);
static_assert(sizeof(HostInfo) == kHostInfoSize);
static_assert(sizeof(TargetAddress) == kTargetAddressSize);
static_assert(sizeof(CommandResult) == kCommandResultSize);

// FUNC5's answers for the request statuses that are not a completion.
inline constexpr int kLayerPending = 0x8001;
inline constexpr int kLayerAborted = 0x8002;
inline constexpr int kLayerInvalidCommand = 0x8003;
inline constexpr int kLayerInvalidRequest = 0x8004;
inline constexpr int kLayerInvalidHost = 0x8005;
inline constexpr int kLayerNoDevice = 0x8006;

using Srb = void*;
using Func1 = int (*)(LayerInfo*);
using Func2 = Srb (*)();
using Func3 = int (*)(Srb);
using Func4 = int (*)(HostInfo*);
using Func5 = int (*)(Srb);
using Func6 = char* (*)(std::int16_t);
using Func7 = int (*)(CommandResult*, Srb);
using Func8 = int (*)(const TargetAddress*, Srb);
using Func9 = int (*)(TargetAddress*, Srb);
using Func10 = int (*)(const std::uint8_t*, std::uint32_t, Srb);
using Func11 = int (*)(void*, std::uint32_t, Srb);
using Func12 = int (*)(std::int16_t, Srb);
using Func13 = std::uint32_t (*)(std::uint32_t, Srb);
using Func14 = std::uint32_t (*)(std::uint32_t, Srb);
using Func15 = int (*)(void**, Srb);
using Func16 = int (*)(void**, Srb);
using Func17 = int (*)(Srb);
using Func18 = int (*)(std::uint32_t, Srb);
using Func19 = std::uint32_t (*)(Srb);
using Func20 = int (*)(Srb);
using Func21 = int (*)(Srb);
using Func22 = int (*)(std::uint32_t, std::uint32_t, Srb);
using Func23 = int (*)(std::uint32_t*, Srb);
using Func24 = int (*)(std::uint32_t, Srb);
using Func25 = std::uint32_t (*)(Srb);
using Func26 = int (*)();

}  // namespace scsicmd
