// The output's error list as the errors dialog shows it.
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/device/recorder_error.h"

namespace recording::ui {

// Turns the output's device errors into the rows of the errors dialog and counts them; an error
// without a long text gets an empty one.
std::vector<ErrorEntry> ErrorEntries(const device::CErrorList& list) {
  std::vector<ErrorEntry> out;
  for (std::size_t i = 0; i < list.GetCount(); ++i)
    out.push_back({QString::fromStdString(list.GetText(i)), list.GetMessageId(i),
                   QString::fromStdString(list.GetLongText(i).value_or(std::string()))});
  return out;
}

// With no output attached, or an output without a list, the answer is an empty list, and
// errorCount likewise gives 0.
std::vector<ErrorEntry> CDiscProgressDlg::errorEntries() const {
  const device::CErrorList* list = output_ ? output_->GetErrorList() : nullptr;
  return list ? ErrorEntries(*list) : std::vector<ErrorEntry>{};
}

std::size_t CDiscProgressDlg::errorCount() const {
  const device::CErrorList* list = output_ ? output_->GetErrorList() : nullptr;
  return list ? list->GetCount() : 0;
}

}  // namespace recording::ui
