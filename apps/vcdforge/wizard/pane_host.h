#pragma once
// The wizard's host over vcdforge's panes: hints and the modified flag through the layout's views,
// the sequence view's current sequence, the menu page view's chain. What belongs to the frame
// (commands, the tab window, the start-up choice, the player) goes through the functions given.
#include <functional>

#include "apps/vcdforge/panes/layout_views.h"
#include "apps/vcdforge/wizard/wizard_host.h"

namespace vcdforge::panes {
class CViewSeq;
class CViewMenu;
class CTabWnd;
}  // namespace vcdforge::panes

namespace vcdforge::wizard {

class PaneWizardHost : public WizardHost {
 public:
  // `seq` and `menu` may be null (a frame without them).
  PaneWizardHost(panes::CLayoutViews& views, panes::CViewSeq* seq, panes::CViewMenu* menu);

  std::function<void(unsigned)> postCommand;
  panes::CTabWnd* tabs = nullptr;  // the right-hand pane; "Sequences" is its tab 1
  bool launched = false;
  std::function<int()> readLoadOnLaunch;
  std::function<void(int)> writeLoadOnLaunch;
  // The layout player (the program's simulator window).
  std::function<bool(QWidget*, QPoint, std::function<void()>)> startPlayback;
  std::function<void()> stopPlayback;
  std::function<void(QPoint)> movePlayback;

  void PostCommand(unsigned id) override;
  void SetModified() override { views_.modified = true; }
  void UpdateAllViews(long hint) override { views_.UpdateAllViews(nullptr, hint); }
  bool HasSequenceView() const override { return seq_ != nullptr; }
  void ShowSequencesTab() override;
  void SelectSequence(int listIndex) override;
  void AppendToSequence(int playItem) override;
  void RemoveFromSequence(int first, int count) override;
  bool HasMenuView() const override { return menu_ != nullptr; }
  int NextChoiceNumber() const override;
  int NewPageBackground() const override;
  void LinkNewMenuPage(int listIndex) override;
  bool LaunchedAtStartup() const override { return launched; }
  int LoadOnLaunch() const override { return readLoadOnLaunch ? readLoadOnLaunch() : 1; }
  void SetLoadOnLaunch(int value) override;
  bool StartPlayback(QWidget* owner, QPoint anchor, std::function<void()> stopped) override {
    return startPlayback && startPlayback(owner, anchor, std::move(stopped));
  }
  void StopPlayback() override {
    if (stopPlayback) stopPlayback();
  }
  void MovePlayback(QPoint anchor) override {
    if (movePlayback) movePlayback(anchor);
  }

 private:
  panes::CLayoutViews& views_;
  panes::CViewSeq* seq_;
  panes::CViewMenu* menu_;
};

}  // namespace vcdforge::wizard
