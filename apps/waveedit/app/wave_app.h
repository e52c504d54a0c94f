#pragma once
// The application object: the registration switches, the settings, the one running editor per
// configuration root (a second start hands its path over a local socket and ends), the desktop
// entry, the temporary-file clean-up, the documents opened so far and dialog 192. UI thread.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/waveedit/model/progress.h"
#include "apps/waveedit/model/wave_doc.h"
#include "apps/waveedit/model/wave_settings.h"
#include "platform/core/profile.h"
#include "ui/core/command.h"
#include "ui/core/file_dialog.h"
#include "ui/core/recent_files.h"

class QLocalServer;
class QMainWindow;

#include "apps/waveedit/app/main_frame.h"

namespace waveedit {

// Save and Save As questions through ui/core's message boxes and file dialogs.
class AppDocPrompts : public DocPrompts {
 public:
  bool ConfirmSave(const std::string& path) override;
  std::optional<std::string> AskSaveAsPath(const std::string& current) override;
  void ReportOpenFailure(const std::string& path, const std::string& reason) override;
  void ReportNewFailure(const std::string& folder, const std::string& reason) override;
  void ReportSaveFailure(const std::string& path, const std::string& reason) override;
  CloseAnswer AskToSaveOnClose(const std::string& name) override;
  void SavedAs(const std::string& path) override {
    if (savedAs) savedAs(path);
  }
  std::function<void(const std::string&)> savedAs;
};

// The last stop of the frame's command routing: About, Open, Preferences.
class CWAVEApp : public QObject, public ui::CCmdTarget {
  Q_OBJECT
 public:
  CWAVEApp();
  ~CWAVEApp() override;

  // `args` without the program name. False when the program is to end: after a registration
  // switch, after handing the paths to the running editor, when the main frame fails, or when
  // files were named and none of them could be opened (each said to the user; ExitCode() is then 1).
  bool InitInstance(const QStringList& args);
  int ExitCode() const { return exitCode_; }
  void ExitInstance();  // saves the settings
  // A switch is a whole argument; every other argument is a file to open.
  static bool HasSwitch(const QStringList& args, const QString& which);

  // New (57600): an empty "Untitled Wave N.wav" in the working directory, in a window of its own.
  bool OnFileNew();
  void OnAppAbout();
  // Open (57601): the file dialog, then the chosen file as a document.
  void OnFileOpen();
  // Preferences (32782): the four pages over the settings; the bars follow the Display page.
  void OnPreferences();
  // Opens a path as a document; false when it is not a WAV file the editor can edit.
  bool OpenDocumentFile(const QString& path);

  CWAVESettings& settings() { return settings_; }
  // The File menu's last four files, opened or saved.
  ui::CRecentFileList& recentFiles() { return *recent_; }
  // The open documents, one per document window.
  std::vector<CWAVEDoc*> documents() const;
  QMainWindow* mainWindow() const;
  CMainFrame* frame() const { return mainWindow_.get(); }
  bool holdsInstanceLock() const { return lockFd_ >= 0; }

  // Where the instance lock and the socket live.
  static QString lockPath();
  static QString socketPath();

 signals:
  void documentOpened(const QString& path);

 private:
  bool takeInstanceLock();
  static bool handToRunningEditor(const QStringList& paths);
  void serveSecondStarts();

  CWAVESettings settings_;
  AppDocPrompts prompts_;
  std::unique_ptr<ui::FileDialogs> fileDialogs_;  // installed when the real ones were
  std::unique_ptr<CMainFrame> mainWindow_;
  platform::Profile profile_{std::string(kProductKey)};
  std::unique_ptr<ui::CRecentFileList> recent_;
  int exitCode_ = 0;
  void addRecentFile(const QString& path);
  QLocalServer* server_ = nullptr;
  int lockFd_ = -1;
  unsigned clipboardSamples_ = 0, clipboardBlocks_ = 0;
};

}  // namespace waveedit
