#pragma once
// The window that follows a layout validation: status text, a percent bar and Cancel (which asks
// the validation to stop). Validate Layout runs through a replaceable runner so that the program's
// file-system progress dialog can take this window's place. UI thread.
#include <QDialog>

#include <functional>

#include "model/engine/file_system.h"
#include "model/engine/ui_requests.h"

class QLabel;
class QProgressBar;

namespace discforge::dataview {

class CValidateProgressWnd : public QDialog, public fsgen::CWnd {
  Q_OBJECT
 public:
  explicit CValidateProgressWnd(QWidget* parent = nullptr);
  long OnStatusText(const std::string& text) override;
  long OnProgress(const fsgen::ProgressRecord& record) override;
  long OnFileDone() override;
  long OnSourceVolume(const std::string& label) override;
  bool MessageWaiting() override { return true; }
  void PumpMessage() override;
  void OnCancelPressed() { cancelled_ = true; }
  QString status() const;
  int percent() const;

 private:
  QLabel* status_;
  QProgressBar* bar_;
  bool cancelled_ = false;
};

// Runs the file system's validation with a progress window over `parent`; answers its result.
using ValidationRunner = std::function<fsgen::ISORETURN(fsgen::FileSystem& fs, QWidget* parent)>;
void setValidationRunner(ValidationRunner runner);  // nullptr: CValidateProgressWnd
fsgen::ISORETURN runValidation(fsgen::FileSystem& fs, QWidget* parent);

}  // namespace discforge::dataview
