#pragma once
// CMainFrame: vcdforge's only top-level window: the menu, tool bar and status bar, and a splitter
// with the play item view on the left and the menu page and sequence views on the right, each side
// in a tab window. It remembers the left pane's size in the profile ("Settings"/"LeftPaneSize").
// UI thread.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/pi_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/tab_window.h"
#include "platform/core/profile.h"
#include "ui/core/command.h"
#include "ui/core/command_bars.h"

class QLineEdit;
class QSplitter;
class QToolBar;

namespace vcdforge::app {

class COpenBar;
class CPlaybackWnd;

class CMainFrame : public QMainWindow, public ui::CCmdTarget, public ui::CommandRoute {
 public:
  // `profile` may be null (nothing remembered); `appTarget` gets the commands the frame does not
  // carry out (the application's).
  CMainFrame(panes::CLayoutViews& views, platform::Profile* profile, ui::CCmdTarget* appTarget = nullptr);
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

  // The wizard command (32780), the application's: it gets the mode.
  void SetWizard(std::function<void(int mode)> wizard) { wizard_ = std::move(wizard); }
  // Asked before the frame closes (the save question); false keeps it open.
  void SetCanClose(std::function<bool()> canClose) { canClose_ = std::move(canClose); }
  // The application's CD-i settings, which the Video CD properties edit.
  void SetCdiApplication(panes::CdiApplication* cdi) { cdi_ = cdi; }

  // Runs a command as the menu would, or fills its state; false when nobody handles it.
  bool Command(unsigned id) { return execute(id); }
  ui::CCmdUI CommandState(unsigned id);

  // The view whose selection "Selected Clip" plays: the focused pane, else the play item view.
  panes::LayoutPane* ActivePane() const;
  // The play item "Selected Clip" would play, or -1.
  int SelectedPlayItem() const;

  std::vector<ui::CCmdTarget*> commandTargets() override;
  ui::CommandBars& bars() { return *bars_; }
  QSplitter* splitter() const { return splitter_; }
  QToolBar* toolBar() const { return toolBar_; }
  panes::CPIView* playItemView() const { return piView_; }
  panes::CViewMenu* menuView() const { return menuView_; }
  panes::CViewSeq* sequenceView() const { return seqView_; }
  panes::CTabWnd* leftTabs() const { return left_; }
  panes::CTabWnd* rightTabs() const { return right_; }
  COpenBar* openBar() const { return openBar_; }
  CPlaybackWnd* playbackWindow() const { return playback_; }
  panes::CMiniPreviewWnd* preview() const { return preview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  panes::CLayoutViews& views_;
  platform::Profile* profile_;
  ui::CCmdTarget* appTarget_;
  std::unique_ptr<ui::CommandBars> bars_;
  QToolBar* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPointer<panes::CTabWnd> left_, right_;
  QPointer<panes::CPIView> piView_;
  QPointer<panes::CViewMenu> menuView_;
  QPointer<panes::CViewSeq> seqView_;
  COpenBar* openBar_ = nullptr;
  CPlaybackWnd* playback_ = nullptr;
  QPointer<panes::CMiniPreviewWnd> preview_;
  panes::CdiApplication* cdi_ = nullptr;
  std::function<void(int)> wizard_;
  std::function<bool()> canClose_;
  QTimer refreshTimer_;
  // Ahead of the panes while a text field of the frame has the focus and text selected in it: Copy
  // copies that text.
  ui::CCmdTarget fieldCommands_;
  QPointer<QWidget> lastFocus_;

  void bindCommands();
  // The frame's control with the keyboard focus, or the one that had it last while the focus is in
  // the menu bar (a menu opened by its Alt key) or nowhere in the frame.
  QWidget* keyboardFocus() const;
  // The frame's text field with the keyboard focus (the drive window's path), or null.
  QLineEdit* focusedTextField() const;
  // The tool bar's and the keys' commands as the pane with the focus has them now.
  void refreshCommands();
  panes::CMiniPreviewWnd* playerWindow();
  void playLayout();
  void playSelectedClip();
  void videoCdProperties();
  void menuPageProperties();
  // The pane a file drop at `pos` (frame coordinates) goes to; null for none (the drive window).
  panes::LayoutPane* dropTarget(QPoint pos) const;
};

}  // namespace vcdforge::app
