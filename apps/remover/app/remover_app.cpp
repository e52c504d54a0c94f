/*
 * Runs the uninstall wizard from the instance lock to the deletion of the program's own file.
 * TakeInstanceLock comes before Run and either claims the lock and listens on a local socket, or
 * signals the remover that holds it. Run shows the welcome page, whose Next calls back into
 * removeInstallation while the page is still open. That call leaves its result in outcome_ or
 * fatal_, which Run reads once the page has ended, to choose between the completion page and an
 * early end.
 */
#include "apps/remover/app/remover_app.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QTimer>

#include <filesystem>

#include "model/common/desktop_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/mpeg_server_client.h"
#include "platform/core/files.h"
#include "platform/core/paths.h"
#include "platform/core/removal_log.h"
#include "ui/core/message_box.h"

namespace remover::app {

namespace fs = std::filesystem;

namespace {

// Lock and socket sit in the same configuration root, so whoever finds the lock taken can work out
// where its holder listens.
QString lockPath() { return QString::fromStdString((platform::configurationRoot() / "remover.lock").string()); }
QString socketPath() { return QString::fromStdString((platform::configurationRoot() / "remover.socket").string()); }

// Returns the id of the button pressed. The caption is used only when the title is empty.
int showBox(const QString& text, const QString& title, const QString& caption, unsigned flags, QStringList buttons) {
  ui::MessageBoxRequest r;
  r.text = text;
  r.caption = title.isEmpty() ? caption : title;
  r.flags = flags;
  r.buttonTexts = std::move(buttons);
  return ui::messageBoxes()->show(r);
}

// The id becomes the object name, which CSetupPage::InitPage reads back to choose the font: 1100
// gets the title face, 1110 the normal one. The parent owns the label.
QLabel* label(QWidget* parent, int id, const QString& text, const QRect& where) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::number(id));
  l->setGeometry(where);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

}  // namespace

void ShowInformation(const QString& text, const QString& title) {
  showBox(text, title, QStringLiteral("Information"), ui::MB_OK | ui::MB_ICONINFORMATION, {QStringLiteral("Ok")});
}
// Any answer other than Yes counts as no.
bool AskQuestion(const QString& text, const QString& title) {
  return showBox(text, title, QStringLiteral("Question"), ui::MB_YESNO | ui::MB_ICONQUESTION,
                 {QStringLiteral("&Yes"), QStringLiteral("&No")}) == ui::IDYES;
}
void ShowError(const QString& text, const QString& title) {
  showBox(text, title, QStringLiteral("Error"), ui::MB_OK | ui::MB_ICONSTOP, {QStringLiteral("&Close")});
}

CRemoverWelcomePage::CRemoverWelcomePage(std::function<bool()> remove, QWidget* owner)
    : CSetupPage(kNextButton | kExitEnabled, owner), remove_(std::move(remove)) {}

void CRemoverWelcomePage::CreateControls() {
  // With the 120 pixel picture x is 120 + 2 + 7 + 14 = 143, and w is 520 - 143 - 12 = 365, which
  // leaves a margin of 12 at the right.
  const int x = pictureRight(), w = width() - x - 12;
  label(this, 1100, QStringLiteral("Uninstall"), QRect(x, 9, w, 56));
  label(this, 1110, QStringLiteral("This program will remove the Halvane Discforge software from your system."),
        QRect(x, 72, w, 36));
  label(this, 1111,
        QStringLiteral("Uninstall will remove:\n\n1. Program files.\n2. Menu entries and file types.\n3. Settings."),
        QRect(x, 112, w, 90));
  label(this, 1112, QStringLiteral("To begin uninstall, press \"Next\".\nPress \"Exit\" to cancel."),
        QRect(x, 206, w, 40));
}

CRemoverDonePage::CRemoverDonePage(std::vector<std::string> problems, QWidget* owner)
    : CSetupPage(kFinishButton, owner), problems_(std::move(problems)) {}

void CRemoverDonePage::CreateControls() {
  const int x = pictureRight(), w = width() - x - 12;
  label(this, 1100, QStringLiteral("Uninstall Complete"), QRect(x, 9, w, 56));
  // With no problems list_ stays null, and listedProblems then returns an empty list.
  if (problems_.empty()) {
    label(this, 1110, QStringLiteral("The Halvane Discforge software has been successfully removed."),
          QRect(x, 72, w, 40));
    return;
  }
  label(this, 1110, QStringLiteral("The Halvane Discforge software has been removed, except for what is listed below:"),
        QRect(x, 72, w, 36));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("1120"));
  // On a page 320 high this gives 320 - 43 - 8 - 110 = 159, so the list ends at 269, 8 pixels
  // above the rule that paintEvent draws at 277.
  list_->setGeometry(x, 110, w, height() - 43 - 8 - 110);
  list_->setWordWrap(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const std::string& p : problems_) list_->addItem(QString::fromStdString(p));
}

QStringList CRemoverDonePage::listedProblems() const {
  QStringList out;
  if (list_)
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

CRemoverApp::CRemoverApp(RemovalContext context) : context_(std::move(context)) {}

CRemoverApp::~CRemoverApp() {
  // The server closes while the lock is still held. The other way round, a new remover could
  // already be setting up its socket at the same path.
  if (server_) server_->close();
  platform::releaseInstanceLock(lockPath().toStdString(), lockFd_);
}

// Returns true when this process should go on, with or without a lock, and false when another
// remover holds it. False comes back even if none of the 20 connection attempts succeeds.
bool CRemoverApp::TakeInstanceLock() {
  std::error_code ec;
  fs::create_directories(platform::configurationRoot(), ec);
  const int fd = platform::takeInstanceLock(lockPath().toStdString());
  // On this path no socket is opened, so later starts cannot bring this remover forward.
  if (fd == -2) return true;  // no lock to be had: run on our own
  if (fd < 0) {
    // The running remover may still be starting: its socket comes up right after its lock.
    for (int attempt = 0; attempt < 20; ++attempt) {
      QLocalSocket s;
      s.connectToServer(socketPath());
      if (s.waitForConnected(250)) {
        s.write("forward\n");
        s.waitForBytesWritten(2000);
        s.disconnectFromServer();
        break;
      }
    }
    return false;
  }
  lockFd_ = fd;
  // A run that ended without closing its server leaves the socket file behind, and listen would
  // fail on it. Holding the lock is what allows its removal.
  QLocalServer::removeServer(socketPath());
  server_ = new QLocalServer(this);
  // Limits the socket to the same user; the option has to be set before listen to take effect.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A failed listen is not fatal: the lock still keeps a second remover out, and only the coming
  // forward is lost.
  if (server_->listen(socketPath())) {
    connect(server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Frees each connection when its peer leaves; otherwise it would stay until the server is
        // destroyed.
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
          if (s->readAll().contains("forward")) bringForward();
        });
      }
    });
  }
  return true;
}

// Between two pages page_ is null; the signal is emitted even then.
void CRemoverApp::bringForward() {
  if (page_) {
    page_->showNormal();
    page_->raise();
    page_->activateWindow();
  }
  emit broughtForward();
}

// Shows one page modally and returns the id it was ended with. page_ points to the page only for
// this time, so the caller must keep the page alive until the return.
int CRemoverApp::runPage(CSetupPage& page) {
  page.InitPage();
  // A later page opens where the last one was left, so the wizard seems to be one window. The
  // first is centred: on a free area of 1920 by 1040 at the origin, (959, 519) - (259, 159) puts
  // it at (700, 360).
  if (lastPosition_) {
    page.move(*lastPosition_);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    page.move(screen->availableGeometry().center() - page.rect().center());
  }
  page_ = &page;
  // exec blocks, so the callback is queued beforehand and runs from the event loop that exec
  // starts. With the page as context it is dropped if the page goes first.
  QTimer::singleShot(0, &page, [this, &page] {
    if (onPageShown) onPageShown(page);
  });
  const int result = page.exec();
  lastPosition_ = page.pos();
  page_ = nullptr;
  return result;
}

// The result tells the welcome page whether to close. False, after the user declined, keeps it
// open for another try.
bool CRemoverApp::removeInstallation() {
  RemovalPrompts prompts;
  prompts.information = [](const std::string& t) { ShowInformation(QString::fromStdString(t)); };
  prompts.error = [](const std::string& t) { ShowError(QString::fromStdString(t)); };
  // The prompt passes title then text, while AskQuestion takes text then title, so the two are
  // swapped here.
  prompts.question = [](const std::string& title, const std::string& t) {
    return AskQuestion(QString::fromStdString(t), QString::fromStdString(title));
  };
  RemovalOutcome o = RemoveInstallation(context_, prompts);
  if (o.status == RemovalStatus::fatal) {
    fatal_ = true;
    return true;  // the page ends; the program ends after it
  }
  if (o.status == RemovalStatus::declined) return false;
  outcome_ = std::move(o);
  return true;
}

int CRemoverApp::Run() {
  for (;;) {
    CRemoverWelcomePage welcome([this] { return removeInstallation(); }, nullptr);
    const int button = runPage(welcome);
    // Must come before the other tests: after a fatal removal the page ends with kMainButton but
    // outcome_ is empty, and the loop would show the welcome page again.
    if (fatal_) return 0;
    if (button == kMainButton && outcome_) break;
    if (button == kExitButton) {
      exited_ = true;
      return 0;
    }
  }
  for (;;) {
    CRemoverDonePage done(outcome_->problems, nullptr);
    if (runPage(done) == kMainButton) break;
  }
  // The program's file goes last, after the user has finished with the completion page.
  if (outcome_->removeSelf) deleteSelf();
  return 0;
}

void CRemoverApp::deleteSelf() {
  // A running program's file may go; its folder goes when nothing else is left in it.
  std::error_code ec;
  // The path was resolved through canonical at the start, so a link found there now is not the
  // file that was started, and it is left alone.
  if (fs::is_symlink(context_.program, ec)) return;
  fs::remove(context_.program, ec);
  // rmdir removes only an empty folder, so other files in it keep it in place; its result is
  // ignored.
  if (!ec) ::rmdir(context_.programDir.c_str());
}

RemovalContext ProgramContext() {
  RemovalContext c;
  std::error_code ec;
  // This link leads to the running executable whatever argv[0] or the working folder say. On an
  // error both the program path and its folder stay empty.
  c.program = fs::canonical("/proc/self/exe", ec);
  c.programDir = c.program.parent_path();
  c.logPath = platform::removalLogPath();
  c.dataRoots = {platform::dataRoot()};
  // Discs a user recorded on the simulated drives are theirs, not the program's.
  c.keptFolders = {platform::dataRoot() / "discs"};
  c.registrationHome = common::registrationDataHome();
  c.registrationFiles = common::suiteRegistrationFiles();
  for (const char* progId : {"Discforge.Document.1", platform::automation::kMpegServerProgId})
    c.loneFiles.push_back(platform::automation::ServiceFolder() /
                          (platform::automation::DBusNameFromProgId(progId) + ".service"));
  c.applicationsFolder = fs::path(common::registrationDataHome()) / "applications";
  c.unregisterTimeout = UnregisterTimeoutSetting();
  return c;
}

}  // namespace remover::app
