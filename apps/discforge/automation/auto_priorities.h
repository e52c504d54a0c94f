#pragma once
// The priority families of a data layout: CAutoFilePriorities (the collection), CAutoFilePriority
// (one family) and their enumerator. A family object keeps the family's id and a weak reference
// to its layout (the root handle), so a deleted family or a reloaded layout answers 11041. UI
// thread only.
#include <cstdint>

#include "apps/discforge/automation/auto_view.h"
#include "model/database/weak_node.h"
#include "platform/automation/auto_enum.h"

namespace discforge::automation {

class CAutoFilePriority : public CAutoObject {
 public:
  CAutoFilePriority(Ref<CAutoView> view, layoutdb::Family* family);
  const char* className() const override { return "CAutoFilePriority"; }
  const DispatchMap& dispatchMap() const override;
  // The live family, else 11041; `change` stops the worker first, as a change of the layout does.
  layoutdb::Family* Check(bool change = false);
  // The family when it still exists, else nullptr.
  layoutdb::Family* family() const;

 private:
  Ref<CAutoView> view_;
  std::int32_t id_ = -1;
  layoutdb::WeakNode<layoutdb::DNode> layout_;  // the root of the family's layout
};

class CAutoFilePriorities : public CAutoObject, public EnumerableCollection {
 public:
  explicit CAutoFilePriorities(Ref<CAutoView> view) : view_(std::move(view)) {}
  const char* className() const override { return "CAutoFilePriorities"; }
  const DispatchMap& dispatchMap() const override;
  // The layout database, taken anew on every call; 11042 without one.
  layoutdb::Database& Check();
  // Exact name (letter case counts), lowest below-normal family first; nullptr when none.
  layoutdb::Family* FindFamily(const std::string& name);
  std::int32_t EnumCount() override;
  Ref<CAutoObject> EnumItem(std::int32_t n) override;

 private:
  Ref<CAutoView> view_;
};

}  // namespace discforge::automation
