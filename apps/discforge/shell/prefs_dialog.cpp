/*
 * Runs the preferences sheet with its General, Disc creation and Audio pages, plus the message
 * boxes of the music cache. Each page copies its settings into members when built,
 * DoDataExchange() moves them between members and controls, and Apply() writes the members back to
 * the preference objects. OK goes through ApplyPages(), which applies the pages in order, stops at
 * the first that refuses and saves only when all have agreed. A page that refuses puts the stored
 * value back in the member, so the user sees what is still in force.
 */
#include "apps/discforge/shell/prefs_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "apps/discforge/recording_ui/drive_rate_dlg.h"
#include "model/preferences/registry_key.h"
#include "model/preferences/shell_texts.h"
#include "model/preferences/temp_dir.h"
#include "platform/core/profile.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

namespace {

// Gives a control its numeric id as object name. Ids are unique only within a page: 1050 is the
// simulation box on Disc creation and the cache box on Audio, so look a control up from its page
// and not from the sheet.
template <class W>
W* named(W* w, unsigned id) {
  w->setObjectName(QString::number(id));
  return w;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Uses the beep of the environment when there is one; a null environment is allowed here.
void beepWith(const PrefsEnvironment* env) {
  if (env && env->beep)
    env->beep();
  else
    QApplication::beep();
}

// The folder picker, starting in `start`; "" when cancelled.
QString pickFolder(const QString& start) {
  ui::FileDialogRequest request;
  request.folder = true;
  request.caption = ui::loadString(195);
  request.fileName = start;
  request.help = true;
  return ui::fileDialogs()->getFileName(request);
}

// The folder part of a file path; the root stays "/".
std::string folderOf(const std::string& path) {
  // "/data/music.db" gives "/data" and "/music.db" gives "/". A path without a slash comes back
  // whole.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts a little-endian value together byte by byte, so the result does not depend on the machine:
// the bytes 10 27 00 00 (hex) give 10000. Data that is not exactly four bytes long gives 0.
std::uint32_t dwordOf(const std::vector<std::uint8_t>& data, std::uint32_t size) {
  if (size != 4 || data.size() < 4) return 0;
  return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
         std::uint32_t(data[3]) << 24;
}

// A DWORD of an open key; false when missing or of another type.
bool queryDword(preferences::CRegistryKey& key, const char* name, std::uint32_t& out) {
  std::vector<std::uint8_t> data;
  std::uint32_t size = 0, type = 0;
  // `out` is written only on success, so a caller's starting value survives a missing entry.
  if (!key.QueryValue(name, data, &size, &type) || type != platform::REG_DWORD || size != 4) return false;
  out = dwordOf(data, size);
  return true;
}

QCheckBox* check(unsigned id, const char* caption, QWidget* parent) {
  return named(new QCheckBox(QString::fromUtf8(caption), parent), id);
}

QPushButton* prefsButton(unsigned id, const char* caption, QWidget* parent) {
  return named(new QPushButton(QString::fromUtf8(caption), parent), id);
}

}  // namespace

// The key that has one subkey for each tested drive. The separators are backslashes, as in the
// Windows registry, even though the drive paths on these pages use "/".
std::string TransferRateTestsKey() {
  return "SOFTWARE\\" + std::string(preferences::shellText(140)) + "\\Halvane Discforge\\Transfer Rate Tests";
}

// ---- music-cache prompts

namespace {
// The message id also serves as the help id. `buttonTexts` goes by button position, so callers put
// empty strings before the one button they rename.
int showBox(int messageId, const std::string& text, const QString& caption, unsigned flags,
            const QStringList& buttonTexts = {}) {
  ui::MessageBoxRequest request;
  request.text = q(text);
  request.caption = caption;
  request.flags = flags;
  request.stringId = request.helpId = unsigned(messageId);
  request.buttonTexts = buttonTexts;
  return ui::messageBoxes()->show(request);
}
const QString kCachePrefsCaption = QStringLiteral("Music Cache Preferences");
const QString kEditCache = QStringLiteral("Edit Music Cache...");
}  // namespace

// With a cache editor at hand, the Cancel button of the box is renamed to "Edit Music Cache...",
// so IDCANCEL here means "open the editor" and not "give up". Without an editor it is a plain OK
// box.
void QtMusicCachePrompts::ShowMusicCacheWarning(int messageId, const std::string& text) {
  if (!editCache_) {
    showBox(messageId, text, kCachePrefsCaption, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    return;
  }
  if (showBox(messageId, text, kCachePrefsCaption, ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION, {QString(), kEditCache}) ==
      ui::IDCANCEL)
    editCache_();
}

// Returns 1 for Yes and 0 for No. As in the warning, Cancel is the renamed editor button; after
// the editor closes the same question is asked again, so the loop ends only with a Yes or a No.
int QtMusicCachePrompts::AskMusicCacheQuestion(int messageId, const std::string& text) {
  if (!editCache_)
    return showBox(messageId, text, kCachePrefsCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES ? 1 : 0;
  for (;;) {
    const int answer = showBox(messageId, text, kCachePrefsCaption, ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION,
                               {QString(), QString(), kEditCache});
    if (answer != ui::IDCANCEL) return answer == ui::IDYES ? 1 : 0;
    // The question stands while the user looks into the cache.
    editCache_();
  }
}

// The sound comes before the box, because showing the box waits for the user.
void QtMusicCachePrompts::ShowMessage(int messageId, const std::string& text, bool beep) {
  if (beep) {
    if (beep_)
      beep_();
    else
      QApplication::beep();
  }
  showBox(messageId, text, ui::loadString(57344), ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

// ---- General

CPrefsStartupPage::CPrefsStartupPage(preferences::CGeneralPreferences* prefs, PrefsEnvironment* env)
    : CPropertyPage(1537, QStringLiteral("General")), prefs_(prefs), env_(env) {
  // The page works on copies. The preference object stays as it is until Apply(), so leaving the
  // sheet without OK changes nothing on this page.
  showSplash_ = prefs->ShowSplashWindow;
  openWizard_ = prefs->ShowDiscWizard;
  showToolTips_ = prefs->ShowToolTips;
  showCueCards_ = prefs->ShowCueCards;
  // The member is the index of the radio button and so runs opposite to the preference: a set
  // ShowWizardOnFileNew gives 0 (open the wizard), a cleared one gives 1 (empty layout). Apply()
  // turns it back.
  newLayout_ = prefs->ShowWizardOnFileNew ? 0 : 1;

  auto* v = new QVBoxLayout(this);
  auto* startup = new QGroupBox(QStringLiteral("Startup"), this);
  auto* sv = new QVBoxLayout(startup);
  sv->addWidget(splash_ = check(1082, "Show Startup Window", startup));
  sv->addWidget(wizard_ = check(1081, "Open Disc Wizard", startup));
  auto* fresh = new QGroupBox(QStringLiteral("New CD Layout"), this);
  auto* fv = new QVBoxLayout(fresh);
  fv->addWidget(newWizard_ = named(new QRadioButton(QStringLiteral("Open Disc Wizard"), fresh), 1209));
  fv->addWidget(newEmpty_ = named(new QRadioButton(QStringLiteral("Create an empty CD Layout"), fresh), 1210));
  v->addWidget(startup);
  v->addWidget(fresh);
  v->addWidget(toolTips_ = check(1084, "Show ToolTips", this));
  v->addWidget(cueCards_ = check(1085, "Show Cue Cards", this));
  v->addStretch();
  // `clicked` comes only from the user and not from setChecked(), so loading the controls does not
  // mark the page as modified.
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{splash_, wizard_, newWizard_, newEmpty_, toolTips_, cueCards_})
    connect(b, &QAbstractButton::clicked, this, [this] { SetModified(); });
}

bool CPrefsStartupPage::OnInitDialog() { return CPropertyPage::OnInitDialog(); }

void CPrefsStartupPage::DoDataExchange(ui::CDataExchange& dx) {
  dx.Check(splash_, showSplash_);
  dx.Check(wizard_, openWizard_);
  dx.Check(toolTips_, showToolTips_);
  dx.Check(cueCards_, showCueCards_);
  // The flag gives the direction: true reads the controls into the members, false shows the
  // members. The two radio buttons share one index, so they are handled by hand.
  if (dx.m_bSaveAndValidate) {
    newLayout_ = newEmpty_->isChecked() ? 1 : 0;
  } else {
    newWizard_->setChecked(newLayout_ == 0);
    newEmpty_->setChecked(newLayout_ == 1);
  }
}

// Writes only to the preference object in memory; ApplyPages() saves it once every page has
// agreed.
bool CPrefsStartupPage::Apply() {
  prefs_->ShowSplashWindow = showSplash_;
  prefs_->ShowDiscWizard = openWizard_;
  prefs_->ShowToolTips = showToolTips_;
  prefs_->ShowCueCards = showCueCards_;
  prefs_->ShowWizardOnFileNew = newLayout_ == 0 ? 1 : 0;
  return true;
}

// Reads the preference and not the member, so it has to run after Apply().
void CPrefsStartupPage::BringCueCardsInLine() {
  if (env_ && env_->cueCards) env_->cueCards(prefs_->ShowCueCards != 0);
}

// ---- Disc creation

CDiscPrefs::CDiscPrefs(preferences::CDiscCreationPrefs* prefs, PrefsEnvironment* env)
    : CPropertyPage(168, QStringLiteral("Disc creation")), prefs_(prefs), env_(env) {
  // Copies the settings, as on the General page; the controls made below get them through
  // DoDataExchange().
  tempPath_ = q(prefs->GetTempPath());
  useSystemTemp_ = prefs->GetUseWindowsTempPath();
  useLog_ = prefs->GetUseLogFile();
  logName_ = q(prefs->GetLogFileName());
  simulate_ = prefs->SimulateByDefault;
  limit_ = prefs->LimitTempSpace;
  sizeMB_ = int(prefs->TempSpaceLimitInMB);

  auto* v = new QVBoxLayout(this);
  auto* temp = new QGroupBox(QStringLiteral("Temporary files"), this);
  auto* tv = new QVBoxLayout(temp);
  auto* row = new QHBoxLayout;
  auto* tempLabel = new QLabel(QStringLiteral("P&ath:"), temp);
  row->addWidget(tempLabel);
  row->addWidget(tempEdit_ = named(new QLineEdit(temp), 1079), 1);
  tempLabel->setBuddy(tempEdit_);
  row->addWidget(tempBrowse_ = prefsButton(1080, "Browse...", temp));
  tv->addLayout(row);
  tv->addWidget(systemTemp_ = check(1051, "Use the system's temporary directory", temp));
  auto* limitRow = new QHBoxLayout;
  limitRow->addWidget(limitBox_ = check(1206, "Limit temp space usage", temp));
  limitRow->addWidget(sizeEdit_ = named(new QLineEdit(temp), 1205));
  limitRow->addWidget(new QLabel(QStringLiteral("MB"), temp));
  limitRow->addStretch();
  tv->addLayout(limitRow);
  v->addWidget(temp);

  auto* log = new QGroupBox(QStringLiteral("Error log"), this);
  auto* lv = new QVBoxLayout(log);
  lv->addWidget(logBox_ = check(2194, "Enable error logging", log));
  auto* logRow = new QHBoxLayout;
  auto* logLabel = new QLabel(QStringLiteral("Pa&th:"), log);
  logRow->addWidget(logLabel);
  logRow->addWidget(logEdit_ = named(new QLineEdit(log), 1182), 1);
  logLabel->setBuddy(logEdit_);
  logRow->addWidget(logBrowse_ = prefsButton(2195, "&Browse...", log));
  lv->addLayout(logRow);
  v->addWidget(log);
  v->addWidget(simulateBox_ = check(1050, "Simulate recording by default", this));

  auto* drives = new QGroupBox(QStringLiteral("Removable / Remote drives"), this);
  auto* dv = new QHBoxLayout(drives);
  auto* driveLabel = new QLabel(QStringLiteral("&Drive:"), drives);
  dv->addWidget(driveLabel);
  dv->addWidget(drives_ = named(new QComboBox(drives), 1207), 1);
  driveLabel->setBuddy(drives_);
  dv->addWidget(properties_ = prefsButton(1208, "&Properties", drives));
  v->addWidget(drives);
  v->addStretch();

  connect(tempBrowse_, &QPushButton::clicked, this, [this] { OnBrowseTemp(); });
  connect(logBrowse_, &QPushButton::clicked, this, [this] { OnBrowseLog(); });
  connect(systemTemp_, &QCheckBox::clicked, this, [this] { OnUseSystemTemp(); });
  connect(properties_, &QPushButton::clicked, this, [this] { OnProperties(); });
  // These two boxes also switch other fields on and off, so the enabling is worked out again
  // before the page is marked as modified.
  for (QCheckBox* b : {limitBox_, logBox_})
    connect(b, &QCheckBox::clicked, this, [this] {
      updateEnabling();
      SetModified();
    });
  connect(simulateBox_, &QCheckBox::clicked, this, [this] { SetModified(); });
  // `textEdited` fires for typing but not for setText(), which is why the browse handlers call
  // SetModified() themselves.
  for (QLineEdit* e : {tempEdit_, sizeEdit_, logEdit_})
    connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(drives_, &QComboBox::activated, this, [this] { SetModified(); });
}

bool CDiscPrefs::OnInitDialog() {
  const bool ok = CPropertyPage::OnInitDialog();
  preferences::CRegistryKey tests;
  std::uint32_t count = 0;
  // Without the key of the transfer rate tests the list stays empty, and updateEnabling() then
  // turns the Properties button off.
  if (tests.Open(platform::Hive::currentUser, TransferRateTestsKey()) && tests.QueryInfo(&count, nullptr)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string name;
      if (tests.EnumSubKey(name, nullptr) <= 0) break;
      preferences::CRegistryKey drive;
      std::uint32_t caching = 0;
      // Lists only drives whose caching entry is a DWORD of 0 or 1; a drive with a missing or
      // other value is left out.
      if (drive.OpenSubKey(tests, name) && queryDword(drive, "Enable Caching", caching) && caching <= 1)
        drives_->addItem(q(name));
    }
  }
  // The index can be set only now that the list has its entries. It is cut to the last one, so 3
  // with two drives becomes 1, and an empty list gets -1.
  drives_->setCurrentIndex(drives_->count() ? std::min(driveIndex_, drives_->count() - 1) : -1);
  updateEnabling();
  return ok;
}

// Works everything out from the boxes and the drive list and keeps no state, so it can be called
// at any time, and must be after each change to one of them.
void CDiscPrefs::updateEnabling() {
  const bool custom = !systemTemp_->isChecked();
  tempEdit_->setEnabled(custom);
  tempBrowse_->setEnabled(custom);
  logEdit_->setEnabled(logBox_->isChecked());
  logBrowse_->setEnabled(logBox_->isChecked());
  sizeEdit_->setEnabled(limitBox_->isChecked());
  properties_->setEnabled(drives_->count() > 0);
}

void CDiscPrefs::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(tempEdit_, tempPath_);
  dx.Check(systemTemp_, useSystemTemp_);
  dx.Check(limitBox_, limit_);
  dx.Text(sizeEdit_, sizeMB_);
  // Checks the number that the line above has just read, so it has to follow it; the limit may be
  // 0 to 4095 MB.
  dx.MinMax(sizeEdit_, sizeMB_, 0, 4095);
  dx.Check(logBox_, useLog_);
  dx.Text(logEdit_, logName_);
  dx.Check(simulateBox_, simulate_);
  dx.CBIndex(drives_, driveIndex_);
}

void CDiscPrefs::OnBrowseTemp() {
  const QString chosen = pickFolder(tempEdit_->text());
  if (chosen.isEmpty()) return;
  tempEdit_->setText(chosen);
  SetModified();
}

void CDiscPrefs::OnBrowseLog() {
  ui::FileDialogRequest request;
  request.save = true;
  request.caption = ui::loadString(1168);
  // The table's "name|pattern|...||" form; Qt takes the patterns from the names.
  const QStringList parts = ui::loadString(1169).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList names;
  // Goes in steps of two because names and patterns alternate. A string such as "Logs
  // (*.log)|*.log|All (*)|*||" has four parts, of which 0 and 2 are joined with ";;" for Qt. A
  // last name without a pattern is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
  request.filter = names.join(QStringLiteral(";;"));
  request.fileName = logEdit_->text();
  const QString chosen = ui::fileDialogs()->getFileName(request);
  if (chosen.isEmpty()) return;
  logEdit_->setText(chosen);
  SetModified();
}

// Ticking the box shows the system's directory in the field. Clearing it leaves that text in place
// as a starting point, now open to editing.
void CDiscPrefs::OnUseSystemTemp() {
  updateEnabling();
  if (systemTemp_->isChecked()) tempEdit_->setText(q(preferences::GetWindowsTempDir()));
  SetModified();
}

void CDiscPrefs::OnProperties() {
  const int index = drives_->currentIndex();
  if (index < 0) return;
  const std::string name = drives_->itemText(index).toStdString();
  preferences::CRegistryKey drive;
  if (!drive.Open(platform::Hive::currentUser, TransferRateTestsKey() + "\\" + name)) return;
  std::uint32_t rate = 0, smallRate = 0, caching = 0;
  // All three entries must be there and be DWORDs; otherwise no dialog opens.
  if (!queryDword(drive, "Rate", rate) || !queryDword(drive, "Small Files Rate", smallRate) ||
      !queryDword(drive, "Enable Caching", caching))
    return;
  recording::ui::CDriveRateDlg dlg(this);
  // The dialog and the drive type query get the path with a slash at the end: "/media/zip" becomes
  // "/media/zip/".
  const std::string path = name.back() == '/' ? name : name + "/";
  dlg.SetDrive(path, rate, smallRate, int(caching), env_->volumes->driveType(path));
  dlg.DoModal();
  const std::uint32_t value = std::uint32_t(dlg.caching);
  (void)drive.SetValue("Enable Caching", &value, 4, platform::REG_DWORD);
}

bool CDiscPrefs::Apply() {
  bool accepted = true;
  prefs_->SetUseWindowsTempPathFlag(useSystemTemp_);
  const std::string path = tempPath_.toStdString();
  bool pathAccepted = true;
  // A path the user left alone is not set again, so it is not checked again either and Disc Info
  // is not refreshed.
  if (path != prefs_->GetTempPath()) {
    const std::uint16_t r = prefs_->SetTempDir(path);
    if (r == preferences::kTempDirOk) {
      if (env_->refreshDiscInfo) env_->refreshDiscInfo();
    } else {
      // The message depends on the reason and on where the path came from: a missing directory
      // gives 192 for the system's one and 194 for the user's own, any other refusal 191 or 193.
      const unsigned id =
          r == preferences::kTempDirMissing ? (useSystemTemp_ ? 192u : 194u) : (useSystemTemp_ ? 191u : 193u);
      ui::messageBox(id, {tempPath_}, ui::MB_ICONEXCLAMATION);
      // Goes back to the path still in force, so the field does not keep showing the refused one.
      tempPath_ = q(prefs_->GetTempPath());
      pathAccepted = accepted = false;
    }
  }
  prefs_->LimitTempSpace = limit_;
  prefs_->TempSpaceLimitInMB = std::uint32_t(sizeMB_);
  if (env_->stopWorker) env_->stopWorker();
  // The log and simulation settings wait for an accepted path, while the temp space limit above is
  // written either way.
  if (pathAccepted) {
    prefs_->SetUseLogFile(useLog_);
    if (!prefs_->SetLogFileName(logName_.toStdString())) {
      ui::messageBox(226, {logName_}, ui::MB_ICONEXCLAMATION);
      logName_ = q(prefs_->GetLogFileName());
      accepted = false;
    }
    prefs_->SimulateByDefault = simulate_;
  }
  // Shows the restored values. A page that was never opened has nothing on screen to bring up to
  // date.
  if (!accepted && wasShown()) {
    UpdateData(false);
    updateEnabling();
  }
  return accepted;
}

// ---- Audio

CAudioPrefs::CAudioPrefs(preferences::CAudioPreferences* prefs, PrefsEnvironment* env)
    : CPropertyPage(169, QStringLiteral("Audio")), prefs_(prefs), env_(env) {
  // The page shows and edits only the folder of the database; the file name is added again in
  // Apply().
  databaseDir_ = q(folderOf(prefs->GetDatabasePath()));
  cacheEnabled_ = prefs->GetMusicCacheEnabled();
  cachePath_ = q(prefs->GetMusicCachePath());
  sizeMB_ = prefs->GetMusicCacheSizeMB();
  // Keeps the last text that was all digits, which sizeEdited() puts back when something else is
  // typed.
  sizeText_ = QString::number(sizeMB_);

  auto* v = new QVBoxLayout(this);
  auto* database = new QGroupBox(QStringLiteral("Music database"), this);
  auto* dbRow = new QHBoxLayout(database);
  auto* databaseLabel = new QLabel(QStringLiteral("&Path:"), database);
  dbRow->addWidget(databaseLabel);
  dbRow->addWidget(databaseEdit_ = named(new QLineEdit(database), 1081), 1);
  databaseLabel->setBuddy(databaseEdit_);
  dbRow->addWidget(databaseBrowse_ = prefsButton(1082, "&Browse...", database));
  v->addWidget(database);

  auto* cache = new QGroupBox(QStringLiteral("Music cache"), this);
  auto* cv = new QVBoxLayout(cache);
  cv->addWidget(enableBox_ = check(1050, "Enable Music Cache", cache));
  auto* sizeRow = new QHBoxLayout;
  auto* sizeLabel = new QLabel(QStringLiteral("&Size:"), cache);
  sizeRow->addWidget(sizeLabel);
  sizeRow->addWidget(sizeEdit_ = named(new QLineEdit(cache), 1110));
  sizeLabel->setBuddy(sizeEdit_);
  sizeRow->addWidget(new QLabel(QStringLiteral("MB"), cache));
  sizeRow->addStretch();
  sizeRow->addWidget(contents_ = prefsButton(1201, "&Contents...", cache));
  cv->addLayout(sizeRow);
  auto* pathRow = new QHBoxLayout;
  auto* cacheLabel = new QLabel(QStringLiteral("P&ath:"), cache);
  pathRow->addWidget(cacheLabel);
  pathRow->addWidget(cacheEdit_ = named(new QLineEdit(cache), 1108), 1);
  cacheLabel->setBuddy(cacheEdit_);
  pathRow->addWidget(cacheBrowse_ = prefsButton(1104, "B&rowse...", cache));
  cv->addLayout(pathRow);
  v->addWidget(cache);

  auto* reader = new QGroupBox(QStringLiteral("CD-ROM reader"), this);
  auto* rRow = new QHBoxLayout(reader);
  rRow->addWidget(readerLabel_ = named(new QLabel(QStringLiteral("No CD-ROM drive"), reader), 1203), 1);
  rRow->addWidget(change_ = prefsButton(1204, "Cha&nge...", reader));
  v->addWidget(reader);
  v->addStretch();

  connect(enableBox_, &QCheckBox::clicked, this, [this] {
    updateEnabling();
    SetModified();
  });
  connect(sizeEdit_, &QLineEdit::textEdited, this, [this](const QString& text) { sizeEdited(text); });
  for (QLineEdit* e : {databaseEdit_, cacheEdit_}) connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
  connect(databaseBrowse_, &QPushButton::clicked, this, [this] { OnBrowseDatabase(); });
  connect(cacheBrowse_, &QPushButton::clicked, this, [this] { OnBrowseCache(); });
  connect(contents_, &QPushButton::clicked, this, [this] { OnContents(); });
  connect(change_, &QPushButton::clicked, this, [this] { OnChangeReader(); });
}

bool CAudioPrefs::OnInitDialog() {
  // Until this is set Apply() does nothing, so a page the user never opened changes no audio
  // setting.
  initialised_ = true;
  const std::vector<std::string> drives = env_->readers ? env_->readers->Drives() : std::vector<std::string>{};
  // The index counts from 0 and is -1 without drives. `startReader_` keeps the first value so that
  // Apply() can tell whether the user chose another reader. The text is set before the base call
  // because DoDataExchange() shows it.
  reader_ = startReader_ = drives.empty() ? -1 : env_->readers->CurrentDrive();
  if (reader_ >= 0 && std::size_t(reader_) < drives.size())
    readerText_ = q(drives[std::size_t(reader_)]);  // drives go by device name
  readerLabel_->setEnabled(!drives.empty());
  // With a single drive there is nothing to choose between.
  change_->setEnabled(drives.size() > 1);
  const bool ok = CPropertyPage::OnInitDialog();
  updateEnabling();
  return ok;
}

void CAudioPrefs::updateEnabling() {
  const bool on = enableBox_->isChecked();
  sizeEdit_->setEnabled(on);
  cacheEdit_->setEnabled(on);
  cacheBrowse_->setEnabled(on);
  // The contents button also needs a cache window to open, not just an enabled cache.
  contents_->setEnabled(on && env_->cacheControl);
}

void CAudioPrefs::sizeEdited(const QString& text) {
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      beepWith(env_);
      // Takes back an edit that brought in anything but digits. Typing "a" between the digits of
      // "12" gives "1a2" with the cursor at 2; the text returns to "12" and the cursor to 1.
      // setText() does not send textEdited, so this handler is not entered again.
      const int at = std::max(0, sizeEdit_->cursorPosition() - 1);
      sizeEdit_->setText(sizeText_);
      sizeEdit_->setCursorPosition(std::min(at, int(sizeText_.size())));
      return;
    }
  }
  // An empty field is accepted while typing; it is read as 0 and turned down by Validate() if the
  // cache is on.
  sizeText_ = text;
  SetModified();
}

void CAudioPrefs::DoDataExchange(ui::CDataExchange& dx) {
  dx.Text(databaseEdit_, databaseDir_);
  dx.Check(enableBox_, cacheEnabled_);
  dx.Text(cacheEdit_, cachePath_);
  if (dx.m_bSaveAndValidate) {
    sizeText_ = sizeEdit_->text();
    bool ok = false;
    const qulonglong n = sizeText_.toULongLong(&ok);
    // Text that is no number, or too big for 64 bits, becomes 0, and anything above 32 bits is cut
    // to the largest 32-bit value: 5000000000 gives 4294967295. Validate() refuses both ends, so
    // neither wraps round to a size that looks valid.
    sizeMB_ = ok ? std::uint32_t(std::min<qulonglong>(n, 0xFFFFFFFFu)) : 0;
  } else {
    sizeText_ = QString::number(sizeMB_);
    sizeEdit_->setText(sizeText_);
    readerLabel_->setText(readerText_.isEmpty() ? QStringLiteral("No CD-ROM drive") : readerText_);
  }
}

// Checks the members and not the controls, so UpdateData(true) has to come first. With the cache
// off, its size and path are not looked at, and a bad value there does not hold the user on the
// page.
bool CAudioPrefs::Validate() {
  if (!cacheEnabled_) return true;
  if (sizeMB_ < 1 || sizeMB_ > 4095) {
    ui::AfxMessageBox(257, ui::MB_ICONEXCLAMATION);
    sizeEdit_->setFocus();
    return false;
  }
  // Only a check: moving the cache (and discarding its entries) waits for Apply.
  if (prefs_->CheckMusicCachePath(cachePath_.toStdString(), false) != preferences::kCacheOk) {
    cacheEdit_->setFocus();
    return false;
  }
  return true;
}

// The order matters: the controls are read first, then the values just read are checked.
bool CAudioPrefs::OnKillActive() { return UpdateData(true) && Validate(); }

// OnContents() passes false to put only the cache settings in force and leave the database and the
// reader alone.
bool CAudioPrefs::Apply(bool withReaderAndDatabase) {
  if (!initialised_) return true;
  if (!Validate()) return false;
  bool accepted = true;
  prefs_->SetMusicCacheEnabled(cacheEnabled_);
  if (cacheEnabled_) {
    // The path goes first, and the size is set only if the path was taken. Whichever is refused
    // returns to its stored value.
    if (prefs_->SetMusicCachePath(cachePath_.toStdString(), false, false) != preferences::kCacheOk) {
      cachePath_ = q(prefs_->GetMusicCachePath());
      accepted = false;
    } else if (prefs_->SetMusicCacheSize(sizeMB_, false, false) != preferences::kCacheOk) {
      sizeMB_ = prefs_->GetMusicCacheSizeMB();
      accepted = false;
    }
  }
  // Only a folder the user changed is set: the stored path may name its file otherwise than the
  // default name the page would put beside the folder.
  if (accepted && withReaderAndDatabase && databaseDir_ != q(folderOf(prefs_->GetDatabasePath()))) {
    std::string dir = databaseDir_.toStdString();
    // Makes sure of exactly one slash before the file name from string 236, also for the root
    // folder.
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    // Kept for two uses: to restore the folder after a refusal, and to show message 203 only if
    // the stored path really changed.
    const std::string old = prefs_->GetDatabasePath();
    if (!prefs_->SetDatabasePath(dir + ui::loadString(236).toStdString())) {
      ui::messageBox(227, {databaseDir_}, ui::MB_ICONINFORMATION);
      databaseDir_ = q(folderOf(old));
      accepted = false;
    } else if (prefs_->GetDatabasePath() != old) {
      ui::AfxMessageBox(203, ui::MB_ICONINFORMATION);
    }
  }
  if (accepted && withReaderAndDatabase && env_->readers && reader_ >= 0 && reader_ != startReader_) {
    // SelectDrive() counts from 1 while the page counts from 0, so the first drive goes in as 1.
    // Moving `startReader_` along keeps a later Apply() from selecting the same drive again.
    env_->readers->SelectDrive(reader_ + 1);
    startReader_ = reader_;
  }
  if (!accepted) UpdateData(false);
  return accepted;
}

// The cache window has to see the settings now on the page, so they are applied and saved for as
// long as it runs. Afterwards the copy taken before Apply() is put back and saved, and the user's
// edits remain on the page, still waiting for OK.
void CAudioPrefs::OnContents() {
  if (!env_->cacheControl) return;
  ui::AfxMessageBox(243, ui::MB_ICONINFORMATION);
  if (!UpdateData(true)) return;
  const preferences::CAudioPreferences saved(*prefs_);
  if (!Apply(false)) return;
  prefs_->Save();
  env_->cacheControl->Run(this);
  *prefs_ = saved;
  prefs_->Save();
}

void CAudioPrefs::OnChangeReader() {
  if (!env_->readers) return;
  const int chosen = env_->readers->ChooseDrive(this, reader_);
  const std::vector<std::string> drives = env_->readers->Drives();
  // A negative or out-of-range answer leaves the reader as it was. A new choice is only noted and
  // shown here; Apply() selects it.
  if (chosen < 0 || std::size_t(chosen) >= drives.size()) return;
  reader_ = chosen;
  readerText_ = q(drives[std::size_t(chosen)]);
  readerLabel_->setText(readerText_);
  SetModified();
}

void CAudioPrefs::OnBrowseDatabase() {
  const QString chosen = pickFolder(databaseEdit_->text());
  if (chosen.isEmpty()) return;
  databaseEdit_->setText(chosen);
  SetModified();
}

void CAudioPrefs::OnBrowseCache() {
  const QString chosen = pickFolder(cacheEdit_->text());
  if (chosen.isEmpty()) return;
  cacheEdit_->setText(chosen);
  SetModified();
}

// ---- the sheet

CPrefsDlg::CPrefsDlg(preferences::CGlobalPreferences* prefs, PrefsEnvironment* env, unsigned captionId, QWidget* parent,
                     int firstPage)
    : CPropertySheet(ui::loadString(captionId), parent, firstPage), prefs_(prefs) {
  // The pages keep pointers into `prefs`, so it must outlive the sheet. The order in which they
  // are added must match the page numbers that ApplyPages() returns.
  general_ = new CPrefsStartupPage(&prefs->GetGeneralPreferences(), env);
  disc_ = new CDiscPrefs(&prefs->GetDiscCreationPrefs(), env);
  audio_ = new CAudioPrefs(&prefs->GetAudioPreferences(), env);
  AddPage(general_);
  AddPage(disc_);
  AddPage(audio_);
}

bool CPrefsDlg::OnInitDialog() {
  const bool ok = CPropertySheet::OnInitDialog();
  // Takes the Apply button away, so changes go in through OK.
  applyButton()->hide();
  return ok;
}

// Returns 0 when everything was applied, otherwise the number of the refusing page counted from 1,
// so that the first page can be told from success.
int CPrefsDlg::ApplyPages() {
  // The active page has not been left yet, so its controls are read and checked here before any
  // page is applied.
  if (ui::CPropertyPage* active = GetActivePage(); active && !active->OnKillActive()) return GetActiveIndex() + 1;
  // A refusal returns at once: later pages are not applied and SaveAll() is not reached, though
  // pages already applied keep their new values in memory.
  if (!general_->Apply()) return 1;
  if (!disc_->Apply()) return 2;
  if (!audio_->Apply()) return 3;
  prefs_->SaveAll();
  // The views read the choice from the profile, so the cards follow only once it is saved.
  general_->BringCueCardsInLine();
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->SetModified(false);
  return 0;
}

bool CPrefsDlg::OnApplyNow() {
  const int refused = ApplyPages();
  if (refused) {
    // Brings the refusing page forward; 3 for Audio becomes index 2.
    SetActivePage(refused - 1);
    return false;
  }
  return true;
}

void CPrefsDlg::OnOK() {
  // The sheet stays open as long as a page refuses, so the user can correct the value.
  if (OnApplyNow()) EndDialog(ui::IDOK);
}

}  // namespace discforge::shell
