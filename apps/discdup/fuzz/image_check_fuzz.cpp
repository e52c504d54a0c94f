// Any bytes as a ".cif" file through the image check: the answer is 0 or "not an image" (7029),
// on a drive that is no hard disk 7028 exactly when it would have passed, and the file is left
// as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/discdup/core/image_check.h"

namespace {

struct Folder {
  std::filesystem::path dir;
  Folder() {
    std::string t = (std::filesystem::temp_directory_path() / "image-check-fuzz-XXXXXX").string();
    if (mkdtemp(t.data())) dir = t;
  }
  ~Folder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  if (folder.dir.empty()) return 0;
  const std::string path = (folder.dir / "Disc.cif").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (!written) return 0;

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
