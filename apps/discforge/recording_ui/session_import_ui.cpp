/*
 * Carries the Data Files view's import command into the import step and answers what that step
 * asks on the way. The command enters with a document; PrepareImportTarget receives this object as
 * its services, through which it can get the recorder list, a choice from it and the import
 * dialog. These answers share the devices and labels that Recorders builds, so SelectRecorder
 * depends on an earlier Recorders call. When the step returns the devices are destroyed, and
 * recorder pointers handed out before must not be used again.
 */
#include "apps/discforge/recording_ui/session_import_ui.h"

#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/recording_ui/fsgen_dialogs.h"
#include "apps/discforge/recording_ui/recorder_setup.h"
#include "apps/discforge/recording_ui/setup_sheet.h"
#include "ui/core/dialog.h"

namespace recording::ui {

ImportSessionUi::ImportSessionUi(std::function<QWidget*()> parent, MediaCheckDialogs* mediaCheck,
                                 std::function<std::unique_ptr<RecorderSource>()> source)
    : parent_(std::move(parent)), mediaCheck_(mediaCheck), makeSource_(std::move(source)) {}

ImportSessionUi::~ImportSessionUi() { Uninstall(); }

void ImportSessionUi::Install() { discforge::dataview::setSessionImportService(this); }

void ImportSessionUi::Uninstall() {
  discforge::dataview::setSessionImportService(nullptr);
  releaseDevices();
}

void ImportSessionUi::releaseDevices() {
  devices_.clear();
  labels_.clear();
  source_.reset();
}

// The returned pointers stay owned by devices_ and end with the next releaseDevices. The result,
// labels_ and devices_ grow together, so one index fits all three.
std::vector<device::TargetDevice*> ImportSessionUi::Recorders(int& configured) {
  releaseDevices();
  configured = -1;
  source_ = makeSource_ ? makeSource_() : BusRecorders();
  if (!source_) return {};
  source_->Scan();
  const std::string chosen = source_->DefaultLabel();
  std::vector<device::TargetDevice*> out;
  for (std::size_t i = 0; i < source_->Count(); ++i) {
    std::unique_ptr<device::TargetDevice> device = source_->Create(i);
    if (!device) continue;
    // The index counts created devices, not scanned entries: if entry 0 cannot be created and
    // entry 1 has the default label, configured becomes 0.
    if (!chosen.empty() && source_->Label(i) == chosen) configured = int(out.size());
    labels_.push_back(source_->Label(i));
    out.push_back(device.get());
    devices_.push_back(std::move(device));
  }
  // No recorder chosen yet: a configuration's only recorder is the one it names.
  if (configured < 0 && chosen.empty() && out.size() == 1 && source_->HasConfiguredRecorder()) configured = 0;
  return out;
}

int ImportSessionUi::SelectRecorder(const std::vector<device::TargetDevice*>& recorders, const std::string& text) {
  CRecorderSetupDlg dlg(QString::fromStdString(text), true,
                        dialogParent_ ? dialogParent_
                        : parent_     ? parent_()
                                      : nullptr);
  if (dlg.DoModal() != ::ui::IDOK || !dlg.chosenEntry()) return -1;
  const std::string label = dlg.chosenEntry()->GetLabel();
  // The dialog has a scanner of its own, so its entry is matched to our devices by label.
  for (std::size_t i = 0; i < labels_.size() && i < recorders.size(); ++i)
    if (labels_[i] == label) return int(i);
  return -1;
}

int ImportSessionUi::RunImportDialog(engine::SesnDescriptor& session, device::TargetDevice& recorder) {
  std::string discName;
  CImportSessionDlg dlg(&recorder, &session, &discName, dialogParent_ ? dialogParent_ : parent_ ? parent_() : nullptr);
  return dlg.DoModal() == ::ui::IDOK ? 1 : 0;
}

bool ImportSessionUi::RunImportDialog(discforge::dataview::DataDocument& doc, QWidget* parent) {
  dialogParent_ = parent;
  const int result = recording::PrepareImportTarget(doc.disc(), *this);
  dialogParent_ = nullptr;
  // The recorder is free again for the recording that follows.
  releaseDevices();
  return result == 1;
}

}  // namespace recording::ui
