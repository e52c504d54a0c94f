// The fault-script parser on arbitrary text: no crash, and each fault it accepts has the number of
// arguments its kind takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/scsi/faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<scsi::Fault> faults;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!scsi::parseFaultScript(text, faults, {{"buffer-underrun", 1}}).isOk()) return 0;
  for (const scsi::Fault& f : faults) {
    const std::size_t want = f.kind == "no-disc" ? 0 : 1;
    if (f.args.size() != want) std::abort();
  }
  return 0;
}
