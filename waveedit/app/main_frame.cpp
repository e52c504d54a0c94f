/*
 * Builds the editor's main window and the child window that shows one wave document. The child
 * owns its document and a view state which the wave view, overview and ruler share; scrolling and
 * zooming change that state first and then repaint the widgets that depend on it. The frame shows
 * the active child's format in its status bar and also serves as the progress display for each
 * sequence added to it. Those sequences therefore have to be gone before the frame is.
 */
#include "waveedit/app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include "waveedit/app/level_meter.h"
#include "waveedit/app/overview_ruler.h"
#include "waveedit/app/wave_view.h"
#include "waveedit/model/status_texts.h"

namespace waveedit {

namespace {
// The minimum width comes from the widest expected text plus 8 pixels, so a pane does not shrink
// when its text gets shorter or is cleared.
QLabel* pane(QWidget* parent, unsigned id, const QString& widest) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::number(id));
  l->setMinimumWidth(l->fontMetrics().horizontalAdvance(widest) + 8);
  return l;
}

void addButtons(QToolBar* bar, std::initializer_list<std::pair<unsigned, const char*>> buttons) {
  for (const auto& [id, text] : buttons) {
    // Id 0 marks a separator and its text is ignored.
    if (id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* a = bar->addAction(QString::fromUtf8(text));
    a->setObjectName(QStringLiteral("cmd_%1").arg(id));
  }
}
}  // namespace

CWAVEMDIChildWnd::CWAVEMDIChildWnd(std::unique_ptr<CWAVEDoc> doc, int displayWidth, const CWAVESettings& settings,
                                   QWidget* parent)
    : QWidget(parent), doc_(std::move(doc)) {
  // The state comes before the widgets because the view, overview and ruler are all constructed on
  // it. The zoom is worked out from the display width, not from this widget's width, which is not
  // laid out yet.
  state_ = std::make_unique<WaveViewState>(*doc_->GetSequence(), pyramid_);
  state_->RecomputeZoom(displayWidth, settings.GetMaxZoomOnOpen());
  fitZoom_ = state_->fitZoom;
  state_->RecomputeDisplay(doc_->IsNewDocument());
  view_ = new CWAVEView(*state_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Reads the width at each call, so the overview and ruler follow later resizes of the view.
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
  connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: OnHScroll(WaveViewState::kLineLeft, 0); break;
      case QAbstractSlider::SliderSingleStepAdd: OnHScroll(WaveViewState::kLineRight, 0); break;
      case QAbstractSlider::SliderPageStepSub: OnHScroll(WaveViewState::kPageLeft, 0); break;
      case QAbstractSlider::SliderPageStepAdd: OnHScroll(WaveViewState::kPageRight, 0); break;
      // While actionTriggered runs, Qt has already moved sliderPosition but has not yet updated
      // value, so the position has to be read from the former.
      case QAbstractSlider::SliderMove: OnHScroll(WaveViewState::kThumbTrack, scroll_->sliderPosition()); break;
      default: break;
    }
  });
  // Ends a drag: a code other than kThumbTrack makes OnHScroll do the recomputation it leaves out
  // while the box is moving.
  connect(scroll_, &QScrollBar::sliderReleased, this, [this] { OnHScroll(WaveViewState::kEndScroll, 0); });
  auto* status = new QStatusBar(this);
  start_ = pane(status, 59151, "Start 000.00s");
  size_ = pane(status, 59153, "Size 000.00s");
  cursor_ = pane(status, 59152, "Cursor 000.00s");
  auto* label = new QLabel(QStringLiteral("Zoom Level"), status);
  label->setObjectName(QStringLiteral("59149"));
  zoom_ = new QSlider(Qt::Horizontal, status);
  zoom_->setObjectName(QStringLiteral("59396"));
  zoom_->setFixedWidth(143);
  // The slider works in powers of two: a fitZoom of 1000 gives log2 of about 9.97, cut to a top
  // position of 9. Raising the argument to at least 1 keeps a zero from producing minus infinity,
  // which has no valid int value.
  zoom_->setRange(0, static_cast<int>(std::log2(std::max<std::uint32_t>(state_->fitZoom, 1))));
  zoom_->setValue(static_cast<int>(std::log2(std::max<std::uint32_t>(state_->zoom, 1))));
  ratio_ = pane(status, 59148, "1:XXXXX");
  for (QWidget* w : {static_cast<QWidget*>(start_), static_cast<QWidget*>(size_), static_cast<QWidget*>(cursor_)})
    status->addWidget(w);
  status->addPermanentWidget(label);
  status->addPermanentWidget(zoom_);
  status->addPermanentWidget(ratio_);
  layout->addWidget(status);
  // Connected after the range and the first value are set, so those calls do not reach the state
  // as user input. While the value changes only the panes follow; the display is recomputed on
  // release, and then only if ZoomSliderNotify returns true.
  connect(zoom_, &QSlider::valueChanged, this, [this](int v) { state_->ZoomSliderNotify(false, v); UpdatePanes(); });
  connect(zoom_, &QSlider::sliderReleased, this, [this] {
    if (state_->ZoomSliderNotify(true, zoom_->value())) {
      state_->RecomputeDisplay(doc_->IsNewDocument());
      view_->update();
    }
  });
  connect(view_, &CWAVEView::stateChanged, this, [this] {
    UpdatePanes();
    overview_->update();
  });
  setWindowTitle(QString::fromStdString(doc_->GetTitle()));
  UpdatePanes();
  // Comes last because it is handed this window, whose widgets are all in place by now.
  StartOverview(pyramid_, *this, settings.GetBackgroundProcessing() != 0);
}

CWAVEMDIChildWnd::~CWAVEMDIChildWnd() {
  // The overview work is stopped while pyramid_ and the document still exist; both are members,
  // destroyed only after this body ends.
  StopOverview(pyramid_);
  doc_->OnCloseDocument();
}

void CWAVEMDIChildWnd::OnHScroll(WaveViewState::ScrollCode code, int position) {
  const std::int32_t box = state_->Scroll(code, position);
  // The action's own move of the box comes after this handler: put ours in afterwards.
  QMetaObject::invokeMethod(this, [this, box] { scroll_->setSliderPosition(box); }, Qt::QueuedConnection);
  scroll_->setSliderPosition(box);
  // During a drag only the overview is repainted; the view and ruler wait for the end-scroll code.
  if (code != WaveViewState::kThumbTrack) {
    state_->RecomputeDisplay(doc_->IsNewDocument());
    view_->update();
    ruler_->update();
  }
  overview_->update();
}

void CWAVEMDIChildWnd::UpdatePanes() {
  const WaveFormat& f = doc_->GetSequence()->CurrentFormat();
  start_->setText(QString::fromStdString(SelectionStartText(state_->selStart, f)));
  size_->setText(QString::fromStdString(SelectionSizeText(state_->selStart, state_->selEnd, f)));
  cursor_->setText(QString::fromStdString(CursorPaneText(state_->frameUnderMouse, f)));
  ratio_->setText(QString::fromStdString(ZoomPaneText(state_->zoom)));
}

CMainFrame::CMainFrame(const CWAVESettings& settings) : settings_(settings) {
  setWindowTitle(QStringLiteral("Tonewright 1.0"));
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  auto* standard = addToolBar(QStringLiteral("Standard"));
  standard->setObjectName(QStringLiteral("61226"));
  addButtons(standard, {{57600, "New"}, {57601, "Open"}, {57603, "Save"}, {57604, "Save As"}, {0, ""},
                        {57643, "Undo"}, {0, ""}, {57634, "Copy"}, {57637, "Paste"}, {32792, "Mix Paste"},
                        {32793, "Play Clipboard"}, {0, ""}, {57664, "About"}, {57668, "Help"}});
  auto* transport = addToolBar(QStringLiteral("Transport"));
  transport->setObjectName(QStringLiteral("61224"));
  addButtons(transport, {{32773, "Record"}, {32772, "Play"}, {101, "Pause"}, {102, "Stop"}, {32798, "Rewind"},
                         {32799, "To End"}});
  auto* meterBar = new QToolBar(QStringLiteral("VU Meter"), this);
  meterBar->setObjectName(QStringLiteral("61225"));
  meter_ = CLevelMeterBar::MakeFrameMeter(meterBar);
  meter_->setFixedSize(240, 30);
  meterBar->addWidget(meter_);
  addToolBar(Qt::BottomToolBarArea, meterBar);
  // Visibility is taken from the settings only here, at construction.
  standard->setVisible(settings.m_showMainToolbar != 0);
  transport->setVisible(settings.m_showTransportToolbar != 0);
  meterBar->setVisible(settings.m_showLevelMeter != 0);
  QStatusBar* status = statusBar();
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
  rate_ = pane(status, 59147, "99999 Hz");
  bits_ = pane(status, 59144, "16 BIT");
  channels_ = pane(status, 59143, "STEREO");
  bytes_ = pane(status, 59155, "999.999 MB");
  length_ = pane(status, 59145, "0000.00 s");
  for (QLabel* l : {rate_, bits_, channels_, bytes_, length_}) status->addPermanentWidget(l);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdatePanes(); });
  resize(900, 600);
  UpdatePanes();
}

CMainFrame::~CMainFrame() {
  // Deleting subwindows can emit subWindowActivated, which would run UpdatePanes on a frame being
  // torn down. They are deleted here, not left to the base class, because their sequences hold
  // this frame as their progress target.
  disconnect(mdi_, nullptr, this, nullptr);
  for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
}

CWAVEMDIChildWnd* CMainFrame::AddDocument(std::unique_ptr<CWAVEDoc> doc) {
  // A positive displayWidth_ takes precedence over the primary screen's available width; 800
  // serves when there is no screen.
  const int width = displayWidth_ > 0 ? displayWidth_
                                      : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry().width() : 800);
  auto* child = new CWAVEMDIChildWnd(std::move(doc), width, settings_);
  child->document().GetSequence()->SetProgress(this);
  QMdiSubWindow* sub = mdi_->addSubWindow(child);
  // Closing the subwindow deletes it together with the child, whose destructor closes the
  // document.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Two thirds of the viewport's width and a third of its height, but at least 60 high: 900 by 150
  // gives 600 by 60.
  sub->resize(mdi_->viewport()->width() * 2 / 3, std::max(mdi_->viewport()->height() / 3, 60));
  sub->show();
  mdi_->setActiveSubWindow(sub);
  UpdatePanes();
  return child;
}

CWAVEMDIChildWnd* CMainFrame::ActiveChild() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  // QMdiArea reports no active subwindow while the frame itself is inactive; the current one still
  // names the document the panes should describe.
  if (!sub) sub = mdi_->currentSubWindow();
  return sub ? qobject_cast<CWAVEMDIChildWnd*>(sub->widget()) : nullptr;
}

void CMainFrame::UpdatePanes() {
  CWAVEMDIChildWnd* child = ActiveChild();
  if (!child || !child->document().GetSequence()) {
    for (QLabel* l : {rate_, bits_, channels_, bytes_, length_}) l->clear();
    return;
  }
  CAudioSequence& seq = *child->document().GetSequence();
  const WaveFormat& f = seq.CurrentFormat();
  const std::uint32_t frames = seq.GetFrameCount();
  rate_->setText(QString::fromStdString(RatePaneText(f)));
  bits_->setText(QString::fromStdString(SampleSizePaneText(f)));
  channels_->setText(QString::fromStdString(ChannelsPaneText(f)));
  // Widened before multiplying, since the byte count can pass 32 bits: 1,500,000,000 frames of 4
  // bytes make 6,000,000,000.
  bytes_->setText(QString::fromStdString(SizePaneText(std::uint64_t{frames} * f.blockAlign)));
  length_->setText(QString::fromStdString(LengthPaneText(frames, f)));
}

void CMainFrame::BeginProgress(std::uint32_t steps) {
  // The cap keeps the maximum at 65535 or below. The extra 1 means that 10 steps give a maximum of
  // 11, so the bar is not yet full after the tenth, and a count of 0 still leaves a real range; Qt
  // shows a busy indicator for 0 to 0.
  progress_->setRange(0, static_cast<int>(std::min<std::uint32_t>(steps, 0xFFFE)) + 1);
  progress_->setValue(0);
  progress_->show();
  stop_->show();
  continue_ = true;
  busy_ = true;
}

// Steps beyond the announced count stay at the maximum.
void CMainFrame::StepProgress() { progress_->setValue(std::min(progress_->value() + 1, progress_->maximum())); }

void CMainFrame::EndProgress() {
  busy_ = false;
  // After a stop, OnStop has already hidden both widgets, and continue_ stays false until the next
  // BeginProgress.
  if (!continue_) return;
  progress_->hide();
  stop_->hide();
}

void CMainFrame::OnStop() {
  // A further click after the first changes nothing.
  if (!continue_) return;
  progress_->hide();
  stop_->hide();
  continue_ = false;
}

bool CMainFrame::PumpMessages() {
  // Lets a click on Stop reach OnStop while a long operation holds the UI thread. Other pending
  // events are handled here as well, so windows and selection may have changed when it returns.
  QCoreApplication::processEvents();
  return true;
}

}  // namespace waveedit
