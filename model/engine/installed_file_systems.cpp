/*
 * Reads the list of generators from the registry, finds an entry by name and binds the factory
 * functions of its library. The entry's dllName is what load expects, and load checks it again
 * because a setting can hold anything.
 */
#include "model/engine/installed_file_systems.h"

#include <strings.h>

#include "platform/core/registry.h"

namespace fsgen {

platform::Result readInstalledFileSystems(std::vector<InstalledFileSystem>& out) {
  // Cleared first, so a missing key cannot leave entries of an earlier read behind.
  out.clear();
  const platform::RegistryKey key(platform::Hive::localMachine, kInstallableFileSystemsKey);
  if (!key.exists())
    return platform::Result::error(platform::Errc::notFound, kMsgFileSystemsMissingText, kMsgFileSystemsMissing);
  for (const std::string& name : key.subKeyNames()) {
    std::string dll = key.subKey(name).getString("DllName");
    if (dll.size() > 255) dll.resize(255);
    out.push_back({name, dll});
  }
  return platform::Result::ok();
}

// The pointer leads into the caller's list and is good only until that list changes. Of two names
// that differ only in case, the first wins.
const InstalledFileSystem* findFileSystem(const std::vector<InstalledFileSystem>& list, const std::string& name) {
  for (const auto& fs : list)
    if (strcasecmp(fs.name.c_str(), name.c_str()) == 0) return &fs;
  return nullptr;
}

platform::Result GeneratorLibrary::load(const std::string& dllName, std::unique_ptr<GeneratorLibrary>& out) {
  out.reset();
  // The name comes from a setting: only a bare library name is acceptable.
  if (dllName.empty() || dllName.find_first_of("/\\:") != std::string::npos || dllName.find("..") != std::string::npos)
    return platform::Result::error(platform::Errc::invalidArgument, "not a bare library name: " + dllName);
  auto lib = std::make_unique<GeneratorLibrary>();
  if (platform::Result r = platform::DynamicLibrary::load(dllName, lib->library_); !r) return r;
  lib->initFileSystem_ = lib->library_->function<InitializeFileSystemFn>(kInitializeFileSystem);
  lib->initContainer_ = lib->library_->function<InitializePropertyContainerFn>(kInitializePropertyContainer);
  lib->initDefault_ = lib->library_->function<InitializeDefaultFileSystemFn>(kInitializeDefaultFileSystem);
  if (!lib->initFileSystem_)
    return platform::Result::error(platform::Errc::notFound, dllName + " has no InitializeFileSystem");
  // Handed over only when complete; every failure above leaves out empty, and the half-built
  // object unloads its library as it goes.
  out = std::move(lib);
  return platform::Result::ok();
}

}  // namespace fsgen
