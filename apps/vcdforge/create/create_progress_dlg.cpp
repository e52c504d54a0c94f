/*
 * Drives a disc build as a small state machine inside a modal dialog. The first build step is
 * posted to the event loop; after that a window timer decides what happens on each tick from
 * `state_`: run the next step, look at the conversion worker, or wait until an encoding job is due
 * again. `onBuildStep` turns the builder's answer into the next state, and `OnTimer` acts on it,
 * so the window handles events between steps. Success closes the dialog with OK, while a failure
 * or a confirmed stop goes through `OnCancel`, which joins a running worker first.
 */
#include "apps/vcdforge/create/create_progress_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "apps/vcdforge/model/strings.h"
#include "ui/core/clock.h"
#include "ui/core/control_names.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace vcdforge {

namespace {}  // namespace

CCreateProgressDlg::CCreateProgressDlg(CVcdBuilder& builder, DocumentUi& ui, std::function<bool()> confirmStop,
                                       bool image, QWidget* parent)
    : ui::CDialog(parent, kTemplateId),
      builder_(builder),
      ui_(ui),
      confirmStop_(std::move(confirmStop)),
      image_(image),
      status_label_(ui::NameControl(new QLabel(this), kStatusId)),
      time_(ui::NameControl(new QLabel(this), kTimeId)),
      bar_(ui::NameControl(new QProgressBar(this), kProgressId)),
      stop_(ui::NameControl(new QPushButton(QStringLiteral("&Stop"), this), kStopId)) {
  setWindowTitle(QStringLiteral("Creating Video CD from Layout"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  status_label_->setMinimumWidth(320);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Current operation:"), this), 0, 0, 1, 2);
  grid->addWidget(status_label_, 1, 0, 1, 2);
  grid->addWidget(bar_, 2, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Time to complete:"), this), 3, 0);
  grid->addWidget(time_, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stop_);
  auto* help = ui::NameControl(new QPushButton(QStringLiteral("&Help"), this), 57669);
  buttons->addWidget(help);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addLayout(buttons);
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(help, &QPushButton::clicked, this, [] { ui::OpenHelpTopics(QStringLiteral("vcdforge")); });
}

CCreateProgressDlg::~CCreateProgressDlg() {
  killTimer();
  // A worker never outlives the dialog that waits for it.
  if (state_ == kWorkerRuns) {
    builder_.Worker().Cancel();
    builder_.TakeConversion();
  }
}

bool CCreateProgressDlg::OnInitDialog() {
  if (image_) setWindowTitle(QString::fromStdString(LoadString(IDS_CREATING_IMAGE)));
  // Queued, so the first step runs from the event loop and not inside the dialog's initialisation.
  // Until it has run, `state_` is kIdle and timer ticks do nothing.
  QMetaObject::invokeMethod(
      this, [this] { onBuildStep(); }, Qt::QueuedConnection);
  startTimer();
  return ui::CDialog::OnInitDialog();
}

void CCreateProgressDlg::startTimer() {
  ui::windowTimers().set(this, kTimerId, kTimerPeriodMs, [this] { OnTimer(); });
}
void CCreateProgressDlg::killTimer() { ui::windowTimers().kill(this, kTimerId); }

QString CCreateProgressDlg::statusText() const { return status_label_->text(); }
QString CCreateProgressDlg::timeText() const { return time_->text(); }
int CCreateProgressDlg::progress() const { return bar_->value(); }

// Minutes are not carried into hours: 125 gives 2 and 5, 3725 gives 62 and 5.
QString CCreateProgressDlg::FormatSeconds(std::int64_t seconds) {
  if (seconds <= 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, LoadString(IDS_MINUTES_SECONDS).c_str(), unsigned(seconds / 60),
                unsigned(seconds % 60));
  return QString::fromUtf8(text);
}

void CCreateProgressDlg::showPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  bar_->setValue(percent);
}

// `shownSeconds_` is also the ceiling `OnTimer` compares new estimates with; 0 means none is
// shown.
void CCreateProgressDlg::showSeconds(std::int64_t seconds) {
  if (seconds == shownSeconds_) return;
  shownSeconds_ = seconds;
  time_->setText(FormatSeconds(seconds));
}

void CCreateProgressDlg::onBuildStep() {
  // The queued first call can arrive after the dialog was cancelled.
  if (ended_) return;
  showPercent(builder_.Percent());
  // Starts from the shown value, so a step that leaves it alone keeps the estimate on screen.
  std::int64_t seconds = shownSeconds_;
  const int r = builder_.BuildStep(step_, status_, seconds);
  switch (r) {
    case kStepNext:
      ++step_;
      status_label_->setText(QString::fromStdString(status_));
      showSeconds(seconds);
      showPercent(builder_.Percent());
      state_ = kStepDone;
      return;
    case kStepPollLater:
      // The encoding server is asked again after a while, without blocking the window.
      status_label_->setText(QString::fromStdString(status_));
      showSeconds(seconds);
      showPercent(builder_.Percent());
      // `step_` stays as it is, so the same step is called again when the wait is over.
      pollDue_ = ui::tickCount() + kPollIntervalMs;
      state_ = kPolling;
      return;
    case kStepWorkerStarted:
      status_label_->setText(QString::fromStdString(status_));
      workerStart_ = ui::tickCount();
      showPercent(0);
      // Clears the previous estimate, which would otherwise cap the one for this conversion.
      showSeconds(0);
      state_ = kWorkerRuns;
      return;
    case kStepsDone:
      killTimer();
      ended_ = true;
      EndDialog(ui::IDOK);
      return;
    default:
      // Only a positive result brings up the message; other failures cancel without one here.
      if (r > 0) ui_.MessageBox(IDS_BUILD_FAILED, LoadString(IDS_BUILD_FAILED), DocumentUi::kOkOnly);
      OnCancel();
  }
}

void CCreateProgressDlg::OnTimer() {
  if (ended_) return;
  switch (state_) {
    case kWorkerRuns:
      if (builder_.Worker().Running()) {
        const int percent = std::clamp(builder_.Worker().Percent(), 0, 100);
        showPercent(percent);
        // The estimate from the time so far; once shown it never rises.
        if (percent >= 5) {
          const std::int64_t elapsed = (ui::tickCount() - workerStart_) / 1000;
          const std::int64_t left = ConversionSecondsLeft(elapsed, percent, builder_.Worker().ForMpegTrack());
          // With 91 s shown, an estimate of 95 is dropped and 88 replaces it. A 0 empties the text
          // and lets the next estimate in whatever its size.
          if (shownSeconds_ == 0 || left == 0 || left < shownSeconds_) showSeconds(left);
        }
        return;
      }
      // A failed conversion has said why (TakeConversion) and ends the creation.
      if (builder_.TakeConversion()) {
        // The next tick calls the builder with the same `step_`, now that the conversion has been
        // taken.
        state_ = kStepDone;
      } else {
        // Leaves kWorkerRuns first, so `OnCancel` does not take the conversion a second time.
        state_ = kIdle;
        OnCancel();
      }
      return;
    case kStepDone:
      // Set before the step, so a tick that arrives while its message box is open cannot start
      // another step.
      state_ = kIdle;
      onBuildStep();
      return;
    case kPolling:
      // The signed difference survives the 32-bit tick count wrapping: at 0xFFFFFFFB with
      // `pollDue_` 5 it is -10, still early.
      if (std::int32_t(ui::tickCount() - pollDue_) < 0) return;
      state_ = kIdle;
      onBuildStep();
      return;
    case kIdle: return;
  }
}

void CCreateProgressDlg::OnStop() {
  if (ended_) return;
  // No tick may advance the build while the question is open. A worker that finishes meanwhile is
  // picked up by the first tick after the restart.
  killTimer();
  builder_.Worker().Pause();
  // Without a callback the answer counts as No and the build goes on.
  if (confirmStop_ && confirmStop_()) {
    OnCancel();
    return;
  }
  builder_.Worker().Resume();
  startTimer();
}

void CCreateProgressDlg::OnCancel() {
  killTimer();
  if (state_ == kWorkerRuns) {
    // Cooperative: the worker ends between two sectors and is joined.
    builder_.Worker().Cancel();
    builder_.TakeConversion();
    state_ = kIdle;
  }
  ended_ = true;
  ui::CDialog::OnCancel();
}

}  // namespace vcdforge
