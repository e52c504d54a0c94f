/*
 * Keeps registry keys in memory, each hive a flat map from a key's full lower-case path to its
 * node, with parents listing their children by path. A Key holds just its hive and path, no
 * pointer to a node, and looks the node up again at each call. Every public operation takes the
 * store's one mutex first and then lets hiveOf choose the map.
 */
#include "fsgen/isogen/standin/registry_link.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <variant>

namespace fsgen::reg {
namespace {

// Folds ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8 text, stay
// as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// "Software\Tools\" and "SOFTWARE\tools" both become "software\tools", the form used as map key
// and as a Key's path.
std::string normalise(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  return lower(p);
}

struct Node {
  std::string name;  // as created
  std::map<std::string, std::variant<std::string, std::uint32_t>> values;  // by lower-case name
  std::vector<std::string> children;  // lower-case full paths, creation order
};

struct Store {
  std::mutex lock;
  // (configuration root, hive) -> lower-case key path -> node; guarded by lock
  std::map<std::pair<std::string, int>, std::map<std::string, Node>> hives;
};

Store& store() {
  static Store s;
  return s;
}

// Call with the lock held: operator[] adds an empty hive for a root seen for the first time. The
// variable is read at each call, so changing it moves even a Key already open to the other root's
// hives; unset counts as "".
std::map<std::string, Node>& hiveOf(Hive hive) {
  const char* home = std::getenv("DISCFORGE_HOME");
  return store().hives[{home ? home : "", static_cast<int>(hive)}];
}

}  // namespace

std::unique_ptr<Key> Key::open(Hive hive, const std::string& path) {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive);
  if (!h.count(normalise(path))) return nullptr;
  return std::unique_ptr<Key>(new Key(hive, normalise(path)));
}

std::unique_ptr<Key> Key::create(Hive hive, const std::string& path) {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive);
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  std::string parent;
  std::size_t start = 0;
  // Walks the path one part at a time and adds the levels that are missing. "A\B" first makes "a"
  // with name "A", then "a\b" with name "B", listed under "a"; start is then 4, past the size of
  // 3, and the loop ends.
  while (start <= trimmed.size()) {
    std::size_t end = trimmed.find('\\', start);
    if (end == std::string::npos) end = trimmed.size();
    const std::string full = trimmed.substr(0, end);
    const std::string key = lower(full);
    // A level that exists keeps the spelling it was created with and is not listed a second time.
    if (!h.count(key)) {
      h[key].name = trimmed.substr(start, end - start);
      if (!parent.empty()) h[parent].children.push_back(key);
    }
    parent = key;
    start = end + 1;
  }
  return std::unique_ptr<Key>(new Key(hive, normalise(path)));
}

void Key::removeTree(Hive hive, const std::string& path) {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive);
  const std::string key = normalise(path);
  for (auto it = h.begin(); it != h.end();) {
    // The added separator keeps the match to whole parts: removing "a\b" takes "a\b\c" along but
    // spares "a\bc".
    if (it->first == key || it->first.rfind(key + "\\", 0) == 0) it = h.erase(it);
    else ++it;
  }
  // The parent must drop the path too, or subkeys would bring the node back through operator[]
  // with an empty name.
  for (auto& [_, node] : h) std::erase(node.children, key);
}

std::optional<std::string> Key::getString(const std::string& name) const {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive_);
  auto n = h.find(path_);
  if (n == h.end()) return std::nullopt;
  auto v = n->second.values.find(lower(name));
  // The type is checked before std::get, which throws on a variant holding the other type.
  if (v == n->second.values.end() || !std::holds_alternative<std::string>(v->second)) return std::nullopt;
  return std::get<std::string>(v->second);
}

std::optional<std::uint32_t> Key::getDword(const std::string& name) const {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive_);
  auto n = h.find(path_);
  if (n == h.end()) return std::nullopt;
  auto v = n->second.values.find(lower(name));
  if (v == n->second.values.end() || !std::holds_alternative<std::uint32_t>(v->second)) return std::nullopt;
  // A stored 0 comes back as a value, distinct from the nullopt of a missing one.
  return std::get<std::uint32_t>(v->second);
}

void Key::setString(const std::string& name, const std::string& value) {
  std::lock_guard g(store().lock);
  // A name holds one value of either type, so this replaces a number stored under it, and getDword
  // then finds none.
  hiveOf(hive_)[path_].values[lower(name)] = value;
}

void Key::setDword(const std::string& name, std::uint32_t value) {
  std::lock_guard g(store().lock);
  hiveOf(hive_)[path_].values[lower(name)] = value;
}

void Key::removeValue(const std::string& name) {
  std::lock_guard g(store().lock);
  hiveOf(hive_)[path_].values.erase(lower(name));
}

std::vector<std::string> Key::subkeys() const {
  std::lock_guard g(store().lock);
  auto& h = hiveOf(hive_);
  std::vector<std::string> out;
  auto n = h.find(path_);
  if (n == h.end()) return out;
  // Gives each child's last path part in its created spelling, "B" for "a\b", not the full path.
  for (const auto& child : n->second.children) out.push_back(h[child].name);
  return out;
}

}  // namespace fsgen::reg
