#pragma once
// Test support: a disc creation's progress dialog run modally as a user who presses OK once the
// run has ended. Ten minutes without an end cancel it; `onTimeout` may report that.
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

#include "apps/discforge/recording_ui/progress_dlg.h"

namespace recording::ui::testing {

inline void RunToEnd(CDiscProgressDlg& dlg, const std::function<void()>& onTimeout = {}) {
  QElapsedTimer clock;
  clock.start();
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, &dlg, [&dlg, &clock, &onTimeout] {
    if (!dlg.busy() && dlg.okButton()->isEnabled() && dlg.okButton()->isVisible()) {
      dlg.okButton()->click();
    } else if (clock.elapsed() > 600000) {
      if (onTimeout) onTimeout();
      dlg.done(::ui::IDCANCEL);
    }
  });
  done.start(20);
  dlg.exec();
}

}  // namespace recording::ui::testing
