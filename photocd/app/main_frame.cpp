/*
 * Builds the main window: a tool bar with a combo box, a status bar, a disc bar and a splitter
 * with the source pane on the left and the layout pane on the right. The constructor sets up bars
 * and command handlers; OnCreateClient creates the two views later, so handlers check for a
 * missing view or link when they run. Commands go to the active view, the frame, the document and
 * the application in that order, and pane commands are forwarded to their view. Options and window
 * placement are held here, the placement being kept in the profile between runs.
 */
#include "photocd/app/main_frame.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "photocd/app/frame_tables.h"
#include "photocd/app/startup.h"
#include "platform/core/profile.h"
#include "platform/ui/help.h"
#include "platform/ui/print_setup.h"
#include "platform/ui/strings.h"
#include "platform/ui/wait_cursor.h"

namespace photocd::app {

using platform::ui::CCmdUI;

namespace {

constexpr int kPaneHeight = 630;
// These three match the Win32 window placement values SW_SHOWNORMAL, SW_SHOWMAXIMIZED and
// WPF_RESTORETOMAXIMIZED.
constexpr unsigned kShowNormal = 1;
constexpr unsigned kShowMaximized = 3;
constexpr unsigned kRestoreToMaximized = 2;

// One 16 x 15 picture per button: a page, a folder, a disk, a disc, a magnifier, three sort
// marks, a printer, a book and a question mark, drawn rather than loaded.
QPixmap toolStrip(int count) {
  QPixmap strip(16 * count, 15);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (int i = 0; i < count; ++i) {
    const int x = i * 16;
    p.setPen(QColor(30, 30, 40));
    p.setBrush(QColor::fromHsv((i * 41) % 360, 110, 235));
    switch (i) {
      case 3: p.drawEllipse(x + 2, 1, 12, 12); break;
      case 4: p.drawEllipse(x + 2, 2, 8, 8); p.drawLine(x + 9, 9, x + 14, 14); break;
      case 5: case 6: case 7:
        // The three bars change order with the button: widths are 4, 8, 12 for picture 5, then 8,
        // 12, 4 for 6, and 12, 4, 8 for 7.
        for (int k = 0; k < 3; ++k) p.drawRect(x + 2, 2 + 4 * k, 4 + (i - 5 + k) % 3 * 4, 2);
        break;
      case 10: p.drawText(QRect(x, 0, 16, 15), Qt::AlignCenter, QStringLiteral("?")); break;
      default: p.drawRect(x + 2, 2, 11, 10);
    }
  }
  return strip;
}

// Returning true from the filter consumes the event, so Qt's own tip does not appear beside the
// tips that the tool bar shows itself.
class NoToolTips : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip; }
};

}  // namespace

CMainFrame::CMainFrame(FramePanes panes, FrameDocument doc, platform::Profile* profile,
                       platform::ui::CCmdTarget* appTarget, CToolTipBar::Clock clock)
    : panes_(std::move(panes)), doc_(std::move(doc)), profile_(profile), appTarget_(appTarget) {
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowTitle(QStringLiteral("Untitled - Halvane Photoforge"));
  bars_ = std::make_unique<platform::ui::CommandBars>(this, *this);
  bars_->setMenu(FrameMenu());
  bars_->setAccelerators(FrameAccelerators());

  toolBar_ = new CToolTipBar(this, profile_, std::move(clock));
  toolBar_->setObjectName(QStringLiteral("0xE800"));
  toolBar_->setMovable(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  const auto& ids = FrameToolBar();
  // An id of 0 takes no picture, so the strip is sized by the nonzero ids.
  bars_->setToolBar(toolBar_, ids, toolStrip(int(std::count_if(ids.begin(), ids.end(), [](unsigned id) { return id; }))));
  auto* filter = new NoToolTips(this);
  // The button widgets exist once setToolBar has run, so the filter goes on after it. The combo
  // box is added later and does not get the filter.
  for (QAction* a : toolBar_->actions())
    if (QWidget* w = toolBar_->widgetForAction(a)) w->installEventFilter(filter);
  toolBar_->SetWait(1500);
  toolBar_->SetSystemFont(false);
  toolBar_->SetTipTable({{57668, 24}, {57666, 48}});
  toolBar_->SetPromptSink([this](unsigned id) { showPrompt(id); });
  toolBar_->SetMenuText([this](unsigned id) {
    // Only commands of the menu have item texts; the shared action holds the button's otherwise.
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
      for (QAction* a : m->actions())
        if (!a->isSeparator() && a->property("commandId").toUInt() == id) return a->text().toStdString();
    return std::string();
  });

  // The queued call runs OnComboKey from the event loop, after the box has finished its own key
  // handling; the handler closes the popup, which should not happen in the middle of that.
  combo_ = new CDiscComboBox(toolBar_, [this](int how) {
    QMetaObject::invokeMethod(this, [this, how] { OnComboKey(how); }, Qt::QueuedConnection);
  });
  combo_->setFixedWidth(220);
  // The list may fill about half the screen, counting 20 pixels per row and showing at least 5: a
  // height of 1080 gives 540 / 20 = 27 rows, and no screen gives 400 / 20 = 20.
  combo_->setMaxVisibleItems(std::max(5, (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() / 2 : 400) / 20));
  toolBar_->addWidget(combo_)->setObjectName(QStringLiteral("combo_1072"));
  // Only the user's choices: the views fill the box without it answering.
  connect(combo_, &QComboBox::activated, this, [this] { OnComboSelChange(); });
  combo_->closedUp = [this] { OnComboCloseUp(); };
  combo_->lostFocus = [this] { OnComboKillFocus(); };

  statusBar()->setObjectName(QStringLiteral("0xE801"));
  bars_->setStatusPanes(statusBar(), {0});
  statusBar()->showMessage(platform::ui::loadString(57345));

  discBar_ = new CDiscInfoBar(this, doc_.totals, doc_.capacity);

  onCommand(ID_DISC_INFO_BAR, [this] { discBar_->setVisible(!discBar_->isVisible()); });
  // isVisibleTo tells whether the bar would show along with the frame, so the check mark stays
  // right while the frame itself is hidden.
  onUpdate(ID_DISC_INFO_BAR, [this](CCmdUI& ui) { ui.SetCheck(discBar_->isVisibleTo(this) ? 1 : 0); });
  onCommand(ID_VIEW_TOOLBAR, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  onUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) { ui.SetCheck(toolBar_->isVisibleTo(this) ? 1 : 0); });
  onCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  onUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) { ui.SetCheck(statusBar()->isVisibleTo(this) ? 1 : 0); });
  // The source side's commands that the source view answers once it exists.
  for (unsigned id : {ID_DISC_PROPERTIES, ID_SELECT_DRIVE, ID_REFRESH_IMAGES, ID_ADD_ALL, ID_ADD_SELECTED}) {
    onCommand(id, [this, id] { sendToPane(true, id); });
    onUpdate(id, [this](CCmdUI& ui) { updateFromPane(true, ui); });
  }
  // These commands belong to the layout side and are forwarded to that view in the same way.
  for (unsigned id : {ID_REMOVE_ALL, ID_SORT_SOURCE, ID_SORT_DATE, ID_SORT_NAME, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}) {
    onCommand(id, [this, id] { sendToPane(false, id); });
    onUpdate(id, [this](CCmdUI& ui) { updateFromPane(false, ui); });
  }
  // The printer, paper and orientation that printing and its preview start from.
  onCommand(ID_FILE_PRINT_SETUP, [this] { platform::ui::runPrintSetup(this); });
  onCommand(ID_SHOW_PCD_FILES, [this] {
    if (panes_.showPcdFiles) panes_.showPcdFiles(this);
  });
  onCommand(ID_OPTIONS, [this] { OnOptions(); });
  // Help Topics and F1 open the program's section of the help page; there is no context help.
  for (unsigned id : {57666u, 57669u}) platform::ui::BindHelpTopics(*this, QStringLiteral("pcdforge"), id);
  for (unsigned id : {57667u, 57668u, 57670u}) onCommand(id, [] {});
  onCommand(57680, [this] { focusNextChild(); });
  onCommand(57681, [this] { focusPreviousChild(); });
}

// Deleting a QWidget removes it from its parent, so Qt's later cleanup of the frame's children
// does not meet the views a second time. The undo data is discarded after both views are gone.
CMainFrame::~CMainFrame() {
  // The views go while the frame they ask for options and bars is still whole.
  delete source_.view;
  delete layout_.view;
  if (doc_.discardUndo) doc_.discardUndo();
}

void CMainFrame::OnCreateClient(int clientWidth) {
  int w = clientWidth;
  // A maximized frame takes the screen width, and the clientWidth argument is then ignored.
  if (isMaximized() && QGuiApplication::primaryScreen()) w = QGuiApplication::primaryScreen()->geometry().width();
  auto* client = new QWidget(this);
  auto* v = new QVBoxLayout(client);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  splitter_ = new QSplitter(Qt::Horizontal, client);
  splitter_->setObjectName(QStringLiteral("0xE900"));
  splitter_->setChildrenCollapsible(false);
  left_ = new CTitleWnd(splitter_);
  left_->setObjectName(QStringLiteral("pane_0_0"));
  // The pane factories are optional; without one, the view stays unset and the title window is
  // still created.
  if (panes_.source) source_ = panes_.source(left_);
  if (source_.view) source_.view->setObjectName(QStringLiteral("109"));
  left_->SetChild(source_.view, 14);
  right_ = new CTitleWnd(splitter_);
  right_->setObjectName(QStringLiteral("pane_0_1"));
  if (panes_.layout) layout_ = panes_.layout(right_);
  if (layout_.view) layout_.view->setObjectName(QStringLiteral("110"));
  right_->SetChild(layout_.view, 15);
  right_->SetDoubleClick([this] {
    if (layout_.link) layout_.link->StyleChanged();
  });
  // Two thirds go to the source pane and one third to the layout pane: a width of 1200 gives 800
  // and 400.
  splitter_->setSizes({w * 2 / 3, w / 3});
  left_->resize(w * 2 / 3, kPaneHeight);
  right_->resize(w / 3, kPaneHeight);
  v->addWidget(splitter_, 1);
  // The constructor made the disc bar a child of the frame; adding it here moves it below the
  // splitter.
  v->addWidget(discBar_);
  setCentralWidget(client);
  if (source_.view) source_.view->setFocus();
}

bool CMainFrame::RestorePlacement() {
  if (!profile_) return false;
  const auto p = ParseWindowPos(profile_->GetProfileString("Settings", "WindowPos"));
  // An empty or inverted rectangle is refused like a missing entry, and false tells the caller
  // that the geometry was left alone.
  if (!p || p->right <= p->left || p->bottom <= p->top) return false;
  setGeometry(p->left, p->top, p->right - p->left, p->bottom - p->top);
  // The normal geometry is set before maximizing, so that restoring the window later returns to
  // it.
  if (p->showCommand == kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void CMainFrame::StorePlacement() {
  if (!profile_) return;
  WindowPlacement p;
  // For a maximized window the normal rectangle is stored, since the current one would make the
  // restored window fill the screen.
  const QRect r = isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry();
  p.flags = isMaximized() ? kRestoreToMaximized : 0;
  p.showCommand = isMaximized() ? kShowMaximized : kShowNormal;
  p.left = r.left();
  p.top = r.top();
  // QRect::right() is one less than left plus width, so the edge is computed instead. Left 100 and
  // width 800 store 900, and RestorePlacement gets 900 - 100 = 800 back.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  (void)profile_->WriteProfileString("Settings", "WindowPos", FormatWindowPos(p));
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // The check runs first, so a refused close neither stores the placement nor reaches the base
  // class.
  if (canClose_ && !canClose_()) {
    e->ignore();
    return;
  }
  StorePlacement();
  QMainWindow::closeEvent(e);
}

bool CMainFrame::OnIdle() {
  bars_->idleUpdate();
  discBar_->IdleUpdate();
  // Both bars are refreshed first, and the tool bar's answer becomes the result of the whole idle
  // pass.
  return toolBar_->IdlePass();
}

std::vector<platform::ui::CCmdTarget*> CMainFrame::commandTargets() {
  // The active view first (the source view until the layout view has the focus).
  platform::ui::CCmdTarget* active = source_.commands;
  QWidget* focus = QApplication::focusWidget();
  // Focus counts when it is on the layout view or on a child inside it. Focus elsewhere, such as
  // in the combo box, makes the source view the active one again.
  if (layout_.view && focus && (focus == layout_.view || layout_.view->isAncestorOf(focus))) active = layout_.commands;
  return {active, this, doc_.commands, appTarget_};
}

void CMainFrame::sendToPane(bool sourceSide, unsigned id) {
  platform::ui::CCmdTarget* t = sourceSide ? source_.commands : layout_.commands;
  // A null second argument means carry out the command; updateFromPane passes the CCmdUI object to
  // ask for its state instead.
  if (t) t->OnCmdMsg(id, nullptr);
}

void CMainFrame::updateFromPane(bool sourceSide, CCmdUI& ui) {
  platform::ui::CCmdTarget* t = sourceSide ? source_.commands : layout_.commands;
  // A command whose view is absent or does not answer is shown disabled.
  if (!t || !t->OnCmdMsg(ui.m_nID, &ui)) ui.Enable(false);
}

void CMainFrame::showPrompt(unsigned id) {
  statusBar()->showMessage(platform::ui::promptText(id));
}

void CMainFrame::TakeOptions(const FrameOptions& next) {
  // The qualified name is needed because this member function hides the free function. That
  // function brings options_ up to date and reports what changed, so the lines below read the new
  // values from options_.
  const OptionChanges c = app::TakeOptions(options_, next);
  // The mode sits in the upper 16 bits and the size in the lower 16: 0x00020060 means mode 2 and
  // size 96.
  if (c.thumbSize && source_.link)
    source_.link->SetThumbSize(int(options_.sourceThumbSize >> 16), int(options_.sourceThumbSize & 0xFFFF));
  if (c.layoutStyle && layout_.link) layout_.link->StyleChanged();
  if (c.rebuildLayout && doc_.rebuildLayout) doc_.rebuildLayout();
  if (c.details && layout_.link) layout_.link->DetailsChanged();
}

void CMainFrame::OnOptions() {
  // The source side is asked for a sample picture first, and the layout side when that yields
  // none.
  std::unique_ptr<CDib> sample = source_.link ? source_.link->SampleThumbnail() : nullptr;
  if (!sample && layout_.link) sample = layout_.link->SampleThumbnail();
  platform::ui::CPropertySheet sheet(QStringLiteral("Options"), this);
  sheet.setObjectName(QStringLiteral("OptionsSheet"));
  auto* cd = new COptCDView(options_.sourceThumbSize, source_.link ? source_.link->LargestThumbSide() : 0,
                            source_.link ? source_.link->CellSize() : 0, std::move(sample));
  auto* view = new CViewOpt(options_);
  auto* misc = new COptionsMisc(options_);
  sheet.AddPage(cd);
  sheet.AddPage(view);
  sheet.AddPage(misc);
  // Results other than 1 leave the options untouched, because the pages' values are read below
  // this point and nowhere earlier.
  if (sheet.DoModal() != 1) return;
  // Starting from a copy keeps the options that no page edits.
  FrameOptions next = options_;
  // Packs what TakeOptions later splits: mode 1 and size 96 become 0x00010060. The mask keeps a
  // size from spilling into the mode bits.
  next.sourceThumbSize = (std::uint32_t(cd->mode) << 16) | std::uint32_t(cd->size & 0xFFFF);
  next.viewSize = view->viewSize;
  next.slideAutomatic = view->automatic;
  next.slideDelay = view->delay;
  next.longNames = misc->longNames;
  next.layoutStyle = std::uint8_t(misc->style);
  next.showNewName = misc->columns[0];
  next.showBrief = misc->columns[1];
  next.showDate = misc->columns[2];
  next.showSize = misc->columns[3];
  next.showSourceType = misc->columns[4];
  TakeOptions(next);
}

// Gatekeeper for the combo handlers: a true result also guarantees that source_.link is set, so
// they use it unchecked afterwards. Kind 2 needs images to be present, and kind 3 answers to a
// selection change but not to closing, focus loss or keys.
bool CMainFrame::comboActive(bool selectionChange) const {
  if (!source_.link) return false;
  const int kind = source_.link->SourceKind();
  if (kind == 2) return source_.link->HasImages();
  return selectionChange && kind == 3;
}

void CMainFrame::OnComboSelChange() {
  if (!comboActive(true)) return;
  // No current entry (-1) becomes entry 0; in an empty box the next line then returns, as 0 is not
  // below the count of 0.
  const int index = std::max(0, combo_->currentIndex());
  if (index >= combo_->count()) return;
  const QVariant data = combo_->itemData(index);
  // The entry's data means an image number for kind 2 and a series number for kind 3.
  if (source_.link->SourceKind() == 2) {
    source_.link->ShowImage(data.toInt());
  } else {
    // The wait cursor lasts until the end of this block and so covers both the selection and the
    // refresh.
    platform::ui::CWaitCursor wait;
    source_.link->SelectSeries(data.toUInt());
    source_.link->Refresh();
  }
}

void CMainFrame::OnComboCloseUp() {
  // If the focus has already moved elsewhere, it is left there; otherwise it goes to the source
  // view, the layout view or the frame, whichever exists first.
  if (!comboActive(false) || source_.link->SourceKind() != 2 || !combo_->hasFocus()) return;
  source_.link->ShowImage(0);
  if (source_.view)
    source_.view->setFocus();
  else if (layout_.view)
    layout_.view->setFocus();
  else
    setFocus();
}

void CMainFrame::OnComboKillFocus() {
  if (comboActive(false) && source_.link->SourceKind() == 2) source_.link->ShowImage(0);
}

void CMainFrame::OnComboKey(int how) {
  if (!comboActive(false) || source_.link->SourceKind() != 2) return;
  combo_->hidePopup();
  // A value of 2 accepts the current entry and selects it in the source list. Other values, or a
  // box without a current entry, go back to the image of the first selected item.
  if (how == 2 && combo_->currentIndex() >= 0)
    source_.link->SelectInList(combo_->itemData(combo_->currentIndex()).toInt());
  else
    source_.link->ShowImage(source_.link->FirstSelectedItem());
}

}  // namespace photocd::app
