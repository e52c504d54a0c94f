// The outputs' dialog runner over CDiscProgressDlg.
#include "apps/discforge/recording_ui/progress_runner.h"

namespace recording::ui {

// Ties dialog, pump and run together for one disc creation and runs them modally. The run is built
// last, over the finished dialog and pump, and both must know it before `opened` can start it.
RecordingProgress::RecordingProgress(CDiscOutput& output, const QString& title, std::uint16_t copies, QWidget* parent,
                                     std::unique_ptr<GenerationControl> worker)
    : worker_(worker ? std::move(worker) : ProgramGenerationControl()),
      dialog_(title, parent),
      run_(output, copies, pump_, dialog_, dialog_, worker_.get()) {
  pump_.Drive(run_);
  dialog_.Attach(run_);
  QObject::connect(&dialog_, &CDiscProgressDlg::opened, &pump_, &RunPump::Start);
  QObject::connect(&dialog_, &QDialog::finished, &pump_, &RunPump::Stop);
}

// Each call builds a fresh RecordingProgress, and the parent window is asked for at that moment,
// not when the runner is made.
ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent) {
  return [parent](CDiscOutput& output, const std::string& title, std::uint16_t passes, bool fromImage) {
    RecordingProgress progress(output, QString::fromStdString(title), passes, parent ? parent() : nullptr);
    progress.dialog().SetFromImageOrDisc(fromImage);
    progress.dialog().DoModal();
    return progress.dialog().succeeded() ? 1 : 0;
  };
}

}  // namespace recording::ui
