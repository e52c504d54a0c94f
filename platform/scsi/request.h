#pragma once
// A SCSI request and its outcome, the unit every transport carries. Plain data; the buffers are
// borrowed from the caller and must outlive the call that executes the request.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace scsi {

enum class Direction { none, fromDevice, toDevice };

// SCSI status bytes a target returns.
inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kStatusBusy = 0x08;

// What the host adapter says about the transfer, apart from the target's own status.
enum class HostStatus : std::uint8_t {
  ok = 0,
  noDevice = 1,  // selection failed: no drive at that address, or its node would not open
  busy = 2,
  timeout = 3,  // the request ran past its time-out
  aborted = 5,
  error = 7,  // the transport failed (bad request, driver error)
};

inline constexpr std::size_t kMinSenseBytes = 18;

struct Request {
  std::uint8_t cdb[16] = {};
  std::uint8_t cdbLength = 6;  // 6, 10, 12 or 16
  Direction direction = Direction::none;
  std::span<std::uint8_t> data;   // from or to the device, by direction
  std::span<std::uint8_t> sense;  // at least kMinSenseBytes
  std::uint32_t timeoutMs = 30000;

  std::uint8_t opcode() const { return cdb[0]; }
};

struct Outcome {
  HostStatus host = HostStatus::ok;
  std::uint8_t target = kStatusGood;  // SCSI status
  std::size_t senseLength = 0;        // bytes of sense written into the request's buffer
  std::size_t transferred = 0;        // data bytes moved
  std::string detail;                 // why the transport failed, for logs; empty when it did not

  bool isGood() const { return host == HostStatus::ok && target == kStatusGood; }
};

// Sense data in fixed format (response code 0x70).
struct SenseKey {
  std::uint8_t key = 0;  // 0 no sense, 2 not ready, 3 medium error, 5 illegal request, 6 unit attention
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
};
inline constexpr SenseKey kSenseNone{0, 0, 0};
inline constexpr SenseKey kSenseNoDisc{2, 0x3A, 0x00};         // medium not present
inline constexpr SenseKey kSenseBecomingReady{2, 0x04, 0x01};  // logical unit becoming ready
inline constexpr SenseKey kSenseUnrecoveredRead{3, 0x11, 0x00};
inline constexpr SenseKey kSenseInvalidOpcode{5, 0x20, 0x00};
inline constexpr SenseKey kSenseLbaOutOfRange{5, 0x21, 0x00};
inline constexpr SenseKey kSenseInvalidField{5, 0x24, 0x00};
inline constexpr SenseKey kSenseParameterInvalid{5, 0x26, 0x00};
inline constexpr SenseKey kSenseIncompatibleFormat{5, 0x64, 0x00};  // illegal mode for this track
inline constexpr SenseKey kSenseMediumChanged{6, 0x28, 0x00};
inline constexpr SenseKey kSenseReset{6, 0x29, 0x00};

// Writes fixed-format sense (clipped to the buffer) and returns the number of bytes written.
std::size_t writeSense(std::span<std::uint8_t> buffer, const SenseKey& s, std::uint32_t information = 0,
                       bool informationValid = false);
// Reads the key, ASC and ASCQ of fixed or descriptor-format sense; all zero when too short.
SenseKey parseSense(std::span<const std::uint8_t> sense);

// Length of a CDB from its operation code's group (6, 10, 12, 16), 0 for vendor groups.
std::uint8_t cdbLengthForOpcode(std::uint8_t opcode);

std::string describe(const Outcome& o, std::span<const std::uint8_t> sense);

}  // namespace scsi
