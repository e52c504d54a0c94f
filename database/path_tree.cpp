/*
 * Stores paths as a tree with one element per component, and labels in a separate locked list.
 * AddPath walks down from the root, or from the directory of the previous path, finding children
 * through a hash table and adding the missing ones; GetPath joins the names back together with the
 * help of cached parent paths. An id is a position in elements_, and folders_ runs parallel to it.
 * Loading replaces the elements, drops what was derived from the old ones, and checks the links,
 * which also refills the hash table.
 */
#include "database/path_tree.h"

#include <algorithm>
#include <functional>

#include "database/names.h"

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

// The multiplication spreads small parent ids over the upper bits, and the last step folds those
// into the 32 bits kept. The hash is never stored in an archive, so it may differ between builds.
std::uint32_t childHash(int parent, std::string_view name) {
  const std::uint64_t h = std::hash<std::string_view>{}(name) ^ (std::uint64_t(std::uint32_t(parent)) * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// Child names are written beside the ids as a cross-check. On loading they wait in loadedNames_,
// because a child comes after its parent in the archive and can't be compared yet.
void PathTreeElement::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << parent_ << name_ << static_cast<std::int32_t>(children_.size());
    for (const std::int32_t id : children_) ar << id << tree_->Element(id).Name();
    return;
  }
  std::int32_t count = 0;
  ar >> parent_ >> name_ >> count;
  if (count < 0) throw CArchiveException(CArchiveException::generic, "negative child count");
  // A child takes at least 5 bytes, a 32-bit id and a one-byte name length, so 100 children need
  // 500. Checking this before the reserves keeps a damaged count from claiming a huge allocation.
  ar.RequireRemaining(std::uint64_t(count) * 5);
  children_.clear();
  loadedNames_.reset();
  if (count == 0) return;
  loadedNames_ = std::make_unique<std::vector<std::string>>();
  children_.reserve(static_cast<std::size_t>(count));
  loadedNames_->reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t id = 0;
    std::string name;
    ar >> id >> name;
    children_.push_back(id);
    loadedNames_->push_back(std::move(name));
  }
}

PathTree::PathTree() {
  elements_.reserve(2000);
  // The root is id 0 with parent -1. It is not entered in lookup_, and its name is not part of any
  // path.
  elements_.push_back(std::make_unique<PathTreeElement>(this, -1, kRootName));
  noteFolder(0);
}

// The table size is a power of two, so the mask acts as a modulo. The probe ends because the table
// is at most half full and an empty slot always turns up.
int PathTree::findChild(int parent, std::string_view name) const {
  if (lookup_.empty()) return -1;
  const std::uint32_t hash = childHash(parent, name);
  const std::size_t mask = lookup_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = lookup_[i];
    if (s.id < 0) return -1;
    if (s.hash != hash) continue;
    const PathTreeElement& e = *elements_[static_cast<std::size_t>(s.id)];
    if (e.Parent() == parent && e.Name() == name) return s.id;
  }
}

void PathTree::growLookup() {
  std::vector<Slot> old = std::move(lookup_);
  lookup_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
  const std::size_t mask = lookup_.size() - 1;
  // Entries are already distinct, so the stored hash is enough to place them again without
  // comparing names.
  for (const Slot& s : old) {
    if (s.id < 0) continue;
    std::size_t i = s.hash & mask;
    while (lookup_[i].id >= 0) i = (i + 1) & mask;
    lookup_[i] = s;
  }
}

bool PathTree::enterChild(int id) {
  // Growing must come before the mask is taken, as it changes the table size. With 1024 slots, the
  // 513th entry doubles the table to 2048.
  if ((entered_ + 1) * 2 > lookup_.size()) growLookup();
  const PathTreeElement& e = *elements_[static_cast<std::size_t>(id)];
  const std::uint32_t hash = childHash(e.Parent(), e.Name());
  const std::size_t mask = lookup_.size() - 1;
  std::size_t i = hash & mask;
  for (; lookup_[i].id >= 0; i = (i + 1) & mask) {
    const Slot& s = lookup_[i];
    if (s.hash != hash) continue;
    const PathTreeElement& other = *elements_[static_cast<std::size_t>(s.id)];
    if (other.Parent() == e.Parent() && other.Name() == e.Name()) return false;
  }
  lookup_[i] = Slot{id, hash};
  ++entered_;
  return true;
}

// "/a/b.txt" becomes "/", "a/" and "b.txt", and the id of "b.txt" is returned. A following
// "/a/c.txt" starts at the cached "/a/" and looks up just "c.txt".
int PathTree::AddPath(const std::string& path) {
  int current = 0;
  std::size_t at = 0;
  // lastDir_ ends in a separator, so a prefix match covers whole components: "/a/" does not match
  // "/ab/x".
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
    int child = findChild(current, component);
    if (child < 0) {
      elements_.push_back(std::make_unique<PathTreeElement>(this, current, std::string(component)));
      child = static_cast<int>(elements_.size()) - 1;
      // noteFolder appends to folders_, so it must run once for each new element, in id order.
      noteFolder(child);
      elements_[static_cast<std::size_t>(current)]->AddChild(child);
      enterChild(child);
    }
    current = child;
    // A last component without a separator does not count, so dirElement ends up as the element of
    // the text up to the last separator.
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

// Fills mutable caches although it is const, so even readers need the tree's lock. The returned
// reference may dangle once a later call adds to paths_; GetPath copies it at once.
const std::string& PathTree::pathOf(int id) const {
  static const std::string kNone;
  if (id < 1 || id >= ElementCount()) return kNone;
  if (pathIndex_.size() < elements_.size()) pathIndex_.resize(elements_.size(), 0);
  std::int32_t& index = pathIndex_[static_cast<std::size_t>(id)];
  if (index == 0) {
    std::string path;
    std::vector<int> chain;
    // Collects ids from the element up to, but not including, the root; the loop below joins their
    // names in reverse.
    for (int e = id; e > 0 && chain.size() <= elements_.size(); e = elements_[static_cast<std::size_t>(e)]->Parent())
      chain.push_back(e);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += elements_[static_cast<std::size_t>(*it)]->Name();
    paths_.push_back(std::move(path));
    index = static_cast<std::int32_t>(paths_.size());
  }
  return paths_[static_cast<std::size_t>(index - 1)];
}

std::string& PathTree::GetPath(int id, std::string& out) const {
  if (id < 1 || id >= ElementCount()) return out;
  const PathTreeElement& e = *elements_[static_cast<std::size_t>(id)];
  // Caching the parent's path rather than the element's own lets the files of one folder share a
  // single entry. A parent of 0 yields an empty string.
  out += pathOf(e.Parent());
  out += e.Name();
  return out;
}

bool PathTree::namesFolder(const PathTreeElement& e) {
  // The first test takes in the root (parent -1) and its direct children (parent 0).
  return e.Parent() <= 0 || (!e.Name().empty() && e.Name().back() == kSeparator);
}

void PathTree::noteFolder(int id) {
  const PathTreeElement& e = *elements_[static_cast<std::size_t>(id)];
  folders_.push_back(namesFolder(e) ? id : e.Parent());
}

int PathTree::FolderOf(int id) const {
  return id >= 0 && id < static_cast<int>(folders_.size()) ? folders_[static_cast<std::size_t>(id)] : -1;
}

void PathTree::SerializeElements(CArchive& ar, int format) {
  if (ar.IsStoring()) {
    if (format) {
      ar << static_cast<std::uint32_t>(elements_.size());
      for (auto& e : elements_) e->Serialize(ar);
    } else {
      ar.WriteCount(static_cast<std::uint32_t>(elements_.size()));
      for (auto& e : elements_) ar.WriteObject(e.get());
    }
    return;
  }
  std::vector<std::unique_ptr<PathTreeElement>> loaded;
  if (format) {
    std::uint32_t count = 0;
    ar >> count;
    // An element takes at least 9 bytes: a 4-byte parent, a one-byte name length and a 4-byte
    // child count.
    ar.RequireRemaining(std::uint64_t(count) * 9);
    loaded.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      loaded.push_back(std::make_unique<PathTreeElement>());
      loaded.back()->Serialize(ar);
    }
  } else {
    const std::uint32_t count = ar.ReadCount(2);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto e = ar.ReadOwned<PathTreeElement>();
      if (!e) throw CArchiveException(CArchiveException::badIndex, "path element missing");
      loaded.push_back(std::move(e));
    }
  }
  // Element 0 must exist, since validate reads it and AddPath starts from it.
  if (loaded.empty()) loaded.push_back(std::make_unique<PathTreeElement>(this, -1, kRootName));
  for (auto& e : loaded) e->tree_ = this;
  elements_ = std::move(loaded);
  pathIndex_.clear();
  paths_.clear();
  lastDir_.clear();
  lastDirElement_ = 0;
  // validate enters the loaded children afresh; slots left from the old tree would point at ids
  // that now mean other elements.
  lookup_.clear();
  entered_ = 0;
  validate();
  folders_.clear();
  folders_.reserve(elements_.size());
  for (std::size_t id = 0; id < elements_.size(); ++id) noteFolder(static_cast<int>(id));
}

// Every element but the root has an earlier parent that lists it once under its own name, so
// the elements form one tree and every path walk ends at the root.
void PathTree::validate() {
  const auto n = static_cast<std::int64_t>(elements_.size());
  if (elements_[0]->Parent() != -1) throw CArchiveException(CArchiveException::generic, "path root has a parent");
  std::int64_t listed = 0;
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (std::int64_t id = 0; id < n; ++id) {
    PathTreeElement& e = *elements_[static_cast<std::size_t>(id)];
    if (id > 0 && (e.Parent() < 0 || e.Parent() >= id))
      throw CArchiveException(CArchiveException::generic, "path element with a bad parent");
    const std::vector<std::string>* names = e.loadedNames_.get();
    for (std::size_t k = 0; k < e.children_.size(); ++k) {
      const std::int32_t child = e.children_[k];
      if (child <= 0 || child >= n) throw CArchiveException(CArchiveException::badIndex, "path child out of range");
      const PathTreeElement& c = *elements_[static_cast<std::size_t>(child)];
      if (c.Parent() != id || (names && c.Name() != (*names)[k]))
        throw CArchiveException(CArchiveException::generic, "path child does not match its element");
      // `seen` catches one id listed twice, while enterChild catches two ids with the same name
      // under one parent.
      if (seen[static_cast<std::size_t>(child)] || !enterChild(child))
        throw CArchiveException(CArchiveException::generic, "path child listed twice");
      seen[static_cast<std::size_t>(child)] = true;
      ++listed;
    }
    e.loadedNames_.reset();
  }
  // The listed ids are distinct and lie between 1 and n - 1, so a count of n - 1 proves that none
  // is left out.
  if (listed != n - 1) throw CArchiveException(CArchiveException::generic, "path elements not listed by their parents");
}

int VolLabelArray::Find(const std::string& label) const {
  Lock guard(lock_);
  for (std::size_t i = 0; i < labels_.size(); ++i)
    if (compareNoCase(labels_[i], label) == 0) return static_cast<int>(i);
  return -1;
}

// Does not look for an equal label. The lock covers a single call, so callers that pair Find with
// Add must keep the pair together themselves to avoid duplicates.
int VolLabelArray::Add(const std::string& label) {
  Lock guard(lock_);
  labels_.push_back(label);
  return static_cast<int>(labels_.size()) - 1;
}

// Returns a copy, because an Add on another thread may move the strings once the lock is released.
std::string VolLabelArray::GetAt(int index) const {
  Lock guard(lock_);
  return index >= 0 && index < static_cast<int>(labels_.size()) ? labels_[static_cast<std::size_t>(index)] : std::string();
}

int VolLabelArray::GetCount() const {
  Lock guard(lock_);
  return static_cast<int>(labels_.size());
}

void VolLabelArray::Serialize(CArchive& ar) {
  Lock guard(lock_);
  platform::SerializeStringArray(ar, labels_);
}

}  // namespace layoutdb
