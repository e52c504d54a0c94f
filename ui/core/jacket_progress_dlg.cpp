/*
 * Runs a small fixed-size progress window that its caller drives by hand: Create rewinds the bar
 * and shows it, Step advances it, Destroy hides it for a later Create. Create and Step process
 * pending events themselves, so the window paints while the caller is busy.
 */
#include "ui/core/jacket_progress_dlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "ui/core/dialog.h"

namespace ui {

CJacketProgressDlg::CJacketProgressDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog_%1").arg(kTemplateId));
  setWindowTitle(QStringLiteral("Discforge"));
  SettleAtShow(*this);
  setModal(false);
  setFixedSize(300, 90);
  auto* text = new QLabel(QStringLiteral("Adding CD Plus image files to the layout.  Please wait..."), this);
  text->setGeometry(20, 15, 260, 30);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("control_%1").arg(kProgressId));
  bar_->setGeometry(20, 50, 260, 18);
  bar_->setRange(0, 70);
  bar_->setValue(0);
  bar_->setTextVisible(false);
}

void CJacketProgressDlg::Create() {
  bar_->setValue(0);
  show();
  QCoreApplication::processEvents();
}

// Seven steps fill the bar from 0 to 70; further steps leave it at 70.
void CJacketProgressDlg::Step() {
  bar_->setValue(std::min(bar_->maximum(), bar_->value() + 10));
  QCoreApplication::processEvents();
}

void CJacketProgressDlg::Destroy() { hide(); }

}  // namespace ui
