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

#include "platform/scsi/recorder_drive.h"

namespace {

std::filesystem::path discPath() {
  static const std::filesystem::path path = [] {
    std::string t = (std::filesystem::temp_directory_path() / "recorder_fuzz.XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(t.data()) ? t : "/tmp";
    return dir / "r.disc";
  }();
  return path;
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
  std::size_t at = 0;
  for (int commands = 0; at < size && commands < 24; ++commands) {
    scsi::Request r;
    r.cdbLength = static_cast<std::uint8_t>(data[at++] % 18);
    for (std::size_t i = 0; i < r.cdbLength && i < 16 && at < size; ++i) r.cdb[i] = data[at++];
    const std::uint8_t dir = at < size ? data[at++] : 0;
    std::size_t length = 0;
    if (at + 1 < size) {
      length = (std::size_t(data[at]) << 8 | data[at + 1]) % 70000;
      at += 2;
    }
    std::vector<std::uint8_t> buffer(length);
    r.direction = static_cast<scsi::Direction>(dir % 3);
    if (r.direction == scsi::Direction::toDevice)
      for (std::size_t i = 0; i < length && at < size; ++i) buffer[i] = data[at++];
    std::vector<std::uint8_t> sense(dir & 0x80 ? 8 : 18);
    r.data = buffer;
    r.sense = sense;
    const scsi::Outcome o = drive.execute(r);
    if (o.transferred > buffer.size() || o.senseLength > sense.size()) std::abort();
  }
  return 0;
}
