/*
 * Shows one warning box for each path handed over by platform::takeHivesSetAside, in the order of
 * that list, and none when it is empty; the wording is built apart from the showing.
 */
#include "ui/core/settings_notice.h"

#include "platform/core/registry.h"
#include "ui/core/message_box.h"

namespace ui {

QString SettingsSetAsideText(const QString& kept) {
  return QStringLiteral(
             "Your settings could not be read in full, so those that could not be read are back at their "
             "defaults. The settings file as it was is kept as \"%1\".")
      .arg(kept);
}

void TellOfSettingsSetAside() {
  for (const std::filesystem::path& kept : platform::takeHivesSetAside())
    AfxMessageBox(SettingsSetAsideText(QString::fromStdString(kept.string())), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace ui
