/*
 * Picks the temporary folder from the environment, judges whether a folder may hold temporary
 * files, and probes a file name for writing by really opening or creating it.
 */
#include "model/preferences/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace discforge::preferences {

std::string GetWindowsTempDir() {
  std::string dir;
  for (const char* var : {"TMPDIR", "TEMP"}) {
    if (const char* v = std::getenv(var); v && *v) {
      dir = v;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp";
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

unsigned short CheckTempDir(std::string& path, const ProfileStore& profile, const VolumeProbe& volumes) {
  if (path.empty()) return kTempDirMissing;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const int mask = profile.getInt("Settings", "TempFileDriveTypes", 0);
  // The drive kind is checked before the folder's existence, so a missing folder on a refused
  // drive answers 2, not 1.
  if (!IsDriveTypeAllowed(volumes.driveType(path), mask)) return kTempDirDriveRefused;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kTempDirMissing;
  return kTempDirOk;
}

bool TestCreatable(const std::string& name) {
  if (name.empty()) return false;
  // No O_TRUNC: an existing log keeps its contents. O_NONBLOCK: a FIFO must not hang us.
  int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) return false;
  // O_EXCL makes the open fail if another process created the file meanwhile, so the unlink below
  // is reached only after this call made the file itself.
  fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

}  // namespace discforge::preferences
