#pragma once
// The plain recorder error record, base of the error records that a recorder device hands out
// (GetError). The derived kinds (SCSI, file and address errors), their texts and the driver's
// 347-byte external form are built with the disc-creation error list.
#include <cstdint>

namespace recording {

class CRecorderError {
 public:
  CRecorderError() = default;
  virtual ~CRecorderError() = default;
  virtual int GetKind() const { return 0; }

  std::uint32_t messageId = 0;  // string id + 0x30000, or 0
  std::uint16_t code = 0;
  std::uint8_t prefix = ' ';
};

}  // namespace recording
