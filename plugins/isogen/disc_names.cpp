#include "plugins/isogen/disc_names.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"

namespace fsgen::isogen {
namespace {

// Byte offset after `chars` characters of `s`.
std::size_t cutAt(const std::string& s, std::size_t chars, bool utf8) {
  if (!utf8) return std::min(chars, s.size());
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < chars; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::size_t charsOf(const std::string& s, bool utf8) {
  if (!utf8) return s.size();
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string DiscNames::readerKey(const std::string& id) {
  std::string key = id;
  if (!key.empty() && key.back() == '.') key.pop_back();
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

std::string DiscNames::numbered(const std::string& id, unsigned n) const {
  const std::size_t dot = id.rfind('.');
  std::string base = dot == std::string::npos ? id : id.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : id.substr(dot);
  const std::string tag = "~" + std::to_string(n);
  const std::size_t extChars = ext.empty() ? 0 : charsOf(ext, rules_.utf8) - 1;
  std::size_t room = rules_.maxBase;
  if (rules_.maxName > extChars && rules_.maxName - extChars < room) room = rules_.maxName - extChars;
  room = room > tag.size() ? room - tag.size() : 0;
  base.resize(cutAt(base, room, rules_.utf8));
  return base + tag + ext;
}

void DiscNames::spellDirectory(layoutdb::DNode* dir) {
  spelled_[dir->GetRecordNumber()] = true;
  std::vector<std::pair<int, std::string>> entries;
  // Subfolders loaded here only for their names go again, as the files cached here do.
  const bool loaded = dir->GetFirstSubdir() != nullptr;
  dir->ExpandNode(1);
  for (layoutdb::DNode* d = dir->GetFirstSubdir(); d; d = d->GetNextSibling())
    entries.emplace_back(d->GetRecordNumber(), rules_.spell(d->GetName()));
  if (!loaded) dir->ExpandNode(0);
  // Most folders have no two names of one spelling, whatever their order: the files' names are
  // taken straight from the database. Only a folder with a clash is spelled in the order of its
  // file cache, which decides which of the names is numbered.
  {
    std::unordered_set<std::string> keys;
    bool clash = false;
    for (const auto& e : entries) clash = !keys.insert(readerKey(e.second)).second || clash;
    if (!clash) {
      for (const auto& file : dir->GetDatabase()->childNames(dir->GetRecordNumber(), 'F')) {
        if (!keys.insert(readerKey(rules_.spell(file.second))).second) {
          clash = true;
          break;
        }
      }
    }
    if (!clash) return;
  }
  dir->CacheFiles(1);
  for (int i = 0; i < dir->GetFileCount(); ++i)
    if (layoutdb::FNode* f = dir->GetFileAt(i)) entries.emplace_back(f->GetRecordNumber(), rules_.spell(f->GetName()));
  dir->CacheFiles(0);
  // Every spelling that is free keeps its form; the others are numbered after all of them.
  std::unordered_set<std::string> taken;
  std::vector<std::size_t> clashing;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!taken.insert(readerKey(entries[i].second)).second) clashing.push_back(i);
  for (std::size_t i : clashing) {
    std::string id;
    for (unsigned n = 1;; ++n) {
      id = numbered(entries[i].second, n);
      if (taken.insert(readerKey(id)).second) break;
    }
    entries[i].second = id;
  }
  // Only the identifiers that differ from their name's spelling are kept: of() spells the rest
  // again, and a layout of many files does not hold every name twice.
  for (std::size_t i : clashing) ids_[entries[i].first] = std::move(entries[i].second);
}

void DiscNames::noteDirectory(int dir, const std::vector<std::string>& names) {
  if (spelled_.count(dir)) return;
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(readerKey(rules_.spell(name)));
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) spelled_[dir] = true;
}

const std::string* DiscNames::kept(layoutdb::AllNode* node) {
  const auto numberedId = [&]() -> const std::string* {
    if (ids_.empty()) return nullptr;
    const auto it = ids_.find(node->GetRecordNumber());
    return it != ids_.end() ? &it->second : nullptr;
  };
  if (const std::string* id = numberedId()) return id;
  layoutdb::DNode* parent = node->GetParent();
  // The entries of one directory come one after another: its spelling is looked up once.
  if (parent && parent->GetRecordNumber() != lastSpelled_) {
    if (!spelled_.count(parent->GetRecordNumber())) {
      spellDirectory(parent);
      if (const std::string* id = numberedId()) return id;
    }
    lastSpelled_ = parent->GetRecordNumber();
  }
  return nullptr;
}

std::string DiscNames::of(layoutdb::AllNode* node) {
  const std::string* id = kept(node);
  return id ? *id : rules_.spell(node->GetName());
}

std::string DiscNames::of(layoutdb::AllNode* node, const std::string& name) {
  const std::string* id = kept(node);
  return id ? *id : rules_.spell(name);
}

}  // namespace fsgen::isogen
