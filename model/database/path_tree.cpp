/*
 * Keeps source paths as a tree of components in parallel arrays, where an element's id is its
 * index and id 0 is the root. AddPath walks a path down the tree, adding what is new, and returns
 * the last element's id; GetPath turns an id back into text through the parents. Children are
 * found by a hash table that is filled late, when a search needs it. Loading gathers the elements
 * first and has take check and link them. The tree has no lock and even const calls fill caches,
 * so callers must serialise access; the volume label list locks itself.
 */
#include "model/database/path_tree.h"

#include <algorithm>
#include <functional>

#include "model/database/names.h"

namespace layoutdb {

using platform::CArchiveException;
using platform::Lock;

IMPLEMENT_SERIAL(PathTreeElement, CObject, 2)
IMPLEMENT_SERIAL(PathTree, CObject, 2)
IMPLEMENT_SERIAL(VolLabelArray, CObject, 1)

namespace {
constexpr char kSeparator = '/';
constexpr const char* kRootName = "Root";
}  // namespace

namespace {

std::uint32_t childHash(int parent, std::string_view name) {
  const std::uint64_t h =
      std::hash<std::string_view>{}(name) ^ (std::uint64_t(std::uint32_t(parent)) * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

void PathTreeElement::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    tree_->storeElement(ar, id_);
    return;
  }
  loaded_ = std::make_unique<Loaded>();
  std::int32_t count = 0;
  ar >> loaded_->parent >> loaded_->name >> count;
  if (count < 0) throw CArchiveException(CArchiveException::generic, "negative child count");
  // A child takes at least 5 bytes, a 4-byte id and a name of one byte or more, so a damaged count
  // fails here before memory is reserved for it.
  ar.RequireRemaining(std::uint64_t(count) * 5);
  loaded_->children.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t id = 0;
    std::string name;
    ar >> id >> name;
    loaded_->children.emplace_back(id, std::move(name));
  }
}

PathTree::PathTree() { clear(); }

void PathTree::clear() {
  dropElements();
  append(-1, kRootName);
}

void PathTree::dropElements() {
  parents_.clear();
  // nameAt_ has one entry more than there are elements: the name of element i runs from nameAt_[i]
  // to nameAt_[i + 1] in names_.
  nameAt_.assign(1, 0);
  names_.clear();
  firstChild_.clear();
  lastChild_.clear();
  nextSibling_.clear();
  folders_.clear();
  lookup_.clear();
  entered_ = 0;
  inOrder_.clear();
  unentered_.clear();
  pathIndex_.clear();
  paths_.clear();
  lastDir_.clear();
  lastDirElement_ = 0;
}

int PathTree::append(int parent, std::string_view name) {
  const int id = ElementCount();
  parents_.push_back(parent);
  names_.append(name);
  nameAt_.push_back(static_cast<std::uint32_t>(names_.size()));
  firstChild_.push_back(-1);
  lastChild_.push_back(-1);
  nextSibling_.push_back(-1);
  inOrder_.push_back(1);
  // namesFolder reads the parent and name just pushed, so this comes last.
  folders_.push_back(namesFolder(id) ? id : parent);
  return id;
}

void PathTree::linkChild(int parent, int child) {
  const auto p = static_cast<std::size_t>(parent);
  if (lastChild_[p] < 0) {
    firstChild_[p] = child;
  } else {
    // Once a child does not sort after the one before it, the mark stays off and AddPath stops
    // using its shortcut for this parent.
    if (!(Name(lastChild_[p]) < Name(child))) inOrder_[p] = 0;
    nextSibling_[static_cast<std::size_t>(lastChild_[p])] = child;
  }
  lastChild_[p] = child;
}

int PathTree::findChild(int parent, std::string_view name) const {
  if (lookup_.empty()) return -1;
  const std::uint32_t hash = childHash(parent, name);
  const std::size_t mask = lookup_.size() - 1;
  // Linear probing. It ends because enterChild keeps at least half the slots empty, and the mask
  // works because the size is a power of two, 1024 doubled as needed.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = lookup_[i];
    if (s.id < 0) return -1;
    if (s.hash == hash && Parent(s.id) == parent && Name(s.id) == name) return s.id;
  }
}

void PathTree::growLookup() {
  std::vector<Slot> old = std::move(lookup_);
  lookup_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
  const std::size_t mask = lookup_.size() - 1;
  for (const Slot& s : old) {
    if (s.id < 0) continue;
    std::size_t i = s.hash & mask;
    while (lookup_[i].id >= 0) i = (i + 1) & mask;
    lookup_[i] = s;
  }
}

void PathTree::enterUnentered() {
  for (const int id : unentered_) enterChild(id);
  unentered_.clear();
}

bool PathTree::enterChild(int id) {
  // Grows before the place is computed, as growing moves the entries. With 1024 slots, the 512th
  // entry still fits (512 * 2 = 1024) and the 513th doubles the table.
  if ((entered_ + 1) * 2 > lookup_.size()) growLookup();
  const int parent = Parent(id);
  const std::string_view name = Name(id);
  const std::uint32_t hash = childHash(parent, name);
  const std::size_t mask = lookup_.size() - 1;
  std::size_t i = hash & mask;
  for (; lookup_[i].id >= 0; i = (i + 1) & mask) {
    const Slot& s = lookup_[i];
    if (s.hash == hash && Parent(s.id) == parent && Name(s.id) == name) return false;
  }
  lookup_[i] = Slot{id, hash};
  ++entered_;
  return true;
}

// In a new tree, /src/a.c splits into "/", "src/" and "a.c", folders keeping their separator, with
// ids 1, 2 and 3; the result is 3. Then lastDir_ is "/src/" with element 2, so /src/b.c starts at
// character 5 and adds only element 4. An empty path gives 0, the root.
int PathTree::AddPath(const std::string& path) {
  // The next file of the same source folder.
  if (!lastDir_.empty() && path == lastDir_) return lastDirElement_;
  int current = 0;
  std::size_t at = 0;
  if (!lastDir_.empty() && path.compare(0, lastDir_.size(), lastDir_) == 0) {
    current = lastDirElement_;
    at = lastDir_.size();
  }
  int dirElement = current;
  const std::string_view whole(path);
  while (at < path.size()) {
    const std::size_t sep = path.find(kSeparator, at);
    const std::size_t end = sep == std::string::npos ? path.size() : sep + 1;
    const std::string_view component = whole.substr(at, end - at);
    const auto c = static_cast<std::size_t>(current);
    const int last = lastChild_[c];
    int child;
    if (last >= 0 && Name(last) == component) {
      child = last;  // a folder's path walked again for its next file
    } else if (inOrder_[c] && (last < 0 || Name(last) < component)) {
      // After every child of its parent: new, no need to look.
      child = append(current, component);
      linkChild(current, child);
      // Hashing is put off: a source folder added in name order may never need a search.
      unentered_.push_back(child);
    } else {
      // Waiting children must be in the table before the search; otherwise one of them would be
      // missed and added a second time.
      enterUnentered();
      child = findChild(current, component);
      if (child < 0) {
        child = append(current, component);
        linkChild(current, child);
        enterChild(child);
      }
    }
    current = child;
    // A final file name does not move the folder element on.
    if (sep != std::string::npos) dirElement = current;
    at = end;
  }
  const std::size_t last = path.rfind(kSeparator);
  if (last == std::string::npos) {
    lastDir_.clear();
  } else if (lastDir_.size() != last + 1 || path.compare(0, last + 1, lastDir_) != 0) {
    lastDir_.assign(path, 0, last + 1);
    lastDirElement_ = dirElement;
  }
  return current;
}

const std::string& PathTree::pathOf(int id) const {
  static const std::string kNone;
  if (id < 1 || id >= ElementCount()) return kNone;
  // Elements may have been added since the last call; their entries start at 0, which means not
  // built yet. Other values are an index into paths_ plus 1.
  if (pathIndex_.size() < parents_.size()) pathIndex_.resize(parents_.size(), 0);
  std::int32_t& index = pathIndex_[static_cast<std::size_t>(id)];
  if (index == 0) {
    std::string path;
    std::vector<int> chain;
    for (int e = id; e > 0 && chain.size() <= parents_.size(); e = Parent(e)) chain.push_back(e);
    // The chain stops short of the root, so its name "Root" does not show in a path; components
    // carry their own separators and are simply joined.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += Name(*it);
    paths_.push_back(std::move(path));
    index = static_cast<std::int32_t>(paths_.size());
  }
  return paths_[static_cast<std::size_t>(index - 1)];
}

std::string& PathTree::GetPath(int id, std::string& out) const {
  if (id < 1 || id >= ElementCount()) return out;
  // Only the parent's path is cached, since files of one folder share it; the element's own name
  // is added straight to the caller's text.
  out += pathOf(Parent(id));
  out += Name(id);
  return out;
}

void PathTree::Leaves(std::span<const std::int32_t> ids, std::vector<std::int32_t>& parents,
                      std::vector<std::string>& names) const {
  const auto known = [this](std::int32_t id) { return id >= 1 && id < ElementCount(); };
  // Three passes, so that memory for many ids can be fetched in parallel: first the table entries,
  // then the name text they point to, then the reading itself. Prefetches are hints and do not
  // change the result.
  for (const std::int32_t id : ids) {
    if (!known(id)) continue;
    __builtin_prefetch(&parents_[static_cast<std::size_t>(id)]);
    __builtin_prefetch(&nameAt_[static_cast<std::size_t>(id)]);
  }
  for (const std::int32_t id : ids) {
    if (known(id)) __builtin_prefetch(names_.data() + nameAt_[static_cast<std::size_t>(id)]);
  }
  for (const std::int32_t id : ids) {
    // An unknown id still yields an entry, -1 with an empty name, so both lists stay in step with
    // ids.
    parents.push_back(known(id) ? Parent(id) : -1);
    names.emplace_back(known(id) ? Name(id) : std::string_view());
  }
}

bool PathTree::namesFolder(int id) const {
  const std::string_view name = Name(id);
  return Parent(id) <= 0 || (!name.empty() && name.back() == kSeparator);
}

int PathTree::FolderOf(int id) const {
  return id >= 0 && id < static_cast<int>(folders_.size()) ? folders_[static_cast<std::size_t>(id)] : -1;
}

void PathTree::storeElement(CArchive& ar, int id) const {
  std::int32_t count = 0;
  // The count stands before the children in the archive, hence a first walk just to count. The
  // order of fields must match what PathTreeElement::Serialize reads.
  for (int c = firstChild_[static_cast<std::size_t>(id)]; c >= 0; c = nextSibling_[static_cast<std::size_t>(c)])
    ++count;
  ar << static_cast<std::int32_t>(Parent(id)) << std::string(Name(id)) << count;
  for (int c = firstChild_[static_cast<std::size_t>(id)]; c >= 0; c = nextSibling_[static_cast<std::size_t>(c)])
    ar << static_cast<std::int32_t>(c) << std::string(Name(c));
}

void PathTree::SerializeElements(CArchive& ar, int format) {
  if (ar.IsStoring()) {
    const int n = ElementCount();
    if (format) {
      ar << static_cast<std::uint32_t>(n);
      for (int id = 0; id < n; ++id) storeElement(ar, id);
    } else {
      // Each element gets a proxy at its own address, kept beyond this call: an archive that
      // recognises objects by address would take a reused proxy for one already written.
      if (storeProxies_.size() < static_cast<std::size_t>(n))
        storeProxies_ = std::vector<PathTreeElement>(static_cast<std::size_t>(n));
      ar.WriteCount(static_cast<std::uint32_t>(n));
      for (int id = 0; id < n; ++id) {
        PathTreeElement& e = storeProxies_[static_cast<std::size_t>(id)];
        e.tree_ = this;
        e.id_ = id;
        ar.WriteObject(&e);
      }
    }
    return;
  }
  std::vector<PathTreeElement::Loaded> loaded;
  if (format) {
    std::uint32_t count = 0;
    ar >> count;
    // Here the least is 9 bytes: parent 4, name 1, child count 4.
    ar.RequireRemaining(std::uint64_t(count) * 9);
    loaded.reserve(count);
    PathTreeElement e;
    for (std::uint32_t i = 0; i < count; ++i) {
      e.Serialize(ar);
      loaded.push_back(std::move(*e.loaded_));
    }
  } else {
    const std::uint32_t count = ar.ReadCount(2);
    // The archive may refer back to an element already read: each lives until all are read,
    // and is then forgotten, so a later reference is refused instead of reaching freed memory.
    std::vector<std::unique_ptr<PathTreeElement>> read;
    for (std::uint32_t i = 0; i < count; ++i) {
      auto e = ar.ReadOwned<PathTreeElement>();
      if (!e || !e->loaded_) throw CArchiveException(CArchiveException::badIndex, "path element missing");
      loaded.push_back(*e->loaded_);
      read.push_back(std::move(e));
    }
    for (const auto& e : read) ar.Forget(e.get());
  }
  take(loaded);
}

// Every element but the root has an earlier parent that lists it once under its own name, so
// the elements form one tree and every path walk ends at the root.
void PathTree::take(std::vector<PathTreeElement::Loaded>& loaded) {
  if (loaded.empty()) {
    clear();
    return;
  }
  const auto n = static_cast<std::int64_t>(loaded.size());
  if (loaded[0].parent != -1) throw CArchiveException(CArchiveException::generic, "path root has a parent");
  for (std::int64_t id = 1; id < n; ++id) {
    // Parent ids below the child's own id rule out loops. These checks run before dropElements, so
    // failing one leaves the current tree in place.
    const std::int32_t parent = loaded[static_cast<std::size_t>(id)].parent;
    if (parent < 0 || parent >= id)
      throw CArchiveException(CArchiveException::generic, "path element with a bad parent");
  }
  dropElements();
  parents_.reserve(loaded.size());
  for (const auto& e : loaded) append(e.parent, e.name);
  std::int64_t listed = 0;
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (std::int64_t id = 0; id < n; ++id) {
    for (const auto& [child, name] : loaded[static_cast<std::size_t>(id)].children) {
      if (child <= 0 || child >= n) throw CArchiveException(CArchiveException::badIndex, "path child out of range");
      if (Parent(child) != id || Name(child) != name)
        throw CArchiveException(CArchiveException::generic, "path child does not match its element");
      // seen catches one id listed twice, enterChild two ids with the same name under one parent.
      if (seen[static_cast<std::size_t>(child)] || !enterChild(child))
        throw CArchiveException(CArchiveException::generic, "path child listed twice");
      seen[static_cast<std::size_t>(child)] = true;
      linkChild(static_cast<int>(id), child);
      ++listed;
    }
  }
  // With repeats ruled out, the count alone shows that none was left out: 4 elements need 3
  // listings.
  if (listed != n - 1) throw CArchiveException(CArchiveException::generic, "path elements not listed by their parents");
}

int VolLabelArray::Find(const std::string& label) const {
  Lock guard(lock_);
  // Labels are only ever added at the end: the one found last, spelt the same, is still the first
  // equal to it.
  if (lastFound_ >= 0 && static_cast<std::size_t>(lastFound_) < labels_.size() &&
      labels_[static_cast<std::size_t>(lastFound_)] == label)
    return lastFound_;
  // The first label equal without regard to case wins, so the spelling stored first stays in use.
  for (std::size_t i = 0; i < labels_.size(); ++i)
    if (compareNoCase(labels_[i], label) == 0) return lastFound_ = static_cast<int>(i);
  return -1;
}

int VolLabelArray::Add(const std::string& label) {
  Lock guard(lock_);
  labels_.push_back(label);
  return static_cast<int>(labels_.size()) - 1;
}

// Returns a copy, because a reference into labels_ could be left dangling by an Add after the lock
// is released.
std::string VolLabelArray::GetAt(int index) const {
  Lock guard(lock_);
  return index >= 0 && index < static_cast<int>(labels_.size()) ? labels_[static_cast<std::size_t>(index)]
                                                                : std::string();
}

int VolLabelArray::GetCount() const {
  Lock guard(lock_);
  return static_cast<int>(labels_.size());
}

void VolLabelArray::Serialize(CArchive& ar) {
  Lock guard(lock_);
  // Loading replaces the labels, so a remembered index could point at a later equal label instead
  // of the first.
  lastFound_ = -1;
  platform::SerializeStringArray(ar, labels_);
}

}  // namespace layoutdb
