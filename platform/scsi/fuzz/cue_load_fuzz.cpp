// The CUE loader past the sheet: BINARY files of any size, pregaps, modes and several tracks to
// a file, onto a small disc. A load either is refused with a message or gives a disc file that
// opens again, whose tracks follow each other within the capacity in the sheet's numbers, data
// tracks marked as data.
//
// Input: a flag byte (bit 7: the sheet from words of the language; bits 0-3: bytes past a
// multiple of 16 in a.bin), two bytes each (little-endian, in 16-byte units) for the sizes of
// a.bin and b.bin, then the sheet. Sheets naming other files are skipped, so nothing outside the
// work folder is read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/testing/fuzz_scratch.h"
#include "platform/scsi/cue_sheet.h"
#include "platform/scsi/disc_image.h"

namespace {

constexpr std::uint32_t kCapacity = 1200;

bool sized(const std::filesystem::path& p, std::uint64_t bytes) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // Memory-backed where the system has it: every load writes and syncs up to the whole capacity.
  static const platform::testing::ScratchFolder folder("cue_load_fuzz", platform::testing::ScratchIn::memory);
  if (!folder.ok()) return 0;
  const std::uint64_t aBytes = (data[1] | data[2] << 8) * 16ull + (data[0] & 0x0F);
  const std::uint64_t bBytes = (data[3] | data[4] << 8) * 16ull;
  std::string text;
  if (data[0] & 0x80) {
    static const char* kWords[] = {"FILE",     "\"a.bin\"", "\"b.bin\"",  "BINARY",     "TRACK",      "01",
                                   "02",       "03",        "MODE1/2352", "MODE1/2048", "MODE2/2336", "MODE2/2352",
                                   "AUDIO",    "INDEX",     "00",         "00:00:00",   "00:02:00",   "00:04:10",
                                   "01:00:00", "PREGAP",    "FLAGS",      "DCP",        "4CH",        "\n"};
    for (std::size_t i = 5; i < size; ++i) text += std::string(kWords[data[i] % 24]) + (data[i] & 0x40 ? "\n" : " ");
  } else {
    text.assign(reinterpret_cast<const char*>(data) + 5, size - 5);
  }
  scsi::CueSheet sheet;
  if (!scsi::parseCue(text, sheet).isOk()) return 0;
  for (const std::string& f : sheet.files)
    if (f != "a.bin" && f != "b.bin" && f != "none.bin") return 0;

  const std::filesystem::path cue = folder / "disc.cue", disc = folder / "disc.df";
  if (!sized(folder / "a.bin", aBytes) || !sized(folder / "b.bin", bBytes)) return 0;
  const int fd = ::open(cue.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) return 0;

  const platform::Result r = scsi::loadCue(cue, disc, kCapacity);
  if (!r.isOk()) {
    if (r.message().empty()) std::abort();
    return 0;
  }
  scsi::DiscFile loaded;
  if (!scsi::DiscFile::open(disc, loaded).isOk()) std::abort();
  const scsi::DiscDescription& d = loaded.description();
  if (d.tracks.size() != sheet.tracks.size()) std::abort();
  std::uint32_t end = 0;
  std::vector<std::uint8_t> sector(2352);
  for (std::size_t i = 0; i < d.tracks.size(); ++i) {
    const scsi::DiscTrack& t = d.tracks[i];
    if (t.number != sheet.tracks[i].number || t.length == 0 || t.start < end || t.end() > kCapacity) std::abort();
    if (((t.control & 4) != 0) != (sheet.tracks[i].mode != "AUDIO")) std::abort();
    if (!loaded.readRaw(t.start, sector).isOk()) std::abort();
    end = t.end();
  }
  return 0;
}
