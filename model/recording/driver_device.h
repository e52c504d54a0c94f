#pragma once
// The recorder device of a real recorder: it loads the recorder driver library its list entry
// names (by bare name, from the installation's library folder), binds the entry points by name,
// opens the drive with CreateDrive and forwards each operation to one entry point with the drive
// handle first. It adds the version checks and their messages, packs the held records for the
// driver, sends the pregap length, drops the errors that mere queries raise, adds the session
// overhead to the free blocks and converts the driver's table of contents and error records.
//
// A device is always constructed; IsValid tells whether every required entry point was bound.
// An operation on an unbound device, or one whose optional entry point is missing, answers its
// failure value and never calls the driver. The wrapper holds no lock: GetProgressParams may run
// on the user-interface thread while WriteTrack runs on another (the driver guards its values).
#include <cstdint>
#include <memory>
#include <string>

#include "model/device/target_device.h"

namespace platform {
class DynamicLibrary;
}

namespace recording {

class CDriverDevice : public device::TargetDevice {
 public:
  static constexpr std::uint16_t kApiVersion = 0x101;
  static constexpr std::size_t kTocSize = 1600;

  CDriverDevice(const std::string& library, const std::string& driveName, std::uint8_t driveType, std::uint8_t adapter,
                std::uint8_t target, std::uint8_t lun);
  ~CDriverDevice() override;

  void GetScsiAddress(std::uint8_t* host, std::uint8_t* target, std::uint8_t* lun) override;
  bool IsValid() override { return bound_; }
  const char* GetDriveName() override { return driveName_.c_str(); }
  bool HasRecorderDriver() override { return true; }
  void GetDriveCaps(common::DriveCaps& out) override;
  void GetMediaInfo(common::CMediaInfo& out) override;
  bool IsMediaPresent() override;
  bool IsDriveReady() override;
  int ConfirmMedia(common::CMediaInfo& out, std::uint32_t expectedId, int lock) override;
  int GetErrorCount() override;
  std::unique_ptr<device::CRecorderError> GetError(int index) override;
  void ClearErrors() override;
  bool ReadToc(device::CDiscToc& out) override;
  int GetErrorLogState() override;
  void SetErrorLogState(int flag) override;
  void GetProgressParams(std::uint32_t* position, std::uint16_t* level) override;
  bool CheckWriterMemory(device::WriterMemoryInfo& info) override;
  bool WriteTrack() override;
  bool WritePacket() override;
  bool FixateSession(int flag) override;
  bool LockTray(int lock) override;
  bool EjectMedia(int flag) override;
  bool Read(std::uint32_t firstBlock, std::uint32_t count, void* buffer) override;
  std::int32_t GetNextWriteAddress(std::uint8_t value, std::uint32_t dataMode, int newSession) override;
  bool RemountMedia() override;
  bool DiscRecovery() override;
  bool ExchangeDisc() override;
  bool PrepareSession(const common::SesnAttributes& session) override;
  bool PrepareTrack(std::uint32_t value) override;
  std::uint32_t PreparePregap(const std::string& fileName) override;
  int ReservedPrepare(std::uint32_t) override { return 0; }
  void CleanupSession() override;

  void SetRevision(const std::string& revision) { revision_ = revision; }
  const std::string& GetRevision() const { return revision_; }
  const std::string& GetLibraryName() const { return library_; }
  std::uint32_t GetDriveHandle() const { return drive_; }

  // The session overhead added to a disc's free blocks: 11250 for a disc whose first session
  // byte is 0 and last 1, else 6750; only when the disc is writable (flag 0x0001).
  static void AddSessionOverhead(common::CMediaInfo& info);
  // The driver's 1600-byte table of contents into `out`; false when an entry was refused.
  static bool ConvertToc(const std::uint8_t (&buffer)[kTocSize], device::CDiscToc& out);

 private:
  struct EntryPoints;
  void bind();
  // The error count before a query, and the clearing of what the query alone raised.
  void dropQueryErrors(int before);

  // Declared first: the library outlives everything that might call into it.
  std::shared_ptr<platform::DynamicLibrary> lib_;
  std::unique_ptr<EntryPoints> fn_;
  std::string library_, driveName_, revision_;
  std::uint8_t driveType_, adapter_, target_, lun_;
  std::uint32_t drive_ = 0;
  bool bound_ = false;
};

}  // namespace recording
