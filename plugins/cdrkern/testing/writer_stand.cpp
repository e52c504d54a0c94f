/*
 * Plays the hardware side of a write test and brings the simulated kernel's ports and driver up
 * and down around it. A write command is counted, waits while the drive is held, leaves its CDB,
 * and then fails or has its data kept, is paced, and goes to the inner drive or gets good status;
 * other commands skip these steps. The hold flag and the captured lists share one mutex, while the
 * two totals are atomics.
 */
#include "plugins/cdrkern/testing/writer_stand.h"

#include <chrono>
#include <thread>

#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"

namespace cdrkern::testing {

CaptureDrive::CaptureDrive(Options o) : o_(std::move(o)) {
  if (!o_.inner && o_.info.name.empty()) {
    o_.info.name = "sim:Capture";
    o_.info.address.target = 1;
  }
}

const scsi::DeviceInfo& CaptureDrive::info() const {
  return o_.inner && o_.info.name.empty() ? o_.inner->info() : o_.info;
}

void CaptureDrive::hold(bool on) {
  {
    std::scoped_lock l(m_);
    held_ = on;
  }
  cv_.notify_all();
}

std::vector<std::uint8_t> CaptureDrive::consumed() const {
  std::scoped_lock l(m_);
  return consumed_;
}

std::vector<std::vector<std::uint8_t>> CaptureDrive::writeCdbs() const {
  std::scoped_lock l(m_);
  return cdbs_;
}

scsi::Outcome CaptureDrive::execute(scsi::Request& r) {
  const bool write = (r.opcode() == 0x2A || r.opcode() == 0xAA) && r.direction == scsi::Direction::toDevice;
  if (!write) {
    if (o_.inner) return o_.inner->execute(r);
    scsi::Outcome ok;
    if (r.opcode() == 0x12 && !r.data.empty()) {
      std::fill(r.data.begin(), r.data.end(), 0);
      r.data[0] = o_.info.peripheralType;
      ok.transferred = r.data.size();
    }
    return ok;
  }
  // Counted before the wait, so a test can tell that a held write has arrived.
  ++commands_;
  {
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return !held_; });
    cdbs_.emplace_back(r.cdb, r.cdb + r.cdbLength);
    // With failAfter 1 the first 2048-byte write fails already, as 0 + 2048 > 1. A failed write
    // leaves its CDB but neither data nor bytes.
    if (o_.failAfter && bytes_.load() + r.data.size() > o_.failAfter) {
      scsi::Outcome bad;
      bad.target = scsi::kStatusCheckCondition;
      bad.senseLength = scsi::writeSense(r.sense, {3, 0x0C, 0});
      return bad;
    }
    if (o_.keep) consumed_.insert(consumed_.end(), r.data.begin(), r.data.end());
  }
  bytes_ += r.data.size();
  if (o_.bytesPerSecond)
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t(r.data.size()) * 1000000 / o_.bytesPerSecond));
  if (o_.inner && o_.forwardWrites) return o_.inner->execute(r);
  scsi::Outcome ok;
  ok.transferred = r.data.size();
  return ok;
}

WriterStand::WriterStand(const std::vector<scsi::Transport*>& drives) {
  if (!nt::NT_SUCCESS(nt::createScsiPorts(drives))) return;
  started_ = nt::NT_SUCCESS(nt::loadDriver("cdrkern"));
}

WriterStand::~WriterStand() {
  // Drivers go before the devices they run on.
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdrkern")) nt::unloadDriver(d);
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
  nt::deleteStorageDevices();
}

}  // namespace cdrkern::testing
