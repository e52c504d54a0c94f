// The outputs' dialog runner over CDiscProgressDlg.
#include "apps/discforge/recording_ui/progress_runner.h"

#include "apps/discforge/recording_ui/progress_dlg.h"

namespace recording::ui {

ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent) {
  return [parent](CDiscOutput& output, const std::string& title, std::uint16_t passes, bool fromImage) {
    // The dialog's run links the output to it while the dialog is open.
    CDiscProgressDlg dlg(&output, QString::fromStdString(title), passes, parent ? parent() : nullptr);
    dlg.SetFromImageOrDisc(fromImage);
    dlg.DoModal();
    return dlg.succeeded() ? 1 : 0;
  };
}

}  // namespace recording::ui
