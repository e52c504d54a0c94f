/*
 * Shows families as rows with a half-tone swatch and lets the user drag one to another place. A
 * press that the owner agrees to records the row in dragged_, a later mouse move turns it into a
 * drag, and the drop passes the row and its destination to the owner; the rows are not reordered
 * here. The drag handlers and the scroll timer share over_, lastPoint_ and scrollDir_, so a cursor
 * resting near an edge keeps scrolling. dragged_ has to stay set until the drag has returned,
 * because the drop reads it.
 */
#include "apps/discforge/dataview/family_list.h"

#include <QBitmap>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/drag_drop.h"
#include "ui/core/clock.h"

namespace discforge::dataview {

namespace {

constexpr int kFamilyRole = Qt::UserRole + 1;

// Red is the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
QColor colourOf(std::uint32_t bgr) { return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }

// Bitmap 116: the swatch's half-tone, one bit per pixel.
QBitmap swatchPattern() {
  // Alternating rows of 0x55 and 0xAA set every other pixel, shifted by one on each line, which
  // makes a checkerboard.
  static const uchar bits[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  return QBitmap::fromData(QSize(8, 8), bits, QImage::Format_MonoLSB);
}

// An entry shows its family's name as it stands: typed into a dialog's field, the row (and what a
// screen reader reads of it) follows at once.
class FamilyItem : public QListWidgetItem {
 public:
  // Passing the list to the base constructor appends the item, and the list then owns it. The
  // family is only pointed to and must outlive the row, since data() reads its name on each call.
  FamilyItem(CFamilyHelper* family, QListWidget* list) : QListWidgetItem(list), family_(family) {}
  QVariant data(int role) const override {
    if (role == kFamilyRole) return QVariant::fromValue<void*>(family_);
    if (family_ && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
      return QString::fromStdString(family_->name);
    return QListWidgetItem::data(role);
  }

 private:
  CFamilyHelper* family_;
};

}  // namespace

class FamilyDelegate : public QStyledItemDelegate {
 public:
  explicit FamilyDelegate(CFamilyList* list) : QStyledItemDelegate(list), list_(list) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Left margin, swatch, gap, text and right margin; the widths must be kept in step with the
    // rectangles in paint().
    return QSize(2 + 16 + 3 + option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2,
                 list_->entryHeight());
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    p->fillRect(r, selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
    const auto* family = static_cast<const CFamilyHelper*>(index.data(kFamilyRole).value<void*>());
    const QRect swatch(r.left() + 2, r.top() + 2, 16, std::max(1, r.height() - 4));
    p->fillRect(swatch, pal.brush(QPalette::Base));
    // The texture is a one-bit bitmap, so set bits take the family's colour and clear bits let the
    // base fill from the line above show through.
    if (family) p->fillRect(swatch, QBrush(colourOf(family->colour), list_->pattern_.texture()));
    p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text(swatch.right() + 3, r.top(), r.right() - swatch.right() - 3, r.height());
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      p->setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
      p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }

 private:
  CFamilyList* list_;
};

CFamilyList::CFamilyList(CFamilyListOwner* owner, QWidget* parent) : QListWidget(parent), owner_(owner) {
  setObjectName(QStringLiteral("CFamilyList"));
  setItemDelegate(new FamilyDelegate(this));
  // EntryAt divides by a single row height, so the rows must all be equally tall.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Per-item scrolling makes the scroll bar's value a row index, which EntryAt relies on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pattern_.setTexture(swatchPattern());
  // The list takes drags itself, not through the item view's own drop handling.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  scrollTimer_.setInterval(int(kScrollRepeatMs));
  connect(&scrollTimer_, &QTimer::timeout, this, [this] {
    // The timer ends itself on the first tick after the cursor has left the list or its edge zone.
    if (!over_ || scrollDir_ == 0) {
      scrollTimer_.stop();
      return;
    }
    AutoScroll(lastPoint_);
    // Scrolling moves other rows under a resting cursor, so the mark has to be worked out again
    // after each step.
    setMark(EntryAt(lastPoint_) >= 0 ? EntryAt(lastPoint_) : count());
  });
}

int CFamilyList::AddFamily(CFamilyHelper* family) { return row(new FamilyItem(family, this)); }

CFamilyHelper* CFamilyList::familyAt(int index) const {
  QListWidgetItem* it = item(index);
  return it ? static_cast<CFamilyHelper*>(it->data(kFamilyRole).value<void*>()) : nullptr;
}

int CFamilyList::entryHeight() const { return std::max(18, fontMetrics().height() + 4); }

int CFamilyList::EntryAt(const QPoint& at) const {
  if (at.y() < 0) return -1;
  // With rows 18 high and the list scrolled to row 3, y = 40 gives 3 + 2 = row 5. Space below the
  // last row gives -1.
  const int entry = verticalScrollBar()->value() + at.y() / entryHeight();
  return entry < count() ? entry : -1;
}

void CFamilyList::mousePressEvent(QMouseEvent* e) {
  // The drop target follows the drag-allowed flag.
  setAcceptDrops(dragAllowed_);
  viewport()->setAcceptDrops(dragAllowed_);
  const QPoint at = e->position().toPoint();
  const int entry = EntryAt(at);
  // The owner is asked before the base class handles the press, so it still sees the selection as
  // it was. Without an owner no drag can start.
  const bool agreed = entry >= 0 && owner_ && owner_->OnFamilyDragQuery(*this, entry);
  QListWidget::mousePressEvent(e);
  // Drops any press still pending, so that a refused row or another button cannot continue it.
  source_.Release();
  if (!agreed || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton)) return;
  setFocus();
  dragged_ = entry;
  source_.Press(at, e->button(), ui::tickCount());
}

void CFamilyList::mouseMoveEvent(QMouseEvent* e) {
  if (source_.button() == Qt::NoButton || !(e->buttons() & source_.button())) {
    QListWidget::mouseMoveEvent(e);
    return;
  }
  // Until the drag starts the entry stays as the press selected it.
  if (!source_.OnBeginDrag(e->position().toPoint(), ui::tickCount())) return;
  // The click is complete: the drag below runs without the list's own button handling.
  const Qt::MouseButton button = source_.button();
  source_.Release();
  // The base class saw the press, but the drag will swallow the real release. This made-up one
  // lets it finish its click handling.
  QMouseEvent release(QEvent::MouseButtonRelease, e->position(), e->globalPosition(), button, Qt::NoButton,
                      e->modifiers());
  QListWidget::mouseReleaseEvent(&release);
  right_ = button == Qt::RightButton;
  auto* data = new QMimeData;
  // The data is empty because the format serves only as a marker; the row that moves is kept in
  // dragged_.
  data->setData(QString::fromLatin1(kFamilyListFormat), QByteArray());
  // The drag object may already be gone when runDrag returns, which the QPointer shows.
  QPointer<QDrag> drag = new QDrag(this);
  drag->setMimeData(data);
  runDrag(*drag, Qt::MoveAction);
  if (drag) drag->deleteLater();
  // Cleared only now, as the drop is delivered while runDrag is still running.
  dragged_ = -1;
}

void CFamilyList::mouseReleaseEvent(QMouseEvent* e) {
  source_.Release();
  dragged_ = -1;
  QListWidget::mouseReleaseEvent(e);
}

void CFamilyList::OnDragEnter(QDragEnterEvent* e) {
  over_ = true;
  right_ = e->buttons() & Qt::RightButton;
  OnDragOver(e);
}

void CFamilyList::OnDragOver(QDragMoveEvent* e) {
  const QMimeData* data = e->mimeData();
  if (!data || !data->hasFormat(QString::fromLatin1(kFamilyListFormat))) {
    setMark(-1);
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
    return;
  }
  over_ = true;
  lastPoint_ = e->position().toPoint();
  AutoScroll(lastPoint_);
  const int entry = EntryAt(lastPoint_);
  // count() means "after the last row", while -1 hides the mark.
  setMark(entry >= 0 ? entry : count());
  if (scrollDir_ != 0 && !scrollTimer_.isActive()) scrollTimer_.start();
  e->setDropAction(Qt::MoveAction);
  e->accept();
}

void CFamilyList::OnDragLeave() {
  over_ = false;
  right_ = false;
  scrollDir_ = 0;
  scrollTimer_.stop();
  setMark(-1);
}

bool CFamilyList::OnDrop(QDropEvent* e) {
  const QMimeData* data = e->mimeData();
  auto refuse = [e] {
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
    return false;
  };
  // A drag that carries files is refused even if it also offers the family format.
  if (!data || data->hasFormat(QStringLiteral("text/uri-list"))) {
    OnDragLeave();
    return refuse();
  }
  // Only this list's own drag knows which entry moves.
  if (!(e->possibleActions() & Qt::MoveAction) || !data->hasFormat(QString::fromLatin1(kFamilyListFormat)) ||
      dragged_ < 0) {
    OnDragLeave();
    return refuse();
  }
  const int entry = EntryAt(e->position().toPoint());
  // Both numbers given to the owner count rows with the dragged one still in place. In a list of
  // four, a drop below the last row gives 4.
  const int before = entry >= 0 ? entry : count();
  // Read first, because OnDragLeave clears it.
  const bool over = over_;
  OnDragLeave();
  if (owner_) owner_->OnFamilyMove(*this, before, dragged_);
  if (!over) return refuse();
  e->setDropAction(Qt::MoveAction);
  e->accept();
  return true;
}

void CFamilyList::AutoScroll(const QPoint& at) {
  const int client = viewport()->height();
  // The edge zone is a third of a row, at least one pixel. With rows of 18 in a viewport of 200 it
  // is 6: y below 6 scrolls up, y from 194 scrolls down.
  const int zone = std::max(1, std::min(client, entryHeight()) / 3);
  QScrollBar* bar = verticalScrollBar();
  int dir = 0;
  if (at.y() < zone && bar->value() > 0)
    dir = -1;
  else if (at.y() >= client - zone && bar->value() < bar->maximum())
    dir = 1;
  if (dir == 0) {
    // Besides letting the timer stop, this makes the next entry into a zone scroll at once.
    scrollDir_ = 0;
    return;
  }
  const std::uint32_t now = ui::tickCount();
  // Drag moves and timer ticks both come through here, so the time check keeps them from adding up
  // to a faster scroll. A change of direction does not wait.
  if (dir == scrollDir_ && now - lastScroll_ <= kScrollRepeatMs) return;
  bar->triggerAction(dir < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
  scrollDir_ = dir;
  lastScroll_ = now;
}

void CFamilyList::setMark(int entry) {
  // Drag moves arrive often, and the viewport is repainted only when the mark really changes.
  if (entry == mark_) return;
  mark_ = entry;
  viewport()->update();
}

void CFamilyList::paintEvent(QPaintEvent* e) {
  QListWidget::paintEvent(e);
  if (mark_ < 0 || count() == 0) return;
  QPainter p(viewport());
  p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  // A mark equal to count() has no row of its own, so the line is drawn along the bottom of the
  // last one.
  const QRect r = mark_ < count() ? visualItemRect(item(mark_)) : visualItemRect(item(count() - 1));
  const int y = mark_ < count() ? r.top() : r.bottom();
  p.drawLine(0, y, viewport()->width() - 1, y);
}

}  // namespace discforge::dataview
