#pragma once
// What a recorder must know about one track: its type, block size and audio control value.
// Base of the disc model's TrackDescriptor; archived with the layout, and packed into the 21-byte
// TrackAttributesRecord that the recorder driver and the disc image file receive.
// Plain data: one thread at a time.
#include <array>
#include <cstdint>

#include "platform/core/archive.h"

namespace common {

// Track types.
enum : std::uint32_t {
  kTrackAudio = 0,       // 2352-byte audio blocks
  kTrackMode1 = 1,       // 2048-byte Mode 1 data
  kTrackMode2Form1 = 2,  // 8-byte subheader in front of each 2048 bytes
  kTrackMode2Form2 = 3,  // 2332-byte blocks
  kTrackMode2Xa = 4,     // Mode 2 (CD-ROM XA) with 2048-byte user data
};

// The packed record, little-endian, no padding:
//   0 u16 version, 2 u32 trackType, 6 u32 audioControl, 10 u32 reservedLong, 14 u16 blockSize,
//  16 u16 reservedWord1, 18 u16 reservedWord2, 20 u8 audioFlag.
struct TrackAttributesRecord {
  static constexpr std::size_t kSize = 21;
  std::array<std::uint8_t, kSize> bytes{};
};

class TrackAttributes : public platform::CObject {
  DECLARE_SERIAL(TrackAttributes)
 public:
  TrackAttributes();
  TrackAttributes(const TrackAttributes& other);
  // Copies everything but the version; the type goes through SetTrackType.
  TrackAttributes& operator=(const TrackAttributes& other);

  // Stores the type and its block size: 0 -> 2352 (and audioFlag 1), 1 and 4 -> 2048,
  // 2 -> 2056, 3 -> 2332; any other value becomes 1. Leaving type 0 keeps audioFlag.
  void SetTrackType(std::uint32_t type);

  void GetAttributes(TrackAttributesRecord* out) const;
  // Takes every field but the version.
  void SetAttributes(const TrackAttributesRecord* in);

  // Schema word 0, then the fields as 16-bit values (audioFlag 8-bit). Throws
  // CArchiveException(badSchema) for another schema word.
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t version() const { return version_; }
  std::uint32_t trackType() const { return trackType_; }
  std::uint32_t audioControl() const { return audioControl_; }
  std::uint32_t reservedLong() const { return reservedLong_; }
  std::uint16_t blockSize() const { return blockSize_; }
  std::uint8_t audioFlag() const { return audioFlag_; }
  std::uint16_t reservedWord1() const { return reservedWord1_; }
  std::uint16_t reservedWord2() const { return reservedWord2_; }

  void SetAudioControl(std::uint32_t v) { audioControl_ = v; }
  void SetReservedLong(std::uint32_t v) { reservedLong_ = v; }
  void SetBlockSize(std::uint16_t v) { blockSize_ = v; }
  void SetAudioFlag(std::uint8_t v) { audioFlag_ = v; }
  void SetReservedWords(std::uint16_t w1, std::uint16_t w2) {
    reservedWord1_ = w1;
    reservedWord2_ = w2;
  }

  // Field-by-field equality, version included.
  bool SameAttributes(const TrackAttributes& other) const;

 private:
  std::uint16_t version_ = 1;
  std::uint32_t trackType_ = 1;
  std::uint32_t audioControl_ = 0;
  std::uint32_t reservedLong_ = 0;
  std::uint16_t blockSize_ = 2048;
  std::uint8_t audioFlag_ = 0;
  std::uint16_t reservedWord1_ = 2;
  std::uint16_t reservedWord2_ = 2;
};

}  // namespace common
