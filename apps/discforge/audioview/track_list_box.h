#pragma once
// CAudioTrackListBox: the list of the Audio Tracks view (control 1014): extended selection, the
// caret is the current index. It turns mouse presses into selection, drags, the slow-click
// in-place edit (timer 13) and the context menu "_audio_", sends the Delete key to the frame's
// command routing, and keeps the insertion mark that shows where dropped tracks go.
// UI thread; the view owns it.
#include <QListView>
#include <QTimer>

#include <vector>

namespace discforge::audioview {

class CMasterView;
class TrackListModel;

inline constexpr unsigned kSlowClickTimer = 13;
inline constexpr unsigned kSlowClickMs = 500;

class CAudioTrackListBox : public QListView {
  Q_OBJECT
 public:
  explicit CAudioTrackListBox(QWidget* parent = nullptr);

  bool SetOwnerView(CMasterView* view);
  TrackListModel* trackModel() const { return model_; }
  int count() const;
  int caret() const;
  void setCaret(int row);
  bool isItemSelected(int row) const;
  std::vector<int> selectedRows() const;  // ascending
  void selectOnly(int row);

  // The item under a point of the list (a negative y counts as 0), or -1 below the last item.
  int ItemFromPoint(const QPoint& p) const;
  // With a point, moves the mark to the item under it (-1 outside or below the last item);
  // without one, hides it. Answers the mark position.
  int TrackInsertionMark(const QPoint* p);
  // The mark when it lies from -1 to count - 1, else -1.
  int GetInsertionPosition() const;
  // At most the last position; the mark's items are repainted.
  void SetInsertionMark(int position);
  bool insertionMarkShown() const { return markShown_; }
  QPoint lastMousePosition() const { return lastMouse_; }
  bool slowClickArmed() const { return slowClick_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // What the list's own click does at that point: selection by the standard rules.
  void passClick(const QPoint& pos, Qt::KeyboardModifiers mods);
  void armSlowClick(bool on);
  void beginDrag();
  void repaintMark(int position);

  CMasterView* owner_ = nullptr;
  TrackListModel* model_;
  bool slowClick_ = false;
  bool passed_ = false;  // the press was already passed on as a click
  int pressedItem_ = -1;
  QPoint pressPos_;
  Qt::KeyboardModifiers pressMods_;
  std::vector<int> snapshot_;  // the selection at the press
  bool markShown_ = false;
  int mark_ = -1;
  QPoint lastMouse_;
  QTimer dragDelay_;
};

}  // namespace discforge::audioview
