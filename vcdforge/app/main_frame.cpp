/*
 * Builds the main window and carries out its commands. The constructor makes the bars, the drive
 * window and the playback window; OnCreateClient adds the splitter and its three views later, so
 * code here has to cope with view pointers that are still null. Play commands go from the active
 * pane through SelectedPlayItem to a preview window made on first use. Property commands mark the
 * shared CLayoutViews as modified when their editor returns true. On closing, the drive folder,
 * the left pane's size and the placement are stored.
 */
#include "vcdforge/app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

#include "vcdforge/app/frame_menu.h"
#include "vcdforge/app/frame_placement.h"
#include "vcdforge/app/open_bar.h"
#include "vcdforge/app/playback_wnd.h"
#include "vcdforge/panes/sheets/menu_page_properties.h"
#include "vcdforge/panes/sheets/vcd_properties.h"
#include "vcdforge/panes/simulator/player_panel.h"
#include "vcdforge/panes/head_view.h"
#include "vcdforge/panes/layout_list.h"
#include "vcdforge/panes/menu_view.h"
#include "vcdforge/panes/pi_view.h"
#include "vcdforge/panes/seq_view.h"
#include "vcdforge/panes/tab_window.h"

namespace vcdforge::app {

namespace {

// Starting height that OnCreateClient gives the splitter and both panes.
constexpr int kPaneHeight = 630;

// The tool bar's pictures: one 16x15 cell per button, drawn here.
QPixmap toolStrip(int count) {
  QPixmap strip(16 * count, 15);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (int i = 0; i < count; ++i) {
    p.setPen(QColor(40, 40, 60));
    // The remainder keeps the hue within the 0 to 359 that fromHsv accepts: button 10 gives 370,
    // which becomes 10.
    p.setBrush(QColor::fromHsv((i * 37) % 360, 90, 230));
    // With its one pixel outline the box covers columns 2 to 13 of the cell, which leaves two
    // clear columns on each side.
    p.drawRect(i * 16 + 2, 2, 11, 10);
  }
  return strip;
}

}  // namespace

CMainFrame::CMainFrame(panes::CLayoutViews& views, platform::Profile* profile, platform::ui::CCmdTarget* appTarget)
    : views_(views), profile_(profile), appTarget_(appTarget) {
  setWindowTitle(QStringLiteral("Halvane Reelforge"));
  bars_ = std::make_unique<platform::ui::CommandBars>(this, *this);
  bars_->setMenu(FrameMenu());
  bars_->setAccelerators(FrameAccelerators());
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("0xE800"));
  addToolBar(Qt::TopToolBarArea, toolBar_);
  const auto& ids = FrameToolBar();
  // Zero entries in the id list have no picture, so the strip has one cell for each non-zero id
  // only.
  bars_->setToolBar(toolBar_, ids, toolStrip(int(std::count_if(ids.begin(), ids.end(), [](unsigned id) { return id; }))));
  statusBar()->setObjectName(QStringLiteral("0xE801"));
  bars_->setStatusPanes(statusBar(), {0, 0xE701, 0xE702, 0xE703});

  // This replaces Qt's default options, which also allow tabbed docks, so docks cannot be stacked
  // as tabs.
  setDockOptions(QMainWindow::AnimatedDocks);
  openBar_ = new COpenBar(this, profile_);
  addDockWidget(Qt::BottomDockWidgetArea, openBar_);
  playback_ = new CPlaybackWnd(this);
  setAcceptDrops(true);
  bindCommands();
}

namespace {
constexpr unsigned kDriveWindow = 32771;
constexpr unsigned kPlayLayout = 32773;
constexpr unsigned kPlayClip = 32774;
constexpr unsigned kVideoCdProperties = 32777;
constexpr unsigned kWizard = 32780;
constexpr unsigned kMenuPageProperties = 32790;
}  // namespace

// The handlers read the members when a command runs, not when it is bound, so views and callbacks
// set after the constructor are still found.
void CMainFrame::bindCommands() {
  onCommand(kDriveWindow, [this] { openBar_->setVisible(!openBar_->isVisible()); });
  onUpdate(kDriveWindow, [this](platform::ui::CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(openBar_->isVisible());
  });
  onCommand(kPlayLayout, [this] { playLayout(); });
  onCommand(kPlayClip, [this] { playSelectedClip(); });
  onCommand(kWizard, [this] {
    if (wizard_) wizard_(0);
  });
  onCommand(kVideoCdProperties, [this] { videoCdProperties(); });
  onCommand(kMenuPageProperties, [this] { menuPageProperties(); });
}

// Sends a fresh CCmdUI through the frame's command route and returns it as the handlers left it.
platform::ui::CCmdUI CMainFrame::CommandState(unsigned id) {
  platform::ui::CCmdUI ui(id);
  CommandRoute::update(ui);
  return ui;
}

// Makes and shows the preview on the first call; later calls return the same window for as long as
// preview_ is set.
panes::CMiniPreviewWnd* CMainFrame::playerWindow() {
  if (!preview_) {
    preview_ = new panes::CMiniPreviewWnd(views_.Document(), playback_, this, panes::CLayoutPlayerDlg::Current());
    preview_->show();
  }
  return preview_;
}

void CMainFrame::playLayout() { playerWindow()->Player()->PlayLayout(0, true); }

// The pane with the focus counts only if it is one of this frame's three views; otherwise the play
// item view stands in. The result is null before OnCreateClient has run.
panes::LayoutPane* CMainFrame::ActivePane() const {
  if (panes::LayoutPane* pane = panes::CLayoutViews::PaneOf(QApplication::focusWidget())) {
    if (pane == static_cast<panes::LayoutPane*>(piView_.data()) || pane == static_cast<panes::LayoutPane*>(seqView_.data()) ||
        pane == static_cast<panes::LayoutPane*>(menuView_.data()))
      return pane;
  }
  return piView_.data();
}

// Gives the zero-based index of the play item behind the active pane's selection, or -1. The three
// views number things differently, so each branch converts to that one index.
int CMainFrame::SelectedPlayItem() const {
  CReelfxDoc& doc = views_.Document();
  panes::LayoutPane* pane = ActivePane();
  int item = -1;
  if (pane && pane == static_cast<panes::LayoutPane*>(piView_.data())) {
    int first = 0, last = 0;
    piView_->GetSelectedRange(first, last);
    // Positions in the list start at 1: position 1 is item 0, and a first left at 0 gives -1, no
    // item.
    item = first - 1;
  } else if (pane && pane == static_cast<panes::LayoutPane*>(seqView_.data())) {
    int first = 0, last = 0;
    seqView_->GetSelectedRange(first, last);
    const CPSDPlayList* list = seqView_->Sequence();
    // The selected row is a place in the sequence, not an item: row 3 reads playItems[2], and the
    // number stored there is the item index.
    if (list && first >= 1 && first <= int(list->playItems.size())) item = list->playItems[first - 1];
  } else if (pane && pane == static_cast<panes::LayoutPane*>(menuView_.data())) {
    // A page stores its play item counted from 1, so a stored 0 becomes -1 and counts as none.
    if (const CPSDSelList* page = menuView_->GetSelectedPage()) item = int(page->playItem) - 1;
  }
  // The one range check for all three branches; a sequence or page may hold a number beyond the
  // document's items.
  return item >= 0 && item < doc.m_playItems.GetSize() ? item : -1;
}

void CMainFrame::playSelectedClip() {
  CReelfxDoc& doc = views_.Document();
  const int item = SelectedPlayItem();
  if (item < 0) return;
  CVideoResource* resource = doc.GetItemResource(item);
  // Nothing plays, and no message is given here, when the item has no resource or its source disk
  // is not reported as present.
  if (!resource || doc.CheckSourceDisk(resource->sourcePath, resource->sourceVolume) != kDiskPresent) return;
  const CPlayItem* playItem = doc.m_playItems.GetAt(item);
  playerWindow()->Player()->PlayItem(resource, playItem ? playItem->OutputFormat() : 0);
}

// Does nothing until both the cdi_ and the profile are there, as the editor takes references to
// them.
void CMainFrame::videoCdProperties() {
  if (!cdi_ || !profile_) return;
  if (panes::EditVideoCdProperties(views_.Document(), *cdi_, *profile_, this)) views_.modified = true;
}

void CMainFrame::menuPageProperties() {
  if (!menuView_) return;
  CPSDSelList* page = menuView_->GetSelectedPage();
  if (page && panes::EditMenuPageProperties(views_.Document(), page, this)) views_.modified = true;
}

// Finds the pane that would take files dropped at a point in frame coordinates. Only the play item
// and sequence views qualify; the menu view gives null.
panes::LayoutPane* CMainFrame::dropTarget(QPoint pos) const {
  if (!rect().contains(pos)) return nullptr;
  QWidget* under = childAt(pos);
  // Files dropped on the drive window stay where they came from.
  for (QWidget* w = under; w; w = w->parentWidget())
    if (w == openBar_) return nullptr;
  panes::LayoutPane* pane = panes::CLayoutViews::PaneOf(under);
  if (pane != static_cast<panes::LayoutPane*>(piView_.data()) && pane != static_cast<panes::LayoutPane*>(seqView_.data()))
    return nullptr;
  return pane;
}

// Accepts files wherever they enter the window, because Qt sends move events only after an
// accepted enter; dragMoveEvent then decides for each position.
void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasUrls() && dropTarget(e->position().toPoint()))
    e->acceptProposedAction();
  else
    e->ignore();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  panes::LayoutPane* pane = dropTarget(e->position().toPoint());
  if (!pane) {
    e->ignore();
    return;
  }
  auto* list = dynamic_cast<panes::CLayoutList*>(pane);
  const std::vector<std::string> paths = panes::DroppedPaths(e->mimeData());
  if (!list || paths.empty()) return;
  e->acceptProposedAction();
  // The event's position is relative to the frame, while the list expects its own viewport's
  // coordinates.
  list->DropFiles(paths, list->viewport()->mapFrom(this, e->position().toPoint()));
}

CMainFrame::~CMainFrame() = default;

// Builds the client area from the stored left pane size. The frame owns the splitter, and the
// panes belong to it through their parents, so the QPointer members turn null when it is
// destroyed.
void CMainFrame::OnCreateClient(int clientWidth) {
  const std::string stored = profile_ ? profile_->GetProfileString("Settings", "LeftPaneSize") : std::string();
  const int right = RightPaneWidth(clientWidth, stored);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("0xE900"));
  splitter_->setChildrenCollapsible(false);

  // A splitter lines up its children in the order they are made, so the left tab window has to
  // come before the right one.
  left_ = new panes::CTabWnd(splitter_);
  left_->InitTabWnd(false, QStringLiteral("Clips in Video CD Layout"));
  piView_ = new panes::CPIView(views_, profile_, left_);
  piView_->setObjectName(QStringLiteral("102"));
  left_->AddPane(piView_);

  right_ = new panes::CTabWnd(splitter_);
  right_->InitTabWnd(true, QStringLiteral("Contents of Video CD Layout"));
  auto* headMenu = new panes::CHeadMenu(right_);
  menuView_ = new panes::CViewMenu(views_, headMenu);
  menuView_->setObjectName(QStringLiteral("108"));
  headMenu->AttachView(menuView_);
  right_->AddPane(headMenu, QStringLiteral("Menus"));
  auto* headSeq = new panes::CHeadSequence(right_);
  seqView_ = new panes::CViewSeq(views_, headSeq);
  seqView_->setObjectName(QStringLiteral("109"));
  headSeq->AttachView(seqView_);
  right_->AddPane(headSeq, QStringLiteral("Sequences"));

  setCentralWidget(splitter_);
  // The right pane keeps its width; the bar between the panes comes off the left one.
  const int left = std::max(clientWidth - right - splitter_->handleWidth(), 0);
  splitter_->resize(clientWidth, kPaneHeight);
  left_->resize(left, kPaneHeight);
  right_->resize(right, kPaneHeight);
  splitter_->setSizes({left, right});
  menuView_->OnInitialUpdate();
  views_.UpdateAllViews(nullptr, 0);
}

// Writes "width,height", such as "295,630". Without a profile or a left pane the stored value
// stays as it was.
void CMainFrame::StorePaneSize() {
  if (!profile_ || !left_) return;
  const QSize s = left_->size();
  (void)profile_->WriteProfileString("Settings", "LeftPaneSize",
                                     std::to_string(s.width()) + "," + std::to_string(s.height()));
}

namespace {
constexpr unsigned kShowMaximized = 3;
constexpr unsigned kShowNormal = 1;
constexpr unsigned kRestoreToMaximized = 2;
}  // namespace

bool CMainFrame::RestorePlacement() {
  if (!profile_) return false;
  const auto p = ParseWindowPos(profile_->GetProfileString("Settings", "WindowPos"));
  // An empty or inverted rectangle is refused before anything about the window changes.
  if (!p || p->right <= p->left || p->bottom <= p->top) return false;
  setGeometry(p->left, p->top, p->right - p->left, p->bottom - p->top);
  // The normal rectangle is set first, so leaving the maximised state can bring the window back to
  // it.
  if (p->showCommand == kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void CMainFrame::StorePlacement() {
  if (!profile_) return;
  WindowPlacement p;
  // While maximised, geometry() is the full-screen rectangle; the normal one is what a later start
  // needs.
  const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
  p.flags = isMaximized() ? kRestoreToMaximized : 0;
  p.showCommand = isMaximized() ? kShowMaximized : kShowNormal;
  p.minX = p.minY = p.maxX = p.maxY = -1;
  p.left = r.left();
  p.top = r.top();
  // Right and bottom lie one past the last pixel: left 100 and width 640 give 740. QRect::right()
  // would give 739, and each store and restore would shrink the window by a pixel.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  (void)profile_->WriteProfileString("Settings", "WindowPos", FormatWindowPos(p));
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // The veto comes first, so a refused close hides and stores nothing.
  if (canClose_ && !canClose_()) {
    e->ignore();
    return;
  }
  if (preview_) preview_->close();
  playback_->hide();
  openBar_->StoreFolder();
  StorePaneSize();
  StorePlacement();
  QMainWindow::closeEvent(e);
}

// The menu view stands ahead of the frame and the application comes last. The first is null before
// OnCreateClient and the last when none was given, so users of the list must allow null entries.
std::vector<platform::ui::CCmdTarget*> CMainFrame::commandTargets() {
  return {menuView_.data(), this, appTarget_};
}

}  // namespace vcdforge::app
