// The output's error list as the errors dialog shows it. The list itself comes with the
// disc-creation records; until an output carries one, a program or test hands the entries in.
#include "discforge/recording_ui/progress_dlg.h"

namespace recording::ui {

namespace {
std::function<std::vector<ErrorEntry>(const CDiscOutput&)> g_source;
}

void SetOutputErrorSource(std::function<std::vector<ErrorEntry>(const CDiscOutput&)> source) {
  g_source = std::move(source);
}

std::vector<ErrorEntry> CDiscProgressDlg::errorEntries() const {
  return output_ && g_source ? g_source(*output_) : std::vector<ErrorEntry>{};
}

std::size_t CDiscProgressDlg::errorCount() const { return errorEntries().size(); }

}  // namespace recording::ui
