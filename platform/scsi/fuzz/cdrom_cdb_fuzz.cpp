// Random command blocks to a simulated CD-ROM drive holding a data track and an audio track: every
// request ends with an outcome, never a crash, and never claims more bytes than its buffer holds.
// Input: a run of commands, each one byte of CDB length, the CDB, a byte of direction and two of
// buffer length, and (data out) the bytes to send.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/testing/fuzz_scratch.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/fuzz/cdb_script.h"

namespace {

std::filesystem::path discPath() {
  static const platform::testing::ScratchFolder scratch("cdrom_cdb_fuzz");
  static const std::filesystem::path path = [] {
    if (!scratch.ok()) std::abort();
    const std::filesystem::path& dir = scratch.path();
    std::vector<char> bytes(30 * 2048, 'd');
    std::ofstream(dir / "data.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::vector<char> pcm(30 * 2352, 'a');
    std::ofstream(dir / "audio.bin", std::ios::binary).write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
    std::ofstream(dir / "d.cue")
        << "FILE \"data.bin\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
           "FILE \"audio.bin\" BINARY\n TRACK 02 AUDIO\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n";
    if (!scsi::loadCue(dir / "d.cue", dir / "d.disc").isOk()) std::abort();
    return dir / "d.disc";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scsi::DiscFile disc;
  if (!scsi::DiscFile::open(discPath(), disc).isOk()) std::abort();
  scsi::DeviceInfo info;
  info.name = "sim:FUZZ";
  scsi::SimulatedCdrom drive(info, *scsi::findPersonality("cdrom"), std::move(disc));
  std::uint64_t now = 0;
  drive.setClock([&] { return now += 7; }, [&](std::uint32_t ms) { now += ms; });
  scsi::fuzzing::playCdbs(drive, data, size, 16, true);
  return 0;
}
