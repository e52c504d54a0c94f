#pragma once
// Reads folder listings ahead of a depth-first walk on two threads of its own, so that the
// system calls of the next folders overlap the work on the current one. The walk asks for the
// folders it will enter (`expect`) and takes each listing when it gets there (`take`), which waits
// for it or, for a folder never asked for, reads it there and then. Dropping the object forgets
// what was not taken and joins the threads.
//
// `expect` and `take` belong to one thread (the walk's); the readers touch nothing else.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/dataview/source_folder.h"

namespace discforge::dataview {

class FolderPrefetcher {
 public:
  explicit FolderPrefetcher(int readers = 2);
  ~FolderPrefetcher();
  FolderPrefetcher(const FolderPrefetcher&) = delete;
  FolderPrefetcher& operator=(const FolderPrefetcher&) = delete;

  void expect(const std::string& folder);
  // The folder's entries in listing order (empty when it cannot be read).
  std::vector<SourceEntry> take(const std::string& folder);

 private:
  struct Listing {
    bool done = false;
    std::vector<SourceEntry> entries;
  };
  void run();

  std::mutex lock_;
  std::condition_variable work_, ready_;
  std::deque<std::string> queue_;
  std::map<std::string, Listing> listings_;  // guarded by lock_
  bool stopping_ = false;
  std::vector<std::thread> readers_;
};

}  // namespace discforge::dataview
