#pragma once
// The recorder's capability record and the media information, as the recorder driver fills them
// and the recorder device reads them. Plain data.
#include <cstdint>

namespace common {

// Capability flags of DriveCaps::flags.
enum : std::uint16_t {
  kCapSimulation = 0x0002,
  kCapAudio = 0x0004,
  kCapMode2 = 0x0008,
  kCapMode2Form2 = 0x0010,
  kCapCdi = 0x0020,
  kCapSessionReserved = 0x0080,
  kCapTrackKind03 = 0x0800,
  kCapTrackKind1 = 0x1000,
  kCapTrackKind2 = 0x2000,
  kCapSessionClose = 0x8000,
};

// The recorder's capabilities: five 16-bit words, packed little-endian into 10 bytes. The device
// side takes words 1 to 4 from a driver record (FromDriverRecord); the format word is not copied.
struct DriveCaps {
  static constexpr std::size_t kRecordSize = 10;
  std::uint16_t format = 1;
  std::uint16_t flags = 0;
  std::uint16_t moreFlags = 0;
  std::uint16_t speedMask = 0;  // one bit per speed code: 1 single, 2 double, 4 quad, 8 six-fold
  std::uint16_t defaultSpeed = 0;
  void FromDriverRecord(const std::uint8_t (&rec)[kRecordSize]);
  void ToRecord(std::uint8_t (&out)[kRecordSize]) const;
};

// The disc in the recorder. The driver's record is 20 bytes; the device reads its first 17.
struct CMediaInfo {
  static constexpr std::size_t kRecordSize = 20;
  std::uint16_t format = 1;
  std::uint16_t flags = 0;  // 0x0001 writeable, 0x0002 not general purpose, 0x0010 unfixated session
  std::uint32_t blocks = 0;
  std::uint8_t firstTrack = 0, lastTrack = 0;
  std::uint8_t firstSession = 0, lastSession = 0;  // the driver's last session and that number + 1
  std::uint32_t discId = 0;
  std::uint8_t discKind = 0;  // 1 Mode 1, 2 Mode 2, 3 CD-I
  void FromDriverRecord(const std::uint8_t (&rec)[17]);
  // Writes bytes 0 to 16; bytes 17 to 19 are left as they are.
  void ToRecord(std::uint8_t* out) const;
  // 99 minus the last track number, 0 when that is 99 or more.
  std::uint8_t GetFreeTrackCount() const { return lastTrack >= 99 ? 0 : static_cast<std::uint8_t>(99 - lastTrack); }
};

}  // namespace common
