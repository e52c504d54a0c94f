#pragma once
// The dialogs of the disc check and of disc copying: "Check Media" (2004), which polls the
// recorder until a disc is there or gone; "Insert source disc" (2083), which polls a test until the
// source disc is in the CD-ROM drive; and "Unfixated session" (2076). The polling dialogs measure
// their period with the replaceable clock (::ui::tickCount): a short Qt timer looks at the
// clock, so tests advance a ManualClock and call Poll. UI thread only.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "model/recording/disc_output.h"  // NobodyAtScreen
#include "model/recording/media_check.h"
#include "ui/core/dialog.h"

namespace recording::ui {

// Polls every "Advanced"/"MediaCheckInterval" milliseconds (default 1000) while open.
class PollingDialog : public ::ui::CDialog {
  Q_OBJECT
 public:
  PollingDialog(unsigned templateId, unsigned timerId);
  // Runs the timer's tick when its period has passed on the clock.
  void Poll();
  // One tick: the test, unless a check or a question is open.
  void OnTimer();
  virtual void OnRetry();
  void OnCancel() override;
  unsigned timerId() const { return timerRunning_ ? timerId_ : 0; }
  QLabel* message() const { return message_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  bool OnInitDialog() override;
  // True when the awaited state has come.
  virtual bool Test() = 0;
  QLabel* message_;
  QPushButton* retry_;
  QPushButton* cancel_;

 private:
  void finish(int result);
  unsigned timerId_;
  bool timerRunning_ = false;
  bool busy_ = false;
  std::uint32_t period_ = 1000;
  std::uint32_t due_ = 0;
  QTimer poll_;
};

class CCheckMediaDlg : public PollingDialog {
  Q_OBJECT
 public:
  // Wait mode 1: until the recorder is ready; 0: until it is not.
  CCheckMediaDlg(std::uint32_t waitMode, device::TargetDevice& device, const std::string& text);
  // Loads the tray and tests at once.
  void OnRetry() override;

 protected:
  bool Test() override;

 private:
  std::uint32_t waitMode_;
  device::TargetDevice& device_;
};

class CInsertSourceDiscDlg : public PollingDialog {
  Q_OBJECT
 public:
  CInsertSourceDiscDlg(std::function<bool()> test, const std::string& discName);

 protected:
  bool Test() override { return test_ && test_(); }

 private:
  std::function<bool()> test_;
};

class CUnfixatedSessionDlg : public ::ui::CDialog {
  Q_OBJECT
 public:
  // With `allowUnfixated` the Cancel button reads "&Ignore".
  explicit CUnfixatedSessionDlg(bool allowUnfixated);
  QPushButton* fixButton() const { return fix_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QPushButton* fix_;
  QPushButton* cancel_;
};

// The disc check's dialogs as the program shows them.
class QtMediaCheckDialogs : public MediaCheckDialogs {
 public:
  bool RunCheckMedia(std::uint32_t waitMode, device::TargetDevice& device, const std::string& message) override;
  int RunUnfixatedSession(bool allowUnfixated) override;
  void Beep() override;
};

}  // namespace recording::ui
