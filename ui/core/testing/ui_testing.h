#pragma once
// Helpers for GUI tests: find widgets and actions by the ids they carry, grab windows to PNG files
// under the build folder.
#include <QAction>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <vector>

namespace ui::testing {

// The action of command `id` in `window` (objectName "cmd_<id>"), or null.
QAction* findCommand(QWidget* window, unsigned id);
// Renders the widget into an image (QWidget::grab).
QImage grabImage(QWidget* widget);
// Writes the image to <build folder>/screenshots/<name>.png and answers the path.
std::filesystem::path saveScreenshot(const QImage& image, const QString& name);

// While it lives, help the program opens is noted in `opened` instead of shown, from the help
// folder `folder` when one is given; the desktop's viewer and the default folder come back after.
class HelpRecorder {
 public:
  explicit HelpRecorder(std::vector<QUrl>& opened, const QString& folder = {});
  ~HelpRecorder();
  HelpRecorder(const HelpRecorder&) = delete;
  HelpRecorder& operator=(const HelpRecorder&) = delete;

 private:
  bool folderSet_;
};

// While it lives, the program's help section is `section`, as a program's start names it; none after.
class ProgramHelpSectionScope {
 public:
  explicit ProgramHelpSectionScope(const QString& section);
  ~ProgramHelpSectionScope();
  ProgramHelpSectionScope(const ProgramHelpSectionScope&) = delete;
  ProgramHelpSectionScope& operator=(const ProgramHelpSectionScope&) = delete;
};

}  // namespace ui::testing
