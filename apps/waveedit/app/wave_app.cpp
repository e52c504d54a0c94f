#include "apps/waveedit/app/wave_app.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <filesystem>

#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/open_dialog.h"
#include "apps/waveedit/app/preferences.h"
#include "apps/waveedit/app/wave_dialogs.h"
#include "apps/waveedit/model/temp_file_list.h"
#include "apps/waveedit/model/wave_registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "ui/core/command_bars.h"
#include "ui/core/file_dialog.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"

namespace waveedit {

namespace {
constexpr unsigned kAskToSaveOnClose = 0xF103;  // "Save changes to %1?"
}  // namespace

bool AppDocPrompts::ConfirmSave(const std::string& path) {
  return ui::AfxMessageBox(QStringLiteral("Save changes to %1 ?").arg(QString::fromStdString(path)),
                           ui::MB_OKCANCEL | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) == ui::IDOK;
}

DocPrompts::CloseAnswer AppDocPrompts::AskToSaveOnClose(const std::string& name) {
  switch (
      ui::messageBox(kAskToSaveOnClose, {QString::fromStdString(name)}, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION)) {
    case ui::IDYES: return CloseAnswer::save;
    case ui::IDNO: return CloseAnswer::discard;
    default: return CloseAnswer::keepOpen;
  }
}

std::optional<std::string> AppDocPrompts::AskSaveAsPath(const std::string& current) {
  ui::FileDialogRequest r;
  r.save = true;
  r.filter = QStringLiteral("WAVE Files (*.wav);;All Files (*)");
  r.fileName = QString::fromStdString(current);
  QString chosen = ui::fileDialogs()->getFileName(r);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void AppDocPrompts::ReportOpenFailure(const std::string& path, const std::string& reason) {
  ui::AfxMessageBox(
      QStringLiteral("%1 could not be opened: %2.").arg(QString::fromStdString(path), QString::fromStdString(reason)),
      ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

void AppDocPrompts::ReportNewFailure(const std::string& folder, const std::string& reason) {
  ui::AfxMessageBox(QStringLiteral("A new sound could not be made in %1: %2.")
                        .arg(QString::fromStdString(folder), QString::fromStdString(reason)),
                    ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

void AppDocPrompts::ReportSaveFailure(const std::string& path, const std::string& reason) {
  if (reason == "stopped") return;
  ui::AfxMessageBox(
      QStringLiteral("%1 could not be saved: %2").arg(QString::fromStdString(path), QString::fromStdString(reason)),
      ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

namespace {
// The real file dialogs of the editor: its own dialog with the Information lines and Preview.
// Tests that install scripted dialogs keep theirs.
class WaveFileDialogs : public ui::FileDialogs {
 public:
  explicit WaveFileDialogs(const CWAVESettings& settings) : settings_(settings) {}
  QString getFileName(const ui::FileDialogRequest& r) override {
    COpenFileDlg dlg(!r.save, QApplication::activeWindow(), r.filter, QStringLiteral("*.wav"), settings_);
    const QString start = ui::UserStartingPath(r.fileName);
    if (r.fileName.isEmpty())
      dlg.setDirectory(start);
    else
      dlg.selectFile(start);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
  }

 private:
  const CWAVESettings& settings_;
};
}  // namespace

CWAVEApp::CWAVEApp()
    : recent_(std::make_unique<ui::CRecentFileList>(ui::CRecentFileList::ProfileStorage(profile_), 4)) {
  onCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
  onCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  onCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  onCommand(ID_PREFERENCES, [this] { OnPreferences(); });
  recent_->BindCommands(*this, [this](const QString& path) { return OpenDocumentFile(path); });
  ui::BindHelpTopics(*this, QStringLiteral("waveedit"), ID_HELP_TOPICS);
  // The Help buttons of its windows: the editor has no Help command of its own, so its section.
  ui::SetProgramHelpSection(QStringLiteral("waveedit"));
  // The standard bar's Help button: the editor's help has no topic per control, so its section.
  ui::BindHelpTopics(*this, QStringLiteral("waveedit"), ID_CONTEXT_HELP);
  prompts_.savedAs = [this](const std::string& path) { addRecentFile(QString::fromStdString(path)); };
}

void CWAVEApp::addRecentFile(const QString& path) {
  recent_->Add(QFileInfo(path).absoluteFilePath());
  if (mainWindow_) recent_->UpdateMenu(mainWindow_->commandBars(), mainWindow_->commandBars().popup(0));
}

void CWAVEApp::OnPreferences() { RunPreferences(settings_, mainWindow_.get(), mainWindow_.get()); }

void CWAVEApp::OnFileOpen() {
  ui::FileDialogRequest r;
  r.filter = QStringLiteral("WAVE Files (*.wav)|*.wav|All FIles (*.*)|*.*||");
  const QString path = ui::fileDialogs()->getFileName(r);
  if (!path.isEmpty()) OpenDocumentFile(path);
}

CWAVEApp::~CWAVEApp() {
  mainWindow_.reset();
  if (fileDialogs_ && ui::fileDialogs() == fileDialogs_.get()) ui::setFileDialogs(nullptr);
  if (server_) server_->close();
  platform::releaseInstanceLock(lockPath().toStdString(), lockFd_);
}

bool CWAVEApp::HasSwitch(const QStringList& args, const QString& which) { return args.contains(which); }

QString CWAVEApp::lockPath() {
  return QString::fromStdString((platform::configurationRoot() / "waveedit.lock").string());
}

QString CWAVEApp::socketPath() {
  return QString::fromStdString((platform::configurationRoot() / "waveedit.socket").string());
}

bool CWAVEApp::takeInstanceLock() {
  std::error_code ec;
  std::filesystem::create_directories(platform::configurationRoot(), ec);
  const int fd = platform::takeInstanceLock(lockPath().toStdString());
  if (fd == -2) return true;  // no lock to be had: run on our own
  if (fd < 0) return false;
  lockFd_ = fd;
  return true;
}

bool CWAVEApp::handToRunningEditor(const QStringList& paths) {
  // The running editor may still be starting: give its socket a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    QLocalSocket s;
    s.connectToServer(socketPath());
    if (s.waitForConnected(250)) {
      for (const QString& path : paths) s.write(path.toUtf8() + '\n');
      s.flush();
      bool ok = s.waitForBytesWritten(2000) || s.bytesToWrite() == 0;
      s.disconnectFromServer();
      return ok;
    }
    QThread::msleep(100);
  }
  return false;
}

void CWAVEApp::serveSecondStarts() {
  QLocalServer::removeServer(socketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath())) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        // Every line is taken before any file opens: opening may show a message, whose event loop
        // lets the socket go, so nothing here may touch it afterwards.
        QStringList paths;
        while (s->canReadLine()) {
          const QString path = QString::fromUtf8(s->readLine()).chopped(1);
          if (!path.isEmpty()) paths.append(path);
        }
        if (!paths.isEmpty())
          QTimer::singleShot(0, this, [this, paths] {
            for (const QString& path : paths) OpenDocumentFile(path);
          });
      });
    }
  });
}

bool CWAVEApp::InitInstance(const QStringList& args) {
  if (HasSwitch(args, QStringLiteral("/REGSERVER"))) {
    settings_.m_saveAtExit = 0;
    return false;
  }
  if (HasSwitch(args, QStringLiteral("/UNREGSERVER"))) {
    settings_.Unregister();
    std::vector<std::string> kept;
    (void)UnregisterDesktop(common::registrationDataHome(), common::registrationConfigHome(), &kept);
    for (const std::string& line : kept) std::fprintf(stderr, "waveedit: %s\n", line.c_str());
    return false;
  }
  // Every argument names a file, as a file manager hands over several selected files.
  QStringList paths;
  for (const QString& arg : args)
    if (!arg.isEmpty()) paths.append(arg);
  if (!takeInstanceLock()) {
    // Another editor runs for this configuration: it opens the files.
    settings_.m_saveAtExit = 0;
    // The running editor has a working folder of its own: a relative name is made whole here.
    QStringList absolute;
    for (const QString& path : paths) absolute.append(QFileInfo(path).absoluteFilePath());
    if (!absolute.isEmpty()) handToRunningEditor(absolute);
    return false;
  }
  serveSecondStarts();
  settings_.Load();
  if (dynamic_cast<ui::QtFileDialogs*>(ui::fileDialogs())) {
    fileDialogs_ = std::make_unique<WaveFileDialogs>(settings_);
    ui::setFileDialogs(fileDialogs_.get());
  }
  mainWindow_ = std::make_unique<CMainFrame>(settings_);
  mainWindow_->SetAppTarget(this);
  recent_->ReadList();
  mainWindow_->SetFileMenuHook([this](ui::CommandBars& bars, QMenu* file) { recent_->UpdateMenu(bars, file); });
  // Files dropped on the frame open as documents, each that cannot be said on its own.
  mainWindow_->SetDropHandler([this](const QString& path) { OpenDocumentFile(path); });
  const QString program = QCoreApplication::applicationFilePath();
  if (program.startsWith('/'))
    if (RefreshDesktopEntry(program.toStdString(), common::registrationDataHome()))
      (void)platform::RecordRemoval(RegistrationRecord(program.toStdString(), common::registrationDataHome()));
  clipboardSamples_ = 0xC000;
  clipboardBlocks_ = 0xC001;
  // Before any document exists, so a fresh work copy is never taken for a leftover.
  CleanTempFiles(settings_.GetWorkingDirectory());
  // Each file that cannot be opened is said on its own; the editor stays for the others.
  int opened = 0;
  for (const QString& path : paths)
    if (OpenDocumentFile(path)) ++opened;
  if (!paths.isEmpty() && opened == 0) {
    exitCode_ = 1;
    return false;
  }
  mainWindow_->show();
  if (IsDefaultDialogDue(common::registrationConfigHome())) {
    CRegisterDefaultDlg dlg(QString::fromStdString(common::registrationConfigHome()), mainWindow_.get());
    dlg.DoModal();
  }
  return true;
}

void CWAVEApp::ExitInstance() { settings_.Save(); }

void CWAVEApp::OnAppAbout() {
  CAboutDlg dlg(mainWindow_.get());
  dlg.DoModal();
}

bool CWAVEApp::OnFileNew() {
  if (!mainWindow_) return false;
  auto doc = std::make_unique<CWAVEDoc>(settings_, *mainWindow_, prompts_);
  if (!doc->OnNewDocument()) return false;  // said through the prompts
  mainWindow_->AddDocument(std::move(doc));
  return true;
}

bool CWAVEApp::OpenDocumentFile(const QString& path) {
  if (!mainWindow_) return false;
  auto doc = std::make_unique<CWAVEDoc>(settings_, *mainWindow_, prompts_);
  if (!doc->OnOpenDocument(path.toStdString())) return false;
  mainWindow_->AddDocument(std::move(doc));
  addRecentFile(path);
  emit documentOpened(path);
  return true;
}

std::vector<CWAVEDoc*> CWAVEApp::documents() const {
  std::vector<CWAVEDoc*> out;
  if (mainWindow_)
    for (CWAVEMDIChildWnd* c : mainWindow_->findChildren<CWAVEMDIChildWnd*>()) out.push_back(&c->document());
  return out;
}

QMainWindow* CWAVEApp::mainWindow() const { return mainWindow_.get(); }

}  // namespace waveedit
