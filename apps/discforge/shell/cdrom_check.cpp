// The CD-ROM drive test: the driver check, the drive loop with its insert-disc dialog and
// extraction measurement, and the choice of the drive for audio.
#include "apps/discforge/shell/cdrom_check.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

#include "apps/discforge/shell/cd_player_ui.h"
#include "model/cdrom/cdrom_driver.h"
#include "model/recording/media_check.h"
#include "platform/core/profile.h"
#include "ui/core/help.h"
#include "ui/core/strings.h"
#include "ui/core/window_timer.h"

namespace discforge::shell {

using recording::ui::LogString;
using recording::ui::LogText;
using recording::ui::LogTitle;

namespace {

// The dialog's timer is set and killed under this number together with the dialog's own pointer,
// so both calls must use the same constant.
constexpr unsigned kTestInsertTimer = 2;
// A bit mask on the status word that GetStatus fills. When the bit is set, the searches give up
// before they read the table of contents.
constexpr std::uint16_t kTestNoDisc = 0x0002;

// The ids given here name strings and are numbered apart from the dialog templates: 8001 is a
// template in CNoCdromDlg but a log line in DriveLoop.
QString text(unsigned id) { return recording::ui::systestText(id); }
QString fmt(unsigned id, const QStringList& args) { return ui::formatString(text(id), args); }
QString dev(const std::string& s) { return QString::fromStdString(s); }

QLabel* iconLabel(QWidget* parent, QStyle::StandardPixmap which) {
  auto* icon = new QLabel(parent);
  icon->setObjectName("8022");
  icon->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
  return icon;
}

}  // namespace

// ---- dialogs

CCdromErrorDlg::CCdromErrorDlg(unsigned templateId, const QStringList& texts, QWidget* parent)
    : CDialog(parent, templateId) {
  // The layout built here is relied on by CUnsupportedCdromDlg: the row holds the icon as item 0
  // and the text column as item 1, and the column holds the texts in order with the buttons last.
  setWindowTitle("Test CD-ROM Drive");
  auto* row = new QHBoxLayout(this);
  row->addWidget(iconLabel(this, QStyle::SP_MessageBoxCritical), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  row->addLayout(column);
  for (const QString& t : texts) {
    auto* label = new QLabel(t, this);
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    column->addWidget(label);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
  ::ui::BindHelpButton(*buttons->button(QDialogButtonBox::Help), *this);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
}

// Beeps once the base class has set the dialog up. A derived class that overrides this has to call
// it, or its error appears without the sound.
bool CCdromErrorDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  QApplication::beep();
  return r;
}

// Run shows this through ShowNoDrive, either when the back-end is available but counts no drives
// or when the driver found no drive at all.
CNoCdromDlg::CNoCdromDlg(QWidget* parent)
    : CCdromErrorDlg(8001,
                     {"No supported CD-ROM drives were detected on your system. You will not be able to use Halvane "
                      "Discforge to take advantage of advanced CD-ROM drive features.",
                      "If you do have a CD-ROM drive, it may have either been turned off or disconnected when the "
                      "system started. To correct this, you should:",
                      "- check that the drive is powered on.", "- start Discforge again once the drive is on.",
                      "- check that all cables are securely connected."},
                     parent) {}

// Run shows this when the back-end has drives but CanReadDirect answers 0; the drive loop is then
// skipped.
CDaeMemoryDlg::CDaeMemoryDlg(QWidget* parent)
    : CCdromErrorDlg(8008,
                     {"There is currently not enough free memory available to attempt digital audio extraction from "
                      "your CD-ROM drive. Approximately 25 KB is required."},
                     parent) {}

// The last case in Run: there is no usable back-end, and the driver did not report that it merely
// found no drive.
CCdromDriverMissingDlg::CCdromDriverMissingDlg(QWidget* parent)
    : CCdromErrorDlg(8042,
                     {"The Halvane Enhanced CD-ROM Driver is not currently running on your system.",
                      "Without this driver, Discforge is unable to take advantage of advanced capabilities of your "
                      "CD-ROM drive. Please exit Discforge and start it again. If the error persists, please "
                      "reinstall Discforge."},
                     parent) {}

CUnsupportedCdromDlg::CUnsupportedCdromDlg(const std::vector<std::string>& drives, QWidget* parent)
    : CCdromErrorDlg(8043,
                     {"The CD-ROM drives shown in this list were detected on your system, but are not available for "
                      "use with Discforge. These devices may not be supported by the Halvane Enhanced CD-ROM driver.",
                      "Your user may not be allowed to open these drives' device files (such as /dev/sr0 and "
                      "/dev/sg0). Adding your user to the group that owns them (usually \"cdrom\") and logging in "
                      "again may make these drives available for use by Discforge."},
                     parent),
      drives_(drives) {
  list_ = new QListWidget(this);
  list_->setObjectName("8103");
  // Item 1 of the row is the column made by the base constructor. Index 2 puts the list after the
  // two texts and above the buttons, so adding or removing a text means changing this index.
  static_cast<QBoxLayout*>(layout()->itemAt(1)->layout())->insertWidget(2, list_);
}

bool CUnsupportedCdromDlg::OnInitDialog() {
  // Cleared first so that running the same dialog object again does not list the drives twice.
  list_->clear();
  for (const std::string& d : drives_) list_->addItem(fmt(8090, {dev(d)}));
  return CCdromErrorDlg::OnInitDialog();
}

// ---- the test track and the insert-disc dialog

bool FindAudioTrack(cdrom::cdrom_cl& cdrom, std::uint16_t wantedTrack, std::uint16_t wantedLength, TestTrack& out) {
  // A failed status (a changed disc) still lets the table of contents be read.
  std::uint16_t disc = 0;
  int audio = 0;
  (void)cdrom.GetStatus(&disc, &audio);
  // Without a disc there is no table of contents to read. As on the other failing paths, out keeps
  // its old content.
  if (disc & kTestNoDisc) return false;
  bool found = false;
  std::uint8_t count = 0;
  int firstStart = 0, playLength = 0;
  if (cdrom.ReadDiscInfo() != 0 || cdrom.GetTocSummary(&count, &firstStart, &playLength) != 0) return false;
  // Every audio track overwrites out, and the loop stops early only at one that meets both wishes.
  // With audio tracks of 5000, 12000 and 4000 blocks and a wanted length of 9000, track 2 is
  // taken; if track 3 is also asked for by number, nothing matches and out ends as track 3, the
  // last one seen.
  for (int t = 1; t <= count; ++t) {
    int start = 0, length = 0;
    std::uint8_t control = 0;
    // Bit 0x40 of the control byte marks a data track. Such a track, or one whose entry cannot be
    // read, is passed over without ending the search, which is how the audio part of a mixed mode
    // disc is found.
    if (cdrom.GetTrackEntry(t, &start, &length, &control) != 0 || (control & 0x40)) continue;
    out = {std::uint32_t(start), std::uint32_t(length), t};
    found = true;
    if (std::uint32_t(length) >= wantedLength && (wantedTrack == 0 || t == wantedTrack)) break;
  }
  return found;
}

CInsertAudioCdDlg::CInsertAudioCdDlg(const std::string& device, cdrom::cdrom_cl& cdrom,
                                     std::function<int(const char*, int)> profile, QWidget* parent)
    : CDialog(parent, 8006), device_(device), cdrom_(cdrom), profile_(std::move(profile)) {
  setWindowTitle("Test CD-ROM Drive");
  auto* row = new QHBoxLayout(this);
  row->addWidget(iconLabel(this, QStyle::SP_MessageBoxWarning), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  row->addLayout(column);
  prompt_ = new QLabel(this);
  prompt_->setObjectName("8026");
  prompt_->setWordWrap(true);
  prompt_->setMinimumWidth(360);
  column->addWidget(prompt_);
  auto* more = new QLabel("For this test, any standard audio CD or mixed mode (data + audio) CD is acceptable.", this);
  more->setWordWrap(true);
  column->addWidget(more);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  ::ui::BindHelpButton(*buttons->button(QDialogButtonBox::Help), *this);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

QString CInsertAudioCdDlg::promptText() const { return prompt_->text(); }

// Searches the disc now in the drive and leaves the result in track, which DriveLoop reads after
// the dialog has finished. The wishes are read from the profile on each call; the default length
// of 9000 blocks is two minutes of audio at 75 blocks a second.
bool CInsertAudioCdDlg::FindTestTrack(bool ejectWhenNone) {
  const auto wantedTrack = std::uint16_t(profile_("TestTrackNumber", 0));
  const auto wantedLength = std::uint16_t(profile_("TestTrackLength", 9000));
  // FindAudioTrack answers false both for an empty drive and for a disc without audio. The status
  // is asked for here as well to tell the two apart, since only the second is ejected.
  std::uint16_t disc = 0;
  int audio = 0;
  (void)cdrom_.GetStatus(&disc, &audio);
  // An empty drive has nothing to eject.
  if (disc & kTestNoDisc) return false;
  if (FindAudioTrack(cdrom_, wantedTrack, wantedLength, track)) return true;
  if (ejectWhenNone) cdrom_.EjectDisc();
  return false;
}

// Tries the disc already in the drive before showing anything. That first try may eject a disc
// without audio, so the tray can be open when the dialog appears.
int CInsertAudioCdDlg::WaitForAudioCd() {
  if (FindTestTrack(true)) return 1;
  return DoModal();
}

bool CInsertAudioCdDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  // AutoRun is held off while the user changes discs. OnOK and OnCancel both restore it, and
  // another way of closing the dialog would have to do so too.
  recording::DisableCdromAutorun();
  prompt_->setText(QString("Please insert a CD containing 1 or more audio tracks into Drive %1.").arg(dev(device_)));
  QApplication::beep();
  ui::windowTimers().set(this, kTestInsertTimer, 400, [this] { OnTimer(); });
  return r;
}

// A tick that finds no audio track ejects the disc and keeps waiting. One that finds a track
// closes the dialog through OnOK, which searches once more.
void CInsertAudioCdDlg::OnTimer() {
  if (FindTestTrack(true)) OnOK();
}

// Reached from the button as well as from the timer, so it checks the disc itself: pressing OK
// without an audio track leaves the dialog open. It does not eject; the next tick does that.
void CInsertAudioCdDlg::OnOK() {
  if (!FindTestTrack(false)) return;
  // The timer is stopped before the dialog ends, so no further tick can search or eject while the
  // drive is being measured.
  ui::windowTimers().kill(this, kTestInsertTimer);
  recording::RestoreCdromAutorun();
  EndDialog(ui::IDOK);
}

void CInsertAudioCdDlg::OnCancel() {
  ui::windowTimers().kill(this, kTestInsertTimer);
  recording::RestoreCdromAutorun();
  EndDialog(ui::IDCANCEL);
}

// ---- the measurement

int ExtractionTest(cdrom::cdrom_cl& cdrom, std::uint32_t start, std::uint32_t length, std::uint16_t blocks,
                   const std::function<std::uint32_t()>& tick, std::uint32_t& rate,
                   const std::function<void(int)>& progress) {
  // Cleared before anything can fail, so the caller never sees an old rate. A result of 0 with a
  // rate of 0 means that the reads worked but no speed could be computed.
  rate = 0;
  std::uint16_t disc = 0;
  int audio = 0;
  // Status 2 is treated as audio playing, and playback is stopped before the extraction is set up.
  if (cdrom.GetStatus(&disc, &audio) == 0 && audio == 2) cdrom.StopAudio();
  int total = 0, reads = 0, bufferBytes = 0;
  cdrom.BeginAudioRead(start, length, &total, &reads, &bufferBytes, 0, 0);
  // A back-end that plans chunks of no bytes cannot be measured.
  if (bufferBytes <= 0) return -1;
  int result = 0;
  // An exception, such as a failed buffer allocation, becomes -1 here, so the unlocking and
  // ejecting below still take place.
  try {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferBytes));
    if (progress) progress(0);
    cdrom.LockDoor(1);
    // Turns the block limit into a number of chunks, at 2352 bytes per audio block. With 9000
    // blocks and chunks of 23520 bytes that is 21168000 / 23520 = 900 reads. Even 65535 blocks
    // make 154138320 bytes, which fits in 32 bits.
    const std::uint32_t limit = std::uint32_t(blocks) * 2352u / std::uint32_t(bufferBytes);
    // The limit only shortens the plan: a track with fewer chunks is read as far as the back-end
    // planned. A negative plan counts as 0 and reads nothing.
    if (limit < std::uint32_t(std::max(reads, 0))) reads = int(limit);
    std::uint64_t bytes = 0;
    const std::uint32_t t0 = tick();
    for (int i = 0; i < reads; ++i) {
      int got = 0;
      if (cdrom.ReadAudioChunk(&got, buffer.data()) != 0) {
        result = -1;
        break;
      }
      bytes += std::uint32_t(std::max(got, 0));
      // A rounded percentage of the chunks finished before this one, so it stays below 100 in
      // longer runs: the last of 50 reads reports (4900 + 25) / 50 = 98.
      if (progress) progress(int((std::int64_t(i) * 100 + reads / 2) / reads));
    }
    const std::uint32_t t1 = tick();
    // Elapsed time is rounded up to whole seconds, so a short run does not divide by zero: 14200
    // ms count as 15 s, and 21168000 bytes then give 1411200 bytes/s, or 1378 KB/s. The unsigned
    // difference stays right if the tick counter wraps once.
    const std::uint32_t seconds = std::uint32_t((std::uint64_t(t1 - t0) + 999) / 1000);
    if (seconds > 0) rate = std::uint32_t((bytes / seconds) >> 10);
  } catch (const std::exception&) {
    result = -1;
  }
  // Runs after success and failure alike. The door has to be unlocked before the eject, or the
  // locked drive could refuse it.
  cdrom.LockDoor(0);
  cdrom.EjectDisc();
  return result;
}

// ---- the test

CCdromTest::CCdromTest(recording::ui::SystemTestEnv env, audio::CDPlayer* player, scsi::SgOptions sg)
    : env_(std::move(env)), player_(player), sg_(std::move(sg)) {}

// The page is built on the first call and reused later. The sheet receives a bare pointer while
// page_ keeps ownership, so this test must outlive the sheet.
void CCdromTest::AddPage(ui::CPropertySheet& sheet) {
  if (!page_)
    page_ = std::make_unique<recording::ui::CTestBlurb>(
        8033, "CD-ROM", 8014,
        QStringList{"Halvane Discforge can read digital audio from pre-recorded CDs using supported CD-ROM drives. ",
                    "This test will verify that the necessary software drivers are installed, and will check whether "
                    "or not your CD-ROM drive can be used for digital audio extraction. If so, it will compute the "
                    "average rate at which digital audio can be read from the drive.",
                    "For this test, you will be required to insert a CD which contains 1 or more audio tracks into "
                    "your CD-ROM drive. Either a standard audio CD or a mixed mode (data + audio) CD will be "
                    "acceptable.",
                    "The test might take about 1-5 minutes to complete. "});
  sheet.AddPage(page_.get());
}

std::vector<std::string> CCdromTest::UnservedDrives(cdrom::cCdromio* driver) {
  std::vector<std::string> out;
  std::set<std::string> served;
  std::uint16_t count = 0;
  std::uint8_t letters[cdrom::kMaxLetters] = {};
  if (driver) {
    driver->CountDriverDrives(&count);
    driver->EnumDriverDrives(letters);
    // The served names are collected before count and letters are filled again below. They keep
    // drives the driver already handles out of the sysfs part of the list.
    for (int i = 0; i < count && i < cdrom::kMaxLetters; ++i) served.insert(driver->NameOfLetter(letters[i]));
    // The system's drives the driver does not serve, then the devices sysfs lists beside them.
    driver->CountOtherCdroms(&count);
    driver->EnumOtherCdroms(letters);
  } else {
    // A driver that serves no drive leaves every drive of the system to the list.
    cdrom::CountAllCdroms(&count);
    cdrom::EnumAllCdroms(letters);
  }
  for (int i = 0; i < count && i < cdrom::kMaxLetters; ++i) out.push_back(cdrom::CdromName(letters[i]));
  std::vector<scsi::DeviceInfo> found;
  // Adds only names that begin with the device root's "sr" and are neither served nor listed yet.
  // If sr0 is served and sr1 already listed, only sr2 is added from sr0, sr1 and sr2. When the
  // discovery fails, the list gathered so far is returned.
  if (scsi::discoverSgDrives(sg_, found).isOk())
    for (const scsi::DeviceInfo& d : found)
      if (d.name.rfind((sg_.devRoot / "sr").string(), 0) == 0 && !served.count(d.name) &&
          std::find(out.begin(), out.end(), d.name) == out.end())
        out.push_back(d.name);
  return out;
}

// An empty list shows no dialog and logs nothing, so callers need not check it first.
void CCdromTest::ShowUnserved(const std::vector<std::string>& drives) {
  if (drives.empty()) return;
  CUnsupportedCdromDlg dlg(drives, progress_);
  dlg.DoModal();
  LogString(8089);
}

void CCdromTest::ShowNoDrive() {
  CNoCdromDlg dlg(progress_);
  dlg.DoModal();
  LogString(8010);
}

// Picks one of three courses: test the drives, report that there are none, or report that the
// driver is missing. The result is 1 in each case; the outcome is told only by the log and the
// dialogs.
int CCdromTest::Run(int) {
  LogTitle(8028);
  int extracted = 0;
  // A null player gives a null back-end, which keeps Run out of the branch that calls DriveLoop.
  // DriveLoop relies on this, as it uses player_ without a check.
  cdrom::cdrom_cl* cdrom = player_ ? player_->backend() : nullptr;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  recording::ui::CTestProgressDlg progress(env_.mainWindow);
  // Points to a local object that serves as parent for the dialogs opened by the helpers. It is
  // cleared before Run returns, so it must not be used outside a run.
  progress_ = &progress;
  progress.show();
  progress.SetIcon(8014, false);
  progress.SetTitle(text(8005), false);
  progress.SetStatus(text(8006), true);
  auto* driver = dynamic_cast<cdrom::cCdromio*>(cdrom);
  if (cdrom && driver && cdrom->IsAvailable()) {
    ShowUnserved(UnservedDrives(driver));
    const int count = std::max(cdrom->GetDriveCount(), 0);
    if (count == 0) {
      ShowNoDrive();
    } else if (cdrom->CanReadDirect() == 0) {
      CDaeMemoryDlg dlg(&progress);
      dlg.DoModal();
      LogString(8009);
    } else {
      extracted = DriveLoop(*cdrom, count);
    }
  } else if (cdrom::cWinNTcd::DriverFoundNoDrive()) {
    // The driver runs when there is a drive for it: the drives it could not serve, if any, and
    // then that no drive is there to use.
    ShowUnserved(UnservedDrives(nullptr));
    ShowNoDrive();
  } else {
    CCdromDriverMissingDlg dlg(&progress);
    dlg.DoModal();
    LogString(8088);
  }
  // Covers all the ways to end without a measured drive: no driver, no drive, too little memory,
  // or each drive failed or cancelled.
  if (extracted == 0) LogString(8011);
  QApplication::restoreOverrideCursor();
  progress_ = nullptr;
  return 1;
}

// Returns how many drives were read successfully. Drive numbers are 1-based and indexes in the
// results dialog 0-based, so each pass must add exactly one line for index i to mean drive i + 1.
int CCdromTest::DriveLoop(cdrom::cdrom_cl& cdrom, int count) {
  int extracted = 0;
  CCdromReaderSetupDlg results(progress_);
  results.selectedIndex = 0;
  const int current = player_->GetCurrentDrive();
  const std::string currentDevice = player_->GetDriveLetter(current);
  LogText(count == 1 ? text(8001) : fmt(8000, {QString::number(count)}));
  // Fixes the section to "Advanced"; the insert-disc dialog passes only the entry name and a
  // default.
  const auto profile = [this](const char* entry, int def) { return env_.profileInt("Advanced", entry, def); };
  for (int n = 1; n <= count; ++n) {
    const std::string device = player_->GetDriveLetter(n);
    if (device == currentDevice) results.selectedIndex = n - 1;
    progress_->SetStatus(fmt(8007, {dev(device)}), true);
    // cdrom is the player's own back-end, so the player has to be switched first for the calls
    // below to reach drive n. Both ways through the loop switch back to the drive that was
    // current.
    player_->SelectDrive(n);
    QString line;
    if (cdrom.CanReadAudio() == 0) {
      line = fmt(8003, {dev(device)});
    } else {
      player_->LockDrive(true);
      CInsertAudioCdDlg insert(device, cdrom, profile, progress_);
      if (insert.WaitForAudioCd() == 1) {
        progress_->repaint();
        progress_->ShowProgressBar(true);
        std::uint32_t rate = 0;
        // The same entry that sets the shortest track the search prefers also limits how much is
        // read, so a track that meets the wish is long enough for the full measurement.
        const auto blocks = std::uint16_t(profile("TestTrackLength", 9000));
        if (ExtractionTest(
                cdrom, insert.track.start, insert.track.length, blocks, [this] { return env_.now(); }, rate,
                [this](int p) { progress_->SetProgress(p); }) != 0) {
          line = fmt(8003, {dev(device)});
        } else {
          ++extracted;
          // A drive that was read counts as extracted even without a rate, but only a real rate is
          // stored, so a rate of 0 does not replace an earlier value. The cap keeps the number
          // within a signed int.
          if (rate != 0) {
            (void)platform::Profile().WriteProfileInt("AudioXferRate", device,
                                                      int(std::min<std::uint32_t>(rate, 0x7FFFFFFF)));
            line = fmt(8002, {dev(device), QString::number(rate)});
          } else {
            line = fmt(8087, {dev(device)});
          }
        }
        progress_->ShowProgressBar(false);
      } else {
        // The user cancelled the insert-disc dialog: the drive gets its own line but is not
        // counted as extracted.
        line = fmt(8022, {dev(device)});
      }
      LogText(line);
      results.AddDrive(line);
      // The lock is released while drive n is still selected; after the switch back the call would
      // concern another drive.
      player_->LockDrive(false);
      player_->SelectDrive(current);
      continue;
    }
    LogText(line);
    results.AddDrive(line);
    player_->SelectDrive(current);
  }
  progress_->SetStatus({}, true);
  progress_->hide();
  // Cancelling keeps the drive the loop restored. The range check also rejects an index such as
  // -1, which would otherwise ask for drive 0.
  if (results.DoModal() == ui::IDOK && results.selectedIndex >= 0 && results.selectedIndex < count) {
    const std::string device = player_->GetDriveLetter(results.selectedIndex + 1);
    // The choice is turned into a device name and looked up again by it, and that name is also
    // what the profile stores. Index 2, for example, stands for drive 3.
    for (int n = 1; n <= count; ++n)
      if (player_->GetDriveLetter(n) == device) {
        player_->SelectDrive(n);
        (void)platform::Profile().WriteProfileString("Settings", "CDROM_Drive", device);
        break;
      }
  }
  return extracted;
}

}  // namespace discforge::shell
