#pragma once
// CReelfxApp: start-up and the program's own commands. What lies outside the program (discforge
// and the encoding server, the Video CD wizard, the clock, the error stream) comes in through
// `Services`, so tests run start-up whole with fakes. UI thread only.
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "apps/vcdforge/app/command_line.h"
#include "apps/vcdforge/build/builder.h"
#include "apps/vcdforge/model/document.h"
#include "apps/vcdforge/panes/sheets/vcd_properties.h"
#include "apps/vcdforge/panes/splash.h"
#include "platform/core/profile.h"
#include "ui/core/command.h"
#include "ui/core/standard_commands.h"

class QString;
class QWidget;

namespace ui {
class CRecentFileList;
class IdleDriver;
}  // namespace ui
namespace vcdforge::panes {
class CLayoutViews;
class PaneDocumentUi;
}  // namespace vcdforge::panes

namespace vcdforge::app {

class CMainFrame;

// File > New, Open, Save, Save As, Exit and About are the framework's (ui::StandardCommand).
using enum ui::StandardCommand;

// The program's own commands: the wizard command the frame forwards, the menu's items.
enum AppCommand : unsigned {
  ID_DRIVE_WINDOW = 32771,
  ID_PLAY_LAYOUT = 32773,  // the selected clip's is the panes' ID_PLAY
  ID_VCD_PROPERTIES = 32777,
  ID_WIZARD = 32780,
  ID_CREATE_CD = 32776,
  ID_CREATE_IMAGE = 32791,
  ID_PREFERENCES = 32783,
  ID_VALIDATE_LAYOUT = 32784,
  ID_SHOW_DISCFORGE = 32786,
  ID_VIEW_OPTIONS = 32787,
};

class CReelfxApp : public ui::CCmdTarget {
 public:
  struct Services {
    // discforge's automation server is installed; null: its .service file is looked for.
    std::function<bool()> discforgeInstalled;
    // Connects to the encoding server and discforge, putting the links into the document's
    // services; a non-zero answer is the exit status (the links have told the user). Null:
    // `document` is used as given.
    std::function<int(DocumentUi& ui, CReelfxDoc::Services& document)> connect;
    // The document's links, import sheet and volumes (the document's own services).
    CReelfxDoc::Services document;
    // Runs the Video CD wizard with `caption` over `parent`; its result. Null: no wizard (2).
    std::function<int(int mode, const QString& caption, QWidget* parent)> runWizard;
    // discforge's objects for a creation; nothing (or null) when they cannot be had, and the
    // creation commands do nothing.
    std::function<std::optional<DiscforgeObjects>()> discforge;
    // The temporary-directory set of a creation; null when the user stopped it.
    std::function<std::unique_ptr<CTempDirSet>()> makeTempDirs;
    // The builder discforge's "PostDiscCreation" call reaches while a creation runs; null after.
    std::function<void(CVcdBuilder*)> creating;
    // The millisecond tick count; null: ui/core's.
    std::function<std::uint32_t()> clock;
    // A line for the error stream; null: stderr.
    std::function<void(const std::string&)> errorLine;
    // Registration's roots; empty: the desktop's.
    std::string dataHome, configHome;
    // The system's temporary folder the "Disc creation" page offers; empty: platform/core's.
    std::string systemTemp;
    // The program's folder (the CD-i defaults beside it).
    std::string programDir;
    int displayColours = 256;
  };

  CReelfxApp(Services services, platform::Profile& profile);
  ~CReelfxApp() override;

  // Start-up. An exit status when the program ends now (registration, discforge missing, no
  // links); nothing when the frame is up and the event loop should run.
  std::optional<int> InitInstance(const CommandLine& line, const std::string& program = {});
  // One idle pass (the idle driver calls it); true while the splash wants more idle time.
  bool OnIdle(long count);
  // Runs the wizard: caption 7001 for mode 4 (menu pages), 7000 otherwise.
  int RunWizard(int mode);

  // Video CD > Create CD (`image` false) or Create Disc Image from the layout: the builder paced by
  // the creation dialog. 1 when discforge reported success.
  int CreateFromLayout(bool image);

  // Opens a layout file; false (with the framework's message) when it cannot be read.
  bool OpenLayout(const std::filesystem::path& path);
  // File > Preferences (General, Disc creation) and View > Options (VCD Layout): the sheets run
  // modally and store their pages after OK; the options also resize the thumbnails.
  void OnPreferences();
  void OnViewOptions();
  // The File menu's last four layouts, opened or saved.
  ui::CRecentFileList& RecentFiles() { return *recent_; }

  // The save question for a modified layout; false when the user cancelled (or saving failed).
  bool SaveModified();
  bool DoSave(bool askName);

  // Set when start-up posted the wizard command; the wizard's first page takes it.
  bool WizardLaunched() const { return wizardLaunched_; }
  bool TakeWizardLaunched() { return std::exchange(wizardLaunched_, false); }

  CMainFrame* Frame() const { return frame_.get(); }
  CReelfxDoc* Document() const { return doc_.get(); }
  panes::CLayoutViews* Views() const { return views_.get(); }
  panes::CSplashWnd* Splash() const { return splash_; }
  const std::filesystem::path& PathName() const { return path_; }
  bool IsModified() const;
  void SetModified(bool modified);
  panes::SimpleCdiApplication& CdiApplication() { return cdi_; }
  platform::Profile& Profile() { return profile_; }

 private:
  std::uint32_t now() const;
  void errorLine(const std::string& line) const;
  void postWizard();
  void newLayout();
  void updateTitle();
  void bindCommands();
  void bindSettingsCommands();  // preferences, options, validation, discforge, recent files, help
  void attachRecentFileMenu();
  void addRecentFile(const std::filesystem::path& path);

  Services services_;
  platform::Profile& profile_;
  std::unique_ptr<panes::PaneDocumentUi> ui_;
  std::unique_ptr<CReelfxDoc> doc_;
  std::unique_ptr<panes::CLayoutViews> views_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<ui::IdleDriver> idle_;
  std::unique_ptr<ui::CRecentFileList> recent_;
  QPointer<panes::CSplashWnd> splash_;
  std::optional<StartupPlan> plan_;
  panes::SimpleCdiApplication cdi_;
  std::filesystem::path path_;
  EncodingServer* encoder_ = nullptr;  // the document's, after the links connected
  bool wizardLaunched_ = false;
};

}  // namespace vcdforge::app
