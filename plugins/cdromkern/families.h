#pragma once
// The drive families: the table from drive-type code to family (flags, command table, operation
// table, initialisation), the family selection, and the rewrites of the class driver's commands
// that some families need on their way through the SRB filter.
#include <cstdint>
#include <span>

#include "model/common/drive_type.h"
#include "plugins/cdromkern/operations.h"

namespace cdromkern {

using common::drivetype::DriveTypeCode;

struct FamilyDescriptor {
  DriveTypeCode code;
  std::uint16_t flags;
  TableId commands;
  const OperationTable* operations;
  int (*initialise)(CdromUnit&);
};
// The 35 pairs in the order lookups walk them.
std::span<const FamilyDescriptor> familyTable();
// The first pair of the code; nullptr for codes without a family (0, 0x80, unknown).
const FamilyDescriptor* findFamily(DriveTypeCode code);
// What an operation table's slot holds: 'S' the standard operation, '0' an answer of 0 without a
// command, 'A' the volume pair of drives without audio control, '-' nothing, 'V' the family's own.
char slotKind(const OperationTable* table, int slot);

// Sets the unit's tables and flags from its code and runs the family's initialisation.
int selectFamily(CdromUnit& u);

// Driver options the families look at.
inline constexpr std::uint32_t kOptionDensity = 0x00000001, kOptionLastSession = 0x00000020,
                               kOptionNoRawSectors = 0x00000080, kOptionNoRawRead = 0x00000100,
                               kOptionKeepMediaState = 0x00000200, kOptionNoReadyWait = 0x00000800,
                               kOptionFamilyRawFirst = 0x00001000, kOptionNoReadiness = 0x00004000,
                               kOptionNoRawRetry = 0x00008000, kOptionE7Modes = 0x00010000;

// The SRB filter's rewrites of a class-driver command. `cdb` may be changed in place (the command
// then goes to the drive as changed). When the rewrite answers the command itself, `transferred`
// holds the bytes it put into `data` and the command is not sent.
struct FilterCommand {
  std::uint8_t* cdb;  // 16 bytes
  std::uint8_t* data;
  std::uint32_t dataLength;
  std::uint32_t transferred = 0;
};
bool preFilter(CdromUnit& u, FilterCommand& c);
// After a command that went to the drive succeeded; `transferred` is what the drive gave and may
// be shortened.
void postFilter(CdromUnit& u, FilterCommand& c);

}  // namespace cdromkern
