/*
 * Backs the profile interface in two ways: by forwarding to platform::Profile and by a map held in
 * memory. The forwarding writes and erasures reduce the platform's result to true or false, so the
 * cause of a failure stops here. The map is reached through key(), which is what makes its names
 * ignore ASCII case. Its write calls store the value and then log it, unless the read-only flag
 * stops them first.
 */
#include "model/preferences/profile_store.h"

namespace discforge::preferences {

int RegistryProfileStore::getInt(const std::string& section, const std::string& entry, int defaultValue) const {
  return profile_.GetProfileInt(section, entry, defaultValue);
}

std::string RegistryProfileStore::getString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) const {
  return profile_.GetProfileString(section, entry, defaultValue);
}

bool RegistryProfileStore::has(const std::string& section, const std::string& entry) const {
  return profile_.section(section).hasValue(entry);
}

bool RegistryProfileStore::writeInt(const std::string& section, const std::string& entry, int value) {
  return profile_.WriteProfileInt(section, entry, value).isOk();
}

bool RegistryProfileStore::writeString(const std::string& section, const std::string& entry, const std::string& value) {
  return profile_.WriteProfileString(section, entry, value).isOk();
}

bool RegistryProfileStore::eraseSection(const std::string& section) {
  return profile_.DeleteProfileSection(section).isOk();
}

bool RegistryProfileStore::erase(const std::string& section, const std::string& entry) {
  return profile_.DeleteProfileValue(section, entry).isOk();
}

std::string MemoryProfile::key(const std::string& section, const std::string& entry) {
  std::string k;
  k.reserve(section.size() + entry.size() + 1);
  // Folds A to Z and leaves other bytes as they are, so accented letters compare exactly.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char c : section) k.push_back(lower(c));
  k.push_back('\0');  // cannot occur in a name, so "a\\b"+"c" and "a"+"b\\c" stay apart
  for (char c : entry) k.push_back(lower(c));
  return k;
}

int MemoryProfile::getInt(const std::string& section, const std::string& entry, int defaultValue) const {
  auto it = values_.find(key(section, entry));
  // Both types share one slot per name, and a stored string "5" is not parsed: it gives the
  // default here although has() is true.
  if (it == values_.end() || it->second.isString) return defaultValue;
  return it->second.number;
}

std::string MemoryProfile::getString(const std::string& section, const std::string& entry,
                                     const std::string& defaultValue) const {
  auto it = values_.find(key(section, entry));
  if (it == values_.end() || !it->second.isString) return defaultValue;
  return it->second.text;
}

bool MemoryProfile::has(const std::string& section, const std::string& entry) const {
  return values_.count(key(section, entry)) != 0;
}

bool MemoryProfile::writeInt(const std::string& section, const std::string& entry, int value) {
  if (readOnly_) return false;
  Value v;
  v.number = value;
  // Replaces the whole value, so a number written over a string also changes its type.
  values_[key(section, entry)] = v;
  writes_.push_back({section, entry, v});
  return true;
}

bool MemoryProfile::writeString(const std::string& section, const std::string& entry, const std::string& value) {
  if (readOnly_) return false;
  Value v;
  v.isString = true;
  v.text = value;
  values_[key(section, entry)] = v;
  writes_.push_back({section, entry, v});
  return true;
}

bool MemoryProfile::erase(const std::string& section, const std::string& entry) {
  if (readOnly_) return false;
  // False when there was no such value; erasures are not logged in writes_.
  return values_.erase(key(section, entry)) != 0;
}

bool MemoryProfile::eraseSection(const std::string& section) {
  if (readOnly_) return false;
  // The prefix ends in the separator, so erasing "Audio" spares the values of "AudioCD" and
  // "Audio\Sub". Matching keys are adjacent in the sorted map, so the loop can stop at the first
  // other key. An absent section still gives true.
  const std::string prefix = key(section, "");
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = values_.erase(it);
  return true;
}

}  // namespace discforge::preferences
