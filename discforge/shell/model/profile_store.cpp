/*
 * Keeps profile values in a map under one case-folded key per section and entry, and appends
 * successful writes to a separate log. Readers look only at the map, so clearing the log loses no
 * values.
 */
#include "discforge/shell/model/profile_store.h"

namespace discforge::shell {

std::string MemoryProfile::key(std::string_view section, std::string_view entry) {
  std::string k;
  k.reserve(section.size() + entry.size() + 1);
  // Folds ASCII letters alone, whatever the locale; bytes of UTF-8 text pass through unchanged.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char c : section) k.push_back(lower(c));
  k.push_back('\0');  // cannot occur in a name, so "a\\b"+"c" and "a"+"b\\c" stay apart
  for (char c : entry) k.push_back(lower(c));
  return k;
}

int MemoryProfile::getInt(std::string_view section, std::string_view entry, int defaultValue) const {
  auto it = values_.find(key(section, entry));
  // A stored string is not converted: "12" read as an integer gives the default.
  if (it == values_.end() || it->second.isString) return defaultValue;
  return it->second.number;
}

std::string MemoryProfile::getString(std::string_view section, std::string_view entry,
                                     std::string_view defaultValue) const {
  auto it = values_.find(key(section, entry));
  if (it == values_.end() || !it->second.isString) return std::string(defaultValue);
  return it->second.text;
}

bool MemoryProfile::writeInt(std::string_view section, std::string_view entry, int value) {
  if (readOnly_) return false;
  Value v;
  v.number = value;
  // Replaces an earlier value of either type, so an entry that held a string now reads as an
  // integer.
  values_[key(section, entry)] = v;
  writes_.push_back({std::string(section), std::string(entry), v});
  return true;
}

bool MemoryProfile::writeString(std::string_view section, std::string_view entry, std::string_view value) {
  if (readOnly_) return false;
  Value v;
  v.isString = true;
  v.text = std::string(value);
  // The map is keyed by the folded name, while the log entry below keeps the caller's spelling.
  values_[key(section, entry)] = v;
  writes_.push_back({std::string(section), std::string(entry), v});
  return true;
}

bool MemoryProfile::has(std::string_view section, std::string_view entry) const {
  return values_.count(key(section, entry)) != 0;
}

void MemoryProfile::erase(std::string_view section, std::string_view entry) {
  // Erasing leaves no trace in writes_ and works on a read-only profile as well.
  values_.erase(key(section, entry));
}

}  // namespace discforge::shell
