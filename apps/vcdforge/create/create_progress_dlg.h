#pragma once
// The creation progress dialog, "Creating Video CD from Layout" (dialog 7520): paces the builder's
// steps on a 50-ms window timer, shows each step's text, percentage and time estimate, waits for
// the conversion worker without blocking, calls an encoding step again 1,100 ms after it asked
// (measured on ui/core's tick count, so tests advance a manual clock), and lets the user stop:
// the worker is held between sectors while message 357 is open, and ended through its stop token
// on Yes. UI thread; the builder and the services must outlive the dialog.
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "apps/vcdforge/build/builder.h"
#include "ui/core/dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vcdforge {

class CCreateProgressDlg : public ui::CDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kTemplateId = 7520, kTimerId = 12, kTimerPeriodMs = 50;
  static constexpr int kStatusId = 1110, kProgressId = 1111, kTimeId = 1112, kStopId = 1150;
  enum State { kIdle = 0, kStepDone = 1, kWorkerRuns = 2, kPolling = 3 };

  // `confirmStop` asks message 357 and answers true for Yes; `ui` shows message 158.
  CCreateProgressDlg(CVcdBuilder& builder, DocumentUi& ui, std::function<bool()> confirmStop, bool image,
                     QWidget* parent = nullptr);
  ~CCreateProgressDlg() override;

  void OnCancel() override;
  void OnStop();
  // What the window timer runs every 50 ms.
  void OnTimer();

  State state() const { return state_; }
  QString statusText() const;
  QString timeText() const;
  int progress() const;
  QPushButton* stopButton() const { return stop_; }

  // "%u min. %u sec.", or "" for 0.
  static QString FormatSeconds(std::int64_t seconds);

 protected:
  bool OnInitDialog() override;

 private:
  void onBuildStep();
  void showPercent(int percent);
  void showSeconds(std::int64_t seconds);
  void startTimer();
  void killTimer();

  CVcdBuilder& builder_;
  DocumentUi& ui_;
  std::function<bool()> confirmStop_;
  bool image_;
  int step_ = -1;
  std::string status_;
  int shownPercent_ = 0;
  std::int64_t shownSeconds_ = 0;
  State state_ = kIdle;
  std::uint32_t pollDue_ = 0;
  std::uint32_t workerStart_ = 0;
  bool ended_ = false;
  QLabel* status_label_;
  QLabel* time_;
  QProgressBar* bar_;
  QPushButton* stop_;
};

}  // namespace vcdforge
