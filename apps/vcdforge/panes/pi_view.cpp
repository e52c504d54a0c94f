/*
 * Runs the list of play items: adding, removing, copying, pasting and dragging an item onto
 * another pane. List items count from 1, with 0 for none, while the document's array counts from
 * 0, so the methods convert whenever they cross over. Copying stores plain pointers to items the
 * document owns, which is why removed items have to be taken out of the copy list before a paste
 * looks at it.
 */
#include "apps/vcdforge/panes/pi_view.h"

#include <QMouseEvent>

#include <algorithm>

#include "apps/vcdforge/panes/pane_strings.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

using ui::CCmdUI;

CPIView::CPIView(CLayoutViews& views, const platform::Profile* profile, QWidget* parent)
    : CLayoutList(views, parent), profile_(profile) {
  setObjectName("play_item_view");
  onCommand(ID_ADD_ITEM, [this] { onAddItem(); });
  onCommand(ID_REMOVE, [this] { onRemove(); });
  onCommand(ID_EDIT_COPY, [this] { onCopy(); });
  onCommand(ID_EDIT_PASTE, [this] { onPaste(); });
  onCommand(ID_PROPERTIES, [this] { onProperties(); });
  // ID_PLAY gets its enabled state here but no handler in this constructor.
  for (unsigned id : {ID_REMOVE, ID_EDIT_COPY, ID_PROPERTIES, ID_PLAY})
    onUpdate(id, [this](CCmdUI& ui) { ui.Enable(itemCommandsEnabled()); });
  onUpdate(ID_EDIT_PASTE, [this](CCmdUI& ui) { ui.Enable(Count() > 0 && !copyList_.empty()); });
}

// menuHit_ is 0 while the menu is open over a spot without an item, which greys these commands.
bool CPIView::itemCommandsEnabled() const {
  int first, last;
  GetSelectedRange(first, last);
  return Count() > 0 && first != 0 && menuHit_ != 0;
}

void CPIView::OnUpdate(LayoutPane*, long hint, void*) {
  int n = Doc().m_playItems.GetSize();
  if ((hint & 0x1) || hint == 0) {
    ShowItems(n, imglist::ILS_NONUMBERS | imglist::ILS_NOCACHE);
    pruneCopyList();
  }
  viewport()->update();
  if (n > 0) {
    delete cueCard_.data();
  } else if (!cueCard_ && (!profile_ || profile_->GetProfileInt("Settings", "bCueCards", 1) != 0)) {
    cueCard_ = new CCueCardWnd(this, ui::loadString(IDS_CUE_PLAY_ITEMS));
    cueCard_->SetCornerColour(palette().color(QPalette::Button));
  }
}

void CPIView::PlayItemAdded(int index) {
  // A negative index means there is no current item, so of several dropped files the first one
  // added takes the place and later ones leave it alone.
  if (Doc().m_nCurrentItem < 0) {
    Doc().m_nCurrentItem = index;
    Views().CurrentItemChanged(index, this);
  }
}

QImage CPIView::GetItemImage(int item) { return PlayItemImage(item - 1); }

bool CPIView::GetDropTarget(QWidget** target, int*, QPoint* point) {
  if (!*target) return false;
  LayoutPane* pane = CLayoutViews::PaneOf(*target);
  if (!pane || pane == this) return false;
  // The point comes in viewport coordinates, whereas AcceptsDrop expects screen coordinates.
  return pane->AcceptsDrop(viewport()->mapToGlobal(*point));
}

void CPIView::DropItems(QWidget* target, QPoint* point) {
  LayoutPane* pane = CLayoutViews::PaneOf(target);
  int first, last;
  GetSelectedRange(first, last);
  // Just the first item of the selected range is handed over.
  if (pane && first > 0) pane->DropPlayItem(first - 1, *point);
}

void CPIView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return CLayoutList::mouseReleaseEvent(e);
  QPoint p = e->position().toPoint();
  menuHit_ = SelectAt(false, p.x(), p.y()) ? 1 : 0;
  ShowItemMenu(e->globalPosition().toPoint());
  // Back to 1, so that commands from outside this menu depend on the selection alone.
  menuHit_ = 1;
}

void CPIView::resizeEvent(QResizeEvent* e) {
  CLayoutList::resizeEvent(e);
  if (cueCard_) cueCard_->Reposition();
}

void CPIView::onAddItem() {
  // Declared outside the loop, so that what one AddMediaFile call leaves in it is there for the
  // next file; it is released on return.
  std::unique_ptr<SourceDrive> drive;
  bool added = false;
  for (const std::string& path : AskMediaFiles())
    if (Doc().AddMediaFile(path, drive) >= 0) added = true;
  if (added) {
    Views().UpdateAllViews(nullptr, 1);
    Views().modified = true;
  }
}

void CPIView::onRemove() {
  int first, last;
  GetSelectedRange(first, last);
  if (first == 0) return;
  using namespace ui;
  if (AfxMessageBox(IDS_DELETE_PLAY_ITEMS, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  bool deleted = false;
  // From the end, so that a removal does not shift the items still to come: for items 2 to 4 the
  // indexes are 3, 2, 1.
  for (int item = last; item >= first; --item) {
    int index = item - 1;
    // An item in use is reported and kept, and the loop goes on with the others.
    if (Doc().m_lists.IsPlayItemUsed(index)) {
      messageBox(IDS_PLAY_ITEM_USED, {QString::fromStdString(Doc().m_playItems.GetItemName(index))});
      continue;
    }
    std::unique_ptr<CPlayItem> gone = Doc().m_playItems.RemoveAt(index);
    if (!gone) continue;
    // `gone` destroys the item at the end of this pass, so its pointer has to leave the copy list
    // now.
    std::erase(copyList_, gone.get());
    Doc().m_lists.OnPlayItemRemoved(index);
    // Keeps the index within the array; when the last item goes it becomes -1, no current item.
    if (Doc().m_nCurrentItem >= Doc().m_playItems.GetSize()) Doc().m_nCurrentItem = Doc().m_playItems.GetSize() - 1;
    deleted = true;
  }
  if (deleted) {
    Views().modified = true;
    Views().UpdateAllViews(nullptr, 0);
  }
}

void CPIView::onCopy() {
  int first, last;
  GetSelectedRange(first, last);
  copyList_.clear();
  // An empty selection gives first = 0, which fails the test at once and leaves the copy list
  // empty.
  for (int item = first; item >= 1 && item <= last; ++item)
    if (const CPlayItem* p = Doc().m_playItems.GetAt(item - 1)) copyList_.push_back(p);
}

void CPIView::onPaste() {
  pruneCopyList();
  // Duplicates go to the end of the array, so the copied items keep their indexes meanwhile.
  std::vector<int> indexes;
  for (const CPlayItem* copied : copyList_)
    for (int i = 0; i < Doc().m_playItems.GetSize(); ++i)
      if (Doc().m_playItems.GetAt(i) == copied) indexes.push_back(i);
  bool added = false;
  for (int index : indexes)
    if (Doc().DuplicatePlayItem(index)) added = true;
  if (added) {
    Views().modified = true;
    OnUpdate(this, 0, nullptr);
  }
}

void CPIView::onProperties() {
  int first, last;
  GetSelectedRange(first, last);
  if (Count() > 0 && first > 0) Doc().EditPlayItem(first - 1);
}

// Compares addresses without following them, since a copied pointer may belong to an item already
// destroyed.
void CPIView::pruneCopyList() {
  std::erase_if(copyList_, [this](const CPlayItem* copied) {
    for (int i = 0; i < Doc().m_playItems.GetSize(); ++i)
      if (Doc().m_playItems.GetAt(i) == copied) return false;
    return true;
  });
}

}  // namespace vcdforge::panes
