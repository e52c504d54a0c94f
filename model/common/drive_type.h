#pragma once
// The drive-type code: one character naming the family a CD-ROM drive or recorder belongs to. The
// CD-ROM driver selects its command families by it and the recorder driver its recorder classes,
// so both read the one code space here.
#include <cstdint>
#include <string_view>

namespace common::drivetype {

using DriveTypeCode = std::uint8_t;

// A unit not identified yet, and one identified as no family the driver knows.
inline constexpr DriveTypeCode kNone = 0, kUnidentified = 0x80;
// Every drive made since multimedia commands became common; and the simulated CD-ROM drive.
inline constexpr DriveTypeCode kGeneric = ';', kSimulated = 'R';

// The codes of the CD-ROM driver's family table in its order (';' stands twice).
inline constexpr std::string_view kFamilyOrder = "4E3FL2QO?5J6C78=>@9:;AIR;<BNDGHKMST";

inline bool isFamily(DriveTypeCode c) {
  return c != 0 && kFamilyOrder.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace common::drivetype
