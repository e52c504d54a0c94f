/*
 * Shows one play list of the document as a list and turns commands, drops and drags into changes
 * of its playItems. The shown list is held twice, as seqIndex_ (its place in the document) and
 * seqId_ (its id); OnUpdate brings the two into line, and the other methods reach the list through
 * Sequence(), which goes by the id. List items count from 1 with 0 for no selection, while
 * playItems counts from 0, hence the many subtractions of one.
 */
#include "apps/vcdforge/panes/seq_view.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/pane_strings.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace vcdforge::panes {

using ui::CCmdUI;

CViewSeq::CViewSeq(CLayoutViews& views, QWidget* parent) : CLayoutList(views, parent) {
  setObjectName("sequence_view");
  onCommand(ID_ADD_ITEM, [this] { onAddItem(); });
  onCommand(ID_REMOVE, [this] { onRemove(); });
  onCommand(ID_PROPERTIES, [this] { onProperties(); });
  onUpdate(ID_REMOVE, [this](CCmdUI& ui) {
    int first, last;
    GetSelectedRange(first, last);
    // The box's focus counts too, since onRemove then deletes the whole sequence and needs no
    // selected entry.
    ui.Enable((Count() > 0 && first != 0) || boxHasFocus());
  });
  onUpdate(ID_PROPERTIES, [this](CCmdUI& ui) {
    int first, last;
    GetSelectedRange(first, last);
    ui.Enable(Count() > 0 && first != 0);
  });
  // "Play" of the menu is the main frame's: the clip of the selected entry.
  for (unsigned id : {ID_EDIT_COPY, ID_EDIT_PASTE}) onUpdate(id, [](CCmdUI& ui) { ui.Enable(false); });
}

CPSDPlayList* CViewSeq::Sequence() const {
  if (seqId_ == 0) return nullptr;
  // The cast also gives null when the id belongs to a list that is not a play list, so callers
  // must test the result.
  return dynamic_cast<CPSDPlayList*>(Doc().m_lists.GetAt(Doc().m_lists.FindListById(seqId_)));
}

bool CViewSeq::boxHasFocus() const { return box_ && box_->hasFocus(); }

// Rebuilds the box in name order. Each entry carries its list's index in the document as data,
// because a sorted row says nothing about that index. Signals are blocked so that clearing and
// filling do not pass for a choice by the user.
void CViewSeq::refillBox() {
  const CPSDListArray& lists = Doc().m_lists;
  QSignalBlocker block(box_);
  box_->setUpdatesEnabled(false);
  box_->clear();
  for (int i = 0; i < lists.GetSize(); ++i) {
    if (!dynamic_cast<CPSDPlayList*>(lists.GetAt(i))) continue;
    QString name = QString::fromStdString(lists.GetAt(i)->name);
    // Equal names go behind those already there: "b", "A", "a" end up as "A", "a", "b".
    int at = 0;
    while (at < box_->count() && QString::compare(box_->itemText(at), name, Qt::CaseInsensitive) <= 0) ++at;
    box_->insertItem(at, name, i);
  }
  int match = box_->findData(seqIndex_);
  if (match >= 0) {
    box_->setCurrentIndex(match);
  } else if (box_->count() > 0) {
    // No entry stands for seqIndex_, for example after the last list was removed while shown, so
    // the view goes back to list 0, the start sequence.
    seqIndex_ = 0;
    int found = box_->findText(QString::fromStdString(lists.GetListName(0)), Qt::MatchStartsWith);
    box_->setCurrentIndex(found >= 0 ? found : 0);
  }
  box_->setUpdatesEnabled(true);
}

void CViewSeq::OnUpdate(LayoutPane*, long hint, void* hintObject) {
  // Hint 0 and hints with bit 8 rebuild the view, so 9 passes here; other hints only repaint.
  if (hint != 0 && !(hint & 0x8)) {
    viewport()->update();
    return;
  }
  // The box belongs to the header and is fetched on each rebuild; without such a parent box_ keeps
  // what it had, and the code below copes with null.
  if (auto* head = dynamic_cast<CHeadSequence*>(parentWidget())) box_ = head->SequenceBox();
  const CPSDListArray& lists = Doc().m_lists;
  // Lists added or removed before the shown one move it: it is found again by its id.
  if (hintObject != this && seqId_ != 0)
    if (const int at = lists.FindListById(seqId_); at >= 0) seqIndex_ = at;
  if (hintObject != this && box_) refillBox();
  // The id now follows the index. After the shown list was removed, the index names the list that
  // moved into its place or the one refillBox fell back to; a list of another kind, or none,
  // leaves id 0 and an empty view.
  if (seqIndex_ < lists.GetSize()) {
    auto* seq = dynamic_cast<CPSDPlayList*>(lists.GetAt(seqIndex_));
    seqId_ = seq ? seq->listId : 0;
  } else if (hintObject != this) {
    seqId_ = 0;
  }
  CPSDPlayList* seq = Sequence();
  int n = seq ? static_cast<int>(seq->playItems.size()) : 0;
  ShowItems(n, imglist::ILS_DETAILROWS | imglist::ILS_NOCACHE);
  viewport()->update();
}

void CViewSeq::ShowSequence(int listIndex) {
  seqIndex_ = listIndex;
  // The box names the sequence shown, whoever chose it; it is refilled only for a list it lacks.
  if (box_) {
    if (const int entry = box_->findData(listIndex); entry >= 0) {
      QSignalBlocker block(box_);
      box_->setCurrentIndex(entry);
    } else {
      refillBox();
    }
  }
  // Passing itself as hint object tells OnUpdate that seqIndex_ is the new choice. Otherwise the
  // old seqId_ would be looked up and would put the index back.
  OnUpdate(this, 8, this);
}

void CViewSeq::RemoveEntries(int first, int count) {
  CPSDPlayList* seq = Sequence();
  if (!seq || count == 0 || first < 0 || first >= static_cast<int>(seq->playItems.size())) return;
  // Cut to what is there: with 5 entries, first 3 and count 4 remove the last 2.
  int n = std::min<int>(count, static_cast<int>(seq->playItems.size()) - first);
  seq->playItems.erase(seq->playItems.begin() + first, seq->playItems.begin() + first + n);
  Views().modified = true;
  Views().UpdateAllViews(nullptr, 8);
}

void CViewSeq::PlayItemAdded(int index) {
  if (CPSDPlayList* seq = Sequence()) seq->playItems.push_back(static_cast<std::uint16_t>(index));
}

void CViewSeq::DropPlayItem(int index, QPoint) {
  CPSDPlayList* seq = Sequence();
  if (!seq || index < 0 || index >= Doc().m_playItems.GetSize()) return;
  // An entry is just the play item's index in the document, so one item may stand in a sequence
  // several times. It goes to the end wherever it was dropped.
  seq->playItems.push_back(static_cast<std::uint16_t>(index));
  Views().modified = true;
  Views().UpdateAllViews(nullptr, 8);
}

QImage CViewSeq::GetItemImage(int item) {
  CPSDPlayList* seq = Sequence();
  if (!seq || item < 1 || item > static_cast<int>(seq->playItems.size())) return {};
  return PlayItemImage(seq->playItems[static_cast<std::size_t>(item - 1)]);
}

void CViewSeq::DrawItemDetail(QPainter& dc, int item, const QRect& rect) {
  CPSDPlayList* seq = Sequence();
  if (!seq || item < 1 || item > static_cast<int>(seq->playItems.size())) return;
  int index = seq->playItems[static_cast<std::size_t>(item - 1)];
  using ui::loadString;
  QStringList lines;
  lines << loadString(IDS_NAME) + ": " + QString::fromStdString(Doc().m_playItems.GetItemName(index));
  if (CVideoResource* res = Doc().GetItemResource(index)) {
    // The duration is in milliseconds: 125000 gives 2 minutes and 5 seconds.
    unsigned minutes = res->duration / 60000, seconds = (res->duration / 1000) % 60;
    lines << loadString(IDS_DURATION) + ": " +
                 QString::asprintf(loadString(IDS_DURATION_FORMAT).toUtf8().constData(), minutes, seconds);
    lines << loadString(IDS_SOURCE_FORMAT) + " " + QString::fromStdString(res->GetFormatText());
    QString path = QString::fromStdString(res->sourcePath);
    // Either separator may occur in the path, so the later one counts; with neither, both searches
    // give -1 and the whole path is shown.
    qsizetype cut = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    lines << loadString(IDS_SOURCE_FILE) + ": " + (cut >= 0 ? path.mid(cut + 1) : path);
  }
  dc.setPen(Qt::black);
  QFontMetrics fm(dc.font());
  int step = fm.height() + 2;
  int y = rect.top();
  for (const QString& line : lines) {
    // A line that would not fit in full ends the drawing. The 1 is added because QRect::bottom()
    // is top + height - 1.
    if (y + fm.height() > rect.bottom() + 1) break;
    dc.drawText(QPoint(rect.left(), y + fm.ascent()), line);
    y += step;
  }
}

bool CViewSeq::GetDropTarget(QWidget** target, int* rows, QPoint* point) {
  // Only x is tested: a drag above or below the list still belongs to this view, so that it can
  // scroll towards entries out of sight.
  if (point->x() > 0 && point->x() < viewport()->width()) {
    *target = this;
    *rows = DropScrollRows(QPoint(point->x(), point->y() + DragOffset().y()), DragBitmapSize());
    return true;
  }
  if (!*target) return false;
  LayoutPane* pane = CLayoutViews::PaneOf(*target);
  return pane && pane != this && pane->AcceptsDrop(viewport()->mapToGlobal(*point));
}

void CViewSeq::DropItems(QWidget* target, QPoint* point) {
  int first = Model().first();
  CPSDPlayList* seq = Sequence();
  if (!seq || first == 0) return;
  if (CLayoutViews::PaneOf(target) == this) {
    QPoint corner = viewport()->mapFromGlobal(*point) + DragOffset();
    int p = ItemAtDropPoint(corner, DragBitmapSize());
    // Both places leave the order as it is: with entry 3 dragged, p 3 and p 2 return, while p 1
    // calls MoveItem(2, 0).
    if (p == first || first - p == 1) return;
    int moved = seq->MoveItem(first - 1, p - 1);
    if (moved >= 0) {
      Views().modified = true;
      // MoveItem answers with the 0-based new place, and the selection follows the entry there.
      SetSelection(moved + 1, 0);
      viewport()->update();
    }
    return;
  }
  // Dropped outside: only the entry leaves the sequence, the play item stays in the document.
  RemoveEntries(first - 1, 1);
}

void CViewSeq::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return CLayoutList::mouseReleaseEvent(e);
  QPoint p = e->position().toPoint();
  // The item under the pointer is selected first, because the menu's commands act on the
  // selection.
  if (SelectAt(false, p.x(), p.y())) ShowItemMenu(e->globalPosition().toPoint());
}

void CViewSeq::onAddItem() {
  std::unique_ptr<SourceDrive> drive;
  bool added = false;
  for (const std::string& path : AskMediaFiles()) {
    // `drive` lives across the whole loop, so the files of one batch share it. A negative index
    // means that the file was not added, and the loop goes on with the next.
    int index = Doc().AddMediaFile(path, drive);
    if (index < 0) continue;
    if (CPSDPlayList* seq = Sequence()) seq->playItems.push_back(static_cast<std::uint16_t>(index));
    added = true;
  }
  if (added) {
    Views().UpdateAllViews(nullptr, 1);
    Views().modified = true;
  }
}

void CViewSeq::onRemove() {
  if (boxHasFocus()) return deleteSequence();
  int first, last;
  GetSelectedRange(first, last);
  // The range includes both ends: items 2 to 4 become RemoveEntries(1, 3).
  if (first > 0) RemoveEntries(first - 1, last - first + 1);
}

void CViewSeq::deleteSequence() {
  using namespace ui;
  if (!box_ || box_->currentIndex() < 0) return;
  // The index comes from the entry's data, not from its row, as the rows are sorted.
  int listIndex = box_->itemData(box_->currentIndex()).toInt();
  if (listIndex == 0) {
    messageBox(IDS_CANNOT_DELETE_SEQUENCE, {loadString(IDS_START_SEQUENCE_NAME)});
    return;
  }
  auto* list = dynamic_cast<CPSDPlayList*>(Doc().m_lists.GetAt(listIndex));
  if (!list) return;
  QString name = QString::fromStdString(list->name);
  if (messageBox(IDS_DELETE_SEQUENCE, {name}, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  // A list that something still refers to is kept, so that no reference is left pointing at a
  // missing id.
  if (Doc().m_lists.IsListReferenced(list->listId)) {
    messageBox(IDS_SEQUENCE_USED, {name});
    return;
  }
  // `gone` owns the list until the function returns, so it is still alive while OnUpdate moves the
  // view to another one.
  std::unique_ptr<CPSDList> gone = Doc().m_lists.RemoveList(list);
  Views().modified = true;
  OnUpdate(nullptr, 0, nullptr);
  box_->update();
}

void CViewSeq::onProperties() {
  int first, last;
  GetSelectedRange(first, last);
  CPSDPlayList* seq = Sequence();
  if (Count() > 0 && first > 0 && seq && first <= static_cast<int>(seq->playItems.size()))
    Doc().EditPlayItem(seq->playItems[static_cast<std::size_t>(first - 1)]);
}

}  // namespace vcdforge::panes
