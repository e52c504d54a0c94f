#pragma once
// CMainFrame: discforge's main window. Four views of the one layout document sit behind a strip of
// tabs along the bottom ("Data Files", "File Ordering", "Audio Tracks", "Jewel Case Insert"); each
// tab brings its menu bar, tool bar buttons, status panes and accelerators. Around the tab area: a
// tool bar, the Disc Info Bar and the status bar. The frame remembers its placement and last tab,
// and takes files dropped from the desktop (text/uri-list). UI thread only.
#include <QMainWindow>
#include <QStringList>
#include <QTabBar>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/shell/cdwriter_doc.h"
#include "model/engine/data_layout_view.h"
#include "model/engine/disc_descriptor.h"
#include "ui/core/command.h"
#include "ui/core/command_bars.h"
#include "ui/core/document.h"
#include "ui/core/recent_files.h"

class QStackedLayout;
class QToolBar;

namespace discforge::audioview {
class CMasterView;
}
namespace discforge::dataview {
class CDataView;
class COrderView;
}  // namespace discforge::dataview
namespace discforge::jewel {
class CJewelView;
}

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences
namespace discforge::shell {

class CCDWriterApp;
class CCDWriterDoc;
using dataview::CDataView;
class CDiscInfoBar;
using audioview::CMasterView;
using dataview::COrderView;
using jewel::CJewelView;

// One tab: its view, menu (and accelerator table and tool bar picture) id, buttons, panes, name.
struct CTabViewInfo {
  const char* viewClass;
  unsigned menuId;
  std::vector<unsigned> toolBarButtons;  // 0 = separator
  std::vector<unsigned> statusPanes;     // 0 = the message pane
  unsigned nameId;
};
const std::vector<CTabViewInfo>& tabTable();

// The tab strip (child id 59646).
class CTABList : public QTabBar {
  Q_OBJECT
 public:
  explicit CTABList(QWidget* parent = nullptr);
};

// The frame's client window (child id 0xE900): the strip and the views above it.
class CTabViewBar : public QWidget {
  Q_OBJECT
 public:
  explicit CTabViewBar(QWidget* parent = nullptr);
  void AddView(ui::CView* view, const QString& name, bool makeActive);
  int count() const { return int(views_.size()); }
  ui::CView* view(int index) const { return views_.at(std::size_t(index)); }
  int current() const { return strip_->currentIndex(); }
  // Makes tab `index` current (the strip tells the frame through tabActivated).
  void select(int index);
  CTABList* strip() const { return strip_; }

 signals:
  void tabActivated(int index);

 private:
  void onStripChanged(int index);
  CTABList* strip_;
  QStackedLayout* stack_;
  std::vector<ui::CView*> views_;
  bool adding_ = false;
};

// Services the frame asks its owner for.
struct FrameServices {
  preferences::ProfileStore* profile = nullptr;
  // Opens a layout or disc image file (the application's OpenDocumentFile).
  std::function<void(const QString& path)> openDocument;
  // The background worker's state for the " Optimizing..." pane.
  std::function<bool()> optimizing;
  // Temporary space usable for a disc of a type.
  std::function<std::uint64_t(int discType)> usableTempBytes;
  // Targets behind the frame in the command route (the application).
  std::function<ui::CCmdTarget*()> appTarget;
  // Right-button drop menus: answers whether the user chose the adding item (tests replace it).
  std::function<bool(unsigned menuId, const QPoint& at)> confirmDropMenu;
  // The recent-file list of the File menu; null or none: no entries.
  std::function<const ui::CRecentFileList*()> recentFiles;
};

class CMainFrame : public QMainWindow,
                   public ui::CCmdTarget,
                   public ui::CommandRoute,
                   public LayoutFrame,
                   public engine::MainWindowLink {
  Q_OBJECT
 public:
  CMainFrame(CCDWriterDoc& document, FrameServices services, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Creation: bars, views, the tab of "Settings"/"DefView", placement from "Settings"/"WindowPos".
  bool create();

  ui::CView* GetActiveView() const { return activeView_; }
  int activeTab() const;
  // Selects the tab whose view has that class name ("CDataView" ...); false when none has it.
  bool selectTabByClass(const char* viewClass);
  CTabViewBar* tabViewBar() const { return tabBar_; }
  CDiscInfoBar* discInfoBar() const { return infoBar_; }
  QToolBar* toolBar() const { return toolBar_; }
  ui::CommandBars& commandBars() { return *bars_; }
  CDataView* dataView() const;
  COrderView* orderView() const;
  CMasterView* masterView() const;

  // Runs a command as the menus and buttons do (after its update check).
  bool executeCommand(unsigned id);
  // Posts a command to run when the event loop next runs.
  void postCommand(unsigned id);
  // The tool bar, status panes and Disc Info Bar refresh of each idle pass and timer tick.
  void idleUpdate();
  void RefreshDiscInfoBar() override;

  // Dropped files (local paths); `rightButton` asks before adding, as a right-button drop does.
  void OnDropFiles(const QStringList& paths, bool rightButton = false, const QPoint& at = {});
  // The same for paths as raw bytes (a text/uri-list drop).
  void OnDropPaths(const std::vector<std::string>& paths, bool rightButton = false, const QPoint& at = {});

  // The route: active view, its document, the frame, the application.
  std::vector<ui::CCmdTarget*> commandTargets() override;

  // After a load: data only brings Data Files forward, audio only Audio Tracks, unless the Jewel
  // Case Insert view (or none) is active.
  void ShowLayoutType(std::uint32_t type) override;
  bool HasActiveView() const override { return activeView_ != nullptr; }
  // The worker's track hand-over (any thread): queued to the UI thread, where the document's
  // disc model takes the track.
  bool PostAddTrack(engine::DataMode mode, std::unique_ptr<engine::tagTRACK_N_RESOURCE>& record) override;
  // The File menu's recent-file entries (ID_FILE_MRU_FILE1 ...), as many as the list holds.
  void updateRecentFileMenu();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void onTabActivated(int index);
  void restorePlacement();
  void savePlacement();
  void bindCommands();

  CCDWriterDoc& doc_;
  FrameServices services_;
  std::unique_ptr<ui::CommandBars> bars_;
  std::unique_ptr<engine::DataLayoutView> layoutLink_;
  CTabViewBar* tabBar_ = nullptr;
  CDiscInfoBar* infoBar_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  ui::CView* activeView_ = nullptr;
  unsigned menuId_ = 0;
  QTimer refreshTimer_;  // the 2,000 ms refresh of the status bar and the Disc Info Bar
  bool saved_ = false;
};

}  // namespace discforge::shell
