#pragma once
// Helpers for GUI tests: find widgets and actions by the ids they carry, grab windows to PNG files
// under the build folder.
#include <QAction>
#include <QImage>
#include <QString>
#include <QWidget>

#include <filesystem>

namespace ui::testing {

// The action of command `id` in `window` (objectName "cmd_<id>"), or null.
QAction* findCommand(QWidget* window, unsigned id);
// Renders the widget into an image (QWidget::grab).
QImage grabImage(QWidget* widget);
// Writes the image to <build folder>/screenshots/<name>.png and answers the path.
std::filesystem::path saveScreenshot(const QImage& image, const QString& name);

}  // namespace ui::testing
