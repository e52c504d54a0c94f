#pragma once
// The drive's error records and their external forms (what GetError hands out), the string table
// and the recorder family's sense-code table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace burnerdrv {

class CDWoBase;

inline constexpr std::size_t kExternalErrorSize = 347;
inline constexpr std::uint8_t kKindCommand = 68;
inline constexpr std::uint8_t kKindTrackWriter = 84;

// Offsets of the sense record's external form.
namespace sense_at {
inline constexpr std::size_t requestStatus = 4, hostStatus = 5, targetStatus = 6, commandLength = 7, command = 8,
                             senseKey = 20, asc = 21, ascq = 22, extra = 23, shortText = 27, longText = 87,
                             helpId = 343;
inline constexpr std::size_t shortTextSize = 60, longTextSize = 256;
}  // namespace sense_at

class GeneralError {
 public:
  GeneralError() = default;
  GeneralError(std::int16_t c, std::uint8_t k, std::uint8_t kd) : code(c), cls(k), kind(kd) {}
  virtual ~GeneralError() = default;
  // Writes the external form (at most kExternalErrorSize bytes) and answers its length.
  virtual std::uint16_t ToExternal(std::uint8_t* out, CDWoBase& drive) const;
  virtual void FromExternal(const std::uint8_t* in);

  std::int16_t code = 0;
  std::uint8_t cls = 0;
  std::uint8_t kind = 0;

 protected:
  void headTo(std::uint8_t* out) const;
};

class GeneralErrorLong : public GeneralError {
 public:
  using GeneralError::GeneralError;
  std::uint16_t ToExternal(std::uint8_t* out, CDWoBase& drive) const override;
  void FromExternal(const std::uint8_t* in) override;
  std::uint32_t value = 0;
};

class GeneralErrorWord : public GeneralError {
 public:
  using GeneralError::GeneralError;
  std::uint16_t ToExternal(std::uint8_t* out, CDWoBase& drive) const override;
  void FromExternal(const std::uint8_t* in) override;
  std::uint16_t word = 0;
  std::uint32_t value = 0;
};

class GeneralErrorSense : public GeneralError {
 public:
  using GeneralError::GeneralError;
  std::uint16_t ToExternal(std::uint8_t* out, CDWoBase& drive) const override;
  void FromExternal(const std::uint8_t* in) override;
  std::uint8_t requestStatus = 0, hostStatus = 0, targetStatus = 0, commandLength = 0;
  std::uint8_t command[12] = {};
  std::uint8_t senseKey = 0, asc = 0, ascq = 0;
  std::uint32_t extra = 0;
};

// The library's string table; "" for an unknown id.
std::string LoadString(std::uint16_t id);

struct SenseRow {
  std::uint8_t asc;
  std::uint8_t ascq;  // 0xFF: any
  std::uint16_t stringId;
};
// The recorder family's rows (67, followed by an all-zero row the count excludes).
const SenseRow* RecorderSenseTable();
inline constexpr std::uint16_t kRecorderSenseRows = 67;

}  // namespace burnerdrv
