#pragma once
// What the generators ask of the user and show while they validate or import, without any
// windowing code. Questions take the background worker's form (engine::VbtQuestion): during a
// generation they go through the worker (CVbt::Ask, after SyncWithController); during validation,
// which runs on the user-interface thread, through the service installed here. A host installs
// one object for both; tests install scripted ones.
#include <cstdint>
#include <string>

#include "model/engine/vbt.h"

namespace fsgen {

using engine::VbtQuestion;
using UiRequests = engine::VbtQuestions;

// Buttons and icons of a message box, and the answers (the system's values).
enum : unsigned { kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNo = 0x4, kMbIconExclamation = 0x30 };
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The prompt dialogs (resource numbers) and their buttons (the dialog results). Any other answer,
// kVbtNoAnswer among them, counts as the dialog's stop choice.
enum : int {
  kDlgValidateChanged = 10020,  // "Validating Layout": a source file changed
  kDlgValidateMissing = 10021,  // "Validating Layout": a source file is missing
  kDlgPass1Changed = 10022,     // source files changed since the layout was made
  kDlgPass1Missing = 10023,     // source files moved or deleted
};
enum : int {
  kChangedUpdate = 1,
  kChangedUpdateAll = 6040,
  kChangedDelete = 6032,
  kChangedDeleteAll = 6033,
  kChangedStop = 2,
  kMissingYes = 1,
  kMissingNo = 2,
  kMissingStop = 6042,
  kPass1Stop = 1,
  kPass1Continue = 2,
};

// The service that answers validation's questions on the user-interface thread; nullptr (the
// default) leaves them unanswered (engine::kVbtNoAnswer), which every question takes as its stop
// choice, so an unattended run never goes past a problem. Must outlive its use.
void setUiRequests(UiRequests* service);
int askUser(const VbtQuestion& question);

// The volume facts validation needs, replaceable by tests (removable disks are not at hand).
class SourceVolumes {
 public:
  virtual ~SourceVolumes() = default;
  // The label of the volume that holds `path` (its nearest existing folder), "" when unreadable.
  virtual std::string Label(const std::string& path);
  // The name of the drive that holds `path`, as the insert-disk prompt names it (mount point).
  virtual std::string DriveName(const std::string& path);
};
void setSourceVolumes(SourceVolumes* service);  // nullptr: the platform's facts
SourceVolumes& sourceVolumes();

// {low, high, position} of a progress bar.
struct ProgressRecord {
  std::uint32_t low = 0;
  std::uint32_t high = 100;
  std::uint32_t position = 0;
};

// The window that follows a validation or an import (the host's file-system progress dialog).
// User-interface thread. A non-zero answer asks the sender to stop.
class CWnd {
 public:
  virtual ~CWnd() = default;
  virtual long OnStatusText(const std::string& text) = 0;     // WM_USER+600
  virtual long OnProgress(const ProgressRecord& record) = 0;  // WM_USER+601
  virtual long OnFileDone() = 0;                              // WM_USER+604
  virtual long OnSourceVolume(const std::string& label) = 0;  // WM_USER+606
  // Whether the thread has a message waiting, and handling one, so a long walk stays responsive.
  virtual bool MessageWaiting() { return false; }
  virtual void PumpMessage() {}
};

}  // namespace fsgen
