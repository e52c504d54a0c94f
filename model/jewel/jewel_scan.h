#pragma once
// What scanning needs besides the protocol: the files scans are written to, the writer that turns
// top-down strips of rows into a bottom-up bitmap file, the memory the system has to spare and
// the size of a picture, all without windows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace discforge::jewel {

// The largest picture a scan may bring: its size must fit the bitmap file's 32-bit fields.
inline constexpr std::uint64_t kMaxScanBytes = 0x7FFFFFFFu - 14 - 40 - 1024;

// Row bytes ((bits x width + 31) / 32 x 4) times the rows, in 64 bits; nullopt when a dimension is
// not positive or the picture is larger than kMaxScanBytes.
std::optional<std::uint64_t> ScanRowBytes(std::int64_t bitsPerPixel, std::int64_t width);
std::optional<std::uint64_t> ScanImageBytes(std::int64_t bitsPerPixel, std::int64_t width, std::int64_t height);

// The private folder of scans (the configuration root's cache, "scans", 0700), made when missing;
// empty when it cannot be made.
std::filesystem::path ScanFolder();
// Creates the next free "Halvane%d.bmp" in `folder` exclusively (0600): `counter` is incremented
// before each name is tried and names in use are skipped. The open descriptor, or -1.
int CreateScanFile(const std::filesystem::path& folder, int& counter, std::filesystem::path& path);

// MemAvailable plus SwapFree of /proc/meminfo in bytes; tests replace the reading.
std::optional<std::uint64_t> AvailableMemory();
void SetAvailableMemoryForTest(std::function<std::optional<std::uint64_t>()> reader);  // empty: the real one

// The free bytes of the volume holding `folder` (platform/core's volume facts); tests replace it.
std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& folder);
void SetFreeSpaceForTest(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> reader);

// Puts the rows of a memory transfer into a bitmap file: row k (0 the top, counted over all
// strips) goes to offset 54 + 4 x colours + r x (H - 1 - k); a row split between strips is
// completed by the next one; red-green-blue pixels are stored blue-green-red. Rows past the
// height are dropped.
class ScanStripWriter {
 public:
  // `fd` stays the caller's. The file is sized to hold every row at once, so it is a whole
  // bitmap whatever the strips bring.
  bool Reset(int fd, std::uint32_t rowBytes, std::uint32_t height, std::uint32_t colours, bool rgb,
             std::uint32_t width);
  // One strip of `bytesWritten` bytes out of a buffer: false when the strip claims more than the
  // buffer holds (the transfer must end as a failure) or a write fails.
  bool Write(std::span<const std::uint8_t> buffer, std::uint64_t bytesWritten);
  // Writes a row left incomplete by the last strip as far as it came.
  bool Finish();
  std::uint32_t rowsWritten() const { return row_; }

 private:
  bool flushRow(std::size_t length);

  int fd_ = -1;
  std::uint32_t r_ = 0, h_ = 0, colours_ = 0, width_ = 0;
  bool rgb_ = false;
  std::uint32_t row_ = 0;              // rows done
  std::vector<std::uint8_t> pending_;  // the row being assembled
};

}  // namespace discforge::jewel
