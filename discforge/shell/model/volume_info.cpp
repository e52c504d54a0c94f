/*
 * Answers which mounted file system holds a path and what kind it is. driveType and rootOf resolve
 * the path to a real one, read the mount table afresh, and let FindMount choose the entry;
 * ClassifyMount then judges it by file-system type and, for block devices, by the removable flag.
 * The parsing and matching functions take their data as arguments, so they work without the
 * running system. freeBytes asks the file system directly and uses none of this.
 */
#include "discforge/shell/model/volume_info.h"

#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace discforge::shell {
namespace {

// Turns "\040" into 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits after
// it is copied as it stands.
std::string decodeOctal(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// The path itself when it exists, else its nearest existing ancestor, resolved without symlinks.
std::string existingRealPath(const std::string& path) {
  // An empty path means the current folder. For a missing "/a/b/c" the loop tries "/a/b", then
  // "/a", then "/".
  std::string p = path.empty() ? std::string(".") : path;
  for (;;) {
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) return buf;
    // Errors other than a missing part, such as a denied folder, end the search with an empty
    // result, which driveType reports as noRootDir.
    if (errno != ENOENT && errno != ENOTDIR) return {};
    auto slash = p.find_last_of('/');
    if (slash == std::string::npos) p = ".";
    else if (slash == 0) p = "/";
    else p.resize(slash);
  }
}

bool sysfsRemovable(unsigned major, unsigned minor) {
  // This sysfs entry is a link to the device's own directory, so ".." leads from a partition to
  // the disk that contains it.
  const std::string dev = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  for (const char* rel : {"/removable", "/../removable"}) {  // a partition asks its disk
    std::ifstream f(dev + rel);
    int v = 0;
    if (f >> v) return v != 0;
  }
  // With no readable flag the device counts as not removable, and ClassifyMount makes it fixed.
  return false;
}

std::vector<MountEntry> systemMounts() {
  std::ifstream f("/proc/self/mountinfo");
  std::stringstream ss;
  ss << f.rdbuf();
  return ParseMountInfo(ss.str());
}

}  // namespace

bool IsDriveTypeAllowed(DriveType type, int mask) {
  switch (type) {
    case DriveType::fixed: return true;
    case DriveType::removable: return (mask & kAllowRemovable) != 0;
    case DriveType::remote: return (mask & kAllowRemote) != 0;
    case DriveType::ramDisk: return (mask & kAllowRamDisk) != 0;
    // A kind added to DriveType is refused until it gets a case of its own.
    default: return false;
  }
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // npos + 1 wraps to 0, so without this test a last line with no newline would be parsed
    // forever.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    std::vector<std::string_view> f;
    std::size_t pos = 0;
    while (pos < line.size()) {
      auto sp = line.find(' ', pos);
      if (sp == std::string_view::npos) sp = line.size();
      if (sp > pos) f.push_back(line.substr(pos, sp - pos));
      pos = sp + 1;
    }
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 5 || dash + 1 >= f.size()) continue;
    MountEntry m;
    std::string devs(f[2]);
    if (std::sscanf(devs.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
    m.mountPoint = decodeOctal(f[4]);
    m.fsType = std::string(f[dash + 1]);
    out.push_back(std::move(m));
  }
  return out;
}

// The longest matching mount point wins, and >= lets a later entry replace an equal one. The
// result points into `mounts`, so that vector must outlive it.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::string_view path) {
  const MountEntry* best = nullptr;
  for (const MountEntry& m : mounts) {
    std::string_view mp = m.mountPoint;
    // "/" needs its own test because it already ends in a slash: for "/home" the character after
    // it is "h". For other mounts the next character must be a slash or the end, so "/mnt/a" does
    // not hold "/mnt/ab".
    bool holds = mp == "/" ? !path.empty() && path[0] == '/'
                           : path.substr(0, mp.size()) == mp && (path.size() == mp.size() || path[mp.size()] == '/');
    if (holds && (!best || mp.size() >= best->mountPoint.size())) best = &m;
  }
  return best;
}

DriveType ClassifyMount(const MountEntry& m, const std::function<bool(unsigned, unsigned)>& isRemovable) {
  static constexpr std::array<std::string_view, 14> remote = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "coda", "lustre",
      "glusterfs", "davfs", "virtiofs"};
  static constexpr std::array<std::string_view, 6> remoteFuse = {"sshfs", "rclone", "s3fs", "gvfsd-fuse",
                                                                 "glusterfs", "davfs2"};
  static constexpr std::array<std::string_view, 14> pseudo = {
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
      "pstore", "bpf", "mqueue", "configfs", "fusectl"};
  // The type names are tested before the device, so an iso9660 volume is a CD-ROM even on a
  // removable disk.
  const std::string_view t = m.fsType;
  for (auto r : remote)
    if (t == r) return DriveType::remote;
  if (t.substr(0, 5) == "fuse.") {
    for (auto r : remoteFuse)
      if (t.substr(5) == r) return DriveType::remote;
  }
  if (t == "tmpfs" || t == "ramfs") return DriveType::ramDisk;
  if (t == "iso9660" || t == "udf") return DriveType::cdrom;
  for (auto p : pseudo)
    if (t == p) return DriveType::unknown;
  // Major 0 marks file systems with no block device, such as overlay; they skip the query and end
  // as fixed. An empty isRemovable is allowed and counts as no.
  if (m.major != 0 && isRemovable && isRemovable(m.major, m.minor)) return DriveType::removable;
  return DriveType::fixed;
}

DriveType SystemVolumeProbe::driveType(const std::string& path) const {
  std::string real = existingRealPath(path);
  if (real.empty()) return DriveType::noRootDir;
  auto mounts = systemMounts();
  const MountEntry* m = FindMount(mounts, real);
  if (!m) return DriveType::noRootDir;
  return ClassifyMount(*m, sysfsRemovable);
}

std::string SystemVolumeProbe::rootOf(const std::string& path) const {
  std::string real = existingRealPath(path);
  if (real.empty()) return {};
  auto mounts = systemMounts();
  const MountEntry* m = FindMount(mounts, real);
  if (!m) return {};
  std::string root = m->mountPoint;
  // Mount points come without a final slash except for "/" itself, so "/tmp" becomes "/tmp/" and
  // "/" stays.
  if (root.empty() || root.back() != '/') root.push_back('/');
  return root;
}

std::uint64_t SystemVolumeProbe::freeBytes(const std::string& path) const {
  struct statvfs st {};
  if (path.empty() || statvfs(path.c_str(), &st) != 0) return 0;
  // f_bavail leaves out blocks reserved for root and is counted in f_frsize units; widening it
  // first keeps the product from overflowing where the fields are 32 bits wide.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

const VolumeProbe& SystemVolumes() {
  // Built on first use, so it is also ready for callers that run during static initialisation.
  static const SystemVolumeProbe probe;
  return probe;
}

}  // namespace discforge::shell
