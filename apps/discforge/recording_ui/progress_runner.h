#pragma once
// The recording progress dialog as the outputs' dialog runner: each run builds the dialog over the
// output, links the output's timers, labels and writer-thread hand-backs to it and runs it modally.
#include <QWidget>

#include <functional>

#include "model/recording/disc_output.h"

namespace recording::ui {

// The runner; `parent` gives the window the dialog is centred on (may answer null).
ProgressDialogRunner MakeProgressDialogRunner(std::function<QWidget*()> parent);

}  // namespace recording::ui
