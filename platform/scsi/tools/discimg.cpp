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
//   discimg eject DRIVE                takes the disc out of simulated drive DRIVE
//
// load-iso, load-cue and append-iso print the "-C" pair for the next session. insert and move
// print where the files of a disc with a file system now are, as a desktop shows a mounted disc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"

namespace {

constexpr const char* kCommands =
    "  discimg blank DISC [BLOCKS]       makes DISC a blank disc (default 80 minutes)\n"
    "  discimg load-iso DISC ISO         makes DISC a one-session disc holding the ISO image\n"
    "  discimg load-cue DISC CUE         makes DISC a disc from a CUE sheet and its BIN files\n"
    "  discimg append-iso DISC ISO       adds the ISO image to DISC as a further session\n"
    "  discimg msinfo DISC               prints the \"-C\" pair genisoimage needs for the next session\n"
    "  discimg toc DISC                  prints the table of contents of DISC\n"
    "  discimg export DISC BIN CUE       writes every track of DISC as raw sectors, with its CUE sheet\n"
    "  discimg export-iso ISO BIN CUE    writes the ISO image as a Mode 1 BIN/CUE\n"
    "  discimg insert DRIVE DISC         puts DISC into simulated drive DRIVE (sim:Recorder, sim:CD-ROM)\n"
    "  discimg eject DRIVE               takes the disc out of simulated drive DRIVE\n"
    "  discimg move FROM TO              moves the disc of simulated drive FROM into drive TO\n";

int usage() {
  std::fprintf(stderr, "usage:\n%s", kCommands);
  return 2;
}

int help() {
  std::printf("discimg: makes and inspects the disc files of the simulated drives.\n%s", kCommands);
  return 0;
}

// A disc image file of discforge's ("Create Disc image") is no disc: say how one becomes a disc.
bool isDiscImageFile(const char* path) {
  // Never waits on a FIFO or a device: only a regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char head[12] = {};
  const bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head;
  ::close(fd);
  return whole && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "imag", 4) == 0;
}

int fail(const platform::Result& r, const char* disc = nullptr) {
  std::fprintf(stderr, "discimg: %s\n", r.message().c_str());
  if (disc && isDiscImageFile(disc))
    std::fprintf(stderr,
                 "discimg: %s is a disc image file of discforge's; record it onto the simulated recorder "
                 "(\"Create CD from Disc image\"), then export the recorder's disc\n",
                 disc);
  return 1;
}

// The drive's disc files brought up to date (disc_files.h), and where they are. A disc whose
// files cannot be read is in the drive all the same.
void showFiles(const char* drive) {
  std::filesystem::path folder;
  if (auto r = scsi::mountedFolder(drive, folder); !r)
    std::fprintf(stderr, "discimg: %s: the disc's files cannot be read: %s\n", drive, r.message().c_str());
  else if (!folder.empty())
    std::printf("%s: the disc's files are in %s\n", drive, folder.c_str());
}

int printInfo(const char* path) {
  scsi::DiscFile disc;
  if (auto r = scsi::DiscFile::open(path, disc); !r) return fail(r, path);
  std::printf("%s\n", scsi::multisessionInfo(disc.description()).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return help();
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
    showFiles(argv[2]);
    return 0;
  }
  if (cmd == "eject" && argc == 3) {
    if (auto r = scsi::insertDisc(argv[2], {}); !r) return fail(r);
    showFiles(argv[2]);
    return 0;
  }
  if (cmd == "move" && argc == 4) {
    if (auto r = scsi::moveDisc(argv[2], argv[3]); !r) return fail(r);
    showFiles(argv[2]);
    showFiles(argv[3]);
    return 0;
  }
  if ((cmd == "toc" && argc == 3) || (cmd == "export" && argc == 5)) {
    scsi::DiscFile f;
    if (auto r = scsi::DiscFile::open(disc, f); !r) return fail(r, disc);
    if (cmd == "toc") {
      std::fputs(scsi::formatToc(f.description()).c_str(), stdout);
      return 0;
    }
    if (auto r = scsi::exportBinCue(f, argv[3], argv[4]); !r) return fail(r);
    return 0;
  }
  return usage();
}
