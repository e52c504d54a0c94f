#pragma once
// Binds a data session to a file-system generator plug-in by the file-system name the user chose:
// finds the library in the registry list "Installable File Systems", loads it by name, creates the
// layout database and the generator through the library's factory exports, keeps a cache of
// property containers per name, switches a session to another name and releases it all again.
//
// Libraries are counted handles: the process keeps the one of the current file-system name, every
// generator and every cached container holds the one it came from, and a library is unloaded when
// the last holder goes. Switching the name of a session releases the old generator and library
// before the new library is loaded, so a switch never has two generator libraries loaded.
//
// User-interface thread only. Releasing a generator stops the background worker first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/engine/installed_file_systems.h"
#include "model/engine/session_file_system.h"

namespace engine {

class CVbt;
class SesnDescriptor;

using GeneratorLibraryPtr = std::shared_ptr<fsgen::GeneratorLibrary>;
// Loads a generator library by the bare name the registry list gives; nullptr when it cannot.
using GeneratorLoader = std::function<GeneratorLibraryPtr(const std::string& dllName)>;

// The process-wide part of the binding.
class FileSystemBinding {
 public:
  // Reads the registry list into the file-system table. False when the list is missing (the
  // table is then missing too, and every initialisation shows message 1359).
  static bool LoadInstalledFileSystems();
  // std::nullopt: the list is missing.
  static void SetInstalledFileSystems(std::optional<std::vector<fsgen::InstalledFileSystem>> table);
  // The library registered for `name` (compared without regard to case), or "".
  static std::string LookupFileSystemDll(const std::string& name);
  // The library of that name, shared when it is loaded already; nullptr when it does not load.
  static GeneratorLibraryPtr LoadGeneratorLibrary(const std::string& dllName);
  // Replaces the loader (nullptr: the installation's libraries through fsgen::GeneratorLibrary).
  static void SetLoader(GeneratorLoader loader);
  // The library of the current file-system name, or nullptr.
  static GeneratorLibraryPtr CurrentLibrary();
  // "File System Properties"/"DefaultFileSystem" of the profile, kept in the process too; while
  // it is empty, the first file system of the table (not written to the profile).
  static void SetDefaultFileSystemName(const std::string& name);
  static std::string GetDefaultFileSystemName();
  // The worker that runs generators (nullptr: none).
  static void SetWorker(CVbt* worker);
  static CVbt* Worker();
  // Makes sessions that load a layout bind their file system here (SesnDescriptor's factory).
  static void InstallSessionFactory();
  // Drops the table, the current library and the loader (tests, program exit).
  static void Reset();
};

// One session's binding: its layout database, its generator and its cache of property containers.
// The session owns it as its SessionFileSystem; the session "has a file system" while the binding
// has a generator.
class GeneratorFileSystem : public SessionFileSystem {
 public:
  GeneratorFileSystem() = default;
  // ReleaseFileSystem(true, true).
  ~GeneratorFileSystem() override;
  GeneratorFileSystem(const GeneratorFileSystem&) = delete;
  GeneratorFileSystem& operator=(const GeneratorFileSystem&) = delete;

  // The binding of `session`, made (and given to the session) on first use.
  static GeneratorFileSystem& Of(SesnDescriptor& session);

  // InitializeFileSystemByName(flag, the current file-system name).
  fsgen::FileSystem* InitializeFileSystem(int flag);
  // The session's generator for `name`, loading its library and creating database and generator
  // as needed; `flag` goes to the database's constructor. nullptr on failure (1359 when the
  // registry list is missing).
  fsgen::FileSystem* InitializeFileSystemByName(int flag, const std::string& name);
  // The property container for `name`: the generator's when `name` is current and bound, else a
  // cached one, else a new one with the plug-in's registry defaults that the cache owns. The
  // current file-system name is left as it is. `module`, when given, gets the library.
  fsgen::CFileSystemProperties* GetPropertyContainer(const std::string& name, GeneratorLibraryPtr* module = nullptr);
  // The container GetPropertyContainer would answer without making one; nullptr when there is none.
  fsgen::CFileSystemProperties* FindPropertyContainer(const std::string& name);
  void SetFileSystemName(const std::string& name);
  // 1 when the session had a generator. The worker is stopped first.
  int ReleaseFileSystem(bool freeLibrary, bool deleteDatabase);
  fsgen::CFileSystemProperties* GetFileSystemProperties();

  fsgen::FileSystem* GetGenerator() const { return generator_.get(); }
  layoutdb::Database* GetDatabase() const { return database_.get(); }
  std::size_t CachedContainerCount() const { return cache_.size(); }

  // SessionFileSystem.
  bool HasGenerator() const override { return generator_ != nullptr; }
  void Serialize(platform::CArchive& ar) override;
  void SetSerializePropertyContainerFlag(int flag) override;
  bool IsFSysImported() const override;
  std::uint32_t GetDataMode() const override;
  void SetDataMode(std::uint32_t mode) override;
  void SetVolumeLabel(const std::string& label) override;
  std::uint32_t EstimateFileSysSize() const override;
  std::uint32_t GetTotalFileCount() const override;
  std::uint32_t GetTotalDirCount() const override;
  std::uint32_t GetTotalSizeBlocks() const override;
  void SetFileSizeLimit(std::uint32_t limit) override;
  std::uint32_t GetFileBlocksRemMedia() const override;
  std::uint32_t GetFileSizeUnderLimit() const override;
  std::uint32_t GetMinTempSpace() const override;
  void SetFamilyIsOKToUpdate(int ok) override;
  void SetVBTPrefsPtr(CVBTPrefs* prefs) override;
  layoutdb::Database* GetLayoutDatabase() const override { return database_.get(); }

 private:
  // Members die in reverse order: the library handle comes first so that it outlives the
  // container whose destructor is code of that library.
  struct Cached {
    GeneratorLibraryPtr library;  // keeps the container's code loaded
    std::string name;
    fsgen::CFileSystemProperties* container = nullptr;
    std::unique_ptr<fsgen::CFileSystemProperties> owned;  // null: the generator's own container
  };
  Cached* findCached(const std::string& name);
  // Forgets (and, when the cache owns them, deletes) containers named `name`; only the first
  // when `firstOnly`.
  void dropCached(const std::string& name, bool firstOnly = false);
  void releaseGenerator();

  // The generator's code lives in its library: the generator goes before its library handle.
  GeneratorLibraryPtr generatorLibrary_;
  std::unique_ptr<fsgen::FileSystem> generator_;
  std::unique_ptr<layoutdb::Database> database_;
  std::vector<Cached> cache_;
  CVBTPrefs* prefs_ = nullptr;
};

}  // namespace engine
