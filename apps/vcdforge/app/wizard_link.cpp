#include "apps/vcdforge/app/wizard_link.h"

#include <QPointer>

#include "apps/vcdforge/app/main_frame.h"
#include "apps/vcdforge/app/playback_wnd.h"
#include "apps/vcdforge/app/reelfx_app.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/wizard/pane_host.h"
#include "apps/vcdforge/wizard/vcd_wizard.h"

namespace vcdforge::app {

int RunPaneWizard(CReelfxApp& app, int mode) {
  CMainFrame* frame = app.Frame();
  if (!frame || !app.Document() || !app.Views()) return 2;
  wizard::PaneWizardHost host(*app.Views(), frame->sequenceView(), frame->menuView());
  // Posted, so that creation starts after the wizard has closed.
  QPointer<CMainFrame> target(frame);
  host.postCommand = [target](unsigned id) {
    QMetaObject::invokeMethod(
        target.data(),
        [target, id] {
          if (target) target->Command(id);
        },
        Qt::QueuedConnection);
  };
  host.tabs = frame->rightTabs();
  host.launched = app.TakeWizardLaunched();
  platform::Profile& profile = app.Profile();
  host.readLoadOnLaunch = [&profile] { return profile.GetProfileInt("Wizard", "bLoadOnLaunch", 1); };
  host.writeLoadOnLaunch = [&profile](int value) { (void)profile.WriteProfileInt("Wizard", "bLoadOnLaunch", value); };
  // "Playback...": the layout from its first list in a small player window over the wizard, its
  // bottom-left corner at the anchor; it goes when the player stops or the page is left.
  auto player = std::make_shared<QPointer<panes::CMiniPreviewWnd>>();
  const auto place = [player](QPoint anchor) {
    if (panes::CMiniPreviewWnd* w = player->data()) w->move(anchor.x(), anchor.y() - w->frameGeometry().height());
  };
  host.stopPlayback = [player] {
    if (panes::CMiniPreviewWnd* w = player->data()) w->Player()->Player().StopPlayer();
  };
  host.startPlayback = [&app, frame, player, place](QWidget* owner, QPoint anchor, std::function<void()> stopped) {
    if (frame->preview()) frame->preview()->Player()->Player().StopPlayer();  // one player at a time
    if (panes::CMiniPreviewWnd* old = player->data()) old->Player()->Player().StopPlayer();
    // A player once stopped does not start again: this one is new.
    auto* w = new panes::CMiniPreviewWnd(*app.Document(), frame->playbackWindow(), owner ? owner->window() : frame);
    *player = w;
    QPointer<panes::CMiniPreviewWnd> self(w);
    w->Player()->SetClosed([self, stopped] {
      if (self) self->close();
      if (stopped) stopped();
    });
    w->show();
    place(anchor);
    w->Player()->PlayLayout(0, true);
    return !w->Player()->Player().Stopped();
  };
  host.movePlayback = place;
  const int result = wizard::RunVcdWizard(*app.Document(), frame, host, mode);
  if (panes::CMiniPreviewWnd* w = player->data()) w->Player()->Player().StopPlayer();
  return result;
}

}  // namespace vcdforge::app
