#pragma once
// The source-path tree (every source directory stored once, as a tree of path components) and the
// volume-label table (every source volume label stored once). File records hold only numbers.
//
// Source paths are native paths, split after each '/': "/home/u/data/" is the chain
// root -> "/" -> "home/" -> "u/" -> "data/". Names compare exactly (paths keep their case).
// The tree is used under the database's node lock; the label table has a lock of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/archive.h"
#include "platform/core/sync.h"

namespace layoutdb {

using platform::CArchive;
using platform::CObject;

class PathTree;

// One path component. Its children are kept as ids: their names live in their own elements
// (a tree of 100,000 files holds one element per file).
class PathTreeElement : public CObject {
  DECLARE_SERIAL(PathTreeElement)
 public:
  PathTreeElement() = default;
  PathTreeElement(const PathTree* tree, int parent, std::string name)
      : tree_(tree), parent_(parent), name_(std::move(name)) {}

  void AddChild(int id) { children_.push_back(id); }
  // Parent id, 32 bits; name; child count, 32 bits; then each child's id and name. Storing
  // needs the element to belong to a tree.
  void Serialize(CArchive& ar) override;

  int Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  // Children in the order they are stored.
  const std::vector<std::int32_t>& Children() const { return children_; }

 private:
  friend class PathTree;

  const PathTree* tree_ = nullptr;
  std::int32_t parent_ = -1;
  std::string name_;
  std::vector<std::int32_t> children_;
  // The children's names as read, until the tree has checked them against the children.
  std::unique_ptr<std::vector<std::string>> loadedNames_;
};

class PathTree : public CObject {
  DECLARE_SERIAL(PathTree)
 public:
  PathTree();

  // The element id of the path's last component; 0 (the root) for an empty path.
  int AddPath(const std::string& path);
  // Appends the names from the root's child down to `id` (nothing for ids below 1 or unknown).
  // The path of the element's parent is built once and kept.
  std::string& GetPath(int id, std::string& out) const;
  // The element that names the source folder of `id`: `id` itself when it ends in a separator or
  // hangs from the root, else its parent. -1 for unknown ids.
  int FolderOf(int id) const;
  // format != 0: the element count, 32 bits, then each element's own layout. format 0: the
  // elements as an object array of run-time-typed PathTreeElements. Loading checks the parent
  // and child links and throws CArchiveException when they do not form one tree.
  void SerializeElements(CArchive& ar, int format);
  void Serialize(CArchive& ar) override { SerializeElements(ar, 1); }

  int ElementCount() const { return static_cast<int>(elements_.size()); }
  const PathTreeElement& Element(int id) const { return *elements_[static_cast<std::size_t>(id)]; }

 private:
  void validate();

  const std::string& pathOf(int id) const;
  static bool namesFolder(const PathTreeElement& e);
  void noteFolder(int id);
  // The child of `parent` of exactly that name, -1 when none.
  int findChild(int parent, std::string_view name) const;
  // Enters `id` under its parent and name; false when the parent has a child of that name.
  bool enterChild(int id);
  void growLookup();

  struct Slot {
    std::int32_t id = -1;
    std::uint32_t hash = 0;
  };
  std::vector<std::unique_ptr<PathTreeElement>> elements_;
  // Every element but the root by (parent, name): open addressing, at most half full.
  std::vector<Slot> lookup_;
  std::size_t entered_ = 0;
  // Whole paths of the elements that were asked for as parents; elements never change, so
  // an entry stays true until the tree is replaced. pathIndex_ holds each element's place in
  // paths_ plus one, 0 for ids not built yet.
  mutable std::vector<std::int32_t> pathIndex_;
  mutable std::vector<std::string> paths_;
  std::vector<std::int32_t> folders_;  // FolderOf of each element
  std::string lastDir_;
  int lastDirElement_ = 0;
};

class VolLabelArray : public CObject {
  DECLARE_SERIAL(VolLabelArray)
 public:
  // Index of the first label equal without regard to case; -1 when absent.
  int Find(const std::string& label) const;
  int Add(const std::string& label);
  // The label at `index`; "" for an index that was never handed out.
  std::string GetAt(int index) const;
  int GetCount() const;
  // The framework's string array: a count, then each label.
  void Serialize(CArchive& ar) override;

 private:
  mutable platform::CriticalSection lock_;
  std::vector<std::string> labels_;  // guarded by lock_
};

}  // namespace layoutdb
