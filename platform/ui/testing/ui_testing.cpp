/*
 * Helpers for window tests that find a command's action, render a widget to an image and store
 * that image as a PNG in the build tree.
 */
#include "platform/ui/testing/ui_testing.h"

#include <QPixmap>

namespace platform::ui::testing {

// Matches the action by object name, so id 57 looks for "cmd_57"; null when the window has no such
// child.
QAction* findCommand(QWidget* window, unsigned id) {
  return window->findChild<QAction*>(QStringLiteral("cmd_%1").arg(id));
}

QImage grabImage(QWidget* widget) { return widget->grab().toImage(); }

// The name comes without its extension, and saving the same name again replaces the earlier
// picture.
std::filesystem::path saveScreenshot(const QImage& image, const QString& name) {
  std::filesystem::path dir = std::filesystem::path(DISCFORGE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / (name.toStdString() + ".png");
  image.save(QString::fromStdString(file.string()), "PNG");
  return file;
}

}  // namespace platform::ui::testing
