#pragma once
// cdrkern: the recorder writer driver, a library the simulated kernel (platform/ntkernel) loads.
// One device "\Device\CdrKern%d" (link "\DosDevices\CdrKern%d") per SCSI port "\Device\ScsiPort%d".
// START_WRITE locks a track writer's parameter block and its ring and starts a writer thread for
// the recorder the block names; CONTINUE_WRITE pre-fills the recorder and lets the thread stream
// the ring to it as write commands through the port while the caller keeps refilling the ring.
//
// Everything a write needs (the block and ring mappings, SRB slots, counters, block address) lives
// in the record of the recorder's target, so writes to recorders on different targets or ports
// run side by side. Requests run in the caller's thread; one writer thread per active write.
#include <cstdint>

namespace cdrkern {

inline constexpr std::uint32_t kVersion = 256;

// Codes the writer pushes into the block's error list (a failed SCSI command pushes its sense key
// + 256 x ASC instead, with the bytes written minus 0x80000000 as value).
enum Error : std::uint16_t {
  kReadPositionsCrossed = 32698,  // the ring's read position is inconsistent with the write position
  kReadOutsideRing = 32699,       // a ring position lies outside the ring
  kReadPastData = 32700,          // the read position would pass the data in the ring
  kRingSizeZero = 32701,
  kRingAddressZero = 32702,
  kPastTrackEnd = 32703,       // a write would pass the end of the track
  kNotWholeSectors = 32704,    // a write that is not whole sectors (or, in plain mode, blocks)
  kRegionDisagrees = 32705,    // the region cursor or an entry disagrees with the bytes written
  kUnevenHeaderSplit = 32706,  // the header division of a write before the track end is not even
  kNoSrbSlot = 32730,
  kNoSrbPool = 32734,
  kAborted = 32740,
  kWriteNotSent = 32743,
  kUnderrun = 32744,
  kHeaderTooLarge = 32745,
  kBlockSizeNotMultipleOf4 = 32746,
  kWriteSizeZero = 32747,
  kPacketSizeZero = 32748,
  kNotCdromOrWorm = 32759,
  kPrefillNotSent = 32763,
  kPrefillEmpty = 32764,
  kStartTemplateFailed = 32765,
  kNotReady = 32766,
};

// The time the writer waits on an empty ring, while more data is expected, before it counts an
// underrun: the recorder's cache (or one write) at the write speed, and at least two seconds. A
// real recorder only runs dry once its cache has played out; the simulated one writes at once.
inline constexpr std::uint32_t kMinimumUnderrunGraceMs = 2000;

}  // namespace cdrkern
