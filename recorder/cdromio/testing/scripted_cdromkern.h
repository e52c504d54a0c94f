#pragma once
// A scripted CD-ROM driver device for tests, standing in for the kernel driver: it answers the
// unit information of its units, raw reads (READ CD of whole 2352-byte sectors from the unit's
// drive) and the pass list, and logs every control code it receives. Any thread.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/scsi/transport.h"
#include "platform/ntkernel/ntdoor.h"

namespace ntdoor::testing {

class ScriptedCdromkern : public Device {
 public:
  struct Unit {
    std::uint32_t unit;
    std::uint8_t target, lun, adapter;
    scsi::Transport* drive;  // for raw reads; may be null
  };
  struct PassList {
    std::uint32_t unit;
    std::uint16_t flag;
    std::vector<std::uint8_t> opcodes;
  };
  void addUnit(Unit u);
  bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
               std::uint32_t& returned) override;
  std::vector<std::uint32_t> codes() const;
  std::vector<std::vector<std::uint8_t>> requests() const;  // the requests as received
  std::vector<PassList> passLists() const;

 private:
  mutable std::mutex m_;
  std::vector<Unit> units_;
  std::vector<std::uint32_t> codes_;
  std::vector<std::vector<std::uint8_t>> requests_;
  std::vector<PassList> passLists_;
};

}  // namespace ntdoor::testing
