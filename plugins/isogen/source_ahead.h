#pragma once
// Looks at the sources of a layout's files on a thread of its own, a directory at a time, ahead
// of a walk that checks them one by one: the walk then finds most of its answers ready and its
// path look-ups run beside its own work. A directory the walk reaches first is left to the walk.
// The layout must not gain records while it runs (records may go).
#include <cstdint>
#include <memory>
#include <vector>

#include "model/database/database.h"
#include "model/engine/isogen_export.h"
#include "plugins/isogen/source_check.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT SourceLookAhead {
 public:
  struct Seen {
    std::int32_t record = 0;
    bool readable = false;  // false: looked at the walk's way, it would read as missing
    SourceFacts facts;
  };

  // Starts at the directory record `root`.
  SourceLookAhead(layoutdb::Database& db, int root);
  ~SourceLookAhead();  // stops and waits for the thread
  SourceLookAhead(const SourceLookAhead&) = delete;
  SourceLookAhead& operator=(const SourceLookAhead&) = delete;

  // What was seen of the files of directory `dir`, in record order, when the look-ahead was done
  // with it; else false, and the look-ahead leaves it alone from now on. Each directory once.
  bool take(int dir, std::vector<Seen>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fsgen::isogen
