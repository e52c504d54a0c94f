#pragma once
// Family: a priority group of files. It keeps its files' record numbers in a stored order, caches
// file handles for the views, keeps size totals, and offers a size-sorted view of its files for
// the optimised orders. An OK-to-update event tells the user-interface thread when the
// background worker has rebuilt that view.
//
// Lock order: the database's node lock, then the family's lock. Waits on the event never hold a
// lock, and never wait for a reload that nobody is running.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/database/balanced_array.h"
#include "platform/core/archive.h"
#include "platform/core/sync.h"

namespace layoutdb {

class Database;
class FNode;

class Family : public platform::CObject {
  DECLARE_SERIAL(Family)
 public:
  Family();
  Family(Database* db, const std::string& name, std::int32_t id);
  ~Family() override;
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  std::string& GetName(std::string& out) const;
  std::string GetName() const;
  void SetName(const std::string& name);
  int GetPosition();
  int SetPosition(int position);
  Database* GetDatabasePtr() const { return db_; }
  std::int32_t GetId() const { return id_; }
  std::int32_t GetColor() const { return color_; }
  void SetColor(std::int32_t rgb) { color_ = rgb; }
  long GetFileSize();
  long GetFileSizeBlocks();
  int GetFileCount();

  // The file at `index` in the order shown to the user: the stored order with Goal 0 and for the
  // fixed family, else largest, smallest, second largest... The handle belongs to the family and
  // names that file until the next reload or UnCacheFiles; its memory stays valid as long as the
  // family (a reload on the worker cannot pull it from under the user-interface thread).
  // nullptr past the end.
  FNode* GetFileAt(int index);
  int GetFilePosition(FNode* file);
  // Moves the file to a position of the stored order; true when its cached handle moved with it.
  int SetFilePosition(FNode* file, int position);
  void UnCacheFiles();
  // Waits until the size-sorted view is ready: returns at once when it is, or when no reload is
  // running (then the view is rebuilt here). TRUE.
  int IsOKToUpdate();
  int AllowDragDrop();
  int IsReloadTime();
  void ResetReload(int flag);

  // Name, then id, size, size in blocks and colour (32 bits each), then the record list.
  void Serialize(platform::CArchive& ar) override;

  // --- Used by the rest of the database. ---
  void SetOwner(Database* db) { db_ = db; }
  void AddSize(std::int32_t bytes, int sign);
  void ResetSizes();
  // Inserts a record number at `position` (appends when negative or past the end).
  void InsertFile(int record, std::int32_t size, int position, bool sizeCounted);
  // Inserts an existing handle; with `cache` it joins the handle cache (the family owns it then).
  void InsertHandle(FNode* file, int position, bool cache);
  // Takes the file out of the list. With `withHandle` its cached handle leaves the cache too and is
  // deleted unless `keepHandle`; returns the cached handle when it was kept.
  FNode* RemoveFile(FNode* file, bool withHandle, bool keepHandle);
  bool RemoveRecordNumber(int record, std::int32_t size, bool withHandle, bool keepHandle, bool onFileSystem);
  FNode* FindCachedHandle(FNode* file);
  void SetOKToUpdate(int flag);
  void Reload();
  bool ContainsRecord(int record);
  std::vector<std::int32_t> Records();
  int RecordAt(int index);
  // The size-sorted view (size, record), read by the tests.
  std::vector<std::pair<std::int32_t, std::int32_t>> SortedView();
  bool EventIsSet() const { return okToUpdate_.IsSet(); }

 private:
  bool sortedOrder();
  void addSizeLocked(std::int32_t bytes, int sign);
  void waitUntilReady();
  FNode* makeHandle(int record);
  int findRecordIndex(int record);
  int findHandleIndex(int record);
  void retire(FNode* handle);

  std::string name_;
  Database* db_ = nullptr;
  std::int32_t id_ = 0;
  std::int32_t size_ = 0;
  std::int32_t sizeBlocks_ = 0;
  std::int32_t color_ = 0;
  CBalancedIntArray records_;
  int handleStart_ = 0;
  platform::Event okToUpdate_{platform::Event::Reset::manual, false};
  int reload_ = 0;
  CBalancedObArray<FNode> handles_;
  std::vector<FNode*> spare_;  // handles out of the cache, kept for reuse until the family goes
  std::vector<std::pair<std::int32_t, std::int32_t>> sorted_;
  mutable platform::CriticalSection lock_;
};

// Sorts (size, record) pairs by size, equal sizes kept in their order: the size-sorted view of a
// family and the optimised file orders. The same order std::stable_sort gives, in linear time.
void stableSortBySize(std::vector<std::pair<std::int32_t, std::int32_t>>& items);

}  // namespace layoutdb

using layoutdb::Family;
