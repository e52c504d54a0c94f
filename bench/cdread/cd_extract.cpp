// Reads one track of a simulated CD-ROM drive's disc through the CD player: an audio track into a
// WAV file, or a Mode 1 track into a plain file. Prints the seconds the read took (the disc file is
// made from the CUE sheet or ISO image first, untimed, unless it exists).
// Usage: cd_extract audio|data SHEET-OR-ISO DISC-FILE OUTPUT [track [blocks-per-read]]
// DISCFORGE_HOME should name an empty folder: the drive is the seeded "sim:CD-ROM".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/audio/cd_player.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: cd_extract audio|data SHEET-OR-ISO DISC-FILE OUTPUT [track]\n");
    return 2;
  }
  const bool audioRead = std::strcmp(argv[1], "audio") == 0;
  const std::filesystem::path source = argv[2], disc = argv[3];
  const std::string output = argv[4];
  const int track = argc > 5 ? std::atoi(argv[5]) : 1;
  // "AudioBlocksPerRead" and "DataBlocksPerRead"; 0: their defaults.
  const int perRead = argc > 6 ? std::atoi(argv[6]) : 0;
  if (!std::filesystem::exists(disc)) {
    const platform::Result r = audioRead ? scsi::loadCue(source, disc) : scsi::loadIso(source, disc);
    if (!r.isOk()) {
      std::fprintf(stderr, "cd_extract: %s\n", r.message().c_str());
      return 1;
    }
  }
  if (!scsi::seedDevices().isOk() || !scsi::insertDisc("sim:CD-ROM", disc).isOk() || !nt::startStorage().isOk()) {
    std::fprintf(stderr, "cd_extract: the drive could not be brought up\n");
    return 1;
  }
  int result = 0;
  double seconds = 0;
  {
    audio::CDPlayer player([perRead](const std::string&, const std::string& entry, int def) {
      return perRead > 0 && entry.find("BlocksPerRead") != std::string::npos ? perRead : def;
    });
    player.SetMessageBox([](unsigned id, const std::string& text, unsigned) {
      std::fprintf(stderr, "cd_extract: message %u: %s\n", id, text.c_str());
      return 0;
    });
    if (!player.CreateCdromBackend("") && !player.backend()) {
      std::fprintf(stderr, "cd_extract: no CD-ROM back-end\n");
      return 1;
    }
    bool ready = false;
    for (int i = 0; i < 5 && !ready; ++i) ready = player.UpdateDiscStatus(false);
    int start = 0, length = 0;
    std::uint8_t control = 0;
    player.backend()->GetTrackEntry(track, &start, &length, &control);
    if (!ready || length <= 0) {
      std::fprintf(stderr, "cd_extract: no track %d\n", track);
      return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (audioRead) {
      result = player.ExtractToWaveFile(track - 1, 0, static_cast<std::uint32_t>(length), output, 0, nullptr);
    } else {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      audio::FdDataOutput out(fd);
      result = player.ReadDataTrack(1, static_cast<std::uint32_t>(start - 150), static_cast<std::uint32_t>(length), out,
                                    0, nullptr, nullptr);
      ::close(fd);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
  nt::stopStorage();
  if (result != 1) {
    std::fprintf(stderr, "cd_extract: the read answered %d\n", result);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
