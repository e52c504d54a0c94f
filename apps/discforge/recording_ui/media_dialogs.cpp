// The disc check's dialogs.
#include "apps/discforge/recording_ui/media_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/engine/engine_env.h"
#include "ui/core/clock.h"
#include "ui/core/help.h"

namespace recording::ui {
namespace {

using ::ui::IDCANCEL;
using ::ui::IDOK;

// Shows the modal dialogs of the disc check and of disc copying, two of which wait for a disc by
// repeating a test. While a polling dialog is open, a short timer calls Poll, which calls OnTimer
// once the period has passed on the replaceable clock; OnTimer runs the subclass's Test and closes
// the dialog with IDOK when it holds. Retry reaches the same test at once. The busy_ flag keeps
// ticks out while a test or a question is open, and finish stops the polling before it ends the
// dialog.
QString text(int id) {
  const engine::StringTable* table = engine::CurrentEnvironment().strings;
  return QString::fromStdString((table ? *table : engine::EngineStrings()).Text(id));
}

// A message above a row of buttons: the first button is the default.
void lay(QDialog& d, QLabel* message, std::initializer_list<QPushButton*> buttons) {
  auto* column = new QVBoxLayout(&d);
  message->setWordWrap(true);
  message->setMinimumWidth(320);
  column->addWidget(message);
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  column->addLayout(row);
}

}  // namespace

PollingDialog::PollingDialog(unsigned templateId, unsigned timerId)
    : CDialog(nullptr, templateId),
      message_(new QLabel(this)),
      retry_(new QPushButton(this)),
      cancel_(new QPushButton(this)),
      timerId_(timerId) {
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  ::ui::BindHelpButton(*help, *this);
  lay(*this, message_, {retry_, cancel_, help});
  retry_->setDefault(true);
  connect(retry_, &QPushButton::clicked, this, [this] { OnRetry(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
  // The timer only looks at the clock; the period is measured in Poll, so a tick may come about 50
  // ms late.
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, &PollingDialog::Poll);
}

bool PollingDialog::OnInitDialog() {
  // A setting of 0 or less becomes 1 ms, so due_ is always set ahead of the clock.
  period_ = static_cast<std::uint32_t>(std::max(1, engine::ProfileInt("Advanced", "MediaCheckInterval", 1000)));
  due_ = ::ui::tickCount() + period_;
  timerRunning_ = true;
  busy_ = false;
  poll_.start();
  return CDialog::OnInitDialog();
}

void PollingDialog::Poll() {
  if (!timerRunning_) return;
  const std::uint32_t now = ::ui::tickCount();
  // The signed difference survives the counter's wrap: with due_ at 0xFFFFFFF0 and now at 0x10 it
  // is 32 and the tick runs; the other way round it is -32 and Poll waits.
  if (static_cast<std::int32_t>(now - due_) < 0) return;
  // Counted from now, not from the old due_, so ticks missed during a long block are not made up
  // in a burst.
  due_ = now + period_;
  OnTimer();
}

void PollingDialog::OnTimer() {
  if (busy_ || !timerRunning_) return;
  busy_ = true;
  const bool reached = Test();
  busy_ = false;
  if (reached) finish(IDOK);
}

void PollingDialog::OnRetry() { OnTimer(); }

void PollingDialog::OnCancel() {
  // With nobody to answer the question, the dialog closes as cancelled without asking.
  if (NobodyAtScreen()) {
    finish(IDCANCEL);
    return;
  }
  // The message box runs its own event loop, in which poll_ still fires; the flag keeps a tick
  // from ending the dialog under the open question.
  busy_ = true;
  const int answer = ::ui::AfxMessageBox(text(1198), ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION);
  busy_ = false;
  if (answer == ::ui::IDYES) finish(IDCANCEL);
}

void PollingDialog::finish(int result) {
  // Cleared before EndDialog, so a later direct call of Poll or OnTimer does nothing and timerId()
  // gives 0.
  timerRunning_ = false;
  poll_.stop();
  EndDialog(result);
}

CCheckMediaDlg::CCheckMediaDlg(std::uint32_t waitMode, device::TargetDevice& device, const std::string& message)
    : PollingDialog(2004, 6), waitMode_(waitMode), device_(device) {
  setWindowTitle(QStringLiteral("Check Media"));
  message_->setText(QString::fromStdString(message));
  retry_->setText(QStringLiteral("Retry"));
  cancel_->setText(QStringLiteral("Cancel"));
}

void CCheckMediaDlg::OnRetry() {
  device_.EjectMedia(0);
  OnTimer();
}

bool CCheckMediaDlg::Test() {
  const bool ready = device_.IsDriveReady();
  // A wait mode other than 0 or 1 never holds, so polling would not close the dialog.
  return (waitMode_ == 1 && ready) || (waitMode_ == 0 && !ready);
}

CInsertSourceDiscDlg::CInsertSourceDiscDlg(std::function<bool()> test, const std::string& discName)
    : PollingDialog(2083, 7), test_(std::move(test)) {
  setWindowTitle(QStringLiteral("Insert source disc "));
  message_->setText(
      discName.empty() ? text(1417) : QString::fromStdString(engine::FormatText(text(1418).toStdString(), {discName})));
  retry_->setText(QStringLiteral("&Retry"));
  cancel_->setText(QStringLiteral("&Cancel"));
}

CUnfixatedSessionDlg::CUnfixatedSessionDlg(bool allowUnfixated)
    : CDialog(nullptr, 2076),
      fix_(new QPushButton(QStringLiteral("&Fix it"), this)),
      cancel_(new QPushButton(allowUnfixated ? text(1341) : QStringLiteral("&Cancel"), this)) {
  setWindowTitle(QStringLiteral("Unfixated session"));
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  ::ui::BindHelpButton(*help, *this);
  lay(*this,
      new QLabel(QStringLiteral("Discforge has detected an unfixated session on your disc. Before you proceed to add "
                                "any more data to this disc, it is highly recommended that you fix the session. Click "
                                "\"Fix it\" to fixate the session."),
                 this),
      {fix_, cancel_, help});
  fix_->setDefault(true);
  connect(fix_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
}

bool QtMediaCheckDialogs::RunCheckMedia(std::uint32_t waitMode, device::TargetDevice& device,
                                        const std::string& message) {
  CCheckMediaDlg dlg(waitMode, device, message);
  return dlg.DoModal() == IDOK;
}

int QtMediaCheckDialogs::RunUnfixatedSession(bool allowUnfixated) {
  CUnfixatedSessionDlg dlg(allowUnfixated);
  // Cancel gives 2 whether its button reads as cancel or as going on without the fix.
  return dlg.DoModal() == IDOK ? 1 : 2;
}

void QtMediaCheckDialogs::Beep() { QApplication::beep(); }

}  // namespace recording::ui
