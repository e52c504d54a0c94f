#pragma once
// The right pane of the "File Ordering" view: a header bar over an owner-drawn list of the files
// of one family (or subgroup), one row per file with its sequence number on the disc. The header
// and the rows share one column layout computed from the width of "X" in the one font both use,
// so the titles stand over their columns. Rows hold FNode handles the view got from the family;
// the view empties the list before those handles can go. UI thread.
#include <QListWidget>
#include <QPixmap>
#include <QPoint>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace common {
class CIntlFormats;
}
namespace layoutdb {
class Family;
class FNode;
}  // namespace layoutdb

namespace discforge::dataview {

class COrderListPane;

// What the list asks of the view that owns it (the "File Ordering" view).
class OrderListHost {
 public:
  // Whether the button went up, or the drag was cancelled, before a drag started.
  struct DragResult {
    bool releasedEarly = false;
    bool aborted = false;
  };
  virtual layoutdb::Family* selectedFamily() const = 0;
  virtual void RequestRefresh() = 0;
  virtual void RefreshStaleRows() = 0;
  virtual void ActivateListPane() = 0;
  // The list's pop-up menu, run; the chosen command is sent to the view.
  virtual void RunListPopup(QWidget* parent, const QPoint& globalPos) = 0;
  virtual DragResult BeginDrag(const std::vector<int>& rows, bool rightButton, const QPoint& globalStart) = 0;
  // Whether the files of the selected entry may be put in another order (a right-button drag).
  virtual bool SelectedEntryReorderable() const = 0;

 protected:
  ~OrderListHost() = default;
};

// The font of the header and the rows.
QFont orderListFont();
// x(0) .. x(6): the column starts for a font's metrics.
std::array<int, 7> orderColumns(const QFontMetrics& fm);

class COrderListHeader : public QWidget {
  Q_OBJECT
 public:
  explicit COrderListHeader(COrderListPane* pane);
  void SetScrollOffset(int offset);
  int scrollOffset() const { return offset_; }
  void SetLocationMode(bool location);
  bool locationMode() const { return location_; }
  // The titles as drawn, column 0 empty.
  QStringList titles() const;
  std::array<int, 7> columns() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font_;
  int offset_ = 0;
  bool location_ = false;
  COrderListPane* pane_;
};

class COrderList : public QListWidget {
  Q_OBJECT
 public:
  // `view` null: the list of the File Priority dialog (no detail columns, no drag).
  COrderList(OrderListHost* view, QWidget* parent);

  void Fill(const std::vector<layoutdb::FNode*>& files, int firstNumber);
  layoutdb::FNode* FileAt(int row) const;
  int firstNumber() const { return firstNumber_; }
  bool details() const { return view_ != nullptr; }
  std::array<int, 7> columns() const;
  // The texts a row shows: number (or location), name, size, date, time, source.
  QStringList RowTexts(int row) const;
  int rowHeight() const;
  int ItemFromPoint(const QPoint& p) const;  // viewport co-ordinates; -1 none
  int InsertionRow() const { return insertionRow_; }
  bool insertionMarkShown() const { return markShown_; }
  // A screen point, or none (erases the mark; insertion row -1).
  void ShowInsertionMark(std::optional<QPoint> globalPoint);
  void AutoScroll(const QPoint& globalPoint);
  std::vector<int> SelectedRows() const;
  // The files of the chosen rows and of the current row by their records, which outlast the
  // handles a family reload retires; SelectRecords chooses them again in rows filled since.
  struct Choice {
    std::vector<int> records;
    int current = -1;
  };
  Choice ChosenRecords() const;
  void SelectRecords(const Choice& choice);
  // New handles for the same files, row by row, selection kept; false when the count differs.
  bool ReplaceFiles(const std::vector<layoutdb::FNode*>& files);
  // Rows deleted and inserted again with their files, selection kept.
  void RedrawRows();
  void ReloadIcons();
  int horizontalExtent() const { return extent_; }
  void ResetExtent() {
    extent_ = 0;
    doItemsLayout();
  }
  void setPane(COrderListPane* pane) { pane_ = pane; }
  void setIntlFormats(const common::CIntlFormats* intl) { intl_ = intl; }
  const common::CIntlFormats* intlFormats() const { return intl_; }
  OrderListHost* view() const { return view_; }
  const QPixmap& icons() const { return icons_; }
  // A click as the list box would take it (selection by the shift and control keys).
  void PlainClick(const QPoint& pos, Qt::KeyboardModifiers modifiers);
  void OpenContextMenu(const QPoint& pos);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class OrderRowDelegate;
  void updateExtent(int width);

  OrderListHost* view_;
  COrderListPane* pane_ = nullptr;
  const common::CIntlFormats* intl_ = nullptr;
  QFont font_;
  QPixmap icons_;
  bool markShown_ = false;
  int insertionRow_ = -99;
  int scrollDirection_ = 0;
  qint64 lastScroll_ = 0;
  int firstNumber_ = 1;
  bool clearOnLeave_ = true;
  int extent_ = 0;
};

class COrderListPane : public QWidget {
  Q_OBJECT
 public:
  COrderListPane(OrderListHost* view, QWidget* parent);
  COrderList* list() const { return list_; }
  COrderListHeader* header() const { return header_; }
  void Clear();
  int SelectedCount() const;
  void ShowFiles(const std::vector<layoutdb::FNode*>& files, int firstNumber);
  bool locationMode() const { return location_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  COrderListHeader* header_;
  COrderList* list_;
  bool location_ = false;
};

}  // namespace discforge::dataview
