#pragma once
// The source-path tree (every source directory stored once, as a tree of path components) and the
// volume-label table (every source volume label stored once). File records hold only numbers.
//
// Source paths are native paths, split after each '/': "/home/u/data/" is the chain
// root -> "/" -> "home/" -> "u/" -> "data/". Names compare exactly (paths keep their case).
// The tree is used under the database's node lock; the label table has a lock of its own.
#include <cstdint>
#include <memory>
#include <span>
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

// One path component as the archives of run-time-typed objects keep it. The tree stores through
// one of these per element and loads into them; it keeps its own elements side by side.
class PathTreeElement : public CObject {
  DECLARE_SERIAL(PathTreeElement)
 public:
  PathTreeElement() = default;

  // Parent id, 32 bits; name; child count, 32 bits; then each child's id and name. Storing
  // writes the element `id_` of `tree_`; loading keeps what it read for the tree to take.
  void Serialize(CArchive& ar) override;

 private:
  friend class PathTree;
  struct Loaded {
    std::int32_t parent = -1;
    std::string name;
    std::vector<std::pair<std::int32_t, std::string>> children;
  };

  const PathTree* tree_ = nullptr;
  int id_ = 0;
  std::unique_ptr<Loaded> loaded_;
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
  // Parent and name of each element of `ids` (-1 and "" for unknown ids), appended. The elements
  // of a run of files lie all over the tree: their memory is asked for ahead, all at once.
  void Leaves(std::span<const std::int32_t> ids, std::vector<std::int32_t>& parents,
              std::vector<std::string>& names) const;
  // The element that names the source folder of `id`: `id` itself when it ends in a separator or
  // hangs from the root, else its parent. -1 for unknown ids.
  int FolderOf(int id) const;
  // format != 0: the element count, 32 bits, then each element's own layout. format 0: the
  // elements as an object array of run-time-typed PathTreeElements. Loading checks the parent
  // and child links and throws CArchiveException when they do not form one tree.
  void SerializeElements(CArchive& ar, int format);
  void Serialize(CArchive& ar) override { SerializeElements(ar, 1); }

  int ElementCount() const { return static_cast<int>(parents_.size()); }
  int Parent(int id) const { return parents_[static_cast<std::size_t>(id)]; }
  std::string_view Name(int id) const {
    const auto at = static_cast<std::size_t>(id);
    return std::string_view(names_).substr(nameAt_[at], nameAt_[at + 1] - nameAt_[at]);
  }

 private:
  friend class PathTreeElement;

  // Appends an element without links; its id.
  int append(int parent, std::string_view name);
  void linkChild(int parent, int child);
  void storeElement(CArchive& ar, int id) const;
  // Takes the loaded elements and checks that they form one tree.
  void take(std::vector<PathTreeElement::Loaded>& loaded);
  void clear();
  void dropElements();  // every element gone, the root too

  const std::string& pathOf(int id) const;
  bool namesFolder(int id) const;
  // The child of `parent` of exactly that name, -1 when none.
  int findChild(int parent, std::string_view name) const;
  // Enters `id` under its parent and name; false when the parent has a child of that name.
  bool enterChild(int id);
  void enterUnentered();
  void growLookup();

  struct Slot {
    std::int32_t id = -1;
    std::uint32_t hash = 0;
  };
  // The elements side by side (a tree of 100,000 files holds one element per file): parent,
  // name (names_ from nameAt_[id] to nameAt_[id + 1]) and the children in their stored order.
  std::vector<std::int32_t> parents_;
  std::vector<std::uint32_t> nameAt_;
  std::string names_;
  std::vector<std::int32_t> firstChild_, lastChild_, nextSibling_;
  std::vector<std::int32_t> folders_;  // FolderOf of each element
  // Every element but the root and those in unentered_ by (parent, name): open addressing, at
  // most half full. A source folder's files mostly arrive in name order, each after every child
  // its parent has: such a one cannot be there already and is entered only when a look-up needs
  // the table (a tree that is only added to never does).
  std::vector<Slot> lookup_;
  std::size_t entered_ = 0;
  std::vector<std::uint8_t> inOrder_;  // whether each element's children are in strictly rising name order
  std::vector<std::int32_t> unentered_;
  // Whole paths of the elements that were asked for as parents; elements never change, so
  // an entry stays true until the tree is replaced. pathIndex_ holds each element's place in
  // paths_ plus one, 0 for ids not built yet.
  mutable std::vector<std::int32_t> pathIndex_;
  mutable std::vector<std::string> paths_;
  std::string lastDir_;
  int lastDirElement_ = 0;
  // The objects an archive of run-time-typed objects stores, one per element. The archive knows
  // them by address until it is done, so they live as long as the tree.
  std::vector<PathTreeElement> storeProxies_;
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
  mutable int lastFound_ = -1;       // guarded by lock_
};

}  // namespace layoutdb
