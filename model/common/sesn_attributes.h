#pragma once
// What a recorder must know about one session: how it is closed and the disc format written into
// the table of contents. Base of the disc model's SesnDescriptor; archived with the layout, and
// packed into the 14-byte SesnAttributesRecord for the recorder driver and the disc image file.
// Plain data: one thread at a time.
#include <array>
#include <cstdint>

#include "platform/core/archive.h"

namespace common {

// closeMode values.
enum : std::uint32_t {
  kCloseTocOnly = 0,  // table of contents without the closing command
  kCloseSession = 1,  // close the session, leave the disc open
  kCloseSessionAndDisc = 2,
};

// discFormat values.
enum : std::uint32_t { kFormatCdda = 0, kFormatCdRom = 1, kFormatCdRomXa = 3, kFormatCdi = 4 };

// The packed record, little-endian: 0 u16 version, 2 u32 closeMode, 6 u32 discFormat,
// 10 u32 reservedLong.
struct SesnAttributesRecord {
  static constexpr std::size_t kSize = 14;
  std::array<std::uint8_t, kSize> bytes{};
};

class SesnAttributes : public platform::CObject {
  DECLARE_SERIAL(SesnAttributes)
 public:
  SesnAttributes() = default;
  SesnAttributes(const SesnAttributes&) = default;
  SesnAttributes& operator=(const SesnAttributes&) = default;

  void GetAttributes(SesnAttributesRecord* out) const;
  // Takes closeMode, discFormat and reservedLong; the version stays.
  void SetAttributes(const SesnAttributesRecord* in);

  // Schema word 0, then the four fields as 16-bit values. Throws CArchiveException(badSchema)
  // for another schema word.
  void Serialize(platform::CArchive& ar) override;

  std::uint16_t version() const { return version_; }
  std::uint32_t closeMode() const { return closeMode_; }
  std::uint32_t discFormat() const { return discFormat_; }
  std::uint32_t reservedLong() const { return reservedLong_; }
  void SetCloseMode(std::uint32_t v) { closeMode_ = v; }
  void SetDiscFormat(std::uint32_t v) { discFormat_ = v; }
  void SetReservedLong(std::uint32_t v) { reservedLong_ = v; }

  bool SameAttributes(const SesnAttributes& other) const;

 private:
  std::uint16_t version_ = 1;
  std::uint32_t closeMode_ = 1;
  std::uint32_t discFormat_ = 1;
  std::uint32_t reservedLong_ = 0;
};

}  // namespace common
