#pragma once
// The one-step undo record of a Photo CD layout: images appended, images added at a range of
// positions, the whole layout emptied (a snapshot) or a range removed (the images held). Positions
// count from 0; the layout view's list items from 1. One thread (the UI).
#include <memory>
#include <vector>

#include "apps/pcdforge/layout/cdcat.h"

namespace photocd {

// What a record reaches when it is undone: the document and its layout view.
class CLayoutUndoHost {
 public:
  virtual ~CLayoutUndoHost() = default;
  virtual CCDcat& Layout() = 0;
  // Set while the record runs: removals then drop their images at once and make no new record.
  virtual bool SetUndoing(bool on) = 0;                       // answers the previous value
  virtual void RemoveAll() = 0;                               // the view's "Remove A&ll"
  virtual void SelectItems(int firstItem, int lastItem) = 0;  // 0xFFFF: to the end
  virtual void RemoveSelected() = 0;                          // the view's "&Remove Selected"
  virtual void UpdateAllViews() = 0;
  // Puts image `index` into discforge's layout; flags bit 0 first, bit 1 last of a batch.
  virtual void AddToDiscforge(int index, int flags) = 0;
};

inline constexpr int kToTheEnd = 0xFFFF;

class CLayoutUndo {
 public:
  enum Kind { spent = -1, appended = 1, added = 2, emptied = 3, removed = 4 };

  static std::unique_ptr<CLayoutUndo> Appended(int countBefore);
  static std::unique_ptr<CLayoutUndo> Added(int first, int last);
  // Shares the layout's objects; take it before the layout is emptied.
  static std::unique_ptr<CLayoutUndo> Emptied(const CCDcat& layout);
  // Holds the images first..last (last lowered to the end); spent when the range is empty.
  static std::unique_ptr<CLayoutUndo> Removed(const CCDcat& layout, int first, int last);

  // Carries the record out once; images given back to the layout are put back into discforge
  // too, so that the disc holds what the layout shows. Answers 0.
  int Undo(CLayoutUndoHost& host);
  // Lets go of what the record holds.
  void Discard();

  int GetKind() const { return kind_; }
  int First() const { return first_; }
  int Last() const { return last_; }

 private:
  CLayoutUndo(int kind, int first, int last) : kind_(kind), first_(first), last_(last) {}
  void putBack(CLayoutUndoHost& host, int first, int last);

  int kind_;
  int first_;
  int last_;
  std::unique_ptr<CCDcat> snapshot_;
  std::vector<ImagePtr> removed_;
};

}  // namespace photocd
