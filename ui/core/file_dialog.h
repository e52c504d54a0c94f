#pragma once
// File Open and Save As dialogs through a replaceable service: the program shows Qt's dialogs,
// tests install ScriptedFileDialogs, which records each request and answers from a queue. An
// empty answer is Cancel. UI thread only.
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ui {

struct FileDialogRequest {
  bool save = false;
  bool folder = false;  // a folder picker: the answer is a folder, `fileName` the starting one
  QString caption;
  QString filter;    // Qt's form: "CD Layout Files (*.cl2);;All Files (*)"
  QString fileName;  // the proposed name (Save As) or folder (Open)
  // A folder picker asked again and again until the user is done names its buttons so ("&Test",
  // "&Done"); empty: the dialog's own.
  QString acceptLabel, rejectLabel;
  bool multiple = false;  // several files may be chosen: the answer holds them one a line
  // An open dialog (or a folder picker with buttons of its own) that says what to choose (a file of
  // some least size, a drive to test) shows this text under its list; the program's own dialog is
  // then used, as a desktop's takes no text of ours.
  QString prompt;
  // A folder picker that offers "&Help": the Help of the window in front (its owner), as the
  // program's other windows give it. The program's own dialog is then used, as a desktop's has no
  // Help of ours.
  bool help = false;
  // An open dialog for a file of some size: the size of the file selected in its list shows under
  // it, and OK or a double click takes only a file of `minimum` bytes or more (and at most
  // `maximum`, 0: no limit); a smaller one leaves the dialog open, its size shown.
  struct SizeReadout {
    std::uint64_t minimum = 0, maximum = 0;
    QString bytes, kilobytes, megabytes;  // "%1 Bytes", "%1 KB", "%1 MB"
  };
  std::optional<SizeReadout> sizeReadout;
};

// A file's size as the readout shows it: whole bytes up to 1023, whole megabytes above 1,048,575,
// whole kilobytes between (each rounded down).
QString FileSizeText(const FileDialogRequest::SizeReadout& readout, std::uint64_t size);

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen path, or "" when the user cancelled.
  virtual QString getFileName(const FileDialogRequest& request) = 0;
};

class QtFileDialogs : public FileDialogs {
 public:
  QString getFileName(const FileDialogRequest& request) override;
};

// For tests: records each request; answers the next queued path, else "" (Cancel).
class ScriptedFileDialogs : public FileDialogs {
 public:
  ScriptedFileDialogs();            // installs itself
  ~ScriptedFileDialogs() override;  // puts back the service it replaced
  QString getFileName(const FileDialogRequest& request) override;
  void answer(const QString& path) { answers_.push_back(path); }
  const std::vector<FileDialogRequest>& shown() const { return shown_; }

 private:
  FileDialogs* previous_;
  std::deque<QString> answers_;
  std::vector<FileDialogRequest> shown_;
};

// Where a dialog starts for the proposed `fileName`: an absolute name as it is; a relative or empty
// one in the user's folder: the working folder when it lies in the home folder, else the desktop's
// documents folder (the home folder when that does not exist). A program the session bus started
// works in "/", which is nobody's place for a file.
QString UserStartingPath(const QString& fileName);

// The installed service (QtFileDialogs unless replaced); nullptr restores the real dialogs.
FileDialogs* fileDialogs();
void setFileDialogs(FileDialogs* service);

}  // namespace ui
