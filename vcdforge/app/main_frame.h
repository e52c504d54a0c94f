#pragma once
// CMainFrame: vcdforge's only top-level window: the menu, tool bar and status bar, and a splitter
// with the play item view on the left and the menu page and sequence views on the right, each side
// in a tab window. It remembers the left pane's size in the profile ("Settings"/"LeftPaneSize").
// UI thread.
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <vector>

#include "platform/core/profile.h"
#include "platform/ui/command.h"
#include "platform/ui/command_bars.h"

class QSplitter;
class QToolBar;

namespace vcdforge::panes {
class CLayoutViews;
class CPIView;
class CViewMenu;
class CViewSeq;
class CTabWnd;
}  // namespace vcdforge::panes

namespace vcdforge::app {

class CMainFrame : public QMainWindow, public platform::ui::CCmdTarget, public platform::ui::CommandRoute {
 public:
  // `profile` may be null (nothing remembered); `appTarget` gets the commands the frame does not
  // carry out (the application's).
  CMainFrame(panes::CLayoutViews& views, platform::Profile* profile, platform::ui::CCmdTarget* appTarget = nullptr);
  ~CMainFrame() override;

  // Splits a client area `clientWidth` pixels wide (the stored left pane decides the split).
  void OnCreateClient(int clientWidth);
  // Stores the left pane's size; the frame calls it when it closes.
  void StorePaneSize();
  // Takes the stored placement ("Settings"/"WindowPos"): its normal rectangle, maximised when it
  // was shown so. False (the default position kept) when there is no whole placement.
  bool RestorePlacement();
  // Stores the placement; the frame calls it when it closes.
  void StorePlacement();

  std::vector<platform::ui::CCmdTarget*> commandTargets() override;
  platform::ui::CommandBars& bars() { return *bars_; }
  QSplitter* splitter() const { return splitter_; }
  QToolBar* toolBar() const { return toolBar_; }
  panes::CPIView* playItemView() const { return piView_; }
  panes::CViewMenu* menuView() const { return menuView_; }
  panes::CViewSeq* sequenceView() const { return seqView_; }
  panes::CTabWnd* leftTabs() const { return left_; }
  panes::CTabWnd* rightTabs() const { return right_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  panes::CLayoutViews& views_;
  platform::Profile* profile_;
  platform::ui::CCmdTarget* appTarget_;
  std::unique_ptr<platform::ui::CommandBars> bars_;
  QToolBar* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPointer<panes::CTabWnd> left_, right_;
  QPointer<panes::CPIView> piView_;
  QPointer<panes::CViewMenu> menuView_;
  QPointer<panes::CViewSeq> seqView_;
};

}  // namespace vcdforge::app
