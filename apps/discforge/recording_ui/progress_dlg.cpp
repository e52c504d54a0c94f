// The recording progress dialog and its messages.
#include "apps/discforge/recording_ui/progress_dlg.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSessionManager>
#include <QVBoxLayout>

#include <algorithm>

#include "apps/discforge/dataview/path_display.h"
#include "apps/discforge/recording_ui/creation_dialogs.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/session_binding.h"
#include "ui/core/clock.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace recording::ui {
using ::ui::IDCANCEL;
using ::ui::IDOK;
using ::ui::IDYES;

namespace {

// Shows the user how a disc is being created: a table of tracks and files, a pie of the tracks, a
// status line, a bar, an animation and the buttons that stop or close it. Attach must hand over
// the run before the dialog opens; the run then reports its start, generation, tracks and copies.
// Handlers keep their texts in members, which refreshControls copies to the labels. countLayout
// gives the pie its slices and TrackDone advances them. CopyEnded unlocks OK when no further copy
// follows; NextCopyStarting clears the figures for the next one.
constexpr std::uint32_t kFullDiscBlocks = 333375;
constexpr unsigned kIconAsterisk = ::ui::MB_ICONINFORMATION;  // MB_ICONASTERISK is the same value
// ProgressAnimation::Play builds the resource name from these numbers, so 2060 is
// :/recording/clip_2060.gif; a changed number needs a resource renamed to match.
constexpr unsigned kClipGeneration = 2056, kClipSuccess = 2057, kClipFailure = 2058, kClipWriting = 2060,
                   kClipToc = 2061, kClipAudioTrack = 2079, kClipDataTrack = 2080;

QString num(long long v) { return QString::number(v); }
QString levelText(std::uint16_t level) { return QString::asprintf("%d%%", int(level)); }

// Keeps the desktop's screen saver off through the session bus. Inhibit gets a cookie that Restore
// must give back, so Restore belongs only after an Inhibit that returned true.
class SessionBusScreenSaver : public ScreenSaver {
 public:
  bool Inhibit() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus or a running screen saver service there is nothing to hold off; the caller
    // gets false and carries on.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ScreenSaver")))
      return false;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    QDBusReply<unsigned> cookie =
        saver.call(QStringLiteral("Inhibit"), QStringLiteral("discforge"), QStringLiteral("Creating a disc"));
    // An error reply, or one without an unsigned number, is invalid; cookie_ is then left alone
    // and the caller must not call Restore.
    if (!cookie.isValid()) return false;
    cookie_ = cookie.value();
    return true;
  }
  void Restore() override {
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
    saver.call(QStringLiteral("UnInhibit"), cookie_);
  }

 private:
  unsigned cookie_ = 0;
};

// The replacement set by SetScreenSaver, not owned here; null means the session bus. It is read at
// each call, so swapping it between Inhibit and Restore would send the two to different objects.
ScreenSaver* g_saver = nullptr;
ScreenSaver& screenSaver() {
  static SessionBusScreenSaver bus;
  return g_saver ? *g_saver : bus;
}

QLabel* cell(QWidget* parent, const char* text) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(48);
  return l;
}

}  // namespace

// Holds the replaceable beep in a function's static, so it exists from the first use, whatever the
// order of start-up. It is empty until SetRecordingBeep fills it.
std::function<void(unsigned)>& recordingBeep() {
  static std::function<void(unsigned)> beep;
  return beep;
}

// The type reaches only an installed beep; QApplication::beep() has a single sound, so the kinds
// of tone are lost there.
void MessageBeep(unsigned type) {
  if (const auto& beep = recordingBeep())
    beep(type);
  else
    QApplication::beep();
}

// An empty function brings back the application's own beep.
void SetRecordingBeep(std::function<void(unsigned type)> beep) { recordingBeep() = std::move(beep); }

// Gives null when no worker is bound, so the caller must check before using the result.
std::unique_ptr<GenerationControl> ProgramGenerationControl() {
  engine::CVbt* vbt = engine::FileSystemBinding::Worker();
  if (!vbt) return nullptr;
  return std::make_unique<VbtGenerationControl>(*vbt);
}

void SetScreenSaver(ScreenSaver* saver) { g_saver = saver; }

// ---- the pie

CDiscPieCtrl::CDiscPieCtrl(QWidget* parent) : QPushButton(parent) {
  setEnabled(false);
  setFlat(true);
  setMinimumSize(141, 141);
}

// Rebuilds the ring's radii and one slice for each track, in degrees clockwise from the top, and
// sets the pie back to nothing done. A null disc leaves it without slices. The caller has to ask
// for the repaint.
void CDiscPieCtrl::Setup(engine::DiscDescriptor* disc, std::uint32_t totalBlocks, std::uint32_t capacity, int full) {
  outerRadius = 125;
  // The smaller the capacity, the thinner the ring: a full 333375 blocks give 25, and a capacity
  // of 0 gives 125.
  innerRadius =
      static_cast<int>((kFullDiscBlocks - std::min(capacity, kFullDiscBlocks)) * 100u / kFullDiscBlocks + 25u);
  // Keeps the ring at least 10 units wide. From 125 the inner radius drops to 115; if the disc is
  // not full, the next step takes it to 95 against an outer radius of 115.
  if (125 - innerRadius < 10) innerRadius -= 10;
  if (!full) {
    if (125 - innerRadius < 20) innerRadius -= 20;
    outerRadius = 115;
  }
  trackCount = 0;
  slices.clear();
  std::uint16_t angle = 0;
  const int sessions = disc ? disc->GetSessionCount() : 0;
  for (int s = 0; s < sessions; ++s) {
    engine::SesnDescriptor* session = disc->GetSession(s);
    const int tracks = session->GetTrackCount();
    for (int t = 0; t < tracks; ++t) {
      const std::uint16_t start = angle;
      if (totalBlocks == 0)
        angle = 0;
      else
        angle =
            static_cast<std::uint16_t>(angle + std::uint64_t{session->GetTrack(t)->GetLength()} * 360 / totalBlocks);
      // The last track takes up what rounding lost, here from 357 to 360, so the ring closes. With
      // a total of 0 blocks this gives the last track the whole circle.
      if (s == sessions - 1 && t == tracks - 1 && angle < 360) angle = 360;
      slices.push_back({static_cast<std::int16_t>(angle), static_cast<std::int16_t>(start), 0});
    }
    trackCount += tracks;
  }
  slicesDone = 0;
}

void CDiscPieCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The drawing is laid out on 282 units and scaled to the shorter side. Disc and shadow have
  // radius 131 and lie 5 units either side of the middle, so together they span 272 units and stay
  // inside the widget.
  const double unit = std::min(width(), height()) / 282.0;
  const QPointF centre(width() / 2.0 - 5 * unit, height() / 2.0 - 5 * unit);
  // The centre is already in pixels; only the radius is in units and gets scaled.
  auto circle = [&](QPointF c, double r) {
    return QRectF(c.x() - r * unit, c.y() - r * unit, 2 * r * unit, 2 * r * unit);
  };
  // The disc, its shadow and its hub.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 120, 130));
  p.drawEllipse(circle(centre + QPointF(10 * unit, 10 * unit), 131));
  p.setBrush(QColor(214, 222, 232));
  p.drawEllipse(circle(centre, 131));
  p.setBrush(QBrush(QColor(176, 190, 210), Qt::Dense6Pattern));
  p.drawEllipse(circle(centre, 131));
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(circle(centre, 131));
  if (!slices.empty()) {
    // The hub has radius 25 and is painted last, so the ring must begin outside it even when Setup
    // gave 25.
    const double inner = std::max(innerRadius, 26);
    // A ring segment from `from` to `to` degrees, clockwise from twelve o'clock.
    auto segment = [&](int from, int to, const QColor& colour) {
      if (to <= from) return;
      QPainterPath path;
      const QRectF outer = circle(centre, outerRadius), in = circle(centre, inner);
      // Qt counts angles anticlockwise from three o'clock, hence 90 minus the angle and a negative
      // sweep. A slice from 0 to 90 starts at twelve, runs to three o'clock on the outer edge and
      // comes back on the inner one.
      path.arcMoveTo(outer, 90 - from);
      path.arcTo(outer, 90 - from, -(to - from));
      path.arcTo(in, 90 - to, to - from);
      path.closeSubpath();
      p.fillPath(path, colour);
    };
    // The finished part is one segment up to the end of the last finished slice. The index is held
    // to the slice count, as slicesDone may reach or pass it.
    if (slicesDone > 0)
      segment(0, slices[std::min<std::size_t>(slicesDone, slices.size()) - 1].end, QColor(46, 139, 87));
    // Skipped tracks count as done, so their slices must be painted over the finished segment
    // afterwards.
    for (int i = 0; i < slicesDone && i < static_cast<int>(slices.size()); ++i)
      if (slices[i].kind == 1) segment(slices[i].start, slices[i].end, palette().color(QPalette::Button));
    // slicesDone is also the index of the track in hand, shown in its own shade until no slice is
    // left.
    if (slicesDone < static_cast<int>(slices.size()))
      segment(slices[slicesDone].start, slices[slicesDone].end, palette().color(QPalette::Mid));
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(palette().color(QPalette::Window));
  p.drawEllipse(circle(centre, 25));
  redraw = false;
}

// ---- pause dialog

CPauseDlg::CPauseDlg(QWidget* parent)
    : CDialog(parent, 2039), resume_(new QPushButton(QStringLiteral("Resume"), this)) {
  setWindowTitle(QStringLiteral("Halvane Discforge"));
  auto* column = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Disc creation has been paused at your request. Choose the Resume button "
                                         "when you are ready to continue."),
                          this);
  text->setWordWrap(true);
  text->setMinimumWidth(300);
  column->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(resume_);
  row->addStretch();
  column->addLayout(row);
  resume_->setDefault(true);
  connect(resume_, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
}

bool CPauseDlg::OnInitDialog() {
  // Centred on its owner as it shows, once its size is known.
  return CDialog::OnInitDialog();
}

// ---- animation

void ProgressAnimation::Play(unsigned clip, int repeat) {
  Close();
  auto movie = std::make_unique<QMovie>(QStringLiteral(":/recording/clip_%1.gif").arg(clip));
  if (!movie->isValid()) {
    progressBox(141, {}, ::ui::MB_OK);
    return;
  }
  clip_ = clip;
  if (repeat >= 0) {
    // Played once: stop on the last frame.
    QMovie* m = movie.get();
    // The movie is both sender and context, so the connection goes with it and the captured
    // pointer cannot outlive it.
    QObject::connect(m, &QMovie::frameChanged, m, [m](int frame) {
      if (frame == m->frameCount() - 1) m->setPaused(true);
    });
  }
  // The label does not own the movie. Moving the pointer into movie_ later leaves the movie at the
  // same address, so the label stays valid.
  if (target_) target_->setMovie(movie.get());
  movie->start();
  // A picture with one frame may rest without running, so only a clip with more frames counts as
  // failed.
  if (movie->state() != QMovie::Running && movie->frameCount() > 1) {
    progressBox(143, {}, ::ui::MB_OK);
    // The label lets go of the movie before the local pointer deletes it on return.
    if (target_) target_->clear();
    clip_ = 0;
    return;
  }
  movie_ = std::move(movie);
}

// Goes back to the first frame before stopping, so Resume starts the clip from its beginning.
void ProgressAnimation::Pause() {
  if (!movie_) return;
  movie_->jumpToFrame(0);
  movie_->setPaused(true);
}

void ProgressAnimation::Resume() {
  if (movie_) movie_->setPaused(false);
}

void ProgressAnimation::Close() {
  // The label is cleared first, so that it no longer shows the movie deleted on the next line.
  if (target_) target_->clear();
  movie_.reset();
  clip_ = 0;
}

// ---- the dialog

CDiscProgressDlg::CDiscProgressDlg(const QString& title, QWidget* parent)
    : CDialog(parent, 2051), title_(title), animation_(nullptr) {
  setWindowTitle(QStringLiteral("Creating disc - layout name"));

  ok_ = new QPushButton(QStringLiteral("&OK"), this);
  stop_ = new QPushButton(QStringLiteral("&Stop"), this);
  help_ = new QPushButton(QStringLiteral("&Help"), this);
  viewErrors_ = new QPushButton(QStringLiteral("&View errors"), this);
  ok_->setEnabled(false);
  stop_->setEnabled(false);
  ::ui::BindHelpButton(*help_, *this);
  viewErrors_->hide();
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(stop_, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(viewErrors_, &QPushButton::clicked, this, [this] { OnViewErrors(); });

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* composition = new QGroupBox(QStringLiteral("Disc composition"), this);
  auto* grid = new QGridLayout(composition);
  auto* intro = new QLabel(QStringLiteral("The following table displays the composition of the disc currently being "
                                          "created and the icon graphically displays the current status of the disc."),
                           composition);
  intro->setWordWrap(true);
  intro->setMinimumHeight(intro->fontMetrics().lineSpacing() * 4 + 4);
  grid->addWidget(intro, 0, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Total"), composition), 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Written"), composition), 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Skipped"), composition), 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Tracks"), composition), 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("Files"), composition), 3, 0);
  // The index runs through the table row by row: 0 to 2 are tracks total, written and skipped, 3
  // to 5 the same for files. Index 4 lands in row 3, column 2, the files written. refreshTable
  // relies on this order.
  for (int i = 0; i < 6; ++i) {
    cellLabels_[i] = cell(composition, i < 3 ? "xxxx" : "xxxxx");
    grid->addWidget(cellLabels_[i], 2 + i / 3, 1 + i % 3);
  }
  top->addWidget(composition, 1);
  auto* pieColumn = new QVBoxLayout;
  pie_ = new CDiscPieCtrl(this);
  pie_->setFixedSize(160, 160);
  pieColumn->addWidget(pie_);
  percentLabel_ = new QLabel(QStringLiteral("xxx% done"), this);
  percentLabel_->setAlignment(Qt::AlignCenter);
  pieColumn->addWidget(percentLabel_);
  top->addLayout(pieColumn);
  column->addLayout(top);

  auto* operation = new QGroupBox(QStringLiteral("Current operation"), this);
  auto* ops = new QGridLayout(operation);
  auto* opIntro = new QLabel(QStringLiteral("The progress bar and the associated text below describe the on-going "
                                            "operation. "),
                             operation);
  opIntro->setWordWrap(true);
  opIntro->setMinimumHeight(opIntro->fontMetrics().lineSpacing() * 2 + 4);
  ops->addWidget(opIntro, 0, 0, 1, 3);
  animationLabel_ = new QLabel(operation);
  animationLabel_->setFixedSize(48, 48);
  animationLabel_->setAlignment(Qt::AlignCenter);
  ops->addWidget(animationLabel_, 1, 0, 2, 1);
  statusLabel_ = new QLabel(QStringLiteral("Reading block xxxxxx of xxxxxx  "), operation);
  statusLabel_->setMinimumWidth(340);
  // Wrapping is needed for CopyEnded, which may add a second line.
  statusLabel_->setWordWrap(true);  // the end of a stopped run says what the disc holds
  ops->addWidget(statusLabel_, 1, 1, 1, 2);
  bar_ = new QProgressBar(operation);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  ops->addWidget(bar_, 2, 1, 1, 2);
  blocksLabel_ = new QLabel(QStringLiteral("Blocks to copy"), operation);
  blocksLabel_->setEnabled(false);
  bufferLabel_ = new QLabel(QStringLiteral("Buffer level"), operation);
  bufferLabel_->setEnabled(false);
  ops->addWidget(blocksLabel_, 3, 1);
  ops->addWidget(bufferLabel_, 3, 2);
  hint_ = new QLabel(QStringLiteral("Click the right mouse button to view the details of the file or track that is "
                                    "currently being processed."),
                     operation);
  hint_->setWordWrap(true);
  hint_->hide();
  ops->addWidget(hint_, 4, 0, 1, 3);
  column->addWidget(operation);

  auto* labels = new QHBoxLayout;
  modeLabel_ = new QLabel(QStringLiteral("Simulation"), this);
  modeLabel_->setEnabled(false);
  speedLabel_ = new QLabel(QStringLiteral("Unknown speed"), this);
  speedLabel_->setEnabled(false);
  copyLabel_ = new QLabel(QStringLiteral("[Copy xx of nn]"), this);
  imageNameLabel_ = new QLabel(QStringLiteral("[Image file name]"), this);
  imageNameLabel_->hide();
  labels->addWidget(modeLabel_);
  labels->addWidget(speedLabel_);
  labels->addStretch();
  labels->addWidget(imageNameLabel_);
  labels->addWidget(copyLabel_);
  column->addLayout(labels);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(stop_);
  buttons->addWidget(viewErrors_);
  buttons->addWidget(help_);
  column->addLayout(buttons);

  // Replaces the animation made without a target, as its label did not exist in the initialiser
  // list.
  animation_ = ProgressAnimation(animationLabel_);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // At the end of a desktop session the dialog is asked first, and a false answer cancels the
    // logout. The dialog as context drops the connection when it is destroyed.
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      if (!OnQueryEndSession()) manager.cancel();
    });
  }
  resetCells();
}

CDiscProgressDlg::~CDiscProgressDlg() {
  // Covers a dialog that goes away before CopyEnded has given the screen saver back.
  if (screenSaverInhibited_) screenSaver().Restore();
  animation_.Close();
}

// Must come before the dialog opens, since OnInitDialog cancels a dialog without a run. The run,
// its output and its disc are kept as plain pointers and have to outlive their use here.
void CDiscProgressDlg::Attach(RecordingRun& run) {
  run_ = &run;
  output_ = &run.output();
  disc_ = output_->GetDisc();
}

bool CDiscProgressDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  setWindowTitle(title_);
  bufferLevel_ = progressText(1361);
  blocksToCopy_ = progressText(1339);
  if (!run_) {
    // Queued, so the dialog is closed from the event loop and not from inside its own start.
    QMetaObject::invokeMethod(
        this, [this] { OnCancel(); }, Qt::QueuedConnection);
    return true;
  }
  if (output_->SimulatesBeforeWriting() == 1) copyLabel_->hide();
  pie_->update();
  // Sent last, when the title and first texts are set, so a receiver may start work on a prepared
  // dialog.
  emit opened();
  return true;
}

// With a generation pending the tracks are not counted yet: GenerationEnded does it through
// onRefresh on success. Stop is enabled at once in that case, so the generation can be stopped.
void CDiscProgressDlg::RunStarted() {
  if (run_->generationPending())
    onEnableStop(true);
  else
    countLayout();
  refreshTable();
  percent_ = progressText(1192);
  stop_->setDefault(true);
  refreshControls();
}

// ---- messages the run passes on

long CDiscProgressDlg::ShowMessage(engine::ProgressMessage message, std::span<const std::uint32_t> values) {
  using engine::ProgressMessage;
  // A message without values reads as 0, which for kEnableStop means off.
  const std::uint32_t first = values.empty() ? 0 : values[0];
  switch (message) {
    case ProgressMessage::kWriterState:
      onWriterState(static_cast<WriterState>(first));
      // onWriterState sets some texts without touching the labels, among them the buffer level
      // after its own refresh, so the labels are brought up to date here for each state.
      refreshControls();
      return 0;
    case ProgressMessage::kProgress: return onProgress(values);
    case ProgressMessage::kEnableStop: onEnableStop(first != 0); return 0;
    case ProgressMessage::kFileSkipped: onFileSkipped(); return 0;
    case ProgressMessage::kBlocksToCopy: return onBlocksToCopy(values);
    default: return 0;
  }
}

// Only keeps the file's name, source and size; OnRightClick shows them later. The size is cut to
// whole units: 1023 stays as it is, 1048575 becomes 1023 with the second text, and 1048576 becomes
// 1 with the third.
long CDiscProgressDlg::ShowFile(engine::ProgressMessage message, const std::string& name, const std::string& path,
                                std::uint32_t size) {
  if (message != engine::ProgressMessage::kFileStarted) return 0;
  fileName_ = QString::fromStdString(name);
  fileSource_ = QString::fromStdString(path);
  if (size <= 1023)
    fileSize_ = ::ui::formatString(progressText(1333), {num(size)});
  else if (size < 1048576)
    fileSize_ = ::ui::formatString(progressText(1334), {num(size / 1024)});
  else
    fileSize_ = ::ui::formatString(progressText(1335), {num(size / 1048576)});
  return 0;
}

long CDiscProgressDlg::ShowText(engine::ProgressMessage message, const char* text) {
  if (message != engine::ProgressMessage::kStatusText) return 0;
  return onStatusText(text);
}

// The result is the dialog's own answer, not the value of DoModal, and the request is passed by
// reference for the dialog to work on. The clip stands still while the user is asked.
long CDiscProgressDlg::LocateFile(engine::LocateFileRequest& request) {
  animation_.Pause();
  MessageBeep(::ui::MB_OK);
  CFindWavDlg dlg(request, this);
  dlg.DoModal();
  animation_.Resume();
  update();
  return dlg.answer();
}

long CDiscProgressDlg::ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) {
  animation_.Pause();
  CSkippedTracksDlg dlg(tracks);
  const int r = dlg.DoModal();
  animation_.Resume();
  return r == IDOK ? 1 : 0;
}

bool CDiscProgressDlg::KeepSkippedTracksOut() {
  // Any answer but No keeps the tracks out, including a box that was closed without a choice.
  return progressBox(1189, {}, ::ui::MB_YESNO | ::ui::MB_ICONQUESTION) != ::ui::IDNO;
}

bool CDiscProgressDlg::ConfirmStop(unsigned question) {
  return progressBox(question, {}, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION) == IDYES;
}

void CDiscProgressDlg::onWriterState(WriterState state) {
  switch (state) {
    case WriterState::kTrackCheck: {
      engine::TrackDescriptor* track = outputTrack();
      if (!track) break;
      // Track type 0 is audio and takes the audio clip; any other type takes the data clip.
      // OnRightClick splits the types the same way.
      animation_.Play(track->trackType() == 0 ? kClipAudioTrack : kClipDataTrack, -1);
      break;
    }
    case WriterState::kTrackPrepare:
      // From here until writing starts, hintShown_ lets OnRightClick open the details.
      hintShown_ = true;
      hint_->show();
      break;
    case WriterState::kTrackWriting:
      // WritingTick skips a text equal to the last one. Without this reset, a track of the same
      // length as the one before could lose its first update.
      lastStatus_.clear();
      // Agrees with the 0% set below, so WritingTick changes the label only when a different level
      // arrives.
      shownLevel_ = 0;
      hintShown_ = false;
      hint_->hide();
      status_ = progressText(1400);
      setBar(0);
      refreshControls();
      animation_.Play(kClipWriting, -1);
      bufferLevel_ = levelText(0);
      bufferLabel_->setEnabled(true);
      break;
    case WriterState::kTrackReleased:
      bufferLevel_ = progressText(1361);
      bufferLabel_->setEnabled(false);
      break;
    case WriterState::kFixating:
      status_ = progressText(1031);
      setBar(0);
      animation_.Play(kClipToc, -1);
      break;
    default: break;
  }
}

void CDiscProgressDlg::TrackTooShort(unsigned message, const std::string& text) {
  MessageBeep(::ui::MB_OK);
  ::ui::MessageBoxRequest r;
  r.text = QString::fromStdString(text);
  r.caption = ::ui::loadString(57344);
  r.flags = ::ui::MB_OK | ::ui::MB_ICONINFORMATION;
  // The text arrives ready-made; the number goes along so that the box can still be identified by
  // its message.
  r.stringId = message;
  ::ui::messageBoxes()->show(r);
}

void CDiscProgressDlg::TrackDone(engine::TrackDescriptor* track, bool written) {
  // slicesDone still points at this track, so the skip must be marked before it is advanced below.
  if (!written && pie_->slicesDone < static_cast<int>(pie_->slices.size())) pie_->slices[pie_->slicesDone].kind = 1;
  const std::uint32_t result = output_->result;
  // A stopped run leaves its track unfinished, so the pie, the percentage and the table stay where
  // they were.
  if (result != kOutputUserAborted && result != kOutputAborted) {
    pie_->redraw = true;
    ++pie_->slicesDone;
    pie_->update();
    // Skipped tracks add their length too, so the percentage measures progress through the layout
    // and not blocks written.
    blocksDone_ += track ? track->GetLength() : 0;
    int pct = totalBlocks_ ? static_cast<int>(std::uint64_t{blocksDone_} * 100 / totalBlocks_) : 0;
    // After the last track the figure is settled by the outcome: 100 if a track was written, and 0
    // if all were skipped, although the lengths add up to the whole.
    if (pie_->slicesDone == pie_->trackCount) pct = run_->counts().tracksWritten == 0 ? 0 : 100;
    percent_ = ::ui::formatString(progressText(1191), {num(pct)});
    refreshTable();
  }
  // The bar starts again for the next track but is left alone after the last one.
  if (pie_->slicesDone < pie_->trackCount) setBar(0);
}

void CDiscProgressDlg::NextTrack() {
  status_.clear();
  refreshControls();
}

void CDiscProgressDlg::FixationDone() {
  // A failed or stopped fixation leaves the bar where it was.
  if (output_->result == kOutputOk) setBar(100);
}

// The index counts from 0, so index 0 of 3 copies is shown as 1 and 3. When the run simulates
// before writing, the counter is left out, as OnInitDialog has hidden its label.
void CDiscProgressDlg::CopyStarting(std::uint16_t copyIndex) {
  if (output_->SimulatesBeforeWriting() != 1) {
    copyCounter_ = ::ui::formatString(progressText(1317), {num(copyIndex + 1), num(run_->copies())});
    refreshControls();
  }
  // Asked for once and held across copies. If it failed, the flag stays false and the next copy
  // tries again.
  if (!screenSaverInhibited_) screenSaverInhibited_ = screenSaver().Inhibit();
}

void CDiscProgressDlg::PassStarting() {
  animation_.Close();
  // Only a disc with a file system has something to generate; for others the animation stays
  // empty.
  if (discHasFileSystem()) animation_.Play(kClipGeneration, -1);
}

void CDiscProgressDlg::CopyEnded(const CopyEnd& end) {
  // Another copy follows, so OK stays locked and the screen saver stays off; NextCopyStarting
  // takes over from here.
  if (end.nextCopy) return;
  QString status = progressText(end.text);
  // What a stopped run left on the disc, which it did not close.
  if (end.discLeftOpen)
    status +=
        QLatin1Char('\n') + ::ui::formatString(progressText(1404), {num(end.tracksOnDisc), num(end.tracksInCopy)});
  setStatus(status);
  if (end.success) {
    animation_.Play(kClipSuccess, 1);
  } else {
    // After a failure there is nothing left to stop.
    onEnableStop(false);
    animation_.Play(kClipFailure, 1);
  }
  refreshControls();
  if (screenSaverInhibited_) {
    // Paired with the successful Inhibit; clearing the flag keeps the destructor from giving the
    // cookie back twice.
    screenSaver().Restore();
    screenSaverInhibited_ = false;
  }
  ok_->setEnabled(true);
  ok_->setFocus();
  ok_->setDefault(true);
  stop_->setDefault(false);
  if (end.offerErrors && errorCount() != 0) {
    // View errors takes the place of Stop, which has no more use at this point.
    stop_->hide();
    viewErrors_->show();
  }
  switch (end.tone) {
    case CopyEnd::Tone::kPlain: MessageBeep(::ui::MB_OK); break;
    case CopyEnd::Tone::kWarning: MessageBeep(::ui::MB_ICONEXCLAMATION); break;
    case CopyEnd::Tone::kInformation: MessageBeep(kIconAsterisk); break;
  }
}

void CDiscProgressDlg::NextCopyStarting(std::uint16_t copyIndex) {
  setStatus(output_->SimulatesBeforeWriting() == 1 ? progressText(1377)
                                                   : ::ui::formatString(progressText(1255), {num(copyIndex)}));
  pie_->slicesDone = 0;
  // The slices keep their angles, since the layout is the same; only the skipped marks are taken
  // off.
  for (auto& s : pie_->slices) s.kind = 0;
  pie_->update();
  percent_ = progressText(1192);
  // Must come before refreshTable, which leaves a cell alone when its count is 0 and would keep
  // the last copy's figures.
  resetCells();
  refreshTable();
  setBar(0);
  blocksDone_ = 0;
}

void CDiscProgressDlg::GenerationEnded(const GenerationEnd& end) {
  if (end.succeeded)
    onRefresh();
  else if (end.message)
    progressBox(end.message, {}, ::ui::MB_OK);
}

long CDiscProgressDlg::onProgress(std::span<const std::uint32_t> record) {
  // A record needs first, last and current; a shorter one is ignored.
  if (record.size() < 3) return 0;
  const std::uint32_t first = record[0], last = record[1], current = record[2];
  const std::uint32_t range = last - first;
  // An empty range is a finished one.
  setBar(range == 0 ? 100 : static_cast<int>(std::uint64_t{current} * 100 / range));
  // Drawn at once, without waiting for the event loop to get its turn.
  bar_->repaint();
  // While the generation runs its own text is shown.
  if (run_ && run_->generationPending()) return 0;
  const bool image = output_ && output_->IsWritingImage();
  if (!run_ || !run_->countsFiles()) {
    // Both ends are counted from 1, so 50 in a range of 200 reads 51 of 201. The widening keeps
    // the added 1 from wrapping.
    status_ = ::ui::formatString(progressText(image ? 1321 : 1166),
                                 {num(std::int64_t{current} + 1), num(std::int64_t{range} + 1)});
  } else if (std::uint64_t{range} >= std::uint64_t{current} + 1) {
    status_ = ::ui::formatString(progressText(image ? 1322 : 1236), {num(std::int64_t{current} + 1), num(range)});
  }
  refreshControls();
  return 0;
}

void CDiscProgressDlg::onEnableStop(bool on) {
  if (on) {
    // The focus moves only when the button changes from off to on, so repeated messages do not
    // pull it away from another control.
    if (!stop_->isEnabled()) {
      stop_->setEnabled(true);
      stop_->setFocus();
    }
  } else if (stop_->isEnabled()) {
    stop_->setEnabled(false);
  }
}

long CDiscProgressDlg::onStatusText(const char* text) {
  if (text) {
    // A null text keeps the old status, while an empty one clears it.
    status_ = QString::fromUtf8(text);
    refreshControls();
  }
  return 0;
}

// A count of 0, or an empty record, brings back the resting text and greys the label.
long CDiscProgressDlg::onBlocksToCopy(std::span<const std::uint32_t> record) {
  if (!blocksLabel_) return 0;
  const std::uint32_t blocks = record.empty() ? 0 : record[0];
  if (blocks != 0) {
    blocksLabel_->setEnabled(true);
    blocksToCopy_ = num(blocks);
  } else {
    blocksToCopy_ = progressText(1339);
    blocksLabel_->setEnabled(false);
  }
  refreshControls();
  return 0;
}

// The animation is paused while the disc in the recorder is compared, and stays so when the
// disc was refused.
void CDiscProgressDlg::DiscCheckStarting() { animation_.Pause(); }

void CDiscProgressDlg::DiscCheckPassed() { animation_.Resume(); }

// Runs after a successful generation, when the tracks can be counted and the pie given its slices.
void CDiscProgressDlg::onRefresh() {
  countLayout();
  pie_->update();
  refreshTable();
}

void CDiscProgressDlg::onFileSkipped() { refreshTable(); }

// ---- the recorder's progress: the run's timer ticks and the driver's reports

void CDiscProgressDlg::GenerationOver() { onEnableStop(false); }

// Runs at each tick of the timer and so touches only what has changed, writing the labels directly
// instead of calling refreshControls. Zero blocks leave the status and bar alone, but the level is
// still looked at.
void CDiscProgressDlg::WritingTick(std::uint32_t blocks, std::uint16_t level) {
  if (blocks != 0) {
    const QString text = ::ui::formatString(progressText(1167), {num(blocks), num(run_->trackBlocks())});
    if (text != lastStatus_) {
      lastStatus_ = text;
      // setStatus also stores the text in status_; otherwise the next refreshControls would put
      // the old one back.
      setStatus(text);
      showBlocks(blocks);
      bar_->repaint();
    }
  }
  if (level != shownLevel_) {
    shownLevel_ = level;
    bufferLevel_ = levelText(level);
    bufferLabel_->setText(bufferLevel_);
  }
}

void CDiscProgressDlg::WriterReport(std::uint32_t blocks, std::uint16_t level, bool recovering) {
  if (blocks != 0) {
    status_ = ::ui::formatString(progressText(1167), {num(blocks), num(run_->trackBlocks())});
    showBlocks(blocks);
    bufferLevel_ = levelText(level);
  }
  // Comes after the block count so that it wins when a report carries both.
  if (recovering) status_ = progressText(1163);
  refreshControls();
}

// The bar at the share of the current track written.
void CDiscProgressDlg::showBlocks(std::uint32_t blocks) {
  // With 1500 of 6000 blocks written the bar stands at 25; the product is taken in 64 bits so that
  // it cannot wrap.
  setBar(static_cast<int>(std::uint64_t{blocks} * 100 / run_->trackBlocks()));
}

// refreshControls does not write the speed and mode labels, so their texts need no member behind
// them.
void CDiscProgressDlg::SetSpeedLabel(const QString& text) {
  speedLabel_->setText(text);
  speedLabel_->setEnabled(true);
}

void CDiscProgressDlg::SetModeLabel(const QString& text) {
  modeLabel_->setText(text);
  modeLabel_->setEnabled(true);
}

void CDiscProgressDlg::SetImageName(const QString& path) {
  QString shown;
  discforge::dataview::CompactPathForWindow(this, path, shown, 30);
  // Kept in imageName_ because refreshControls writes this label again; without it the next
  // refresh would lose the name.
  imageName_ = ::ui::formatString(progressText(1320), {shown});
  imageNameLabel_->setText(imageName_);
  imageNameLabel_->show();
  // The image name takes the place of the copy counter.
  copyLabel_->hide();
}

// ---- buttons

void CDiscProgressDlg::OnCancel() {
  // A stop already agreed to is on its way: the run ends by itself.
  if (busy() && run_->stopRequested()) return;
  // Paused in both cases: it is either closed below or resumed if the run is to go on.
  animation_.Pause();
  if (!busy()) {
    animation_.Close();
    EndDialog(IDCANCEL);
    return;
  }
  MessageBeep(::ui::MB_OK);
  // False means the run goes on, so the animation starts again. When the stop is accepted the
  // dialog stays open, with Stop greyed, until CopyEnded unlocks OK.
  if (!run_->Stop()) {
    animation_.Resume();
    return;
  }
  animation_.Close();
  onEnableStop(false);
}

void CDiscProgressDlg::OnOK() {
  // OK may also be reached without its button, so a run in progress is checked for here.
  if (busy()) return;
  animation_.Close();
  EndDialog(IDOK);
}

void CDiscProgressDlg::OnViewErrors() {
  if (!output_) return;
  CDiscErrorsDlg dlg(errorEntries(), this);
  dlg.DoModal();
}

void CDiscProgressDlg::OnRightClick() {
  // Details are offered only while the hint is visible, between kTrackPrepare and kTrackWriting.
  if (!hintShown_) return;
  engine::TrackDescriptor* track = outputTrack();
  if (!track) return;
  if (track->trackType() != 0) {
    // Any track that is not audio shows the file last reported to ShowFile; an audio track shows
    // its own properties.
    auto* page = new CFilePropsDlg(fileName_, fileSize_, fileSource_);
    CPropsSheet sheet(1336, this, page);
    sheet.DoModal();
  } else {
    auto* page = new CTrackPropsDlg(*track);
    CPropsSheet sheet(1337, this, page);
    sheet.DoModal();
  }
}

void CDiscProgressDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) OnRightClick();
  CDialog::mouseReleaseEvent(event);
}

// Tells the user that the session cannot end now and refuses whatever the state of the run; the
// handler connected in the constructor then cancels the logout.
bool CDiscProgressDlg::OnQueryEndSession() {
  MessageBeep(::ui::MB_OK);
  progressBox(1190, {}, ::ui::MB_OK | ::ui::MB_ICONSTOP);
  return false;
}

// ---- counters and controls

void CDiscProgressDlg::countLayout() {
  if (disc_) {
    for (int s = 0; s < disc_->GetSessionCount(); ++s) {
      engine::SesnDescriptor* session = disc_->GetSession(s);
      for (int t = 0; t < session->GetTrackCount(); ++t) {
        // Added to the running total, which is not cleared here, so a second call for the same
        // disc would count its tracks twice and halve the percentages.
        totalBlocks_ += session->GetTrack(t)->GetLength();
      }
    }
  }
  // A full capacity gives the widest ring, with an inner radius of 25 and an outer one of 125.
  pie_->Setup(disc_, totalBlocks_, kFullDiscBlocks, 1);
}

void CDiscProgressDlg::refreshTable() {
  // A cell keeps "-" until it counts something.
  const CopyCounts counts = run_ ? run_->counts() : CopyCounts{};
  if (counts.filesSkipped) cells_[5] = num(counts.filesSkipped);
  if (counts.filesTotal) cells_[3] = num(counts.filesTotal);
  if (counts.filesWritten) cells_[4] = num(counts.filesWritten);
  if (counts.tracksSkipped) cells_[2] = num(counts.tracksSkipped);
  if (const std::uint32_t tracks = disc_ ? disc_->GetTrackCount() : 0) cells_[0] = num(tracks);
  if (counts.tracksWritten) cells_[1] = num(counts.tracksWritten);
  refreshControls();
}

void CDiscProgressDlg::resetCells() {
  for (QString& c : cells_) c = QStringLiteral("-");
}

// The members are the source and the labels only copies: a text put straight into one of these
// labels is overwritten at the next call.
void CDiscProgressDlg::refreshControls() {
  for (int i = 0; i < 6; ++i) cellLabels_[i]->setText(cells_[i]);
  statusLabel_->setText(status_);
  percentLabel_->setText(percent_);
  copyLabel_->setText(copyCounter_);
  imageNameLabel_->setText(imageName_);
  blocksLabel_->setText(blocksToCopy_);
  bufferLabel_->setText(bufferLevel_);
}

void CDiscProgressDlg::setStatus(const QString& text) {
  status_ = text;
  statusLabel_->setText(text);
}

// QProgressBar ignores a value outside its range, so one past the end is brought to 100 instead of
// leaving the bar behind.
void CDiscProgressDlg::setBar(int value) { bar_->setValue(std::clamp(value, 0, 100)); }

bool CDiscProgressDlg::discHasFileSystem() const { return disc_ && disc_->HasFileSystem(); }

// Null before Attach, and also when the output has no current track, so callers must check.
engine::TrackDescriptor* CDiscProgressDlg::outputTrack() const {
  return output_ ? output_->GetCurrentTrack() : nullptr;
}

}  // namespace recording::ui
