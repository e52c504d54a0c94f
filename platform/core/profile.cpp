/*
 * Maps each profile call onto one registry key operation. section builds the key for a section
 * below the current user's product key; the readers, writers and delete calls make that key anew
 * each time and pass their arguments on, so no key is kept between calls and a writer's Result is
 * the registry's own.
 */
#include "platform/core/profile.h"

namespace platform {

RegistryKey Profile::section(std::string_view section) const {
  // With productKey_ "A\B" and the section "Window" the path is "A\B\Window".
  return RegistryKey(Hive::currentUser, productKey_ + "\\" + std::string(section));
}

int Profile::GetProfileInt(std::string_view s, std::string_view entry, int def) const {
  return section(s).getInt(entry, def);
}

std::string Profile::GetProfileString(std::string_view s, std::string_view entry, std::string_view def) const {
  return section(s).getString(entry, def);
}

std::vector<std::uint8_t> Profile::GetProfileBinary(std::string_view s, std::string_view entry,
                                                    std::vector<std::uint8_t> def) const {
  // `def` arrives by value, so it can be moved on without another copy.
  return section(s).getBinary(entry, std::move(def));
}

Result Profile::WriteProfileInt(std::string_view s, std::string_view entry, int value) {
  return section(s).setInt(entry, value);
}

Result Profile::WriteProfileString(std::string_view s, std::string_view entry, std::string_view value) {
  return section(s).setString(entry, value);
}

Result Profile::WriteProfileBinary(std::string_view s, std::string_view entry, std::span<const std::uint8_t> value) {
  return section(s).setBinary(entry, value);
}

Result Profile::DeleteProfileValue(std::string_view s, std::string_view entry) { return section(s).deleteValue(entry); }

Result Profile::DeleteProfileSection(std::string_view s) { return section(s).deleteTree(); }

}  // namespace platform
