#pragma once
// Test support: a recorder that writes nothing and answers as a ready drive holding a disc, with
// no errors. A test sets the answers below or derives and scripts the calls it judges.
#include <cstdint>
#include <memory>

#include "model/device/target_device.h"

namespace device::testing {

class StubRecorder : public TargetDevice {
 public:
  explicit StubRecorder(bool nullDevice = false) : TargetDevice(nullDevice) {}
  void GetDriveCaps(DriveCaps& out) override { out = caps; }
  void GetMediaInfo(CMediaInfo& out) override { out = media; }
  bool IsMediaPresent() override { return true; }
  bool IsDriveReady() override { return true; }
  int ConfirmMedia(CMediaInfo&, std::uint32_t, int) override { return confirmAnswer; }
  int GetErrorCount() override { return 0; }
  std::unique_ptr<CRecorderError> GetError(int) override { return nullptr; }
  void ClearErrors() override {}
  bool ReadToc(CDiscToc&) override { return tocRead; }
  bool CheckWriterMemory(WriterMemoryInfo&) override { return true; }
  bool WriteTrack() override { return true; }
  bool FixateSession(int) override { return true; }
  bool LockTray(int) override { return true; }
  bool EjectMedia(int) override { return true; }

  DriveCaps caps;
  CMediaInfo media;
  int confirmAnswer = 1;  // ConfirmMedia's
  bool tocRead = false;   // ReadToc's
};

}  // namespace device::testing
