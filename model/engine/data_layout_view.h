#pragma once
// What the engine does to a data layout through the document's "Data Files" view: the CD Plus
// files and pictures go in and out of the layout through it, so that the view shows them and the
// background worker is stopped first. The view implements it; the disc reaches the one of its
// document (DiscDescriptor::SetLayoutView). User-interface thread.
#include <string>
#include <vector>

namespace layoutdb {
class AllNode;
class Database;
class DNode;
}  // namespace layoutdb

namespace engine {

class DataLayoutView {
 public:
  virtual ~DataLayoutView() = default;

  // Stops the background file-system worker; every change of the layout calls it first.
  virtual void StopOptimizer() = 0;
  // The layout's database, nullptr while it has none.
  virtual layoutdb::Database* GetDatabase() const = 0;
  // Creates the first session's file system and database when they are missing.
  virtual layoutdb::Database* OpenLayoutDatabase() = 0;
  // New files go into the selected directory.
  virtual void SelectDirectory(layoutdb::DNode* dir) = 0;
  // Selects a layout path ("\A" from the root, "A" from the selected directory), making a missing
  // directory below the root; the caller relies on it existing afterwards.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;
  // Adds the source files to the selected directory under their own names; how many went in.
  virtual int AddFiles(const std::vector<std::string>& paths) = 0;
  // Removes a file or directory from the layout and the view. The node is gone afterwards.
  virtual void RemoveNode(layoutdb::AllNode* node, bool refreshList, bool checkEmpty) = 0;
  virtual void RefreshFileList() = 0;

  // The document's: its modified flag and the update of its views with a hint (32768 items
  // removed, 65536 priorities changed).
  virtual void SetModifiedFlag() = 0;
  virtual void UpdateAllViews(long hint) = 0;
};

}  // namespace engine
