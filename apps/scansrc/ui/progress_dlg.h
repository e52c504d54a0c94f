#pragma once
// The small modeless "Progress" dialog: a percentage bar and Cancel over a ProgressModel, which
// the image buffer, the transfers and (through CheckProgressStatus and CheckAbort) the scanner
// driver drive. Cancel only sets the flag; whoever runs the operation ends it. While the yield
// setting is on, every position served waiting window events. The UI thread only; the model
// outlives the dialog.
#include <QDialog>
#include <QPushButton>

#include "apps/scansrc/progress.h"
#include "apps/scansrc/ui/controls.h"

namespace scansrc::ui {

class CProgressDlg : public QDialog {
 public:
  CProgressDlg(ProgressModel& model, QWidget* parent, bool cancelEnabled, bool yield);
  ~CProgressDlg() override;
  Ht21Progress& Bar() { return *bar_; }
  QPushButton& CancelButton() { return *cancel_; }

 private:
  void refresh();
  ProgressModel& model_;
  Ht21Progress* bar_;
  QPushButton* cancel_;
  bool yield_;
};

}  // namespace scansrc::ui
