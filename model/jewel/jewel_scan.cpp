/*
 * Computes bitmap sizes, creates the file a scan goes to and places incoming rows in it bottom-up.
 * The writer works on a descriptor it neither opens nor closes: Reset sizes the file, Write
 * collects bytes until a row is whole and stores it, and Finish stores what is left over. The
 * bitmap headers and colour table are not written here, only room is left for them. Memory and
 * free-space queries go through replaceable readers held in file-level variables.
 */
#include "model/jewel/jewel_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/core/memory_info.h"
#include "platform/core/paths.h"
#include "platform/core/volume.h"
#include "platform/core/work_files.h"

namespace discforge::jewel {

namespace fs = std::filesystem;

namespace {
std::function<std::optional<std::uint64_t>()> g_memory;
std::function<std::optional<std::uint64_t>(const fs::path&)> g_freeSpace;
constexpr int kMaxNameTries = 100000;
}  // namespace

// Rows are padded to 4 bytes: 24 bits x 101 pixels = 2424 bits, which gives 76 words or 304 bytes.
// The limits keep the product within 2^37.
std::optional<std::uint64_t> ScanRowBytes(std::int64_t bits, std::int64_t width) {
  if (bits <= 0 || width <= 0 || bits > 64 || width > (std::int64_t(1) << 31)) return std::nullopt;
  return static_cast<std::uint64_t>((bits * width + 31) / 32 * 4);
}

std::optional<std::uint64_t> ScanImageBytes(std::int64_t bits, std::int64_t width, std::int64_t height) {
  const auto r = ScanRowBytes(bits, width);
  if (!r || height <= 0 || height > (std::int64_t(1) << 31)) return std::nullopt;
  const std::uint64_t s = *r * static_cast<std::uint64_t>(height);
  if (s > kMaxScanBytes) return std::nullopt;
  return s;
}

fs::path ScanFolder() { return platform::privateCacheFolder("scans"); }

// The counter keeps its value between calls, so the search resumes after the last name tried.
// `path` is set only on success, and the caller then owns the descriptor.
int CreateScanFile(const fs::path& folder, int& counter, fs::path& path) {
  if (folder.empty()) return -1;
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    // Stops before the increment would overflow the int.
    if (counter == 0x7FFFFFFF) return -1;
    ++counter;
    char name[32];
    std::snprintf(name, sizeof name, "Halvane%d.bmp", counter);
    const fs::path p = folder / name;
    // O_EXCL makes the check and the creation one step, so an existing file is never opened or
    // overwritten.
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      path = p;
      // A scan killed on the way leaves it to the next start.
      platform::NoteWorkFile(p);
      return fd;
    }
    // Only a taken name is worth another try; other errors end the search.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::optional<std::uint64_t> AvailableMemory() {
  if (g_memory) return g_memory();
  return platform::availableMemory();
}

std::optional<std::uint64_t> FreeSpace(const fs::path& folder) {
  if (g_freeSpace) return g_freeSpace(folder);
  platform::VolumeInfo v;
  if (folder.empty() || !platform::volumeInfo(folder, v).isOk()) return std::nullopt;
  return v.freeBytes;
}

void SetFreeSpaceForTest(std::function<std::optional<std::uint64_t>(const fs::path&)> reader) {
  g_freeSpace = std::move(reader);
}

void SetAvailableMemoryForTest(std::function<std::optional<std::uint64_t>()> reader) { g_memory = std::move(reader); }

bool ScanStripWriter::Reset(int fd, std::uint32_t rowBytes, std::uint32_t height, std::uint32_t colours, bool rgb,
                            std::uint32_t width) {
  fd_ = fd;
  r_ = rowBytes;
  h_ = height;
  colours_ = colours;
  rgb_ = rgb;
  width_ = width;
  row_ = 0;
  pending_.clear();
  if (fd_ < 0 || r_ == 0) return false;
  pending_.reserve(r_);
  // 54 bytes of headers, 4 per colour, then the rows: 50 rows of 300 bytes without colours make
  // 15054. Growing the file fills it with zeros, which is what rows that never arrive keep.
  const std::uint64_t size = 54 + 4 * std::uint64_t(colours_) + std::uint64_t(r_) * h_;
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool ScanStripWriter::flushRow(std::size_t length) {
  if (row_ >= h_) return true;  // past the picture's height: dropped
  if (rgb_) {
    // Limiting by the width leaves the padding alone: 3 pixels fill 9 of 12 bytes, and 12 / 3
    // would swap a fourth.
    const std::size_t pixels = std::min<std::size_t>(length / 3, std::size_t(width_));
    for (std::size_t p = 0; p < pixels; ++p) std::swap(pending_[p * 3], pending_[p * 3 + 2]);
  }
  // With 50 rows of 300 bytes and no colours, row 0 goes to 54 + 300 x 49 = 14754 and row 49 to
  // 54.
  const std::uint64_t at = 54 + 4 * std::uint64_t(colours_) + std::uint64_t(r_) * (h_ - 1 - row_);
  std::size_t done = 0;
  while (done < length) {
    // A write may store less than asked, so the loop goes on from `done`.
    const ssize_t n = ::pwrite(fd_, pending_.data() + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Strips need not end on a row: with 300-byte rows, a 450-byte strip stores one row and keeps 150
// bytes for the next call.
bool ScanStripWriter::Write(std::span<const std::uint8_t> buffer, std::uint64_t bytesWritten) {
  if (fd_ < 0 || bytesWritten > buffer.size()) return false;
  std::size_t at = 0;
  while (at < bytesWritten) {
    if (row_ >= h_) return true;  // the rest lies past the height
    const std::size_t take = std::min<std::size_t>(r_ - pending_.size(), static_cast<std::size_t>(bytesWritten - at));
    pending_.insert(pending_.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at),
                    buffer.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (pending_.size() == r_) {
      if (!flushRow(r_)) return false;
      ++row_;
      pending_.clear();
    }
  }
  return true;
}

// Call after the last strip; a partial row counts in rowsWritten too.
bool ScanStripWriter::Finish() {
  if (pending_.empty() || row_ >= h_) {
    pending_.clear();
    return true;
  }
  // Only the whole pixels of a last, incomplete row are kept.
  const std::size_t length = pending_.size() - (rgb_ ? pending_.size() % 3 : 0);
  const bool ok = flushRow(length);
  pending_.clear();
  ++row_;
  return ok;
}

}  // namespace discforge::jewel
