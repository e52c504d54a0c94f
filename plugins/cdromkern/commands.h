#pragma once
// cdromkern's command layer: the address conversions, the command tables with their argument
// layouts, build-and-send of one command as an SRB to the unit's port device, and the result codes.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "plugins/cdromkern/unit.h"

namespace cdromkern {

// Result codes of the layer (and of the private requests).
inline constexpr int kDone = 0, kDriveBusy = 1, kReservationConflict = 2, kNotCdMedium = 5, kUnknownRequest = 6,
                     kBadParameter = 9, kMediaChanged = 10, kNoCatalogue = 14, kNoUnit = 15, kNothingPaused = 37,
                     kNotReady = 38, kShortTransfer = 48, kSelectionTimeout = 514, kCheckCondition = 773,
                     kOtherStatus = 774, kInvalidRequest = 775, kInvalidPath = 776, kNoAdapter = 777;

// ---- addresses ----
std::uint32_t redBookToBlock(std::uint8_t minute, std::uint8_t second, std::uint8_t frame);
void blockToRedBook(std::uint32_t block, std::uint8_t& minute, std::uint8_t& second, std::uint8_t& frame);
// An address block {u32 mode, u32 address}: mode 1 holds frame, second, minute in its low bytes.
std::uint32_t addressToBlock(std::uint32_t mode, std::uint32_t address);
inline std::uint8_t bcdToBinary(std::uint8_t b) { return static_cast<std::uint8_t>((b & 0x0F) + 10 * (b >> 4)); }
inline std::uint8_t binaryToBcd(std::uint8_t n) { return static_cast<std::uint8_t>((n / 10) * 16 + n % 10); }
inline std::uint8_t swapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); }

// ---- command tables ----
enum class Layout : std::uint8_t {
  end,  // closes a table; skipped by lookups
  none,
  byte4,
  alloc4,
  dataonly,
  modeselect6,
  modesense6,
  rw6,
  prefetch10,
  byte1data,
  twobytes,
  byte1addr,
  subchannel,
  sixbytes,
  toc,
  byte5byte9,
  alloc78,
  byte1,
  twowords,
  byte5alloc8,
  alloc8,
  play24,
  byte1len,
  seven,
  byte10,
  cdda12,
  cdda10,
  subchannel2,
  byte8,
  readcd,
};

struct CommandEntry {
  std::uint8_t opcode;
  std::uint8_t cdbLength;
  Layout layout;
  std::uint8_t argumentCount;
};

enum class TableId {
  standard,
  vendorC7,
  audio,
  d8Read,
  d4Read,
  vendorC1,
  vendorC3,
  vendorC8,
  vendorDE,
  vendorE5,
  vendorE0,
  audioC6,
  audioE7,
  audioE5,
  mmcRead,
};

// Where a lookup starts in the one sequence of tables.
struct CommandTable {
  const CommandEntry* first;
};
const CommandTable* commandTable(TableId id);
// The first entry for `opcode` from `start` to the end of the sequence; nullptr when none.
const CommandEntry* lookup(const CommandTable* start, std::uint8_t opcode);

// One argument: a number or a buffer.
struct Arg {
  std::uint32_t value = 0;
  std::uint8_t* buffer = nullptr;
  Arg(std::uint32_t v) : value(v) {}                    // NOLINT: arguments read as plain numbers
  Arg(int v) : value(static_cast<std::uint32_t>(v)) {}  // NOLINT
  Arg(std::uint8_t* p) : buffer(p) {}                   // NOLINT
};
inline constexpr std::size_t kMaxArguments = 8;

// A command as the layout built it.
struct BuiltCommand {
  std::uint8_t cdb[unit::kCdbSize] = {};
  std::uint8_t cdbLength = 0;
  std::uint32_t dataLength = 0;
  std::uint8_t* data = nullptr;
  std::uint16_t flags = 0;  // bit 0: data goes to the drive
};
int buildCommand(const CommandTable* start, std::uint8_t opcode, std::span<const Arg> args, BuiltCommand& out);

// Build-and-send with the standard table or the unit's own, to the unit's drive (command address
// byte: target in the high nibble, LUN in the low one). The result is also stored in the unit.
int sendStandard(CdromUnit& u, std::uint8_t opcode, std::initializer_list<Arg> args);
int sendFamily(CdromUnit& u, std::uint8_t opcode, std::initializer_list<Arg> args);
int buildAndSend(CdromUnit& u, const CommandTable* start, std::uint8_t opcode, std::uint8_t addressByte,
                 std::span<const Arg> args);

// The driver option word (configuration) the layer looks at.
inline constexpr std::uint32_t kOptionPoolRequests = 0x00020000, kOptionNoSessions = 0x00040000;
void setDriverOptions(std::uint32_t options);
std::uint32_t driverOptions();

}  // namespace cdromkern
