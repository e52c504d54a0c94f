#pragma once
// trackio: streams a track's data through a ring buffer to the track writer ("CDRKERN%d"), sends
// its own SCSI commands through portlink, and asks cdromio to keep the CD-ROM driver's commands off
// the recorder while a track is written. Loaded by bare name ("trackio") or linked. One
// TrkWrt_Write at a time per process; it runs on the caller's thread.
#include <cstdint>

#include "platform/core/sync.h"

// phase 0 before the first round and after each, 1 at the end; an answer of -4370 after a round
// asks for an abort.
using TrkProgressCallback = std::int32_t (*)(std::int32_t phase, std::uintptr_t user, std::uint8_t* block);

extern "C" {
// The writer's version, or -3 (no writer device) / -4 (no version).
std::int32_t TrkWrt_Init();
void TrkWrt_Free();
// 0 when the track was written, -1 on failure (the block's error list tells why), -5 when the
// writer refused the host adapter, -6 when it could not be started. `block` is the 1072-byte
// parameter block, 4-byte aligned; `section` is taken while the buffer level is written.
std::int32_t TrkWrt_Write(platform::CriticalSection* section, std::uint8_t* block, std::uint32_t ringBytes,
                          TrkProgressCallback callback, std::uintptr_t user);
std::int32_t TrkWrt_FlushCache(std::int32_t drive);

std::int32_t TrkVexo_Init();
std::int32_t TrkVexo_Free();
// address {target id, LUN, host adapter}; at most 12 opcodes.
std::int32_t TrkVexo_PreventIo(const std::uint8_t* address, std::int32_t count, const std::uint8_t* opcodes);
std::int32_t TrkVexo_EnableIo(const std::uint8_t* address);
}
