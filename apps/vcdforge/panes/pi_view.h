#pragma once
// The play item view: every play item of the layout as a thumbnail, in the document's order. Adds
// play items from files, removes, copies, pastes and inspects them, and hands a play item dragged
// onto another pane to that pane. While the layout has no play items a cue card explains the view.
// UI thread only.
#include <QPointer>

#include <vector>

#include "apps/vcdforge/panes/cue_card.h"
#include "apps/vcdforge/panes/layout_list.h"
#include "platform/core/profile.h"

namespace vcdforge::panes {

class CPIView : public CLayoutList {
  Q_OBJECT

 public:
  // `profile` (may be null: cue cards on) holds "Settings"/"bCueCards".
  CPIView(CLayoutViews& views, const platform::Profile* profile, QWidget* parent = nullptr);

  void OnUpdate(LayoutPane* sender, long hint, void* hintObject) override;
  bool AcceptsDrop(QPoint) override { return true; }
  void DropPlayItem(int, QPoint) override {}  // dropping a play item back here changes nothing
  void PlayItemAdded(int index) override;

  QImage GetItemImage(int item) override;
  bool IsItemMarked(int, int) override { return false; }
  bool GetDropTarget(QWidget** target, int* rows, QPoint* point) override;
  void DropItems(QWidget* target, QPoint* point) override;

  CCueCardWnd* CueCard() const { return cueCard_; }
  // The play items Copy noted, as they are now; gone ones are dropped from the list.
  std::size_t CopiedCount() const { return copyList_.size(); }

 protected:
  int DropHint() const override { return 1; }
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void onAddItem();
  void onRemove();
  void onCopy();
  void onPaste();
  void onProperties();
  bool itemCommandsEnabled() const;
  // Forgets copied play items that the document no longer holds.
  void pruneCopyList();

  const platform::Profile* profile_;
  // The copied play items by identity: only compared with the document's, never followed, so a
  // removed item can neither be pasted nor reached.
  std::vector<const CPlayItem*> copyList_;
  QPointer<CCueCardWnd> cueCard_;
  int menuHit_ = 1;
};

}  // namespace vcdforge::panes
