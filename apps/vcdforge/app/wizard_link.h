#pragma once
// The Video CD wizard over the frame's panes: the program's `Services::runWizard`. UI thread.
#include <QString>

class QWidget;

namespace vcdforge::app {

class CReelfxApp;

// Runs the wizard (mode 0 the full wizard, 4 a menu page) over `app`'s frame; the wizard's
// result, 2 when there is no frame yet. Commands the wizard asks for are posted to the frame.
int RunPaneWizard(CReelfxApp& app, int mode);

}  // namespace vcdforge::app
