#pragma once
// The simulated recorder "Null Device": it writes nothing, answers every question as a ready
// recorder with a blank, writable disc would, and makes a track take time and report progress as
// a real recording does, so the whole recording road runs without hardware.
//
// Settings, read at each use from the program's profile: "Null Device"/"ProgressDelay" (seconds
// between progress steps, default 1; 0 completes a track at once), "ProgressBlocks" (blocks per
// step, default 500), "FixateDelay" (seconds, default 2) and "Advanced"/"SimulateTwoSpeed".
//
// WriteTrack blocks its caller for the whole track; another thread may poll GetProgressParams
// meanwhile: one process-wide lock guards the position and the level.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/device/target_device.h"

namespace device {

// The callbacks of a source record are handles (platform/core's table) of these pointers.
using TrackProgressCallback = std::int32_t (*)(std::int32_t phase, std::uint32_t user, std::uint8_t* block);
using TrackCompletionCallback = void (*)(std::uint32_t user);

class CNullDevice : public TargetDevice {
 public:
  static constexpr std::size_t kParamsSize = 1072;  // the track writer's parameter block
  static constexpr std::size_t kTrackSizeAt = 76, kLevelAt = 82, kTrackOffsetAt = 164;
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  CNullDevice();
  ~CNullDevice() override;

  // Tests pass a sleeper that records instead of waiting.
  void SetSleeper(Sleeper sleeper) { sleep_ = std::move(sleeper); }

  const char* GetDriveName() override { return "Null Device"; }
  void GetDriveCaps(DriveCaps& out) override;
  void GetMediaInfo(CMediaInfo& out) override;
  bool IsMediaPresent() override { return true; }
  bool IsDriveReady() override { return true; }
  int ConfirmMedia(CMediaInfo& out, std::uint32_t expectedId, int lock) override;
  int GetErrorCount() override { return 0; }
  std::unique_ptr<CRecorderError> GetError(int) override { return nullptr; }
  void ClearErrors() override {}
  bool ReadToc(CDiscToc&) override { return false; }
  bool CheckWriterMemory(WriterMemoryInfo& info) override;
  bool WriteTrack() override;
  bool FixateSession(int flag) override;
  bool LockTray(int) override { return true; }
  bool EjectMedia(int) override { return false; }
  bool Read(std::uint32_t, std::uint32_t, void*) override { return false; }
  std::int32_t GetNextWriteAddress(std::uint8_t, std::uint32_t, int) override { return 0; }
  void GetProgressParams(std::uint32_t* position, std::uint16_t* level) override;

  const std::string& GetDriverLibraryName() const { return library_; }

 private:
  void setProgress(std::uint32_t position, std::uint16_t level);

  std::string library_ = "Null Device";
  std::unique_ptr<std::uint8_t[]> params_;
  Sleeper sleep_;
};

}  // namespace device
