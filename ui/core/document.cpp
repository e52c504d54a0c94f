/*
 * Keeps the link between a document and its views in step on both sides: AddView and RemoveView
 * change the list and the view's back pointer together, and each destructor clears what the other
 * side holds. UpdateAllViews sends a change to the listed views through OnUpdate.
 */
#include "ui/core/document.h"

#include <algorithm>

namespace ui {

CDocument::~CDocument() {
  for (CView* v : views_) v->document_ = nullptr;
}

void CDocument::AddView(CView* view) {
  if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  // A view is in one list at a time. Left in the old list, it would have its new link cleared when
  // the old document is destroyed.
  if (view->document_ && view->document_ != this) view->document_->RemoveView(view);
  views_.push_back(view);
  view->document_ = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  views_.erase(it);
  view->document_ = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, long hint, platform::CObject* hintObject) {
  // A view may add or remove views while it updates; walk a copy and skip the gone ones.
  std::vector<CView*> copy = views_;
  for (CView* v : copy) {
    if (v == sender || std::find(views_.begin(), views_.end(), v) == views_.end()) continue;
    v->OnUpdate(sender, hint, hintObject);
  }
}

bool CDocument::OnNewDocument() {
  DeleteContents();
  SetModifiedFlag(false);
  path_.clear();
  return true;
}

CView::CView(QWidget* parent) : QWidget(parent) {}

CView::~CView() {
  if (document_) document_->RemoveView(this);
}

void CView::attachDocument(CDocument* doc) {
  if (doc)
    doc->AddView(this);
  else if (document_)
    document_->RemoveView(this);
}

void CView::OnUpdate(CView*, long, platform::CObject*) { update(); }

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

}  // namespace ui
