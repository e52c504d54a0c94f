/*
 * Turns byte counts into short size texts and answers small questions about paths and block
 * lengths. The signed and unsigned size functions share one formatter, which cuts fractions down
 * to sixteenths and uses the process-wide decimal separator. That separator should therefore be
 * set before the first size text is made.
 */
#include "apps/discforge/shell/sys_utils.h"

#include <cstdio>
#include <filesystem>

#include "apps/discforge/shell/shell_strings.h"
#include "platform/core/disc_time.h"
#include "platform/core/volume.h"

namespace discforge::shell {

namespace {

char decimalSeparator = '.';
const char* const kSixteenths[16] = {"", "", "12", "2", "25", "3", "4", "4", "5", "6", "6", "7", "75", "8", "9", "9"};

std::string sizeText(bool negative, std::uint64_t n) {
  const char* sign = negative ? "-" : "";
  char buf[96];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%s%llu %s", sign, (unsigned long long)n, shellString(40).c_str());
  } else if (n <= 0xFFFFF) {
    // The shift by 10 gives whole units and the next four bits the sixteenths, cut off rather than
    // rounded. 1536 gives 1 and 24 & 15 = 8, shown as "1.5"; 1048575 gives "1023.9".
    std::snprintf(buf, sizeof buf, "%s%llu%s %s", sign, (unsigned long long)(n >> 10),
                  sixteenthsText(unsigned(n >> 6) & 15).c_str(), shellString(41).c_str());
  } else {
    std::snprintf(buf, sizeof buf, "%s%llu%s %s", sign, (unsigned long long)(n >> 20),
                  sixteenthsText(unsigned(n >> 16) & 15).c_str(), shellString(42).c_str());
  }
  return buf;
}

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// A zero character restores the ".".
void setDecimalSeparator(char separator) { decimalSeparator = separator ? separator : '.'; }

std::string sixteenthsText(unsigned n) {
  n &= 15;
  if (n < 2) return {};
  return std::string(1, decimalSeparator) + kSixteenths[n];
}

std::string FormatByteSize(std::uint64_t n) { return sizeText(false, n); }

std::string FormatSignedByteSize(std::int64_t n) {
  // Subtracting in unsigned arithmetic keeps the most negative value defined, where negating it as
  // signed would overflow.
  return n < 0 ? sizeText(true, std::uint64_t(0) - std::uint64_t(n)) : sizeText(false, std::uint64_t(n));
}

void BlocksToMSF(std::uint32_t blocks, std::uint16_t& minutes, std::uint16_t& seconds, std::uint16_t& frames) {
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  minutes = std::uint16_t(m.minute);
  seconds = std::uint16_t(m.second);
  frames = std::uint16_t(m.frame);
}

std::string GetFileExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::size_t len = path.size() - dot - 1;
  // "track.wav" gives ".wav", while "song.flac" and "name." give "" because 4 and 0 characters are
  // out of range.
  if (len < 1 || len > 3) return {};
  return path.substr(dot);
}

std::string GetRootPathString(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  const std::string root = platform::volumeRoot(path).string();
  return root.empty() ? "/" : root;
}

bool IsVolumeRoot(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::error_code ec;
  // Resolving links first lets a link to a mount point count as the root; a path that doesn't
  // exist sets the error code and answers false instead of throwing.
  const std::filesystem::path p = std::filesystem::canonical(stripTrailingSlashes(path), ec);
  if (ec || !std::filesystem::is_directory(p, ec)) return false;
  return platform::volumeRoot(p) == p;
}

}  // namespace discforge::shell
