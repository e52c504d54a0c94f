/*
 * Stands in for a drive's port driver, so a test can run code against answers it chooses. The
 * constructor publishes the object through current(), where the static dispatch finds it; dispatch
 * copies each SRB, lets the script answer it and completes the IRP before returning. Only one port
 * can be live at a time, because current() holds a single pointer.
 */
#pragma once
// A port device whose SRBs a test answers: every SRB it receives is recorded (with its control
// code and the data it carried out) and answered by the script.
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ntkernel/scsiport.h"

namespace cdromkern::testing {

struct SeenSrb {
  std::uint32_t code = 0;
  nt::ScsiRequestBlock srb;
  std::vector<std::uint8_t> dataOut;  // what went to the drive
};

struct ScriptedPort {
  std::function<void(nt::ScsiRequestBlock&)> script = [](nt::ScsiRequestBlock& s) { s.srbStatus = 1; };
  std::vector<SeenSrb> seen;
  std::mutex m;
  nt::DeviceObject* device = nullptr;

  static ScriptedPort*& current() {
    static ScriptedPort* p = nullptr;
    return p;
  }

  static nt::NTSTATUS dispatch(nt::DeviceObject*, nt::Irp* irp) {
    nt::IoStackLocation* loc = nt::IoGetCurrentIrpStackLocation(irp);
    nt::ScsiRequestBlock* srb = loc->scsi.srb;
    ScriptedPort* p = current();
    SeenSrb s;
    s.code = loc->deviceIoControl.ioControlCode;
    // Copied before the script runs, so the recorded srbStatus is the caller's, not the answer.
    s.srb = *srb;
    if ((srb->srbFlags & nt::SRB_FLAGS_DATA_OUT) && srb->dataBuffer) {
      auto* d = static_cast<std::uint8_t*>(srb->dataBuffer);
      s.dataOut.assign(d, d + srb->dataTransferLength);
    }
    // Other functions, such as a queue release, succeed without reaching the script.
    if (srb->function == nt::SRB_FUNCTION_EXECUTE_SCSI) {
      p->script(*srb);
    } else {
      srb->srbStatus = nt::SRB_STATUS_SUCCESS;
    }
    {
      // The script ran outside this lock, so callers on several threads can overlap in it; seen
      // follows the order in which answers finished.
      std::scoped_lock l(p->m);
      p->seen.push_back(s);
    }
    // The IRP succeeds even when the script reports an error, which shows only in the SRB.
    irp->ioStatus.status = nt::STATUS_SUCCESS;
    nt::IoCompleteRequest(irp);
    return nt::STATUS_SUCCESS;
  }

  static nt::NTSTATUS entry(nt::DriverObject* d, const char*) {
    d->majorFunction[nt::IRP_MJ_INTERNAL_DEVICE_CONTROL] = dispatch;
    return nt::STATUS_SUCCESS;
  }

  ScriptedPort() {
    current() = this;
    nt::DriverObject* d = nt::findDriver("\\Driver\\ScriptedPort");
    // The driver outlives each port, so later ones reuse it.
    if (!d) nt::createDriver("ScriptedPort", entry, &d);
    nt::IoCreateDevice(d, 16, "", nt::FILE_DEVICE_CONTROLLER, 0, false, &device);
  }
  ~ScriptedPort() {
    nt::IoDeleteDevice(device);
    current() = nullptr;
  }

  std::vector<SeenSrb> executes() {
    std::scoped_lock l(m);
    std::vector<SeenSrb> out;
    for (const SeenSrb& s : seen)
      if (s.srb.function == nt::SRB_FUNCTION_EXECUTE_SCSI) out.push_back(s);
    return out;
  }
  std::size_t releases() {
    std::scoped_lock l(m);
    std::size_t n = 0;
    for (const SeenSrb& s : seen) n += s.srb.function == nt::SRB_FUNCTION_RELEASE_QUEUE;
    return n;
  }
};

// Check condition with fixed-format sense.
inline void checkCondition(nt::ScsiRequestBlock& s, std::uint8_t key, std::uint8_t asc, std::uint8_t srbExtra = 0) {
  // Needs a sense buffer of at least 13 bytes, since byte 12 is written.
  s.srbStatus = static_cast<std::uint8_t>(nt::SRB_STATUS_ERROR | nt::SRB_STATUS_AUTOSENSE_VALID | srbExtra);
  s.scsiStatus = 2;
  auto* sense = static_cast<std::uint8_t*>(s.senseInfoBuffer);
  std::memset(sense, 0, s.senseInfoBufferLength);
  sense[0] = 0x70;
  sense[2] = key;
  sense[12] = asc;
}

}  // namespace cdromkern::testing
