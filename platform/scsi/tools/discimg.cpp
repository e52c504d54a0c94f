// discimg: makes and inspects the disc files of simulated drives.
//
//   discimg blank DISC [BLOCKS]        a blank disc (default 80 minutes)
//   discimg load-iso DISC ISO          a one-session disc holding the image as a Mode 1 track
//   discimg load-cue DISC CUE          a disc from a CUE sheet and its BINARY files
//   discimg append-iso DISC ISO        the image as a further session
//   discimg msinfo DISC                the "-C" pair genisoimage needs for the next session
//   discimg toc DISC                   the table of contents
//   discimg export DISC BIN CUE        every track as raw sectors, with its CUE sheet
//   discimg export-iso ISO BIN CUE     the image as a Mode 1 BIN/CUE, without a disc file
//   discimg insert DRIVE DISC          the disc into simulated drive DRIVE ("sim:NAME")
//   discimg move FROM TO               the disc of simulated drive FROM into drive TO
//
// load-iso, load-cue and append-iso print the "-C" pair for the next session.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

namespace {

int usage() {
  std::fputs(
      "usage: discimg blank DISC [BLOCKS] | load-iso DISC ISO | load-cue DISC CUE | append-iso DISC ISO |\n"
      "       msinfo DISC | toc DISC | export DISC BIN CUE | export-iso ISO BIN CUE |\n"
      "       insert DRIVE DISC | move FROM TO\n",
      stderr);
  return 2;
}

int fail(const platform::Result& r) {
  std::fprintf(stderr, "discimg: %s\n", r.message().c_str());
  return 1;
}

int printInfo(const char* path) {
  scsi::DiscFile disc;
  if (auto r = scsi::DiscFile::open(path, disc); !r) return fail(r);
  std::printf("%s\n", scsi::multisessionInfo(disc.description()).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  const char* disc = argv[2];
  if (cmd == "blank" && argc <= 4) {
    std::uint32_t blocks = scsi::DiscDescription{}.capacity;
    if (argc == 4) {
      const char* s = argv[3];
      const auto [end, ec] = std::from_chars(s, s + std::strlen(s), blocks);
      if (ec != std::errc() || *end != '\0') return usage();
    }
    scsi::DiscFile f;
    if (auto r = scsi::DiscFile::createBlank(disc, blocks, f); !r) return fail(r);
    return 0;
  }
  if (cmd == "load-iso" && argc == 4) {
    if (auto r = scsi::loadIso(argv[3], disc); !r) return fail(r);
    return printInfo(disc);
  }
  if (cmd == "load-cue" && argc == 4) {
    if (auto r = scsi::loadCue(argv[3], disc); !r) return fail(r);
    return printInfo(disc);
  }
  if (cmd == "append-iso" && argc == 4) {
    if (auto r = scsi::appendIsoSession(disc, argv[3]); !r) return fail(r);
    return printInfo(disc);
  }
  if (cmd == "export-iso" && argc == 5) {
    if (auto r = scsi::exportIsoAsBinCue(argv[2], argv[3], argv[4]); !r) return fail(r);
    return 0;
  }
  if (cmd == "msinfo" && argc == 3) return printInfo(disc);
  if (cmd == "insert" && argc == 4) {
    if (auto r = scsi::insertDisc(argv[2], argv[3]); !r) return fail(r);
    return 0;
  }
  if (cmd == "move" && argc == 4) {
    if (auto r = scsi::moveDisc(argv[2], argv[3]); !r) return fail(r);
    return 0;
  }
  if ((cmd == "toc" && argc == 3) || (cmd == "export" && argc == 5)) {
    scsi::DiscFile f;
    if (auto r = scsi::DiscFile::open(disc, f); !r) return fail(r);
    if (cmd == "toc") {
      std::fputs(scsi::formatToc(f.description()).c_str(), stdout);
      return 0;
    }
    if (auto r = scsi::exportBinCue(f, argv[3], argv[4]); !r) return fail(r);
    return 0;
  }
  return usage();
}
