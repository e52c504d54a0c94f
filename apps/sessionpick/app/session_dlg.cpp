/*
 * Shows the sessions on a CD-ROM drive's disc and lets the user pick the one the drive presents.
 * Start has to succeed before the dialog is run: it finds the drives, settles on one, fills the
 * combo and lists the sessions. After that current_ names the drive in use; a drive change or
 * Refresh reads the disc through listSessions, and Change goes through the lister's Present. Both
 * lead to refreshRows, which copies the lister's state into the widgets, so the lister and not the
 * widgets holds the truth. Only Done stores the drive for the next run.
 */
#include "apps/sessionpick/app/session_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <array>

#include <filesystem>

#include "platform/core/registry.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "ui/core/dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace sessionpick::app {

// Has to run before the dialog is constructed, which already loads texts 15 and 18. The table is
// static because its address is handed over and used after this function returns.
void InstallSessionpickStrings() {
  static const ui::StringTable table{
      {1, "There are no CD-ROM drives managed by Halvane device drivers."},
      {3, "There is no disc inserted in the CD-ROM drive %1."},
      {4,
       "Halvane Session Selector cannot read the current disc.  Please make sure the disc is a valid "
       "multisession disc and try again."},
      {5, "Drive %1 Halvane driver"},
      {7,
       "The selected CD-ROM drive is not managed by a Halvane device driver. Halvane Session Selector will "
       "not work with this drive."},
      {12,
       "You have one or more CD-ROM drives which are not controlled by a Halvane CD-ROM device driver. As "
       "this utility works only with Halvane device drivers, only these drives will be available."},
      {14,
       "The Halvane Enhanced CD-ROM driver is not loaded.  Please start the Session Selector again.  If the problem "
       "persists, re-install the software."},
      {15, "Version %1"},
      {18, "Halvane Session Selector"},
      {19, "(NO LABEL)"},
      {20,
       "An error occurred while attempting to access the CD-ROM drive.  Please ensure that the CD-ROM drive "
       "is functioning properly and try again."},
      {57344, "Halvane Session Selector"},
  };
  ui::setStringTable(&table);
}

namespace {

// Also passed as a callback to the lister and to ChooseDrive, so they report by message number
// alone. The drive name fills %1 in texts that have one.
void showMessage(int id, const std::string& drive) {
  ui::messageBox(static_cast<unsigned>(id), {QString::fromStdString(drive)}, ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

QIcon bullet(bool marked) {
  QPixmap p(14, 13);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::black);
  g.setBrush(marked ? QColor(250, 0, 0) : QColor(250, 250, 250));
  // With the one-pixel pen the outline spans 0 to 13 across and 0 to 12 down, so it fits the 14 by
  // 13 pixmap uncut.
  g.drawEllipse(QRectF(0.5, 0.5, 12, 11));
  return QIcon(p);
}

}  // namespace

// Turns what the user gave, a drive name or the folder its disc is mounted on, into a name from
// the list. Returns an empty string when nothing matches.
std::string DriveOfPath(const std::string& path, const std::vector<std::string>& names) {
  // Trailing slashes go, so "/media/cd/" is compared as "/media/cd"; a lone "/" is kept.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (const std::string& n : names) {
    if (n == path) return n;
    std::filesystem::path mounted;
    if (n.rfind("sim:", 0) == 0) {
      // The check for an empty folder keeps a drive with nothing mounted from matching an empty
      // path.
      if (scsi::mountedFolder(n, mounted).isOk() && !mounted.empty() && mounted == std::filesystem::path(trimmed))
        return n;
    } else if (!trimmed.empty() && trimmed[0] == '/') {
      platform::VolumeInfo info;
      // Both must agree: the volume comes from this drive and the path is its mount point. A
      // folder further down the disc does not match.
      if (platform::volumeInfo(trimmed, info).isOk() && info.source == n && info.mountPoint == trimmed) return n;
    }
  }
  return {};
}

// Keeps a reference to the drive object, which must outlive the dialog. The widgets are created
// without a parent and get one from the layout.
CSessionSelectorDlg::CSessionSelectorDlg(cdrom::cCdromio& drive, std::string requested, QWidget* parent)
    : QDialog(parent), cd_(drive), requested_(std::move(requested)) {
  // Created before the signals are connected, since the check box handler uses it.
  lister_ = std::make_unique<SessionLister>(cd_, showMessage);
  setWindowTitle(ui::loadString(18));
  ::ui::SettleAtShow(*this);
  setObjectName("CDSESNDLG");
  auto* grid = new QGridLayout(this);
  auto* drives = new QLabel(tr("&Available CD-ROM drives:"));
  grid->addWidget(drives, 0, 0);
  combo_ = new QComboBox;
  drives->setBuddy(combo_);
  combo_->setObjectName("ctl_1006");
  grid->addWidget(combo_, 0, 1);
  list_ = new QListWidget;
  list_->setObjectName("ctl_1000");
  list_->setMinimumSize(360, 150);
  list_->setFont(QFont("Liberation Mono", 9));
  grid->addWidget(list_, 1, 0, 1, 2);
  auto* volumeLabel = new QLabel(tr("Current &volume ID:"));
  grid->addWidget(volumeLabel, 2, 0);
  volume_ = new QLineEdit;
  volumeLabel->setBuddy(volume_);
  volume_->setObjectName("ctl_1001");
  volume_->setReadOnly(true);
  grid->addWidget(volume_, 2, 1);
  trackSearch_ = new QCheckBox(tr("Perform track-based search"));
  trackSearch_->setObjectName("ctl_1002");
  grid->addWidget(trackSearch_, 3, 0, 1, 2);
  auto* version = new QLabel(ui::formatMessage(15, {QStringLiteral(DISCFORGE_VERSION)}));
  version->setObjectName("ctl_1003");
  grid->addWidget(version, 4, 0);
  auto* buttons = new QDialogButtonBox;
  QPushButton* done = buttons->addButton(tr("&Done"), QDialogButtonBox::AcceptRole);
  QPushButton* change = buttons->addButton(tr("&Change"), QDialogButtonBox::ActionRole);
  QPushButton* refresh = buttons->addButton(tr("&Refresh list"), QDialogButtonBox::ActionRole);
  QPushButton* help = buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
  done->setObjectName("ctl_1");
  change->setObjectName("ctl_1005");
  refresh->setObjectName("ctl_256");
  help->setObjectName("ctl_57669");
  grid->addWidget(buttons, 5, 0, 1, 2);
  connect(done, &QPushButton::clicked, this, &CSessionSelectorDlg::OnDone);
  connect(change, &QPushButton::clicked, this, &CSessionSelectorDlg::OnChange);
  connect(refresh, &QPushButton::clicked, this, &CSessionSelectorDlg::OnRefresh);
  ui::BindHelpButton(*help, *this);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OnChange(); });
  // Only records the choice; the list stays as it is until the next listing, by Refresh for
  // example.
  connect(trackSearch_, &QCheckBox::toggled, this, [this](bool on) { lister_->trackSearch = on; });
}

CSessionSelectorDlg::~CSessionSelectorDlg() = default;

// Returns false when the driver is not available or no drive could be chosen; the dialog should
// then not be run.
bool CSessionSelectorDlg::Start() {
  if (!cd_.IsAvailable()) {
    showMessage(14, {});
    return false;
  }
  std::uint16_t count = 0;
  cd_.CountDriverDrives(&count);
  std::vector<std::string> names;
  {
    std::array<std::uint8_t, 26> letters{};
    cd_.EnumDriverDrives(letters.data());
    // Bounded by the array as well as by the reported count, so a count above 26 cannot read past
    // the letters.
    for (std::size_t i = 0; i < count && i < letters.size(); ++i) names.push_back(cd_.NameOfLetter(letters[i]));
  }
  std::string requested = requested_;
  if (!requested.empty()) {
    // A request that matches no drive is passed on unchanged, leaving the decision to ChooseDrive.
    const std::string named = DriveOfPath(requested, names);
    if (!named.empty()) requested = named;
  }
  const DriveChoice choice = ChooseDrive(cd_, requested, showMessage);
  // The combo is filled from this list in the same order, so a combo index is also an index into
  // drives_.
  drives_ = choice.names;
  if (choice.current < 0) return false;
  // Filling the combo changes its index, which on a repeated Start would run OnDriveChange and
  // list the sessions an extra time.
  const QSignalBlocker block(combo_);
  combo_->clear();
  for (const std::string& n : drives_) combo_->addItem(ui::formatMessage(5, {QString::fromStdString(n)}));
  combo_->setCurrentIndex(choice.current);
  current_ = drives_[static_cast<std::size_t>(choice.current)];
  // The unique connection keeps a second Start from making each drive change run twice.
  connect(combo_, &QComboBox::currentIndexChanged, this, &CSessionSelectorDlg::OnDriveChange, Qt::UniqueConnection);
  listSessions();
  return true;
}

void CSessionSelectorDlg::listSessions() {
  // Enabled again first, because an earlier disc may have forced the track search and left the box
  // disabled.
  trackSearch_->setEnabled(true);
  const auto it = std::find(drives_.begin(), drives_.end(), current_);
  if (it == drives_.end()) return;
  const ui::CWaitCursor wait;
  // The lister takes a drive number counted from 1, so the first entry, index 0, is passed as 1.
  lister_->List(static_cast<int>(it - drives_.begin()) + 1, current_);
  if (lister_->forcedTrackSearch) trackSearch_->setEnabled(false);
  refreshRows();
}

// Redraws everything from the lister. Rows are added in session order and not sorted, so row i is
// session i, which OnChange relies on.
void CSessionSelectorDlg::refreshRows() {
  // The check box follows the lister here; without the block, setChecked would write back through
  // the toggled handler.
  const QSignalBlocker block(trackSearch_);
  trackSearch_->setChecked(lister_->trackSearch);
  list_->clear();
  const auto& sessions = lister_->sessions();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const Session& s = sessions[i];
    // Giving list_ as the parent both adds the item and hands over its ownership, so the pointer
    // is not needed afterwards.
    auto* item = new QListWidgetItem(bullet(s.presented),
                                     QString::fromStdString(" " + s.date + "  \t" + s.label.substr(0, 17)), list_);
    (void)item;
    if (s.presented) list_->setCurrentRow(static_cast<int>(i));
  }
  volume_->setText(QString::fromStdString(lister_->volumeId));
}

void CSessionSelectorDlg::OnChange() {
  const int row = list_->currentRow();
  // No row is current when the list is empty, and -1 must not be cast to an index.
  if (row < 0) return;
  const ui::CWaitCursor wait;
  lister_->Present(static_cast<std::size_t>(row));
  refreshRows();
}

void CSessionSelectorDlg::OnRefresh() { listSessions(); }

void CSessionSelectorDlg::OnDriveChange(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) return;
  // Compared before current_ is overwritten. A track search chosen or forced for one drive must
  // not carry over to another, while picking the same drive keeps it.
  if (drives_[static_cast<std::size_t>(index)] != current_) lister_->trackSearch = lister_->forcedTrackSearch = false;
  current_ = drives_[static_cast<std::size_t>(index)];
  listSessions();
}

// Stores the drive that main falls back on when none is given on the command line. A failure to
// write is ignored and the dialog closes anyway.
void CSessionSelectorDlg::OnDone() {
  platform::RegKey key;
  if (!current_.empty() && platform::RegKey::create(platform::Hive::currentUser, kSettingsKey, key))
    (void)key.setString(kDriveValue, current_);
  accept();
}

}  // namespace sessionpick::app
