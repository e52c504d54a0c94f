/*
 * Runs the main window: four views of one document behind a tab strip, with a disc info bar,
 * menus, toolbar and status panes that change with the tab. The constructor only binds commands;
 * create() builds the widgets and has to run before the views are used. A tab change goes from the
 * strip through CTabViewBar to onTabActivated, which sets activeView_ and loads that tab's
 * resources from tabTable(). Commands pass through executeCommand, which asks for their state
 * first. Dropped files end up in OnDropPaths, where the active tab decides what becomes of them.
 */
#include "apps/discforge/shell/main_frame.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStackedLayout>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

#include <QVBoxLayout>
#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/drag_drop.h"
#include "apps/discforge/dataview/layout_view_link.h"
#include "apps/discforge/dataview/source_folder.h"
#include "apps/discforge/dataview/uri_list.h"
#include "model/jewel/jewel_twain.h"

#include "apps/discforge/recording_ui/jacket_services.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_info_bar.h"
#include "apps/discforge/shell/menu_resources.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/sys_utils.h"
#include "apps/discforge/shell/tab_views.h"
#include "model/preferences/profile_store.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/window_placement.h"

namespace discforge::shell {

namespace {

constexpr unsigned kPaneFirst = 0xE900;  // the first view's child id; tab n is kPaneFirst + n
// The timer is the fallback that brings the title, command states and disc figures up to date when
// no tab change has done so.
constexpr int kRefreshTimerMs = 2000;
// The position in this array is the tab index handed to select(), so the order has to match
// tabTable() and the view list in create().
const unsigned kTabCommands[4] = {ID_VIEW_DATA_FILES, ID_VIEW_FILE_ORDERING, ID_VIEW_AUDIO_TRACKS, ID_VIEW_JEWEL_CASE};

// Puts a tab's own buttons between the shared ones, with 0 between groups. For the file ordering
// tab the result is New, Open, Save, 0, Create CD, 0, Find, Reorder, 0 and the two help commands:
// 11 entries. With print set, Print follows Save.
std::vector<unsigned> commonButtons(std::initializer_list<unsigned> middle, bool print = false) {
  std::vector<unsigned> v = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE};
  if (print) v.push_back(ID_FILE_PRINT);
  v.insert(v.end(), {0, ID_CREATE_CD, 0});
  v.insert(v.end(), middle);
  v.insert(v.end(), {0, ID_HELP_FINDER, ID_CONTEXT_HELP});
  return v;
}

}  // namespace

// The row number is the tab index. The menu number in a row also chooses the toolbar picture and
// the accelerator table, so changing it moves all three. The table is built at the first call and
// stays, so references to its rows remain valid.
const std::vector<CTabViewInfo>& tabTable() {
  static const std::vector<CTabViewInfo> table = {
      {"CDataView",
       4,
       commonButtons({ID_ADD_ITEMS, 0, ID_VIEW_LIST, ID_VIEW_DETAILS, 0, ID_SORT_NAME, ID_SORT_TYPE, ID_SORT_SIZE,
                      ID_SORT_DATE, ID_SORT_PRIORITY}),
       {0, ID_OPTIMIZING},
       6000},
      {"COrderView", 5, commonButtons({ID_FIND_FILES, ID_REORDER_FILES}), {0, ID_OPTIMIZING}, 14002},
      {"CMasterView",
       2,
       commonButtons({ID_ADD_TRACKS, 0, ID_TRACK_PLAY, ID_PRERECORD_TO_WAV, ID_EDIT_WAV_FILE, 0, ID_FILE_PRINT}),
       {0, ID_OPTIMIZING},
       67},
      {"CJewelView",
       3,
       commonButtons({ID_EDIT_CUT,
                      ID_EDIT_COPY,
                      ID_EDIT_PASTE,
                      0,
                      ID_PAGE_JEWEL_FRONT,
                      ID_PAGE_JEWEL_BACK,
                      ID_PAGE_DISC_PRINTER,
                      0,
                      ID_ALIGN,
                      0,
                      ID_ORDER_TO_FRONT,
                      ID_ORDER_TO_BACK,
                      0,
                      ID_LEFT_JUSTIFY,
                      ID_CENTER,
                      ID_RIGHT_JUSTIFY,
                      0,
                      ID_ONE_COLUMN,
                      ID_TWO_COLUMNS,
                      0,
                      ID_ZOOM_TOOL,
                      ID_GRID_BUTTON},
                     true),
       {0, ID_INDICATOR_SELECTION, ID_INDICATOR_ZOOM},
       68},
  };
  return table;
}

CTABList::CTABList(QWidget* parent) : QTabBar(parent) {
  setObjectName(QStringLiteral("59646"));
  setProperty("controlId", 59646);
  // The tabs hang below the views, which is why the strip is added under the view area in
  // CTabViewBar.
  setShape(QTabBar::RoundedSouth);
  setUsesScrollButtons(true);
  setExpanding(false);
  setDrawBase(false);
  setFocusPolicy(Qt::StrongFocus);
}

CTabViewBar::CTabViewBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("59648"));
  // 0xE900 is 59648, the number in the object name. The first view gets the same controlId in
  // AddView, so a search by that property alone can meet both.
  setProperty("controlId", kPaneFirst);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The views sit 7 pixels in, inside a sunken edge 5 pixels in from the bar's sides.
  auto* area = new QFrame(this);
  area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  area->setLineWidth(1);
  stack_ = new QStackedLayout(area);
  stack_->setContentsMargins(2, 2, 2, 2);
  // Replaces the zero margins set above. The bottom stays at 0, so the strip reaches the bar's
  // lower edge.
  layout->setContentsMargins(5, 5, 5, 0);
  strip_ = new CTABList(this);
  layout->addWidget(area, 1);
  layout->addWidget(strip_, 0, Qt::AlignLeft);
  connect(strip_, &QTabBar::currentChanged, this, &CTabViewBar::onStripChanged);
}

void CTabViewBar::AddView(ui::CView* view, const QString& name, bool makeActive) {
  // The id is taken before the view joins the list: the first view gets 0xE900, the fourth 0xE903.
  view->setProperty("controlId", kPaneFirst + unsigned(views_.size()));
  views_.push_back(view);
  // QTabBar makes its first tab current by itself and signals it. The flag keeps that signal from
  // activating a view while the bar is still being filled.
  adding_ = true;
  stack_->addWidget(view);
  strip_->addTab(name);
  adding_ = false;
  if (makeActive) select(count() - 1);
}

void CTabViewBar::select(int index) {
  if (index < 0 || index >= count()) return;
  // The strip sends no signal when its current tab is chosen again, so the handler is called
  // directly. Without this the first tab, which became current while it was being added, could not
  // be activated by select(0).
  if (strip_->currentIndex() == index) {
    onStripChanged(index);
    return;
  }
  strip_->setCurrentIndex(index);
}

void CTabViewBar::onStripChanged(int index) {
  if (adding_ || index < 0 || index >= count()) return;
  // An item being edited in place on the jewel page is closed while that page is still the current
  // one. Choosing the same tab again leaves it open.
  if (auto* jewel = dynamic_cast<CJewelView*>(stack_->currentWidget()); jewel && stack_->currentIndex() != index)
    jewel->CloseInPlaceItem();
  stack_->setCurrentIndex(index);
  // Sent after the page is switched, so a listener finds the new view already in front.
  emit tabActivated(index);
}

CMainFrame::CMainFrame(CCDWriterDoc& document, FrameServices services, QWidget* parent)
    : QMainWindow(parent), doc_(document), services_(std::move(services)) {
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowTitle(ui::loadString(57344));
  setAcceptDrops(true);
  bars_ = std::make_unique<ui::CommandBars>(this, *this);
  // Binding before create() works because the handlers read the bars and the tab widget when they
  // run, not here.
  bindCommands();
}

CMainFrame::~CMainFrame() {
  jewel::TwainShutdown();
  // The document outlives the frame. Its disc has to let go of the window and of layoutLink_ here,
  // since the members are destroyed right after this body.
  doc_.disc().SetMainWindow(nullptr);
  doc_.disc().SetLayoutView(nullptr);
}

std::vector<ui::CCmdTarget*> CMainFrame::commandTargets() {
  ui::CCmdTarget* app = services_.appTarget ? services_.appTarget() : nullptr;
  // Goes from the most specific target to the most general: view, document, frame, application.
  // The view is null before the first tab is activated and the application is null without its
  // service, so a user of the list has to expect null entries.
  return {activeView_, activeView_ ? activeView_->GetDocument() : &doc_, this, app};
}

void CMainFrame::bindCommands() {
  for (int i = 0; i < 4; ++i) {
    unsigned id = kTabCommands[i];
    onCommand(id, [this, i] { tabBar_->select(i); });
    onUpdate(id, [this, i](ui::CCmdUI& cmd) {
      // Before the first activation there is no view, so the four tab commands are disabled and
      // carry no radio mark.
      cmd.Enable(activeView_ != nullptr);
      if (activeView_) cmd.SetRadio(activeTab() == i);
    });
  }
  onCommand(ID_VIEW_DISC_INFO_BAR, [this] { infoBar_->setVisible(!infoBar_->isVisible()); });
  // The check mark asks isHidden(), which is true only for a bar that was itself hidden.
  // isVisible() would also be false while the whole frame is not on screen, and the mark would be
  // lost.
  onUpdate(ID_VIEW_DISC_INFO_BAR, [this](ui::CCmdUI& cmd) { cmd.SetCheck(infoBar_ && !infoBar_->isHidden()); });
  onCommand(ID_VIEW_TOOLBAR, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  onUpdate(ID_VIEW_TOOLBAR, [this](ui::CCmdUI& cmd) { cmd.SetCheck(toolBar_ && !toolBar_->isHidden()); });
  onCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  onUpdate(ID_VIEW_STATUS_BAR, [this](ui::CCmdUI& cmd) { cmd.SetCheck(!statusBar()->isHidden()); });
  // The pane lights up only while the service reports optimizing; without that service it stays
  // disabled.
  onUpdate(ID_OPTIMIZING, [this](ui::CCmdUI& cmd) { cmd.Enable(services_.optimizing && services_.optimizing()); });
}

// The order of the steps matters: the views get their document before they join the tab bar, the
// tab signal is connected before the first selection, and the initial updates come after it.
bool CMainFrame::create() {
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("59392"));
  toolBar_->setProperty("controlId", 0xE800);
  toolBar_->setIconSize(QSize(16, 15));
  addToolBar(Qt::TopToolBarArea, toolBar_);
  statusBar()->setObjectName(QStringLiteral("59393"));

  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tabBar_ = new CTabViewBar(client);
  // The bar gets functions rather than values, so it reads the document's figures afresh at each
  // update. Without a temp space service it is told 0 bytes.
  infoBar_ = new CDiscInfoBar(
      [this] { return doc_.discInfoFigures(); },
      [this](int type) { return services_.usableTempBytes ? services_.usableTempBytes(type) : 0; }, client);
  layout->addWidget(tabBar_, 1);
  layout->addWidget(infoBar_, 0);
  setCentralWidget(client);

  // The views, in table order; the first is active until the stored tab is chosen.
  std::vector<ui::CView*> views = {new CDataView, new COrderView, new CMasterView, new CJewelView};
  // The casts here and in dataView(), orderView() and masterView() go by position alone. A view
  // that is moved or inserted needs the same change in tabTable() and kTabCommands, or a cast
  // yields the wrong class.
  const auto& tabs = tabTable();
  static_cast<CDataView*>(views[0])->setDiscInfoRefresh([this] { RefreshDiscInfoBar(); });
  // The views send their commands through executeCommand, so a command that is disabled at that
  // moment is refused here as well.
  static_cast<CDataView*>(views[0])->setCommandSink([this](unsigned id) { executeCommand(id); });
  // Files dropped on the Data Files view go the way of every dropped file, into the directory
  // the view found under the cursor.
  static_cast<CDataView*>(views[0])->dragDrop()->setDroppedFilesSink(
      [this](const std::vector<std::string>& paths, bool right, const QPoint& global) {
        // OnDropPaths expects a position in the frame's own coordinates, while the view reports a
        // screen position.
        OnDropPaths(paths, right, mapFromGlobal(global));
      });
  static_cast<COrderView*>(views[1])->setCommandSink([this](unsigned id) { executeCommand(id); });
  static_cast<CMasterView*>(views[2])->setCommandSink([this](unsigned id) { executeCommand(id); });
  // The engine puts the CD Plus files and pictures into the layout through the Data Files view.
  layoutLink_ = std::make_unique<dataview::CDataViewLayoutLink>(*static_cast<CDataView*>(views[0]));
  // The disc receives a plain pointer; the frame owns the link and takes the pointer back in its
  // destructor.
  doc_.disc().SetLayoutView(layoutLink_.get());
  recording::ui::InstallJacketServices(this, [this] { return doc_.insert().m_crFrontCover; });
  // The jewel view paints the jacket's front page, also while another tab is shown.
  auto* jewelView = static_cast<CJewelView*>(views[3]);
  jewelView->SetJewelDoc(&doc_.insert());
  jewelView->SetProfile(services_.profile);
  jewelView->setStatusSink([this](const QString& text) { statusBar()->showMessage(text); });
  {
    // The current services are read, one entry is replaced and the set is stored again, so the
    // entries that were installed before keep their values.
    engine::JacketServices jacket = engine::CurrentJacketServices();
    jacket.renderer = jewelView;
    engine::SetJacketServices(jacket);
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i]->attachDocument(&doc_);
    tabBar_->AddView(views[i], discforgeStrings().text(tabs[i].nameId), false);
  }
  // Connected only now, after the views were added, but before select() below, whose signal sets
  // activeView_ for the first time.
  connect(tabBar_, &CTabViewBar::tabActivated, this, &CMainFrame::onTabActivated);

  restorePlacement();
  int defView = services_.profile ? services_.profile->getInt("Settings", "DefView", 0) : 0;
  // A stored 1, 2 or 3 opens that tab; 0, a missing value or something out of range such as 7
  // opens the first.
  tabBar_->select(defView >= 1 && defView <= 3 ? defView : 0);
  // Views on hidden tabs are updated too, since the document may reach them before the user opens
  // their tab.
  for (ui::CView* v : views) v->OnInitialUpdate();

  refreshTimer_.setInterval(kRefreshTimerMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &CMainFrame::idleUpdate);
  refreshTimer_.start();
  return true;
}

// Gives -1 before create() has made the tab bar and before a first view is active.
int CMainFrame::activeTab() const {
  for (int i = 0; tabBar_ && i < tabBar_->count(); ++i)
    if (tabBar_->view(i) == activeView_) return i;
  return -1;
}

bool CMainFrame::selectTabByClass(const char* viewClass) {
  const auto& tabs = tabTable();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (qstrcmp(tabs[i].viewClass, viewClass) == 0) {
      tabBar_->select(int(i));
      return true;
    }
  }
  return false;
}

CDataView* CMainFrame::dataView() const { return static_cast<CDataView*>(tabBar_->view(0)); }
COrderView* CMainFrame::orderView() const { return static_cast<COrderView*>(tabBar_->view(1)); }
CMasterView* CMainFrame::masterView() const { return static_cast<CMasterView*>(tabBar_->view(2)); }

void CMainFrame::onTabActivated(int index) {
  ui::CView* old = activeView_;
  activeView_ = tabBar_->view(index);
  // The old view hears that it is left before the new one hears that it is entered. When the
  // active tab is chosen again, only the second call is made.
  if (old && old != activeView_) old->OnActivateView(false);
  activeView_->OnActivateView(true);
  activeView_->setFocus();

  const CTabViewInfo& tab = tabTable()[std::size_t(index)];
  bars_->setMenu(menuResource(tab.menuId));
  // Connected again at each activation, because setMenu has just put another tab's menu in place.
  // The recent files are then also refreshed whenever the File menu opens.
  if (QMenu* file = bars_->popup(0)) connect(file, &QMenu::aboutToShow, this, &CMainFrame::updateRecentFileMenu);
  updateRecentFileMenu();
  // Without the disc-at-once setting, two neighbouring entries leave the audio disc menu. The size
  // test makes sure both exist, and since acts is a copy of the list, removing one entry does not
  // shift the other's index.
  if (tab.menuId == 2 && !(services_.profile && services_.profile->getInt("Settings", "bUseDiscAtOnce", 0))) {
    if (QMenu* disc = bars_->popup(kAudioDiscMenu)) {
      auto acts = disc->actions();
      if (acts.size() > kDiscAtOncePosition + 1) {
        disc->removeAction(acts[kDiscAtOncePosition + 1]);
        disc->removeAction(acts[kDiscAtOncePosition]);
      }
    }
  }
  if (!tab.toolBarButtons.empty()) {
    bars_->setToolBar(toolBar_, tab.toolBarButtons,
                      QPixmap(QStringLiteral(":/discforge/toolbars/%1.png").arg(tab.menuId)));
  }
  if (!tab.statusPanes.empty()) bars_->setStatusPanes(statusBar(), tab.statusPanes);
  bars_->setAccelerators(acceleratorTable(tab.menuId));
  menuId_ = tab.menuId;
  // Audio is measured in time and data in space. The file ordering and jewel tabs leave the ruler
  // in the mode it had.
  if (index == 2)
    infoBar_->SetMode(CDiscScaleRuler::kTime);
  else if (index == 0)
    infoBar_->SetMode(CDiscScaleRuler::kSpace);
  statusBar()->showMessage(ui::loadString(57345));
  // Brings buttons, figures and title in line with the new tab at once instead of up to two
  // seconds later.
  idleUpdate();
}

bool CMainFrame::executeCommand(unsigned id) {
  // The state is asked for anew, not taken from the last idle pass, so a command that has become
  // disabled since then does not run. The result false can thus mean disabled.
  ui::CCmdUI state = bars_->updateCommand(id);
  if (!state.enabled()) return false;
  return execute(id);
}

void CMainFrame::postCommand(unsigned id) {
  // The command runs from the event loop, after the current handler has returned, and its state is
  // checked then and not when it was posted. Qt drops the call if the frame is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, id] { executeCommand(id); }, Qt::QueuedConnection);
}

void CMainFrame::idleUpdate() {
  bars_->idleUpdate();
  if (infoBar_) infoBar_->UpdateFigures();
  const QString title = doc_.GetTitle() + QStringLiteral(" - ") + ui::loadString(57344);
  // This runs on every timer tick, so the title is set only when it differs.
  if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::ShowLayoutType(std::uint32_t type) {
  // A user on the jewel tab is not pulled away from it. Types other than plain data and plain
  // audio also leave the tab as it is.
  if (!activeView_ || dynamic_cast<CJewelView*>(activeView_)) return;
  if (type == engine::kDiscData)
    selectTabByClass("CDataView");
  else if (type == engine::kDiscAudio)
    selectTabByClass("CMasterView");
}

// On success the record belongs to the queued call and the caller's pointer is empty; on failure
// the caller gets it back and still owns it. The result therefore tells who holds the record.
bool CMainFrame::PostAddTrack(engine::DataMode mode, std::unique_ptr<engine::tagTRACK_N_RESOURCE>& record) {
  // The functor must be copyable; the record travels in a shared holder.
  auto held = std::make_shared<std::unique_ptr<engine::tagTRACK_N_RESOURCE>>(std::move(record));
  const bool queued = QMetaObject::invokeMethod(
      this, [this, mode, held] { doc_.OnAddTrack(mode, std::move(*held)); }, Qt::QueuedConnection);
  if (!queued) record = std::move(*held);
  return queued;
}

void CMainFrame::updateRecentFileMenu() {
  const ui::CRecentFileList* list = services_.recentFiles ? services_.recentFiles() : nullptr;
  if (list) list->UpdateMenu(*bars_, bars_->popup(0));
}

void CMainFrame::RefreshDiscInfoBar() {
  if (infoBar_) infoBar_->UpdateFigures(true);
}

// Placement: "Settings"/"WindowPos" as ui/core keeps it; without one the window manager places the
// window at its default size.
void CMainFrame::restorePlacement() {
  // The default size is set first, so it stands when there is no profile.
  resize(760, 560);
  if (services_.profile)
    (void)ui::RestoreWindowPlacement(*this, services_.profile->getString("Settings", "WindowPos", ""));
}

void CMainFrame::savePlacement() {
  // The first successful pass sets saved_, so a later call does not overwrite the stored values.
  // Without a profile nothing is written.
  if (saved_ || !services_.profile) return;
  saved_ = true;
  services_.profile->writeString("Settings", "WindowPos", ui::WindowPlacementText(*this));
  // With no active view activeTab() is -1, which is stored as 0, the first tab. create() reads
  // this value at the next start.
  services_.profile->writeInt("Settings", "DefView", std::max(0, activeTab()));
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // A false result keeps the window open with its timer running. The placement is written only
  // once closing is certain, while the window still has its position and active tab.
  if (!doc_.SaveModified()) {
    e->ignore();
    return;
  }
  savePlacement();
  refreshTimer_.stop();
  e->accept();
}

// The jewel view's rulers are repainted after the frame moved.
void CMainFrame::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // Move events can arrive before create() has added the views, so both the bar and the fourth tab
  // are tested.
  if (tabBar_ && tabBar_->count() > 3)
    if (auto* jewel = dynamic_cast<CJewelView*>(tabBar_->view(3))) jewel->OnUpdate(nullptr, 128, nullptr);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  // Only the format is looked at here; whether the list holds usable paths is found out in
  // dropEvent.
  if (e->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) e->acceptProposedAction();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  // The list's own bytes: a name that is not UTF-8 keeps its bytes.
  const QByteArray list = e->mimeData()->data(QStringLiteral("text/uri-list"));
  std::vector<std::string> paths =
      dataview::decodeUriList(std::string_view(list.constData(), std::size_t(list.size())));
  // A list that yields no paths leaves the drop unaccepted, and the source sees that nothing was
  // taken.
  if (paths.empty()) return;
  e->acceptProposedAction();
  // The files are taken once the drag has ended, as a dropped-files message came after the
  // drag: questions, message boxes and a layout replaced inside the platform's drag loop leave
  // the pointer's state to the drag source.
  const bool right = e->buttons() & Qt::RightButton;
  // Button and position are copied now, because the event no longer exists when the queued call
  // runs.
  const QPoint at = e->position().toPoint();
  // The Data Files tab adds into the directory under the cursor, when there is one.
  if (activeTab() == 0) dataView()->SetDropTargetAt(mapToGlobal(at));
  QMetaObject::invokeMethod(
      this, [this, paths, right, at] { OnDropPaths(paths, right, at); }, Qt::QueuedConnection);
}

void CMainFrame::OnDropFiles(const QStringList& dropped, bool rightButton, const QPoint& at) {
  std::vector<std::string> paths;
  // Paths are turned into the bytes the file system uses, so both kinds of drop share OnDropPaths.
  for (const QString& p : dropped) paths.push_back(QFile::encodeName(p).toStdString());
  OnDropPaths(paths, rightButton, at);
}

void CMainFrame::OnDropPaths(const std::vector<std::string>& dropped, bool rightButton, const QPoint& at) {
  activateWindow();
  // A dropped volume root stands for the entries of its top folder.
  std::vector<std::string> bytes;
  for (std::string p : dropped) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Trailing slashes are gone by now: "/media/disc/" is tested as "/media/disc", while "/" alone
    // keeps its slash. An empty volume adds nothing to the list.
    if (IsVolumeRoot(p)) {
      std::vector<std::string> names;
      dataview::listFolder(p, [&names](const dataview::SourceEntry& e) {
        names.push_back(e.name);
        return true;
      });
      // A folder lists its entries in no fixed order; sorting by bytes makes the result the same
      // for the same volume.
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) bytes.push_back(dataview::joinPath(p, name));
    } else {
      bytes.push_back(p);
    }
  }
  QStringList paths;
  for (const std::string& p : bytes) paths << QFile::decodeName(QByteArray::fromStdString(p));
  auto confirm = [&](unsigned menuId) {
    // Only a drop with the right button asks, and only if the menu service is there. In the other
    // cases the answer is yes.
    return !rightButton || !services_.confirmDropMenu || services_.confirmDropMenu(menuId, at);
  };

  if (activeTab() == 0) {
    // Tested before the menu is shown, so the user is not asked about an addition that the layout
    // cannot take.
    if (!doc_.CanAddData()) {
      ui::AfxMessageBox(205, ui::MB_ICONEXCLAMATION);
      return;
    }
    if (!confirm(6018)) return;
    dataView()->recordDrop(bytes);
    dataView()->AddFiles(bytes, true, nullptr, true, this, true);
    RefreshDiscInfoBar();
    return;
  }

  // The question about wave files is put once per drop and its answer holds for the rest. If three
  // waves are dropped with the right button and refused, one menu appears and all three are
  // skipped.
  bool askedWave = false, addWaves = true;
  for (const QString& path : paths) {
    // Upper case makes the tests below independent of spelling: "song.wav" gives ".WAV".
    QString ext = QString::fromStdString(GetFileExtension(path.toStdString())).toUpper();
    if (ext == ".CL2" || ext == ".CIF") {
      // A layout or image is opened only when dropped alone. In a mixed drop it ends the loop with
      // a message, and waves that came before it in the list have already been handled.
      if (paths.size() > 1) {
        ui::messageBox(104, {path}, ui::MB_ICONEXCLAMATION);
        return;
      }
      if (services_.openDocument) services_.openDocument(path);
    } else if (ext == ".WAV") {
      if (!askedWave) {
        askedWave = true;
        addWaves = confirm(160);
      }
      if (!addWaves) continue;
      // On the Audio Tracks tab the list inserts at its mark and reports a failure itself, which
      // ends the adding; elsewhere the document appends.
      if (activeTab() == 2) {
        if (masterView()->InsertWavTrack(path.toStdString()) != 0) return;
        continue;
      }
      int code = doc_.AddWaveTrack(path.toStdString());
      // The code from the document is itself the message number, with 0 for success. A failure
      // here does not stop the loop, unlike one on the Audio Tracks tab.
      if (code != 0) ui::messageBox(unsigned(code), {path}, ui::MB_ICONEXCLAMATION);
    } else if (!ext.isEmpty()) {
      // An unknown extension ends the drop. A path without an extension, such as many folders, is
      // passed over without a message.
      ui::messageBox(103, {path}, ui::MB_ICONEXCLAMATION);
      return;
    }
  }
}

}  // namespace discforge::shell
