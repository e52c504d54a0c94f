#pragma once
// The "Data Files" view as the engine changes a layout through it (the CD Plus files and
// pictures): the document's disc is given one of these for its data view. UI thread.
#include "model/engine/data_layout_view.h"

namespace discforge::dataview {

class CDataView;

class CDataViewLayoutLink : public engine::DataLayoutView {
 public:
  explicit CDataViewLayoutLink(CDataView& view) : view_(view) {}

  void StopOptimizer() override;
  layoutdb::Database* GetDatabase() const override;
  layoutdb::Database* OpenLayoutDatabase() override;
  void SelectDirectory(layoutdb::DNode* dir) override;
  bool SetCurrentDirectory(const std::string& path) override;
  // Without the Adding... window: the engine adds its own temporary files.
  int AddFiles(const std::vector<std::string>& paths) override;
  void RemoveNode(layoutdb::AllNode* node, bool refreshList, bool checkEmpty) override;
  void RefreshFileList() override;
  void SetModifiedFlag() override;
  void UpdateAllViews(long hint) override;

 private:
  CDataView& view_;
};

}  // namespace discforge::dataview
