#include "apps/vcdforge/app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "apps/vcdforge/app/frame_menu.h"
#include "apps/vcdforge/app/frame_placement.h"
#include "apps/vcdforge/app/open_bar.h"
#include "apps/vcdforge/app/playback_wnd.h"
#include "apps/vcdforge/panes/head_view.h"
#include "apps/vcdforge/panes/layout_list.h"
#include "apps/vcdforge/panes/menu_view.h"
#include "apps/vcdforge/panes/pi_view.h"
#include "apps/vcdforge/panes/seq_view.h"
#include "apps/vcdforge/panes/sheets/menu_page_properties.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/simulator/player_panel.h"
#include "apps/vcdforge/panes/tab_window.h"
#include "ui/core/standard_commands.h"
#include "ui/core/window_placement.h"

namespace vcdforge::app {

namespace {

constexpr int kPaneHeight = 630;

// A glyph of the tool bar drawn in a 16x15 cell whose top-left corner is at the painter's origin.
void drawGlyph(QPainter& p, unsigned id) {
  const QColor ink(40, 40, 60), paper(250, 250, 250), blue(40, 90, 170);
  p.setRenderHint(QPainter::Antialiasing, false);
  const auto page = [&](int x, int y, int w, int h) {  // a sheet with a folded corner
    QPolygon sheet;
    sheet << QPoint(x, y) << QPoint(x + w - 4, y) << QPoint(x + w, y + 4) << QPoint(x + w, y + h) << QPoint(x, y + h);
    p.setPen(ink);
    p.setBrush(paper);
    p.drawPolygon(sheet);
    p.drawLine(x + w - 4, y, x + w - 4, y + 4);
    p.drawLine(x + w - 4, y + 4, x + w, y + 4);
    p.setPen(QColor(150, 150, 170));  // lines of text
    for (int ty = y + 6; ty < y + h - 1; ty += 2) p.drawLine(x + 2, ty, x + w - 2, ty);
  };
  switch (id) {
    case 0xE100:  // New
      page(3, 1, 10, 13);
      break;
    case 0xE101: {  // Open: a folder
      p.setPen(ink);
      p.setBrush(QColor(230, 190, 80));
      p.drawRect(1, 4, 13, 9);
      p.drawRect(1, 2, 5, 2);
      p.setBrush(QColor(250, 215, 110));
      QPolygon flap;
      flap << QPoint(3, 7) << QPoint(15, 7) << QPoint(13, 13) << QPoint(1, 13);
      p.drawPolygon(flap);
      break;
    }
    case 0xE103:  // Save: a diskette
      p.setPen(ink);
      p.setBrush(blue);
      p.drawRect(1, 1, 13, 13);
      p.setBrush(paper);
      p.drawRect(4, 1, 7, 5);
      p.fillRect(4, 9, 8, 5, QColor(200, 200, 210));
      break;
    case 0xE123:  // Cut: scissors
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(ink, 1.2));
      p.drawLine(QPointF(4, 1), QPointF(10, 10));
      p.drawLine(QPointF(11, 1), QPointF(5, 10));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(1.5, 9.5, 4, 4));
      p.drawEllipse(QRectF(9.5, 9.5, 4, 4));
      break;
    case 0xE122:  // Copy: two sheets
      page(1, 1, 8, 9);
      page(6, 5, 8, 9);
      break;
    case 0xE125:  // Paste: a clipboard with a sheet on it
      p.setPen(ink);
      p.setBrush(QColor(170, 120, 60));
      p.drawRect(1, 2, 10, 12);
      p.setBrush(QColor(200, 200, 210));
      p.drawRect(4, 1, 4, 2);
      page(6, 5, 8, 9);
      break;
    case 0xE107:  // Print: a printer with a sheet coming out
      page(4, 1, 7, 5);
      p.setPen(ink);
      p.setBrush(QColor(190, 190, 200));
      p.drawRect(1, 6, 13, 6);
      p.setBrush(paper);
      p.drawRect(4, 10, 7, 4);
      p.fillRect(11, 8, 2, 1, QColor(60, 170, 60));
      break;
    case 0xE142: {  // Help Index: a book with a question mark
      p.setPen(ink);
      p.setBrush(blue);
      p.drawRect(2, 1, 11, 13);
      p.setPen(paper);
      QFont f = p.font();
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(2, 1, 12, 13), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case 0xE144: {  // Context Help: an arrow and a question mark
      p.setRenderHint(QPainter::Antialiasing);
      QPolygon arrow;
      arrow << QPoint(1, 1) << QPoint(1, 12) << QPoint(4, 9) << QPoint(6, 13) << QPoint(8, 12) << QPoint(6, 8)
            << QPoint(10, 8);
      p.setPen(ink);
      p.setBrush(paper);
      p.drawPolygon(arrow);
      p.setPen(blue);
      QFont f = p.font();
      f.setPixelSize(10);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(9, 0, 7, 10), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    default: break;
  }
}

// The tool bar's pictures: one 16x15 cell per button, in the order of the buttons.
QPixmap toolStrip(const std::vector<unsigned>& ids) {
  const int count = int(std::count_if(ids.begin(), ids.end(), [](unsigned id) { return id != 0; }));
  QPixmap strip(16 * count, 15);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  int cell = 0;
  for (unsigned id : ids) {
    if (id == 0) continue;
    p.save();
    p.translate(16 * cell++, 0);
    p.setClipRect(0, 0, 16, 15);
    drawGlyph(p, id);
    p.restore();
  }
  return strip;
}

}  // namespace

CMainFrame::CMainFrame(panes::CLayoutViews& views, platform::Profile* profile, ui::CCmdTarget* appTarget)
    : views_(views), profile_(profile), appTarget_(appTarget) {
  setWindowTitle(QStringLiteral("Halvane Reelforge"));
  bars_ = std::make_unique<ui::CommandBars>(this, *this);
  bars_->setMenu(FrameMenu());
  bars_->setAccelerators(FrameAccelerators());
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("0xE800"));
  addToolBar(Qt::TopToolBarArea, toolBar_);
  const auto& ids = FrameToolBar();
  bars_->setToolBar(toolBar_, ids, toolStrip(ids));
  statusBar()->setObjectName(QStringLiteral("0xE801"));
  bars_->setStatusPanes(statusBar(), {0, 0xE701, 0xE702, 0xE703});

  setDockOptions(QMainWindow::AnimatedDocks);
  openBar_ = new COpenBar(this, profile_);
  addDockWidget(Qt::BottomDockWidgetArea, openBar_);
  playback_ = new CPlaybackWnd(this);
  setAcceptDrops(true);
  bindCommands();
  // A key runs its command only while the command is enabled: the commands are kept as the pane
  // with the focus has them, when the focus moves and as its selection changes.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now->window() == this && !qobject_cast<QMenuBar*>(now)) lastFocus_ = now;
    refreshCommands();
  });
  refreshTimer_.setInterval(250);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { refreshCommands(); });
  refreshTimer_.start();
  qApp->installEventFilter(this);
}

QWidget* CMainFrame::keyboardFocus() const {
  // A menu opened by its Alt key takes the focus into the menu bar while it is open, and a chosen
  // item may run before the focus is back: its commands are still those of the control the user
  // left for it.
  QWidget* focus = QApplication::focusWidget();
  return !focus || focus->window() != this || qobject_cast<QMenuBar*>(focus) ? lastFocus_.data() : focus;
}

QLineEdit* CMainFrame::focusedTextField() const {
  auto* field = qobject_cast<QLineEdit*>(keyboardFocus());
  return field && field->window() == this && field->echoMode() == QLineEdit::Normal ? field : nullptr;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // A text field keeps Ctrl+C for itself unless told otherwise: the frame's Copy, which copies the
  // field's selected text while it has the focus (the frame's selection while it has none), runs
  // from the key as it does from the menu and the tool bar.
  // A menu opened by its Alt key leaves a text field its selection, for the menu's Copy.
  if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason)
    if (auto* field = qobject_cast<QLineEdit*>(watched); field && field->window() == this) return true;
  if (event->type() == QEvent::ShortcutOverride && watched == focusedTextField()) {
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    const QAction* copy = bars_ ? bars_->findAction(ui::ID_EDIT_COPY) : nullptr;
    if (copy && copy->shortcuts().contains(pressed)) {
      bars_->updateCommand(ui::ID_EDIT_COPY);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::refreshCommands() {
  if (!bars_) return;
  bars_->idleUpdate();
  for (const ui::AccelDef& key : FrameAccelerators()) bars_->updateCommand(key.id);
}

namespace {
constexpr unsigned kDriveWindow = 32771;
constexpr unsigned kPlayLayout = 32773;
constexpr unsigned kPlayClip = 32774;
constexpr unsigned kVideoCdProperties = 32777;
constexpr unsigned kWizard = 32780;
constexpr unsigned kMenuPageProperties = 32790;
}  // namespace

void CMainFrame::bindCommands() {
  onCommand(0xE800, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  onUpdate(0xE800, [this](ui::CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(!toolBar_->isHidden());
  });
  onCommand(0xE801, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  onUpdate(0xE801, [this](ui::CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(!statusBar()->isHidden());
  });
  onCommand(kDriveWindow, [this] { openBar_->setVisible(!openBar_->isVisible()); });
  onUpdate(kDriveWindow, [this](ui::CCmdUI& ui) {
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
  fieldCommands_.onCommand(ui::ID_EDIT_COPY, [this] {
    if (QLineEdit* field = focusedTextField()) field->copy();
  });
  fieldCommands_.onUpdate(ui::ID_EDIT_COPY, [this](ui::CCmdUI& ui) { ui.Enable(focusedTextField() != nullptr); });
}

ui::CCmdUI CMainFrame::CommandState(unsigned id) {
  ui::CCmdUI ui(id);
  CommandRoute::update(ui);
  return ui;
}

panes::CMiniPreviewWnd* CMainFrame::playerWindow() {
  if (!preview_) {
    preview_ = new panes::CMiniPreviewWnd(views_.Document(), playback_, this, panes::CLayoutPlayerDlg::Current());
    preview_->show();
  }
  return preview_;
}

void CMainFrame::playLayout() { playerWindow()->Player()->PlayLayout(0, true); }

panes::LayoutPane* CMainFrame::ActivePane() const {
  QWidget* focus = QApplication::focusWidget();
  // A header bar's controls (the sequence box, the menu page buttons) act for the view under them.
  for (QWidget* w = focus; w; w = w->parentWidget())
    if (auto* head = dynamic_cast<panes::CHeadView*>(w)) {
      if (head->View()) focus = head->View();
      break;
    }
  if (panes::LayoutPane* pane = panes::CLayoutViews::PaneOf(focus)) {
    if (pane == static_cast<panes::LayoutPane*>(piView_.data()) ||
        pane == static_cast<panes::LayoutPane*>(seqView_.data()) ||
        pane == static_cast<panes::LayoutPane*>(menuView_.data()))
      return pane;
  }
  return piView_.data();
}

int CMainFrame::SelectedPlayItem() const {
  CReelfxDoc& doc = views_.Document();
  panes::LayoutPane* pane = ActivePane();
  int item = -1;
  if (pane && pane == static_cast<panes::LayoutPane*>(piView_.data())) {
    int first = 0, last = 0;
    piView_->GetSelectedRange(first, last);
    item = first - 1;
  } else if (pane && pane == static_cast<panes::LayoutPane*>(seqView_.data())) {
    int first = 0, last = 0;
    seqView_->GetSelectedRange(first, last);
    const CPSDPlayList* list = seqView_->Sequence();
    if (list && first >= 1 && first <= int(list->playItems.size())) item = list->playItems[first - 1];
  } else if (pane && pane == static_cast<panes::LayoutPane*>(menuView_.data())) {
    if (const CPSDSelList* page = menuView_->GetSelectedPage()) item = int(page->playItem) - 1;
  }
  return item >= 0 && item < doc.m_playItems.GetSize() ? item : -1;
}

void CMainFrame::playSelectedClip() {
  CReelfxDoc& doc = views_.Document();
  const int item = SelectedPlayItem();
  if (item < 0) return;
  CVideoResource* resource = doc.GetItemResource(item);
  if (!resource || doc.CheckSourceDisk(resource->sourcePath, resource->sourceVolume) != kDiskPresent) return;
  const CPlayItem* playItem = doc.m_playItems.GetAt(item);
  playerWindow()->Player()->PlayItem(resource, playItem ? playItem->OutputFormat() : 0);
}

void CMainFrame::videoCdProperties() {
  if (!cdi_ || !profile_) return;
  if (panes::EditVideoCdProperties(views_.Document(), *cdi_, *profile_, this)) views_.modified = true;
}

void CMainFrame::menuPageProperties() {
  if (!menuView_) return;
  CPSDSelList* page = menuView_->GetSelectedPage();
  if (page && panes::EditMenuPageProperties(views_.Document(), page, this)) views_.modified = true;
}

panes::LayoutPane* CMainFrame::dropTarget(QPoint pos) const {
  if (!rect().contains(pos)) return nullptr;
  QWidget* under = childAt(pos);
  // Files dropped on the drive window stay where they came from.
  for (QWidget* w = under; w; w = w->parentWidget())
    if (w == openBar_) return nullptr;
  panes::LayoutPane* pane = panes::CLayoutViews::PaneOf(under);
  if (pane != static_cast<panes::LayoutPane*>(piView_.data()) &&
      pane != static_cast<panes::LayoutPane*>(seqView_.data()))
    return nullptr;
  return pane;
}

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
  list->DropFiles(paths, list->viewport()->mapFrom(this, e->position().toPoint()));
}

CMainFrame::~CMainFrame() {
  // The panes go after the command bars: nothing may ask for the commands' states meanwhile.
  refreshTimer_.stop();
  qApp->removeEventFilter(this);
  disconnect(qApp, nullptr, this, nullptr);
}

void CMainFrame::OnCreateClient(int clientWidth) {
  // A window that comes back maximised has the screen's width, not its restored one: the panes are
  // laid out for that, as the stored left pane was.
  if (windowState() & Qt::WindowMaximized)
    if (const QScreen* s = screen()) clientWidth = s->availableGeometry().width();
  const std::string stored = profile_ ? profile_->GetProfileString("Settings", "LeftPaneSize") : std::string();
  int right = RightPaneWidth(clientWidth, stored);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("0xE900"));
  splitter_->setChildrenCollapsible(false);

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
  // A stored left pane comes back as wide as it was stored, the bar between the panes coming off
  // the right one; otherwise the right pane keeps its width and the bar comes off the left one.
  int storedWidth = 0, storedHeight = 0;
  (void)std::sscanf(stored.c_str(), "%d,%d", &storedWidth, &storedHeight);
  const bool keepsStored = storedWidth >= 1 && storedHeight >= 1 && clientWidth - right == storedWidth;
  const int left = keepsStored ? storedWidth : std::max(clientWidth - right - splitter_->handleWidth(), 0);
  right = keepsStored ? std::max(clientWidth - left - splitter_->handleWidth(), 0) : right;
  splitter_->resize(clientWidth, kPaneHeight);
  left_->resize(left, kPaneHeight);
  right_->resize(right, kPaneHeight);
  splitter_->setSizes({left, right});
  menuView_->OnInitialUpdate();
  views_.UpdateAllViews(nullptr, 0);
}

void CMainFrame::StorePaneSize() {
  if (!profile_ || !left_) return;
  const QSize s = left_->size();
  (void)profile_->WriteProfileString("Settings", "LeftPaneSize",
                                     std::to_string(s.width()) + "," + std::to_string(s.height()));
}

bool CMainFrame::RestorePlacement() {
  return profile_ && ui::RestoreWindowPlacement(*this, profile_->GetProfileString("Settings", "WindowPos"));
}

void CMainFrame::StorePlacement() {
  if (profile_) (void)profile_->WriteProfileString("Settings", "WindowPos", ui::WindowPlacementText(*this));
}

void CMainFrame::closeEvent(QCloseEvent* e) {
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

std::vector<ui::CCmdTarget*> CMainFrame::commandTargets() {
  // The active view first: the pane holding the focus, else the play item view.
  panes::LayoutPane* pane = ActivePane();
  ui::CCmdTarget* active = nullptr;
  if (pane == static_cast<panes::LayoutPane*>(seqView_.data()))
    active = seqView_.data();
  else if (pane == static_cast<panes::LayoutPane*>(menuView_.data()))
    active = menuView_.data();
  else
    active = piView_.data();
  if (const QLineEdit* field = focusedTextField(); field && field->hasSelectedText())
    return {&fieldCommands_, active, this, appTarget_};
  return {active, this, appTarget_};
}

}  // namespace vcdforge::app
