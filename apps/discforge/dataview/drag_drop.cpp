/*
 * Runs drag and drop for the data view: drags of tree and list items, and drops of those items or
 * of file URIs. The view and both viewports pass their events through one event filter, which
 * turns a press and move into a drag and tracks the drop target. A node drag registers its nodes
 * as handles, offers them as a byte block and blocks until the drag ends, so the drop is handled
 * while the handles are still valid. Source and receiver share the started flag and the offered
 * data pointer, and with them a drop recognises its own drag. File drops go to a sink after the
 * drop event has returned.
 */
#include "apps/discforge/dataview/drag_drop.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/uri_list.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "platform/core/handle_table.h"
#include "ui/core/clock.h"

namespace discforge::dataview {

using layoutdb::AllNode;
using layoutdb::DNode;

namespace {

// A function-local static is built on first use, so a runner can be set even while other statics
// are still being initialised.
DragRunner& dragRunner() {
  static DragRunner runner;
  return runner;
}

constexpr char kUriList[] = "text/uri-list";
constexpr unsigned kMoveHere = ID_DATA_MOVE_HERE, kCopyHere = ID_DATA_COPY_HERE, kCancel = ID_DATA_DROP_CANCEL;

// Where a control draws an item's icon and label.
void itemRects(QTreeWidget* control, QTreeWidgetItem* item, QRect& icon, QRect& label) {
  // visualItemRect spans all columns of the row, so with several columns the cell is cut where
  // column 1 begins. With one column the 1 is added because QRect::right() is left + width - 1.
  const QRect cell = control->visualItemRect(item);
  const int right = control->columnCount() > 1 ? control->columnViewportPosition(1) : cell.right() + 1;
  // The style is asked for the two rectangles with an option filled the way a view's delegate
  // would fill it. Font, icon size and alignment all move the result, so they have to match what
  // the control paints.
  QStyleOptionViewItem opt;
  opt.initFrom(control->viewport());
  opt.rect = QRect(cell.left(), cell.top(), std::max(1, right - cell.left()), cell.height());
  opt.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
  opt.decorationSize = control->iconSize().isValid() ? control->iconSize() : QSize(16, 16);
  opt.icon = item->icon(0);
  opt.text = item->text(0);
  opt.font = control->font();
  opt.fontMetrics = control->fontMetrics();
  opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  opt.decorationAlignment = Qt::AlignCenter;
  opt.decorationPosition = QStyleOptionViewItem::Left;
  QStyle* style = control->style();
  icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, control);
  label = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, control);
  // The label as wide as its text, as a list control's label rectangle is.
  const int textWidth = control->fontMetrics().horizontalAdvance(item->text(0)) + 4;
  if (label.width() > textWidth) label.setWidth(textWidth);
}

}  // namespace

// Replaces the real drag for all later calls of runDrag. A runner that tests false brings
// QDrag::exec back.
void setDragRunner(DragRunner runner) { dragRunner() = std::move(runner); }

// Blocks until the drag is over. QDrag::exec runs an event loop of its own, so the view's drag and
// drop events arrive inside this call.
Qt::DropAction runDrag(QDrag& drag, Qt::DropActions allowed) {
  if (dragRunner()) return dragRunner()(drag, allowed);
  return drag.exec(allowed, Qt::MoveAction);
}

// ---- the block

void CNodeDragArray::AddNode(std::uint32_t handle, bool unique) {
  // A linear search, so adding n unique handles costs on the order of n² comparisons; in return
  // the handles keep the order in which they were added.
  if (unique && std::find(handles_.begin(), handles_.end(), handle) != handles_.end()) return;
  handles_.push_back(handle);
}

// Writes the count and then 4 bytes per handle, low byte first on any machine because the bytes
// are made by shifting. Two handles give 02 00 and 8 more bytes, 10 in all.
QByteArray CNodeDragArray::Store() const {
  QByteArray out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((v >> (8 * i)) & 0xFF));
  };
  const auto n = std::uint32_t(handles_.size());
  // The framework's count: a word, or 0xFFFF and a double word for a large one.
  if (n < 0xFFFF) {
    put(n, 2);
  } else {
    // A count of exactly 65535 takes this form too, since as a plain word it would read as the
    // marker: FF FF, then FF FF 00 00.
    put(0xFFFF, 2);
    put(n, 4);
  }
  for (std::uint32_t h : handles_) put(h, 4);
  return out;
}

// Reads what Store writes and returns nullopt for a block whose length and count disagree, so no
// handle is read past the end. An empty array, 00 00, loads as a valid one; nodesOf turns it down
// later.
std::optional<CNodeDragArray> CNodeDragArray::Load(const QByteArray& block) {
  const auto* b = reinterpret_cast<const unsigned char*>(block.constData());
  const std::size_t size = std::size_t(block.size());
  auto get = [b](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
  };
  if (size < 2) return std::nullopt;
  std::size_t at = 2;
  std::uint64_t n = get(0, 2);
  if (n == 0xFFFF) {
    if (size < 6) return std::nullopt;
    n = get(2, 4);
    at = 6;
  }
  // The size checks above guarantee at <= size, so the subtraction cannot wrap. A 10-byte block
  // with count 2 passes, (10 - 2) / 4 = 2; with 11 bytes the remainder is 1 and the block is
  // refused.
  if ((size - at) % 4 != 0 || (size - at) / 4 != n) return std::nullopt;
  CNodeDragArray out;
  for (; at < size; at += 4) out.handles_.push_back(get(at, 4));
  return out;
}

// Draws the rectangles as dotted frames on a transparent pixmap just large enough for them. They
// come relative to the cursor, so the cursor is at (0, 0) and its place in the pixmap is minus the
// top left corner: bounds starting at (-40, -8) give the hot spot (40, 8).
QPixmap CDragRectList::Render(QPoint& hotSpot) const {
  QRect bounds;
  for (const QRect& r : rects_) bounds |= r;
  // With nothing to draw, a single transparent pixel keeps the pixmap from being null, which a
  // painter could not open.
  if (bounds.isEmpty()) bounds = QRect(0, 0, 1, 1);
  QPixmap out(bounds.size());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height;
  // without the adjustment the right and bottom lines would fall outside the pixmap.
  for (const QRect& r : rects_) p.drawRect(r.translated(-bounds.topLeft()).adjusted(0, 0, -1, -1));
  hotSpot = -bounds.topLeft();
  return out;
}

void CDataDropSource::Press(const QPoint& at, Qt::MouseButton button, std::uint32_t tick) {
  press_ = at;
  pressed_ = button;
  pressTick_ = tick;
}

// Either enough distance or enough time since the press starts a drag. It is asked on mouse moves,
// so holding the button without moving starts nothing by itself.
bool CDataDropSource::OnBeginDrag(const QPoint& now, std::uint32_t tick) const {
  if (pressed_ == Qt::NoButton) return false;
  // The distance is the sum of both axes: 6 right and 4 down count as 10. The unsigned subtraction
  // survives a wrap of the tick counter: pressed at 0xFFFFFFF0 and now 0x10 gives 0x20.
  return (now - press_).manhattanLength() >= QApplication::startDragDistance() ||
         tick - pressTick_ >= std::uint32_t(QApplication::startDragTime());
}

// ---- the view's drag

CDataViewDrag::CDataViewDrag(CDataView* view) : QObject(view), view_(view) {
  // The view's tree and list must exist before this object is made, as their viewports get the
  // event filter here.
  view_->setAcceptDrops(true);
  for (QTreeWidget* control : {static_cast<QTreeWidget*>(view_->tree()), static_cast<QTreeWidget*>(view_->list())}) {
    // Drag events go to the view, which finds the control under the cursor itself.
    control->setAcceptDrops(false);
    control->viewport()->setAcceptDrops(false);
    control->viewport()->installEventFilter(this);
  }
  // A press on a selected row keeps the selection until the release: several rows can be dragged.
  view_->list()->setDragEnabled(true);
  view_->installEventFilter(this);
  scrollTimer_.setInterval(kScrollTickMs);
  connect(&scrollTimer_, &QTimer::timeout, this, &CDataViewDrag::OnScrollTick);
}

// runNodeDrag removes its handles when it finishes; this takes out whatever is still registered,
// so that the process-wide table keeps no entry for them.
CDataViewDrag::~CDataViewDrag() {
  for (std::uint32_t h : handles_) platform::HandleTable::process().remove(h);
}

// Returning true keeps an event from its widget. Drag events stop here, while presses and releases
// go on to the control so that its selection works as usual.
bool CDataViewDrag::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_) {
    switch (e->type()) {
      case QEvent::DragEnter: OnDragEnter(static_cast<QDragEnterEvent*>(e)); return true;
      case QEvent::DragMove: OnDragOver(static_cast<QDragMoveEvent*>(e)); return true;
      case QEvent::DragLeave: OnDragLeave(); return true;
      case QEvent::Drop: OnDrop(static_cast<QDropEvent*>(e)); return true;
      default: return false;
    }
  }
  QTreeWidget* tree = view_->tree();
  QTreeWidget* list = view_->list();
  const bool inTree = watched == tree->viewport();
  if (!inTree && watched != list->viewport()) return false;
  QTreeWidget* control = inTree ? tree : list;
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint at = m->position().toPoint();
      // A press on empty ground or with another button forgets the earlier press, so a following
      // move cannot start a drag from an old point.
      if ((m->button() == Qt::LeftButton || m->button() == Qt::RightButton) && control->itemAt(at))
        source_.Press(at, m->button(), ui::tickCount());
      else
        source_.Release();
      return false;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      // The button that was pressed must still be down. If its release went elsewhere, the move
      // passes through to the control.
      if (source_.button() == Qt::NoButton || !(m->buttons() & source_.button())) return false;
      // Moves below the threshold are swallowed, or the control would act on them itself, by
      // changing the selection or starting Qt's own drag.
      if (!source_.OnBeginDrag(m->position().toPoint(), ui::tickCount())) return true;
      // The drag takes the item under the press, not the one the cursor has reached since. The
      // press is forgotten first because the begin calls below block until the drag has ended.
      const QPoint at = source_.pressPoint();
      source_.Release();
      if (inTree)
        OnTreeBeginDrag(tree->itemAt(at), at);
      else
        OnListBeginDrag(at);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      // Decided before Release, which forgets the button.
      const bool menu = m->button() == Qt::RightButton && source_.button() == Qt::RightButton;
      source_.Release();
      // A right press that never became a drag is a click: the item's menu, once the control has
      // had its release.
      if (menu) {
        const QPoint at = m->position().toPoint();
        // Queued with the control as context: the signal goes out after this event is finished,
        // and not at all if the control is gone by then.
        QMetaObject::invokeMethod(
            control, [control, at] { emit control->customContextMenuRequested(at); }, Qt::QueuedConnection);
      }
      return false;
    }
    // X11 asks for the menu at the press, which would take the mouse from a right drag: the menu
    // comes at the release instead (above). The keyboard's menu key still asks at once.
    case QEvent::ContextMenu: return static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Mouse;
    default: return false;
  }
}

// A picture of the row's icon and label, with the hot spot where the cursor holds it: a press at
// (30, 45) on a picture starting at (4, 40) gives (26, 5). A row without an item gives a null
// pixmap, and the caller draws frames instead.
QPixmap CDataViewDrag::CreateRowDragImage(int row, const QPoint& at, QPoint& hotSpot) const {
  CDataListCtrl* list = view_->list();
  QTreeWidgetItem* item = list->topLevelItem(row);
  if (!item) return {};
  QRect icon, label;
  itemRects(list, item, icon, label);
  const QRect picture = icon | label;
  hotSpot = at - picture.topLeft();
  return list->viewport()->grab(picture);
}

QPixmap CDataViewDrag::CreateTreeDragImage(QTreeWidgetItem* item, const QPoint& at, QPoint& hotSpot) const {
  CDataTreeCtrl* tree = view_->tree();
  QRect icon, label;
  itemRects(tree, item, icon, label);
  // The picture is the label and the 16 pixels to its left. A label at x 40, 60 wide, gives a
  // picture at x 24, 76 wide.
  const QRect picture(label.left() - 16, label.top(), label.width() + 16, label.height());
  hotSpot = at - picture.topLeft();
  return tree->viewport()->grab(picture);
}

// Adds two rectangles per node, the icon's frame and a bar 2 pixels high at the label's middle,
// both relative to the press point as Render expects. Nodes without a row in the list are left
// out.
void CDataViewDrag::FillDragRects(CDragRectList& rects, const std::vector<AllNode*>& nodes, const QPoint& at) const {
  CDataListCtrl* list = view_->list();
  for (AllNode* n : nodes) {
    QTreeWidgetItem* item = list->topLevelItem(list->FindNodeRow(n));
    if (!item) continue;
    QRect icon, label;
    itemRects(list, item, icon, label);
    rects.Add(icon.translated(-at));
    rects.Add(QRect(label.left(), label.center().y(), label.width(), 2).translated(-at));
  }
}

// Nodes whose HasRO is true are dropped from the selection and the rest are dragged; if none
// remain there is no drag. A single row shows its own picture, several rows show frames.
bool CDataViewDrag::OnListBeginDrag(const QPoint& at) {
  CDataListCtrl* list = view_->list();
  std::vector<AllNode*> selected, nodes;
  list->GetSelectedNodes(selected);
  for (AllNode* n : selected)
    if (n && !n->HasRO()) nodes.push_back(n);
  if (nodes.empty()) return false;
  QPoint hotSpot = at;
  QPixmap image;
  if (nodes.size() == 1) image = CreateRowDragImage(list->FindNodeRow(nodes.front()), at, hotSpot);
  if (image.isNull()) {
    CDragRectList rects;
    FillDragRects(rects, nodes, at);
    image = rects.Render(hotSpot);
  }
  return runNodeDrag(nodes, image, hotSpot);
}

bool CDataViewDrag::OnTreeBeginDrag(QTreeWidgetItem* item, const QPoint& at) {
  DNode* dir = item ? view_->tree()->GetNodeOf(item) : nullptr;
  // The root, which has no parent, cannot be dragged, nor can a directory whose HasRO is true.
  if (!dir || !dir->GetParent() || dir->HasRO()) return false;
  QPoint hotSpot;
  const QPixmap image = CreateTreeDragImage(item, at, hotSpot);
  return runNodeDrag({dir}, image, hotSpot);
}

// Offers the nodes, runs the drag to its end and then undoes the setup. It returns false for a
// drag that was refused, cancelled or not started.
bool CDataViewDrag::runNodeDrag(const std::vector<AllNode*>& nodes, QPixmap image, const QPoint& hotSpot) {
  // The drag's event loop can deliver further mouse events; a second drag started there would
  // overwrite the state of the first.
  if (started_) return false;
  // File handles live in their directory's cache: it stays while the drag runs.
  DNode* cached = nullptr;
  // A single directory is kept cached, the parent of the last file found, so the files passed in
  // should share one directory.
  for (AllNode* n : nodes)
    if (n->GetType() == 'F' && n->GetParent()) cached = n->GetParent();
  if (cached) cached->CacheFiles(1);
  CNodeDragArray array;
  for (AllNode* n : nodes) {
    const std::uint32_t h = platform::HandleTable::process().add<AllNode>(n);
    handles_.insert(h);
    array.AddNode(h, true);
  }
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDataViewFormat), array.Store());
  // The drag takes ownership of the mime data. The QPointer turns null if the drag object is
  // destroyed while it runs, which the check before deleteLater relies on.
  QPointer<QDrag> drag = new QDrag(view_);
  drag->setMimeData(data);
  if (!image.isNull()) {
    drag->setPixmap(image);
    drag->setHotSpot(hotSpot);
  }
  // Both must be set before the drag runs: effectFor and nodesOf compare against them during the
  // call.
  started_ = true;
  offered_ = data;
  view_->ResetConflictModes();
  const Qt::DropAction result = runDrag(*drag, Qt::CopyAction | Qt::MoveAction);
  started_ = false;
  offered_ = nullptr;
  // Only now, with the drop handled inside runDrag, can the handles go; nodesOf would find nothing
  // if they were removed earlier. The directory's file cache is let go after them.
  for (std::uint32_t h : handles_) platform::HandleTable::process().remove(h);
  handles_.clear();
  if (cached) cached->CacheFiles(0);
  view_->ResetConflictModes();
  if (drag) drag->deleteLater();
  return result != Qt::IgnoreAction;
}

// ---- receiving

Qt::DropAction CDataViewDrag::effectFor(const QMimeData* data, Qt::KeyboardModifiers keys) const {
  if (!data) return Qt::IgnoreAction;
  // Files are copied whatever keys are held, and refused while no sink is set to take them.
  if (data->hasFormat(QString::fromLatin1(kUriList))) return filesSink_ ? Qt::CopyAction : Qt::IgnoreAction;
  // Node data counts only during this object's own drag and only if it is the very object that was
  // offered; a block of the same format from elsewhere is refused.
  if (started_ && data == offered_ && data->hasFormat(QString::fromLatin1(kDataViewFormat)))
    return keys & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction;
  return Qt::IgnoreAction;
}

// All or nothing: one handle that cannot be resolved refuses the whole drop, so a move or copy
// does not run on part of the selection.
std::optional<std::vector<AllNode*>> CDataViewDrag::nodesOf(const QMimeData* data) const {
  if (!started_ || !data || data != offered_) return std::nullopt;
  const auto array = CNodeDragArray::Load(data->data(QString::fromLatin1(kDataViewFormat)));
  if (!array || array->handles().empty()) return std::nullopt;
  std::vector<AllNode*> nodes;
  for (std::uint32_t h : array->handles()) {
    // The table serves the whole process, so a handle must first be one that this drag registered.
    AllNode* n = handles_.count(h) ? platform::HandleTable::process().get<AllNode>(h) : nullptr;
    if (!n) return std::nullopt;
    nodes.push_back(n);
  }
  return nodes;
}

// Works in global coordinates because each viewport has its own origin. Headers and scroll bars
// lie outside the viewports and give kNone, as does a hidden control.
CDataViewDrag::Control CDataViewDrag::ControlAt(const QPoint& global) const {
  QWidget* tree = view_->tree()->viewport();
  QWidget* list = view_->list()->viewport();
  if (tree->isVisible() && tree->rect().contains(tree->mapFromGlobal(global))) return kTree;
  if (list->isVisible() && list->rect().contains(list->mapFromGlobal(global))) return kList;
  return kNone;
}

void CDataViewDrag::OnDragEnter(QDragEnterEvent* e) {
  over_ = true;
  // Which button drags is noted at entry and consulted at the drop, where a right drag brings up
  // the menu.
  right_ = e->buttons() & Qt::RightButton;
  OnDragOver(e);
}

void CDataViewDrag::OnDragOver(QDragMoveEvent* e) {
  const Qt::DropAction effect = effectFor(e->mimeData(), e->modifiers());
  if (effect == Qt::IgnoreAction) {
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
    return;
  }
  over_ = true;
  trackPoint(e->position().toPoint());
  e->setDropAction(effect);
  e->accept();
}

// Finds the control under the cursor, scrolls it near an edge, updates the highlight and sets
// dropNode_. A drop passes scroll as false so that the rows do not shift under the cursor at the
// last moment.
void CDataViewDrag::trackPoint(const QPoint& viewPoint, bool scroll) {
  lastPoint_ = viewPoint;
  const QPoint global = view_->mapToGlobal(viewPoint);
  const Control now = ControlAt(global);
  // The control being left clears its own highlight; otherwise a lit row would remain in the tree
  // while the cursor is over the list.
  if (now != control_) {
    if (control_ == kTree) TreeDragLeave();
    if (control_ == kList) ListDragLeave();
  }
  control_ = now;
  bool inZone = false;
  if (now == kTree) {
    QWidget* port = view_->tree()->viewport();
    // Scrolling comes before the lookup, so the node found is the one under the cursor after the
    // rows have moved.
    inZone = scroll && scrollEdges(view_->tree(), port->mapFromGlobal(global), true);
    dropNode_ = TreeDragOver(port->mapFromGlobal(global));
  } else if (now == kList) {
    QWidget* port = view_->list()->viewport();
    inZone = scroll && scrollEdges(view_->list(), port->mapFromGlobal(global), view_->list()->details());
    dropNode_ = ListDragOver(port->mapFromGlobal(global));
  } else {
    dropNode_ = nullptr;
  }
  // Qt reports a drag only when the mouse moves: a cursor resting at an edge keeps scrolling.
  if (inZone && !scrollTimer_.isActive())
    scrollTimer_.start();
  else if (!inZone)
    scrollTimer_.stop();
}

void CDataViewDrag::OnScrollTick() {
  if (!over_) {
    scrollTimer_.stop();
    return;
  }
  // Replays the last position as if the mouse had moved, which scrolls one more step and picks the
  // new node under the cursor.
  trackPoint(lastPoint_);
}

// Scrolls one step per call and says whether the cursor is in an edge zone, even when the bar is
// already at its end. In report form the axes are independent, so a corner scrolls both ways.
bool CDataViewDrag::scrollEdges(QTreeWidget* control, const QPoint& at, bool report) {
  const QRect area = control->viewport()->rect();
  QScrollBar* h = control->horizontalScrollBar();
  QScrollBar* v = control->verticalScrollBar();
  bool zone = false;
  auto step = [&zone](QScrollBar* bar, bool forward) {
    zone = true;
    bar->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
  };
  if (report) {
    if (at.x() >= area.right() - kEdgeZone)
      step(h, true);
    else if (at.x() <= area.left() + kEdgeZone)
      step(h, false);
    if (at.y() >= area.bottom() - kEdgeZone)
      step(v, true);
    else if (at.y() <= area.top() + kEdgeZone)
      step(v, false);
  } else {
    // Names only: the list runs in one column, left goes back, right goes on.
    if (at.x() <= area.left() + kEdgeZone)
      step(v, false);
    else if (at.x() >= area.right() - kEdgeZone)
      step(v, true);
  }
  if (zone) control->viewport()->repaint();
  return zone;
}

// Colours the item through its data roles. Switching off stores empty values, which returns the
// item to the control's default colours, not to any colours it had before. A null item is
// accepted, as lookups by node may find none.
void CDataViewDrag::setHighlight(QTreeWidgetItem* item, bool on) {
  if (!item) return;
  QTreeWidget* control = item->treeWidget();
  const QPalette pal = control ? control->palette() : QPalette();
  for (int c = 0; c < (control ? control->columnCount() : 1); ++c) {
    item->setData(c, Qt::BackgroundRole, on ? QVariant(pal.brush(QPalette::Highlight)) : QVariant());
    item->setData(c, Qt::ForegroundRole, on ? QVariant(pal.brush(QPalette::HighlightedText)) : QVariant());
  }
}

DNode* CDataViewDrag::TreeDragOver(const QPoint& at) {
  CDataTreeCtrl* tree = view_->tree();
  QTreeWidgetItem* item = tree->itemAt(at);
  DNode* dir = item ? tree->GetNodeOf(item) : nullptr;
  // Repaints only when the directory changes. The old highlight must go first, because
  // TreeDragLeave works from treeLit_ and then clears it.
  if (dir != treeLit_) {
    TreeDragLeave();
    treeLit_ = dir;
    setHighlight(item, true);
  }
  // Over empty ground the drop goes to the selected directory.
  return dir ? dir : view_->GetSelectedDirectory();
}

void CDataViewDrag::TreeDragLeave() {
  // The item is looked up from the node again, since the row may have been rebuilt since it was
  // lit.
  if (treeLit_) setHighlight(view_->tree()->GetItemOf(treeLit_), false);
  treeLit_ = nullptr;
}

DNode* CDataViewDrag::ListDragOver(const QPoint& at) {
  CDataListCtrl* list = view_->list();
  QTreeWidgetItem* item = list->itemAt(at);
  AllNode* node = item ? list->GetItemNode(list->indexOfTopLevelItem(item)) : nullptr;
  // A file cannot receive a drop, so it counts as empty ground: no highlight, and the target is
  // the directory the list shows.
  if (node && node->GetType() != 'D') {
    node = nullptr;
    item = nullptr;
  }
  if (node != listLit_) {
    ListDragLeave();
    listLit_ = node;
    setHighlight(item, true);
  }
  return node ? static_cast<DNode*>(node) : list->shownDirectory();
}

void CDataViewDrag::ListDragLeave() {
  if (listLit_) {
    CDataListCtrl* list = view_->list();
    setHighlight(list->topLevelItem(list->FindNodeRow(listLit_)), false);
  }
  listLit_ = nullptr;
}

// Clears right_, dropNode_ and both lit nodes, so OnDrop and takeFiles must read what they need
// before this runs.
void CDataViewDrag::OnDragLeave() {
  right_ = false;
  TreeDragLeave();
  ListDragLeave();
  control_ = kNone;
  dropNode_ = nullptr;
  over_ = false;
  scrollTimer_.stop();
}

void CDataViewDrag::takeFiles(const QMimeData* data, const QPoint& viewPoint) {
  const QByteArray text = data->data(QString::fromLatin1(kUriList));
  const std::vector<std::string> paths = decodeUriList(std::string_view(text.constData(), std::size_t(text.size())));
  if (paths.empty() || !filesSink_) return;
  // Only the directory under the cursor; elsewhere the adder takes the selected one.
  DNode* target = treeLit_ ? treeLit_ : listLit_ ? static_cast<DNode*>(listLit_) : nullptr;
  view_->SetDropTarget(target);
  // Copied because OnDragLeave resets right_ before the queued call runs.
  const bool right = right_;
  const QPoint global = view_->mapToGlobal(viewPoint);
  // Taken once the drag has ended: the adder's questions do not run inside the drag loop.
  QMetaObject::invokeMethod(
      this,
      [this, paths, right, global] {
        // Tested again, as the sink may have been removed between the drop and this call.
        if (filesSink_) filesSink_(paths, right, global);
      },
      Qt::QueuedConnection);
}

// Files go to takeFiles, nodes to the view's MoveNodes or CopyNodes. The return value says whether
// the drop was accepted, and the event carries the action back to the drag's source.
bool CDataViewDrag::OnDrop(QDropEvent* e) {
  const QMimeData* data = e->mimeData();
  const QPoint at = e->position().toPoint();
  auto refuse = [e] {
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
    return false;
  };
  Qt::DropAction effect = effectFor(data, e->modifiers());
  if (effect == Qt::IgnoreAction) {
    OnDragLeave();
    return refuse();
  }
  over_ = true;
  scrollTimer_.stop();
  lastPoint_ = at;
  if (data->hasFormat(QString::fromLatin1(kUriList))) {
    // Brings the lit nodes up to date with the drop point; takeFiles chooses its target from them,
    // so it has to run before OnDragLeave.
    trackPoint(at, false);
    takeFiles(data, at);
    OnDragLeave();
    e->setDropAction(Qt::CopyAction);
    e->accept();
    return true;
  }
  // The drop node is the one of the last drag-over (Qt sends one at the drop point).
  DNode* target = dropNode_ ? dropNode_ : view_->GetSelectedDirectory();
  const bool right = right_;
  OnDragLeave();
  const auto nodes = nodesOf(data);
  if (!target || !nodes) return refuse();
  if (right) {
    QMenu menu(view_);
    menu.setObjectName(QStringLiteral("_dragdrop_"));
    QAction* move = menu.addAction(QStringLiteral("&Move Here"));
    move->setData(kMoveHere);
    QAction* copy = menu.addAction(QStringLiteral("&Copy Here"));
    copy->setData(kCopyHere);
    menu.addSeparator();
    menu.addAction(QStringLiteral("&Cancel"))->setData(kCancel);
    // The default entry follows the Ctrl key as it was at the drop: copy with it, move without.
    menu.setDefaultAction(effect == Qt::CopyAction ? copy : move);
    QAction* chosen = CDataView::runPopup(menu, view_->mapToGlobal(at));
    // Closing the menu without a choice counts as Cancel.
    const unsigned id = chosen ? chosen->data().toUInt() : kCancel;
    effect = id == kMoveHere ? Qt::MoveAction : id == kCopyHere ? Qt::CopyAction : Qt::IgnoreAction;
    if (effect == Qt::IgnoreAction) return refuse();
  }
  const bool done = effect == Qt::MoveAction ? view_->MoveNodes(target, *nodes) : view_->CopyNodes(target, *nodes);
  if (!done) return refuse();
  // Set after the work has succeeded, so a failed move or copy is reported to the source as
  // ignored.
  e->setDropAction(effect);
  e->accept();
  return true;
}

}  // namespace discforge::dataview
