#pragma once
// What the "Data Files" view asks of the layout document it shows. The shell's document
// implements it; the view finds it behind its CDocument. UI thread.
#include <cstdint>

namespace engine {
class DiscDescriptor;
}
namespace layoutdb {
class Database;
}
namespace discforge::preferences {
class CFileWatcher;
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::dataview {

class CDataPrefs;

class DataDocument {
 public:
  virtual ~DataDocument() = default;
  virtual engine::DiscDescriptor& disc() = 0;
  // The first session's database, or nullptr.
  virtual layoutdb::Database* GetDatabase() const = 0;
  // Gives the first session its default file system when it has none; the database or nullptr.
  virtual layoutdb::Database* CreateDefaultFileSystem() = 0;
  virtual void StopWorker() = 0;
  virtual bool CanAddData() const = 0;
  // Mixed-mode layouts need normal file ordering and the master-disc option.
  virtual void CheckMixedModeOptimizer() = 0;
  virtual CDataPrefs& dataPrefs() = 0;
  virtual preferences::ProfileStore* profile() const = 0;
  virtual preferences::CFileWatcher* fileWatcher() const = 0;
  // A file on removable media larger than the document's limit raises it.
  virtual void NoteRemovableFileSize(std::uint32_t size) { (void)size; }
};

}  // namespace discforge::dataview
