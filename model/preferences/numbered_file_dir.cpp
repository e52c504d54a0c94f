#include "model/preferences/numbered_file_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/core/temp_files.h"
#include "platform/core/work_files.h"

namespace discforge::preferences {
namespace {

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// Deletes a file; a file that is already gone counts as deleted.
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

CNumberedFileDir::CNumberedFileDir(const std::string& directory, std::string_view prefix, std::string_view extension,
                                   std::optional<std::string_view> pattern, const VolumeProbe& volumes)
    : volumes_(volumes),
      prefix_(cut(prefix, 4)),
      extension_(cut(extension, 3)),
      pattern_(cut(pattern ? *pattern : extension, 3)) {
  (void)SetDirectory(directory);  // an unusable folder leaves the object without one; callers check
}

CNumberedFileDir::~CNumberedFileDir() { (void)ReleaseAll(); }

platform::Result CNumberedFileDir::SetDirectory(const std::string& path) {
  if (path.empty()) return platform::Result::error(platform::Errc::invalidArgument, "no folder given");
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).string();
  if (ec) return platform::Result::ioError(path, ec.value());
  struct stat st {};
  if (::stat(abs.c_str(), &st) != 0) return platform::Result::ioError(abs, errno);
  if (!S_ISDIR(st.st_mode)) return platform::Result::ioError(abs, ENOTDIR);
  if (::access(abs.c_str(), W_OK | X_OK) != 0) return platform::Result::ioError(abs, errno);
  if (abs.back() != '/') abs.push_back('/');
  directory_ = std::move(abs);
  rootPath_ = volumes_.rootOf(directory_);
  return platform::Result::ok();
}

platform::Result CNumberedFileDir::MakeNewFileName(std::string& name) {
  name.clear();
  if (directory_.empty()) return platform::Result::error(platform::Errc::notFound, "no folder for numbered files");
  const platform::NumberedFileSpec spec{prefix_, extension_, 4, 0, kMaxNumbers};
  auto handedOut = [this](unsigned n) {
    return std::any_of(used_.begin(), used_.end(), [n](const Used& u) { return u.number == n; });
  };
  std::filesystem::path made;
  unsigned number = 0;
  platform::Result r = platform::createNumberedFile(directory_, spec, handedOut, made, number);
  if (!r.isOk()) return r;
  // Names only: the number was free on disk a moment ago; the owner creates its files exclusively.
  if (reservation_ == Reservation::nameOnly) ::unlink(made.c_str());
  // An owned work file a killed run leaves is swept by the next start; kept files (the music
  // cache's) are never listed.
  if (ownsFiles_ && reservation_ == Reservation::createFile) platform::NoteWorkFile(made);
  used_.push_back({made.string(), number});
  name = made.string();
  return platform::Result::ok();
}

bool CNumberedFileDir::ReleaseFile(const std::string& name) {
  auto it = std::find_if(used_.begin(), used_.end(), [&](const Used& u) { return u.name == name; });
  if (it == used_.end()) return false;
  if (ownsFiles_) (void)removeFile(it->name);  // in use or protected: the folder keeps it, the name goes
  platform::ForgetWorkFile(it->name);
  used_.erase(it);
  return true;
}

void CNumberedFileDir::RegisterNumber(const std::string& name, unsigned number) {
  if (number < kMaxNumbers) used_.push_back({name, number});
}

platform::Result CNumberedFileDir::ReleaseAll() {
  std::string failed;
  int firstErrno = 0;
  if (ownsFiles_) {
    for (const Used& u : used_) {
      if (removeFile(u.name)) continue;
      if (!firstErrno) firstErrno = errno;
      failed += (failed.empty() ? "" : ", ") + u.name;
    }
  }
  for (const Used& u : used_) platform::ForgetWorkFile(u.name);
  used_.clear();
  if (failed.empty()) return platform::Result::ok();
  return platform::Result::error(platform::Errc::io, "could not delete " + failed + ": " + std::strerror(firstErrno));
}

std::uint64_t CNumberedFileDir::GetFreeSpace() const { return directory_.empty() ? 0 : volumes_.freeBytes(directory_); }

}  // namespace discforge::preferences
