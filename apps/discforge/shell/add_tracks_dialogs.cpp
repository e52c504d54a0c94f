/*
 * Builds the small dialogs that accompany adding tracks, together with the pictures, message
 * strings and beep they use. The entry dialogs lay out their controls in the constructor, move
 * values through DoDataExchange and centre themselves in OnInitDialog. The pre-recorded track
 * dialog can play its WAV file and stops it before it closes. The progress window is not modal:
 * its owner calls Create, feeds it text and starts or stops the animation, while its Stop button
 * only posts a request back. Replaceable hooks for the beep, the clip and the progress text are
 * shared by the whole process.
 */
#include "apps/discforge/shell/add_tracks_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "apps/discforge/shell/bitmap_push_button.h"
#include "ui/core/message_box.h"

namespace discforge::shell {

namespace {

constexpr int kPlayButton = 1058;
constexpr unsigned kMsgNoAnimationClip = 141;
constexpr int kClipFrames = 8;

// The hooks live in function-local statics, so they exist on first use whatever the order of
// static initialisation. They are returned by reference so that the setters can assign to them.
std::function<void(unsigned)>& beepHook() {
  static std::function<void(unsigned)> hook;
  return hook;
}
CAddingProgressDlg::ClipLoader& clipLoader() {
  static CAddingProgressDlg::ClipLoader loader;
  return loader;
}
std::function<void(CAddingProgressDlg&)>& textHook() {
  static std::function<void(CAddingProgressDlg&)> hook;
  return hook;
}

// The object name carries the control number as text, by which a control can be found. Returning
// the same pointer with its own type lets the call wrap a new expression.
template <typename W>
W* withId(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

QPushButton* pushButton(QWidget* parent, int id, const QString& text) {
  return withId(new QPushButton(text, parent), id);
}

void centreOnParent(QWidget* w) {
  // The size must be settled first, since half of it is subtracted below: a 300 x 200 dialog over
  // an area centred at (500, 400) moves to (350, 300).
  w->adjustSize();
  // The parent may be a page inside a sheet: centre on its window, whose frame is in screen
  // coordinates.
  const QWidget* p = w->parentWidget() ? w->parentWidget()->window() : nullptr;
  // Without a parent the area is the screen's size placed at the origin, or 800 x 600 when there
  // is no screen either.
  const QRect area = p ? p->frameGeometry() : QRect(QPoint(0, 0), w->screen() ? w->screen()->size() : QSize(800, 600));
  w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

// The row of buttons at the bottom right.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
  // The row has no parent yet. The caller must add it to a layout, which then owns it. The leading
  // stretch pushes the buttons to the right.
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

// OK and Cancel at the bottom right, OK the default.
QHBoxLayout* okCancelRow(ui::CDialog* dlg) {
  QPushButton* ok = pushButton(dlg, ui::IDOK, QStringLiteral("OK"));
  QPushButton* cancel = pushButton(dlg, ui::IDCANCEL, QStringLiteral("Cancel"));
  ok->setDefault(true);
  // The call goes through the dialog pointer, so an override such as CDiscNameDlg::OnOK decides
  // whether the dialog closes. Passing dlg as the context ends the connection when the dialog is
  // destroyed.
  QObject::connect(ok, &QPushButton::clicked, dlg, [dlg] { dlg->OnOK(); });
  QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->OnCancel(); });
  return buttonRow({ok, cancel});
}

// One frame of the "Adding..." clip: a note dropping into a turning disc.
QPixmap clipFrame(int n) {
  QPixmap pm(64, 40);
  pm.fill(QColor(192, 192, 192));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::black);
  p.setBrush(QColor(200, 210, 230));
  p.drawEllipse(QRectF(30, 6, 30, 30));
  p.setBrush(QColor(192, 192, 192));
  p.drawEllipse(QRectF(42, 18, 6, 6));
  p.save();
  // (45, 21) is the centre of both the disc and its hole, so the mark turns about the hub. The
  // restore below keeps the note from being turned as well.
  p.translate(45, 21);
  // Eight frames of 45 degrees make a full turn, so frame 7 leads back to frame 0 without a jump.
  p.rotate(n * 45.0);
  p.setPen(QPen(QColor(90, 90, 160), 2));
  p.drawLine(0, -13, 0, -6);
  p.restore();
  // The note sinks 3 pixels per frame, from 4 to 25. In the last frame its head reaches down to 25
  // + 10 + 5 = 40, the bottom edge of the picture.
  const int y = 4 + n * 3;
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(8, y + 10, 7, 5));
  p.drawLine(QPointF(15, y + 12), QPointF(15, y));
  p.drawLine(QPointF(15, y), QPointF(20, y + 3));
  return pm;
}

// Stands in as the loader when none is installed. It appends to the list, so the caller clears it
// first.
bool drawnClip(std::vector<QPixmap>& frames) {
  for (int i = 0; i < kClipFrames; ++i) frames.push_back(clipFrame(i));
  return true;
}

}  // namespace

// ---- pictures

QPixmap TransportStrip() {
  // Four cells of 16 x 15 pixels side by side; a cell's index is what SetTransportImage takes as
  // its image. The button colour is painted in, so the strip has to be made again when the palette
  // changes.
  QPixmap pm(4 * 16, 15);
  pm.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(12, 7.5), QPointF(5, 12)}));  // play
  p.drawRect(QRectF(16 + 4, 3, 3, 9));                                          // pause
  p.drawRect(QRectF(16 + 9, 3, 3, 9));
  p.drawRect(QRectF(32 + 4, 4, 8, 8));                                                      // stop
  p.drawPolygon(QPolygonF({QPointF(48 + 3, 8), QPointF(48 + 8, 3), QPointF(48 + 13, 8)}));  // eject
  p.drawRect(QRectF(48 + 3, 10, 10, 2));
  return pm;
}

QPixmap TrackListStrip() {
  QPixmap pm(4 * 16, 15);
  pm.fill(QApplication::palette().color(QPalette::Base));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 4; ++i) {
    const qreal x = i * 16;
    p.setPen(Qt::black);
    // The cells share one note shape; only cell 1 is green, the others are dark blue.
    p.setBrush(i == 1 ? QColor(0, 128, 0) : QColor(0, 0, 128));
    p.drawEllipse(QRectF(x + 3, 9, 6, 4.5));
    p.drawLine(QPointF(x + 9, 11), QPointF(x + 9, 2));
    p.drawLine(QPointF(x + 9, 2), QPointF(x + 13, 5));
  }
  return pm;
}

void SetTransportImage(CBitmapPushButton& button, int image) {
  // The strip is redrawn on each call and so picks up the current palette. One image counted from
  // the given cell makes the button use that cell alone.
  button.strip = TransportStrip();
  button.firstImage = image;
  button.imageCount = 1;
  button.update();
}

// Setting an empty function brings back the system beep.
void setAddTracksBeep(std::function<void(unsigned)> beep) { beepHook() = std::move(beep); }

void AddTracksBeep(unsigned type) {
  if (beepHook())
    beepHook()(type);
  else
    QApplication::beep();
}

void addAddTracksStrings(ui::StringTable& table) {
  table.add({
      {32, "No disc inserted"},
      {93, "Cannot add any more CD tracks to the layout.  The maximum number of tracks has been reached."},
      {96, "Please specify the artist name and disc name before adding tracks."},
      {106, "There are no valid audio tracks on this CD to add.  Please select another CD."},
      {118, "There were no tracks selected.  Please select one or more tracks and press Add again."},
      {119, "There were no sound files selected.  Please select one or more files and press Add again."},
      {120, "Unknown disc inserted"},
      {138, "Data Track"},
      {149, "Current Disc: %s"},
      {210, "Add Tracks"},
  });
}

// ---- Disc Name Required

CDiscNameDlg::CDiscNameDlg(QWidget* parent) : CDialog(parent, 148) {
  setWindowTitle(QStringLiteral("Disc Name Required"));
  auto* v = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("This disc is not in the CD title database.  Please enter the artist and "
                                          "the disc name before adding its tracks."),
                           this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  auto* grid = new QGridLayout;
  artist_ = withId(new QLineEdit(this), 1086);
  disc_ = withId(new QLineEdit(this), 1085);
  {
    auto* caption = new QLabel(QStringLiteral("&Artist:"), this);
    // The buddy makes the letter after the ampersand work as a shortcut that moves the focus into
    // the edit.
    caption->setBuddy(artist_);
    grid->addWidget(caption, 0, 0);
  }
  grid->addWidget(artist_, 0, 1);
  {
    auto* caption = new QLabel(QStringLiteral("&Disc Name:"), this);
    caption->setBuddy(disc_);
    grid->addWidget(caption, 1, 0);
  }
  grid->addWidget(disc_, 1, 1);
  artist_->setMinimumWidth(260);
  v->addLayout(grid);
  v->addLayout(okCancelRow(this));
}

bool CDiscNameDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  // Comes after the base class has set up the dialog, because centring also fits the size to the
  // contents.
  centreOnParent(this);
  return r;
}

// Both names go into 40-character fields of the title database, so the edits take no more.
void CDiscNameDlg::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(artist_, m_artist);
  // Each length check follows the transfer of its own field, so it looks at the value just moved.
  dx.MaxChars(artist_, m_artist, kTitleFieldChars);
  dx.Text(disc_, m_discName);
  dx.MaxChars(disc_, m_discName, kTitleFieldChars);
}

void CDiscNameDlg::OnOK() {
  // A failed exchange or an empty name leaves the dialog open. An artist with no disc name, for
  // instance, only beeps, so IDOK means that both members are filled.
  if (!UpdateData(true)) return;
  if (m_artist.isEmpty() || m_discName.isEmpty()) {
    AddTracksBeep(ui::MB_ICONSTOP);
    return;
  }
  EndDialog(ui::IDOK);
}

// ---- Enter Track Name

CTrackNameDlg::CTrackNameDlg(QWidget* parent) : CDialog(parent, 119) {
  setWindowTitle(QStringLiteral("Enter Track Name"));
  auto* v = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  disc_ = withId(new QLabel(this), 1007);
  artist_ = withId(new QLabel(this), 1006);
  number_ = withId(new QLabel(this), 1009);
  name_ = withId(new QLineEdit(this), 1010);
  grid->addWidget(new QLabel(QStringLiteral("Disc:"), this), 0, 0);
  grid->addWidget(disc_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Artist:"), this), 1, 0);
  grid->addWidget(artist_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Track:"), this), 2, 0);
  grid->addWidget(number_, 2, 1);
  {
    auto* caption = new QLabel(QStringLiteral("&Name:"), this);
    caption->setBuddy(name_);
    grid->addWidget(caption, 3, 0);
  }
  grid->addWidget(name_, 3, 1);
  name_->setMinimumWidth(260);
  v->addLayout(grid);
  noPrompt_ = withId(new QCheckBox(QStringLiteral("Do not &prompt for additional track names."), this), 1050);
  v->addWidget(noPrompt_);
  v->addLayout(okCancelRow(this));
}

bool CTrackNameDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  centreOnParent(this);
  return r;
}

// The disc, artist and number are only shown, so no length is checked on them.
void CTrackNameDlg::DoDataExchange(ui::CDataExchange& dx) {
  // The labels are written only on the way to the screen. The name and the check box go both ways
  // and carry the user's answer back.
  if (!dx.m_bSaveAndValidate) {
    disc_->setText(m_discName);
    artist_->setText(m_artist);
    number_->setText(m_trackNumber);
  }
  dx.Text(name_, m_trackName);
  dx.Check(noPrompt_, m_noPrompt);
}

// ---- pre-recorded copy

CPreRecordedTrackDlg::CPreRecordedTrackDlg(const QString& artist, const QString& discTitle, const QString& trackPath,
                                           const QString& wavePath, QWidget* parent)
    : CDialog(parent, 124), artist_(artist), discTitle_(discTitle), trackPath_(trackPath), wavePath_(wavePath) {
  setWindowTitle(QStringLiteral("Pre-Recorded Track"));
  auto* v = new QVBoxLayout(this);
  auto* ask = new QLabel(QStringLiteral("The CD track you have added has already been pre-recorded to a .WAV file on "
                                        "disk. Do you wish to use this file?"),
                         this);
  ask->setWordWrap(true);
  v->addWidget(ask);
  auto* grid = new QGridLayout;
  // The texts are references to the members, not to the constructor's arguments. The initialiser
  // list has already filled them when this table is built.
  const struct {
    const char* caption;
    int id;
    const QString& text;
  } rows[] = {{"Artist:", 1006, artist_},
              {"Disc:", 1013, discTitle_},
              {"Track:", 1010, trackPath_},
              {"WAV file:", 1011, wavePath_}};
  int r = 0;
  for (const auto& row : rows) {
    grid->addWidget(new QLabel(QString::fromLatin1(row.caption), this), r, 0);
    auto* value = withId(new QLabel(row.text, this), row.id);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row number advances only here, after the caption and its value have both used it.
    grid->addWidget(value, r++, 1);
  }
  v->addLayout(grid);
  QPushButton* yes = pushButton(this, ui::IDOK, QStringLiteral("&Yes"));
  QPushButton* no = pushButton(this, ui::IDCANCEL, QStringLiteral("&No"));
  play_ = withId(new CBitmapPushButton(this), kPlayButton);
  play_->setFixedSize(40, 24);
  play_->setToolTip(QStringLiteral("&Play"));
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(no, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(play_, &QAbstractButton::clicked, this, [this] { OnPlay(); });
  auto* row = buttonRow({yes, no});
  // Position 0 is in front of the row's stretch, so the play button stands at the left while Yes
  // and No stay at the right.
  row->insertWidget(0, play_);
  v->addLayout(row);
}

bool CPreRecordedTrackDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  SetTransportImage(*play_, 0);
  centreOnParent(this);
  return r;
}

void CPreRecordedTrackDlg::changeEvent(QEvent* e) {
  CDialog::changeEvent(e);
  // The strip has the old button colour painted into it, so it is built anew for the new palette.
  if (e->type() == QEvent::PaletteChange) SetTransportImage(*play_, 0);
}

void CPreRecordedTrackDlg::OnPlay() {
  // A file that cannot be opened leaves the dialog as it was, with no message.
  if (wave_.Open(wavePath_.toStdString()) != 0) return;
  // The end-of-play notice can outlive the dialog. The weak pointer does not keep alive_ in
  // existence; it only tells whether it still exists.
  std::weak_ptr<int> alive = alive_;
  (void)wave_.Play(
      [this, alive](std::uint32_t device) {
        // The notice is queued to the application object, so it is handled in that object's
        // thread, after the callback has returned. The application rather than the dialog is the
        // receiver because the dialog may be gone by then, and the token is checked before the
        // dialog is touched.
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, device] {
              if (alive.lock()) OnMciNotify(device);
            },
            Qt::QueuedConnection);
      },
      0, wave_.GetLength());
}

void CPreRecordedTrackDlg::OnMciNotify(std::uint32_t device) {
  // A queued notice may arrive when playing has already been stopped; with no device left there is
  // nothing to do.
  if (wave_.GetDevice() == 0) return;
  (void)wave_.OnMciNotify(device);
  (void)wave_.Open(std::string());
}

void CPreRecordedTrackDlg::stopPlaying() {
  if (wave_.GetDevice() != 0) (void)wave_.Stop();
}

void CPreRecordedTrackDlg::OnOK() {
  // Both ways out stop the sound before the dialog ends. IDOK tells the caller to use the WAV
  // file, IDCANCEL not to.
  stopPlaying();
  EndDialog(ui::IDOK);
}

void CPreRecordedTrackDlg::OnCancel() {
  stopPlaying();
  EndDialog(ui::IDCANCEL);
}

// ---- Adding...

void CAddingProgressDlg::setClipLoader(ClipLoader loader) { clipLoader() = std::move(loader); }
void CAddingProgressDlg::setTextHook(std::function<void(CAddingProgressDlg&)> hook) { textHook() = std::move(hook); }

CAddingProgressDlg::CAddingProgressDlg(QWidget* parent, std::function<void()> stopRequested)
    : CDialog(parent, 166), stopRequested_(std::move(stopRequested)) {
  setWindowTitle(QStringLiteral("Adding..."));
  // The adding goes on while the window is up, so it must not block the other windows.
  setModal(false);
  auto* v = new QVBoxLayout(this);
  animation_ = withId(new QLabel(this), 1155);
  animation_->setFixedSize(64, 40);
  text_ = withId(new QLabel(this), 1010);
  text_->setMinimumWidth(240);
  auto* top = new QHBoxLayout;
  top->addWidget(animation_);
  top->addWidget(text_, 1);
  v->addLayout(top);
  QPushButton* stop = pushButton(this, ui::IDCANCEL, QStringLiteral("Stop"));
  connect(stop, &QPushButton::clicked, this, [this] { OnCancel(); });
  v->addLayout(buttonRow({stop}));
  ticker_ = new QTimer(this);
  ticker_->setInterval(100);
  // At 100 ms per picture the eight drawn frames take 0.8 seconds. The remainder wraps 7 back to
  // 0, and the test for an empty list keeps it from dividing by zero.
  connect(ticker_, &QTimer::timeout, this, [this] {
    if (frames_.empty()) return;
    frame_ = (frame_ + 1) % int(frames_.size());
    animation_->setPixmap(frames_[std::size_t(frame_)]);
  });
}

CAddingProgressDlg::~CAddingProgressDlg() = default;

// The window works without its animation: a failure is reported and the adding goes on.
bool CAddingProgressDlg::Create() {
  (void)CDialog::OnInitDialog();
  // Create may be called again, and loaders append, so the list starts empty.
  frames_.clear();
  // The choice yields a temporary, either a copy of the installed loader or a wrapper around
  // drawnClip. The const reference keeps it alive to the end of the function.
  const ClipLoader& load = clipLoader() ? clipLoader() : ClipLoader(drawnClip);
  if (!load(frames_) || frames_.empty()) {
    // A loader may have added some frames before it failed. They are dropped because an empty list
    // is what tells PlayAnimation to do nothing.
    frames_.clear();
    ui::AfxMessageBox(kMsgNoAnimationClip, ui::MB_OK);
  } else {
    animation_->setPixmap(frames_.front());
  }
  centreOnParent(this);
  return true;
}

void CAddingProgressDlg::SetText(const QString& text) {
  text_->setText(text);
  // Runs after the label has changed, so a hook that calls text() reads the new text.
  if (textHook()) textHook()(*this);
}

QString CAddingProgressDlg::text() const { return text_->text(); }

// Starts over from the first frame on each call, and the next picture follows one interval later.
// Without frames the ticker is not started, so animating() stays false.
void CAddingProgressDlg::PlayAnimation() {
  if (frames_.empty()) return;
  frame_ = 0;
  animation_->setPixmap(frames_.front());
  ticker_->start();
}

// The picture last shown stays in place.
void CAddingProgressDlg::StopAnimation() { ticker_->stop(); }

bool CAddingProgressDlg::animating() const { return ticker_->isActive(); }

// Stop: the sheet hears of it once the adding loop next lets events through.
void CAddingProgressDlg::OnCancel() {
  // Without a handler the button does nothing. The base class is not called, so pressing Stop
  // leaves the window open and its owner has to close it.
  if (!stopRequested_) return;
  // The parent is the receiver where there is one, so Qt drops the pending call if the parent is
  // destroyed first.
  QObject* to = parent() ? parent() : static_cast<QObject*>(qApp);
  QMetaObject::invokeMethod(to, stopRequested_, Qt::QueuedConnection);
}

}  // namespace discforge::shell
