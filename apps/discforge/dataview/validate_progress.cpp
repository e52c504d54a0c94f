/*
 * Shows the progress of a layout validation and carries the user's wish to stop back to it. The
 * validation runs as a plain call and reports through the window's callbacks, which return 1 once
 * Cancel has been pressed and 0 before that. The click only sets a flag, and it arrives while
 * events are being processed, as in PumpMessage. An installed runner replaces the window
 * altogether.
 */
#include "apps/discforge/dataview/validate_progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/core/dialog.h"

namespace discforge::dataview {

CValidateProgressWnd::CValidateProgressWnd(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Validate Layout"));
  ::ui::SettleAtShow(*this);
  // Events are handled during the validation, so the other windows must be kept from taking input
  // meanwhile.
  setWindowModality(Qt::ApplicationModal);
  auto* v = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setMinimumWidth(320);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  v->addWidget(status_);
  v->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  row->addWidget(cancel);
  v->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancelPressed(); });
}

long CValidateProgressWnd::OnStatusText(const std::string& text) {
  status_->setText(QString::fromStdString(text));
  return cancelled_ ? 1 : 0;
}

long CValidateProgressWnd::OnProgress(const fsgen::ProgressRecord& r) {
  const std::uint32_t span = r.high > r.low ? r.high - r.low : 1;
  // Low 100, high 300 and position 150 give 50 * 100 / 200 = 25. A position below low shows 0, and
  // an empty range counts as a span of 1 to avoid dividing by zero.
  bar_->setValue(int(std::min<std::uint32_t>(100, (r.position - std::min(r.position, r.low)) * 100 / span)));
  return cancelled_ ? 1 : 0;
}

long CValidateProgressWnd::OnFileDone() { return cancelled_ ? 1 : 0; }
long CValidateProgressWnd::OnSourceVolume(const std::string&) { return cancelled_ ? 1 : 0; }

void CValidateProgressWnd::PumpMessage() { QApplication::processEvents(); }

QString CValidateProgressWnd::status() const { return status_->text(); }
int CValidateProgressWnd::percent() const { return bar_->value(); }

namespace {

ValidationRunner& installedRunner() {
  static ValidationRunner runner;
  return runner;
}

}  // namespace

void setValidationRunner(ValidationRunner runner) { installedRunner() = std::move(runner); }

fsgen::ISORETURN runValidation(fsgen::FileSystem& fs, QWidget* parent) {
  if (installedRunner()) return installedRunner()(fs, parent);
  CValidateProgressWnd wnd(parent);
  wnd.show();
  // Lets the window appear before the validation call takes over the thread.
  QApplication::processEvents();
  const fsgen::ISORETURN r = fs.ValidateFileSys(&wnd);
  wnd.hide();
  return r;
}

}  // namespace discforge::dataview
