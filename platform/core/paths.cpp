/*
 * Works out the program's folders from environment variables at each call and keeps no state. The
 * three roots take DISCFORGE_HOME as it stands, relative or not; without it they use an XDG
 * variable or a folder below the home folder. privateCacheFolder builds on cacheRoot, then makes
 * and checks a folder there, answering an empty path on failure.
 */
#include "platform/core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::filesystem::path homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An XDG base folder: the variable when it names an absolute path (the XDG rules ignore a relative
// one), else the fallback below the home folder.
std::filesystem::path xdgFolder(const char* var, const char* fallback) {
  std::string v = env(var);
  if (!v.empty() && v[0] == '/') return std::filesystem::path(v);
  return homeFolder() / fallback;
}

}  // namespace

std::filesystem::path configurationRoot() {
  std::string home = env("DISCFORGE_HOME");
  if (!home.empty()) return home;
  return xdgFolder("XDG_CONFIG_HOME", ".config") / "halvane";
}

std::filesystem::path dataRoot() {
  std::string home = env("DISCFORGE_HOME");
  if (!home.empty()) return std::filesystem::path(home) / "data";
  return xdgFolder("XDG_DATA_HOME", ".local/share") / "halvane";
}

std::filesystem::path cacheRoot() {
  std::string home = env("DISCFORGE_HOME");
  if (!home.empty()) return std::filesystem::path(home) / "cache";
  return xdgFolder("XDG_CACHE_HOME", ".cache") / "halvane";
}

std::filesystem::path privateCacheFolder(const std::string& name) {
  const std::filesystem::path folder = cacheRoot() / name;
  // The error is not looked at: if the parent is still missing, the mkdir below fails and the
  // result is empty.
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat does not follow a link, so a link fails the directory test. Type and owner are checked
  // before chmod, which would follow one.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // 0755 & 0077 is 0055, so such a folder is narrowed; 0700 gives 0 and is left alone.
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

std::filesystem::path temporaryDirectory() {
  std::string t = env("TMPDIR");
  if (!t.empty() && t[0] == '/') return t;
  return "/tmp";
}

}  // namespace platform
