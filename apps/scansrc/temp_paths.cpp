#include "apps/scansrc/temp_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "apps/scansrc/image_errors.h"
#include "platform/core/paths.h"
#include "platform/core/work_files.h"

namespace scansrc {

std::string GetTempDirectory() {
  // Scan files are private: never a folder someone else made or others may enter.
  const std::filesystem::path dir = platform::privateCacheFolder("scantemp");
  return dir.empty() ? std::string() : dir.string() + "/";
}

bool GetFileName(const std::string& path, std::string& out) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  out = path.substr(slash + 1);
  return true;
}

bool StripExtension(const std::string& path, std::string& out) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  out = path.substr(0, dot);
  return true;
}

bool GetDirectory(const std::string& path, std::string& out) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  out = path.substr(0, slash + 1);
  return true;
}

std::string PadName(const std::string& name) {
  if (name.size() > 8) {
    CCPathHelpException e(EX_FILENAME_OVERFLOW, "PadName");
    e.Log();
    throw e;
  }
  return name + std::string(8 - name.size(), '0');
}

std::string MakeTempFileName(const std::string& directory, const std::string& base) {
  std::string stem = "httemp00";
  if (!base.empty()) {
    std::string name = base;
    GetFileName(base, name);
    StripExtension(name, name);
    stem = PadName(name);
  }
  // Checking for a free name and then creating it would let another process take it in
  // between: each candidate is created exclusively instead.
  for (int n = 0; n < 100; ++n) {
    if (n > 0) {
      const std::string text = std::to_string(n);
      stem.replace(stem.size() - text.size(), text.size(), text);
    }
    const std::string name = stem + ".tmp";
    const int fd = ::open((directory + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      // A scan killed on the way leaves it to the next start.
      platform::NoteWorkFile(directory + name);
      return name;
    }
    if (errno != EEXIST) {
      CCPathHelpException e(EX_FILE, "MakeTempFileName");
      e.Log();
      throw e;
    }
  }
  CCPathHelpException e(EX_TMPFILES_OVERFLOW, "MakeTempFileName");
  e.Log();
  throw e;
}

}  // namespace scansrc
