/*
 * Answers file requests through one replaceable pointer: fileDialogs returns the installed
 * service, else a static Qt one. The Qt service works out a starting path, then either builds its
 * own dialog, for a folder picker's button texts or Help and for an open dialog's prompt or size
 * readout, or uses Qt's static calls. The scripted service takes its place while it lives, logging
 * requests and handing out queued answers.
 */
#include "ui/core/file_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>

#include "ui/core/help.h"
#include "ui/core/strings.h"

namespace ui {

namespace {
FileDialogs* installedFileDialogs = nullptr;

// Qt's own open dialog with the program's prompt under its list and, where asked, the size of the
// selected file, refusing one of the wrong size.
class SizedFileDialog : public QFileDialog {
 public:
  SizedFileDialog(QWidget* parent, const FileDialogRequest& r) : QFileDialog(parent, r.caption, r.fileName, r.filter) {
    setFileMode(QFileDialog::ExistingFile);
    // Must come before layout() and findChild are used: the grid and the named child widgets exist
    // only in Qt's widget dialog.
    setOptions(QFileDialog::DontUseNativeDialog);
    readout_ = r.sizeReadout;
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) return;
    if (!r.prompt.isEmpty()) {
      auto* prompt = new QLabel(r.prompt, this);
      prompt->setWordWrap(true);
      grid->addWidget(prompt, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (!readout_) return;
    // A space rather than an empty text, so the row keeps its height while no file is selected.
    size_ = new QLabel(QStringLiteral(" "), this);
    size_->setObjectName(QStringLiteral("1092"));
    grid->addWidget(size_, grid->rowCount(), 0, 1, grid->columnCount());
    // The list and the details view share one selection.
    if (auto* list = findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
      connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              [this, list] { showSelected(list->selectionModel()->selectedRows()); });
  }

  // Runs for OK and for a double click. Returning without calling the base keeps the dialog open,
  // which is how a file of the wrong size is refused; names that are not existing files go on to
  // the base for its own checks.
  void accept() override {
    const QStringList chosen = selectedFiles();
    if (readout_ && !chosen.isEmpty()) {
      const QFileInfo file(chosen.front());
      if (file.isFile() && !fits(std::uint64_t(file.size()))) {
        size_->setText(FileSizeText(*readout_, std::uint64_t(file.size())));
        // The name stays chosen, ready for the user to type another over it.
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
          name->setFocus();
          name->selectAll();
        }
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool fits(std::uint64_t size) const {
    return size >= readout_->minimum && (readout_->maximum == 0 || size <= readout_->maximum);
  }
  // A file shows its size; a folder (or nothing) a blank.
  void showSelected(const QModelIndexList& rows) {
    const QFileInfo file(rows.isEmpty() ? QString() : rows.front().data(QFileSystemModel::FilePathRole).toString());
    size_->setText(file.isFile() ? FileSizeText(*readout_, std::uint64_t(file.size())) : QStringLiteral(" "));
  }

  std::optional<FileDialogRequest::SizeReadout> readout_;
  QLabel* size_ = nullptr;
};

}  // namespace

// The shifts divide by 1024 and drop the remainder: 1536 bytes give 1 KB, 1048575 give 1023 KB and
// 1048576 give 1 MB.
QString FileSizeText(const FileDialogRequest::SizeReadout& readout, std::uint64_t size) {
  if (size <= 1023) return formatString(readout.bytes, {QString::number(size)});
  if (size > 1048575) return formatString(readout.megabytes, {QString::number(size >> 20)});
  return formatString(readout.kilobytes, {QString::number(size >> 10)});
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
  // The added slash stops a sibling from matching: with home "/home/u", the folder "/home/u2" is
  // not inside it. A home that is the root itself is left out, as every absolute path would lie
  // under it.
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
  // A folder picker needs the hand-built dialog only for button texts or Help. A prompt alone does
  // not bring it here, so such a request falls through to getExistingDirectory.
  if (r.folder && (!r.acceptLabel.isEmpty() || !r.rejectLabel.isEmpty() || r.help)) {
    QFileDialog dialog(parent, r.caption, r.fileName);
    dialog.setFileMode(QFileDialog::Directory);
    // A desktop's own dialog takes no button texts.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!r.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, r.acceptLabel);
    if (!r.rejectLabel.isEmpty()) dialog.setLabelText(QFileDialog::Reject, r.rejectLabel);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !r.prompt.isEmpty()) {
      auto* prompt = new QLabel(r.prompt, &dialog);
      prompt->setWordWrap(true);
      grid->addWidget(prompt, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The button is bound before exec, while the owner is still the window in front.
    if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")); box && r.help)
      BindHelpButton(*box->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole), dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
  if (!r.folder && !r.save && !r.multiple && (!r.prompt.isEmpty() || r.sizeReadout)) {
    SizedFileDialog dialog(parent, r);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
  if (r.folder) return QFileDialog::getExistingDirectory(parent, r.caption, r.fileName);
  if (r.save) return QFileDialog::getSaveFileName(parent, r.caption, r.fileName, r.filter);
  // Cancel gives an empty list, which joins to the same empty string as the other branches return.
  if (r.multiple) return QFileDialog::getOpenFileNames(parent, r.caption, r.fileName, r.filter).join(QLatin1Char('\n'));
  return QFileDialog::getOpenFileName(parent, r.caption, r.fileName, r.filter);
}

// The replaced service is remembered, so instances can nest; they must be destroyed in reverse
// order, or a destructor puts back a pointer to one already gone.
ScriptedFileDialogs::ScriptedFileDialogs() : previous_(installedFileDialogs) { installedFileDialogs = this; }

ScriptedFileDialogs::~ScriptedFileDialogs() { installedFileDialogs = previous_; }

QString ScriptedFileDialogs::getFileName(const FileDialogRequest& request) {
  // Recorded before the queue is looked at, so a request answered with Cancel also appears in
  // shown().
  shown_.push_back(request);
  if (answers_.empty()) return {};
  QString a = answers_.front();
  answers_.pop_front();
  return a;
}

}  // namespace ui
