// The outputs' dialog runner over CDiscProgressDlg.
#include "apps/discforge/recording_ui/progress_runner.h"

#include <QPointer>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/recorder_output.h"

namespace recording::ui {

namespace {

// The dialog as the outputs see it beyond the progress messages.
class DialogLink : public RecorderWindow {
 public:
  explicit DialogLink(CDiscProgressDlg& dlg) : dlg_(&dlg) {}
  void StartTimer(unsigned id, unsigned ms) override { dlg_->SetTimer(id, ms); }
  void StopTimer(unsigned id) override { dlg_->KillTimer(id); }
  void RunOnUiThread(std::function<void()> call) override {
    // The dialog may be gone by the time a late hand-back arrives: QPointer notices.
    QPointer<CDiscProgressDlg> dlg = dlg_.data();
    QMetaObject::invokeMethod(
        dlg_.data(),
        [dlg, call = std::move(call)] {
          if (dlg) call();
        },
        Qt::QueuedConnection);
  }
  void SetTrackUnits(std::uint32_t bytes) override { dlg_->SetTrackUnits(bytes); }
  void SetModeLabels(const std::string& speed, const std::string& mode) override {
    dlg_->SetSpeedLabel(QString::fromStdString(speed));
    dlg_->SetModeLabel(QString::fromStdString(mode));
  }
  void SetImageName(const std::string& path) override { dlg_->SetImageName(QString::fromStdString(path)); }

 private:
  QPointer<CDiscProgressDlg> dlg_;
};

}  // namespace

ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent) {
  return [parent](CDiscOutput& output, const std::string& title, std::uint16_t passes, bool fromImage) {
    CDiscProgressDlg dlg(&output, QString::fromStdString(title), passes, parent ? parent() : nullptr);
    dlg.SetFromImageOrDisc(fromImage);
    DialogLink link(dlg);
    output.progressWindow = &dlg;
    auto* recorder = dynamic_cast<CRecorderOutput*>(&output);
    auto* image = dynamic_cast<CDiscImageOutput*>(&output);
    if (recorder) recorder->recorderWindow = &link;
    if (image) image->recorderWindow = &link;
    dlg.DoModal();
    if (recorder) recorder->recorderWindow = nullptr;
    if (image) image->recorderWindow = nullptr;
    output.progressWindow = nullptr;
    return dlg.succeeded() ? 1 : 0;
  };
}

}  // namespace recording::ui
