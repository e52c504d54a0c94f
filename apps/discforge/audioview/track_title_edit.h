#pragma once
// CTrackTitleEdit: the in-place editor of a track's title or of the pause before it, over the
// item in the Audio Tracks list. It holds the mouse grab while open, so a click outside commits
// first and then acts on the list; there is no cancel key. A commit that fails (blank title, pause
// outside 0 to 99) shows its message and keeps the editor open. One at a time; the view owns it.
#include <QLineEdit>

#include <string>

namespace discforge::audioview {

class CAudioTrackListBox;
class CMasterView;

class CTrackTitleEdit : public QLineEdit {
  Q_OBJECT
 public:
  enum Mode { title = 0, pause = 1 };
  // Title mode takes the track's name, pause mode its pause before it.
  CTrackTitleEdit(CMasterView* view, int row, Mode mode, int maxWidth);

  int row() const { return row_; }
  Mode mode() const { return mode_; }
  int maxWidth() const { return maxWidth_; }
  bool finished() const { return finished_; }
  const std::string& initialText() const { return initialText_; }

  // 1 committed; 0 a blank title; -1 a pause out of range. Nothing changes unless 1.
  int Commit();
  // Commits unless already done; on success the view is told (queued) to close the editor, on
  // failure the message is shown and the editor takes the focus and the mouse back.
  bool CommitAndClose();
  // Keeps the left edge and grows to the text's width + 25, at most to the item's right edge.
  void FitToText();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void passToList(QMouseEvent* e);

  CMasterView* view_;
  int row_;
  int maxWidth_;
  std::string initialText_;
  int initialPause_ = 0;
  Mode mode_;
  bool finished_ = false;
  bool inMessageBox_ = false;
};

}  // namespace discforge::audioview
