#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/commands/command_ids.h"
#include "model/engine/ui_requests.h"

#include "apps/discforge/recording_ui/progress_runner.h"
#include "apps/discforge/recording_ui/session_import_ui.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include <QApplication>
#include <QCoreApplication>

#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <filesystem>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "apps/discforge/audioview/music_cache_dlg.h"
#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/dataview/order_view.h"
#include "apps/discforge/dataview/priority_dialogs.h"
#include "apps/discforge/recording_ui/system_tests.h"
#include "apps/discforge/shell/about_dlg.h"
#include "apps/discforge/shell/auto_insert.h"
#include "apps/discforge/shell/cd_player_ui.h"
#include "apps/discforge/shell/cdrom_check.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/disc_copy_services.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/percent_bar.h"
#include "apps/discforge/shell/picture_wnd.h"
#include "apps/discforge/shell/prefs_dialog.h"
#include "apps/discforge/shell/program_host.h"
#include "apps/discforge/shell/recording_services.h"
#include "apps/discforge/shell/registration.h"
#include "apps/discforge/shell/shell_strings.h"
#include "apps/discforge/shell/splash_wnd.h"
#include "apps/discforge/shell/sys_colors.h"
#include "apps/discforge/shell/sys_utils.h"
#include "apps/discforge/shell/vbt_services.h"
#include "formats/media/wave_out.h"
#include "formats/riff/riff_file.h"
#include "formats/riff/stream.h"
#include "model/audio/player_startup.h"
#include "model/document/background_worker.h"
#include "model/engine/audio_services.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/track_resource.h"
#include "model/engine/vbt.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/global_preferences.h"
#include "model/preferences/music_cache.h"
#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/profile_store.h"
#include "model/preferences/temp_dir.h"
#include "model/preferences/volume_info.h"
#include "model/recording/cdrom_autorun.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/mpeg_server_client.h"
#include "platform/core/files.h"
#include "platform/core/registry.h"
#include "platform/core/unique_fd.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/devices.h"
#include "ui/core/clock.h"
#include "ui/core/dialog.h"
#include "ui/core/enable_window.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/idle.h"
#include "ui/core/message_box.h"
#include "ui/core/print_setup.h"
#include "ui/core/recent_files.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"
#include "ui/fsgensheets/property_sheets.h"

namespace discforge::shell {

namespace {

constexpr std::uint32_t kRefreshPeriodMs = 300000;
constexpr const char* kMachineProductKey = "SOFTWARE\\Halvane Corp\\Halvane Discforge";

// The product key under both roots, then the company key where nothing else is left in it.
void removeRegistryKeys() {
  for (platform::Hive hive : {platform::Hive::currentUser, platform::Hive::localMachine}) {
    (void)platform::deleteKeyTree(hive, "Software\\Halvane Corp\\Halvane Discforge");
    platform::RegKey company;
    std::size_t subKeys = 0, values = 0;
    if (platform::RegKey::open(hive, "Software\\Halvane Corp", company).isOk() &&
        company.queryInfo(subKeys, values).isOk() && subKeys == 0 && values == 0)
      (void)platform::deleteKey(hive, "Software\\Halvane Corp");
  }
}

// A switch is a whole argument, "/NAME" or "-NAME" in any case: paths begin with "/" here, so a
// layout in a folder named like a switch must not register or unregister anything.
bool containsSwitch(const QStringList& args, const char* name) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a.size() > 1 && (a[0] == u'/' || a[0] == u'-') &&
        QStringView(a).mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

// "year_month_day" as written by the reminder: three numbers, else no date.
bool parseReminderDate(const std::string& text, std::time_t& out) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%d_%d_%d", &y, &m, &d) != 3) return false;
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return false;
  out = t;
  return true;
}

// A disc image file holds the RIFF forms 'imag', 'disc' and 'ofs ', in this order. Opened as a
// regular file only: a FIFO or a device named on the command line is refused, never waited on.
bool isDiscImageFile(const std::string& path) {
  platform::UniqueFd fd;
  if (!platform::openRegularFile(path, O_RDONLY, fd)) return false;
  riff::RiffFile file(std::make_unique<riff::FileStream>(fd.release(), false, true, path));
  for (riff::FourCC type : {riff::fourcc("imag"), riff::fourcc("disc"), riff::fourcc("ofs ")})
    if (!file.descend(riff::Find{riff::kRiff, type}) || !file.ascend()) return false;
  return true;
}

// "Music Cache Control" over the application's cache (none while it has no folder).
class CacheControl : public MusicCacheControlService {
 public:
  explicit CacheControl(std::function<preferences::CMusicCache*()> cache, const preferences::ProfileStore* profile)
      : cache_(std::move(cache)), profile_(profile) {}
  void Run(QWidget* parent) override {
    preferences::CMusicCache* cache = cache_();
    audioview::CMusicCacheDlg dlg(cache && cache->IsOpen() ? cache : nullptr, profile_, parent);
    dlg.DoModal();
  }

 private:
  std::function<preferences::CMusicCache*()> cache_;
  const preferences::ProfileStore* profile_;
};

}  // namespace

CCDWriterApp::CCDWriterApp(QStringList arguments, std::unique_ptr<preferences::ProfileStore> profile)
    : args_(std::move(arguments)), profile_(std::move(profile)) {
  if (!profile_) profile_ = std::make_unique<preferences::RegistryProfileStore>();
  prefsEnv_ = std::make_unique<PrefsEnvironment>();
  cacheControl_ = std::make_unique<CacheControl>([this] { return musicCache_.get(); }, profile_.get());
  prefsEnv_->cacheControl = cacheControl_.get();
  readers_ = std::make_unique<PlayerReaderService>([this] { return cdPlayer_.get(); });
  prefsEnv_->readers = readers_.get();
  lastRefresh_ = ui::tickCount();
  bindCommands();
}

CCDWriterApp::~CCDWriterApp() {
  idle_.reset();
  splash_.reset();
  if (vbt_) vbt_->StopThread();
  frame_.reset();
  doc_.reset();
  stopServices();
}

void CCDWriterApp::bindCommands() {
  onCommand(ID_APP_ABOUT, [this] {
    CAboutDlg about(frame_.get());
    about.DoModal();
  });
  onCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  onCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  onCommand(ID_FILE_PRINT_SETUP, [this] { ui::runPrintSetup(frame_.get()); });
  onCommand(ID_PREFERENCES, [this] { OnPreferences(); });
  onCommand(ID_SYSTEM_TESTS, [this] {
    recording::ui::SystemTestEnv env;
    env.mainWindow = frame_.get();
    env.profile = [this](const std::string& section, const std::string& entry, int def) {
      return profile_->getInt(section, entry, def);
    };
    if (tempFiles_) env.tempDir = tempFiles_->GetDirectory();
    if (recordingServices_) env.mediaCheck = recordingServices_->MediaCheck();
    env.cdromTest = [this](const recording::ui::SystemTestEnv& e) {
      return std::make_unique<CCdromTest>(e, cdPlayer_.get());
    };
    recording::ui::CSystemTestSet tests(env);
    tests.RunSystemTests(frame_.get());
    if (frame_) frame_->QWidget::update();
  });
  // Help Topics, and the Help buttons of the windows this application owns (the disc wizard's).
  for (unsigned id : {ui::kHelpTopicsCommand, 57669u}) ui::BindHelpTopics(*this, QStringLiteral("discforge"), id);
  // A window whose owner takes no Help (made before the main window) still reaches the section.
  ui::SetProgramHelpSection(QStringLiteral("discforge"));
  // Context Help (Shift+F1, the bars' "?"): the next click opens discforge's section.
  ui::BindContextHelp(*this, QStringLiteral("discforge"));
  onUpdate(ID_DISC_WIZARD, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_MUSIC_CACHE, [this] { cacheControl_->Run(frame_.get()); });
  onUpdate(ID_MUSIC_CACHE, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_SELECT_CDROM_READER, [this] {
    if (cdPlayer_) ChooseCdromReader(*cdPlayer_, frame_.get());
  });
  onUpdate(ID_SELECT_CDROM_READER,
           [this](ui::CCmdUI& cmd) { cmd.Enable(cdPlayer_ && cdPlayer_->backend() != nullptr); });
  onCommand(ID_APP_EXIT, [this] {
    if (frame_) frame_->close();
  });
  onUpdate(ID_APP_EXIT, [this](ui::CCmdUI& cmd) { cmd.Enable(!exitDisabled_); });
}

bool CCDWriterApp::startedForAutomation() const {
  return containsSwitch(args_, "Automation") || containsSwitch(args_, "Embedding");
}

namespace {
// Whether this process's /REGSERVER or /UNREGSERVER failed: its exit status is then 1.
bool registrationFailed = false;
}  // namespace

bool CCDWriterApp::registrationRun() const { return registrationRun_; }

bool CCDWriterApp::InitInstance() {
  ui::CWaitCursor wait;
  ui::setStringTable(&discforgeStrings());
  // The "Files" page of the priority sheet writes sizes as the rest of the program does.
  dataview::CPriorityInfoPage::setSizeFormatter([](std::int64_t n) { return FormatSignedByteSize(n); });
  audioview::CMusicCacheDlg::setByteSizeFormatter([](std::uint64_t n) { return FormatByteSize(n); });
  try {
    return startUp();
  } catch (const std::exception&) {
    // Started for a client, nobody is there to read a box: the client gets 11048 (main.cpp).
    if (!startedForAutomation()) ui::AfxMessageBox(225, ui::MB_ICONEXCLAMATION);
    return false;
  }
}

bool CCDWriterApp::startUp() {
  // Registration ends the program whatever else the command line says; "/REGSERVER" first.
  if (containsSwitch(args_, "REGSERVER")) {
    registrationRun_ = true;
    QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty() && !args_.isEmpty()) program = args_[0];
    platform::Result r = RegisterDocumentTypes(program.toStdString(), registrationDataHome());
    if (!r)
      std::fprintf(stderr, "discforge: registration failed: %s\n", r.message().c_str());
    else
      (void)platform::RecordRemoval(RegistrationRecord(program.toStdString(), registrationDataHome()));
    registrationFailed = !r;
    // The session bus starts a document server for each client that creates a document, and the
    // encoding server, beside this program, for vcdforge and the CD Plus jackets.
    const std::filesystem::path self = std::filesystem::absolute(program.toStdString());
    if (!platform::automation::RegisterDBusService(kDocumentProgId, self, {"-Automation"})) {
      std::fprintf(stderr, "discforge: the automation server could not be registered in %s\n",
                   platform::automation::ServiceFolder().c_str());
      registrationFailed = true;
    }
    const std::filesystem::path encoder = self.parent_path() / "mpegserver";
    std::error_code ec;
    if (!std::filesystem::exists(encoder, ec)) {
      std::fprintf(stderr, "discforge: the encoding server %s is missing; it was not registered\n", encoder.c_str());
      registrationFailed = true;
    } else if (!platform::automation::RegisterDBusService(platform::automation::kMpegServerProgId, encoder)) {
      std::fprintf(stderr, "discforge: the encoding server could not be registered in %s\n",
                   platform::automation::ServiceFolder().c_str());
      registrationFailed = true;
    }
    platform::automation::ReloadSessionBusServices();
    return false;
  }
  if (containsSwitch(args_, "UNREGSERVER")) {
    registrationRun_ = true;
    removeRegistryKeys();
    std::vector<std::string> kept;
    platform::Result r = UnregisterDocumentTypes(registrationDataHome(), &kept);
    if (!r) std::fprintf(stderr, "discforge: unregistration failed: %s\n", r.message().c_str());
    registrationFailed = !r;
    if (!platform::automation::UnregisterDBusService(kDocumentProgId, &kept) ||
        !platform::automation::UnregisterDBusService(platform::automation::kMpegServerProgId, &kept))
      registrationFailed = true;
    for (const std::string& line : kept) std::fprintf(stderr, "discforge: %s\n", line.c_str());
    platform::automation::ReloadSessionBusServices();
    return false;
  }

  // The libraries' host first: databases and sessions read the profile from their first moment.
  host_ = std::make_unique<ProgramHost>(*profile_);
  host_->Install();
  // The generators know nothing of the user interface; they open their sheets through these.
  fsgen::sheets::installPropertySheetRunners();

  common::IntlSettings intl = common::IntlSettings::fromLocale();
  setDecimalSeparator(intl.sDecimal.empty() ? '.' : intl.sDecimal[0]);
  intl_ = std::make_unique<common::CIntlFormats>(intl);

  ui::CRecentFileList::Storage storage;
  storage.read = [this](const std::string& entry) {
    return profile_->getString(ui::CRecentFileList::kSection, entry, "");
  };
  storage.write = [this](const std::string& entry, const std::string& value) {
    (void)profile_->writeString(ui::CRecentFileList::kSection, entry, value);
  };
  storage.erase = [this](const std::string& entry) {
    if (profile_->has(ui::CRecentFileList::kSection, entry))
      (void)profile_->erase(ui::CRecentFileList::kSection, entry);
  };
  recentFiles_ = std::make_unique<ui::CRecentFileList>(std::move(storage), 4);
  recentFiles_->ReadList();
  recentFiles_->BindCommands(*this, [this](const QString& path) { return OpenDocumentFile(path); });

  seedRegistry();
  // The session bus starts the encoding server of the CD Plus jackets from the program folder.
  {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !std::filesystem::exists(platform::automation::ServiceFolder() / "Clipserve.Document.service"))
      platform::automation::RegisterDBusService(platform::automation::kMpegServerProgId,
                                                self.parent_path() / "mpegserver");
  }
  // The simulated recorder and CD-ROM drive a first start lists; an installation's drives stay.
  if (const auto r = scsi::seedDevices(); !r.isOk())
    std::fprintf(stderr, "discforge: the simulated drives were not set up: %s\n", r.message().c_str());
  startCdPlayer();
  readFileSystemTable();
  engine::FileSystemBinding::InstallSessionFactory();
  clipboardFormats_ = {"CF_DISCFORGE_TRACKLIST", "CF_DISCFORGE_DATAVIEW", "CF_DISCFORGE_ORDERVIEW",
                       "CF_DISCFORGE_FAMILYLIST"};
  upgradeReminder();
  RebuildListBitmaps();
  // A previous run that ended while it had switched AutoRun off left a note: AutoRun goes back on.
  ::recording::RestoreCdromAutorunAtStart();
  setGlobalPercentFormat(ui::loadString(74));
  chooseTempDirectory();
  startServices();

  DocumentServices docServices;
  docServices.profile = profile_.get();
  docServices.worker = vbt_.get();
  docServices.watcher = watcher_.get();
  docServices.defaultFileSystemName = [this] { return defaultFileSystem_; };
  docServices.tempFiles = tempFiles_.get();
  docServices.addToRecentFiles = [this](const QString& path) { recentFiles_->Add(path); };
  docServices.creationPrefs = &prefs_->GetDiscCreationPrefs();
  docServices.mainWindow = [this]() -> QWidget* { return frame_.get(); };
  docServices.cdPlayer = [this] { return cdPlayer_.get(); };
  docServices.discCopy = copyServices_.get();
  docServices.recordingDialogs = {
      recording::ui::MakeProgressDialogRunner([this]() -> QWidget* { return frame_.get(); }),
      recordingServices_->TrackPreparation(), recordingServices_->MediaCheck()};
  doc_ = std::make_unique<CCDWriterDoc>(std::move(docServices));
  FrameServices services;
  services.profile = profile_.get();
  services.openDocument = [this](const QString& path) { OpenDocumentFile(path); };
  services.optimizing = [this] { return IsOptimizing(); };
  services.usableTempBytes = [this](int type) { return usableTempBytes(type); };
  services.appTarget = [this]() -> ui::CCmdTarget* { return this; };
  services.recentFiles = [this] { return recentFiles_.get(); };
  services.confirmDropMenu = [this](unsigned menuId, const QPoint& at) {
    QMenu menu(frame_.get());
    if (menuId == 6018) menu.setObjectName(QStringLiteral("_addfiles_"));
    QAction* add =
        menu.addAction(QString::fromUtf8(menuId == 160 ? "&Add Tracks to Layout" : "&Add Items to CD Layout"));
    menu.addAction(QStringLiteral("&Cancel"));
    menu.setDefaultAction(add);
    return dataview::CDataView::runPopup(menu, frame_->mapToGlobal(at)) == add;
  };
  frame_ = std::make_unique<CMainFrame>(*doc_, std::move(services));
  if (!frame_->create()) return false;
  frame_->orderView()->setIntlFormats(intl_.get());
  doc_->SetFrame(frame_.get());
  doc_->disc().SetMainWindow(frame_.get());
  importSession_ = std::make_unique<recording::ui::ImportSessionUi>([this]() -> QWidget* { return frame_.get(); },
                                                                    recordingServices_->MediaCheck());
  importSession_->Install();
  previewer_ = std::make_unique<audioview::PreviewWindowPreviewer>(frame_.get());
  doc_->SetTrackPreviewer(previewer_.get());
  if (!startedForAutomation()) checkSoundOutput();
  showSplash();

  for (int i = 1; i < args_.size(); ++i)
    if (!args_[i].startsWith('-')) {
      commandLineDocument_ = args_[i];
      break;
    }
  const bool opened = !commandLineDocument_.isEmpty() && OpenDocumentFile(commandLineDocument_);
  if (!opened) {
    doc_->OnNewDocument();
    doc_->UpdateAllViews(nullptr, 0);
  }
  // Started for automation: hidden until a client shows it, and nothing asks the user. The client
  // decides how long the program lives: a window of its own that closes (the progress of a
  // creation, a message) does not end it, although no other window is shown.
  if (startedForAutomation()) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    idle_ = std::make_unique<ui::IdleDriver>([this](long count) { return OnIdle(count); });
    started_ = true;
    return true;
  }
  frame_->show();
  // A start's message closed the splash already: the first-run actions follow it.
  if (splash()) {
    ui::EnableWindow(frame_.get(), false);
    splash_->raise();
  } else {
    runFirstRunActions();
  }
  idle_ = std::make_unique<ui::IdleDriver>([this](long count) { return OnIdle(count); });
  started_ = true;
  return true;
}

void CCDWriterApp::checkSoundOutput() {
  if (profile_->getInt("Settings", "bBypassMciTest", 0)) return;
  // The default output opened as every player opens it; only an output that is not there at all is
  // told, a busy one is not.
  std::unique_ptr<media::WaveSink> sink = media::MakeSink();
  const int rc = sink ? sink->Open(media::PcmFormat{}) : media::kMciErrOutputsUnsuitable;
  if (rc == 0)
    sink->Close();
  else if (rc == media::kMciErrOutputsUnsuitable)
    ui::AfxMessageBox(201, ui::MB_ICONSTOP);
}

void CCDWriterApp::seedRegistry() {
  // On an empty configuration root: what an installation writes, the two file-system generators
  // under the names layouts use. A machine key that exists is an installation and is left alone,
  // unless discforge has never run here: vcdforge's, pcdforge's and discdup's registrations make the
  // key too, and a first start after them would otherwise have no file systems at all.
  platform::RegistryKey product(platform::Hive::localMachine, kMachineProductKey);
  platform::RegistryKey fileSystems = product.subKey("Installable File Systems");
  const bool ranBefore = !profile_->getString("UpgInfo", "install", "").empty();
  if (fileSystems.exists() || (product.exists() && ranBefore)) return;
  const struct {
    const char* key;
    const char* dll;
    const char* name;
  } installed[] = {{"ISO9660", "isogen", "ISO 9660"}, {"Joliet", "joliet", "Joliet"}};
  for (const auto& fs : installed) {
    platform::RegistryKey k = fileSystems.subKey(fs.key);
    (void)k.setString("DllName", fs.dll);
    (void)k.setString("FileSystemName", fs.name);
  }
  const auto seeded = [&](const char* key) -> platform::RemovalKey {
    return {platform::Hive::localMachine, fileSystems.subKey(key).path(), {"DllName", "FileSystemName"}};
  };
  (void)platform::RecordRemoval({"discforge", {}, false, {}, {}, {seeded("ISO9660"), seeded("Joliet")}});
}

void CCDWriterApp::readFileSystemTable() {
  if (!fsgen::readInstalledFileSystems(fileSystems_).isOk()) {
    // Sessions then bind no file system, and each attempt repeats the message.
    engine::FileSystemBinding::SetInstalledFileSystems(std::nullopt);
    ui::AfxMessageBox(1359, ui::MB_ICONEXCLAMATION);
    return;
  }
  engine::FileSystemBinding::SetInstalledFileSystems(fileSystems_);
  defaultFileSystem_ = profile_->getString("File System Properties", "DefaultFileSystem", "");
  if (defaultFileSystem_.empty() && !fileSystems_.empty()) defaultFileSystem_ = fileSystems_.front().name;
}

void CCDWriterApp::upgradeReminder() {
  std::string install = profile_->getString("UpgInfo", "install", "");
  if (install.empty()) {
    char today[32];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y_%m_%d", std::localtime(&now));
    profile_->writeString("UpgInfo", "install", today);
    return;
  }
  std::time_t installed = 0, due = 0;
  if (!parseReminderDate(install, installed)) return;
  int delta = profile_->getInt("UpgInfo", "nInstallDelta", 60);
  int splashes = profile_->getInt("UpgInfo", "nSplashes", 0);
  if (!parseReminderDate(profile_->getString("UpgInfo", "UpgDate", ""), due)) return;
  std::time_t now = std::time(nullptr);
  if (now > due && now > installed + std::time_t(delta) * 86400 && splashes >= 1) {
    forceSplash_ = true;
    profile_->writeInt("UpgInfo", "nSplashes", splashes - 1);
    splashDurationMs_ = std::uint32_t(profile_->getInt("UpgInfo", "nSplashTime", 30)) * 1000;
  }
}

void CCDWriterApp::RebuildListBitmaps() {
  QWidget probe;
  SysColors c = SysColors::of(&probe);
  listBitmapWindow_ = LoadRemappedBitmap(107, {{qRgb(255, 0, 0), c.window}});
  listBitmapHighlight_ = LoadRemappedBitmap(107, {{qRgb(255, 0, 0), c.highlight}});
}

void CCDWriterApp::chooseTempDirectory() {
  std::string configured = profile_->getString("Settings", "TempDir", "");
  int useSystem = profile_->getInt("Settings", "bUseWindowsTempDir", 0);
  std::string dir = configured;
  if (dir.empty() || useSystem) {
    dir = preferences::GetWindowsTempDir();
    if (!useSystem) {
      useSystem = 1;
      profile_->writeInt("Settings", "bUseWindowsTempDir", 1);
    }
  }
  unsigned short check = CheckTempDir(dir, *profile_, preferences::SystemVolumes());
  if (check != preferences::kTempDirOk) {
    unsigned message = check == preferences::kTempDirDriveRefused ? 111u : (configured.empty() ? 204u : 97u);
    ui::messageBox(message, {QString::fromStdString(dir)}, ui::MB_ICONEXCLAMATION);
    // The user's temporary folder, unless that is the unusable one: then /tmp.
    dir = preferences::GetWindowsTempDir();
    if (CheckTempDir(dir, *profile_, preferences::SystemVolumes()) != preferences::kTempDirOk) dir = "/tmp";
    if (useSystem) profile_->writeInt("Settings", "bUseWindowsTempDir", 0);
  }
  tempDir_ = dir;
}

// The temporary-file folder, the preference records, the background worker and the directory
// watcher, in this order.
void CCDWriterApp::startServices() {
  tempFiles_ = std::make_unique<preferences::CNumberedFileDir>(tempDir_, "CDWO", "TMP");
  prefServices_.profile = profile_.get();
  prefServices_.tempFiles = tempFiles_.get();
  // An automation client's run leaves the user's cache settings and entries alone.
  const bool forClient = startedForAutomation();
  musicCache_ = std::make_unique<preferences::CMusicCache>(!forClient, *profile_);
  preferences::SetMusicCache(musicCache_.get());
  recordingServices_ = std::make_unique<RecordingServices>(musicCache_.get());
  cachePrompts_ = std::make_unique<QtMusicCachePrompts>(std::function<void()>{}, [this] {
    cacheControl_->Run(QApplication::activeWindow() ? QApplication::activeWindow() : frame_.get());
  });
  prefServices_.musicCache = musicCache_.get();
  prefServices_.prompts = cachePrompts_.get();
  {
    engine::AudioServices audio = engine::CurrentAudioServices();
    audio.cache = musicCache_.get();
    engine::SetAudioServices(audio);
  }
  prefs_ = std::make_unique<preferences::CGlobalPreferences>(prefServices_);
  watcher_ = std::make_unique<preferences::CFileWatcher>(*profile_);
  vbtServices_ = std::make_unique<VbtServices>(&prefs_->GetDiscCreationPrefs(), tempFiles_.get(), watcher_.get());
  // The engine's own temporary files (the layout databases' names, the track buffer) are numbered
  // in the same folder.
  host_->SetTempFiles(vbtServices_.get());
  vbt_ = std::make_unique<engine::CVbt>(vbtServices_.get());
  vbt_->SetQuestions(vbtServices_.get());
  vbtServices_->SetWorker(vbt_.get());
  fsgen::setUiRequests(vbtServices_.get());  // validation's questions, on this thread
  engine::FileSystemBinding::SetWorker(vbt_.get());
  workerControl_ = std::make_unique<discforge::document::VbtWorkerControl>(*vbt_);
  (void)watcher_->Start();
}

// The drives of the "devices" key on the simulated kernel's bus, then the player on them.
void CCDWriterApp::startCdPlayer() {
  media::InstallCdAudioOut();
  if (const auto r = nt::startStorage(); !r.isOk())
    std::fprintf(stderr, "discforge: the drives could not be brought up: %s\n", r.message().c_str());
  else
    storageStarted_ = true;
  cdPlayer_ = audio::CreateApplicationPlayer(
      [this](const std::string& section, const std::string& entry, int def) {
        return profile_->getInt(section, entry, def);
      },
      [this](const std::string& section, const std::string& entry, const std::string& def) {
        return profile_->getString(section, entry, def);
      },
      [](unsigned id) { ui::AfxMessageBox(id, ui::MB_ICONEXCLAMATION); },
      [](audio::CDPlayer::ProfileInt profileInt, std::function<void(unsigned)> showMessage) {
        return std::make_unique<CDPlayerUI>(std::move(profileInt), std::move(showMessage));
      });
  copyServices_ = std::make_unique<PlayerCopyServices>(*cdPlayer_);
}

void CCDWriterApp::stopCdPlayer() {
  copyServices_.reset();
  if (cdPlayer_) audio::ReleaseApplicationPlayer(*cdPlayer_);
  cdPlayer_.reset();
  if (storageStarted_) {
    // The drivers opened on demand (the player's, the recorder writer's) go before the devices
    // they sit on.
    for (const char* name : {"\\Driver\\cdromkern", "\\Driver\\cdrkern"})
      if (nt::DriverObject* d = nt::findDriver(name)) nt::unloadDriver(d);
    nt::stopStorage();
  }
  storageStarted_ = false;
}

void CCDWriterApp::stopServices() {
  stopCdPlayer();
  fsgen::setUiRequests(nullptr);
  workerControl_.reset();
  if (vbt_) {
    vbt_->StopThread();
    engine::FileSystemBinding::SetWorker(nullptr);
    vbt_.reset();  // serves a question still pending while it waits
  }
  if (vbtServices_) vbtServices_->SetWorker(nullptr);
  if (watcher_) watcher_->Stop();
  watcher_.reset();
  if (host_) host_->SetTempFiles(nullptr);
  vbtServices_.reset();
  prefs_.reset();
  if (musicCache_) {
    engine::AudioServices audio = engine::CurrentAudioServices();
    audio.cache = nullptr;
    engine::SetAudioServices(audio);
    preferences::SetMusicCache(nullptr);
  }
  prefServices_.musicCache = nullptr;
  prefServices_.prompts = nullptr;
  recordingServices_.reset();
  musicCache_.reset();
  cachePrompts_.reset();
  if (tempFiles_) {
    // Every file is tried; the ones that stay are named.
    if (platform::Result r = tempFiles_->ReleaseAll(); !r.isOk())
      std::fprintf(stderr, "discforge: temporary files left: %s\n", r.message().c_str());
  }
  tempFiles_.reset();
  engine::ClearNameMap();
  engine::SesnDescriptor::SetFileSystemFactory(nullptr);
  engine::FileSystemBinding::Reset();
  recentFiles_.reset();
  host_.reset();
}

CSplashWnd* CCDWriterApp::splash() const { return splash_ && splash_->IsShowing() ? splash_.get() : nullptr; }

void CCDWriterApp::showSplash() {
  // An automation client's run shows no window.
  if (startedForAutomation()) return;
  if (!forceSplash_ && profile_->getInt("Settings", "bShowSplash", 1) == 0) return;
  auto splash = std::make_unique<CSplashWnd>(*profile_);
  splash->SetUpgradeSplash(forceSplash_);
  splash->SetOnClick([this] {
    if (frame_) ui::EnableWindow(frame_.get(), true);
    runFirstRunActions();
  });
  splash->SetOnStepAside([this] {
    if (frame_) ui::EnableWindow(frame_.get(), true);
  });
  if (!splash->Create(frame_.get())) return;
  splash->show();
  splash->raise();
  splash_ = std::move(splash);
  splashStart_ = ui::tickCount();
}

void CCDWriterApp::closeSplash() {
  if (!splash()) return;
  splash_->DestroyWindow();
  if (frame_) {
    ui::EnableWindow(frame_.get(), true);
    frame_->QWidget::update();
  }
}

void CCDWriterApp::runFirstRunActions() {
  if (firstRunDone_) return;
  firstRunDone_ = true;
  CheckAutoInsertNotification();
  if (profile_->getInt("Settings", "bMustRunSysTest", 1)) {
    profile_->writeInt("Settings", "bMustRunSysTest", 0);
    if (ui::AfxMessageBox(167, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES && frame_)
      frame_->executeCommand(ID_SYSTEM_TESTS);
  }
  if (!imageAtStart_.isEmpty() && frame_)
    QTimer::singleShot(0, frame_.get(), [this, image = std::exchange(imageAtStart_, QString())] {
      if (doc_) doc_->CreateCDFromImage(image);
    });
  if (!commandLineDocument_.isEmpty() || profile_->getInt("Disc Wizard", "bLoadOnLaunch", 1) == 0) return;
  offerCdromReaderChoice();
  welcomeAtLaunch_ = true;
  if (frame_) frame_->postCommand(ID_DISC_WIZARD);
}

bool CCDWriterApp::takeWelcomeAtLaunch() {
  bool was = welcomeAtLaunch_;
  welcomeAtLaunch_ = false;
  return was;
}

bool CCDWriterApp::OnIdle(long count) {
  // The class library's part: the control bars on the first pass.
  if (count == 0 && frame_) frame_->idleUpdate();
  bool more = count < 1;
  std::uint32_t now = ui::tickCount();
  if (now - lastRefresh_ > kRefreshPeriodMs) {
    if (frame_ && frame_->GetActiveView() && doc_) {
      ui::CWaitCursor wait;
      doc_->RevalidateLayout();
    }
    lastRefresh_ = now;
  }
  if (splash()) {
    if (now - splashStart_ > splashDurationMs_) {
      closeSplash();
      runFirstRunActions();
    } else {
      more = true;
    }
  } else if (splash_ && !firstRunDone_ && started_ && !QApplication::activeModalWidget()) {
    // The splash stepped aside for a message once start-up was over.
    runFirstRunActions();
  }
  RunWorkerWhenNeeded();
  return more;
}

void CCDWriterApp::RunWorkerWhenNeeded() {
  // A layout database exists: restart the worker after its layout or source folders changed,
  // and run it when it has work. Not while any window runs modally (a dialog, a message box, a
  // question, a file dialog; from a menu or from a script), as the main loop's idle time never
  // comes then: a disc creation's progress dialog writes the tracks the worker handed over, and a
  // new generation would replace them under it; an add that stopped to ask about one item has
  // entered only part of the others.
  if (frame_ && frame_->GetActiveView() && doc_ && doc_->GetDatabase() && watcher_ && vbt_ &&
      ui::CDialog::ModalDepth() == 0 && !QApplication::activeModalWidget()) {
    if (vbt_->IsThreadRunning() && vbt_->LayoutChangedSinceStart()) vbt_->StopThread();
    (void)preferences::RestartWorkerOnChanges(*watcher_, *workerControl_);
    if (vbt_->NeedsRun()) (void)vbt_->StartThread();
  }
}

bool CCDWriterApp::IsOptimizing() const {
  if (!vbt_ || !vbt_->IsThreadRunning() || vbt_->RequestEvent().IsSet()) return false;
  std::string text;
  return vbt_->GetPercentDone(text) < 75;
}

int CCDWriterApp::ExitInstance() {
  if (registrationRun_) return registrationFailed ? 1 : 0;
  idle_.reset();
  if (splash_) splash_->DestroyWindow();
  // The worker posts to the frame and the document; it stops before either goes.
  if (vbt_) vbt_->StopThread();
  audioview::ClosePreviewWindow();
  if (frame_) frame_->close();
  importSession_.reset();
  if (doc_) {
    doc_->SetTrackPreviewer(nullptr);
    doc_->SetFrame(nullptr);
    doc_->disc().SetMainWindow(nullptr);
  }
  frame_.reset();
  doc_.reset();
  stopServices();
  intl_.reset();
  fileSystems_.clear();
  if (started_ && startedForAutomation()) QGuiApplication::setQuitOnLastWindowClosed(true);
  return 0;
}

CCDWriterDoc* CCDWriterApp::OpenDocumentFile(const QString& path) {
  if (!doc_) return nullptr;
  QString ext = QString::fromStdString(GetFileExtension(path.toStdString()));
  if (path.isEmpty() || ext.compare(QLatin1String(".cif"), Qt::CaseInsensitive) != 0)
    return openLayout(path) ? doc_.get() : nullptr;
  if (!doc_->SaveModified()) return doc_.get();
  doc_->OnNewDocument();
  doc_->UpdateAllViews(nullptr, 0);
  std::string p = path.toStdString();
  if (!isDiscImageFile(p)) {
    ui::messageBox(7029, {path}, ui::MB_ICONEXCLAMATION);
  } else if (!preferences::IsLocalDisk(preferences::SystemVolumes().driveType(p))) {
    ui::messageBox(7030, {path}, ui::MB_ICONEXCLAMATION);
  } else if (started_) {
    doc_->CreateCDFromImage(path);
  } else {
    // Named on the command line: recorded once the main window is up and the first-run
    // questions are answered, not behind the splash.
    imageAtStart_ = path;
  }
  return doc_.get();
}

bool CCDWriterApp::openLayout(const QString& path) {
  if (path.isEmpty()) {
    if (!doc_->SaveModified()) return false;
    doc_->OnNewDocument();
    doc_->UpdateAllViews(nullptr, 0);
    return true;
  }
  // The layout that is open already stays as it is.
  if (!doc_->GetPathName().isEmpty() && QFileInfo(doc_->GetPathName()) == QFileInfo(path)) return true;
  if (!doc_->SaveModified()) return false;
  if (!doc_->OnOpenDocument(path)) return false;
  doc_->SetPathAndTitle(path);
  doc_->UpdateAllViews(nullptr, 0);
  return true;
}

void CCDWriterApp::OnPreferences() {
  if (!prefs_) return;
  PrefsEnvironment& env = *prefsEnv_;
  env.volumes = prefServices_.volumes;
  if (!env.cueCards)
    env.cueCards = [this](bool show) {
      if (!show)
        dataview::CloseAllCueCards();
      else if (doc_)
        doc_->UpdateAllViews(nullptr, 2048);  // empty views show their cards again
    };
  if (!env.refreshDiscInfo)
    env.refreshDiscInfo = [this] {
      if (frame_) frame_->RefreshDiscInfoBar();
    };
  if (!env.stopWorker)
    env.stopWorker = [this] {
      if (vbt_) vbt_->StopThread();
    };
  CPrefsDlg dlg(prefs_.get(), &env, 206, frame_.get());
  dlg.DoModal();
}

void CCDWriterApp::OnFileOpen() {
  ui::FileDialogRequest request;
  request.caption = ui::loadString(0xF000);
  request.filter = QStringLiteral("CD Layout Files (*.cl2);;All Files (*)");
  const QString path = ui::fileDialogs()->getFileName(request);
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CCDWriterApp::OnFileNew() {
  if (!doc_ || !doc_->SaveModified()) return;
  if (!doc_->OnNewDocument()) return;
  doc_->UpdateAllViews(nullptr, 0);
  // A start for an automation client asks the user nothing of its own: the client's new layout
  // gets no wizard.
  if (startedForAutomation()) return;
  if (profile_->getInt("Disc Wizard", "bLoadOnFileNew", 1) == 0) return;
  offerCdromReaderChoice();
  if (frame_) frame_->postCommand(ID_DISC_WIZARD);
}

void CCDWriterApp::offerCdromReaderChoice() {
  // Several CD-ROM drives and none chosen yet: the wizard's audio pages read from the one chosen.
  if (!cdPlayer_ || !cdPlayer_->backend() || cdPlayer_->GetDriveCount() <= 1) return;
  if (!profile_->getString("Settings", "CDROM_Drive", "").empty()) return;
  ChooseCdromReader(*cdPlayer_, frame_.get());
}

std::uint64_t CCDWriterApp::usableTempBytes(int discType) const {
  struct statvfs vfs {};
  if (tempDir_.empty() || ::statvfs(tempDir_.c_str(), &vfs) != 0) return 0;
  std::uint64_t free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
  if (discType == engine::kDiscFromFirstSession || discType == engine::kDiscData || discType == engine::kDiscDataLike) {
    if (profile_->getInt("DiscCreationPrefs", "bLimitTempSpace", 0)) {
      std::uint64_t limit = std::uint64_t(profile_->getInt("DiscCreationPrefs", "TempSpaceLimitInMB", 0)) << 20;
      return std::min(free, limit);
    }
    return free / 10 * 9;
  }
  return free;
}

}  // namespace discforge::shell
