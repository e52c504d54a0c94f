/*
 * Holds the state the wizard pages share and steers which page is shown. Paths from the command
 * line and from drops take the same route: ClassifyPath sorts them, then OpenDiscDrive or
 * OpenImageFile prepares the page and GoToPage shows it. A timer refreshes the disc page when the
 * disc state changes. The player may be null, so the code that uses it tests it first.
 */
#include "apps/discdup/app/discdup_sheet.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "apps/discdup/core/registration.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "ui/core/message_box.h"
#include "ui/core/window_timer.h"

namespace discdup::app {

using wizard::kIdBack;
using wizard::kIdNext;

CDiscdup::CDiscdup(DiscdupServices services, CommandLine commandLine)
    : CHalvaneWizard(129, nullptr, 0),
      services_(std::move(services)),
      commandLine_(std::move(commandLine)),
      first_(new CFirstPage),
      source_(new CSelectSourcePage),
      image_(new CImageFilePage),
      disc_(new CDiscSelectPage),
      redbook_(new CDiscRedbookPage),
      device_(new CDevSelectPage),
      simulation_(new CSimulationPage),
      final_(new CFinalPage) {
  // The order of these calls sets the page indices, so it must agree with constants such as
  // kPageDisc and kPageImage that GoToPage receives.
  AddPage(first_, 0xC2);
  AddPage(source_, 0xC2);
  AddPage(image_, 0xC2);
  AddPage(disc_, 0xC2);
  AddPage(redbook_, 0xC2);
  AddPage(device_, 0xC2);
  AddPage(simulation_, 0xCA);
  AddPage(final_, 0xCA);

  // The title database: "CD Database"/"Path", else the default in the data folder.
  const std::string database =
      platform::RegistryKey(platform::Hive::currentUser, std::string(kProductKey) + "\\CD Database").getString("Path");
  player_ = std::make_unique<CDPlayer>(services_.backend, [](unsigned id) { ui::AfxMessageBox(id, ui::MB_OK); });
  if (player_->CreateCdromBackend(database)) {
    const std::string drive =
        platform::RegistryKey(platform::Hive::currentUser, std::string(kProductKey) + "\\Settings")
            .getString("CDROM_Drive");
    // With no stored drive the player's own selection stands, and a stored one that cannot be
    // selected is ignored.
    if (!drive.empty()) (void)player_->SelectDriveByLetter(drive);
  } else {
    ui::AfxMessageBox(146, ui::MB_ICONSTOP);
    // The wizard goes on without a player: no poll is started and no path counts as a drive, but
    // image files can still be opened.
    player_.reset();
  }
  // A value that is not a 4-byte DWORD reads as the default.
  const platform::RegistryKey settings(platform::Hive::localMachine, kDuplicationKey);
  // With nothing stored, a faster reader is not required, while safe copies are enforced.
  requireFasterReader = settings.getDword("RequireFasterReader", 0) != 0;
  enforceSafeCopies = settings.getDword("EnforceSafeCopies", 1) != 0;
}

CDiscdup::~CDiscdup() {
  // The timer's callback captures this, so it must be gone before the object is.
  ui::windowTimers().kill(this, kPollTimer);
  ReleaseDiscforge();
}

void CDiscdup::done(int result) {
  ui::windowTimers().kill(this, kPollTimer);
  ReleaseDiscforge();
  CHalvaneWizard::done(result);
}

ReadServices CDiscdup::readServices(SpeedTestView* view) const {
  ReadServices r;
  r.clock = services_.clock;
  r.view = view;
  r.message = [](unsigned id) { ui::AfxMessageBox(id, ui::MB_ICONEXCLAMATION); };
  return r;
}

// Mode 1 copies a disc and mode 0 writes an image file, as OnFinish uses them. Only mode 1 shows
// the copy group; another value leaves the group as it was.
void CDiscdup::SetMode(int mode) {
  mode_ = mode;
  if (mode == 0 || mode == 1) device_->ShowCopyGroup(mode == 1);
}

bool CDiscdup::IsReaderTooSlow() const {
  SpeedRules r;
  r.readerSpeed = readerSpeed;
  r.requireFasterReader = requireFasterReader;
  return discdup::IsReaderTooSlow(r);
}

bool CDiscdup::IsSpeedAllowed(int code) const {
  // The values are matched by position, so they must follow the member order of SpeedRules.
  SpeedRules r{readerSpeed, requireFasterReader, enforceSafeCopies, mode_, directCopy};
  return discdup::IsSpeedAllowed(r, code);
}

bool CDiscdup::OnInitDialog() {
  if (!CHalvaneWizard::OnInitDialog()) return false;
  // Without an owner it opens in the middle of the screen, as every dialog does.
  setAcceptDrops(true);
  if (player_) ui::windowTimers().set(this, kPollTimer, kPollPeriodMs, [this] { OnTimer(); });
  if (!commandLine_.whole.empty()) {
    if (commandLine_.window) move(commandLine_.window->first, commandLine_.window->second);
    // The disc page comes first and a path may then move on: with an image file that passes its
    // check, the wizard ends on the image page.
    if (commandLine_.discToDisc) GoToPage(kPageDisc);
    const std::string& whole = commandLine_.whole;
    switch (ClassifyPath(whole, [this](const std::string& p) { return !DriveOfPath(p).empty(); })) {
      case PathKind::cdromDrive: OpenDiscDrive(whole); break;
      case PathKind::imageFile: OpenImageFile(QString::fromStdString(whole)); break;
      case PathKind::none: break;
    }
  }
  return true;
}

// Returns the player's own name for the drive, even when the path given was a mount point. Without
// a player or a match the result is empty, which callers read as "not a drive".
std::string CDiscdup::DriveOfPath(const std::string& path) {
  if (!player_ || path.empty()) return {};
  // Drives are numbered from 1, so the count itself is a valid number.
  for (int n = 1; n <= player_->GetDriveCount(); ++n) {
    const std::string name = player_->GetDriveLetter(n);
    if (name.empty()) continue;
    if (name == path) return name;
    // The mount point of the drive's disc names the drive too.
    std::filesystem::path mounted;
    if (name.rfind("sim:", 0) == 0) {
      if (scsi::mountedFolder(name, mounted) && !mounted.empty() && mounted == std::filesystem::path(path)) return name;
    } else {
      platform::VolumeInfo info;
      // The path must be the mount point itself. For a disc mounted at /media/cd, the folder
      // /media/cd/music has the same source but does not name the drive.
      if (platform::volumeInfo(path, info) && info.source == name && info.mountPoint == std::filesystem::path(path))
        return name;
    }
  }
  return {};
}

void CDiscdup::OpenDiscDrive(const std::string& path) {
  if (!player_) return;
  // The path may be a mount point, while the player selects by drive name, so it is translated
  // first.
  const std::string drive = DriveOfPath(path);
  if (drive.empty()) return;
  (void)player_->SelectDriveByLetter(drive);
  const bool loaded = player_->UpdateDiscStatus(false);
  if (disc_->wasShown()) disc_->UpdateDiscInfo(loaded);
  GoToPage(kPageDisc);
}

void CDiscdup::OpenImageFile(const QString& path) {
  // A file that fails the check leaves the current page and the stored path unchanged.
  if (!image_->CheckImageFile(path)) return;
  image_->path = path;
  if (image_->wasShown()) image_->UpdateData(false);
  GoToPage(kPageImage);
}

// Jumps without the checks of a normal step: UpdateData(false) only writes members to controls, so
// the page being left is not validated. A jump to the current page just refreshes it.
void CDiscdup::GoToPage(int index) {
  wizard::CWizardPage* current = GetActivePage();
  if (index == GetActiveIndex()) {
    if (current && current->wasShown()) current->UpdateData(false);
    return;
  }
  if (current && current->wasShown()) current->UpdateData(false);
  if (!SetActivePage(index)) return;
  wizard::CWizardPage* page = GetPage(index);
  page->UpdateData(false);
  // The buttons are set here to suit the new page: Next is off on the last index or on a page that
  // calls itself last, Back is off on the first.
  if (QPushButton* next = button(kIdNext)) next->setEnabled(!(index == GetPageCount() - 1 || page->IsLastPage()));
  if (QPushButton* back = button(kIdBack)) back->setEnabled(index != 0);
}

void CDiscdup::OnTimer() {
  // No poll while a call to discforge waits.
  if (!player_ || busy() || GetActiveIndex() != kPageDisc || disc_->measuring()) return;
  const int state = player_->UpdateDiscStatus(true) ? 1 : 0;
  // Only a change between 0 and 1 refreshes the page, not every tick.
  if (state == lastDiscState) return;
  lastDiscState = state;
  if (disc_->wasShown()) disc_->UpdateDiscInfo(state == 1);
}

void CDiscdup::OpenDroppedPath(const std::vector<std::string>& paths) {
  raise();
  activateWindow();
  // Several paths bring the window forward but open nothing.
  if (paths.size() != 1) return;
  const std::string& p = paths.front();
  switch (ClassifyPath(p, [this](const std::string& s) { return !DriveOfPath(s).empty(); })) {
    case PathKind::cdromDrive: OpenDiscDrive(p); break;
    case PathKind::imageFile: OpenImageFile(QString::fromStdString(p)); break;
    case PathKind::none: break;
  }
}

std::string CDiscdup::acceptablePath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  // One URL exactly, and a local one; a drag of two files is refused even if both are images.
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const std::string p = urls.front().toLocalFile().toStdString();
  const auto isDrive = [this](const std::string& s) { return !DriveOfPath(s).empty(); };
  return ClassifyPath(p, isDrive) == PathKind::none ? std::string() : p;
}

void CDiscdup::dragEnterEvent(QDragEnterEvent* e) {
  // The answer is kept for the move events, which arrive often and would otherwise look through
  // the drives each time.
  dragAccepted_ = !acceptablePath(e->mimeData()).empty();
  if (dragAccepted_) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void CDiscdup::dragMoveEvent(QDragMoveEvent* e) {
  if (dragAccepted_) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void CDiscdup::dragLeaveEvent(QDragLeaveEvent* e) {
  dragAccepted_ = false;
  e->accept();
}

void CDiscdup::dropEvent(QDropEvent* e) {
  std::vector<std::string> paths;
  if (e->mimeData() && e->mimeData()->hasUrls())
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
  // The drag is finished and answered before the path is opened and the page changes.
  dragAccepted_ = false;
  e->acceptProposedAction();
  OpenDroppedPath(paths);
}

}  // namespace discdup::app
