#pragma once
// Small registry writers and removers for registering and unregistering the program. They answer
// success as a flag and throw nothing. Any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/registry.h"

namespace vcdforge::app {

// Sets a REG_DWORD value; false without an open key or when the write fails.
bool SetRegistryDword(platform::RegKey* key, std::string_view name, std::uint32_t value);
// Sets a REG_SZ value, or with a null `text` deletes the value (false when there was none).
bool SetRegistryString(platform::RegKey* key, std::string_view name, const char* text);
// Deletes `subKey` of `key` with everything below it; a missing key changes nothing.
void DeleteRegistryTree(platform::Hive hive, const std::string& key, const std::string& subKey);

// A document type as the desktop knows it: a shared-mime-info package, a .desktop entry and the
// type's default in mimeapps.list.
struct DesktopDocumentType {
  std::string mimeType;     // "application/x-discforge-vcdlayout"
  std::string desktopFile;  // "halvane-vcdforge.desktop"
  std::string mimePackage;  // relative to the data folder
  std::string mark;         // a line every file the registration wrote carries
};

// Removes the type's registration: the default only where it still names our entry (another
// program's stays), then our package and entry. The MIME database is refreshed when the package
// went.
platform::Result UnregisterDocumentType(const DesktopDocumentType& type, const std::string& dataHome,
                                        const std::string& configHome);

}  // namespace vcdforge::app
