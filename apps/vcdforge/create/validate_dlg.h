#pragma once
// "Video CD Layout Validation" (dialog 7517): the collection of build items the builder runs, on a
// worker, each problem a line of the list while the bar moves. The worker waits after each report
// until the dialog has taken it, so the dialog sees the reports in order; Cancel lets a waiting
// worker go (reports after it are dropped) and joins it. OK is enabled by the first report
// without a line. UI thread; the document must outlive the dialog.
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

#include "apps/vcdforge/model/document.h"
#include "ui/core/dialog.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vcdforge {

class CValidateDlg : public ui::CDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kTemplateId = 7517;
  static constexpr int kListId = 1079, kFixId = 1091, kStatusId = 1113, kProgressId = 1148;

  explicit CValidateDlg(CReelfxDoc& doc, QWidget* parent = nullptr);
  ~CValidateDlg() override;

  void OnCancel() override;
  // The worker has made its last report.
  bool finished() const { return finished_; }
  int problems() const { return problems_; }
  QListWidget* list() const { return list_; }
  QProgressBar* progress() const { return bar_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* fixButton() const { return fix_; }

 protected:
  bool OnInitDialog() override;

 private:
  // From the worker: blocks until the dialog has taken the report.
  void post(const std::string* line, int percent);
  void onReport(bool hasRecord, const QString& line, int percent);
  void stopWorker();

  CReelfxDoc& doc_;
  QListWidget* list_;
  QProgressBar* bar_;
  QLabel* status_;
  QPushButton* ok_;
  QPushButton* fix_;
  int problems_ = 0;
  bool finished_ = false;
  std::mutex lock_;
  bool dropping_ = false;  // guarded by lock_: reports are no longer shown
  std::atomic<bool> workerDone_{false};
  std::jthread worker_;
};

}  // namespace vcdforge
