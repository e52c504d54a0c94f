/*
 * Thin wrappers over platform::RegKey that reduce its results to a flag or drop them.
 */
#include "apps/vcdforge/app/registry_helpers.h"

namespace vcdforge::app {

bool SetRegistryDword(platform::RegKey* key, std::string_view name, std::uint32_t value) {
  if (!key || !key->isOpen()) return false;
  return key->setDword(name, value).isOk();
}

bool SetRegistryString(platform::RegKey* key, std::string_view name, const char* text) {
  if (!key || !key->isOpen()) return false;
  if (!text) return key->deleteValue(name).isOk();
  return key->setString(name, text).isOk();
}

void DeleteRegistryTree(platform::Hive hive, const std::string& key, const std::string& subKey) {
  platform::RegKey parent;
  // A parent that cannot be opened counts as nothing to delete, and the result of the deletion
  // itself is dropped too.
  if (!platform::RegKey::open(hive, key, parent).isOk()) return;
  (void)parent.deleteTree(subKey);
}

}  // namespace vcdforge::app
