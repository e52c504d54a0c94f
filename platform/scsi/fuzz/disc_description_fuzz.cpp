// The disc-file loader on arbitrary bytes: no crash; what it accepts is valid, formats back to the
// same bytes, and opens as a disc file beside a sectors file of the size its tracks need.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/testing/fuzz_scratch.h"
#include "platform/scsi/disc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scsi::DiscDescription d;
  if (!scsi::parseDescription({data, size}, d).isOk()) return 0;
  if (!scsi::validate(d).isOk()) std::abort();
  const auto again = scsi::formatDescription(d);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  static const platform::testing::ScratchFolder scratch("disc_description_fuzz");
  if (!scratch.ok()) std::abort();
  const auto path = scratch / "d.disc";
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::ofstream(scsi::DiscFile::sectorsPath(path), std::ios::binary | std::ios::trunc);
  }
  std::filesystem::resize_file(scsi::DiscFile::sectorsPath(path),
                               std::uint64_t(d.recordedEnd()) * scsi::kRawSectorSize);
  scsi::DiscFile f;
  if (!scsi::DiscFile::open(path, f).isOk()) std::abort();
  std::uint8_t raw[scsi::kRawSectorSize];
  if (!d.tracks.empty() && !f.readRaw(d.tracks.back().end() - 1, raw).isOk()) std::abort();
  return 0;
}
