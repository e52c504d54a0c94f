#include "ui/core/file_dialog.h"

#include <QApplication>
#include <QFileDialog>

namespace platform::ui {

namespace {
FileDialogs* installedFileDialogs = nullptr;
}

FileDialogs* fileDialogs() {
  static QtFileDialogs real;
  return installedFileDialogs ? installedFileDialogs : &real;
}

void setFileDialogs(FileDialogs* service) { installedFileDialogs = service; }

QString QtFileDialogs::getFileName(const FileDialogRequest& r) {
  QWidget* parent = QApplication::activeWindow();
  if (r.folder) return QFileDialog::getExistingDirectory(parent, r.caption, r.fileName);
  return r.save ? QFileDialog::getSaveFileName(parent, r.caption, r.fileName, r.filter)
                : QFileDialog::getOpenFileName(parent, r.caption, r.fileName, r.filter);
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

}  // namespace platform::ui
