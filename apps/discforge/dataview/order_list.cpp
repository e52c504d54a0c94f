/*
 * Draws the files of the ordering view's right pane and turns mouse presses there into selection,
 * drags and menus. The pane passes files to the list, which keeps just a handle and a record
 * number per row; the delegate, the accessible text and the width measuring read the rest from the
 * handle when it is needed. Header and rows take their column starts from orderColumns, and the
 * list's horizontal scroll bar drives the header's offset. Handles can go stale when the family
 * reloads, so painting first asks the host about the family, and a press has stale rows refreshed
 * before it looks for a row. A list without a host shows two columns and starts no drags.
 */
#include "apps/discforge/dataview/order_list.h"

#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/dataview/order_bitmaps.h"
#include "model/common/intl_formats.h"
#include "model/database/family.h"
#include "model/database/node.h"
#include "ui/core/strings.h"

namespace discforge::dataview {

using layoutdb::FNode;

namespace {

// The handle travels as a void pointer, so it must be read back as exactly that and then cast, as
// FileAt does.
constexpr int kOrderFileRole = Qt::UserRole + 1;
// Kept as a plain number so that a selection can be matched again without touching a handle that
// may be retired.
constexpr int kOrderRecordRole = Qt::UserRole + 2;

// A fixed file shows its LBN padded with zeros to 8 digits, so 1234 reads "00001234"; any other
// shows its sequence number padded with spaces to 6 places, so 7 reads as five spaces and "7".
QString numberText(const FNode* f, int number) {
  if (f->IsFixed()) return QString::asprintf("%08d", int(f->GetLBN()));
  return QString::asprintf("%6d", number);
}

// A name of 12 characters is shown whole; one of 13 becomes its first 12 and three dots, 15 in
// all, which is the number of "X" widths orderColumns gives this column.
QString nameText(const FNode* f) {
  const QString name = QString::fromStdString(f->GetName());
  return name.size() > 12 ? name.left(12) + QStringLiteral("...") : name;
}

// A row: the file handle, and for a screen reader the texts the row shows, as they stand now.
class OrderRowItem : public QListWidgetItem {
 public:
  explicit OrderRowItem(FNode* file) {
    setData(kOrderFileRole, QVariant::fromValue<void*>(file));
    setData(kOrderRecordRole, file ? file->GetRecordNumber() : -1);
  }
  // The accessible text is built on each request, since a row's number depends on its present
  // position. Trimming removes the padding that numberText adds. An item that is in no list has no
  // row number and gives an empty value.
  QVariant data(int role) const override {
    if (role != Qt::AccessibleTextRole) return QListWidgetItem::data(role);
    auto* list = qobject_cast<COrderList*>(listWidget());
    if (!list) return {};
    QStringList texts = list->RowTexts(list->row(this));
    for (QString& t : texts) t = t.trimmed();
    return texts.join(QLatin1Char('\t'));
  }
};

}  // namespace

QFont orderListFont() {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(10);
  f.setWeight(QFont::Normal);
  return f;
}

// Each start is the one before it plus the column's width in "X" and a gap of 10 pixels. With an
// "X" 8 pixels wide the starts are 0, 20, 110, 240, 346, 436 and 526. Column 0 holds the icon; the
// last column has no width of its own, so Fill measures its texts.
std::array<int, 7> orderColumns(const QFontMetrics& fm) {
  std::array<int, 7> x{};
  x[0] = 0;
  x[1] = 20;
  const int k[5] = {10, 15, 12, 10, 10};
  for (int c = 1; c <= 5; ++c)
    x[std::size_t(c + 1)] = x[std::size_t(c)] + fm.horizontalAdvance(QString(k[c - 1], QLatin1Char('X'))) + 10;
  return x;
}

// ---- rows

class OrderRowDelegate : public QStyledItemDelegate {
 public:
  explicit OrderRowDelegate(COrderList* list) : QStyledItemDelegate(list), list_(list) {}

  // The width is at least the viewport's, so the highlight of a selected row fills the pane even
  // when all texts are short.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(std::max(list_->extent_, list_->viewport()->width()), list_->rowHeight());
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto* file = static_cast<FNode*>(index.data(kOrderFileRole).value<void*>());
    if (!file || index.row() < 0) return;
    // This check must come before any call on the file: while the family awaits a reload its
    // handles may be retired. The row is left undrawn and a refresh is requested instead.
    if (OrderListHost* view = list_->view()) {
      layoutdb::Family* family = view->selectedFamily();
      if (!family || family->IsReloadTime()) {
        view->RequestRefresh();
        return;
      }
    }
    p->save();
    p->setFont(list_->font_);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = list_->palette();
    const QColor back = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    const QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QRect row = option.rect;
    p->fillRect(row, back);
    // The strip holds two 16-pixel icons side by side, the one for fixed files on the right.
    p->drawPixmap(row.left() + 1, row.top() + 1, list_->icons_, file->IsFixed() ? 16 : 0, 0, 16, 16);
    p->setPen(text);
    const auto x = list_->columns();
    const QStringList texts = list_->RowTexts(index.row());
    // Both the column start and the right limit count from the row's left edge, which is negative
    // once the list is scrolled sideways.
    auto cell = [&](int c, int right) {
      return QRect(row.left() + x[std::size_t(c)], row.top() + 1, right - x[std::size_t(c)], row.height() - 2);
    };
    const int rowRight = row.width();
    p->setClipRect(cell(1, rowRight));
    p->drawText(cell(1, rowRight), Qt::AlignLeft | Qt::AlignVCenter, texts[0]);
    p->setClipRect(cell(2, rowRight));
    p->drawText(cell(2, rowRight), Qt::AlignLeft | Qt::AlignVCenter, texts[1]);
    // Without details RowTexts returns two texts only, so indexing further would run past the end.
    if (list_->details()) {
      // The size is set flush right and ends 10 pixels before the date column, the gap that
      // orderColumns added.
      p->setClipRect(cell(3, x[4] - 10));
      p->drawText(cell(3, x[4] - 10), Qt::AlignRight | Qt::AlignVCenter, texts[2]);
      p->setClipRect(cell(4, rowRight));
      p->drawText(cell(4, rowRight), Qt::AlignLeft | Qt::AlignVCenter, texts[3]);
      p->setClipRect(cell(5, rowRight));
      p->drawText(cell(5, rowRight), Qt::AlignLeft | Qt::AlignVCenter, texts[4]);
      p->setClipping(false);
      // The rectangle grows to the measured path plus 5 pixels, because drawText cuts text at its
      // rectangle.
      p->drawText(cell(6, std::max(rowRight, x[6] + QFontMetrics(list_->font_).horizontalAdvance(texts[5]) + 5)),
                  Qt::AlignLeft | Qt::AlignVCenter, texts[5]);
    }
    p->restore();
  }

 private:
  COrderList* list_;
};

COrderList::COrderList(OrderListHost* view, QWidget* parent)
    : QListWidget(parent), view_(view), font_(orderListFont()) {
  setObjectName(QStringLiteral("1"));
  setFont(font_);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // One size hint serves for all rows, which holds because the delegate's hint ignores the index.
  setUniformItemSizes(true);
  // The scroll bar's value is then an offset in pixels, the unit by which the header shifts its
  // titles.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFrameShape(QFrame::NoFrame);
  setDragEnabled(false);
  setItemDelegate(new OrderRowDelegate(this));
  ReloadIcons();
}

// The strip is made for the present base colour and cached, so after a palette change the old one
// stays until this runs again.
void COrderList::ReloadIcons() { icons_ = orderListIcons(palette().color(QPalette::Base)); }

std::array<int, 7> COrderList::columns() const { return orderColumns(QFontMetrics(font_)); }

// The minimum of 18 leaves one pixel above and below the 16-pixel icon. Hit testing divides by
// this height, so it must stay equal to the height in the delegate's size hint.
int COrderList::rowHeight() const { return std::max(18, QFontMetrics(font_).height() + 2); }

FNode* COrderList::FileAt(int row) const {
  QListWidgetItem* it = item(row);
  return it ? static_cast<FNode*>(it->data(kOrderFileRole).value<void*>()) : nullptr;
}

// The extent only grows here; a narrower set of files keeps the earlier width until ResetExtent.
// The new layout is needed because the delegate's size hint depends on the extent.
void COrderList::updateExtent(int width) {
  if (width <= extent_) return;
  extent_ = width;
  doItemsLayout();
}

// Rows are appended, so a caller that wants a fresh list clears it first; firstNumber then counts
// from row 0 of the whole list. With details on, the handles must not be null, since each is asked
// for its source path to find the widest row.
void COrderList::Fill(const std::vector<FNode*>& files, int firstNumber) {
  firstNumber_ = firstNumber;
  const QFontMetrics fm(font_);
  const auto x = columns();
  int widest = 0;
  for (FNode* f : files) {
    addItem(new OrderRowItem(f));
    if (details()) {
      std::string source;
      f->GetSourcePath(source);
      widest = std::max(widest, x[6] + fm.horizontalAdvance(QString::fromStdString(source)) + 5);
    }
  }
  updateExtent(widest);
}

// The order of the texts is fixed: the delegate indexes them by position. The number is the first
// number plus the row, so row 2 of a list starting at 5 shows 7. A missing row or a null handle
// gives an empty list.
QStringList COrderList::RowTexts(int row) const {
  FNode* f = FileAt(row);
  if (!f) return {};
  QStringList out{numberText(f, firstNumber_ + row), nameText(f)};
  if (!details()) return out;
  out << QString::asprintf("%ld", long(f->GetSize()));
  const std::time_t t = std::time_t(f->GetTime());
  if (intl_) {
    out << QString::fromStdString(intl_->FormatDate(t)) << QString::fromStdString(intl_->FormatTime(t));
  } else {
    const common::CIntlFormats local;
    out << QString::fromStdString(local.FormatDate(t)) << QString::fromStdString(local.FormatTime(t));
  }
  std::string source;
  f->GetSourcePath(source);
  out << QString::fromStdString(source);
  return out;
}

// Only the height counts, so a point to the right of the text still hits its row. The sum takes
// the top row to start at the viewport's upper edge: with rows of 18 pixels and row 5 on top, y 40
// gives 5 + 2 = 7. A y above the viewport counts as 0, and one below the last row gives -1.
int COrderList::ItemFromPoint(const QPoint& p) const {
  if (count() == 0) return -1;
  const int top = indexAt(QPoint(0, 0)).isValid() ? indexAt(QPoint(0, 0)).row() : 0;
  const int row = top + std::max(p.y(), 0) / rowHeight();
  return row < count() ? row : -1;
}

std::vector<int> COrderList::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) rows.push_back(i);
  return rows;
}

// The current row is recorded apart from the selected ones, because it need not be selected.
COrderList::Choice COrderList::ChosenRecords() const {
  Choice choice;
  for (int i = 0; i < count(); ++i)
    if (item(i)->isSelected()) choice.records.push_back(item(i)->data(kOrderRecordRole).toInt());
  if (QListWidgetItem* it = currentItem()) choice.current = it->data(kOrderRecordRole).toInt();
  return choice;
}

// An empty choice leaves the selection as it is. Otherwise the selection is made to match: rows
// whose record is not in the choice are deselected, and records that no longer have a row are
// passed over.
void COrderList::SelectRecords(const Choice& choice) {
  if (choice.records.empty() && choice.current < 0) return;
  for (int i = 0; i < count(); ++i) {
    const int record = item(i)->data(kOrderRecordRole).toInt();
    // NoUpdate moves the current row alone; the default would change the selection as well.
    if (record == choice.current) setCurrentItem(item(i), QItemSelectionModel::NoUpdate);
    item(i)->setSelected(std::find(choice.records.begin(), choice.records.end(), record) != choice.records.end());
  }
  viewport()->update();
}

// Handles are matched by position, so the files must come in the order of the rows. The count is
// checked before anything changes, and the items themselves stay, which is what keeps the
// selection.
bool COrderList::ReplaceFiles(const std::vector<FNode*>& files) {
  if (int(files.size()) != count()) return false;
  for (int i = 0; i < count(); ++i) {
    FNode* f = files[std::size_t(i)];
    item(i)->setData(kOrderFileRole, QVariant::fromValue<void*>(f));
    item(i)->setData(kOrderRecordRole, f ? f->GetRecordNumber() : -1);
  }
  return true;
}

void COrderList::RedrawRows() {
  for (int i = 0; i < count(); ++i) {
    const bool sel = item(i)->isSelected();
    FNode* f = FileAt(i);
    // takeItem hands ownership to the caller, hence the delete. The handle and the selected state
    // are read beforehand, and the new item goes in at the same index, so the loop's count still
    // holds.
    delete takeItem(i);
    auto* it = new OrderRowItem(f);
    insertItem(i, it);
    it->setSelected(sel);
  }
}

void COrderList::ShowInsertionMark(std::optional<QPoint> globalPoint) {
  if (!globalPoint) {
    markShown_ = false;
    insertionRow_ = -1;
    viewport()->update();
    return;
  }
  // A row of -1 with the mark shown means the place after the last file; paintEvent then draws the
  // line under the last row.
  const int row = ItemFromPoint(viewport()->mapFromGlobal(*globalPoint));
  markShown_ = true;
  if (row != insertionRow_) {
    insertionRow_ = row;
    viewport()->update();
  }
}

// Takes at most one step per call, so the caller must keep calling while the pointer rests at an
// edge. The edge zone is a third of a row, 6 pixels for a row of 18, or a third of the viewport if
// that is lower than one row.
void COrderList::AutoScroll(const QPoint& globalPoint) {
  const QPoint p = viewport()->mapFromGlobal(globalPoint);
  const int h = viewport()->height();
  const int zone = h < rowHeight() ? h / 3 : rowHeight() / 3;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  auto step = [&](int direction) {
    // The first step in a direction is taken at once; further ones wait until more than 40 ms have
    // passed since the last.
    if (scrollDirection_ != direction || now - lastScroll_ > 40) {
      verticalScrollBar()->setValue(verticalScrollBar()->value() + direction);
      scrollDirection_ = direction;
      lastScroll_ = now;
    }
  };
  if (p.y() < zone && verticalScrollBar()->value() > 0) {
    step(-1);
  } else if (p.y() >= h - zone && ItemFromPoint(QPoint(0, h - 1)) > 0) {
    step(1);
  } else {
    scrollDirection_ = 0;
    lastScroll_ = 0;
  }
}

void COrderList::paintEvent(QPaintEvent* e) {
  QListWidget::paintEvent(e);
  // The mark is drawn after the rows so that it lies over them; an empty list has no row to place
  // it by.
  if (!markShown_ || count() == 0) return;
  // The dotted line along the top of the insertion row, or the bottom of the last row.
  int y;
  if (insertionRow_ >= 0 && insertionRow_ < count())
    y = visualItemRect(item(insertionRow_)).top();
  else
    y = visualItemRect(item(count() - 1)).bottom();
  QPainter p(viewport());
  p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  p.drawLine(0, y, viewport()->width(), y);
}

// The base class handlers are called by name, since the overrides here would start another drag or
// menu. The click is always a left one, even when it stands for a right press, so the usual shift
// and control rules apply.
void COrderList::PlainClick(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
  const QPointF local(pos);
  const QPointF global(viewport()->mapToGlobal(pos));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, modifiers);
  QListWidget::mousePressEvent(&press);
  QListWidget::mouseReleaseEvent(&release);
}

// While the menu runs, a loss of focus must not clear the selection, because the menu's commands
// act on it.
void COrderList::OpenContextMenu(const QPoint& pos) {
  if (!view_) return;
  clearOnLeave_ = false;
  view_->RunListPopup(this, viewport()->mapToGlobal(pos));
  clearOnLeave_ = true;
}

void COrderList::mousePressEvent(QMouseEvent* e) {
  const bool right = e->button() == Qt::RightButton;
  if (!view_ || (e->button() != Qt::LeftButton && !right)) {
    QListWidget::mousePressEvent(e);
    return;
  }
  const QPoint pos = e->position().toPoint();
  if (right) view_->ActivateListPane();
  // Must come before the search for a row, as a refresh can change the rows and their handles.
  view_->RefreshStaleRows();
  const int row = ItemFromPoint(pos);
  // A left press on blank space keeps the base behaviour; a right press there does nothing.
  if (row < 0) {
    if (!right) QListWidget::mousePressEvent(e);
    return;
  }
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  bool clicked = false;
  // An unselected row is clicked now so that the drag carries it. A click on a selected row is put
  // off, or it would break up a multiple selection: with rows 2, 3 and 4 selected, a plain press
  // on 3 can drag all three, and only a release without a drag leaves 3 alone.
  if (!item(row)->isSelected()) {
    PlainClick(pos, e->modifiers());
    clicked = true;
  }
  const OrderListHost::DragResult r = view_->BeginDrag(SelectedRows(), right, e->globalPosition().toPoint());
  if (!right) {
    // The flag stops a second click for the same press, which with the control key would undo the
    // first.
    if ((r.releasedEarly || r.aborted) && !clicked) PlainClick(pos, e->modifiers());
    return;
  }
  if (r.aborted) {
    if (!clicked) PlainClick(pos, e->modifiers());
  } else if (r.releasedEarly) {
    PlainClick(pos, e->modifiers());
    OpenContextMenu(pos);
  }
}

void COrderList::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  if (!view_ || e->button() != Qt::RightButton) return;
  // For a reorderable entry the press handler opens the menu when the button is released before a
  // drag; here it opens for the others.
  if (!view_->SelectedEntryReorderable()) OpenContextMenu(e->position().toPoint());
}

void COrderList::mouseMoveEvent(QMouseEvent* e) {
  // Selection by dragging the mouse is not the list box's way here: a move with a button down
  // belongs to the drag that the press started.
  if (view_) return;
  QListWidget::mouseMoveEvent(e);
}

void COrderList::focusOutEvent(QFocusEvent* e) {
  QListWidget::focusOutEvent(e);
  // A menu, or the menu bar taking the keys (Alt, or Alt and a menu's letter typed again while its
  // menu shows), takes no focus from the list: the menu's commands act on the rows the user
  // selected.
  if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::MenuBarFocusReason) return;
  // The exemption covers a single loss of focus: the flag is set again below, so the next one
  // clears the selection.
  if (clearOnLeave_) clearSelection();
  clearOnLeave_ = true;
}

std::array<int, 7> COrderListHeader::columns() const { return orderColumns(QFontMetrics(font_)); }

// ---- header

COrderListHeader::COrderListHeader(COrderListPane* pane) : QWidget(pane), font_(orderListFont()), pane_(pane) {
  setObjectName(QStringLiteral("0"));
  setFont(font_);
}

void COrderListHeader::SetScrollOffset(int offset) {
  offset_ = offset;
  // Repainting at once, not at the next event, keeps the titles in step with the rows during
  // scrolling.
  repaint();
}

void COrderListHeader::SetLocationMode(bool location) {
  location_ = location;
  repaint();
}

// The position in this list is the column's index in columns(), so both must keep the same order
// and length.
QStringList COrderListHeader::titles() const {
  using ui::loadString;
  return {QString(),         loadString(location_ ? 14011 : 14006),
          loadString(14007), loadString(14008),
          loadString(14016), loadString(14015),
          loadString(14010)};
}

void COrderListHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  // The bar takes the active colour while the focus is in any COrderList, not just the one beneath
  // it.
  const bool active = qobject_cast<COrderList*>(QApplication::focusWidget()) != nullptr;
  const QColor back = palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Button);
  // The background is filled before the shift, so it covers the whole bar at any offset.
  p.fillRect(rect(), back);
  p.translate(-offset_, 0);
  p.setPen(palette().color(QPalette::ButtonText));
  const auto x = columns();
  const QStringList t = titles();
  const int h = height();
  for (int c = 1; c <= 6; ++c) {
    QRect r;
    int align = Qt::AlignLeft | Qt::AlignTop;
    if (c == 6) {
      // The offset is added so that the last title still reaches the bar's right edge after the
      // shift: with a width of 600, an offset of 100 and x[6] at 526, it spans 526 to 700, drawn
      // at 426 to 600.
      r = QRect(x[6], 1, width() + offset_ - x[6], h - 1);
    } else if (c == 3) {
      // The title is aligned like the sizes below it, ending 10 pixels before the next column.
      r = QRect(x[3], 1, x[4] - 10 - x[3], h - 1);
      align = Qt::AlignRight | Qt::AlignTop;
    } else {
      r = QRect(x[std::size_t(c)], 1, x[std::size_t(c + 1)] - x[std::size_t(c)], h - 1);
    }
    p.save();
    p.setClipRect(r);
    p.drawText(r, align, t[c]);
    p.restore();
  }
  // A raised edge, widened by the scroll offset so it scrolls away with the titles.
  const QRect edge = rect().adjusted(-1, -1, offset_, 0);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(edge.topLeft(), edge.topRight());
  p.drawLine(edge.topLeft(), edge.bottomLeft());
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(edge.bottomLeft(), edge.bottomRight());
  p.drawLine(edge.topRight(), edge.bottomRight());
}

// ---- pane

COrderListPane::COrderListPane(OrderListHost* view, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("COrderListPane"));
  header_ = new COrderListHeader(this);
  list_ = new COrderList(view, this);
  list_->setPane(this);
  connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, header_, &COrderListHeader::SetScrollOffset);
}

void COrderListPane::resizeEvent(QResizeEvent*) {
  const int h = QFontMetrics(orderListFont()).height() + 2;
  header_->setGeometry(0, 0, width(), h);
  // With no height left under the header the list keeps its former geometry.
  if (height() - h > 0) list_->setGeometry(0, h, width(), height() - h);
  header_->SetScrollOffset(list_->horizontalScrollBar()->value());
}

// Deleting the rows also drops their file handles. The list's extent is not reset.
void COrderListPane::Clear() {
  list_->clear();
  header_->SetScrollOffset(0);
}

int COrderListPane::SelectedCount() const { return int(list_->selectedItems().size()); }

void COrderListPane::ShowFiles(const std::vector<FNode*>& files, int firstNumber) {
  location_ = false;
  header_->SetLocationMode(false);
  header_->SetScrollOffset(0);
  // The first file alone decides the title of the number column, while each row picks its own
  // format in numberText. An empty set keeps the sequence number title.
  if (!files.empty() && files.front()->IsFixed()) {
    location_ = true;
    header_->SetLocationMode(true);
  }
  list_->Fill(files, firstNumber);
}

}  // namespace discforge::dataview
