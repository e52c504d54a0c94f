/*
 * Lets the user inspect a media file, pick a frame and choose video format and audio source before
 * it goes into the layout. QtImportSheet::Run fills the pages from a request, runs the sheet
 * modally and copies the answers out. The General page owns the loading: a detached thread opens
 * and analyses the file and posts it back, then the first paint of the preview opens it for
 * display and enables OK. The Video and Audio pages read the General page's resource pointer, so
 * it must be set before they are initialised. Finish has to run while that resource is still
 * alive.
 */
#include "apps/vcdforge/import/import_sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <thread>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/picture/dib_qt.h"
#include "ui/core/control_names.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace vcdforge {

namespace {

// startLoading sets this timer; loadFinished, Finish and the destructor kill it. Each tick
// repaints the preview, which flips the loading text, so with no other paints it shows for half a
// second and is gone for the next.
constexpr unsigned kBlinkTimer = 7;
constexpr unsigned kBlinkMs = 500;

QString text(int id) { return QString::fromStdString(LoadString(id)); }

// Cuts at the last separator of either kind; a path without one is returned whole.
QString fileNamePart(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1));
}

QString format3d(int n) { return QString::asprintf("%3d", n); }

// Moves a button group to or from an index. With no button checked the saved value is -1, and
// loading an index that has no button clears the group.
void exchangeRadio(ui::CDataExchange& dx, QButtonGroup* group, int& value) {
  if (dx.m_bSaveAndValidate) {
    value = group->checkedId();
    return;
  }
  if (QAbstractButton* b = group->button(value)) {
    b->setChecked(true);
  } else {
    // None chosen: no button stays checked.
    group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch off and on around
    // this loop.
    for (QAbstractButton* each : group->buttons()) each->setChecked(false);
    group->setExclusive(true);
  }
}

}  // namespace

// Takes hundredths of a second and drops leading parts that are zero. For example 754321 gives
// "02:05:43:21", while 4305 has no hours or minutes, loses its first six characters and gives "43:
// 5", the hundredths being padded with a space.
std::string FormatPlayTime(std::uint32_t t) {
  char buf[40];
  const unsigned hours = t / 360000, minutes = t / 6000 % 60, seconds = t / 100 % 60, hundredths = t % 100;
  std::snprintf(buf, sizeof buf, "%.2u:%.2u:%.2u:%2u", hours, minutes, seconds, hundredths);
  std::string s = buf;
  if (hours == 0) s.erase(0, minutes == 0 ? 6 : 3);
  return s;
}

// ---- preview

CImportPreview::CImportPreview(CImportPI* page) : QWidget(page), page_(page) {
  ui::NameControl(this, 1121);
  setMinimumSize(176, 144);
}

// Accepts a picture on whichever thread delivers it. The conversion is done on the calling thread,
// and the members are touched only on the widget's own thread.
void CImportPreview::ShowPicture(const CDib& picture, bool stretch) {
  QImage image = DibToQImage(picture);
  if (QThread::currentThread() != thread()) {
    // A play delivers on the player's thread: the picture goes to the window's own.
    QMetaObject::invokeMethod(
        this, [this, image, stretch] { image_ = image, stretch_ = stretch, update(); }, Qt::QueuedConnection);
    return;
  }
  image_ = std::move(image);
  stretch_ = stretch;
  // During paintEvent the picture is drawn in the same pass, so asking for an update there would
  // only cause another paint.
  if (!painting_) update();
}

// Draws by state: the resource's picture once it is opened, the page's stored picture if opening
// failed, and the blinking loading text while there is no resource.
void CImportPreview::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), palette().window());
  CVideoResource* r = page_->resource;
  if (r) {
    if (state_ == kNotOpened) {
      // The first paint with a resource opens it again with this widget as its target. OK is
      // enabled whether or not that works, and the new state keeps later paints from retrying.
      state_ = r->Open({}, this) ? kOpened : kOpenFailed;
      page_->SetOkEnabled();
    }
    if (state_ == kOpened) {
      if (image_.isNull()) {
        painting_ = true;
        // Redraw may hand over a picture through ShowPicture before it returns; image_ is
        // therefore tested again below.
        r->Redraw(true);
        painting_ = false;
      }
      if (!image_.isNull()) {
        if (stretch_)
          dc.drawImage(rect(), image_);
        else
          dc.drawImage(0, 0, image_);
      }
    } else if (const CDib* picture = page_->Picture()) {
      DrawDib(dc, *picture, 0, 0, width(), height());
    }
    return;
  }
  if (!page_->blink_) {
    dc.setPen(palette().windowText().color());
    dc.setClipRect(rect());
    dc.drawText(rect().adjusted(1, 1, 0, 0), Qt::AlignCenter, text(IDS_LOADING_FILE));
  }
  // Flipped by every paint without a resource, not just by those the timer causes.
  page_->blink_ = !page_->blink_;
}

// ---- General

CImportPI::CImportPI() : CPropertyPage(122, QStringLiteral("General")) {
  auto* layout = new QVBoxLayout(this);
  group_ = ui::NameControl(new QGroupBox(QStringLiteral("Select Frame For VCD Layout"), this), 1139);
  auto* g = new QVBoxLayout(group_);
  // The preview's constructor takes the page, which it keeps for its paints; only afterwards is it
  // moved into the group box.
  preview_ = new CImportPreview(this);
  preview_->setParent(group_);
  g->addWidget(preview_, 1);
  auto* frameRow = new QHBoxLayout;
  slider_ = ui::NameControl(new QScrollBar(Qt::Horizontal, group_), 1014);
  frameEdit_ = ui::NameControl(new QLineEdit(group_), 1001);
  frameEdit_->setMaximumWidth(60);
  frameRow->addWidget(slider_, 1);
  frameRow->addWidget(frameEdit_);
  g->addLayout(frameRow);
  slider_->hide();
  frameEdit_->hide();
  layout->addWidget(group_, 1);

  auto* grid = new QGridLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Item name:"), this);
  grid->addWidget(nameLabel, 0, 0);
  nameEdit_ = ui::NameControl(new QLineEdit(this), 1012);
  nameLabel->setBuddy(nameEdit_);
  grid->addWidget(nameEdit_, 0, 1, 1, 3);
  // The Audio page looks this box up by the name control_1115, so the id here and that lookup must
  // change together.
  audioCheck_ = ui::NameControl(new QCheckBox(QStringLiteral("&Audio data"), this), 1115);
  videoCheck_ = ui::NameControl(new QCheckBox(QStringLiteral("&Video data"), this), 1116);
  grid->addWidget(audioCheck_, 1, 0);
  grid->addWidget(videoCheck_, 1, 1);
  playLabel_ = ui::NameControl(new QLabel(QStringLiteral("&Play time:"), this), 1113);
  playEdit_ = ui::NameControl(new QLineEdit(this), 1123);
  // The same limits as the MinMax call in DoDataExchange.
  playEdit_->setValidator(new QIntValidator(0, 3600, playEdit_));
  playLabel_->setBuddy(playEdit_);
  secLabel_ = ui::NameControl(new QLabel(QStringLiteral("sec."), this), 7002);
  grid->addWidget(playLabel_, 2, 0);
  grid->addWidget(playEdit_, 2, 1);
  grid->addWidget(secLabel_, 2, 2);
  playLabel_->hide();
  playEdit_->hide();
  secLabel_->hide();
  layout->addLayout(grid);
  setMinimumSize(360, 330);

  // actionTriggered comes only from user actions, not from setValue, so positions set by the code
  // do not return through onSlider.
  connect(slider_, &QScrollBar::actionTriggered, this, [this](int action) { onSlider(action); });
  connect(frameEdit_, &QLineEdit::textChanged, this, [this] { onFrameEdited(); });
}

CImportPI::~CImportPI() {
  ui::windowTimers().kill(this, kBlinkTimer);
  Finish();
}

// Gives up ownership only: resource still points at the object, and finished_ keeps the destructor
// from closing it a second time. Null when the caller supplied the resource.
std::unique_ptr<CVideoResource> CImportPI::TakeLoaded() { return std::move(loaded_); }

bool CImportPI::OnInitDialog() {
  const bool ok = CPropertyPage::OnInitDialog();
  if (propertiesMode) group_->setTitle(text(IDS_VIDEO_CLIP_PREVIEW));
  // A resource supplied by the caller needs no loading, and the page goes straight to its loaded
  // state.
  if (resource)
    loadFinished();
  else
    startLoading();
  return ok;
}

void CImportPI::startLoading() {
  loading_ = true;
  ui::windowTimers().set(this, kBlinkTimer, kBlinkMs, [this] { preview_->update(); });
  // The worker makes and analyses the resource and posts it back; the page never waits for it,
  // and a page that went meanwhile leaves the result to be deleted.
  QPointer<CImportPI> page(this);
  // Path and type are copied because the page may be gone before the thread ends. The page pointer
  // is only carried along here and is tested on the application's thread.
  std::thread([page, path = sourcePath, code = typeCode]() mutable {
    std::unique_ptr<CVideoResource> r;
    std::string error;
    // An unknown type leaves both the resource and the error empty, and loadFinished then shows
    // the general cannot-open message.
    const bool known = code == kMediaAvi || code == kMediaMpegSystem || code == kMediaMpegVideo ||
                       code == kMediaVcdSegment || code == kMediaVcdTrack || (code >= kMediaJpeg && code <= kMediaBmp);
    if (known) {
      r = NewResourceForType(static_cast<std::uint16_t>(code));
      // Opened without a window, for analysis only; the preview opens it again with itself as the
      // target.
      if (!r->Open(path, nullptr) || !r->Analyse()) {
        error = r->GetErrorText(0);
        // Only an error the resource itself recorded is kept; otherwise the general message is
        // used.
        if (r->errorText.empty()) error.clear();
        r.reset();
      }
    }
    // A unique_ptr would make the lambda below move-only; the shared holder lets it be copied and
    // still deletes an untaken resource.
    auto holder = std::make_shared<std::unique_ptr<CVideoResource>>(std::move(r));
    QMetaObject::invokeMethod(
        qApp,
        [page = std::move(page), holder, error] {
          if (!page) return;  // the holder deletes what nobody takes
          page->loaded_ = std::move(*holder);
          page->resource = page->loaded_.get();
          // frameText carries the error to loadFinished, which prefers it to its own messages.
          if (!error.empty()) page->frameText = QString::fromStdString(error);
          page->loadFinished();
        },
        Qt::QueuedConnection);
  }).detach();
}

// Ends the loading on the UI thread. A resource with nonzero conformance fills the controls;
// anything else shows a message and cancels the sheet.
void CImportPI::loadFinished() {
  loading_ = false;
  ui::windowTimers().kill(this, kBlinkTimer);
  if (resource && resource->GetConformance() != 0) {
    // -1 means no format was asked for, so one is picked from the source; a format given in the
    // request is kept. Rates are in thousandths: 352 x 288 at 25000 selects 1, 352 x 240 at 23976
    // selects 2, and everything else stays at 0.
    if (videoPage && videoPage->outputFormat == -1) {
      videoPage->outputFormat = 0;
      if (resource->width == 352 && resource->height == 288 && resource->frameRate == 25000)
        videoPage->outputFormat = 1;
      else if (resource->width == 352 && resource->height == 240 && resource->frameRate == 23976)
        videoPage->outputFormat = 2;
    }
    // At least 1, so that a frame count of zero still gives the valid range 1 to 1.
    const int count = static_cast<int>(std::max<std::uint32_t>(resource->GetFrameCount(), 1));
    slider_->setRange(1, count);
    slider_->setValue(1);
    sliderPos = 1;
    frameText = format3d(1);
    slider_->show();
    frameEdit_->show();
    containsAudio = resource->HasAudio() || resource->audio ? 1 : 0;
    containsVideo = 1;
    if (resource->GetFrameCount() == 1) {
      playTime = static_cast<int>(resource->duration);
      playLabel_->show();
      playEdit_->show();
      secLabel_->show();
    }
    UpdateData(false);
    preview_->update();
    return;
  }
  preview_->setFailed();
  const QString why = !frameText.isEmpty() ? frameText : text(resource ? IDS_NOT_CONVERTIBLE : IDS_CANNOT_OPEN_MEDIA);
  ui::AfxMessageBox(fileNamePart(sourcePath) + QStringLiteral(": ") + why);
  // The cancel is queued because this may run inside OnInitDialog, before the sheet's modal loop
  // has started.
  if (ui::CPropertySheet* s = sheet())
    QMetaObject::invokeMethod(
        s, [s] { s->OnCancel(); }, Qt::QueuedConnection);
}

void CImportPI::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    sliderPos = slider_->value();
    frameText = frameEdit_->text();
    itemName = nameEdit_->text();
    containsAudio = audioCheck_->isChecked();
    containsVideo = videoCheck_->isChecked();
  } else {
    slider_->setValue(sliderPos);
    // Without the blocker, setText would run onFrameEdited, which reads itemName from a name edit
    // not yet filled here, and the name would be lost.
    const QSignalBlocker quiet(frameEdit_);
    frameEdit_->setText(frameText);
    nameEdit_->setText(itemName);
    audioCheck_->setChecked(containsAudio != 0);
    videoCheck_->setChecked(containsVideo != 0);
  }
  dx.Text(playEdit_, playTime);
  dx.MinMax(playEdit_, playTime, 0, 3600);
  // A still shows for its play time: the resource keeps it as its duration, in seconds.
  if (dx.m_bSaveAndValidate && resource && resource->GetFrameCount() == 1)
    resource->duration = static_cast<std::uint32_t>(playTime);
}

// The page cannot be left while the resource is null, so the other pages are not reached before
// there is something to describe.
bool CImportPI::OnKillActive() { return resource != nullptr && CPropertyPage::OnKillActive(); }

void CImportPI::SetOkEnabled() {
  if (auto* s = qobject_cast<CImportPISheet*>(sheet()); s && s->okButton()) s->okButton()->setEnabled(true);
}

// Turns a scroll action into a frame number and writes it to the edit alone; onFrameEdited then
// updates sliderPos and moves the resource. Positions outside 1 to the frame count are ignored.
void CImportPI::onSlider(int action) {
  if (!resource) return;
  int pos = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: pos = sliderPos - 1; break;
    case QAbstractSlider::SliderSingleStepAdd: pos = sliderPos + 1; break;
    case QAbstractSlider::SliderMove: pos = slider_->sliderPosition(); break;
    default: pos = slider_->sliderPosition(); break;
  }
  if (pos != sliderPos && pos >= 1 && pos <= static_cast<int>(resource->GetFrameCount()))
    frameEdit_->setText(format3d(pos));  // raises the edit's change
}

void CImportPI::onFrameEdited() {
  if (!resource) return;
  const int former = sliderPos;
  // onSlider writes padded text such as "  7". Text that is not a number becomes 0, which fails
  // the range test below, so the resource does not move.
  const int value = frameEdit_->text().trimmed().toInt();
  itemName = nameEdit_->text();
  frameText = frameEdit_->text();
  sliderPos = value;
  {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(value);
  }
  if (value > 0 && value <= static_cast<int>(resource->GetFrameCount()) && value != former) {
    if (value == former + 1)
      resource->Step(1);
    else
      resource->Seek(value);
  }
}

// Works once, even though both Run and the destructor call it. With no resource it only stops the
// timer.
void CImportPI::Finish() {
  if (finished_) return;
  finished_ = true;
  ui::windowTimers().kill(this, kBlinkTimer);
  if (!resource) return;
  // Taken before Close, since Run asks for the picture after this call.
  picture_ = resource->GetFrame(0);
  resource->Close();
}

// ---- Video

CImportVideo::CImportVideo(CImportPI* general) : CPropertyPage(7522, QStringLiteral("Video")), general_(general) {
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one row and returns its caption and value labels; only the play time caption is kept,
  // because stills hide it.
  auto line = [&](const QString& label, int id) {
    auto* value = ui::NameControl(new QLabel(this), id);
    auto* l = new QLabel(label, this);
    grid->addWidget(l, row, 0);
    grid->addWidget(value, row++, 1);
    return std::make_pair(l, value);
  };
  file_ = line(QStringLiteral("File name:"), 1016).second;
  format_ = line(QStringLiteral("File format:"), 1018).second;
  videoFormat_ = line(QStringLiteral("Video format:"), 1130).second;
  frames_ = line(QStringLiteral("Length:"), 1020).second;
  size_ = line(QStringLiteral("Frame size:"), 1022).second;
  auto play = line(QStringLiteral("Play time:"), 1024);
  playLabel_ = ui::NameControl(play.first, 1113);
  playTime_ = play.second;
  rate_ = line(QStringLiteral("Frame rate:"), 1026).second;
  layout->addLayout(grid);
  auto* box = new QGroupBox(QStringLiteral("Output video format"), this);
  auto* b = new QVBoxLayout(box);
  formats_ = new QButtonGroup(this);
  const char* labels[5] = {"&NTSC ( 352 x 240 / 29.97 Hz )", "&PAL ( 352 x 288 / 25 Hz )",
                           "&Film ( 352 x 240 / 23.976 Hz )", "N&TSC High Res. Still ( 704 x 480 )",
                           "P&AL High Res. Still ( 704 x 576 )"};
  // The button ids 0 to 4 are the outputFormat values, so this order must agree with the numbers
  // loadFinished assigns.
  for (int i = 0; i < 5; ++i) {
    auto* radio = ui::NameControl(new QRadioButton(QString::fromLatin1(labels[i]), box), 1125 + i);
    formats_->addButton(radio, i);
    b->addWidget(radio);
  }
  layout->addWidget(box);
  layout->addStretch(1);
}

QAbstractButton* CImportVideo::formatButton(int i) const { return formats_->button(i); }

bool CImportVideo::OnInitDialog() {
  CVideoResource* r = general_->resource;
  if (r) {
    file_->setText(fileNamePart(r->sourcePath));
    format_->setText(QString::fromStdString(r->GetFormatText()));
    const int code = r->GetTypeCode();
    // Only AVI files and still pictures offer a choice of output format; for other types the
    // buttons are disabled below.
    const bool encodable = code == kMediaAvi || (code >= kMediaJpeg && code <= kMediaBmp);
    QString kind = QStringLiteral("???");
    if (r->width == 352 && r->height == 240 && r->frameRate == 29970)
      kind = QStringLiteral("NTSC");
    else if (r->width == 352 && r->height == 240 && r->frameRate == 23976)
      kind = QStringLiteral("Film");
    else if (r->width == 352 && r->height == 288 && r->frameRate == 25000)
      kind = QStringLiteral("PAL");
    if (r->GetFrameCount() == 1) kind += QStringLiteral(" ") + text(IDS_STILL_FRAME);
    videoFormat_->setText(kind);
    frames_->setText(QString::asprintf("%3d frame", int(r->GetFrameCount())) + (r->GetFrameCount() > 1 ? "s" : ""));
    size_->setText(QStringLiteral("%1 x %2").arg(r->width).arg(r->height));
    if (r->GetFrameCount() > 1) {
      // A clip's duration is in milliseconds and the formatter wants hundredths: 83450 becomes
      // 8345, shown as "01:23:45".
      playTime_->setText(QString::fromStdString(FormatPlayTime(r->duration / 10)));
      rate_->setText(QString::asprintf("%.2f", r->frameRate * 0.001));
    } else {
      playTime_->hide();
      playLabel_->hide();
      rate_->setText(QString::asprintf("%.2f", 29.97));
    }
    if (!encodable)
      for (QAbstractButton* b : formats_->buttons()) b->setEnabled(false);
  }
  return CPropertyPage::OnInitDialog();
}

void CImportVideo::DoDataExchange(ui::CDataExchange& dx) { exchangeRadio(dx, formats_, outputFormat); }

// ---- Audio

CImportAudio::CImportAudio(CImportPI* general) : CPropertyPage(7521, QStringLiteral("Audio")), general_(general) {
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(QStringLiteral("Audio source"), this);
  auto* grid = new QGridLayout(box);
  sources_ = new QButtonGroup(this);
  auto* own = ui::NameControl(new QRadioButton(QStringLiteral("&Video source file"), box), 1117);
  auto* other = ui::NameControl(new QRadioButton(QStringLiteral("&Other file:"), box), 1118);
  sources_->addButton(own, 0);
  sources_->addButton(other, 1);
  path_ = ui::NameControl(new QLineEdit(box), 1103);
  auto* browse = ui::NameControl(new QPushButton(QStringLiteral("&Browse..."), box), 1114);
  grid->addWidget(own, 0, 0, 1, 3);
  grid->addWidget(other, 1, 0);
  grid->addWidget(path_, 1, 1);
  grid->addWidget(browse, 1, 2);
  layout->addWidget(box);
  auto* facts = new QGridLayout;
  format_ = ui::NameControl(new QLabel(this), 1018);
  audioFormat_ = ui::NameControl(new QLabel(this), 1124);
  playTime_ = ui::NameControl(new QLabel(this), 1024);
  facts->addWidget(new QLabel(QStringLiteral("File format:"), this), 0, 0);
  facts->addWidget(format_, 0, 1);
  facts->addWidget(new QLabel(QStringLiteral("Audio format:"), this), 1, 0);
  facts->addWidget(audioFormat_, 1, 1);
  facts->addWidget(new QLabel(QStringLiteral("Play time:"), this), 2, 0);
  facts->addWidget(playTime_, 2, 1);
  layout->addLayout(facts);
  layout->addStretch(1);
  connect(browse, &QPushButton::clicked, this, [this] { onBrowse(); });
  connect(sources_, &QButtonGroup::idClicked, this, [this] { Refresh(); });
  // Entering the path field selects the other file. setChecked does not raise idClicked, so
  // Refresh is called by hand.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == path_) {
      sources_->button(1)->setChecked(true);
      Refresh();
    }
  });
}

QAbstractButton* CImportAudio::sourceButton(int i) const { return sources_->button(i); }

bool CImportAudio::OnInitDialog() {
  audioSource = 0;
  const bool ok = CPropertyPage::OnInitDialog();
  CVideoResource* r = general_->resource;
  if (r && !r->HasAudio()) {
    audioSource = 1;
    // Must come before Refresh, which starts by reading the buttons back and would otherwise undo
    // the forced source.
    UpdateData(false);
    sources_->button(0)->setEnabled(false);
  }
  Refresh();
  return ok;
}

// Reads the controls, settles which source applies, fills in its facts and writes the controls
// back. Callers that change audioSource must therefore call UpdateData(false) first.
void CImportAudio::Refresh() {
  UpdateData(true);
  CVideoResource* r = general_->resource;
  if (r && audioSource == 1) {
    // A file browsed for in this sheet goes before one already attached to the resource.
    const CAudioResource* a = newAudio ? newAudio.get() : r->audio.get();
    if (a) {
      format_->setText(QString::fromStdString(a->GetFormatText()));
      audioFormat_->clear();
      time_ = a->playTime;
      otherPath = QString::fromStdString(a->path);
    } else if (r->HasAudio()) {
      // The other file was chosen but there is none, so the choice falls back to the source's own
      // sound and the block below describes that.
      audioSource = 0;
    }
  }
  if (r && audioSource == 0) {
    format_->setText(QString::fromStdString(r->GetFormatText()));
    audioFormat_->setText(QString::fromStdString(r->GetAudioText()));
    time_ = r->duration / 10;
    otherPath.clear();
  }
  // A time of zero is shown as blank.
  playTime_->setText(time_ ? QString::fromStdString(FormatPlayTime(time_)) : QString());
  UpdateData(false);
}

void CImportAudio::onBrowse() {
  if (!general_->resource || !browse) return;
  // The earlier browsed file is dropped before asking, so when nothing new is returned Refresh
  // falls back to the attached audio or the source's own.
  newAudio.reset();
  newAudio = browse();
  if (newAudio) {
    audioSource = 1;
    if (!general_->containsAudio) {
      general_->containsAudio = 1;
      // Setting containsAudio alone would not last: the General page reads it from this box at its
      // next save.
      if (auto* check = general_->findChild<QAbstractButton*>(QStringLiteral("control_1115"))) check->setChecked(true);
    }
    UpdateData(false);
  }
  Refresh();
}

void CImportAudio::DoDataExchange(ui::CDataExchange& dx) {
  exchangeRadio(dx, sources_, audioSource);
  dx.Text(path_, otherPath);
}

// ---- sheet

CImportPISheet::CImportPISheet(int captionId, QWidget* parent)
    : CPropertySheet(text(captionId), parent),
      general_(new CImportPI),
      video_(new CImportVideo(general_)),
      audio_(new CImportAudio(general_)) {
  // Lets loadFinished preset the output format on the Video page.
  general_->videoPage = video_;
  AddPage(general_);
  AddPage(video_);
  AddPage(audio_);
}

QPushButton* CImportPISheet::okButton() const {
  return buttonBox() ? buttonBox()->button(QDialogButtonBox::Ok) : nullptr;
}

bool CImportPISheet::OnInitDialog() {
  const bool ok = CPropertySheet::OnInitDialog();
  if (QPushButton* apply = applyButton()) apply->hide();
  // OK stays disabled until the preview has tried to open the resource or has been marked failed;
  // SetOkEnabled turns it on later.
  if (QPushButton* okay = okButton()) okay->setEnabled(general_->preview()->state() != CImportPreview::kNotOpened);
  return ok;
}

ImportResult QtImportSheet::Run(const ImportRequest& request) {
  ImportResult result;
  CImportPISheet sheet(request.caption, parent_);
  CImportPI& g = sheet.general();
  g.sourcePath = request.path;
  g.typeCode = request.typeCode;
  g.itemName = QString::fromStdString(request.name);
  g.propertiesMode = request.caption == IDS_PLAY_ITEM_PROPERTIES;
  g.givenPicture = request.thumbnail;
  // A resource given in the request remains the caller's, and result.resource is then left empty.
  g.resource = request.resource;
  sheet.video().outputFormat = request.outputFormat;
  sheet.audio().browse = browseAudio;
  const int answer = sheet.DoModal();
  // Also done after a cancel: the picture is taken and the resource closed before the answers are
  // read.
  g.Finish();
  result.ok = answer == ui::IDOK;
  // After a cancel, a resource loaded here is not taken and is deleted with the page.
  if (!result.ok) return result;
  if (!request.resource) result.resource = g.TakeLoaded();
  result.name = g.itemName.toStdString();
  result.outputFormat = sheet.video().outputFormat;
  result.containsAudio = g.containsAudio != 0;
  result.audioChosen = sheet.audio().audioSource != -1;
  result.otherAudioFile = sheet.audio().audioSource == 1;
  result.audioPath = sheet.audio().otherPath.toStdString();
  result.browsedAudio = std::move(sheet.audio().newAudio);
  // The result gets its own copy because the page is destroyed with the sheet on return.
  if (const CDib* picture = g.Picture()) result.picture = std::make_unique<CDib>(*picture);
  return result;
}

}  // namespace vcdforge
