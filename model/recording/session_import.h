#pragma once
// "Import Session": the layout's first session takes the file system of the last session of the
// disc in a recorder that can read sessions. The recorder list, the recorder selection, the disc
// check's dialogs and the import dialog belong to the program, which passes them in
// (ImportServices); tests pass fakes.
// User-interface thread.
#include <string>
#include <vector>

#include "model/device/target_device.h"
#include "model/device/target_disc.h"

namespace engine {
class DiscDescriptor;
class SesnDescriptor;
}  // namespace engine

namespace recording {

class MediaCheckDialogs;

class ImportServices {
 public:
  virtual ~ImportServices() = default;
  // The recorders of the device configuration; `configured` the index of the configured one
  // (-1 for none). The devices stay the service's.
  virtual std::vector<device::TargetDevice*> Recorders(int& configured) = 0;
  // The selection dialog with its text; the chosen index, or -1 when cancelled.
  virtual int SelectRecorder(const std::vector<device::TargetDevice*>& recorders, const std::string& text) = 0;
  // The waits for the right disc in the chosen recorder; null: nobody is asked.
  virtual MediaCheckDialogs* MediaCheck() = 0;
  // The Import Session dialog over the recorder; 1 when it ended with OK and without an error.
  virtual int RunImportDialog(engine::SesnDescriptor& session, device::TargetDevice& recorder) = 0;
};

// Whether the recorder can read a session for import (word 1 bit 0x8000 and word 2 bit 0x0002).
bool CanImport(device::TargetDevice& device);
// 1 imported, 0 not; the session's data mode is restored when nothing was imported.
int ImportSession(engine::SesnDescriptor& session, device::CTargetDisc& target, ImportServices& services);
// Plans 1 track and 7050 blocks plus the safety pad, then imports into the first session; the
// target-disc record is cleared when nothing was imported.
int PrepareImportTarget(engine::DiscDescriptor& disc, ImportServices& services);

}  // namespace recording
