/*
 * Builds a document's window and the main frame that holds such windows, and carries commands,
 * status texts and progress between them. AddDocument wraps a document in a child window whose
 * overview, ruler, view and scroll bar share one WaveViewState; handlers change that state first
 * and repaint the widgets afterwards. The frame hands itself to the sequence and the window as
 * their progress display: busy_ is set from BeginProgress to EndProgress, and a quit arriving in
 * between is kept in quit_ and posted again at the end. Undo rewrites the samples, so the overview
 * is stopped before it and started again after it.
 */
#include "apps/waveedit/app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <span>

#include "apps/waveedit/app/bars.h"
#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/level_meter.h"
#include "apps/waveedit/app/overview_ruler.h"
#include "apps/waveedit/app/wave_resources.h"
#include "apps/waveedit/app/wave_view.h"
#include "apps/waveedit/model/status_texts.h"
#include "platform/core/handle_table.h"
#include "platform/core/profile.h"
#include "ui/core/command_bars.h"

namespace waveedit {

namespace {
// The minimum width is taken from a sample of the widest expected text plus 8 pixels, so the
// neighbouring panes do not shift as the numbers change. The id becomes the object name.
QLabel* pane(QWidget* parent, unsigned id, const QString& widest) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::number(id));
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest) + 8);
  return l;
}

// A 0 is a gap between groups, not a command; addButtons and RefreshCommands skip it when they
// look up actions.
const std::vector<unsigned> kStandardIds = {
    ID_FILE_NEW,  ID_FILE_OPEN,  ID_FILE_SAVE, ID_FILE_SAVE_AS,   0, ID_EDIT_UNDO, 0,
    ID_EDIT_COPY, ID_EDIT_PASTE, ID_MIX_PASTE, ID_PLAY_CLIPBOARD, 0, ID_APP_ABOUT, ID_CONTEXT_HELP};
// The numbered panes get their text from the handlers in BindPanes, so an id changed here must
// change there too.
const std::vector<unsigned> kFramePanes = {0, 59147, 59144, 59143, 59155, 59145};
const std::vector<unsigned> kTransportIds = {ID_RECORD, ID_PLAY, ID_PAUSE, ID_STOP, ID_REWIND_CURSOR, ID_CURSOR_TO_END};
// These commands share one enabling rule in BindCommands and are refreshed together by
// RefreshCommands; they have no button on either tool bar.
const unsigned kEffectIds[] = {ID_ECHO, ID_FLANGE, ID_PITCH_SHIFT, ID_POP_REMOVAL, ID_GRAPHIC_EQ, ID_FORMAT_CONVERSION,
                               ID_FADE, ID_INVERT, ID_DC_OFFSET,   ID_AMPLIFY};

const char* buttonText(unsigned id) {
  switch (id) {
    case ID_FILE_NEW: return "New";
    case ID_FILE_OPEN: return "Open";
    case ID_FILE_SAVE: return "Save";
    case ID_FILE_SAVE_AS: return "Save As";
    case ID_EDIT_UNDO: return "Undo";
    case ID_EDIT_COPY: return "Copy";
    case ID_EDIT_PASTE: return "Paste";
    case ID_MIX_PASTE: return "Mix Paste";
    case ID_PLAY_CLIPBOARD: return "Play Clipboard";
    case ID_APP_ABOUT: return "About";
    case ID_CONTEXT_HELP: return "Help";
    case ID_RECORD: return "Record";
    case ID_PLAY: return "Play";
    case ID_PAUSE: return "Pause";
    case ID_STOP: return "Stop";
    case ID_REWIND_CURSOR: return "Rewind";
    case ID_CURSOR_TO_END: return "To End";
    default: return "";
  }
}

// Buttons show icons only, but the text still matters: an action without a tool tip of its own
// shows its text as one.
void addButtons(ui::CommandBars& bars, QToolBar* bar, const std::vector<unsigned>& ids) {
  for (unsigned id : ids)
    if (id) bars.action(id)->setText(QString::fromUtf8(buttonText(id)));
  bars.setToolBar(bar, ids, ToolBarStrip(ids));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
}
}  // namespace

// Needs a document that already has a sequence, since the view state is built on it at once. The
// order matters: zoom before display, state before the widgets that refer to it, and the overview
// started last, when the window is complete.
CWAVEMDIChildWnd::CWAVEMDIChildWnd(std::unique_ptr<CWAVEDoc> doc, int displayWidth, const CWAVESettings& settings,
                                   QWidget* parent)
    : QWidget(parent), background_(settings.GetBackgroundProcessing() != 0), doc_(std::move(doc)) {
  state_ = std::make_unique<WaveViewState>(*doc_->GetSequence(), pyramid_);
  state_->RecomputeZoom(displayWidth, settings.GetMaxZoomOnOpen());
  fitZoom_ = state_->fitZoom;
  state_->RecomputeDisplay(doc_->IsNewDocument());
  view_ = new CWAVEView(*state_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A function rather than a number, so that the overview and the ruler can ask for the view's
  // present width after a resize.
  auto viewWidth = [this] { return view_->width(); };
  overview_ = new COverviewWnd(*state_, viewWidth, this);
  overview_->setFixedHeight(14);
  ruler_ = new CTimeRuler(*state_, viewWidth, this);
  ruler_->setFixedHeight(28);
  layout->addWidget(overview_);
  layout->addWidget(ruler_);
  layout->addWidget(view_, 1);
  scroll_ = new QScrollBar(Qt::Horizontal, this);
  scroll_->setRange(0, WaveViewState::kScrollMax);
  scroll_->setPageStep(512);
  layout->addWidget(scroll_);
  // actionTriggered comes after the slider position has moved but before the value follows, so a
  // drag reads sliderPosition() and not value().
  connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnHScroll(WaveViewState::kLineLeft, 0); break;
      case QAbstractSlider::SliderSingleStepAdd: OnHScroll(WaveViewState::kLineRight, 0); break;
      case QAbstractSlider::SliderPageStepSub: OnHScroll(WaveViewState::kPageLeft, 0); break;
      case QAbstractSlider::SliderPageStepAdd: OnHScroll(WaveViewState::kPageRight, 0); break;
      case QAbstractSlider::SliderMove: OnHScroll(WaveViewState::kThumbTrack, scroll_->sliderPosition()); break;
      default: break;
    }
  });
  connect(scroll_, &QScrollBar::sliderReleased, this, [this] { OnHScroll(WaveViewState::kEndScroll, 0); });
  auto* status = new CProgressStatusBar(this);
  start_ = pane(status, 59151, "Start 000.00s");
  size_ = pane(status, 59153, "Size 000.00s");
  cursor_ = pane(status, 59152, "Cursor 000.00s");
  auto* label = new QLabel(QStringLiteral("Zoom Level"), status);
  label->setObjectName(QStringLiteral("59149"));
  zoom_ = new CZoomSlider(status);
  zoom_->setObjectName(QStringLiteral("59396"));
  zoom_->setFixedWidth(143);
  // The slider works in powers of two: a zoom of 256 is position 8. Raising 0 to 1 first keeps
  // log2 from giving minus infinity.
  zoom_->Setup(static_cast<int>(std::log2(std::max<std::uint32_t>(state_->zoom, 1))),
               static_cast<int>(std::log2(std::max<std::uint32_t>(state_->fitZoom, 1))), 0, 1);
  // The slider is given the address of the zoom inside state_, so state_ must not be replaced
  // while the slider lives.
  zoom_->Bind(&state_->zoom);
  // Wide enough for the coarsest zoom the slider reaches; UpdatePanes widens it further if needed.
  ratio_ = pane(status, 59148, QStringLiteral("1:XXXXX"));
  FitRatioPane(QString::fromStdString(ZoomPaneText(std::max(state_->fitZoom, state_->zoom))));
  for (QWidget* w : {static_cast<QWidget*>(start_), static_cast<QWidget*>(size_), static_cast<QWidget*>(cursor_)})
    status->addWidget(w);
  status->addPermanentWidget(label);
  status->addPermanentWidget(zoom_);
  status->addPermanentWidget(ratio_);
  layout->addWidget(status);
  connect(zoom_, &QSlider::valueChanged, this, [this](int v) { OnZoomStep(v); });
  connect(zoom_, &QSlider::sliderReleased, this, [this] { OnZoomEnd(); });
  // A key or page step is a whole move: it ends once the value is in.
  connect(zoom_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // This signal fires before the slider takes its new value, so OnZoomEnd is queued to read the
    // value afterwards. A drag is left out here because sliderReleased ends it.
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
      QMetaObject::invokeMethod(
          this, [this] { OnZoomEnd(); }, Qt::QueuedConnection);
  });
  connect(view_, &CWAVEView::stateChanged, this, [this] {
    UpdatePanes();
    overview_->update();
  });
  setWindowTitle(QString::fromStdString(doc_->GetTitle()));
  UpdatePanes();
  BindCommands();
  BindClipboardCommands();
  BindTransportCommands();
  BindEffectCommands();
  previewLength_ = settings.GetPreviewLength();
  handle_ = platform::HandleTable::process().add(this);
  StartOverview(pyramid_, *this, background_);
}

void CWAVEMDIChildWnd::BindCommands() {
  onCommand(ID_FILE_SAVE, [this] { doc_->OnFileSave(); });
  // Saving and undoing wait for a recording or playback to have ended, last buffers included: they
  // read or rewrite the storage it writes or reads.
  onUpdate(ID_FILE_SAVE, [this](ui::CCmdUI& ui) { ui.Enable(doc_->CanSave() && Transport().Free()); });
  onCommand(ID_FILE_SAVE_AS, [this] { doc_->OnFileSaveAs(); });
  onUpdate(ID_FILE_SAVE_AS,
           [this](ui::CCmdUI& ui) { ui.Enable(doc_->CanClose() && doc_->GetSequence() && Transport().Free()); });
  onCommand(ID_EDIT_UNDO, [this] { OnEditUndo(); });
  onUpdate(ID_EDIT_UNDO, [this](ui::CCmdUI& ui) { ui.Enable(doc_->CanUndo() && Transport().Free()); });
  // Inside the MDI area the subwindow has to be closed, not just its content. It asks this widget
  // to close first, so closeEvent can still refuse.
  onCommand(ID_FILE_CLOSE, [this] {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
      sub->close();
    else
      close();
  });
  onUpdate(ID_FILE_CLOSE, [this](ui::CCmdUI& ui) { ui.Enable(doc_->CanClose()); });
  for (unsigned id : kEffectIds)
    onUpdate(id, [this](ui::CCmdUI& ui) { ui.Enable(doc_->CanApplyEffect() && Transport().Free()); });
}

void CWAVEMDIChildWnd::closeEvent(QCloseEvent* event) {
  // Closing inside a long operation would wait for the overview thread while it waits for us.
  if (!doc_->CanClose()) {
    event->ignore();
    return;
  }
  // This window's recording or playback ends before the question: what is saved is what was
  // recorded, never a file still being written.
  if (active_ || !idle_) {
    // The device thread reports by posting to this window, so the wait has to process events;
    // merely sleeping would never see idle_ change. After 5 seconds the close goes on even if the
    // transport has not reported its end.
    OnStopTransport();
    QElapsedTimer waited;
    waited.start();
    while (!idle_ && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // False means that the window must stay open, so the event is ignored; CMainFrame::closeEvent
  // sees that as a refused close and keeps the program running.
  if (!doc_->SaveModified()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void CWAVEMDIChildWnd::OnEditUndo() {
  // Tested again here because the command's enabled state is only refreshed now and then and may
  // lag behind the transport.
  if (!doc_->CanUndo() || !Transport().Free()) return;
  // The overview thread must not run while undo rewrites the samples. It is started again
  // afterwards, so that the pyramid matches the restored data.
  StopOverview(pyramid_);
  doc_->OnEditUndo();
  StartOverview(pyramid_, *this, background_);
  view_->OnUpdate(doc_->IsNewDocument(), progress_);
  ruler_->update();
  overview_->update();
  UpdatePanes();
}

// While the slider is moving only the panes follow; the costlier redraw of view, ruler and
// overview waits for OnZoomEnd.
void CWAVEMDIChildWnd::OnZoomStep(int position) {
  state_->ZoomSliderNotify(false, position);
  UpdatePanes();
}

void CWAVEMDIChildWnd::OnZoomEnd() {
  // A false answer means there is nothing to redraw. Otherwise the scroll box is placed anew,
  // because the same place in the sound has another scroll position at another zoom.
  if (!state_->ZoomSliderNotify(true, zoom_->value())) return;
  scroll_->setSliderPosition(state_->ScrollPosition());
  view_->OnUpdate(doc_->IsNewDocument(), progress_);
  ruler_->update();
  overview_->update();
  UpdatePanes();
}

CWAVEMDIChildWnd::~CWAVEMDIChildWnd() {
  // A transport of this window ends before the window: the device thread posts to it.
  if (active_ || !idle_) {
    // The transport is shared by the process, so it is marked free and its device closed here;
    // left alone, it would stay busy for the other windows and keep posting to a destroyed one.
    Transport().busy = false;
    if (Transport().device) Transport().device->Close();
    Transport().device.reset();
  }
  WithdrawClipboardRecord();
  platform::HandleTable::process().remove(handle_);
  // The overview is stopped before the document closes and the members go, since it works on
  // pyramid_ and the sequence. Moving this below OnCloseDocument would let it run on closed data.
  StopOverview(pyramid_);
  doc_->OnCloseDocument();
}

void CWAVEMDIChildWnd::OnHScroll(WaveViewState::ScrollCode code, int position) {
  const std::int32_t box = state_->Scroll(code, position);
  // The action's own move of the box comes after this handler: put ours in afterwards.
  QMetaObject::invokeMethod(
      this, [this, box] { scroll_->setSliderPosition(box); }, Qt::QueuedConnection);
  scroll_->setSliderPosition(box);
  // During a drag only the overview strip follows the box. The view and ruler are computed again
  // when the release sends kEndScroll, or at once for line and page steps.
  if (code != WaveViewState::kThumbTrack) {
    state_->RecomputeDisplay(doc_->IsNewDocument());
    view_->update();
    ruler_->update();
  }
  overview_->update();
}

// Reads the format from the sequence without a test, so it may only run while the document has
// one.
void CWAVEMDIChildWnd::UpdatePanes() {
  const WaveFormat& f = doc_->GetSequence()->CurrentFormat();
  start_->setText(QString::fromStdString(SelectionStartText(state_->selStart, f)));
  size_->setText(QString::fromStdString(SelectionSizeText(state_->selStart, state_->selEnd, f)));
  cursor_->setText(QString::fromStdString(CursorPaneText(state_->frameUnderMouse, f)));
  const QString ratio = QString::fromStdString(ZoomPaneText(state_->zoom));
  FitRatioPane(ratio);
  ratio_->setText(ratio);
}

// The pane only grows. Shrinking it for a shorter ratio would make the zoom slider beside it jump
// while it is being dragged.
void CWAVEMDIChildWnd::FitRatioPane(const QString& text) {
  const int w = ratio_->fontMetrics().horizontalAdvance(text) + 8;
  if (w > ratio_->minimumWidth()) ratio_->setMinimumWidth(w);
}

// Tool bars and panes are made first, then their command handlers, and the saved layout is loaded
// near the end. The closing refresh gives buttons and panes their first state without waiting for
// the timer.
CMainFrame::CMainFrame(const CWAVESettings& settings) : settings_(settings) {
  // Comes before the first loadString, which takes the window title from the installed strings.
  InstallWaveStrings();
  setWindowTitle(ui::loadString(57344));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  bars_ = new ui::CommandBars(this, *this);
  auto* standard = addToolBar(QStringLiteral("Standard"));
  // The object name has two uses: saveState and restoreState recognise a tool bar by it, and
  // BindFrameCommands finds this bar with it. Renaming it loses the saved position and breaks the
  // View command.
  standard->setObjectName(QStringLiteral("61226"));
  addButtons(*bars_, standard, kStandardIds);
  auto* transport = addToolBar(QStringLiteral("Transport"));
  transport->setObjectName(QStringLiteral("61224"));
  addButtons(*bars_, transport, kTransportIds);
  bars_->action(ID_FILE_CLOSE)->setText(QStringLiteral("Close"));
  for (unsigned id : kEffectIds) bars_->action(id);
  auto* meterBar = new QToolBar(QStringLiteral("VU Meter"), this);
  meterBar->setObjectName(QStringLiteral("61225"));
  meter_ = CLevelMeterBar::MakeFrameMeter(meterBar);
  meter_->setFixedSize(240, 30);
  meterBar->addWidget(meter_);
  addToolBar(Qt::BottomToolBarArea, meterBar);
  // These settings are the starting point only: a saved layout, loaded further down, also carries
  // each bar's visibility and overrides them.
  standard->setVisible(settings.m_showMainToolbar != 0);
  transport->setVisible(settings.m_showTransportToolbar != 0);
  meterBar->setVisible(settings.m_showLevelMeter != 0);
  status_ = new CProgressStatusBar(this);
  setStatusBar(status_);
  QStatusBar* status = status_;
  stop_ = new QPushButton(QStringLiteral("Stop"), status);
  stop_->setObjectName(QStringLiteral("59395"));
  stop_->setToolTip(QStringLiteral("Stop current processing."));
  progress_ = new QProgressBar(status);
  progress_->setObjectName(QStringLiteral("1"));
  status->addWidget(stop_);
  status->addWidget(progress_, 1);
  stop_->hide();
  progress_->hide();
  connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
  bars_->setStatusPanes(status, kFramePanes);
  BindPanes();
  bars_->setAccelerators(WaveAccelerators());
  SetMenuFor(nullptr);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
    SetMenuFor(ActiveChild());
    UpdatePanes();
    RefreshCommands();
  });
  onCommand(ID_STOP_PROCESSING, [this] { OnStop(); });
  BindFrameCommands();
  // The tool bar follows the documents' state, as the idle passes of the class library did.
  idle_ = new QTimer(this);
  idle_->setInterval(200);
  connect(idle_, &QTimer::timeout, this, [this] { RefreshCommands(); });
  idle_->start();
  // Filtering the application object lets eventFilter hold back a Quit event during a long
  // operation; the destructor removes the filter again.
  QCoreApplication::instance()->installEventFilter(this);
  resize(900, 600);
  // restoreState places only tool bars that exist already, so this follows the creation of all
  // three.
  LoadBarLayout();
  UpdatePanes();
  RefreshCommands();
}

CMainFrame::~CMainFrame() {
  QCoreApplication::instance()->removeEventFilter(this);
  idle_->stop();
  // Deleting the windows below changes the active one, and that signal must not reach a frame that
  // is being taken apart.
  disconnect(mdi_, nullptr, this, nullptr);
  // Closed windows waiting for their deferred delete too: their documents ask us about progress.
  QList<QPointer<QMdiSubWindow>> subs;
  // findChildren also finds closed windows that have left the MDI area's own list. QPointer turns
  // null if a window goes while another is being deleted, and deleting null does nothing.
  for (QMdiSubWindow* sub : mdi_->findChildren<QMdiSubWindow*>()) subs.append(sub);
  for (const QPointer<QMdiSubWindow>& sub : subs) delete sub.data();
}

// The display width is the configured one if positive, else the screen's, else 800 without a
// screen. The frame passes itself on as a plain pointer for progress, so it has to outlive the
// windows; the destructor sees to that.
CWAVEMDIChildWnd* CMainFrame::AddDocument(std::unique_ptr<CWAVEDoc> doc) {
  const int width =
      displayWidth_ > 0
          ? displayWidth_
          : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry().width() : 800);
  auto* child = new CWAVEMDIChildWnd(std::move(doc), width, settings_);
  child->document().GetSequence()->SetProgress(this);
  child->SetProgress(this);
  child->SetLevelMeter(meter_);
  QMdiSubWindow* sub = mdi_->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Before the frame is shown its client area has no size yet: the window is placed once it has.
  if (isVisible())
    placeDocumentWindow(sub);
  else
    sub->setProperty("placeWhenShown", true);
  sub->show();
  mdi_->setActiveSubWindow(sub);
  UpdatePanes();
  UpdateTitles();
  return child;
}

// Two thirds of the area's width by a third of its height, but at least 320 by 160: an area of 870
// by 450 gives 580 by 160, as 150 would be too low.
void CMainFrame::placeDocumentWindow(QMdiSubWindow* sub) {
  sub->resize(std::max(mdi_->viewport()->width() * 2 / 3, 320), std::max(mdi_->viewport()->height() / 3, 160));
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Runs the pending layout now, so that the MDI area has its real size before windows are
  // measured against it.
  if (layout()) layout()->activate();
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (sub->property("placeWhenShown").toBool()) {
      // The mark is cleared so that hiding and showing the frame later does not undo the user's
      // own sizes.
      sub->setProperty("placeWhenShown", QVariant());
      placeDocumentWindow(sub);
    }
}

CWAVEMDIChildWnd* CMainFrame::ActiveChild() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  // No subwindow counts as active while a window outside the MDI area, such as a dialog, has the
  // focus. The current one is then still the document that commands are meant for.
  if (!sub) sub = mdi_->currentSubWindow();
  return sub ? qobject_cast<CWAVEMDIChildWnd*>(sub->widget()) : nullptr;
}

void CMainFrame::BindPanes() {
  // Each pane shows the active document's format; without one it is disabled, which blanks it.
  auto bind = [this](unsigned id, std::string (*text)(const WaveFormat&, std::uint32_t)) {
    onUpdate(id, [this, text](ui::CCmdUI& ui) {
      CWAVEMDIChildWnd* child = ActiveChild();
      CAudioSequence* seq = child ? child->document().GetSequence() : nullptr;
      ui.Enable(seq != nullptr);
      if (seq) ui.SetText(QString::fromStdString(text(seq->CurrentFormat(), seq->GetFrameCount())));
    });
  };
  bind(59147, [](const WaveFormat& f, std::uint32_t) { return RatePaneText(f); });
  bind(59144, [](const WaveFormat& f, std::uint32_t) { return SampleSizePaneText(f); });
  bind(59143, [](const WaveFormat& f, std::uint32_t) { return ChannelsPaneText(f); });
  // The product is taken in 64 bits: 1,100,000,000 frames of 4 bytes are 4,400,000,000 bytes, more
  // than 32 bits hold.
  bind(59155, [](const WaveFormat& f, std::uint32_t n) { return SizePaneText(std::uint64_t{n} * f.blockAlign); });
  bind(59145, [](const WaveFormat& f, std::uint32_t n) { return LengthPaneText(n, f); });
}

void CMainFrame::BindFrameCommands() {
  onCommand(ID_APP_EXIT, [this] { close(); });
  onCommand(ID_VIEW_TOOLBAR, [this] {
    // Looked up by the object name given in the constructor; the result is used untested, so the
    // two names must agree.
    auto* bar = findChild<QToolBar*>(QStringLiteral("61226"));
    bar->setVisible(!bar->isVisible());
  });
  onUpdate(ID_VIEW_TOOLBAR,
           [this](ui::CCmdUI& ui) { ui.SetCheck(findChild<QToolBar*>(QStringLiteral("61226"))->isVisible()); });
  onCommand(ID_VIEW_STATUS_BAR, [this] { status_->setVisible(!status_->isVisible()); });
  onUpdate(ID_VIEW_STATUS_BAR, [this](ui::CCmdUI& ui) { ui.SetCheck(status_->isVisible()); });
  onCommand(ID_WINDOW_CASCADE, [this] { mdi_->cascadeSubWindows(); });
  onCommand(ID_WINDOW_TILE, [this] { mdi_->tileSubWindows(); });
  onCommand(ID_WINDOW_ARRANGE, [] {});  // no icons to arrange: minimised windows keep their place
  for (unsigned id : {ID_WINDOW_CASCADE, ID_WINDOW_TILE, ID_WINDOW_ARRANGE})
    onUpdate(id, [this](ui::CCmdUI& ui) { ui.Enable(!mdi_->subWindowList().isEmpty()); });
}

void CMainFrame::SetMenuFor(CWAVEMDIChildWnd* child) {
  const ui::MenuDef* menu = child ? &DocumentMenu() : &FrameMenu();
  // The frame has just two menus, so switching between two documents leaves the bar as it is.
  // After a real change the File menu is a new object, and the hook has to be attached again.
  if (menu == menu_) return;
  menu_ = menu;
  bars_->setMenu(*menu);
  hookFileMenu();
}

// The hook runs at once on the present File menu, again each time that menu is about to show, and
// again after a change of menu. It must therefore cope with a menu it has already filled.
void CMainFrame::SetFileMenuHook(std::function<void(ui::CommandBars&, QMenu* file)> hook) {
  fileMenuHook_ = std::move(hook);
  hookFileMenu();
}

void CMainFrame::hookFileMenu() {
  QMenu* file = bars_->popup(0);
  if (!file || !fileMenuHook_) return;
  // One connection, to the menu on the bar now: a lambda cannot be a unique connection.
  disconnect(fileMenuShown_);
  fileMenuShown_ = connect(file, &QMenu::aboutToShow, this, [this, file] {
    if (fileMenuHook_) fileMenuHook_(*bars_, file);
  });
  fileMenuHook_(*bars_, file);
}

void CMainFrame::UpdatePanes() { bars_->updateStatusPanes(); }

// Built anew on each call, so the first entry is the document active at that moment; it is null
// when no document is open.
std::vector<ui::CCmdTarget*> CMainFrame::commandTargets() { return {ActiveChild(), this, appTarget_}; }

void CMainFrame::UpdateTitles() {
  // Every window names its document as it is called now: Save As gives it another name.
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (auto* child = qobject_cast<CWAVEMDIChildWnd*>(sub->widget())) {
      const QString title = QString::fromStdString(child->document().GetTitle());
      // This runs several times a second from the timer, so the title is set only when it differs.
      if (child->windowTitle() != title) child->setWindowTitle(title);
    }
  QString title = ui::loadString(57344);
  if (CWAVEMDIChildWnd* child = ActiveChild()) {
    const QString name = QString::fromStdString(child->document().GetTitle());
    const QMdiSubWindow* sub = mdi_->activeSubWindow();
    // A maximised document is named in brackets, as in " - [name]"; otherwise the name stands
    // without them.
    title += sub && sub->isMaximized() ? QStringLiteral(" - [%1]").arg(name) : QStringLiteral(" - %1").arg(name);
  }
  if (windowTitle() != title) setWindowTitle(title);
}

// Brings buttons, effect commands and panes in line with the present state. It runs from the
// timer, and directly after a change of window and at either end of a long operation, where
// waiting for the next tick would leave stale buttons.
void CMainFrame::RefreshCommands() {
  UpdateTitles();
  for (const auto* ids : {&kStandardIds, &kTransportIds})
    for (unsigned id : *ids)
      if (id) bars_->updateCommand(id);
  bars_->updateCommand(ID_FILE_CLOSE);
  for (unsigned id : kEffectIds) bars_->updateCommand(id);
  bars_->updateStatusPanes();
}

// Called only once a close has gone through. A failed write is ignored, as it must not keep the
// program from ending.
void CMainFrame::SaveBarLayout() {
  const QByteArray state = saveState();
  platform::Profile profile{std::string(kProductKey)};
  (void)profile.WriteProfileBinary(
      "General", kBarLayoutEntry,
      std::span(reinterpret_cast<const std::uint8_t*>(state.constData()), static_cast<std::size_t>(state.size())));
}

void CMainFrame::LoadBarLayout() {
  platform::Profile profile{std::string(kProductKey)};
  const std::vector<std::uint8_t> state = profile.GetProfileBinary("General", kBarLayoutEntry);
  // With nothing saved, the visibility taken from the settings stays in force.
  if (!state.empty())
    restoreState(QByteArray(reinterpret_cast<const char*>(state.data()), static_cast<qsizetype>(state.size())));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The long operation ends first; the quit follows once it has.
    quit_ = true;
    // With quit_ set, PumpMessages answers false, which tells the running operation to give up;
    // EndProgress then posts the quit again.
    event->ignore();
    return;
  }
  // Each document window is closed as its own close button closes it: a modified one asks first,
  // and Cancel there keeps the program open.
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (!sub->close()) {
      // Windows closed before the refusal stay closed, and the layout is not saved.
      event->ignore();
      return;
    }
  SaveBarLayout();
  QMainWindow::closeEvent(event);
}

void CMainFrame::SetDropHandler(std::function<void(const QString&)> handler) {
  dropHandler_ = std::move(handler);
  // An empty handler also turns drops off, so the frame does not offer to take files it cannot
  // open.
  setAcceptDrops(bool(dropHandler_));
}

namespace {
// The local files a drop carries; anything else (a web address, text) is no file to open.
QStringList droppedFiles(const QMimeData* data) {
  QStringList out;
  if (data && data->hasUrls())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out.append(url.toLocalFile());
  return out;
}
}  // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (dropHandler_ && !droppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList paths = droppedFiles(event->mimeData());
  if (!dropHandler_ || paths.isEmpty()) {
    event->ignore();
    return;
  }
  // The paths were copied out above, because the event's data is not to be relied on after this
  // handler returns.
  event->acceptProposedAction();
  // The frame comes forward, as it does when the files are named to a running editor.
  activateWindow();
  raise();
  // After the drop has ended: opening may ask or tell, and the file manager waits for its answer.
  QTimer::singleShot(0, this, [this, paths] {
    for (const QString& path : paths)
      if (dropHandler_) dropHandler_(path);
  });
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // Answering true swallows the event, so the event loop does not end underneath a running
  // operation.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && busy_) {
    quit_ = true;
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::BeginProgress(std::uint32_t steps) {
  // The maximum is one more than the steps, so 100 steps end at 100 of 101 and the bar is not full
  // before the work is over. Counts above 65534 are cut to that.
  progress_->setRange(0, static_cast<int>(std::min<std::uint32_t>(steps, 0xFFFE)) + 1);
  progress_->setValue(0);
  progress_->show();
  stop_->show();
  continue_ = true;
  busy_ = true;
  status_->BeginProgressMode();
  RefreshCommands();
}

void CMainFrame::AllowStop(bool allow) {
  stopAllowed_ = allow;
  stop_->setEnabled(allow);
}

// Capped at the maximum, so that a count cut in BeginProgress leaves the bar full instead of
// passing an invalid value.
void CMainFrame::StepProgress() { progress_->setValue(std::min(progress_->value() + 1, progress_->maximum())); }

void CMainFrame::EndProgress() {
  // Cleared before the quit is posted, or eventFilter would swallow it once more. Posting lets the
  // operation's callers return before it is handled.
  busy_ = false;
  RefreshCommands();
  if (quit_) {
    // The quit the operation ended for: hand it on now that nothing waits.
    quit_ = false;
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  }
  // After a stop, OnStop has already hidden the bar and button and left progress mode, so that
  // must not be done twice.
  if (!continue_) return;
  progress_->hide();
  stop_->hide();
  status_->EndProgressMode();
}

void CMainFrame::OnStop() {
  // Ignored when already stopped or while AllowStop forbids it. busy_ stays set, since the
  // operation goes on until it calls EndProgress itself.
  if (!continue_ || !stopAllowed_) return;
  progress_->hide();
  stop_->hide();
  status_->EndProgressMode();
  continue_ = false;
}

bool CMainFrame::PumpMessages() {
  // Once a quit is waiting no further events are handled, and the false answer asks the caller to
  // end its work.
  if (!quit_) QCoreApplication::processEvents();
  return !quit_;
}

}  // namespace waveedit
