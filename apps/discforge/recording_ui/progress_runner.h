#pragma once
// The recording progress dialog as the outputs' dialog runner: each run builds the dialog over the
// output (whose run links the output to the dialog while it is open) and runs it modally.
#include <QWidget>

#include <functional>

#include "model/recording/disc_output.h"

namespace recording::ui {

// The runner; `parent` gives the window the dialog is centred on (may answer null).
ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent);

}  // namespace recording::ui
