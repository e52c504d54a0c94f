#pragma once
// Looks at the sources of a layout's files on a thread of its own, ahead of a walk that checks
// them one by one, directory by directory: the look-ahead takes each directory from its last file
// back while the walk comes from its first, and each file is looked at by whichever gets to it
// first. The walk so finds many answers ready and the path look-ups run beside its own work.
// The layout must not gain records while it runs (records may go).
#include <cstdint>
#include <memory>

#include "model/database/database.h"
#include "model/engine/isogen_export.h"
#include "plugins/isogen/source_check.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT SourceLookAhead {
 public:
  // Starts at the directory record `root`.
  SourceLookAhead(layoutdb::Database& db, int root);
  ~SourceLookAhead();  // stops and waits for the thread
  SourceLookAhead(const SourceLookAhead&) = delete;
  SourceLookAhead& operator=(const SourceLookAhead&) = delete;

  // The walk enters directory `dir` (each directory once); the files asked about next are its.
  void enter(int dir);
  // True, with what it found, when the look-ahead saw the source of file `record` readable;
  // false when it saw it otherwise or did not get to it: the file is then the walk's to look at.
  bool seenReadable(std::int32_t record, SourceFacts& facts);

 private:
  struct State;
  struct Block;
  std::unique_ptr<State> state_;
  std::shared_ptr<Block> current_;  // of the directory walked
};

}  // namespace fsgen::isogen
