// The output's error list as the errors dialog shows it.
#include "discforge/recording_ui/progress_dlg.h"

namespace recording::ui {

std::vector<ErrorEntry> CDiscProgressDlg::errorEntries() const { return {}; }

std::size_t CDiscProgressDlg::errorCount() const { return 0; }

}  // namespace recording::ui
