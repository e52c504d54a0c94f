#include "apps/vcdforge/app/registry_helpers.h"

#include <filesystem>

#include "model/common/desktop_registration.h"

namespace vcdforge::app {

namespace fs = std::filesystem;
using platform::Result;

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
  if (!platform::RegKey::open(hive, key, parent).isOk()) return;
  (void)parent.deleteTree(subKey);
}

Result UnregisterDocumentType(const DesktopDocumentType& type, const std::string& dataHome,
                              const std::string& configHome) {
  Result result = common::dropMimeDefault(configHome, {type.mimeType}, type.desktopFile);
  auto removeOurs = [&](const fs::path& p) {
    if (common::readTextFile(p.string()).find(type.mark) == std::string::npos) return false;
    std::error_code ec;
    fs::remove(p, ec);
    if (ec && result) result = Result::ioError(p.string(), ec.value());
    return !ec;
  };
  if (removeOurs(fs::path(dataHome) / type.mimePackage))
    common::refreshMimeDatabase((fs::path(dataHome) / "mime").string());
  removeOurs(fs::path(dataHome) / "applications" / type.desktopFile);
  return result;
}

}  // namespace vcdforge::app
