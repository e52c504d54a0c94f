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

}  // namespace vcdforge::app
