#pragma once
// A layout file against its source file: is the source still there, and did it change since it
// was entered? Shared by layout validation and generation pass 1. Any thread; the node handle is
// used by one thread at a time.
#include <cstdint>
#include <string>

#include "model/database/node.h"
#include "model/engine/isogen_export.h"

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

// The source at `path` as checkSource sees it: false when it cannot be read as a file, else its
// facts.
ISOGEN_EXPORT bool lookAtSource(const std::string& path, SourceFacts& facts, SourceFolders* folders = nullptr);
// A readable source against the layout's record of it.
ISOGEN_EXPORT SourceState compareSource(const layoutdb::FileFacts& known, bool compareTimes, const SourceFacts& facts);

// The node takes the source's time and size. False, and nothing changes, for a source the layout
// cannot describe (2 GiB or more).
ISOGEN_EXPORT bool takeSourceFacts(layoutdb::FNode& file, const SourceFacts& facts);

}  // namespace fsgen::isogen
