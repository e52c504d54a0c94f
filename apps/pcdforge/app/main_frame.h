#pragma once
// CMainFrame: pcdforge's one window: the menu, the tool bar with its tips and combo box, the
// status bar, the disc information bar, and the source and layout panes under their title bars.
// The panes' views come from outside through FramePanes; the frame asks them only what the link
// interfaces below hold. It remembers its placement ("Settings"/"WindowPos") and holds the view
// options for the run. UI thread.
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "apps/pcdforge/app/bars.h"
#include "apps/pcdforge/app/options.h"
#include "apps/pcdforge/picture/dib.h"
#include "ui/core/command.h"
#include "ui/core/command_bars.h"

class QSplitter;

namespace platform {
class Profile;
}
namespace ui {
class IdleDriver;
}

namespace photocd::app {

// What the frame asks of the source view.
class SourceViewLink {
 public:
  virtual ~SourceViewLink() = default;
  // 2 a picture catalogue, 3 a stock photo library; anything else has no combo box use.
  virtual int SourceKind() const = 0;
  virtual bool HasImages() const = 0;
  // Select picture `item` (a combo box item's data) and show it.
  virtual void ShowImage(int item) = 0;
  // Select it in the list without showing it.
  virtual void SelectInList(int item) = 0;
  // The list's first selected item (what the list shows).
  virtual int FirstSelectedItem() const = 0;
  // A stock library's series by its key.
  virtual void SelectSeries(std::uint32_t key) = 0;
  // Read the source again and redraw.
  virtual void Refresh() = 0;
  virtual void SetThumbSize(int choice, int pixels) = 0;
  // The options page's figures: the list's cell, the source's largest thumbnail side (0: none).
  virtual int CellSize() const { return 0; }
  virtual int LargestThumbSide() const { return 0; }
  virtual std::unique_ptr<CDib> SampleThumbnail() { return nullptr; }
  // The About box's pictures: the source's image count and thumbnail n (from 1).
  virtual int ImageCount() const { return 0; }
  virtual std::unique_ptr<CDib> Thumbnail(int /*image*/) { return nullptr; }
};

// What the frame asks of the layout view.
class LayoutViewLink {
 public:
  virtual ~LayoutViewLink() = default;
  virtual void DetailsChanged() = 0;  // redraw the detail texts
  virtual void StyleChanged() = 0;    // the layout style changed (also a title double click)
  virtual std::unique_ptr<CDib> SampleThumbnail() { return nullptr; }
};

template <typename Link>
struct Pane {
  QWidget* view = nullptr;
  Link* link = nullptr;                // may be null
  ui::CCmdTarget* commands = nullptr;  // the view's commands; may be null
};
using SourcePane = Pane<SourceViewLink>;
using LayoutPane = Pane<LayoutViewLink>;

// Makes the two views inside their title windows (the parent given).
struct FramePanes {
  std::function<SourcePane(QWidget* parent)> source;
  std::function<LayoutPane(QWidget* parent)> layout;
  std::function<void(QWidget* frame)> showPcdFiles;  // the Show PCD Files dialog
};

// What the frame asks of the document.
struct FrameDocument {
  std::function<LayoutTotals()> totals;
  std::function<std::uint32_t()> capacity;
  std::function<void()> rebuildLayout;  // "Enable Long File Names" changed
  std::function<void()> discardUndo;    // the frame goes
  ui::CCmdTarget* commands = nullptr;
};

class CMainFrame : public QMainWindow, public ui::CCmdTarget, public ui::CommandRoute {
 public:
  // `profile` may be null; `appTarget` gets the commands nobody else carries out.
  CMainFrame(FramePanes panes, FrameDocument doc, platform::Profile* profile, ui::CCmdTarget* appTarget = nullptr,
             CToolTipBar::Clock clock = {});
  ~CMainFrame() override;

  // Splits a client area `clientWidth` pixels wide: two thirds for the source pane.
  void OnCreateClient(int clientWidth);
  // "Settings"/"WindowPos": the normal rectangle and, when stored so, maximised. False when
  // there is no whole placement.
  bool RestorePlacement();
  void StorePlacement();
  // One idle pass: commands' states, the disc bar and the tips. True while more is wanted.
  bool OnIdle();

  // The Options sheet's result, as OK takes it.
  void TakeOptions(const FrameOptions& next);
  const FrameOptions& options() const { return options_; }
  // Runs the Options sheet.
  void OnOptions();
  // Asked before the window closes; false keeps it open (the layout's save question).
  void SetCanClose(std::function<bool()> canClose) { canClose_ = std::move(canClose); }

  // The combo box's notifications and the key report of the tool bar.
  void OnComboSelChange();
  void OnComboCloseUp();
  void OnComboKillFocus();
  void OnComboKey(int how);  // 2 Tab or Enter, 1 Escape

  std::vector<ui::CCmdTarget*> commandTargets() override;
  ui::CommandBars& bars() { return *bars_; }
  CToolTipBar* toolBar() const { return toolBar_; }
  CDiscComboBox* combo() const { return combo_; }
  CDiscInfoBar* discBar() const { return discBar_; }
  CTitleWnd* sourceTitle() const { return left_; }
  CTitleWnd* layoutTitle() const { return right_; }
  QSplitter* splitter() const { return splitter_; }
  const SourcePane& sourcePane() const { return source_; }
  const LayoutPane& layoutPane() const { return layout_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void sendToPane(bool sourceSide, unsigned id);
  void updateFromPane(bool sourceSide, ui::CCmdUI& ui);
  bool comboActive(bool selectionChange) const;
  void showPrompt(unsigned id);

  FramePanes panes_;
  FrameDocument doc_;
  platform::Profile* profile_;
  ui::CCmdTarget* appTarget_;
  std::unique_ptr<ui::CommandBars> bars_;
  CToolTipBar* toolBar_ = nullptr;
  CDiscComboBox* combo_ = nullptr;
  CDiscInfoBar* discBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QPointer<CTitleWnd> left_, right_;
  SourcePane source_;
  LayoutPane layout_;
  FrameOptions options_;
  std::function<bool()> canClose_;
  // The view that had the focus last: the menu bar or the combo box taking the keys leaves it active.
  bool layoutActive_ = false;
  void followFocus(QWidget* focus);
};

}  // namespace photocd::app
