#pragma once
// The disc as the file-system generator plug-ins see it. The generator calls these on the
// background worker's thread while it generates; every change of the session and track lists
// still happens on the user-interface thread (generated tracks are posted there).
#include <cstdint>
#include <memory>
#include <string>

#include "model/engine/engine_env.h"
#include "model/engine/engine_types.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/archive.h"

namespace device {
class CTargetDisc;
}  // namespace device

namespace engine {

class DiscCopyServices;

// One generated data track and its source, the unit handed from the worker to the
// user-interface thread. Owns both until the disc model takes them.
struct tagTRACK_N_RESOURCE {
  std::unique_ptr<TrackDescriptor> track;
  std::unique_ptr<TrackResource> source;
  // The disc's hand-over generation it was posted in (0: not posted through AddTrack). A record
  // still queued when its generation ends is dropped on arrival.
  std::uint32_t generation = 0;
};
using TrackAndResource = tagTRACK_N_RESOURCE;

class DiscDescriptorBase : public platform::CObject {
 public:
  // First block of the session being built.
  virtual std::uint32_t GetSessionStartAddress() { return 0; }
  virtual device::CTargetDisc* GetTargetDisc() = 0;
  virtual void SetCloseDisc(std::uint32_t close, int apply) = 0;
  // A new track and its file-system source in `out`. 1, or 0 when it cannot be made.
  virtual int BeginFileSysTrack(tagTRACK_N_RESOURCE& out, std::uint8_t trackNumber, const std::string& imagePath) {
    (void)out, (void)trackNumber, (void)imagePath;
    return 1;
  }
  // Hands the track over to the user-interface thread. 1 when it was taken (the record is then
  // empty); 0 when the model cannot take it (the record keeps the track).
  virtual int AddTrack(tagTRACK_N_RESOURCE& record, DataMode mode) {
    (void)record, (void)mode;
    return 1;
  }
  // An ISORETURN: 0 success.
  virtual int PlanWrite(std::uint32_t tempBytes, std::uint32_t fileBlocks, std::uint16_t trackCount) {
    (void)tempBytes, (void)fileBlocks, (void)trackCount;
    return 0;
  }
  virtual int ReadSourceToc(DiscCopyServices& services, const std::string& drive, std::uint32_t discIdentity,
                            int direct) {
    (void)services, (void)drive, (void)discIdentity, (void)direct;
    return 1;
  }
  virtual std::uint32_t GetTrackBufferSize() = 0;
  virtual void SetTrackBufferSize(std::uint32_t size) = 0;
  virtual int OnGenerationEnd() { return 1; }
  virtual int ReadBlocks(std::uint32_t address, std::uint16_t count, void* buffer) = 0;
  virtual std::uint32_t GetWriteValue() = 0;
  virtual void SetWriteValue(std::uint32_t value) = 0;
  // User-interface thread: a message of the write plan for the disc's setup window (0 without
  // one). The worker reaches it through CVbt::SendToSetupWindow.
  virtual long SendToSetupWindow(ProgressMessage message, std::span<const std::uint32_t> values) {
    (void)message, (void)values;
    return 0;
  }
};

}  // namespace engine
