#pragma once
// The application profile: settings by section and value name in the current user's product key,
// HKEY_CURRENT_USER "Software\Halvane Corp\Halvane Discforge" for discforge (other programs pass
// their own). A section is a subkey ("Settings", "Font\Artist"); names compare without regard to
// case, so "Settings"/"bUseLogFile" reads a value stored as "SETTINGS"/"bUseLogfile".
// Numbers are REG_DWORD, strings REG_SZ, binary data REG_BINARY; a reader gives its default when
// the value is missing or of another type. Writes create the section as needed and reach the
// hive file at once. Any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry.h"

namespace platform {

inline constexpr std::string_view kCompanyKey = "Halvane Corp";
inline constexpr std::string_view kDiscforgeProductKey = "Software\\Halvane Corp\\Halvane Discforge";

class Profile {
 public:
  explicit Profile(std::string productKey = std::string(kDiscforgeProductKey)) : productKey_(std::move(productKey)) {}
  const std::string& productKey() const { return productKey_; }

  int GetProfileInt(std::string_view section, std::string_view entry, int def) const;
  std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def = {}) const;
  std::vector<std::uint8_t> GetProfileBinary(std::string_view section, std::string_view entry,
                                             std::vector<std::uint8_t> def = {}) const;

  Result WriteProfileInt(std::string_view section, std::string_view entry, int value);
  Result WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
  Result WriteProfileBinary(std::string_view section, std::string_view entry, std::span<const std::uint8_t> value);
  Result DeleteProfileValue(std::string_view section, std::string_view entry);
  Result DeleteProfileSection(std::string_view section);  // the section with everything in it

  // The section as a registry key, for enumeration.
  RegistryKey section(std::string_view section) const;

 private:
  std::string productKey_;
};

}  // namespace platform
