#pragma once
// The directory and file objects of a data layout: CAutoDir (one directory), CAutoDirs (a
// directory's subdirectories), CAutoFiles (a directory's files), CAutoFile (one file), and the
// enumerators of the two collections. They hold weak references to database handles: a handle
// that went (removed, its directory's file list released, the layout reloaded) answers 11001 for
// a directory and 11000 for a file, never a read of freed memory. UI thread only.
#include "apps/discforge/automation/auto_view.h"
#include "model/database/weak_node.h"
#include "platform/automation/auto_enum.h"

namespace discforge::automation {

class CAutoDir : public CAutoObject {
 public:
  CAutoDir(Ref<CAutoView> view, layoutdb::DNode* dir) : view_(std::move(view)), dir_(dir) {}
  const char* className() const override { return "CAutoDir"; }
  const DispatchMap& dispatchMap() const override;
  // The live directory (with the worker stopped), else 11001.
  layoutdb::DNode* Check();
  CAutoView& view() const { return *view_; }

 private:
  Ref<CAutoView> view_;
  layoutdb::WeakNode<layoutdb::DNode> dir_;
};

class CAutoDirs : public CAutoObject, public EnumerableCollection {
 public:
  CAutoDirs(Ref<CAutoView> view, layoutdb::DNode* dir) : view_(std::move(view)), dir_(dir) {}
  const char* className() const override { return "CAutoDirs"; }
  const DispatchMap& dispatchMap() const override;
  layoutdb::DNode* Check();
  std::int32_t EnumCount() override;
  Ref<CAutoObject> EnumItem(std::int32_t n) override;

 private:
  Ref<CAutoView> view_;
  layoutdb::WeakNode<layoutdb::DNode> dir_;
};

class CAutoFiles : public CAutoObject, public EnumerableCollection {
 public:
  CAutoFiles(Ref<CAutoView> view, layoutdb::DNode* dir) : view_(std::move(view)), dir_(dir) {}
  const char* className() const override { return "CAutoFiles"; }
  const DispatchMap& dispatchMap() const override;
  layoutdb::DNode* Check(bool stopOptimizer = true);
  std::int32_t EnumCount() override;
  Ref<CAutoObject> EnumItem(std::int32_t n) override;

 private:
  Ref<CAutoView> view_;
  layoutdb::WeakNode<layoutdb::DNode> dir_;
};

class CAutoFile : public CAutoObject {
 public:
  // Holds a use of the file's directory's file list while it lives, so that the view showing
  // another directory or refreshing its list does not take the handle from under a client.
  CAutoFile(Ref<CAutoView> view, layoutdb::FNode* file);
  ~CAutoFile() override;
  const char* className() const override { return "CAutoFile"; }
  const DispatchMap& dispatchMap() const override;
  // The live file, else 11000 (and the handle is dropped, so later calls fail at once).
  layoutdb::FNode* Check(bool stopOptimizer = true);
  CAutoView& view() const { return *view_; }

 private:
  Ref<CAutoView> view_;
  layoutdb::WeakNode<layoutdb::FNode> file_;
  layoutdb::WeakNode<layoutdb::DNode> held_;  // the directory whose file list this holds
};

}  // namespace discforge::automation
