#include "plugins/isogen/source_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "plugins/isogen/source_folder.h"

namespace fsgen::isogen {

namespace {

// Whether the permission bits let this process read the file. Only when they seem not to is the
// system asked (access), so the usual check costs one path lookup, not two.
bool readable(const std::string& path, const struct stat& st, SourceFolders* folders) {
  static const uid_t uid = ::geteuid();  // asked once: a walk over many files asks it for each
  if (uid == 0) return true;
  if (st.st_uid == uid) {
    if (st.st_mode & S_IRUSR) return true;
  } else if (st.st_gid == ::getegid()) {
    if (st.st_mode & S_IRGRP) return true;
  } else if (st.st_mode & S_IROTH) {
    return true;
  }
  return (folders ? folders->access(path, R_OK) : ::access(path.c_str(), R_OK)) == 0;
}

}  // namespace

SourceState checkSource(const layoutdb::FNode& file, const layoutdb::FileFacts& known, bool compareTimes,
                        SourceFacts& facts, SourceFolders* folders) {
  std::string path;
  file.GetSourcePath(path);
  if (!lookAtSource(path, facts, folders)) return SourceState::missing;
  return compareSource(known, compareTimes, facts);
}

SourceState checkSource(const layoutdb::FNode& file, bool compareTimes, SourceFacts& facts, SourceFolders* folders) {
  layoutdb::FileFacts known;  // a record that is gone reads as zeros, as its getters give
  (void)file.GetFacts(known);
  return checkSource(file, known, compareTimes, facts, folders);
}

bool lookAtSource(const std::string& path, SourceFacts& facts, SourceFolders* folders) {
  struct stat st {};
  if (path.empty() || (folders ? folders->stat(path, st) : ::stat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode) ||
      !readable(path, st, folders))
    return false;
  facts.size = static_cast<std::int64_t>(st.st_size);
  facts.time = static_cast<std::int32_t>(st.st_mtime);
  return true;
}

SourceState compareSource(const layoutdb::FileFacts& known, bool compareTimes, const SourceFacts& facts) {
  const bool sizeDiffers = facts.size != std::int64_t(known.sourceFileSize);
  const bool timeDiffers = compareTimes && facts.time != known.time;
  return sizeDiffers || timeDiffers ? SourceState::changed : SourceState::unchanged;
}

bool takeSourceFacts(layoutdb::FNode& file, const SourceFacts& facts) {
  if (facts.size < 0 || facts.size > INT32_MAX) return false;
  const auto size = static_cast<std::int32_t>(facts.size);
  file.SetTime(facts.time);
  file.SetSize(size);
  // A source that carries its own subheaders keeps its own size beside the layout's.
  if (file.HasEmbeddedSubheaders()) file.SetEmbeddedSubheadersFlag(1, size);
  return true;
}

}  // namespace fsgen::isogen
