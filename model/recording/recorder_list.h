#pragma once
// The recorders on the bus: the recorder descriptions and the other values of the "devices" key,
// the entries of the recorder list, and the bus scanner that fills it through busscan.
//
// "devices" (HKEY_LOCAL_MACHINE, below the program's key): "scsiType<N>" (peripheral type N
// counts as a recorder; default 1 for 4, 5 and 31), "scsi1", "scsi2", ... the recorder
// descriptions (numbered without gaps, at most 999 read), "nullDevice" (not empty: the simulated
// recorder is offered under that name) and "default" (the recorder chosen last).
//
// A description is "name,vendor,product,drive name,library,drive-type code[,revision]", cut at 255
// characters. A pattern matches a text (trailing blanks removed) when at each of its positions it
// has '?' or the text's character ignoring case; past the text's end only '?' matches.
//
// The scanner is used on the user-interface thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/device/target_device.h"

namespace platform {
class DynamicLibrary;
}

namespace recording {

inline constexpr const char* kDevicesSubKey = "devices";
inline constexpr int kMaxRecorderDescriptions = 999;

// Message `id` of the recorder's texts through the program's message sink (stderr without one).
void ShowRecorderMessage(int id);

// A DWORD below the program's key in HKEY_LOCAL_MACHINE; `def` when the key or value is missing.
std::uint32_t ReadProgramRegDword(std::string_view subKey, std::string_view name, std::uint32_t def);

bool MatchInquiryPattern(std::string_view pattern, std::string_view text);

struct RecorderDescription {
  std::string name, vendor, product, driveName, library;
  std::uint8_t driveType = 0;
  std::optional<std::string> revision;  // none: any revision
  bool complete = false;                // five fields or more
  static RecorderDescription Parse(std::string_view text);
  // Inquiry texts as the drive gives them (trailing blanks are removed here).
  bool Matches(std::string_view vendor, std::string_view product, std::string_view revision) const;
};

// The first of "scsi1", "scsi2", ... (up to the first empty one, at most 999) that matches the
// inquiry texts.
std::optional<RecorderDescription> FindRecorderDescription(std::string_view vendor, std::string_view product,
                                                           std::string_view revision);

// "default": "nullDevice" in any case, or "adapter,target,lun" in decimal with each part at most
// 255 (a larger number would wrap into another address and is refused).
struct DefaultRecorder {
  bool nullDevice = false;
  std::uint8_t adapter = 0, target = 0, lun = 0;
};
std::optional<DefaultRecorder> ParseDefaultRecorder(std::string_view text);

class CDeviceListEntry {
 public:
  virtual ~CDeviceListEntry() = default;
  virtual int GetKind() const = 0;  // 0 a SCSI recorder, 1 the simulated recorder
  virtual std::string GetLabel() const = 0;
};

class CScsiDeviceEntry : public CDeviceListEntry {
 public:
  int GetKind() const override { return 0; }
  // The name (or vendor and product), then " - han:A id:T lun:L".
  std::string GetLabel() const override;

  std::string name, vendor, product, revision, library, driveName;
  std::uint8_t driveType = 0, adapter = 0, target = 0, lun = 0, peripheralType = 0;
};

class CNullDeviceEntry : public CDeviceListEntry {
 public:
  explicit CNullDeviceEntry(std::string name) : name_(name.empty() ? "nullDevice" : std::move(name)) {}
  int GetKind() const override { return 1; }
  std::string GetLabel() const override { return name_; }

 private:
  std::string name_;
};

class CBusScanner {
 public:
  // Loads busscan and checks it (messages 1324 and 1325 when it cannot be used).
  CBusScanner(std::uint8_t adapter = 0, std::uint8_t target = 0, std::uint8_t lun = 0);
  ~CBusScanner();
  CBusScanner(const CBusScanner&) = delete;
  CBusScanner& operator=(const CBusScanner&) = delete;

  bool IsReady() const { return ready_; }
  void SetListSimulated(bool on) { listSimulated_ = on; }
  // Rebuilds the list; 1 when it found no SCSI recorder (also when not ready), else 0.
  int ScanBus();
  std::size_t GetCount() const { return entries_.size(); }
  const CDeviceListEntry* GetEntryAt(std::size_t index) const;
  // A new device for the entry, named by its label: the driver wrapper for a SCSI recorder (also
  // when its library cannot be bound: IsValid tells), the simulated recorder for its entry.
  std::unique_ptr<device::TargetDevice> CreateRecorder(const CDeviceListEntry& entry) const;
  std::unique_ptr<device::TargetDevice> CreateRecorderAt(std::size_t index) const;
  std::unique_ptr<CDeviceListEntry> GetDefaultEntry();
  void SaveDefaultEntry(const CDeviceListEntry& entry);
  bool HasConfiguredRecorder() const;

 private:
  bool probe(CScsiDeviceEntry& entry);

  std::vector<std::unique_ptr<CDeviceListEntry>> entries_;
  std::uint8_t adapter_, target_, lun_;
  std::uint8_t adapterCount_ = 0;
  bool recorderType_[256] = {};
  std::shared_ptr<platform::DynamicLibrary> busscan_;
  std::uint16_t (*getApiVersion_)() = nullptr;
  std::uint8_t (*getNumHost_)(void*) = nullptr;
  int (*inquiry_)(void*, std::uint8_t*, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) = nullptr;
  void* (*initialize_)() = nullptr;
  void (*cleanup_)(void**) = nullptr;
  void* handle_ = nullptr;
  bool listSimulated_ = true;
  bool ready_ = false;
};

}  // namespace recording
