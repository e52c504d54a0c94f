/*
 * Gives the shell its settings from either the registry or a map in memory. The registry class
 * passes each call on to profile_ and reduces the result of a write or delete to a bool. The
 * memory class reaches its entries through key(), so its readers and writers agree on which names
 * are the same. It keeps each value with its kind, and the readers convert when asked for the
 * other one.
 */
#include "discforge/shell/shell_profile.h"

#include <cctype>
#include <cstdlib>

namespace discforge::shell {

int RegistryShellProfile::getInt(const std::string& section, const std::string& entry, int defaultValue) const {
  return profile_.GetProfileInt(section, entry, defaultValue);
}

std::string RegistryShellProfile::getString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) const {
  return profile_.GetProfileString(section, entry, defaultValue);
}

bool RegistryShellProfile::has(const std::string& section, const std::string& entry) const {
  return profile_.section(section).hasValue(entry);
}

bool RegistryShellProfile::writeInt(const std::string& section, const std::string& entry, int value) {
  return profile_.WriteProfileInt(section, entry, value).isOk();
}

bool RegistryShellProfile::writeString(const std::string& section, const std::string& entry, const std::string& value) {
  return profile_.WriteProfileString(section, entry, value).isOk();
}

bool RegistryShellProfile::erase(const std::string& section, const std::string& entry) {
  return profile_.DeleteProfileValue(section, entry).isOk();
}

// The line break keeps the two names apart: "ab" with "c" and "a" with "bc" would otherwise share
// one key.
std::string MemoryShellProfile::key(const std::string& section, const std::string& entry) {
  std::string k;
  // tolower is undefined for a negative char, hence the cast.
  for (char c : section) k += char(std::tolower(static_cast<unsigned char>(c)));
  k += '\n';
  for (char c : entry) k += char(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

int MemoryShellProfile::getInt(const std::string& section, const std::string& entry, int defaultValue) const {
  auto it = values_.find(key(section, entry));
  if (it == values_.end()) return defaultValue;
  if (!it->second.isString) return it->second.number;
  // The class library reads a number stored as text by its digits.
  char* end = nullptr;
  long v = std::strtol(it->second.text.c_str(), &end, 10);
  // Without leading digits end stays at the start: "12 x" gives 12, "x" or empty text the default.
  return end == it->second.text.c_str() ? defaultValue : int(v);
}

std::string MemoryShellProfile::getString(const std::string& section, const std::string& entry,
                                          const std::string& defaultValue) const {
  auto it = values_.find(key(section, entry));
  if (it == values_.end()) return defaultValue;
  return it->second.isString ? it->second.text : std::to_string(it->second.number);
}

// Tells a missing entry from one whose stored value equals the reader's default.
bool MemoryShellProfile::has(const std::string& section, const std::string& entry) const {
  return values_.count(key(section, entry)) != 0;
}

bool MemoryShellProfile::writeInt(const std::string& section, const std::string& entry, int value) {
  // Replaces the whole value, so an entry held as text becomes a number.
  values_[key(section, entry)] = Value{false, value, {}};
  return true;
}

bool MemoryShellProfile::writeString(const std::string& section, const std::string& entry, const std::string& value) {
  values_[key(section, entry)] = Value{true, 0, value};
  return true;
}

bool MemoryShellProfile::erase(const std::string& section, const std::string& entry) {
  // False when there was no such entry.
  return values_.erase(key(section, entry)) != 0;
}

}  // namespace discforge::shell
