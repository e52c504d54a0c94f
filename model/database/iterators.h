#pragma once
// Cursors over a layout database:
// - DelNode and WipeNode: depth-first walks over a directory subtree of handles; DelNode deletes
//   the handles, WipeNode removes the directories with their files from the layout.
// - BFAllIterator: every directory and file below a directory, breadth first, each directory's
//   entries ordered by the database's name-compare function. On the way it records the largest
//   removable-media file (the minimum temporary space) and the removable drives that hold files of
//   more than one source volume.
// - CopyIterator: copies a subtree below another directory (DNode::AddNode).
// - VolIDIterator: every file in the order of its source volume.
// - TrackObj: the files of one track.
// Each runs on the thread that made it; every record access takes the node lock, no lock is held
// between calls.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/database/dnode.h"
#include "model/database/node.h"
#include "platform/core/archive.h"

namespace layoutdb {

class Database;

// The depth-first walk: the start directory, its following siblings and all their subdirectories,
// each finished after its subtree, siblings from the last to the first.
class Iterator : public platform::CObject {
 public:
  explicit Iterator(DNode* start) : start_(start) {}
  ~Iterator() override = default;
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

 protected:
  // Walks the subtree; stops early when finish() returns false.
  void walk();
  virtual void enter(DNode*) {}
  virtual bool finish(DNode* dir) = 0;

  DNode* start_;
  DNode* current_ = nullptr;
  std::vector<std::pair<DNode*, std::uint16_t>> stack_;
};

class DelNode : public Iterator {
 public:
  using Iterator::Iterator;
  void Run() { walk(); }

 private:
  bool finish(DNode* dir) override;
};

class WipeNode : public Iterator {
 public:
  using Iterator::Iterator;
  // True when every directory of the walk was removed.
  bool Run();

 private:
  void enter(DNode* dir) override;
  bool finish(DNode* dir) override;
  bool failed_ = false;
};

class QueueIterator : public platform::CObject {
 public:
  explicit QueueIterator(Database* db) : db_(db) {}

 protected:
  bool pop(int& record);
  void push(int record) { queue_.push_back(record); }
  bool empty() const { return queue_.empty(); }

  Database* db_;
  std::deque<int> queue_;
};

class BFAllIterator : public QueueIterator {
 public:
  explicit BFAllIterator(DNode* start);
  ~BFAllIterator() override;

  // 1 with the next entry in `out`; 1 with nullptr for a directory without entries; 0 with nullptr
  // at the end. The handle stays valid until the next call.
  int GetNext(AllNode*& out);
  // The directory whose entries GetNext is returning.
  DNode* GetCurrentDirectory() const { return current_; }
  // The layout names of all that directory's entries, in the order they are returned.
  const std::vector<std::string>& GetChildNames() const { return childNames_; }

  // 1 when the entry returned last is the first of a new directory (or the empty result of one).
  std::uint8_t newDirectory = 0;
  int currentDirectory = -1;  // record number of that directory

 private:
  void buildChildren(int dir);
  void deleteCurrent();

  DNode* current_ = nullptr;
  std::int32_t largestRemovable_ = 0;
  std::size_t cursor_ = 0;
  std::vector<std::int32_t> children_;
  std::vector<std::string> childNames_;
  std::map<std::string, std::int32_t> driveVolumes_;
  std::map<std::int32_t, std::string> driveOfSourceDir_;
  FNode* file_;
  DNode* dir_;
};

class CopyIterator : public QueueIterator {
 public:
  CopyIterator(AllNode* target, DNode* source);
  ~CopyIterator() override;
  // Copies every entry of the source subtree below the target; false when a record could not be
  // added.
  bool Run();

 private:
  BFAllIterator* walker_;
  Database* sourceDb_;
  int targetRecord_ = -1;
};

class VolIDIterator : public platform::CObject {
 public:
  explicit VolIDIterator(Database* db);
  ~VolIDIterator() override;
  // The next file record in source-volume order; nullptr at the end. A file removed since the last
  // call makes this call read the same position again.
  FNode* GetNext();

 private:
  Database* db_;
  FNode* file_;
  int position_ = -1;
  bool firstCall_ = true;
  int removals_;
};

class TrackObj : public platform::CObject {
  DECLARE_SERIAL(TrackObj)
 public:
  TrackObj() = default;
  TrackObj(Database* db, int track) : track_(track), db_(db) {}
  // A new handle (the caller deletes it) for the next file of the track; nullptr after the last.
  FNode* GetNext();
  int GetTrack() const { return track_; }

 private:
  int track_ = 0;
  Database* db_ = nullptr;
  int index_ = 0;
};

}  // namespace layoutdb

using layoutdb::BFAllIterator;
using layoutdb::CopyIterator;
using layoutdb::DelNode;
using layoutdb::TrackObj;
using layoutdb::VolIDIterator;
using layoutdb::WipeNode;
