#pragma once
// The host's side of the generator plug-ins: the registry list "Installable File Systems"
// (HKEY_LOCAL_MACHINE, one subkey per generator named by its file-system name, with the string
// value "DllName") and loading a generator library by that name. Libraries are loaded by bare
// name from the installation's library folder only; a name with a path in it is refused.
// User-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "model/engine/file_system.h"
#include "platform/core/dynlib.h"
#include "platform/core/result.h"

namespace fsgen {

inline constexpr const char* kInstallableFileSystemsKey =
    "SOFTWARE\\Halvane Corp\\Halvane Discforge\\Installable File Systems";
inline constexpr int kMsgFileSystemsMissing = 1359;  // discforge's message
inline constexpr const char* kMsgFileSystemsMissingText =
    "The settings for Discforge's Installable File Systems are missing.\n\nPlease re-install Discforge.";

struct InstalledFileSystem {
  std::string name;     // the file-system name, compared without regard to case
  std::string dllName;  // "DllName", at most 255 characters
};

// Reads the list. A missing key gives an empty list and a result carrying message 1359 (its
// legacy code and text), which the caller shows.
platform::Result readInstalledFileSystems(std::vector<InstalledFileSystem>& out);
// The entry for `name` (without regard to case), or null.
const InstalledFileSystem* findFileSystem(const std::vector<InstalledFileSystem>& list, const std::string& name);

// A loaded generator library and its three factory exports. The library stays loaded while this
// object lives; every generator and container it made must be deleted before.
class GeneratorLibrary {
 public:
  // Refuses a name with a path or a drive in it; fails when the library cannot be loaded or lacks
  // InitializeFileSystem.
  static platform::Result load(const std::string& dllName, std::unique_ptr<GeneratorLibrary>& out);

  InitializeFileSystemFn initializeFileSystem() const { return initFileSystem_; }
  InitializePropertyContainerFn initializePropertyContainer() const { return initContainer_; }  // may be null
  InitializeDefaultFileSystemFn initializeDefaultFileSystem() const { return initDefault_; }    // may be null

 private:
  std::shared_ptr<platform::DynamicLibrary> library_;
  InitializeFileSystemFn initFileSystem_ = nullptr;
  InitializePropertyContainerFn initContainer_ = nullptr;
  InitializeDefaultFileSystemFn initDefault_ = nullptr;
};

}  // namespace fsgen
