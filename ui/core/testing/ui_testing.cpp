/*
 * Lets GUI tests find a window's command actions, save pictures of widgets and divert the
 * program's help. The two scope classes change help settings in their constructors and set them to
 * null or empty in their destructors. An inner scope therefore does not bring back what an outer
 * one had set.
 */
#include "ui/core/testing/ui_testing.h"

#include <unistd.h>

#include <QPixmap>
#include <string>

#include "ui/core/help.h"

namespace ui::testing {

QAction* findCommand(QWidget* window, unsigned id) {
  return window->findChild<QAction*>(QStringLiteral("cmd_%1").arg(id));
}

QImage grabImage(QWidget* widget) { return widget->grab().toImage(); }

std::filesystem::path saveScreenshot(const QImage& image, const QString& name) {
  std::filesystem::path dir = std::filesystem::path(DISCFORGE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / (name.toStdString() + ".png");
  // Written aside and renamed: a test run twice at once never sees the other's half-written file.
  std::filesystem::path part = file;
  part += "." + std::to_string(::getpid()) + ".part";
  // The format is named because Qt would otherwise choose it by the suffix, and ".part" is no
  // picture format.
  if (image.save(QString::fromStdString(part.string()), "PNG")) {
    std::error_code ec;
    std::filesystem::rename(part, file, ec);
  }
  return file;
}

HelpRecorder::HelpRecorder(std::vector<QUrl>& opened, const QString& folder) : folderSet_(!folder.isEmpty()) {
  if (folderSet_) SetHelpFolder(folder);
  // The viewer keeps a reference to the caller's vector, which must outlive the recorder.
  SetHelpViewer([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
}

HelpRecorder::~HelpRecorder() {
  SetHelpViewer(nullptr);
  if (folderSet_) SetHelpFolder(QString());
}

ProgramHelpSectionScope::ProgramHelpSectionScope(const QString& section) { SetProgramHelpSection(section); }

ProgramHelpSectionScope::~ProgramHelpSectionScope() { SetProgramHelpSection(QString()); }

}  // namespace ui::testing
