// Random command blocks and parameter lists to a simulated recorder holding a blank disc: every
// request ends with an outcome, never a crash, and never claims more bytes than its buffer holds.
// Input: a run of commands, each one byte of CDB length, the CDB, a byte of direction and two of
// buffer length, and (data out) the bytes to send. Every input starts from a blank disc.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/testing/fuzz_scratch.h"
#include "platform/scsi/fuzz/cdb_script.h"
#include "platform/scsi/recorder_drive.h"

namespace {

std::filesystem::path discPath() {
  static const platform::testing::ScratchFolder scratch("recorder_cdb_fuzz");
  if (!scratch.ok()) std::abort();
  return scratch / "r.disc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scsi::DiscFile disc;
  // A small disc keeps the sectors file small whatever the input writes; it is made afresh only
  // when an input recorded something on it.
  if (!scsi::DiscFile::open(discPath(), disc).isOk() || !disc.description().blank() || !disc.description().pma.empty())
    if (!scsi::DiscFile::createBlank(discPath(), 20000, disc).isOk()) std::abort();
  std::vector<scsi::Fault> faults;
  if (!scsi::parseFaultScript("real-time 50; write-error 300; opc-failure 1; close-failure 1", faults,
                              scsi::recorderFaultKinds())
           .isOk())
    std::abort();
  scsi::DeviceInfo info;
  info.name = "sim:FUZZ";
  scsi::SimulatedRecorder drive(info, *scsi::findPersonality("recorder"), std::move(disc), std::move(faults));
  std::uint64_t now = 0;
  drive.setClock([&] { return now += 7; }, [&](std::uint32_t ms) { now += ms; });
  scsi::fuzzing::playCdbs(drive, data, size, 24, false);
  return 0;
}
