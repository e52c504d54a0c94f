/*
 * Forwards the engine's calls to the data view; the two calls meant for the document go through
 * the view's document and do nothing when there is none.
 */
#include "apps/discforge/dataview/layout_view_link.h"

#include "apps/discforge/dataview/data_view.h"
#include "ui/core/document.h"

namespace discforge::dataview {

// The link holds the view by reference, so the view must outlive it.
void CDataViewLayoutLink::StopOptimizer() { view_.StopOptimizer(); }
layoutdb::Database* CDataViewLayoutLink::GetDatabase() const { return view_.GetDatabase(); }
layoutdb::Database* CDataViewLayoutLink::OpenLayoutDatabase() { return view_.OpenLayoutDatabase(); }
void CDataViewLayoutLink::SelectDirectory(layoutdb::DNode* dir) { view_.SelectDirectory(dir); }
bool CDataViewLayoutLink::SetCurrentDirectory(const std::string& path) { return view_.SetCurrentDirectory(path); }

int CDataViewLayoutLink::AddFiles(const std::vector<std::string>& paths) {
  // The arguments after the paths are fixed here, because the engine's interface offers no choice
  // of them.
  return view_.AddFiles(paths, false, nullptr, false);
}

void CDataViewLayoutLink::RemoveNode(layoutdb::AllNode* node, bool refreshList, bool checkEmpty) {
  view_.RemoveNode(node, refreshList, checkEmpty);
}

void CDataViewLayoutLink::RefreshFileList() { view_.RefreshFileList(); }

void CDataViewLayoutLink::SetModifiedFlag() {
  if (ui::CDocument* doc = view_.GetDocument()) doc->SetModifiedFlag();
}

void CDataViewLayoutLink::UpdateAllViews(long hint) {
  if (ui::CDocument* doc = view_.GetDocument()) doc->UpdateAllViews(nullptr, hint);
}

}  // namespace discforge::dataview
