#pragma once
// cdromio: requests to the CD-ROM driver's devices ("CDROMKERN0" upward, device n serving host
// adapter n), addressed by drive number or by (target id, host adapter). Callers write requests in
// the driver's old form (codes 0xCD00 to 0xCD18 and 0xCD80 to 0xCD8F, the unit in the first u32);
// cdromio turns the code into the NT control code and the drive into its unit and device. Drives
// are numbered 0, 1, 2 ... in the order the driver's devices know units. Loaded by bare name
// ("cdromio"); one user at a time.
#include <cstdint>

extern "C" {
int cdromio_Init();       // 0 success, 1 no driver device
int cdromio_CdromInfo();  // drives for which the driver answers the unit information
// 1 when the driver returned the full request (its status in the first u32), else 0. Unless `flag`
// is set, bytes 0 and 2 of the request name the target id and host adapter; with `flag` the first
// u32 is the drive number.
int cdromio_CommandExec(std::uint32_t code, std::uint8_t* request, std::uint32_t size, int flag);
void cdromio_Exit();
}

using CdromioInitFn = int (*)();
using CdromioInfoFn = int (*)();
using CdromioExecFn = int (*)(std::uint32_t, std::uint8_t*, std::uint32_t, int);
using CdromioExitFn = void (*)();
