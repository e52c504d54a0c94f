#pragma once
// burnerdrv: the recorder driver library for one family of CD recorders, loaded by bare name
// ("burnerdrv") and bound export by export. Every drive operation takes the 32-bit drive handle
// that CreateDrive returned (a platform/core handle); a null, released or foreign handle answers
// the operation's failure value and touches nothing. Records are little-endian and byte-exact.
//
// CreateDriveInfo (16 bytes): 0 u8 drive-type code ('K', 'M'), 1 u8 host adapter, 2 u8 target,
// 3 u8 LUN, 4 registry root below HKEY_LOCAL_MACHINE, 8 device section (a subkey of the root),
// 12 trace-log file name. The three names are handles of char ranges (HandleTable::process()),
// read up to their first NUL; 0 means none.
//
// Create and destroy drives from one thread; a drive serves one thread at a time, except that
// GetProgressParams and SetAbortFlag may be called while it writes.
#include <cstddef>
#include <cstdint>

namespace burnerdrv {

inline constexpr std::uint16_t kApiVersion = 0x0101;
inline constexpr std::size_t kCreateDriveInfoSize = 16;
inline constexpr std::size_t kDriveCapsSize = 10;
inline constexpr std::size_t kMediaInfoRecordSize = 20;
inline constexpr std::size_t kTocDataBufferSize = 1600;
inline constexpr std::size_t kErrorRecordSize = 347;

using DriveHandle = std::uint32_t;

// The callbacks of the track-writer source record (its 68-byte form) are handles of these
// function pointers. The progress callback runs on the writing thread: phase 0 before the first
// round and after each, 1 at the end; -4370 after a round asks for an abort.
using ProgressCallback = std::int32_t (*)(std::int32_t phase, std::uint32_t user, std::uint8_t* block);
// Called once a track or packet write ends, whether it succeeded or not.
using CompletionCallback = void (*)(std::uint32_t user);

}  // namespace burnerdrv

extern "C" {
std::uint16_t GetApiVersion() noexcept;
std::int32_t GetTrackWriterVersion() noexcept;
burnerdrv::DriveHandle CreateDrive(const std::uint8_t* info) noexcept;
void DestroyDrive(burnerdrv::DriveHandle drive) noexcept;

std::uint8_t* GetDriveCaps(burnerdrv::DriveHandle drive, std::uint8_t* caps) noexcept;
std::int32_t IsDriveReady(burnerdrv::DriveHandle drive) noexcept;
std::int32_t IsMediaPresent(burnerdrv::DriveHandle drive) noexcept;
std::int32_t GetMediaInfo(burnerdrv::DriveHandle drive, std::uint8_t* record) noexcept;
// 0 confirmed, 1 no disc (also for an unknown drive), 2 another disc.
std::int32_t ConfirmMedia(burnerdrv::DriveHandle drive, std::uint8_t* record, std::uint32_t expected,
                          std::int32_t lock) noexcept;
std::int32_t SetPreGap(burnerdrv::DriveHandle drive, std::uint32_t blocks) noexcept;
std::int32_t WriteTrack(burnerdrv::DriveHandle drive, const std::uint8_t* track, const std::uint8_t* source) noexcept;
std::int32_t FixateSession(burnerdrv::DriveHandle drive, const std::uint8_t* session, std::uint32_t flag) noexcept;
std::int32_t LockTray(burnerdrv::DriveHandle drive, std::int32_t lock) noexcept;
std::int32_t EjectMedia(burnerdrv::DriveHandle drive, std::int32_t eject) noexcept;
std::int32_t Read(burnerdrv::DriveHandle drive, std::uint32_t first, std::uint16_t count,
                  std::uint8_t* buffer) noexcept;
std::int32_t GetTocData(burnerdrv::DriveHandle drive, std::uint8_t* buffer) noexcept;
std::int32_t GetNextWriteAddress(burnerdrv::DriveHandle drive, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t newSession) noexcept;
std::int32_t GetErrorCount(burnerdrv::DriveHandle drive) noexcept;
std::uint32_t GetError(burnerdrv::DriveHandle drive, std::int32_t index, std::uint8_t* buffer,
                       std::uint16_t size) noexcept;
void ClearErrors(burnerdrv::DriveHandle drive) noexcept;
std::uint32_t SetMaxErrorHistory(burnerdrv::DriveHandle drive, std::uint32_t count) noexcept;
std::int32_t CheckWriterMemory(burnerdrv::DriveHandle drive, std::uint8_t* record) noexcept;
std::int32_t RemountMedia(burnerdrv::DriveHandle drive) noexcept;
std::uint32_t GetErrorLogState(burnerdrv::DriveHandle drive) noexcept;
std::uint32_t SetErrorLogState(burnerdrv::DriveHandle drive, std::uint32_t flag) noexcept;
std::uint16_t GetCacheSizeIn16k(burnerdrv::DriveHandle drive) noexcept;
void GetProgressParams(burnerdrv::DriveHandle drive, std::uint32_t* progress, std::uint16_t* level) noexcept;
void SetAbortFlag(burnerdrv::DriveHandle drive) noexcept;
std::int32_t DiscRecovery(burnerdrv::DriveHandle drive) noexcept;
std::uint32_t PreparePregap(burnerdrv::DriveHandle drive, const std::uint8_t* track, const char* fileName) noexcept;
std::int32_t PrepareTrack(burnerdrv::DriveHandle drive, std::uint32_t value) noexcept;
std::int32_t WritePacket(burnerdrv::DriveHandle drive, const std::uint8_t* track, const std::uint8_t* source) noexcept;
std::int32_t CloseTrack(burnerdrv::DriveHandle drive) noexcept;
std::int32_t WriteSession(burnerdrv::DriveHandle drive, const std::uint8_t* track, const std::uint8_t* source) noexcept;
}
