#include "plugins/isogen/source_folder.h"

#include "platform/core/files.h"

#include <fcntl.h>
#include <unistd.h>

namespace fsgen::isogen {

SourceFolders::Place SourceFolders::locate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A bare name, or a path naming a folder ("x/"), keeps its own meaning.
  if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
  const std::size_t folderLength = slash == 0 ? 1 : slash;
  if (folder_.size() != folderLength || path.compare(0, folderLength, folder_) != 0) {
    folder_.assign(path, 0, folderLength);
    folderFd_.reset(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  // A folder that cannot be opened: the whole path gives the caller the system's own error.
  return folderFd_.valid() ? Place{folderFd_.get(), path.c_str() + slash + 1} : Place{AT_FDCWD, path.c_str()};
}

int SourceFolders::stat(const std::string& path, struct stat& st) {
  const Place p = locate(path);
  return ::fstatat(p.dirFd, p.name, &st, 0);
}

int SourceFolders::open(const std::string& path, int flags) {
  const Place p = locate(path);
  return platform::openRegularAt(p.dirFd, p.name, flags);
}

int SourceFolders::access(const std::string& path, int mode) {
  const Place p = locate(path);
  return ::faccessat(p.dirFd, p.name, mode, 0);
}

}  // namespace fsgen::isogen
