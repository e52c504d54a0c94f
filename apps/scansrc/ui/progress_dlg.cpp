/*
 * Shows a progress model as a bar with a Cancel button. The constructor puts a callback into the
 * model, and refresh then copies title, range, position and visibility to the widgets; a click on
 * Cancel goes back to the model.
 */
#include "apps/scansrc/ui/progress_dlg.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/core/dialog.h"

namespace scansrc::ui {

CProgressDlg::CProgressDlg(ProgressModel& model, QWidget* parent, bool cancelEnabled, bool yield)
    : QDialog(parent ? parent : QApplication::activeWindow()), model_(model), yield_(yield) {
  setWindowTitle("Progress");
  ::ui::SettleAtShow(*this);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  bar_ = new Ht21Progress(this);
  bar_->setObjectName("4221");
  bar_->setMinimumSize(200, 18);
  cancel_ = new QPushButton("Cancel", this);
  layout->addWidget(bar_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { model_.Cancel(); });
  model_.EnableCancel(cancelEnabled);
  model_.SetPasses(1);
  // Installed only once the bar and the button exist, since refresh uses both.
  model_.changed = [this] { refresh(); };
  refresh();
  if (yield_) QApplication::processEvents();
}

// The callback holds this dialog's pointer, so it is taken out before the dialog goes.
CProgressDlg::~CProgressDlg() { model_.changed = nullptr; }

void CProgressDlg::refresh() {
  setWindowTitle(QString::fromStdString(model_.Title()));
  cancel_->setEnabled(model_.CancelEnabled());
  if (bar_->Range() != model_.Range()) bar_->SetRange(model_.Range());
  if (bar_->Pos() != model_.Pos()) bar_->SetPos(model_.Pos());
  if (model_.Visible() && !isVisible()) show();
  if (!model_.Visible() && isVisible()) hide();
  // The scanner's reads run on this thread: its events are served between them.
  if (yield_) QApplication::processEvents();
}

}  // namespace scansrc::ui
