/*
 * Runs the wizard over the app's open layout and panes, lending it callbacks for the frame's
 * commands and the launch setting.
 */
#include "vcdforge/app/wizard_link.h"

#include <QPointer>

#include "vcdforge/app/main_frame.h"
#include "vcdforge/app/reelfx_app.h"
#include "vcdforge/wizard/pane_host.h"
#include "vcdforge/wizard/vcd_wizard.h"

namespace vcdforge::app {

// Returns 2 without running anything when the frame, the document or the views are not there.
int RunPaneWizard(CReelfxApp& app, int mode) {
  CMainFrame* frame = app.Frame();
  if (!frame || !app.Document() || !app.Views()) return 2;
  wizard::PaneWizardHost host(*app.Views(), frame->sequenceView(), frame->menuView());
  // Posted, so that creation starts after the wizard has closed.
  QPointer<CMainFrame> target(frame);
  host.postCommand = [target](unsigned id) {
    QMetaObject::invokeMethod(
        target.data(), [target, id] {
          // The frame may be destroyed before the queued call is delivered, so the pointer is
          // checked again here.
          if (target) target->Command(id);
        },
        Qt::QueuedConnection);
  };
  host.tabs = frame->rightTabs();
  host.launched = app.TakeWizardLaunched();
  platform::Profile& profile = app.Profile();
  // Gives 1 while nothing is stored.
  host.readLoadOnLaunch = [&profile] { return profile.GetProfileInt("Wizard", "bLoadOnLaunch", 1); };
  host.writeLoadOnLaunch = [&profile](int value) { (void)profile.WriteProfileInt("Wizard", "bLoadOnLaunch", value); };
  return wizard::RunVcdWizard(*app.Document(), frame, host, mode);
}

}  // namespace vcdforge::app
