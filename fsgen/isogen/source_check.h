#pragma once
// A layout file against its source file: is the source still there, and did it change since it
// was entered? Shared by layout validation and generation pass 1. Any thread; the node handle is
// used by one thread at a time.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/node.h"
#include "fsgen/isogen/isogen_export.h"

namespace fsgen::isogen {

class SourceFolders;

struct SourceFacts {
  std::int64_t size = 0;
  std::int32_t time = 0;  // last write, seconds since 1970 (the layout's form)
};

enum class SourceState { unchanged, missing, changed };

// Missing: the source path cannot be opened for reading as a file. Changed: another size than the
// layout recorded, or (only when `compareTimes`, i.e. the image stamps each file's own date)
// another time. `facts` gets what the source has now. With `folders`, the source is looked up
// through that cache of folder descriptors (for a walk over many files).
ISOGEN_EXPORT SourceState checkSource(const layoutdb::FNode& file, bool compareTimes, SourceFacts& facts,
                                      SourceFolders* folders = nullptr);
// The same with the file's fields read beforehand (FNode::GetFacts).
ISOGEN_EXPORT SourceState checkSource(const layoutdb::FNode& file, const layoutdb::FileFacts& known, bool compareTimes,
                                      SourceFacts& facts, SourceFolders* folders = nullptr);

// The same once the source was looked at: `statResult` and `statError` are what stat(2) gave for
// its `path`, `st` what it filled in.
ISOGEN_EXPORT SourceState judgeSource(const std::string& path, int statResult, const struct stat& st,
                                      const layoutdb::FileFacts& known, bool compareTimes, SourceFacts& facts,
                                      SourceFolders* folders = nullptr);

// Looks at many sources side by side on a few threads, a stat each, for a walk that then judges
// them one by one: a look-up costs a system call, and they wait on the file system in parallel.
class ISOGEN_EXPORT SourceLookAhead {
 public:
  // `threads` beside the caller, who takes a share too.
  explicit SourceLookAhead(unsigned threads);
  ~SourceLookAhead();
  SourceLookAhead(const SourceLookAhead&) = delete;
  SourceLookAhead& operator=(const SourceLookAhead&) = delete;

  // Forgets the answers so far and looks at the sources of `files` (record number, source path).
  void look(std::vector<std::pair<int, std::string>> files);
  // The answer for `record` when the last look held it: its path, and stat's result in `result`
  // (-1 with `error` as errno) and `st`.
  const std::string* answer(int record, int& result, int& error, struct stat& st) const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// The node takes the source's time and size. False, and nothing changes, for a source the layout
// cannot describe (2 GiB or more).
ISOGEN_EXPORT bool takeSourceFacts(layoutdb::FNode& file, const SourceFacts& facts);

}  // namespace fsgen::isogen
