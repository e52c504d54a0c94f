/*
 * Checks a layout by collecting its build items on a worker thread, and shows the problems in a
 * list beside a progress bar. A report goes from the collection callback through post, which
 * queues it to the UI thread, to onReport, which changes the widgets. The worker blocks in post
 * until its report is taken, so closing must go through stopWorker, which keeps events running
 * until the worker ends. dropping_, guarded by lock_, tells both threads to discard late reports.
 */
#include "apps/vcdforge/create/validate_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <future>
#include <memory>

#include "apps/vcdforge/model/strings.h"
#include "ui/core/control_names.h"

namespace vcdforge {

namespace {

// With a null line this percent marks the end of the check; other percents with a null line only
// enable OK.
constexpr int kFinalReport = -2;

}  // namespace

CValidateDlg::CValidateDlg(CReelfxDoc& doc, QWidget* parent)
    : ui::CDialog(parent, kTemplateId),
      doc_(doc),
      list_(ui::NameControl(new QListWidget(this), kListId)),
      bar_(ui::NameControl(new QProgressBar(this), kProgressId)),
      status_(ui::NameControl(new QLabel(this), kStatusId)),
      ok_(ui::NameControl(new QPushButton(QStringLiteral("OK"), this), 1)),
      fix_(ui::NameControl(new QPushButton(QStringLiteral("&Fix..."), this), kFixId)) {
  setWindowTitle(QStringLiteral("Video CD Layout Validation"));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  fix_->setEnabled(false);
  auto* cancel = ui::NameControl(new QPushButton(QStringLiteral("Cancel"), this), 2);
  auto* grid = new QGridLayout;
  auto* problemsLabel = new QLabel(QStringLiteral("&Problems detected:"), this);
  problemsLabel->setBuddy(list_);
  grid->addWidget(problemsLabel, 0, 0, 1, 2);
  grid->addWidget(list_, 1, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Validating layout:"), this), 2, 0);
  grid->addWidget(bar_, 2, 1);
  grid->addWidget(status_, 3, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(fix_);
  buttons->addStretch();
  auto* box = new QHBoxLayout(this);
  box->addLayout(grid, 1);
  box->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CValidateDlg::~CValidateDlg() { stopWorker(); }

bool CValidateDlg::OnInitDialog() {
  list_->clear();
  list_->addItem(QString::fromStdString(LoadString(IDS_NO_ERRORS)));
  ok_->setEnabled(false);
  // The worker may report before the base class call below; its reports are queued and shown once
  // this thread handles events.
  worker_ = std::jthread([this] {
    doc_.CollectBuildItems([this](const std::string* line, int percent) { post(line, percent); });
    doc_.FreeBuildItems();
    post(nullptr, kFinalReport);
    workerDone_ = true;
  });
  return ui::CDialog::OnInitDialog();
}

void CValidateDlg::post(const std::string* line, int percent) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (dropping_) return;
  }
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  // A null line marks a stage or the end, while an empty one only moves the bar.
  const bool hasRecord = line != nullptr;
  const QString text = line ? QString::fromStdString(*line) : QString();
  QMetaObject::invokeMethod(
      this,
      [this, taken, hasRecord, text, percent] {
        bool drop = false;
        {
          std::lock_guard<std::mutex> hold(lock_);
          drop = dropping_;
        }
        if (!drop) onReport(hasRecord, text, percent);
        // Fulfilled for a dropped report too, or the worker would wait in post forever.
        taken->set_value();
      },
      Qt::QueuedConnection);
  done.wait();
}

void CValidateDlg::onReport(bool hasRecord, const QString& line, int percent) {
  // A stage of the collection, or its end: OK may be pressed; a finished check is a full bar.
  if (!hasRecord) {
    ok_->setEnabled(true);
    if (percent == kFinalReport) {
      finished_ = true;
      bar_->setValue(bar_->maximum());
    }
    return;
  }
  if (percent >= 0) bar_->setValue(std::min(percent, 100));
  if (line.isEmpty()) return;
  // The first problem replaces the no-errors line put in by OnInitDialog.
  if (problems_ == 0) list_->clear();
  ++problems_;
  list_->addItem(line);
}

void CValidateDlg::stopWorker() {
  // Not joinable before OnInitDialog or after an earlier join, so the destructor may call this
  // again after OnCancel.
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The collection is not interrupted: it runs to its end, and later reports return at once.
    dropping_ = true;
  }
  // A report already posted waits for this thread to take it.
  while (!workerDone_.load()) {
    // Runs the queued lambda that releases the worker; joining straight away could deadlock.
    QApplication::processEvents();
    std::this_thread::yield();
  }
  worker_.join();
}

void CValidateDlg::OnCancel() {
  stopWorker();
  ui::CDialog::OnCancel();
}

}  // namespace vcdforge
