#pragma once
// The recording progress dialog as the outputs' dialog runner. Each run of the runner opens a
// RecordingProgress over the output and runs its dialog modally.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/run_pump.h"
#include "model/recording/disc_output.h"
#include "model/recording/recording_run.h"

namespace recording::ui {

// One disc creation's progress as the program puts it up: the dialog, the output's run that the
// dialog shows and answers (the run links the output to itself while it lives), and the pump
// that starts the run when the dialog opens and drives it until the dialog ends.
class RecordingProgress {
 public:
  // `worker`: the background worker (null: the program's).
  RecordingProgress(CDiscOutput& output, const QString& title, std::uint16_t copies, QWidget* parent = nullptr,
                    std::unique_ptr<GenerationControl> worker = nullptr);
  RecordingProgress(const RecordingProgress&) = delete;
  RecordingProgress& operator=(const RecordingProgress&) = delete;

  CDiscProgressDlg& dialog() { return dialog_; }
  RecordingRun& run() { return run_; }

 private:
  std::unique_ptr<GenerationControl> worker_;
  CDiscProgressDlg dialog_;
  RunPump pump_;
  RecordingRun run_;  // goes first: it unlinks the output while the dialog and pump still live
};

// The runner; `parent` gives the window the dialog is centred on (may answer null).
ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent);

}  // namespace recording::ui
