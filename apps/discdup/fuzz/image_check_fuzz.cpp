// Any bytes as a ".cif" file through the image check: the answer is 0 or "not an image" (7029),
// on a drive that is no hard disk 7028 exactly when it would have passed, and the file is left
// as it was.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/discdup/core/image_check.h"
#include "platform/core/testing/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::testing::ScratchFolder folder("image_check_fuzz");
  if (!folder.ok()) return 0;
  const std::string path = (folder / "Disc.cif").string();
  if (!platform::testing::rewriteFile(path, data, size)) return 0;

  const auto fixed = [](const std::string&) { return platform::DriveType::fixed; };
  const auto cdrom = [](const std::string&) { return platform::DriveType::cdrom; };
  const unsigned onDisk = discdup::CheckImageFile(path, fixed);
  if (onDisk != 0 && onDisk != 7029) std::abort();
  if (discdup::CheckImageFile(path, cdrom) != (onDisk == 0 ? 7028u : 7029u)) std::abort();

  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (after.size() != size || (size && after.compare(0, size, reinterpret_cast<const char*>(data), size) != 0))
    std::abort();
  return 0;
}
