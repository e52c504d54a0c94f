// A stock photo library from arbitrary bytes: the thumbnail table and its memo file, the picture
// table and the series table. Every series selects, every picture name handed out is safe and
// every thumbnail fits its block. Input: two bytes (little-endian) of length for each of
// QVBMP.DBF, QVPICT.DBF and QVSERIES.DBF, their bytes, then the memo file's bytes (QVBMP.FPT and
// QVBMP.DBT alike, as the table's version byte asks).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/pcdforge/source/stock_library.h"
#include "platform/core/testing/fuzz_scratch.h"

namespace {

// The library's files: names in a folder of this process that link to in-memory files, so each
// run only rewrites memory.
struct Files {
  platform::testing::ScratchFolder dir{"stock_library_fuzz"};
  int thumbs = -1, pictures = -1, series = -1, fox = -1, dbase = -1;
  Files() {
    if (!dir.ok()) return;
    thumbs = link("QVBMP.DBF"), pictures = link("QVPICT.DBF"), series = link("QVSERIES.DBF");
    fox = link("QVBMP.FPT"), dbase = link("QVBMP.DBT");
  }
  int link(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    std::error_code ec;
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(fd), dir / name, ec);
    return ec ? -1 : fd;
  }
  bool ready() const { return thumbs >= 0 && pictures >= 0 && series >= 0 && fox >= 0 && dbase >= 0; }
};

bool put(int fd, const std::uint8_t* data, std::size_t n) {
  if (ftruncate(fd, 0) != 0) return false;
  return n == 0 || ::pwrite(fd, data, n, 0) == static_cast<ssize_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  if (!files.ready()) return 0;
  std::size_t at = 6;
  if (size < at) return 0;
  const int fds[] = {files.thumbs, files.pictures, files.series};
  for (int i = 0; i < 3; ++i) {
    const std::size_t length = std::min<std::size_t>(data[2 * i] | data[2 * i + 1] << 8, size - at);
    if (!put(fds[i], data + at, length)) return 0;
    at += length;
  }
  if (!put(files.fox, data + at, size - at) || !put(files.dbase, data + at, size - at)) return 0;

  const auto noVolume = [](const std::string&, platform::VolumeInfo&) { return false; };
  photocd::CStockLibraryDisc disc(files.dir.path().string(), (files.dir / "QVBMP.DBF").string(), nullptr, nullptr,
                                  noVolume);
  std::vector<int> keys = {1000, 0, -1};
  for (const auto& s : disc.Series()) keys.push_back(s.second);
  if (keys.size() > 8) keys.resize(8);
  std::string text;
  for (int key : keys) {
    disc.SelectSeries(key);
    (void)disc.GetSeriesVolumeName();
    (void)disc.GetDiscInfo(0, text);
    for (int n = 0; n <= 101; ++n) {
      if (disc.GetImageName(n, text) && !photocd::IsSafeImageName(text)) std::abort();
      if (auto t = disc.GetThumbnail(n); t && !photocd::DibFits(t->Data(), t->Length())) std::abort();
      (void)disc.GetImageSize(n);
      (void)disc.GetImageTitle(n);
    }
  }
  return 0;
}
