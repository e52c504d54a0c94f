#pragma once
// A session's file system until the generator plug-ins (isogen, joliet) are loaded by name: it
// owns the session's layout database and keeps the few generator properties the disc model asks
// for. Its archive is its own: u16 version 0, u16 data mode, the volume label, then the
// database's archive. The session owns it; UI thread, size queries also from the worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "discforge/engine/session_file_system.h"

namespace engine {
class SesnDescriptor;
}

namespace discforge::shell {

class StandInFileSystem : public engine::SessionFileSystem {
 public:
  // `create`: a new, empty layout (root directory); otherwise the database waits for its load.
  // Throws std::bad_alloc when the database's store cannot be made.
  StandInFileSystem(const std::string& databaseName, bool create);

  Database* GetDatabasePtr() const { return database_.get(); }

  void Serialize(platform::CArchive& ar) override;
  void SetSerializePropertyContainerFlag(int flag) override { containerFlag_ = flag; }
  bool IsFSysImported() const override { return false; }
  std::uint32_t GetDataMode() const override { return dataMode_; }
  void SetDataMode(std::uint32_t mode) override { dataMode_ = mode; }
  void SetVolumeLabel(const std::string& label) override { volumeLabel_ = label; }
  const std::string& GetVolumeLabel() const { return volumeLabel_; }
  // An ISO 9660 estimate from the directory and file counts; 0 for an empty layout.
  std::uint32_t EstimateFileSysSize() const override;
  std::uint32_t GetTotalFileCount() const override;
  std::uint32_t GetTotalSizeBlocks() const override;
  void SetFileSizeLimit(std::uint32_t limit) override;
  std::uint32_t GetFileBlocksRemMedia() const override;
  std::uint32_t GetFileSizeUnderLimit() const override;
  std::uint32_t GetMinTempSpace() const override;
  void SetFamilyIsOKToUpdate(int ok) override { database_->SetFamilyIsOKToUpdate(ok); }
  void SetVBTPrefsPtr(CVBTPrefs* prefs) override { database_->SetVBTPrefsPtr(prefs); }

 private:
  std::unique_ptr<Database> database_;
  std::uint32_t dataMode_ = 1;
  std::string volumeLabel_;
  int containerFlag_ = 1;
};

// The installed file systems by the names layouts use ("ISO9660", "Joliet"), each bound to a
// StandInFileSystem. Install() makes sessions that are loaded find their file system through it;
// one binding is installed at a time, and it must outlive its installation.
class FileSystemBinding {
 public:
  // `databaseName` names each new layout database (the temporary-file folder's next name in the
  // program); without it the databases are called "LAYOUT".
  FileSystemBinding(std::vector<std::string> installed, std::string defaultName,
                    std::function<std::string()> databaseName = {});
  ~FileSystemBinding();  // uninstalls itself when installed
  FileSystemBinding(const FileSystemBinding&) = delete;
  FileSystemBinding& operator=(const FileSystemBinding&) = delete;

  void Install();
  void Uninstall();

  bool IsInstalled(const std::string& name) const;
  const std::string& DefaultName() const { return defaultName_; }
  // A file system of an installed name, nullptr for another name. `create` as above.
  std::unique_ptr<engine::SessionFileSystem> Make(const std::string& name, bool create) const;
  // Gives the session a new, empty file system of the default kind unless it has one; the
  // session's file system, or nullptr when none could be made.
  engine::SessionFileSystem* CreateDefaultFileSystem(engine::SesnDescriptor& session) const;

  // The database of a session's file system; nullptr without one.
  static Database* DatabaseOf(const engine::SesnDescriptor* session);

 private:
  std::vector<std::string> installed_;
  std::string defaultName_;
  std::function<std::string()> databaseName_;
  bool installedFactory_ = false;
};

}  // namespace discforge::shell
