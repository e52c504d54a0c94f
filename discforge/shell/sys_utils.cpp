/*
 * Turns sizes, block counts and paths into what the shell displays or decides on. Both size
 * formatters end in sizeText, which takes its unit names from the shell strings and its fraction
 * from sixteenthsText, with the separator last set for the whole process. The volume functions
 * work on absolute paths and find a mount point by comparing device numbers up the tree.
 */
#include "discforge/shell/sys_utils.h"

#include <sys/stat.h>

#include <cstdio>

#include "discforge/shell/shell_strings.h"

namespace discforge::shell {

namespace {

char decimalSeparator = '.';
// Indexed by sixteenths of a unit: 3/16 is 0.1875 and shows as 2; 1/16 shows no fraction.
const char* const kSixteenths[16] = {"", "", "12", "2", "25", "3", "4", "4", "5", "6", "6", "7", "75", "8", "9", "9"};

std::string sizeText(bool negative, std::uint64_t n) {
  const char* sign = negative ? "-" : "";
  char buf[96];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "%s%llu %s", sign, (unsigned long long)n, shellString(40).c_str());
  } else if (n <= 0xFFFFF) {
    // The four bits below the unit are the sixteenths: 1536 gives 1 and 8, so "1.5". Lower bits
    // are dropped, not rounded.
    std::snprintf(buf, sizeof buf, "%s%llu%s %s", sign, (unsigned long long)(n >> 10),
                  sixteenthsText(unsigned(n >> 6) & 15).c_str(), shellString(41).c_str());
  } else {
    std::snprintf(buf, sizeof buf, "%s%llu%s %s", sign, (unsigned long long)(n >> 20),
                  sixteenthsText(unsigned(n >> 16) & 15).c_str(), shellString(42).c_str());
  }
  return buf;
}

// The device of the nearest existing ancestor of `path` (or the path itself).
bool statNearest(std::string path, struct stat& st, std::string* found = nullptr) {
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) {
      if (found) *found = path;
      return true;
    }
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return false;
}

std::string parentOf(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos || p == "/") return p;
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

void setDecimalSeparator(char separator) { decimalSeparator = separator ? separator : '.'; }

std::string sixteenthsText(unsigned n) {
  n &= 15;
  if (n < 2) return {};
  return std::string(1, decimalSeparator) + kSixteenths[n];
}

std::string FormatByteSize(std::uint64_t n) { return sizeText(false, n); }

std::string FormatSignedByteSize(std::int64_t n) {
  // Unsigned subtraction gives the magnitude even of the lowest int64_t, which has no positive
  // counterpart.
  return n < 0 ? sizeText(true, std::uint64_t(0) - std::uint64_t(n)) : sizeText(false, std::uint64_t(n));
}

// Counts 75 frames a second, 4500 a minute, with no starting offset: 10000 blocks give 2:13:25.
void BlocksToMSF(std::uint32_t blocks, std::uint16_t& minutes, std::uint16_t& seconds, std::uint16_t& frames) {
  std::uint32_t m = blocks / 4500;
  std::uint32_t s = (blocks - m * 4500) / 75;
  minutes = std::uint16_t(m);
  seconds = std::uint16_t(s);
  frames = std::uint16_t(blocks - m * 4500 - s * 75);
}

std::string GetFileExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::size_t len = path.size() - dot - 1;
  // Only one to three characters count, so "a.html" and "a." give nothing; "a.iso" gives ".iso",
  // dot included.
  if (len < 1 || len > 3) return {};
  return path.substr(dot);
}

std::string GetRootPathString(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  struct stat st {};
  std::string cur;
  // A path that does not exist yet is judged by its nearest existing ancestor.
  if (!statNearest(stripTrailingSlashes(path), st, &cur)) return "/";
  // Walk up while the parent is on the same device.
  while (cur != "/") {
    std::string up = parentOf(cur);
    struct stat pst {};
    if (::stat(up.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
    cur = up;
  }
  return cur;
}

bool IsVolumeRoot(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::string p = stripTrailingSlashes(path);
  struct stat st {};
  // Only an existing directory qualifies; a file mounted on its own does not.
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return GetRootPathString(p) == p;
}

}  // namespace discforge::shell
