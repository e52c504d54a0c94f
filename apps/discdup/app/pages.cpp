/*
 * Lays out the wizard's pages, carries their choices into the shared sheet and decides which page
 * follows. The constructors build the controls, DoDataExchange moves values between controls and
 * fields, and GetNextPage and GetPrevPage put a page index in their out parameter. The image and
 * disc pages record the copy mode (0 or 1) and the source in the sheet, and set the device page's
 * backTarget before leading to it. The device page reads that mode, lists recorders and speeds
 * through discforge and stores the picked ones; the simulation page adds the kind of run and the
 * copies. The disc page also remembers the layout it last judged, so that a swapped disc is
 * noticed before Next accepts it.
 */
#include "apps/discdup/app/pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "apps/discdup/app/disc_prop_sheet.h"
#include "apps/discdup/app/discdup_sheet.h"
#include "apps/discdup/app/discforge_link.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discdup::app {

namespace {

// Names a widget by its control id and hands it back, so a call can wrap the creation. Ids are
// unique within one page only: 1000 is a radio button on pages 1 and 6 and a combo box on page 5,
// so a lookup by name has to start from the page.
template <class W>
W* named(W* w, int id) {
  // The default id of addText is -1, which leaves the widget without a name.
  if (id >= 0) w->setObjectName(QStringLiteral("control_%1").arg(id));
  return w;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- the page frame ----

CDupPage::CDupPage(unsigned templateId, unsigned bitmapId)
    : CWizardPage(templateId), bitmapId_(bitmapId), picture_(new CImageButton(this)), body_(new QWidget(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  picture_->setFixedSize(104, 168);
  row->addWidget(picture_, 0, Qt::AlignTop);
  row->addWidget(body_, 1);
  // addText and the page constructors cast this layout to QVBoxLayout without a check, so the body
  // must keep a layout of that type.
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(6, 0, 0, 0);
  setMinimumSize(400, 200);
}

// Null while the page has no wizard or sits in one that is not a CDiscdup; the callers test for
// it.
CDiscdup* CDupPage::sheet() const { return qobject_cast<CDiscdup*>(wizard()); }

bool CDupPage::OnInitDialog() {
  picture_->LoadBitmap(bitmapId_);
  picture_->SetEdge(kEdgeSunkenOuter, kEdgeAllSides);
  return CWizardPage::OnInitDialog();
}

// Appends to the column, so the order of the calls in a constructor is the order on the page.
QLabel* CDupPage::addText(const QString& text, int id) {
  auto* l = named(new QLabel(text, body_), id);
  l->setWordWrap(true);
  static_cast<QVBoxLayout*>(body_->layout())->addWidget(l);
  return l;
}

// ---- page 0 ----

CFirstPage::CFirstPage() : CDupPage(132, 138), version(ui::formatMessage(145, {QStringLiteral(DISCFORGE_VERSION)})) {
  addText(
      QStringLiteral("Welcome to Halvane Twinforge\n\nYou can use this wizard to create CDs based on image "
                     "files; and to copy directly from one CD to another."));
  addText(QStringLiteral("To begin, click \"Next>\"."));
  addText(QStringLiteral("Twinforge will use Halvane Discforge to record your disc image to CD."));
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
  versionText_ = addText(QString(), 1010);
}

// The version is only shown; saving the page leaves the field as it is.
void CFirstPage::DoDataExchange(ui::CDataExchange& dx) {
  if (!dx.m_bSaveAndValidate) versionText_->setText(version);
}

// ---- page 1 ----

CSelectSourcePage::CSelectSourcePage() : CDupPage(129, 138) {
  addText(QStringLiteral("Choose the type of disc image you would like to duplicate."));
  image_ = named(new QRadioButton(QStringLiteral("Copy from Disc &Image File to CD"), body()), 1000);
  cd_ = named(new QRadioButton(QStringLiteral("Copy from &CD to CD"), body()), 1011);
  body()->layout()->addWidget(image_);
  body()->layout()->addWidget(cd_);
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
}

void CSelectSourcePage::DoDataExchange(ui::CDataExchange& dx) {
  if (dx.m_bSaveAndValidate) {
    choice = cd_->isChecked() ? 1 : 0;
    return;
  }
  (choice == 1 ? cd_ : image_)->setChecked(true);
  // CD-to-CD copying reads the source through the sheet's player, so without one the choice is
  // greyed out. Nothing here enables it again.
  if (sheet() && !sheet()->player()) cd_->setEnabled(false);
}

// Goes by the choice last saved by DoDataExchange, not by the buttons: 1 leads to page 3, anything
// else to page 2.
int CSelectSourcePage::GetNextPage(wizard::CHalvaneWizard&, int& index) {
  index = choice == 1 ? kPageDisc : kPageImage;
  return 1;
}

// ---- page 2 ----

CImageFilePage::CImageFilePage() : CDupPage(130, 138) {
  addText(
      QStringLiteral("Click \"Select...\" to select the Halvane CD Image file you wat to duplicate.  You can "
                     "also drag the CD Image file from a file manager onto this window."));
  QLabel* label = addText(QStringLiteral("&Image File:"));
  auto* row = new QHBoxLayout;
  edit_ = named(new QLineEdit(body()), 1003);
  label->setBuddy(edit_);
  auto* select = named(new QPushButton(QStringLiteral("&Select..."), body()), 1005);
  row->addWidget(edit_, 1);
  row->addWidget(select);
  static_cast<QVBoxLayout*>(body()->layout())->addLayout(row);
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
  connect(select, &QPushButton::clicked, this, &CImageFilePage::OnSelect);
}

void CImageFilePage::DoDataExchange(ui::CDataExchange& dx) { dx.Text(edit_, path); }

// Uses the sheet's drive type probe when one is set and SystemDriveType otherwise. The free
// function of the same name answers 0 for a usable file or the id of the message to show. It has
// to be called with its namespace, because this member hides it.
bool CImageFilePage::CheckImageFile(const QString& file) {
  const DriveTypeProbe probe = sheet() ? sheet()->services().driveType : DriveTypeProbe();
  const unsigned error = discdup::CheckImageFile(file.toStdString(), probe ? probe : SystemDriveType);
  if (error == 0) return true;
  ui::messageBox(error, {file}, ui::MB_ICONEXCLAMATION);
  return false;
}

// A cancelled dialog or a refused file returns before anything is stored, so the earlier path
// stays in the field, the page and the sheet.
void CImageFilePage::OnSelect() {
  ui::FileDialogRequest request;
  request.caption = QStringLiteral("Open");
  request.filter = QStringLiteral("CD Image Files (*.CIF *.cif)");
  const QString chosen = ui::fileDialogs()->getFileName(request);
  if (chosen.isEmpty() || !CheckImageFile(chosen)) return;
  path = chosen;
  if (CDiscdup* s = sheet()) {
    s->SetMode(0);
    s->imageFile = chosen;
  }
  // Copies the new path into the edit field; without it the next save would read the old text back
  // over path.
  UpdateData(false);
}

// An empty path keeps the wizard on this page by naming the page itself as the next one. Mode and
// file are stored here as well as in OnSelect, because a path typed into the field has not passed
// through OnSelect.
int CImageFilePage::GetNextPage(wizard::CHalvaneWizard&, int& index) {
  CDiscdup* s = sheet();
  if (path.isEmpty() || !s) {
    index = kPageImage;
    return 1;
  }
  s->devicePage().backTarget = kPageImage;
  index = kPageDevice;
  s->SetMode(0);
  s->imageFile = path;
  return 1;
}

// ---- page 3 ----

// Dialog 142: shown over the page while the reader is measured.
class CSpeedTestDlg : public QDialog, public SpeedTestView {
 public:
  explicit CSpeedTestDlg(QWidget* over) : QDialog(over) {
    setWindowTitle(QStringLiteral("Halvane Twinforge"));
    ::ui::SettleAtShow(*this);
    auto* l = new QVBoxLayout(this);
    l->addWidget(
        new QLabel(QStringLiteral("Please wait while Twinforge tests the performance of your CD-ROM Reader.."), this));
    bar_ = named(new QProgressBar(this), 1015);
    l->addWidget(bar_);
  }
  void begin() override { show(); }
  void setRange(int reads) override { bar_->setRange(0, reads); }
  // The measurement runs on the UI thread, so events are pumped here to let the bar repaint. User
  // input is held back, which keeps a click from starting another action in the middle of a test;
  // timers and other events still run.
  void setPosition(int read) override {
    bar_->setValue(read);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  void end() override { hide(); }

 private:
  QProgressBar* bar_;
};

CDiscSelectPage::CDiscSelectPage() : CDupPage(137, 138) {
  addText(QStringLiteral("Insert the disc you want to duplicate into your CD-ROM reader.  "));
  QLabel* label = addText(QStringLiteral("CD-ROM &Reader:"));
  readers_ = named(new QComboBox(body()), 1005);
  label->setBuddy(readers_);
  body()->layout()->addWidget(readers_);
  auto* group = new QGroupBox(QStringLiteral("Disc Info"), body());
  auto* g = new QVBoxLayout(group);
  discText_ = named(new QLabel(group), 1016);
  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("Na&me:"), group);
  nameRow->addWidget(nameLabel);
  name_ = named(new QLineEdit(group), 1007);
  nameLabel->setBuddy(name_);  // the field the label names, as for a screen reader
  nameRow->addWidget(name_, 1);
  auto* buttons = new QHBoxLayout;
  properties_ = named(new QPushButton(QStringLiteral("&Properties"), group), 1013);
  retest_ = named(new QPushButton(QStringLiteral("&Retest Speed"), group), 1017);
  buttons->addWidget(properties_);
  buttons->addWidget(retest_);
  buttons->addStretch(1);
  g->addWidget(discText_);
  g->addLayout(nameRow);
  g->addLayout(buttons);
  body()->layout()->addWidget(group);
  mediaText_ = addText(QString(), 1018);
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
  // activated fires for the user's picks only, so setCurrentIndex in DoDataExchange does not set
  // off a reading of the disc.
  connect(readers_, &QComboBox::activated, this, [this](int) { OnReaderChange(); });
  connect(properties_, &QPushButton::clicked, this, &CDiscSelectPage::OnProperties);
  connect(retest_, &QPushButton::clicked, this, &CDiscSelectPage::OnRetestSpeed);
}

QString CDiscSelectPage::discText() const { return discText_->text(); }
QString CDiscSelectPage::mediaText() const { return mediaText_->text(); }

void CDiscSelectPage::DoDataExchange(ui::CDataExchange& dx) {
  CDiscdup* s = sheet();
  CDPlayer* player = s ? s->player() : nullptr;
  // The list is filled once, at the first load that finds it empty and has a player. Later loads,
  // such as those from UpdateDiscName, leave the entries and the user's selection alone.
  if (!dx.m_bSaveAndValidate && readers_->count() == 0 && player) {
    const QString format = ui::loadString(141);
    for (int n = 1; n <= player->GetDriveCount(); ++n) {
      const std::string drive = player->GetDriveLetter(n);
      if (drive.empty()) continue;
      // replace() changes the string in place, so each entry starts from a new copy of the format.
      QString entry = format;
      readers_->addItem(entry.replace(QStringLiteral("%c"), q(drive)), n);
    }
    const int current = player->GetCurrentDrive();
    readers_->setCurrentIndex(current > 0 ? current - 1 : 0);
    discText_->clear();
    mediaText_->clear();
  }
  readers_->setEnabled(player != nullptr);
  dx.Text(name_, discName);
}

// No player counts as no disc: UpdateDiscInfo(false) then empties the texts and disables the name
// field and the buttons.
bool CDiscSelectPage::OnInitDialog() {
  const bool ok = CDupPage::OnInitDialog();
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  UpdateDiscInfo(player && player->UpdateDiscStatus(false));
  return ok;
}

// Needs a sheet with a player, which both callers check first. Stores the speed and the disc text,
// and replaces the media text only when the answer says so; otherwise the earlier one stays.
void CDiscSelectPage::determine() {
  CSpeedTestDlg dialog(this);
  ui::CWaitCursor wait;
  // The speed test lets the poll run (its progress, a message's box); the drive it holds may answer
  // "not ready" meanwhile, which is no change of disc.
  ++measuring_;
  const ReadSpeedAnswer a = DetermineReadSpeed(*sheet()->player(), sheet()->readServices(&dialog));
  --measuring_;
  readSpeed = a.speed;
  discText_->setText(q(a.discText));
  if (a.setMedia) mediaText_->setText(q(a.mediaText));
}

// The one path by which the page takes on a disc or its absence: it reads the disc, records its
// layout and state, shows the name and then measures. The state is recorded before determine(),
// since the poll can run during the measurement and compares with it. If ReadDiscNow fails, the
// page goes on as if no disc were there.
void CDiscSelectPage::UpdateDiscInfo(bool loaded) {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  // The disc is judged as it is now: a poll that saw a disc come back after another was put in
  // still holds the table of the one before.
  if (loaded && player) loaded = player->ReadDiscNow();
  judged_ = loaded && player ? player->DiscLayout() : std::vector<std::uint32_t>();
  // The poll compares with what the page shows, however the page came to show it: a disc the page
  // has read already is not read (and refused) again at the next poll.
  if (sheet()) sheet()->lastDiscState = loaded ? 1 : 0;
  UpdateDiscName(loaded);
  properties_->setEnabled(loaded);
  retest_->setEnabled(loaded);
  if (loaded && sheet() && sheet()->player()) {
    determine();
  } else {
    // A speed of 0 also makes DiscRefusal refuse, so Next cannot get past an empty drive.
    readSpeed = 0;
    discText_->clear();
    mediaText_->clear();
  }
}

// Replaces discName, including what the user typed, with the name read for the disc, or with
// nothing when none is loaded.
void CDiscSelectPage::UpdateDiscName(bool loaded) {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  discName = loaded && player ? q(DiscNameOf(*player)) : QString();
  name_->setEnabled(loaded);
  UpdateData(false);
}

void CDiscSelectPage::OnReaderChange() {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  if (!player || readers_->currentIndex() < 0) return;
  UpdateDiscInfo(player->SelectDrive(readers_->currentIndex() + 1));
}

// Only the speed and the two texts can change here; the name and the judged layout stay, because
// the disc is not read anew.
void CDiscSelectPage::OnRetestSpeed() {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  if (!player) return;
  ForgetCachedSpeeds(player->CurrentDriveName());
  determine();
}

void CDiscSelectPage::OnProperties() {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  // Saving first brings a name just typed into discName, which the property sheet is then given.
  if (!player || !UpdateData(true)) return;
  CDiscPropSheet props(this);
  (void)props.SetDisc(discName, *player);
  props.DoModal();
}

// Compares layouts, with an empty one standing for no disc. An equal layout leaves the page
// untouched, so a typed name survives and no new speed test runs; an empty drive that was already
// empty is no change either. If a disc was judged and the drive is now empty, the layouts differ
// and UpdateDiscInfo(false) clears the page.
bool CDiscSelectPage::RereadDisc() {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  if (!player) return false;
  const bool loaded = player->ReadDiscNow();
  const std::vector<std::uint32_t> now = loaded ? player->DiscLayout() : std::vector<std::uint32_t>();
  if (now == judged_) return false;
  UpdateDiscInfo(loaded);
  return true;
}

// The first check that fails decides. With a speed of -1 and tracks in the player's list the
// answer is 166, even if one of the tracks is also short; with no tracks it is 177.
unsigned CDiscSelectPage::DiscRefusal() const {
  CDPlayer* player = sheet() ? sheet()->player() : nullptr;
  if (readSpeed == 0 || readSpeed == -1) return player && player->trackList.GetSize() > 0 ? 166 : 177;
  if (!player) return 177;
  if (GetRequiredMedia(*player) == 175) return 176;
  if (IsCDPlusDisc(*player)) return 179;
  if (HasShortTrack(*player)) return 178;
  return 0;
}

int CDiscSelectPage::GetNextPage(wizard::CHalvaneWizard&, int& index) {
  // The page names itself as the next one from the start, so every refusal below stays here and
  // only a disc that passes changes the index.
  index = kPageDisc;
  CDiscdup* s = sheet();
  CDPlayer* player = s ? s->player() : nullptr;
  auto refuse = [](unsigned id) {
    ui::AfxMessageBox(id, ui::MB_ICONEXCLAMATION);
    return 1;
  };
  // The disc the user may have swapped meanwhile is the one copied: it is the one judged.
  (void)RereadDisc();
  // Runs after RereadDisc, which may have replaced both the speed and the name. DiscRefusal
  // answers 177 at the latest when there is no player, so player can be used without a test
  // further down.
  if (const unsigned refusal = DiscRefusal()) return refuse(refusal);
  if (discName.isEmpty()) return refuse(172);
  s->devicePage().backTarget = kPageDisc;
  index = kPageDevice;
  s->SetMode(1);
  s->sourceDrive = player->CurrentDriveName();
  s->discName = discName;
  s->readerSpeed = readSpeed;
  return 1;
}

int CDiscSelectPage::GetPrevPage(wizard::CHalvaneWizard&, int& index) {
  index = kPageSource;
  return 1;
}

// ---- page 4 ----

CDiscRedbookPage::CDiscRedbookPage() : CDupPage(138, 138) {
  addText(QStringLiteral("Insert the disc you want to duplicate into your CD-ROM reader.  "));
  addText(QStringLiteral("No disc inserted."));
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
}

// ---- page 5 ----

CDevSelectPage::CDevSelectPage() : CDupPage(133, 138) {
  addText(QStringLiteral("Select the CD Recorder and writing speed you wish to use from the choices below."));
  QLabel* recorderLabel = addText(QStringLiteral("&CD Recorder:"));
  recorders_ = named(new QComboBox(body()), 1000);
  recorderLabel->setBuddy(recorders_);
  body()->layout()->addWidget(recorders_);
  QLabel* speedLabel = addText(QStringLiteral("Recording &Speed:"));
  speeds_ = named(new QComboBox(body()), 1001);
  speedLabel->setBuddy(speeds_);
  body()->layout()->addWidget(speeds_);
  auto* group = named(new QGroupBox(QStringLiteral("Disc Copy"), body()), 1009);
  auto* g = new QVBoxLayout(group);
  direct_ = named(new QRadioButton(QStringLiteral("Direct disc-to-disc copy"), group), 1003);
  throughDisk_ = named(new QRadioButton(QStringLiteral("Copy temporarily through hard disk"), group), 1008);
  g->addWidget(direct_);
  g->addWidget(throughDisk_);
  copyGroup_ = group;
  body()->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
  group->hide();
  // Neither activated nor clicked is emitted when code sets the selection or a radio button.
  // OnRecorderChange can therefore call UpdateData(false) without being entered again, and
  // FillRecorders has to call it itself.
  connect(recorders_, &QComboBox::activated, this, [this](int) {
    ui::CWaitCursor wait;
    OnRecorderChange();
  });
  for (QRadioButton* r : {direct_, throughDisk_})
    connect(r, &QRadioButton::clicked, this, [this] {
      if (UpdateData(true)) OnRecorderChange();
    });
}

void CDevSelectPage::ShowCopyGroup(bool on) { copyGroup_->setVisible(on); }

bool CDevSelectPage::OnInitDialog() {
  const bool ok = CDupPage::OnInitDialog();
  if (CDiscdup* s = sheet()) ShowCopyGroup(s->GetMode() == 1);
  // Queued, so that the initialisation returns before the calls to discforge begin; they block the
  // UI thread, and the page is to be on screen by then.
  QMetaObject::invokeMethod(this, &CDevSelectPage::FillRecorders, Qt::QueuedConnection);
  return ok;
}

// Paints the page and the sheet at once, then connects if there is no link yet. Names are added in
// the order of the sheet's recorders, because OnRecorderChange and DoDataExchange use the box's
// index as an index into that vector.
void CDevSelectPage::FillRecorders() {
  CDiscdup* s = sheet();
  if (!s) return;
  repaint();
  s->repaint();
  try {
    {
      ui::CWaitCursor wait;
      if (s->HasDiscforge() || s->ConnectToDiscforge()) {
        (void)s->EnumerateRecorders();
        for (CDiscdup::Driver& r : s->recorders)
          recorders_->addItem(q(r.Invoke(dispid::kName, platform::automation::DISPATCH_PROPERTYGET).text));
        recorders_->setCurrentIndex(s->defaultRecorder);
      }
    }
    // The sheet may have closed itself during the connection; message 154 and a second close are
    // then left out.
    if (s->closedItself()) return;
    if (recorders_->count() == 0) {
      ui::AfxMessageBox(154, ui::MB_ICONSTOP);
      s->CloseSheet();
      return;
    }
    // A default that matches no entry leaves the box without a selection, so the first recorder is
    // taken.
    if (recorders_->currentIndex() < 0) recorders_->setCurrentIndex(0);
    OnRecorderChange();
  } catch (const std::exception& e) {
    ReportOleError(e);
    s->CloseSheet();
  }
}

// Rebuilds what depends on the chosen recorder: the direct copy option, in mode 1 only, and the
// list of speeds. The filter covers the whole block, as several calls to discforge wait in it. A
// failed call is reported and closes the sheet.
void CDevSelectPage::OnRecorderChange() {
  CDiscdup* s = sheet();
  const int index = recorders_->currentIndex();
  if (!s || index < 0 || index >= int(s->recorders.size())) return;
  try {
    CBusyMessageFilter filter(*s);
    CDiscdup::Driver& recorder = s->recorders[std::size_t(index)];
    if (s->GetMode() == 1) {
      if (s->IsReaderRecorder(recorder) || s->IsReaderTooSlow()) {
        // A disabled option must not stay selected: clearing directCopy and reloading moves the
        // selection to the copy through the hard disk. Enabling the option again later does not
        // select it.
        if (s->directCopy) {
          s->directCopy = false;
          UpdateData(false);
        }
        direct_->setEnabled(false);
      } else {
        direct_->setEnabled(true);
      }
    }
    speeds_->clear();
    const struct {
      int code;
      unsigned label;
    } speeds[] = {{1, 136}, {2, 137}, {4, 138}, {8, 139}};
    for (const auto& sp : speeds) AddSpeed(recorder, sp.code, sp.label);
    const int preferred =
        int(recorder.Invoke(dispid::kGetDefaultWritingSpeed, platform::automation::DISPATCH_METHOD).integer);
    // The speeds are added in rising order, so the last entry is the fastest. With 1, 2 and 8
    // listed and a default of 4, findData gives -1 and index 2, speed 8, is selected. An empty
    // list gives index -1, no selection.
    const int match = speeds_->findData(preferred);
    speeds_->setCurrentIndex(match >= 0 ? match : speeds_->count() - 1);
  } catch (const std::exception& e) {
    ReportOleError(e);
    s->CloseSheet();
    return;
  }
  s->raise();
  s->activateWindow();
}

void CDevSelectPage::AddSpeed(platform::automation::CDispatchDriver& recorder, int code, unsigned label) {
  const bool supported = recorder
                             .Invoke(dispid::kSupportsWritingSpeed, platform::automation::DISPATCH_METHOD,
                                     {platform::automation::WireValue::Int16(std::int16_t(code))})
                             .integer != 0;
  // Both the recorder and the sheet must accept the speed. The code travels as the entry's data,
  // which is what DoDataExchange stores as writingSpeed, so the label can change freely.
  if (supported && sheet() && sheet()->IsSpeedAllowed(code)) speeds_->addItem(ui::loadString(label), code);
}

void CDevSelectPage::DoDataExchange(ui::CDataExchange& dx) {
  CDiscdup* s = sheet();
  if (dx.m_bSaveAndValidate) {
    copyMethod = throughDisk_->isChecked() ? 1 : 0;
    // Outside mode 1 the group is hidden and its buttons say nothing about the job, so directCopy
    // is left alone.
    if (s && s->GetMode() == 1) s->directCopy = copyMethod == 0;
    if (s && recorders_->currentIndex() >= 0) {
      s->chosenRecorder = recorders_->currentIndex();
      if (speeds_->currentIndex() >= 0) s->writingSpeed = speeds_->currentData().toInt();
    }
    return;
  }
  // Direct copying is shown only when the mode is 1 and directCopy is set; in every other case,
  // also without a sheet, the hard disk is.
  copyMethod = s && s->GetMode() == 1 && s->directCopy ? 0 : 1;
  (copyMethod == 0 ? direct_ : throughDisk_)->setChecked(true);
}

// Two pages lead here, the image page and the disc page, and each leaves its own index in
// backTarget.
int CDevSelectPage::GetPrevPage(wizard::CHalvaneWizard&, int& index) {
  index = backTarget;
  return 1;
}

// ---- page 6 ----

CSimulationPage::CSimulationPage() : CDupPage(134, 139) {
  addText(
      QStringLiteral("Do you want Discforge to simulate recording this disc first, in order to verify that "
                     "your system can correctly record this disc image?"));
  radios_[0] = named(new QRadioButton(QStringLiteral("Create disc only"), body()), 1004);
  radios_[1] = named(new QRadioButton(QStringLiteral("Simulate recording, then create disc"), body()), 1000);
  radios_[2] = named(new QRadioButton(QStringLiteral("Simulate recording only"), body()), 1001);
  for (QRadioButton* r : radios_) body()->layout()->addWidget(r);
  addText(QStringLiteral("How many copies of the disc do you want to record?"));
  auto* row = new QHBoxLayout;
  copies_ = named(new QLineEdit(body()), 1008);
  copies_->setMaximumWidth(60);
  row->addWidget(copies_);
  row->addWidget(new QLabel(QStringLiteral("copies"), body()));
  row->addStretch(1);
  static_cast<QVBoxLayout*>(body()->layout())->addLayout(row);
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
  connect(radios_[0], &QRadioButton::clicked, this, [this] { copies_->setEnabled(true); });
  connect(radios_[2], &QRadioButton::clicked, this, [this] { copies_->setEnabled(true); });
  // A simulation followed by a disc makes one disc.
  connect(radios_[1], &QRadioButton::clicked, this, [this] {
    // The save stores simulation as 1 and validates the typed count; if that fails, the count is
    // not touched. Afterwards the count is forced to 1 and shown. The other two buttons unlock the
    // field but do not bring the earlier number back.
    CDiscdup* s = sheet();
    if (!s || !UpdateData(true)) return;
    s->copies = 1;
    UpdateData(false);
    copies_->setEnabled(false);
  });
}

void CSimulationPage::DoDataExchange(ui::CDataExchange& dx) {
  CDiscdup* s = sheet();
  if (!s) return;
  if (dx.m_bSaveAndValidate) {
    for (int i = 0; i < 3; ++i)
      if (radios_[i]->isChecked()) s->simulation = i;
  } else {
    // A stored value outside 0 to 2 is shown as 0, since it also indexes radios_; the sheet keeps
    // its value until the next save.
    const int choice = s->simulation >= 0 && s->simulation < 3 ? s->simulation : 0;
    radios_[choice]->setChecked(true);
    copies_->setEnabled(choice != 1);
  }
  dx.Text(copies_, s->copies);
  // The range is checked on saving only, after Text has moved the typed number into the sheet's
  // copies.
  if (dx.m_bSaveAndValidate) dx.MinMax(copies_, s->copies, 1, 99);
}

// ---- page 7 ----

CFinalPage::CFinalPage() : CDupPage(131, 139) {
  addText(QStringLiteral("Your disc(s) are ready to be duplicated.  Click \"Finish\" to begin duplication."));
  static_cast<QVBoxLayout*>(body()->layout())->addStretch(1);
}

}  // namespace discdup::app
