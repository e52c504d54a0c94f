#pragma once
// CCDWriterApp: discforge's application object. It starts the program (InitInstance), serves idle
// time (OnIdle), opens documents named on the command line or dropped on the program
// (OpenDocumentFile), shuts down (ExitInstance) and owns the process-wide services the windows
// reach through it. One per process, on the UI thread; the QApplication must exist first.
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/common/intl_formats.h"
#include "model/engine/installed_file_systems.h"
#include "model/preferences/preference_services.h"
#include "model/preferences/profile_store.h"
#include "ui/core/command.h"

namespace ui {
class IdleDriver;
class CRecentFileList;
}  // namespace ui
namespace recording::ui {
class ImportSessionUi;
}
namespace audio {
class CDPlayer;
}
namespace engine {
class CVbt;
}

namespace discforge::audioview {
class TrackPreviewer;
}

namespace discforge::preferences {
class CFileWatcher;
class CGlobalPreferences;
class CMusicCache;
class CNumberedFileDir;
}  // namespace discforge::preferences
namespace discforge::document {
class VbtWorkerControl;
}  // namespace discforge::document
namespace discforge::shell {

class CCDWriterDoc;
class PlayerCopyServices;
class CMainFrame;
class MusicCacheControlService;
class CdromReaderService;
class QtMusicCachePrompts;
class RecordingServices;
struct PrefsEnvironment;
class CSplashWnd;
class ProgramHost;
class VbtServices;

// One installed file-system plug-in: the name the layout uses and its library.
using FileSystemEntry = fsgen::InstalledFileSystem;

// The program id of the layout document's automation server.
inline constexpr const char* kDocumentProgId = "Discforge.Document.1";

class CCDWriterApp : public ::ui::CCmdTarget {
 public:
  // `arguments` as QCoreApplication::arguments() gives them (program first). `profile` may be
  // given by tests; otherwise the application keeps its own.
  explicit CCDWriterApp(QStringList arguments, std::unique_ptr<preferences::ProfileStore> profile = nullptr);
  ~CCDWriterApp() override;
  CCDWriterApp(const CCDWriterApp&) = delete;
  CCDWriterApp& operator=(const CCDWriterApp&) = delete;

  // False ends the program: a failed start, or "/REGSERVER" / "/UNREGSERVER" done.
  bool InitInstance();
  // Started by the session bus for an automation client ("-Automation" or "-Embedding").
  bool startedForAutomation() const;
  // InitInstance answered a registration switch.
  bool registrationRun() const;
  // The idle pass: `count` starts at 0 after each burst of events; answers whether more idle time
  // is wanted.
  bool OnIdle(long count);
  // The idle pass's worker step: restarts the background worker after its source folders changed
  // and starts the generation a changed layout needs. Also for an automation client's wait, as a
  // client's calls can follow each other with no idle time between them.
  void RunWorkerWhenNeeded();
  int ExitInstance();
  // Opens a layout, or a ".cif" disc image into a new layout; answers the document, or nullptr
  // when a layout could not be opened (the failure was reported).
  CCDWriterDoc* OpenDocumentFile(const QString& path);
  // File New (ID_FILE_NEW).
  void OnFileNew();
  // File Open (ID_FILE_OPEN): the Open dialog, then OpenDocumentFile.
  void OnFileOpen();
  // Preferences (ID_PREFERENCES): the Preferences sheet.
  void OnPreferences();
  // What the Preferences pages act on besides the records (tests may replace its services).
  PrefsEnvironment& prefsEnvironment() { return *prefsEnv_; }

  CMainFrame* mainFrame() const { return frame_.get(); }
  CCDWriterDoc* document() const { return doc_.get(); }
  preferences::ProfileStore& profile() { return *profile_; }
  preferences::CGlobalPreferences* preferences() const { return prefs_.get(); }
  preferences::CNumberedFileDir* tempFiles() const { return tempFiles_.get(); }
  preferences::CMusicCache* musicCache() const { return musicCache_.get(); }
  preferences::CFileWatcher* watcher() const { return watcher_.get(); }
  // The background file-system worker, and what it is given of the program.
  engine::CVbt* worker() const { return vbt_.get(); }
  VbtServices* workerServices() const { return vbtServices_.get(); }
  // The " Optimizing..." pane's state: the worker runs, waits for no answer and is below 75%.
  bool IsOptimizing() const;
  ::ui::CRecentFileList* recentFiles() const { return recentFiles_.get(); }
  const std::vector<FileSystemEntry>& GetFileSystemTable() const { return fileSystems_; }
  int GetFileSystemCount() const { return int(fileSystems_.size()); }
  const std::string& GetDefaultFileSystemName() const { return defaultFileSystem_; }
  const std::string& tempDirectory() const { return tempDir_; }
  const common::CIntlFormats* intlFormats() const { return intl_.get(); }
  // The two list bitmaps: bitmap 107 with pure red as the window and as the highlight colour.
  const QImage& listBitmap(bool highlighted) const { return highlighted ? listBitmapHighlight_ : listBitmapWindow_; }
  void RebuildListBitmaps();
  const std::vector<std::string>& clipboardFormats() const { return clipboardFormats_; }
  bool welcomeAtLaunch() const { return welcomeAtLaunch_; }
  bool takeWelcomeAtLaunch();
  bool firstRunDone() const { return firstRunDone_; }
  // While set, File Exit is greyed (the automation server sets it).
  void setExitDisabled(bool disabled) { exitDisabled_ = disabled; }
  bool forceSplash() const { return forceSplash_; }
  std::uint32_t splashDuration() const { return splashDurationMs_; }
  // The start-up window while it shows, else nullptr.
  CSplashWnd* splash() const;
  // The one CD player, made at start-up (without a back-end when no drive could be controlled).
  audio::CDPlayer* cdPlayer() const { return cdPlayer_.get(); }
  // Temporary space usable for a disc of a type (the Disc Info Bar's figure).
  std::uint64_t usableTempBytes(int discType) const;

 private:
  bool startUp();
  void seedRegistry();
  void readFileSystemTable();
  void upgradeReminder();
  void chooseTempDirectory();
  void runFirstRunActions();
  // "CD-ROM Reader Setup" when the player has several drives and none was chosen.
  void offerCdromReaderChoice();
  void showSplash();
  // Tells the user when there is no sound output (the sink factory's output cannot be opened).
  void checkSoundOutput();
  void closeSplash();
  void bindCommands();

  bool openLayout(const QString& path);
  void startServices();
  void stopServices();
  void startCdPlayer();
  void stopCdPlayer();

  QStringList args_;
  // Declared in start-up order, so that they go in the reverse order.
  std::unique_ptr<preferences::ProfileStore> profile_;
  std::unique_ptr<ProgramHost> host_;
  std::unique_ptr<::ui::CRecentFileList> recentFiles_;
  bool storageStarted_ = false;
  std::unique_ptr<audio::CDPlayer> cdPlayer_;
  std::unique_ptr<PlayerCopyServices> copyServices_;  // disc copies read through the player
  std::unique_ptr<preferences::CNumberedFileDir> tempFiles_;
  preferences::PreferenceServices prefServices_;
  std::unique_ptr<QtMusicCachePrompts> cachePrompts_;
  std::unique_ptr<preferences::CMusicCache> musicCache_;
  std::unique_ptr<RecordingServices> recordingServices_;  // the engine's questions, answered by dialogs
  std::unique_ptr<preferences::CGlobalPreferences> prefs_;
  std::unique_ptr<PrefsEnvironment> prefsEnv_;
  std::unique_ptr<MusicCacheControlService> cacheControl_;
  std::unique_ptr<CdromReaderService> readers_;  // the Audio page's drives: the CD player's
  std::unique_ptr<audioview::TrackPreviewer> previewer_;
  std::unique_ptr<preferences::CFileWatcher> watcher_;
  std::unique_ptr<VbtServices> vbtServices_;
  std::unique_ptr<engine::CVbt> vbt_;
  std::unique_ptr<discforge::document::VbtWorkerControl> workerControl_;
  std::unique_ptr<CCDWriterDoc> doc_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<recording::ui::ImportSessionUi> importSession_;
  std::unique_ptr<CSplashWnd> splash_;
  std::unique_ptr<::ui::IdleDriver> idle_;
  std::unique_ptr<common::CIntlFormats> intl_;
  std::vector<FileSystemEntry> fileSystems_;
  std::string defaultFileSystem_;
  std::vector<std::string> clipboardFormats_;
  std::string tempDir_;
  QImage listBitmapWindow_, listBitmapHighlight_;
  QString commandLineDocument_;
  QString imageAtStart_;  // a disc image named on the command line, recorded after start-up
  std::uint32_t lastRefresh_ = 0;
  std::uint32_t splashDurationMs_ = 3000;
  std::uint32_t splashStart_ = 0;
  bool forceSplash_ = false;
  bool exitDisabled_ = false;
  bool welcomeAtLaunch_ = false;
  bool firstRunDone_ = false;
  bool registrationRun_ = false;
  bool started_ = false;
};

}  // namespace discforge::shell
