/*
 * Finds the help page, opens it, and decides which section a window's Help leads to. Opening goes
 * through OpenHelpUrl, which checks a local page and then calls the set viewer or starts xdg-open.
 * A window's Help goes first to the nearest command route at or above its owner, then to the
 * program's section. Context help installs an application-wide event filter that turns the next
 * click into a request for a section. The settings live in function statics shared by the whole
 * program.
 */
#include "ui/core/help.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QSet>

#include "ui/core/command.h"
#include "ui/core/message_box.h"
#include "ui/core/standard_commands.h"

namespace ui {

namespace {
QString& folderSetting() {
  static QString folder;
  return folder;
}
std::function<bool(const QUrl&)>& viewerSetting() {
  static std::function<bool(const QUrl&)> viewer;
  return viewer;
}
}  // namespace

QString HelpFolder() {
  const QString& set = folderSetting();
  return set.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")) : set;
}

void SetHelpFolder(const QString& folder) { folderSetting() = folder; }

QUrl HelpTopicsUrl(const QString& section) {
  QUrl url = QUrl::fromLocalFile(QDir(HelpFolder()).filePath(QString::fromLatin1(kHelpPage)));
  if (!section.isEmpty()) url.setFragment(section);
  return url;
}

void SetHelpViewer(std::function<bool(const QUrl&)> viewer) { viewerSetting() = std::move(viewer); }

namespace {

void sayNoViewer(const QUrl& url) {
  AfxMessageBox(QStringLiteral("No web browser could be started to show help. The help file is \"%1\"; open it in a "
                               "web browser.")
                    .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()),
                MB_OK | MB_ICONEXCLAMATION);
}

// xdg-open hands the page to the desktop's browser and fails (later, when none is found) into
// its own output only: its failure is told here. A browser it keeps running says nothing.
// A user who leaves the program while xdg-open still works gets the page all the same: the process
// belongs to no object, so the application's end (by its event loop or a dialog's) does not kill it
// (nor tell its "failure" after the last window had gone); the launches still at work are kept here.
QSet<QProcess*>& launches() {
  static QSet<QProcess*> running;
  return running;
}

bool openWithDesktop(const QUrl& url) {
  auto* process = new QProcess;
  launches().insert(process);
  // Removal hangs on destruction, so the set holds no dangling pointer whichever handler below
  // schedules the deletion.
  QObject::connect(process, &QObject::destroyed, [process] { launches().remove(process); });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  QObject::connect(process, &QProcess::finished, process, [process, url](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if ((status != QProcess::NormalExit || code != 0) && !QCoreApplication::closingDown()) sayNoViewer(url);
  });
  // A process that fails to start emits no finished signal, so this handler must delete it and
  // report. Other errors are left alone: a crash, for one, also emits finished, and handling it
  // here would show the message twice.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, url](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    if (!QCoreApplication::closingDown()) sayNoViewer(url);
  });
  // Started after the handlers are connected, so an early failure is not missed. The encoded form
  // keeps spaces and the fragment intact as one argument.
  process->start(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
  // True means only that the launch was attempted; a failure shows up later, in the handlers
  // above.
  return true;
}

}  // namespace

bool OpenHelpUrl(const QUrl& url) {
  // Checked ahead of the viewer, so a viewer that was set is not called for a missing local page
  // either.
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
    AfxMessageBox(QStringLiteral("The help file \"%1\" could not be found.").arg(url.toLocalFile()),
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (const auto& viewer = viewerSetting()) return viewer(url);
  return openWithDesktop(url);
}

bool OpenHelpTopics(const QString& section) { return OpenHelpUrl(HelpTopicsUrl(section)); }

void BindHelpTopics(CCmdTarget& target, const QString& section, unsigned command) {
  target.onCommand(command, [section] { OpenHelpTopics(section); });
  target.onUpdate(command, [](CCmdUI& cmd) { cmd.Enable(true); });
}

// The search starts at the owner itself and climbs through its parents, so the nearest route wins,
// even if it turns out not to take ID_HELP.
CommandRoute* HelpRouteOf(QWidget* owner) {
  for (QWidget* w = owner; w; w = w->parentWidget())
    if (auto* route = dynamic_cast<CommandRoute*>(w)) return route;
  return nullptr;
}

QWidget* HelpOwnerOf(QWidget& window) {
  if (QWidget* parent = window.parentWidget()) return parent;
  if (QWidget* front = QApplication::activeWindow(); front && front != &window) return front;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &window && dynamic_cast<CommandRoute*>(top)) return top;
  return nullptr;
}

namespace {
QString& programSection() {
  static QString section;
  return section;
}
// Asks the route through its update step, without running the command. A null route counts as not
// taking help.
bool routeTakesHelp(CommandRoute* route) {
  CCmdUI cmd(ID_HELP);
  return route && route->update(cmd) && cmd.enabled();
}
}  // namespace

void SetProgramHelpSection(const QString& section) { programSection() = section; }
QString ProgramHelpSection() { return programSection(); }

bool HelpAvailable(QWidget* owner) { return routeTakesHelp(HelpRouteOf(owner)) || !programSection().isEmpty(); }

void RunHelp(QWidget* owner) {
  // The route is looked up and asked again at the press, as its answer may have changed since the
  // button was enabled.
  if (CommandRoute* route = HelpRouteOf(owner); routeTakesHelp(route))
    route->execute(ID_HELP);
  else if (!programSection().isEmpty())
    OpenHelpTopics(programSection());
}

void BindHelpButton(QAbstractButton& button, QWidget& window) {
  // The owner is settled now, since another window may be in front by the time of the click. If
  // the owner is destroyed first, the pointer turns null and RunHelp falls back to the program's
  // section.
  const QPointer<QWidget> owner = HelpOwnerOf(window);
  button.setEnabled(HelpAvailable(owner));
  button.setProperty(kHelpBoundProperty, true);
  QObject::connect(&button, &QAbstractButton::clicked, &window, [owner] { RunHelp(owner); });
}

namespace {

// Takes the first click (and its release) anywhere in the program; Escape ends the mode unused.
class ContextHelpFilter : public QObject {
 public:
  explicit ContextHelpFilter(QString section) : section_(std::move(section)) {
    QApplication::setOverrideCursor(QCursor(Qt::WhatsThisCursor));
    qApp->installEventFilter(this);
  }

  static QPointer<ContextHelpFilter>& current() {
    static QPointer<ContextHelpFilter> filter;
    return filter;
  }

 protected:
  // Returning true keeps an event from its target, so the click that picks help does not also
  // press a button under the cursor. Keys other than Escape pass through.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!pressed_) {
          pressed_ = true;
          const QString section = section_;
          // Queued so that the help opens after this event has been handled, not from inside the
          // filter. The lambda holds its own copy of the section because the filter may be deleted
          // by then.
          QMetaObject::invokeMethod(
              qApp, [section] { OpenHelpTopics(section); }, Qt::QueuedConnection);
        }
        return true;
      case QEvent::MouseButtonRelease:
        // A release with no press seen before it is swallowed, but the mode goes on.
        if (pressed_) end();
        return true;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
          end();
          return true;
        }
        return false;
      default: return false;
    }
  }

 private:
  void end() {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    // Cleared at once, so InContextHelpMode is false before the deferred deletion happens.
    current() = nullptr;
    deleteLater();
  }
  QString section_;
  bool pressed_ = false;
};

}  // namespace

void EnterContextHelpMode(const QString& section) {
  // One filter at a time: a second would push another override cursor and lose track of the first.
  if (InContextHelpMode()) return;
  ContextHelpFilter::current() = new ContextHelpFilter(section);
}

bool InContextHelpMode() { return !ContextHelpFilter::current().isNull(); }

void BindContextHelp(CCmdTarget& target, const QString& section, unsigned command) {
  target.onCommand(command, [section] { EnterContextHelpMode(section); });
  target.onUpdate(command, [](CCmdUI& cmd) { cmd.Enable(true); });
}

}  // namespace ui
