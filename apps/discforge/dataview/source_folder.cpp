/*
 * Reads file and folder status into SourceEntry and recognises swap files. statSource and
 * listFolder share one helper that fills the entry from the status of the link's target; each then
 * sets isLink itself, because that status no longer shows the link.
 */
#include "apps/discforge/dataview/source_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

namespace discforge::dataview {

namespace {

// Hidden is judged by the last path part, since statSource passes a whole path and listFolder a
// bare name. Read-only means that nobody has write permission: mode 0444 sets it, 0644 does not. A
// folder ".git" with mode 0755 gets 0x12.
void fill(const std::string& name, const struct stat& st, SourceEntry& out) {
  out.name = name;
  out.isDir = S_ISDIR(st.st_mode);
  out.isSystem = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  const std::size_t slash = name.rfind('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  out.hidden = !leaf.empty() && leaf[0] == '.';
  out.size = out.isDir ? 0 : std::uint64_t(st.st_size);
  out.mtime = std::int64_t(st.st_mtime);
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.attributes = std::uint8_t((out.hidden ? 0x02 : 0) | (out.isSystem ? 0x04 : 0) | (out.isDir ? 0x10 : 0) |
                                ((st.st_mode & 0222) == 0 ? 0x01 : 0));
}

// /proc/swaps: a header line, then one line per swap area, the path first (spaces escaped "\040").
const std::set<std::string>& systemSwapFiles() {
  static const std::set<std::string> files = [] {
    std::set<std::string> out;
    std::ifstream in("/proc/swaps");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string path;
      if (!(fields >> path)) continue;
      std::string decoded;
      for (std::size_t i = 0; i < path.size(); ++i) {
        // "\040" is read as octal, giving 32, a space, and `i` then skips the three digits.
        if (path[i] == '\\' && i + 3 < path.size()) {
          decoded.push_back(char(std::stoi(path.substr(i + 1, 3), nullptr, 8)));
          i += 3;
        } else {
          decoded.push_back(path[i]);
        }
      }
      out.insert(decoded);
    }
    return out;
  }();
  return files;
}

}  // namespace

bool statSource(const std::string& path, SourceEntry& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(path, st, out);
  struct stat own {};
  out.isLink = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  const std::size_t slash = path.rfind('/');
  // A path ending in a slash, such as "/", has no last part and stays whole as the name.
  if (slash != std::string::npos && slash + 1 < path.size()) out.name = path.substr(slash + 1);
  return true;
}

// One SourceEntry is reused for all calls, so `each` must copy what it wants to keep. An empty
// folder name lists the root, and a listing ended early still answers true.
bool listFolder(const std::string& folder, const std::function<bool(const SourceEntry&)>& each) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return false;
  // The descriptor belongs to `dir` and is closed with it.
  const int fd = ::dirfd(dir);
  SourceEntry entry;
  while (struct dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct stat st {};
    if (::fstatat(fd, name, &st, 0) != 0) continue;  // a dangling link, or gone meanwhile
    fill(name, st, entry);
    entry.isLink = d->d_type == DT_LNK;
    // Some file systems do not report an entry's type, so the link itself is examined then.
    if (d->d_type == DT_UNKNOWN) {
      struct stat own {};
      entry.isLink = ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    if (!each(entry)) break;
  }
  ::closedir(dir);
  return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The three fixed names match in any folder, while an area from /proc/swaps matches only by its
// exact path.
bool isSwapFile(const std::string& path) {
  const char* name = path.c_str() + (path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  for (const char* n : {"pagefile.sys", "win386.swp", "386spart.par"})
    if (::strcasecmp(name, n) == 0) return true;
  const std::set<std::string>& swaps = systemSwapFiles();
  return !swaps.empty() && swaps.count(path) != 0;
}

}  // namespace discforge::dataview
