/*
 * Turns one change of the layout into a record and later reverses it through the host, a single
 * time. Records of additions keep positions alone and are undone by selecting and removing.
 * Records of removals keep shared pointers, which go back into the model first and from there, by
 * position, into discforge. Positions are plain numbers, so a record fits only the layout its
 * change left behind.
 */
#include "apps/pcdforge/layout/layout_undo.h"

namespace photocd {

std::unique_ptr<CLayoutUndo> CLayoutUndo::Appended(int countBefore) {
  return std::unique_ptr<CLayoutUndo>(new CLayoutUndo(appended, countBefore, countBefore));
}

std::unique_ptr<CLayoutUndo> CLayoutUndo::Added(int first, int last) {
  return std::unique_ptr<CLayoutUndo>(new CLayoutUndo(added, first, last));
}

std::unique_ptr<CLayoutUndo> CLayoutUndo::Emptied(const CCDcat& layout) {
  std::unique_ptr<CLayoutUndo> r(new CLayoutUndo(emptied, 0, 0));
  r->snapshot_ = std::make_unique<CCDcat>();
  r->snapshot_->CopyFrom(layout);
  return r;
}

std::unique_ptr<CLayoutUndo> CLayoutUndo::Removed(const CCDcat& layout, int first, int last) {
  const int count = layout.ImageCount();
  if (last >= count) last = count - 1;
  // With 5 images, a range 3..9 becomes 3..4; a first of 5 leaves nothing to hold, and undoing
  // that record does nothing.
  if (first < 0 || first >= count || last < first) return std::unique_ptr<CLayoutUndo>(new CLayoutUndo(spent, 0, 0));
  std::unique_ptr<CLayoutUndo> r(new CLayoutUndo(removed, first, last));
  for (int i = first; i <= last; ++i) r->removed_.push_back(layout.ImageRef(i));
  return r;
}

void CLayoutUndo::putBack(CLayoutUndoHost& host, int first, int last) {
  // Images 2..4 get the flags 1, 0, 2; a single image is both first and last and gets 3.
  for (int i = first; i <= last; ++i) host.AddToDiscforge(i, (i == first ? 1 : 0) | (i == last ? 2 : 0));
}

int CLayoutUndo::Undo(CLayoutUndoHost& host) {
  if (kind_ == spent) return 0;
  const bool wasUndoing = host.SetUndoing(true);
  switch (kind_) {
    case appended:
      if (first_ == 0) {
        host.RemoveAll();
      } else {
        // With 3 images before the append, positions 0..2 stay and items 4 to the end go.
        host.SelectItems(first_ + 1, kToTheEnd);
        host.RemoveSelected();
      }
      break;
    case added:
      host.SelectItems(first_ + 1, last_ + 1);
      host.RemoveSelected();
      break;
    case emptied:
      if (snapshot_) {
        host.Layout().CopyFrom(*snapshot_);
        snapshot_.reset();
        host.UpdateAllViews();
        // Emptying the layout had started a new layout in discforge too.
        if (host.Layout().ImageCount() > 0) putBack(host, 0, host.Layout().ImageCount() - 1);
      }
      break;
    case removed:
      if (!removed_.empty()) {
        const int count = static_cast<int>(removed_.size());
        host.Layout().InsertImages(first_, removed_);
        removed_.clear();
        host.UpdateAllViews();
        host.SelectItems(first_ + 1, first_ + count);
        putBack(host, first_, first_ + count - 1);
      }
      break;
    default: break;
  }
  host.SetUndoing(wasUndoing);
  kind_ = spent;
  return 0;
}

void CLayoutUndo::Discard() {
  snapshot_.reset();
  removed_.clear();
  kind_ = spent;
}

}  // namespace photocd
