#pragma once
// cdromkern's driver frame: start-up over the SCSI port devices and the hook on the CD-ROM class
// devices, the units and their configuration, media checks, the presented session of a
// multisession disc, the private control codes and the SRB filter.
//
// The kernel is one per process, so the driver is too: its units, hooks and option word are
// driver-wide. Private requests run in the caller's thread; the SRB filter in the class driver's.
#include <cstdint>
#include <string>

#include "plugins/cdromkern/unit.h"

namespace cdromkern {

// Private control codes: device type 0xFA78, function 0xC00 + n, buffered.
inline constexpr std::uint32_t ntCode(std::uint32_t n) { return 0xFA783000u + 4 * n; }
inline constexpr std::size_t kMaxUnits = 24;
inline constexpr std::uint32_t kDefaultOptions = 0x00010421;

// The configuration key (below HKEY_LOCAL_MACHINE) once start-up has replaced the built-in name.
inline constexpr const char* kConfigKey = "System\\CurrentControlSet\\Services\\Portkern\\Vexo";

// The request's minimum length for a Windows 95 form code; 0 for codes outside the two ranges.
std::uint32_t minimumLength(std::uint32_t w95Code);
// The dispatcher behind the private codes (buffer of at least the minimum length).
std::uint32_t ioctlCD(std::uint8_t* buffer, std::uint32_t w95Code);

// The driver's units, by unit number; nullptr when none.
CdromUnit* findUnit(std::uint8_t number);
std::size_t unitCount();

// The block the class driver or a private request reaches for block q (the presented session).
std::uint32_t remapBlock(const CdromUnit& u, std::uint32_t q);
// 1 unchanged, -1 changed or not ready; the request's result in `result`.
int checkMedia(CdromUnit& u, std::uint32_t& result);
// 0 or 10, before every class-driver command.
int chkUnitAttn(CdromUnit& u);
// The unit's drive-type code from INQUIRY and the configuration; 0 when INQUIRY failed.
std::uint8_t identify(CdromUnit& u, bool settingUp);
// The volume-descriptor scan of the last session.
int scanDescriptors(CdromUnit& u);

}  // namespace cdromkern
