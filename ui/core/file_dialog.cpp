#include "ui/core/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace ui {

namespace {
FileDialogs* installedFileDialogs = nullptr;
}

FileDialogs* fileDialogs() {
  static QtFileDialogs real;
  return installedFileDialogs ? installedFileDialogs : &real;
}

void setFileDialogs(FileDialogs* service) { installedFileDialogs = service; }

QString UserStartingPath(const QString& fileName) {
  if (QDir::isAbsolutePath(fileName)) return fileName;
  const QString home = QDir::homePath();
  const QString cwd = QDir::currentPath();
  QString folder;
  if (home != QDir::rootPath() && (cwd == home || cwd.startsWith(home + u'/'))) {
    folder = cwd;
  } else {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = home;
  }
  return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

QString QtFileDialogs::getFileName(const FileDialogRequest& request) {
  FileDialogRequest r = request;
  r.fileName = UserStartingPath(request.fileName);
  QWidget* parent = QApplication::activeWindow();
  if (r.folder && (!r.acceptLabel.isEmpty() || !r.rejectLabel.isEmpty())) {
    QFileDialog dialog(parent, r.caption, r.fileName);
    dialog.setFileMode(QFileDialog::Directory);
    // A desktop's own dialog takes no button texts.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!r.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, r.acceptLabel);
    if (!r.rejectLabel.isEmpty()) dialog.setLabelText(QFileDialog::Reject, r.rejectLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
  if (!r.folder && !r.save && !r.multiple && !r.prompt.isEmpty()) {
    QFileDialog dialog(parent, r.caption, r.fileName, r.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      auto* prompt = new QLabel(r.prompt, &dialog);
      prompt->setWordWrap(true);
      grid->addWidget(prompt, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
  if (r.folder) return QFileDialog::getExistingDirectory(parent, r.caption, r.fileName);
  if (r.save) return QFileDialog::getSaveFileName(parent, r.caption, r.fileName, r.filter);
  if (r.multiple) return QFileDialog::getOpenFileNames(parent, r.caption, r.fileName, r.filter).join(QLatin1Char('\n'));
  return QFileDialog::getOpenFileName(parent, r.caption, r.fileName, r.filter);
}

ScriptedFileDialogs::ScriptedFileDialogs() : previous_(installedFileDialogs) { installedFileDialogs = this; }

ScriptedFileDialogs::~ScriptedFileDialogs() { installedFileDialogs = previous_; }

QString ScriptedFileDialogs::getFileName(const FileDialogRequest& request) {
  shown_.push_back(request);
  if (answers_.empty()) return {};
  QString a = answers_.front();
  answers_.pop_front();
  return a;
}

}  // namespace ui
