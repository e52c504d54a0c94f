#pragma once
// DNode: a directory's handle. It loads, on demand, handles of its subdirectories (a chain sorted
// by name without regard to case) and of its files (a sorted, use-counted cache), and it carries
// every operation that changes the shape of the tree.
//
// Ownership: a directory handle owns its loaded subdirectory handles and its cached file
// handles; RemoveNode deletes the handle itself when it succeeds. The chain and the cache are not
// locked: one thread uses a directory handle at a time (record access takes the node lock).
#include <string>
#include <string_view>
#include <vector>

#include "model/database/balanced_array.h"
#include "model/database/node.h"

namespace layoutdb {

class DNode : public AllNode {
 public:
  DNode(int record, Database* db, DNode* parent, DNode* firstSubdir, DNode* nextSibling);
  ~DNode() override;  // releases the cached file handles (not the subdirectory handles)

  int GetType() const override { return 'D'; }
  int HasRO() override { return GetROFilesCount() != 0; }

  // Loaded subdirectories.
  int GetSDirCount() const;
  DNode* GetSDirAt(int n) const;
  int GetPosition(DNode* subdir) const;
  bool IsLast() const { return nextSibling_ == nullptr; }
  DNode* GetFirstSubdir() const { return firstSubdir_; }
  DNode* GetNextSibling() const { return nextSibling_; }
  DNode* GetPrevSibling() const { return prevSibling_; }

  // Cached files.
  int GetFileCount() const {
    takePending();
    return files_.GetSize();
  }
  int CacheUsers() const { return cacheCount_; }
  FNode* GetFileAt(int i) const;
  int GetPosition(FNode* file) const;

  unsigned short GetLevel() const;  // by parent handles: 0 without one
  std::int32_t GetDirID() const;
  void SetDirID(std::int32_t id);
  int HasSDirs();  // some subdirectory record, -1 when none
  int HasItems();  // some child record, -1 when none
  std::int32_t GetROFilesCount() const;

  // load 1: loads the subdirectory handles (true when there are any); load 0: deletes the handles
  // of the whole subtree below.
  bool ExpandNode(int load);
  // use 1: one more user of the file cache (the first loads it; false when there are no files);
  // use 0: one user fewer (the last deletes the handles).
  bool CacheFiles(int use);

  // The child of that name: subdirectories without regard to case, then files by exact name
  // (the cached handle). nullptr when the name is free.
  AllNode* ValidateName(const std::string& name);
  bool SetName(const std::string& name) override;

  // Adds (or, with update, rewrites) a file; false when refused (a name over 64 characters, or one this
  // directory has already in any letter case). `out` gets the cached handle.
  bool AddFile(FileParams* params, int update, FNode** out, Family* family);
  bool AddFile(FNode* source, int update, FNode** out);
  // A directory of that name below this one, or with backslashes a layout path (from the root
  // when it starts with one). False when a name is taken by a file or the name is refused.
  bool AddNode(const std::string& name, DNode** out, std::int32_t time);
  // Copies the source directory with its subtree below this one. False when this is the source's
  // parent, the source itself or inside its subtree, or the name is taken.
  bool AddNode(DNode* source, DNode** out);
  // Adds an item by name or by layout path without making handles (imports).
  int AddItem(FileParams* params, int isFile);

  // False when this is the node's parent, the node itself or inside its subtree, or the name is
  // taken here.
  bool MoveNode(DNode* node);
  bool MoveFileA(FNode* file);

  bool RemoveFileAt(int i);
  bool DeleteFiles();
  bool RemoveNodeRecord();
  // Removes the subtree, its files and this directory, and deletes this handle: true. False when
  // something below could not be removed (what could be removed is gone). The root keeps its own
  // record and handle.
  bool RemoveNode();

  // Chain maintenance for the walks.
  void unlinkSubdir(DNode* subdir);
  void linkSubdir(DNode* subdir);
  void clearChain() { firstSubdir_ = lastSubdir_ = nullptr; }
  // Moves the cached file at `at` to its name-sorted place (after a rename).
  void resortFile(int at);

 private:
  void insertCached(FNode* file, int at);
  // Makes the handles of the files added without one asked for, as adding them would have.
  void takePending() const {
    if (!pending_.empty()) const_cast<DNode*>(this)->makePending();
  }
  void makePending();
  int cachedPlace(std::string_view name, bool* tie = nullptr);
  FNode* cacheHandleFor(int record, bool make);
  void releaseCache();
  bool addNodeAt(const std::string& name, DNode** out, std::int32_t time);

  int lastFilePos_ = -1;
  DNode* firstSubdir_ = nullptr;
  DNode* lastSubdir_ = nullptr;
  DNode* prevSibling_ = nullptr;
  DNode* nextSibling_ = nullptr;
  CBalancedObArray<FNode> files_;
  // Files added while the cache is loaded whose handles nobody asked for yet, in arrival order:
  // their handles are made when the cache is next used.
  std::vector<int> pending_;
  int cacheCount_ = 0;
};

}  // namespace layoutdb

using layoutdb::DNode;
