#pragma once
// The document's disc-creation requests as the disc-creation controller serves them in the
// program: its sheet, file dialog and background worker.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "model/recording/disc_factory.h"

namespace engine {
class CVbt;
class DiscCopyServices;
}  // namespace engine

namespace discforge::shell {

// The program's side of the controller: the setup sheet, the image save dialog, the worker, the
// recording's dialogs and the CD player's copy services.
class ProgramFactoryServices : public recording::DiscFactoryServices {
 public:
  ProgramFactoryServices(engine::CVbt* worker, std::function<QWidget*()> mainWindow,
                         recording::RecordingDialogs dialogs, engine::DiscCopyServices* discCopy);
  ~ProgramFactoryServices() override;
  int RunSetupSheet(preferences::CDiscCreationPrefs& record, engine::DiscDescriptor& disc, const std::string& title,
                    std::unique_ptr<device::TargetDevice>& device) override;
  bool AskImageFileName(std::string& name) override;
  recording::BackgroundWorkerControl* Worker() override;
  void SetWaitCursor(bool on) override;
  recording::RecordingDialogs Dialogs() override { return dialogs_; }
  engine::DiscCopyServices* DiscCopy() override { return discCopy_; }

 private:
  std::unique_ptr<recording::BackgroundWorkerControl> worker_;
  std::function<QWidget*()> mainWindow_;
  recording::RecordingDialogs dialogs_;
  engine::DiscCopyServices* discCopy_;
  int waitDepth_ = 0;
};

}  // namespace discforge::shell
