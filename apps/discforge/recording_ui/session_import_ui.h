#pragma once
// The program's "Import Session": the bus scanner's recorders (the configured one, else the one
// chosen in "Select Recorder"), the disc check's dialogs the program gives it, the Import Session
// dialog over the recorder, and the Data Files view's command reaching them. The program installs
// it for its life (Install/Uninstall). User-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/dataview/data_view.h"
#include "model/recording/session_import.h"

class QWidget;

namespace recording::ui {

class RecorderSource;

class ImportSessionUi : public recording::ImportServices, public discforge::dataview::SessionImportService {
 public:
  // `parent` gives the dialogs' parent window; `mediaCheck` the waits for the disc to import from
  // (null: nobody is asked); `source` the recorder list (null: the bus scanner).
  ImportSessionUi(std::function<QWidget*()> parent, MediaCheckDialogs* mediaCheck,
                  std::function<std::unique_ptr<RecorderSource>()> source = {});
  ~ImportSessionUi() override;
  ImportSessionUi(const ImportSessionUi&) = delete;
  ImportSessionUi& operator=(const ImportSessionUi&) = delete;

  void Install();
  void Uninstall();

  std::vector<device::TargetDevice*> Recorders(int& configured) override;
  int SelectRecorder(const std::vector<device::TargetDevice*>& recorders, const std::string& text) override;
  MediaCheckDialogs* MediaCheck() override { return mediaCheck_; }
  int RunImportDialog(engine::SesnDescriptor& session, device::TargetDevice& recorder) override;
  bool RunImportDialog(discforge::dataview::DataDocument& doc, QWidget* parent) override;

 private:
  void releaseDevices();

  std::function<QWidget*()> parent_;
  MediaCheckDialogs* mediaCheck_;
  std::function<std::unique_ptr<RecorderSource>()> makeSource_;
  std::unique_ptr<RecorderSource> source_;
  std::vector<std::unique_ptr<device::TargetDevice>> devices_;
  std::vector<std::string> labels_;
  QWidget* dialogParent_ = nullptr;
};

}  // namespace recording::ui
