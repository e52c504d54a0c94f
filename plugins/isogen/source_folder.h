#pragma once
// Looks up source files relative to their folder. Layout files come folder by folder, so the
// files of one folder share one descriptor of it and each look-up walks one name, not the whole
// path. One thread at a time; a folder replaced while it is held is not noticed.
#include <sys/stat.h>

#include <string>

#include "model/engine/isogen_export.h"
#include "platform/core/unique_fd.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT SourceFolders {
 public:
  // As stat(2), open(2) and access(2) on `path`: the same results and errno; open refuses what is
  // no regular file (platform::openRegularAt).
  int stat(const std::string& path, struct stat& st);
  int open(const std::string& path, int flags);
  int access(const std::string& path, int mode);

 private:
  struct Place {
    int dirFd;
    const char* name;
  };
  Place locate(const std::string& path);

  std::string folder_;
  platform::UniqueFd folderFd_;  // not valid: folder_ could not be opened, whole paths are used
};

}  // namespace fsgen::isogen
