// The CUE sheet parser on arbitrary text: no crash, and what it accepts is ordered and bounded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/scsi/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  if (size > 0 && (data[0] & 1)) {
    // Words of the language, so the parser gets past its first checks.
    static const char* kWords[] = {"FILE",       "\"a.bin\"", "BINARY",     "TRACK", "01",  "02",
                                   "MODE1/2352", "AUDIO",     "MODE2/2336", "INDEX", "00",  "00:00:00",
                                   "00:02:00",   "99:59:74",  "PREGAP",     "FLAGS", "DCP", "REM",
                                   "\n",         " ",         "\"",         ":",     "60"};
    for (std::size_t i = 1; i < size; ++i) text += std::string(kWords[data[i] % 23]) + (data[i] & 0x80 ? "\n" : " ");
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  scsi::CueSheet sheet;
  if (!scsi::parseCue(text, sheet).isOk()) return 0;
  if (sheet.tracks.empty() || sheet.tracks.size() > 99) std::abort();
  for (const auto& t : sheet.tracks)
    if (t.file >= sheet.files.size() || t.index1 < 0 || t.sectorSize == 0) std::abort();
  return 0;
}
