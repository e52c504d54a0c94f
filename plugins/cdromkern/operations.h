#pragma once
// The operations every standard (SCSI-2) drive shares, the family operation call, the readiness
// test, the block-size change, the reads behind the private read requests, the play bookkeeping
// and the mapping of callers' buffers.
//
// Operations fill the private request block they are given (its first u32 is the caller's; the
// fields from +4 are the operation's).
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "plugins/cdromkern/commands.h"

namespace cdromkern {

struct OpArg {
  std::uint8_t* request = nullptr;  // the private request block
  std::uint32_t value = 0;
  std::uint8_t* data = nullptr;  // a raw read's mapped buffer
};
using Operation = int (*)(CdromUnit&, OpArg);
inline constexpr int kOperationSlots = 13;
enum Slot : int {
  kOpDiscInfo = 0,
  kOpTrackInfo,
  kOpQChannel,
  kOpCatalogue,
  kOpPlay,
  kOpStop,
  kOpGetChannels,
  kOpSetChannels,
  kOpPlayState,
  kOpEject,
  kOpLoad,
  kOpBlockMode,
  kOpRawRead,
};
struct OperationTable {
  Operation slot[kOperationSlots];
};
// The table of the standard families.
const OperationTable* standardOperations();
// Slot beyond 12, an empty slot or a unit without a table: 9.
int callOperation(CdromUnit& u, int slot, OpArg arg = {});

inline constexpr std::uint32_t kWorkBufferSize = 2352;

// The per-call working buffer from non-paged pool, zeroed.
class WorkBuffer {
 public:
  WorkBuffer() : p_(static_cast<std::uint8_t*>(nt::ExAllocatePool(nt::PoolType::nonPaged, kWorkBufferSize))) {
    if (p_) std::memset(p_, 0, kWorkBufferSize);
  }
  ~WorkBuffer() { nt::ExFreePool(p_); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  std::uint8_t* get() const { return p_; }
  std::uint8_t& operator[](std::size_t i) const { return p_[i]; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  std::uint8_t* p_;
};

// TEST UNIT READY, tried again on unit attention up to `tries` times in all.
int readinessTest(CdromUnit& u, int tries = 1);
// MODE SELECT(6) of the block descriptor; on success the unit takes the size, density and flags.
int setBlockSize(CdromUnit& u, std::uint8_t density, std::uint16_t size, std::uint16_t newState);

// Read request fields.
inline constexpr std::uint32_t kReadMode = 4, kReadAddress = 8, kReadBuffer = 12, kReadCount = 16,
                               kReadBytesPerSector = 18, kReadRawFlag = 20, kReadRequestSize = 24;
// A read into `buffer` (the caller's buffer, mapped; `length` bytes).
int readRequest(CdromUnit& u, std::uint8_t* request, std::uint8_t* buffer, std::size_t length, bool raw);

// The private Q record (+4 control/ADR in the drive's nibble order, +5 track and +6 index in BCD,
// +7 relative and +11 absolute time) from a SCSI-2 READ SUB-CHANNEL answer of current position.
void standardQ(std::uint8_t* request, const std::uint8_t* answer);

// Play bookkeeping of PLAY_AUDIO (+4/+8 start, +12/+16 end address blocks), STOP_AUDIO and
// RESUME_AUDIO.
int playAudio(CdromUnit& u, std::uint8_t* request);
int stopAudio(CdromUnit& u, std::uint8_t* request);
int resumeAudio(CdromUnit& u, std::uint8_t* request);
void resetAudioState(CdromUnit& u);

// Callers' buffers locked and mapped for one private request: 24 slots, driver-wide.
class BufferMap {
 public:
  static constexpr std::size_t kSlots = 24;
  // The system address of `length` bytes at the caller's record address; nullptr when no slot is
  // free or the address cannot be locked (no slot changes then).
  std::uint8_t* map(std::uint32_t address, std::uint32_t length);
  // Releases the slot of this system address; false when none holds it.
  bool release(std::uint8_t* system);
  std::size_t inUse() const;

 private:
  struct Entry {
    nt::Mdl* mdl = nullptr;
    std::uint32_t address = 0;
    std::uint8_t* system = nullptr;
    int count = 0;
  };
  mutable std::mutex m_;
  std::array<Entry, kSlots> slots_{};
};
BufferMap& bufferMap();
// Maps a caller's buffer for one request: 0, or 9 when it cannot be mapped.
int mapCallerBuffer(std::uint32_t address, std::uint32_t length, std::uint8_t*& system);

}  // namespace cdromkern
