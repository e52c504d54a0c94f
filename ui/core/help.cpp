#include "ui/core/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "ui/core/command.h"
#include "ui/core/message_box.h"

namespace platform::ui {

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

bool OpenHelpUrl(const QUrl& url) {
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
    AfxMessageBox(QStringLiteral("The help file \"%1\" could not be found.").arg(url.toLocalFile()),
                  MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (const auto& viewer = viewerSetting()) return viewer(url);
  return QDesktopServices::openUrl(url);
}

bool OpenHelpTopics(const QString& section) { return OpenHelpUrl(HelpTopicsUrl(section)); }

void BindHelpTopics(CCmdTarget& target, const QString& section, unsigned command) {
  target.onCommand(command, [section] { OpenHelpTopics(section); });
  target.onUpdate(command, [](CCmdUI& cmd) { cmd.Enable(true); });
}

}  // namespace platform::ui
