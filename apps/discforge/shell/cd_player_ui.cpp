/*
 * Gives the CD player its windows: copying a track to a WAV file with progress, asking for a
 * certain disc, and choosing the reader drive. The copy and disc dialogs are modal and driven by
 * window timers: each tick asks the player for its state and closes the dialog when the work is
 * over or the right disc is in. The reader functions store the chosen drive in the profile, and
 * PlayerReaderService offers the same steps to callers that may have no player. Drive numbers
 * start at 1, list positions at 0.
 */
#include "apps/discforge/shell/cd_player_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "apps/discforge/shell/percent_bar.h"
#include "model/engine/audio_services.h"
#include "platform/core/profile.h"
#include "ui/core/strings.h"
#include "ui/core/window_timer.h"

namespace discforge::shell {

namespace {

constexpr unsigned kCopyTimer = 1, kInsertTimer = 2;

QString playerText(unsigned id, const QStringList& args = {}) {
  return ui::formatString(QString::fromStdString(audio::PlayerText(id)), args);
}

QLabel* label(QWidget* parent, int id, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::number(id));
  return l;
}

QPushButton* button(QWidget* parent, int id, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// The size is settled first because the move is worked out from it. A widget without a parent
// stays where it is.
void centre(QWidget* w) {
  w->adjustSize();
  const QWidget* over = w->parentWidget() ? w->parentWidget()->window() : nullptr;
  if (over) w->move(over->frameGeometry().center() - w->rect().center());
}

// Only a file the copy wrote goes: never a device.
void removeCopy(const std::string& path) {
  // symlink_status doesn't follow links, so a link at this path is left alone, and the error_code
  // overloads keep a failure from throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
}

}  // namespace

// ---- CDPlayerUI ----

CDPlayerUI::CDPlayerUI(ProfileInt profileInt, std::function<void(unsigned)> showMessage)
    : CDPlayer(std::move(profileInt), std::move(showMessage)) {
  SetMessageBox([](unsigned id, const std::string& text, unsigned style) {
    ui::MessageBoxRequest request;
    request.text = QString::fromStdString(text);
    request.caption = ui::loadString(57344);
    request.flags = style;
    request.stringId = id;
    return ui::messageBoxes()->show(request);
  });
}

// Returns 1 only when the copy dialog ends with OK. A missing backend, too little space, an
// extraction that doesn't begin and a cancelled copy all return 0, and the last also removes the
// partly written file.
std::uint16_t CDPlayerUI::CopyTrackToWave(int trackIndex, std::uint32_t offset, std::uint32_t count,
                                          const std::string& path, int beepFlag) {
  if (!backend()) {
    Message(136);
    return 0;
  }
  // 64 bits: a track's bytes and a volume's free space both pass 4 GB.
  const std::uint64_t required = std::uint64_t(count) * 2352 + 44;
  engine::VolumeFacts& volumes = engine::CurrentVolumeFacts();
  const std::string root = volumes.GetRoot(path);
  const std::uint64_t free = volumes.GetFreeBytes(root.empty() ? path : root);
  // Free space must exceed the need: an exact fit is refused too.
  if (!(free > required)) {
    Message(48, {root, std::to_string(required)}, ui::MB_ICONEXCLAMATION);
    return 0;
  }
  if (!BeginWaveExtraction(trackIndex, offset, count, path)) return 0;
  readsDone = 0;
  // trackIndex starts at 0 while FindTrack is given a track number starting at 1. A track that
  // isn't found leaves the name empty in the dialog.
  const int position = trackList.FindTrack(static_cast<unsigned>(trackIndex + 1));
  const QString track = position >= 0 ? QString::fromStdString(trackList.GetTrackName(position)) : QString();
  CCopyTrackDlg dlg(*this, QString::fromStdString(path), QString::fromStdString(trackList.GetArtist()),
                    QString::fromStdString(trackList.GetDiscTitle()), track, QApplication::activeWindow());
  const int result = dlg.DoModal();
  // Runs whether the copy finished or was cancelled, and before removeCopy touches the file.
  EndExtraction();
  if (result != ui::IDOK) {
    removeCopy(path);
    return 0;
  }
  if (beepFlag) beep ? beep() : QApplication::beep();
  return 1;
}

bool CDPlayerUI::CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                           const std::string& driveLetter) {
  // The base class looks first. The user is asked only if it fails and a backend exists, since
  // without one the dialog's polling could never find the disc.
  const bool there = CDPlayer::CheckDisc(signature, artist, title, driveLetter);
  if (there || !backend()) return there;
  beep ? beep() : QApplication::beep();
  CDiscInsertDlg dlg(*this, signature, QString::fromStdString(artist), QString::fromStdString(title),
                     QString::fromStdString(driveLetter), QApplication::activeWindow());
  return dlg.DoModal() == ui::IDOK;
}

// ---- Copying CD Track ----

CCopyTrackDlg::CCopyTrackDlg(audio::CDPlayer& player, const QString& path, const QString& artist, const QString& disc,
                             const QString& track, QWidget* parent)
    : CDialog(parent, 112), player_(player), trackName_(track), fileName_(path), artist_(artist), discName_(disc) {
  setWindowTitle(QStringLiteral("Copying CD Track"));
  auto* v = new QVBoxLayout(this);
  auto* source = new QGroupBox(QStringLiteral("Source CD"), this);
  auto* s = new QVBoxLayout(source);
  s->addWidget(label(source, 1006, artist_));
  s->addWidget(label(source, 1007, discName_));
  s->addWidget(label(source, 1010, trackName_));
  v->addWidget(source);
  auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
  auto* d = new QVBoxLayout(destination);
  d->addWidget(label(destination, 1011, fileName_));
  bar_ = new CPercentBar(destination);
  bar_->setObjectName(QStringLiteral("1038"));
  bar_->setMinimumSize(300, 20);
  d->addWidget(bar_);
  progressLabel_ = label(destination, 1036);
  d->addWidget(progressLabel_);
  v->addWidget(destination);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* cancel = button(this, ui::IDCANCEL, QStringLiteral("Cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  row->addWidget(cancel);
  row->addStretch();
  v->addLayout(row);
}

bool CCopyTrackDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  // The first figures show before the first tick.
  updateDisplay();
  centre(this);
  ui::windowTimers().set(this, kCopyTimer, 1000, [this] { OnTimer(); });
  return r;
}

void CCopyTrackDlg::OnTimer() {
  // The reading threads' messages wait for this thread whatever the tick does.
  player_.ServeRequests();
  // While the cancel question is open, or polling is on hold, the tick must not close the dialog.
  // A copy that ends meanwhile is noticed on the first tick after the hold is lifted.
  if (asking_ || player_.holdPolling) return;
  const int status = player_.GetExtractionStatus();
  if (status == 0) {
    updateDisplay();
    return;
  }
  ui::windowTimers().kill(this, kCopyTimer);
  // Status 0 means still running and was handled above. 2 and 3 count as cancelled, which makes
  // CopyTrackToWave delete the file; other values count as success.
  EndDialog(status == 2 || status == 3 ? ui::IDCANCEL : ui::IDOK);
}

void CCopyTrackDlg::updateDisplay() {
  // The read in progress is counted as done. With 100 blocks, 30 per read and 4 reads needed, the
  // first display shows 30 of 100 and 25 percent; after three finished reads, 120 is cut to 100
  // and the bar is full.
  const std::uint64_t reads = std::uint64_t(player_.readsDone) + 1;
  const std::uint64_t total = player_.extractBlocks;
  const std::uint64_t copied = std::min<std::uint64_t>(reads * std::uint64_t(player_.blocksPerRead), total);
  progress_ = playerText(82, {QString::number(copied), QString::number(total)});
  const std::uint64_t allReads = player_.readsNeeded;
  // The comparison also covers readsNeeded being 0, which would otherwise divide by zero.
  bar_->SetPercent(reads >= allReads ? 100 : static_cast<int>(reads * 100 / allReads));
  progressLabel_->setText(progress_);
}

void CCopyTrackDlg::OnCancel() {
  // Set before the question opens, so that ticks arriving meanwhile serve requests but don't end
  // the dialog underneath it.
  asking_ = 1;
  const int answer = player_.Message(89, {}, ui::MB_YESNO | ui::MB_ICONQUESTION);
  if (answer == ui::IDYES) {
    // The timer goes first, so no later tick can read the stopped extraction's status and end the
    // dialog a second time. Answering No leaves the copy and its timer running.
    ui::windowTimers().kill(this, kCopyTimer);
    player_.StopManager();
    EndDialog(ui::IDCANCEL);
  }
  asking_ = 0;
}

// ---- Disc Insert ----

CDiscInsertDlg::CDiscInsertDlg(audio::CDPlayer& player, std::uint32_t signature, const QString& artist,
                               const QString& title, const QString& drive, QWidget* parent)
    : CDialog(parent, 110), player_(player), signature_(signature), artist_(artist), title_(title), drive_(drive) {
  setWindowTitle(QStringLiteral("Disc Insert"));
  auto* v = new QVBoxLayout(this);
  texts_[0] = label(this, 1026, QStringLiteral("Please insert the following disc into Drive %c"));
  texts_[1] = label(this, 1027, QStringLiteral("Artist:  %s"));
  texts_[2] = label(this, 1028, QStringLiteral("Disc:   %s"));
  for (QLabel* l : texts_) {
    l->setWordWrap(true);
    l->setMinimumWidth(360);
    v->addWidget(l);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = button(this, ui::IDOK, QStringLiteral("OK"));
  QPushButton* cancel = button(this, ui::IDCANCEL, QStringLiteral("Cancel"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  row->addWidget(ok);
  row->addWidget(cancel);
  v->addLayout(row);
}

bool CDiscInsertDlg::OnInitDialog() {
  const bool r = CDialog::OnInitDialog();
  // Each control's own text is the format; the drive is a name, not a letter.
  texts_[0]->setText(texts_[0]->text().replace(QStringLiteral("%c"), drive_));
  texts_[1]->setText(texts_[1]->text().replace(QStringLiteral("%s"), artist_));
  texts_[2]->setText(texts_[2]->text().replace(QStringLiteral("%s"), title_));
  centre(this);
  ui::windowTimers().set(this, kInsertTimer, 400, [this] { OnTimer(); });
  return r;
}

// Returns 1 when the disc in the drive has the wanted signature; artist and title are only shown,
// not compared. If UpdateDiscStatus returns false, nothing is ejected. With `eject` set, a disc
// with another signature is stopped and ejected.
int CDiscInsertDlg::isWantedDisc(bool eject) {
  if (!player_.UpdateDiscStatus(false)) return 0;
  if (player_.trackList.GetDiscSignature() == signature_) return 1;
  if (eject) player_.StopAndEject();
  return 0;
}

void CDiscInsertDlg::OnTimer() {
  // The timer ejects a wrong disc so that the user can swap it. On a match, OnOK tests the disc
  // once more before closing.
  if (isWantedDisc(true) == 1) OnOK();
}

void CDiscInsertDlg::OnOK() {
  // Pressing OK without the wanted disc does nothing: the dialog stays open, the timer keeps
  // polling and the disc isn't ejected.
  if (isWantedDisc(false) != 1) return;
  ui::windowTimers().kill(this, kInsertTimer);
  EndDialog(ui::IDOK);
}

void CDiscInsertDlg::OnCancel() {
  ui::windowTimers().kill(this, kInsertTimer);
  EndDialog(ui::IDCANCEL);
}

// ---- CD-ROM Reader Setup ----

CCdromReaderSetupDlg::CCdromReaderSetupDlg(QWidget* parent) : CDialog(parent, 121) {
  setWindowTitle(QStringLiteral("CD-ROM Reader Setup"));
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(QStringLiteral("Select the CD-ROM drive to use for reading digital audio:"), this));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("1002"));
  combo_->setMinimumWidth(240);
  v->addWidget(combo_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* ok = button(this, ui::IDOK, QStringLiteral("OK"));
  QPushButton* cancel = button(this, ui::IDCANCEL, QStringLiteral("Cancel"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  row->addWidget(ok);
  row->addWidget(cancel);
  v->addLayout(row);
}

bool CCdromReaderSetupDlg::OnInitDialog() {
  // The combo is filled before the base class initialises the dialog, so the entry at
  // selectedIndex already exists by then.
  for (const QString& d : drives_) combo_->addItem(d);
  const bool r = CDialog::OnInitDialog();
  centre(this);
  return r;
}

void CCdromReaderSetupDlg::DoDataExchange(ui::CDataExchange& dx) { dx.CBIndex(combo_, selectedIndex); }

// Returns the chosen position starting at 0, or -1 when there are no drives or the dialog is
// cancelled. It selects nothing itself; callers add 1 and pass the result to SelectCdromReader.
int RunCdromReaderSetup(audio::CDPlayer& player, QWidget* parent, int current) {
  const int count = player.GetDriveCount();
  if (count <= 0) return -1;
  CCdromReaderSetupDlg dlg(parent);
  for (int n = 1; n <= count; ++n) dlg.AddDrive(playerText(134, {QString::fromStdString(player.GetDriveLetter(n))}));
  // With three drives, a current position of 5 becomes 2 and -1 becomes 0, so the dialog opens on
  // an existing entry.
  dlg.selectedIndex = std::clamp(current, 0, count - 1);
  if (dlg.DoModal() != ui::IDOK || dlg.selectedIndex < 0 || dlg.selectedIndex >= count) return -1;
  return dlg.selectedIndex;
}

// `number` starts at 1. The profile keeps the drive's name rather than its number, and a failed
// write is ignored: the player still uses the new drive.
void SelectCdromReader(audio::CDPlayer& player, int number) {
  const std::string name = player.GetDriveLetter(number);
  player.SelectDrive(number);
  (void)platform::Profile().WriteProfileString("Settings", "CDROM_Drive", name);
}

bool ChooseCdromReader(audio::CDPlayer& player, QWidget* parent) {
  // Turns the drive number into a list position: drive 3 becomes 2, and a number below 1 becomes
  // 0.
  const int chosen = RunCdromReaderSetup(player, parent, std::max(player.GetCurrentDrive(), 1) - 1);
  if (chosen < 0) return false;
  SelectCdromReader(player, chosen + 1);
  return true;
}

std::vector<std::string> PlayerReaderService::Drives() const {
  std::vector<std::string> drives;
  // player_ is a callback asked afresh on each call; if it is unset or returns null, the list is
  // empty.
  audio::CDPlayer* player = player_ ? player_() : nullptr;
  const int count = player ? player->GetDriveCount() : 0;
  for (int n = 1; n <= count; ++n) drives.push_back(player->GetDriveLetter(n));
  return drives;
}

int PlayerReaderService::CurrentDrive() const {
  audio::CDPlayer* player = player_ ? player_() : nullptr;
  const int count = player ? player->GetDriveCount() : 0;
  if (count <= 0) return -1;
  // Clamping before subtracting keeps the result in the list: with three drives, 0 gives position
  // 0 and 5 gives position 2.
  return std::clamp(player->GetCurrentDrive(), 1, count) - 1;
}

// Only asks, and returns a position starting at 0 or -1. SelectDrive makes the change and takes a
// number starting at 1.
int PlayerReaderService::ChooseDrive(QWidget* parent, int current) {
  audio::CDPlayer* player = player_ ? player_() : nullptr;
  return player ? RunCdromReaderSetup(*player, parent, current) : -1;
}

void PlayerReaderService::SelectDrive(int number) {
  if (audio::CDPlayer* player = player_ ? player_() : nullptr) SelectCdromReader(*player, number);
}

}  // namespace discforge::shell
