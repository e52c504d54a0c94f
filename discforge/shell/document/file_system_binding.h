#pragma once
// A data session's file system: the generator plug-in object of the installed file system
// ("ISO9660" -> libisogen.so ...) bound to the session's layout database, as the disc model sees
// it (engine::SessionFileSystem). The binding finds generators by the names layouts use, loads
// each library once, and is what sessions being loaded ask for their file system.
//
// UI thread; the disc model's size queries also come from the background worker while it runs.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "discforge/engine/session_file_system.h"
#include "fsgen/isogen/installed_file_systems.h"

namespace engine {
class SesnDescriptor;
}

namespace discforge::shell {

// Owns the layout database and the generator made for it; keeps the generator's library loaded
// as long as the generator lives. Archive: the generator's, then the database's.
class GeneratorFileSystem : public engine::SessionFileSystem {
 public:
  // nullptr when the generator cannot be made. `create`: a new, empty layout (root directory);
  // otherwise the database waits for its load.
  static std::unique_ptr<GeneratorFileSystem> Make(std::shared_ptr<const fsgen::GeneratorLibrary> library,
                                                   const std::string& databaseName, bool create);
  ~GeneratorFileSystem() override;  // the generator, then the database, then the library

  Database* GetDatabasePtr() const { return database_.get(); }
  fsgen::FileSystem& generator() const { return *generator_; }

  void Serialize(platform::CArchive& ar) override;
  void SetSerializePropertyContainerFlag(int flag) override { generator_->SetSerializePropertyContainerFlag(flag); }
  bool IsFSysImported() const override { return generator_->IsFSysImported() != 0; }
  std::uint32_t GetDataMode() const override;
  void SetDataMode(std::uint32_t mode) override;
  void SetVolumeLabel(const std::string& label) override { generator_->SetVolumeLabelA(label.c_str()); }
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
  GeneratorFileSystem() = default;
  std::shared_ptr<const fsgen::GeneratorLibrary> library_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<fsgen::FileSystem> generator_;
};

// The installed file systems (the registry list "Installable File Systems") and the default one.
// Install() makes sessions that are loaded find their file system here; one binding is installed
// at a time, and it must outlive its installation.
class FileSystemBinding {
 public:
  // `defaultName` empty: the first installed one.
  FileSystemBinding(std::vector<fsgen::InstalledFileSystem> installed, std::string defaultName);
  ~FileSystemBinding();  // uninstalls itself when installed
  FileSystemBinding(const FileSystemBinding&) = delete;
  FileSystemBinding& operator=(const FileSystemBinding&) = delete;

  void Install();
  void Uninstall();

  const std::vector<fsgen::InstalledFileSystem>& installed() const { return installed_; }
  const std::string& DefaultName() const { return defaultName_; }
  // The file system of an installed name (names compare without regard to case); nullptr for
  // another name or when its library cannot be loaded. `create` as for GeneratorFileSystem.
  std::unique_ptr<GeneratorFileSystem> Make(const std::string& name, bool create) const;
  // Gives the session a new, empty file system of the default kind unless it has one; the
  // session's file system, or nullptr when none could be made.
  engine::SessionFileSystem* CreateDefaultFileSystem(engine::SesnDescriptor& session) const;

  // The database of a session's file system; nullptr without one.
  static Database* DatabaseOf(const engine::SesnDescriptor* session);

 private:
  std::vector<fsgen::InstalledFileSystem> installed_;
  std::string defaultName_;
  mutable std::map<std::string, std::shared_ptr<const fsgen::GeneratorLibrary>> libraries_;  // by library name
  bool installedFactory_ = false;
};

}  // namespace discforge::shell
