/*
 * Finds the volume that holds a path: the path is resolved with realpath, then looked for among
 * the simulated drives, then in the mount table, and last by climbing the parent folders while the
 * device number stays the same. volumeRoot and the two-argument volumeInfo share this order, so
 * they agree on the mount point. volumeInfo then adds sizes from statvfs, device facts from sysfs,
 * and the label and identifier from the links in /dev/disk. Nothing is cached between calls.
 */
#include "platform/core/volume.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/paths.h"

namespace platform {

namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits ("\\040").
std::string decodeOctal(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      // The first digit stops at 3 so that the value fits in a byte: \040 gives 0 * 64 + 4 * 8 + 0
      // = 32, a space, while \400 would be 256. A backslash without three such digits is copied as
      // it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// udev escapes unsafe bytes in /dev/disk names as \xHH.
std::string decodeUdev(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits are checked before the conversion, since stoi throws when it finds no number.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool isUnder(const std::string& path, const std::string& mount) {
  // The root needs its own case: its slash is already the last character matched, so the test
  // below would look for a second one. For other mounts that test makes /mnt/a hold /mnt/a/b but
  // not /mnt/ab.
  if (mount == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

bool isRemoteType(const std::string& t) {
  static const char* const kRemote[] = {"nfs",   "nfs4",       "cifs",        "smb3",           "smbfs",     "ncpfs",
                                        "afs",   "coda",       "9p",          "ceph",           "glusterfs", "lustre",
                                        "davfs", "fuse.sshfs", "fuse.rclone", "fuse.glusterfs", "fuse.s3fs"};
  for (const char* r : kRemote)
    if (t == r) return true;
  return false;
}

// Finds the /dev/disk/<kind> entry that names this device; returns its decoded name.
std::string diskLinkName(const char* kind, dev_t dev, const std::string& source) {
  const std::string folder = std::string("/dev/disk/") + kind;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {};
  std::string sourceReal;
  if (source.rfind("/dev/", 0) == 0) {
    if (char* r = ::realpath(source.c_str(), nullptr)) {
      sourceReal = r;
      ::free(r);
    }
  }
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = folder + "/" + e->d_name;
    struct stat st {};
    bool match = false;
    // A `dev` of 0 stands for an unknown device and must not match here.
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && dev != 0 && st.st_rdev == dev) match = true;
    // Second way to a match, when the numbers did not agree: the link and the mount source resolve
    // to the same device node.
    if (!match && !sourceReal.empty()) {
      if (char* r = ::realpath(link.c_str(), nullptr)) {
        match = sourceReal == r;
        ::free(r);
      }
    }
    if (match) {
      found = decodeUdev(e->d_name);
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint options [optional fields...] - fstype source superoptions
    std::istringstream ls(line);
    // Blanks inside a path arrive as octal escapes, so splitting at white space keeps each field
    // whole. Decoding has to come after the split.
    std::vector<std::string> f;
    std::string w;
    while (ls >> w) f.push_back(w);
    std::size_t dash = 0;
    // The number of optional fields varies, so the type and source are counted from the lone "-".
    // In "36 35 8:1 / /mnt rw master:1 - ext4 /dev/sda1 rw" the dash is field 7, the type field 8
    // and the source field 9.
    for (std::size_t i = 6; i < f.size(); ++i)
      if (f[i] == "-") {
        dash = i;
        break;
      }
    // A `dash` of 0 means that no separator was found. Type and source must both follow it; only
    // the super options may be absent.
    if (f.size() < 6 || dash == 0 || dash + 2 >= f.size()) continue;
    MountEntry m;
    m.deviceNumber = f[2];
    m.root = decodeOctal(f[3]);
    m.mountPoint = decodeOctal(f[4]);
    m.options = f[5];
    m.fsType = decodeOctal(f[dash + 1]);
    m.source = decodeOctal(f[dash + 2]);
    if (dash + 3 < f.size()) m.superOptions = f[dash + 3];
    out.push_back(std::move(m));
  }
  return out;
}

// The result points into `mounts`, so it is valid only while that vector lives unchanged.
const MountEntry* findMount(const std::vector<MountEntry>& mounts, const std::filesystem::path& canonicalPath) {
  const std::string p = canonicalPath.string();
  const MountEntry* best = nullptr;
  std::size_t bestLen = 0;
  for (const MountEntry& m : mounts) {
    const std::string mp = m.mountPoint.string();
    if (!isUnder(p, mp)) continue;
    if (!best || mp.size() >= bestLen) {
      best = &m;
      bestLen = mp.size();
    }
  }
  return best;
}

std::uint32_t serialFromUuid(const std::string& uuid) {
  if (uuid.empty()) return 0;
  auto hexRun = [](const std::string& s) {
    for (char c : s)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  // The digits are checked before each stoul, which would throw on text that is not a number.
  if (uuid.size() == 9 && uuid[4] == '-' && hexRun(uuid.substr(0, 4)) && hexRun(uuid.substr(5)))
    return static_cast<std::uint32_t>(std::stoul(uuid.substr(0, 4) + uuid.substr(5), nullptr, 16));
  // The last eight digits are the low half: "0123456789ABCDEF" gives 0x89ABCDEF.
  if (uuid.size() == 16 && hexRun(uuid)) return static_cast<std::uint32_t>(std::stoul(uuid.substr(8), nullptr, 16));
  if (uuid.size() == 36 && uuid[8] == '-' && hexRun(uuid.substr(0, 8)))
    return static_cast<std::uint32_t>(std::stoul(uuid.substr(0, 8), nullptr, 16));
  // Other forms end here, such as the date-like identifier of an ISO 9660 disc,
  // "2024-01-31-10-20-30-00".
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : uuid) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

namespace {

// Where the file system of an existing canonical path starts when no mount entry names it (a
// chroot whose root is not a mount point, no /proc): its highest ancestor on the same device.
std::filesystem::path deviceTop(const std::string& canonical, dev_t& dev) {
  struct stat st {};
  // An empty path tells the caller of the failure; volumeInfo then reports the errno that stat
  // left.
  if (::stat(canonical.c_str(), &st) != 0) return {};
  dev = st.st_dev;
  std::filesystem::path at(canonical);
  // Ends at "/", which has no relative part, even when no change of device was met.
  while (at.has_relative_path()) {
    const std::filesystem::path up = at.parent_path();
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    at = up;
  }
  return at;
}

bool readMountTable(std::vector<MountEntry>& mounts) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  mounts = parseMountInfo(text);
  return true;
}

// The simulated drive's folder that holds `canonical`, and its facts; false when none does.
bool simulatedVolume(const std::string& canonical, VolumeInfo& v) {
  // `canonical` has its links resolved, so the drives folder must be resolved too, or the prefix
  // test below could miss.
  char* base = ::realpath(simulatedDrivesFolder().c_str(), nullptr);
  if (!base) return false;
  const std::string drives = base;
  ::free(base);
  // The path must go on past the drives folder with a slash and a name; the folder itself belongs
  // to no drive.
  if (canonical.size() <= drives.size() + 1 || canonical.compare(0, drives.size(), drives) != 0 ||
      canonical[drives.size()] != '/')
    return false;
  const std::string rest = canonical.substr(drives.size() + 1);
  const std::string name = rest.substr(0, rest.find('/'));
  if (name.empty() || name[0] == '.') return false;
  // Without a readable facts file the folder is no simulated drive, and the callers go on to the
  // mount table.
  std::ifstream in(drives + "/" + name + ".volume");
  if (!in) return false;
  v = {};
  v.mountPoint = drives + "/" + name;
  v.source = "sim:" + name;
  v.fsType = "iso9660";
  v.removable = v.readOnly = true;
  v.driveType = DriveType::cdrom;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("label=", 0) == 0) v.label = line.substr(6);
    if (line.rfind("uuid=", 0) == 0) v.uuid = line.substr(5);
  }
  v.serial = serialFromUuid(v.uuid);
  return true;
}

}  // namespace

std::filesystem::path simulatedDrivesFolder() { return cacheRoot() / "drives"; }

std::filesystem::path volumeRoot(const std::filesystem::path& p) {
  if (p.empty() || !p.is_absolute()) return {};
  std::filesystem::path at = p.lexically_normal();
  std::string canonical;
  // Climbs to the nearest ancestor that exists. For /media/new/dir/file, where only /media exists,
  // three tries fail before the fourth succeeds.
  for (;;) {
    if (char* real = ::realpath(at.c_str(), nullptr)) {
      canonical = real;
      ::free(real);
      break;
    }
    // The parent of the root is the root again, so the loop has to stop here.
    if (at == at.root_path()) return {};
    // A path ending in a slash has no file name, and its first parent_path only drops that slash:
    // /a/b/ needs two steps to reach /a.
    at = at.has_filename() ? at.parent_path() : at.parent_path().parent_path();
  }
  // Asked before the mount table, because the drives folder itself lies on a real mount that would
  // otherwise be the answer.
  if (VolumeInfo sim; simulatedVolume(canonical, sim)) return sim.mountPoint;
  std::vector<MountEntry> mounts;
  (void)readMountTable(mounts);
  if (const MountEntry* m = findMount(mounts, canonical)) return m->mountPoint;
  dev_t dev = 0;
  return deviceTop(canonical, dev);
}

Result volumeFreeBytes(const std::filesystem::path& p, std::uint64_t& out) {
  struct statvfs vs {};
  // An empty path never reaches statvfs, so errno would be stale; ENOENT is given in its place.
  if (p.empty() || ::statvfs(p.c_str(), &vs) != 0) return Result::ioError(p.string(), p.empty() ? ENOENT : errno);
  // Block counts are in units of f_frsize, with f_bsize used when that is 0. The cast comes first
  // so that the product is computed in 64 bits.
  out = static_cast<std::uint64_t>(vs.f_bavail) * (vs.f_frsize ? vs.f_frsize : vs.f_bsize);
  return Result::ok();
}

Result volumeInfo(const std::filesystem::path& p, VolumeInfo& out) {
  // A failure here is not reported at once: the overload called below resolves the path again and
  // returns the error.
  if (char* real = ::realpath(p.c_str(), nullptr)) {
    const std::string canonical = real;
    ::free(real);
    if (VolumeInfo sim; simulatedVolume(canonical, sim)) {
      sim.blockSize = 2048;  // a written disc: no free space
      out = std::move(sim);
      return Result::ok();
    }
  }
  std::vector<MountEntry> mounts;
  (void)readMountTable(mounts);  // unreadable (no /proc): every path takes the fallback
  return volumeInfo(p, out, mounts);
}

Result volumeInfo(const std::filesystem::path& p, VolumeInfo& out, const std::vector<MountEntry>& mounts) {
  char* real = ::realpath(p.c_str(), nullptr);
  if (!real) return Result::ioError(p.string(), errno);
  const std::string canonical = real;
  ::free(real);

  // Filled apart from `out`, which is written only on success.
  VolumeInfo v;
  if (const MountEntry* m = findMount(mounts, canonical)) {
    v.mountPoint = m->mountPoint;
    v.source = m->source;
    v.fsType = m->fsType;
    v.deviceNumber = m->deviceNumber;
  } else {
    dev_t dev = 0;
    v.mountPoint = deviceTop(canonical, dev);
    if (v.mountPoint.empty()) return Result::ioError(p.string(), errno);
    v.deviceNumber = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  }

  struct statvfs vs {};
  // Not fatal when it fails: the sizes stay 0 and the volume still gets its other facts.
  if (::statvfs(canonical.c_str(), &vs) == 0) {
    const std::uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    v.totalBytes = static_cast<std::uint64_t>(vs.f_blocks) * unit;
    v.freeBytes = static_cast<std::uint64_t>(vs.f_bavail) * unit;
    v.blockSize = static_cast<std::uint32_t>(unit);
    v.readOnly = (vs.f_flag & ST_RDONLY) != 0;
  }

  // Besides the known types, a source like "//server/share" or "server:/export" marks a network
  // file system. A local path that merely contains ":/" is kept out by its leading slash.
  v.remote = isRemoteType(v.fsType) || v.source.rfind("//", 0) == 0 ||
             (v.source.find(":/") != std::string::npos && v.source[0] != '/');
  if (v.remote) v.networkName = v.source;

  // The block device behind the mount, from sysfs. A partition's "removable" flag sits on its disk.
  unsigned major = 0, minor = 0;
  std::sscanf(v.deviceNumber.c_str(), "%u:%u", &major, &minor);
  bool optical = false;
  const std::string sysLink = "/sys/dev/block/" + v.deviceNumber;
  // Major 0 is what the kernel gives to mounts without a block device, such as tmpfs, so sysfs is
  // not asked; an unreadable number also leaves it 0.
  if (major != 0) {
    if (char* r = ::realpath(sysLink.c_str(), nullptr)) {
      std::string dev = r;
      ::free(r);
      // For 8:17 the link leads to a folder ending in sdb/sdb1. The "partition" file there shows
      // that it is a partition, so the parent, sdb, is asked instead.
      if (::access((dev + "/partition").c_str(), F_OK) == 0) dev = std::filesystem::path(dev).parent_path().string();
      v.removable = readSmallFile(dev + "/removable") == "1";
      optical = readSmallFile(dev + "/device/type") == "5" ||
                std::filesystem::path(dev).filename().string().rfind("sr", 0) == 0;
      // An optical drive counts as removable whatever its own flag says.
      if (optical) v.removable = true;
    }
  }
  const dev_t dev = major != 0 ? makedev(major, minor) : 0;
  struct stat srcSt {};
  // The device number of the source node is preferred: btrfs, for one, reports an anonymous number
  // for its mounts, which no link in /dev/disk would match.
  const dev_t srcDev =
      (v.source.rfind("/dev/", 0) == 0 && ::stat(v.source.c_str(), &srcSt) == 0 && S_ISBLK(srcSt.st_mode))
          ? srcSt.st_rdev
          : dev;
  v.label = diskLinkName("by-label", srcDev, v.source);
  v.uuid = diskLinkName("by-uuid", srcDev, v.source);
  v.serial = serialFromUuid(v.uuid);

  // The order decides: an optical drive is also marked removable, so it has to be tested first to
  // come out as cdrom.
  if (v.remote)
    v.driveType = DriveType::remote;
  else if (optical)
    v.driveType = DriveType::cdrom;
  else if (v.removable)
    v.driveType = DriveType::removable;
  else if (v.fsType == "tmpfs" || v.fsType == "ramfs")
    v.driveType = DriveType::ramdisk;
  else
    v.driveType = DriveType::fixed;

  out = std::move(v);
  return Result::ok();
}

}  // namespace platform
