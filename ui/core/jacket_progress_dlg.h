#pragma once
// The modeless window shown while the CD Plus jacket pictures are made: a bar from 0 to 70 that
// moves by steps of 10. UI thread only.
#include <QDialog>

class QProgressBar;

namespace ui {

class CJacketProgressDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kTemplateId = 2084;
  static constexpr int kProgressId = 2285;
  explicit CJacketProgressDlg(QWidget* parent = nullptr);

  // Shows the window and lets it paint.
  void Create();
  void Step();
  void Destroy();
  QProgressBar* progress() const { return bar_; }

 private:
  QProgressBar* bar_;
};

}  // namespace ui
