#pragma once
// The recorders as automation objects: CAutoRecorders, the collection over a bus scanner's device
// list (scan, count, default recorder, recorder objects), CAutoRecorder, which owns one recorder
// device of its own (two objects for one recorder are two devices), and CRecorderEnum. UI thread
// only.
#include <cstdint>
#include <memory>

#include "platform/automation/auto_enum.h"
#include "platform/automation/auto_object.h"

namespace device {
class TargetDevice;
}  // namespace device
namespace recording {
class CBusScanner;
}  // namespace recording

namespace discforge::automation {

using namespace platform::automation;

// Blocks one ReadSectors call may ask for unless the profile says otherwise
// ("Settings"/"AutomationReadLimit"): a client's count is never allocated unchecked.
inline constexpr std::int32_t kDefaultReadSectorLimit = 32768;

class CAutoRecorder : public CAutoObject {
 public:
  // Takes the device; `readLimit` bounds ReadSectors' count.
  CAutoRecorder(std::unique_ptr<device::TargetDevice> device, std::int32_t readLimit);
  ~CAutoRecorder() override;
  const char* className() const override { return "CAutoRecorder"; }
  const DispatchMap& dispatchMap() const override;

  // The usable device, else 11007. The recording methods record through it.
  device::TargetDevice& device();

 private:
  std::unique_ptr<device::TargetDevice> device_;
  std::int32_t readLimit_;
};

class CAutoRecorders : public CAutoObject, public EnumerableCollection {
 public:
  explicit CAutoRecorders(std::int32_t readLimit = kDefaultReadSectorLimit);
  ~CAutoRecorders() override;
  const char* className() const override { return "CAutoRecorders"; }
  const DispatchMap& dispatchMap() const override;

  std::int16_t Count();
  // A new recorder object for entry `index`; 11005 out of range; nullptr when the entry gives no
  // device.
  Ref<CAutoObject> ItemByID(std::int32_t index);

  std::int32_t EnumCount() override { return Count(); }
  Ref<CAutoObject> EnumItem(std::int32_t n) override { return ItemByID(n); }

 private:
  // The scanner, made when missing; 11004 when busscan could not be bound.
  recording::CBusScanner& scanner();
  Ref<CAutoObject> wrap(std::unique_ptr<device::TargetDevice> device);

  std::unique_ptr<recording::CBusScanner> scanner_;
  std::int32_t readLimit_;
};

}  // namespace discforge::automation
