#pragma once
// The two windows a file-system generator works through while the user waits: "File System
// Generation" (dialog 2036), in which the generator validates the layout, and "Import Session"
// (dialog 2041), which lists the sessions of the disc in a recorder and imports the chosen one
// into the layout's first session. Both answer the generator's progress calls: a non-zero answer
// stops it. UI thread only; the generator runs inside the dialog's handlers.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <memory>
#include <string>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/common/intl_formats.h"
#include "model/device/target_disc.h"
#include "model/engine/file_system.h"
#include "ui/core/dialog.h"

namespace engine {
class SesnDescriptor;
}

namespace recording::ui {

// The first block of session `index` of a table of contents: the entry's start, or for an entry
// the driver read from the A0 point of a full table of contents, the start of the session's first
// track; 0 when not found.
std::uint32_t SessionStartBlock(const device::CDiscToc& toc, int index);

class CFsGenProgressDlg : public ::ui::CDialog, public fsgen::CWnd {
  Q_OBJECT
 public:
  // Mode 0: validation (the only mode callers use).
  CFsGenProgressDlg(fsgen::FileSystem* fileSystem, QWidget* parent = nullptr, int mode = 0);

  // Set when the validation succeeded.
  bool result() const { return result_; }
  bool cancelled() const { return cancel_; }
  // The posted start: runs the validation and closes the dialog.
  void OnStart();
  // Asks whether to stop; Yes makes every later progress call answer 1.
  void OnCancel() override;

  long OnStatusText(const std::string& text) override;  // the current item
  long OnProgress(const fsgen::ProgressRecord& record) override;
  long OnFileDone() override;                             // the question: stop?
  long OnSourceVolume(const std::string& text) override;  // the pass text
  bool MessageWaiting() override { return true; }
  void PumpMessage() override;

  QProgressBar* bar() const { return bar_; }
  QLabel* itemText() const { return item_; }
  QLabel* passText() const { return pass_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  ProgressAnimation& animation() { return animation_; }

 protected:
  bool OnInitDialog() override;

 private:
  fsgen::FileSystem* fileSystem_;
  int mode_;
  bool cancel_ = false;
  bool result_ = false;
  bool started_ = false;
  QProgressBar* bar_;
  QLabel* pass_;
  QLabel* item_;
  QLabel* animationLabel_;
  QPushButton* cancelButton_;
  ProgressAnimation animation_;
};

class CImportSessionDlg : public ::ui::CDialog, public fsgen::CWnd {
  Q_OBJECT
 public:
  // The layout's session receives the import through its file system; `discName` the source
  // disc's name.
  CImportSessionDlg(device::TargetDevice* device, engine::SesnDescriptor* session, std::string* discName,
                    QWidget* parent = nullptr);
  ~CImportSessionDlg() override;

  // The generator's answer, 0 when nothing was imported.
  int importResult() const { return importResult_; }
  // Dates and times in the lines; the locale's unless a caller sets others (before opening).
  void SetFormats(const common::IntlSettings& settings) { formats_.Load(settings); }

  void OnImport();
  void OnStop();
  void OnCancel() override { OnStop(); }

  long OnStatusText(const std::string& text) override;
  long OnProgress(const fsgen::ProgressRecord&) override { return abort_ ? 1 : 0; }
  long OnFileDone() override { return abort_ ? 1 : 0; }
  long OnSourceVolume(const std::string&) override { return abort_ ? 1 : 0; }
  bool MessageWaiting() override { return true; }
  void PumpMessage() override;

  QListWidget* sessions() const { return list_; }
  QLabel* status() const { return status_; }
  QLineEdit* discNameEdit() const { return name_; }
  QPushButton* importButton() const { return import_; }
  QPushButton* stopButton() const { return stop_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(::ui::CDataExchange& dx) override;

 private:
  fsgen::FileSystem* generator() const;
  std::uint32_t sessionStart(int index) const;

  device::TargetDevice* device_;
  engine::SesnDescriptor* session_;
  std::string* discName_;
  device::CDiscToc toc_;
  common::CIntlFormats formats_;
  QListWidget* list_;
  QLabel* status_;
  QLineEdit* name_;
  QPushButton* import_;
  QPushButton* stop_;
  QString nameText_;
  bool importing_ = false;
  bool abort_ = false;
  int importResult_ = 0;
};

}  // namespace recording::ui
