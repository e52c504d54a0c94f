/*
 * Stands in for the hardware beneath the drive classes: a drive owns its port and hands Send a
 * command block, a sense buffer and a data buffer. Both versions of Send count the operation code
 * when a map was given, clear the old sense, set host and target status, and return 1 for a good
 * command or 0 for a failed one. The counts map and the transport belong to the caller and must
 * outlive their use by the port.
 */
#pragma once
// Command ports for the drive tests: one that answers from a described disc, one that passes the
// commands to a simulated recorder of platform/scsi. Both count the operation codes they see.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/scsi/transport.h"
#include "plugins/burnerdrv/drive.h"

namespace burnerdrv::testing {

struct Answer {
  bool good = true;
  std::uint8_t key = 0, asc = 0, ascq = 0;
  std::vector<std::uint8_t> data;
  static Answer check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) { return {false, key, asc, ascq, {}}; }
};

class FunctionPort : public CommandPort {
 public:
  using Handler = std::function<Answer(const std::uint8_t* cdb, std::uint32_t length)>;
  explicit FunctionPort(Handler h, std::map<std::uint8_t, int>* counts = nullptr)
      : handler_(std::move(h)), counts_(counts) {}
  int Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int) override {
    if (counts_) ++(*counts_)[cdb.GetByte(0)];
    const Answer a = handler_(cdb.data(), cdb.size());
    std::memset(sense.data(), 0, sense.size());
    sense.hostStatus = 0;
    sense.targetStatus = 0;
    if (!a.good) {
      // A failure is laid out as fixed-format sense: response code 0x70, key in byte 2, ASC and
      // ASCQ in bytes 12 and 13, with target status 2, CHECK CONDITION.
      sense.SetByte(0, 0x70);
      sense.SetByte(2, a.key);
      sense.SetByte(12, a.asc);
      sense.SetByte(13, a.ascq);
      sense.targetStatus = 2;
      return 0;
    }
    // The shorter of answer and buffer limits the copy, so bytes past a short answer keep what the
    // caller had there.
    if (data.data() && !a.data.empty())
      std::memcpy(data.data(), a.data.data(), std::min<std::size_t>(a.data.size(), data.size()));
    return 1;
  }
  void SetAddress(std::uint8_t, std::uint8_t, std::uint8_t) override {}

 private:
  Handler handler_;
  std::map<std::uint8_t, int>* counts_;
};

// Passes commands to a platform/scsi drive.
class TransportPort : public CommandPort {
 public:
  TransportPort(scsi::Transport* t, std::map<std::uint8_t, int>* counts) : t_(t), counts_(counts) {}
  // Lets a test change the drive behind a port that the burner class already owns.
  void reset(scsi::Transport* t) { t_ = t; }
  int Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) override {
    if (counts_) ++(*counts_)[cdb.GetByte(0)];
    scsi::Request r;
    r.cdbLength = std::uint8_t(cdb.size());
    std::memcpy(r.cdb, cdb.data(), cdb.size());
    r.direction = direction == scsicmd::kDataIn    ? scsi::Direction::fromDevice
                  : direction == scsicmd::kDataOut ? scsi::Direction::toDevice
                                                   : scsi::Direction::none;
    if (r.direction != scsi::Direction::none) r.data = {data.data(), data.size()};
    std::memset(sense.data(), 0, sense.size());
    r.sense = {sense.data(), sense.size()};
    const scsi::Outcome o = t_->execute(r);
    sense.hostStatus = std::uint8_t(o.host);
    sense.targetStatus = o.target;
    return o.isGood() ? 1 : 0;
  }
  void SetAddress(std::uint8_t, std::uint8_t, std::uint8_t) override {}

 private:
  scsi::Transport* t_;
  std::map<std::uint8_t, int>* counts_;
};

}  // namespace burnerdrv::testing
