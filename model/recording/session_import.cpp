// "Import Session": choosing the recorder, checking its disc and running the import dialog.
#include "model/recording/session_import.h"

#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/engine_messages.h"
#include "model/recording/media_check.h"

namespace recording {
namespace {

constexpr std::uint32_t kImportBlocks = 7050;

}  // namespace

bool CanImport(device::TargetDevice& device) {
  // An invalid device is refused before its capabilities are read; after that both bits must be
  // set.
  if (!device.IsValid()) return false;
  common::DriveCaps caps;
  device.GetDriveCaps(caps);
  return (caps.flags & 0x8000) && (caps.moreFlags & 0x0002);
}

int ImportSession(engine::SesnDescriptor& session, device::CTargetDisc& target, ImportServices& services) {
  // Taken before the disc check and the dialog, which both get the session, so that each path
  // ending in 0 can put the mode back.
  const std::uint32_t keptMode = session.GetDataMode();
  int result = 0;
  device::TargetDevice* recorder = nullptr;
  int configured = -1;
  std::vector<device::TargetDevice*> recorders = services.Recorders(configured);
  // The configured recorder is used without a question only if its index is in range, its entry is
  // not null and it can import; otherwise the user chooses.
  if (configured >= 0 && configured < static_cast<int>(recorders.size()) && recorders[configured] &&
      CanImport(*recorders[configured]))
    recorder = recorders[configured];
  if (!recorder && !recorders.empty()) {
    const int chosen =
        services.SelectRecorder(recorders, engine::EngineStrings().Text(engine::kTextSelectImportRecorder));
    // The choice gets the same tests as the configured index, because the list is shown unfiltered
    // and -1 means cancelled.
    if (chosen >= 0 && chosen < static_cast<int>(recorders.size()) && recorders[chosen] &&
        CanImport(*recorders[chosen]))
      recorder = recorders[chosen];
  }
  if (recorder) {
    CMediaCheck check(recorder, services.MediaCheck());
    if (check.CheckTargetDisc(&session, &target, 1, session.GetDataMode(), 0))
      result = services.RunImportDialog(session, *recorder) == 1 ? 1 : 0;
    // Runs after a failed disc check as well as after the dialog.
    recorder->LockTray(0);
  } else {
    engine::ShowMessage(engine::kMsgNoRecorders);
  }
  if (!result) session.SetDataMode(keptMode);
  return result;
}

int PrepareImportTarget(engine::DiscDescriptor& disc, ImportServices& services) {
  engine::SesnDescriptor* first = disc.GetFirstSession();
  device::CTargetDisc* target = disc.GetTargetDisc();
  if (!first) return 0;
  // Without preferences the pad is 10 sectors, which plans 10 + 7050 = 7060 blocks. The plan must
  // be in the target before ImportSession, which hands it to the disc check.
  const std::uint32_t pad = first->GetPrefs() ? first->GetPrefs()->GetSafetyPadSectors() : 10;
  target->tracks = 1;
  target->blocks = pad + kImportBlocks;
  const int result = ImportSession(*first, *target, services);
  // Goes by the session's state, not by the result: a session that already holds an imported file
  // system keeps the plan even when this call returns 0.
  if (!first->IsFSysImported()) target->Reset();
  return result;
}

}  // namespace recording
