#pragma once
// The recorder device: the one interface through which the program talks to a CD recorder. The
// driver device forwards to the recorder driver library; the null device simulates a recorder.
// The device keeps its own copies of the next track's and session's attributes and of the track's
// source description: the setters copy in, the getters copy out.
//
// Called from the user-interface thread, except that a recorder test may run WriteTrack on a
// worker while the UI thread polls GetProgressParams (implementations guard their progress
// values). A device is always constructed; callers test IsValid first.
#include <cstdint>
#include <memory>
#include <string>

#include "model/common/drive_records.h"
#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "model/device/recorder_error.h"
#include "model/device/target_disc.h"
#include "model/device/track_writer_source.h"

namespace device {

// The capability record and the media information are shared with the recorder driver.
using common::CMediaInfo;
using common::DriveCaps;
using common::kCapAudio;
using common::kCapCdi;
using common::kCapMode2;
using common::kCapMode2Form2;
using common::kCapSessionClose;
using common::kCapSessionReserved;
using common::kCapSimulation;
using common::kCapTrackKind03;
using common::kCapTrackKind1;
using common::kCapTrackKind2;

// Question and answer of CheckWriterMemory; packed for the driver into 18 bytes.
struct WriterMemoryInfo {
  static constexpr std::size_t kPackedSize = 18;
  std::uint16_t format = 1;
  std::uint16_t requestA = 0;  // block size (recorder test)
  std::uint16_t requestB = 0;  // speed code
  std::uint32_t value = 1;
  std::uint16_t answerFlags = 0;  // any of 0x0010, 0x0020, 0x0040: cannot be met
  std::uint16_t answers[3] = {0, 0, 0};
  void Pack(std::uint8_t (&out)[kPackedSize]) const;
  void Unpack(const std::uint8_t (&in)[kPackedSize]);
};

class TargetDevice {
 public:
  explicit TargetDevice(bool nullDevice);
  virtual ~TargetDevice();
  TargetDevice(const TargetDevice&) = delete;
  TargetDevice& operator=(const TargetDevice&) = delete;

  bool IsNullDevice() const { return nullDevice_ != 0; }

  virtual void GetScsiAddress(std::uint8_t* host, std::uint8_t* target, std::uint8_t* lun);  // unchanged
  virtual bool IsValid() { return true; }
  virtual void GetSesnAttributes(common::SesnAttributes& out) { out = sesn_; }
  virtual void GetTrackAttributes(common::TrackAttributes& out) { out = track_; }
  virtual void GetSource(TrackWriterSource& out) { out = source_; }
  virtual std::string GetName() { return name_; }
  // nullptr: no drive name.
  virtual const char* GetDriveName() { return nullptr; }
  virtual void GetDriveCaps(DriveCaps& out) = 0;
  virtual void GetMediaInfo(CMediaInfo& out) = 0;
  virtual bool IsMediaPresent() = 0;
  virtual bool IsDriveReady() = 0;
  // 0 the same disc, 1 no disc, 2 another disc.
  virtual int ConfirmMedia(CMediaInfo& out, std::uint32_t expectedId, int lock) = 0;
  virtual int GetErrorCount() = 0;
  // A new record owned by the caller, or nullptr.
  virtual std::unique_ptr<CRecorderError> GetError(int index) = 0;
  virtual void ClearErrors() = 0;
  virtual bool ReadToc(CDiscToc& out) = 0;
  virtual bool HasRecorderDriver() { return false; }
  virtual int NeedsLengthCheck() { return 1; }
  virtual int GetErrorLogState() { return 0; }
  virtual int Reserved1(std::uint32_t, std::uint32_t, std::uint32_t) { return 1; }
  virtual int Reserved2(std::uint32_t, std::uint32_t) { return 0; }
  virtual void Reserved3() {}
  // Leaves both outputs unchanged when there is nothing to report.
  virtual void GetProgressParams(std::uint32_t* position, std::uint16_t* level);
  virtual std::uint32_t Reserved4(int flag) { return flag ? 227 : 152; }
  virtual void SetSesnAttributes(const common::SesnAttributes& in) { sesn_ = in; }
  virtual void SetTrackAttributes(const common::TrackAttributes& in) { track_ = in; }
  virtual void SetSource(const TrackWriterSource& in) { source_ = in; }
  virtual void SetName(const std::string& name) { name_ = name; }
  virtual void SetErrorLogState(int) {}
  virtual bool CheckWriterMemory(WriterMemoryInfo& info) = 0;
  // Writes the track of the held attributes and source description.
  virtual bool WriteTrack() = 0;
  virtual bool WritePacket() { return true; }
  virtual int CloseTrack() { return 1; }
  // Fixates with the held session attributes.
  virtual bool FixateSession(int flag) = 0;
  virtual bool LockTray(int lock) = 0;
  virtual bool EjectMedia(int flag) = 0;
  virtual bool Read(std::uint32_t firstBlock, std::uint32_t count, void* buffer);
  // Block address, or -1 on failure.
  virtual std::int32_t GetNextWriteAddress(std::uint8_t value, std::uint32_t dataMode, int newSession);
  virtual bool RemountMedia() { return true; }
  virtual bool DiscRecovery() { return false; }
  virtual bool ExchangeDisc() { return false; }
  virtual bool PrepareSession(const common::SesnAttributes&) { return true; }
  virtual bool PrepareTrack(std::uint32_t) { return true; }
  // Bytes written into the pregap file.
  virtual std::uint32_t PreparePregap(const std::string& fileName);
  virtual int ReservedPrepare(std::uint32_t) { return 0; }
  virtual void CleanupSession() {}

  // Capability checks, through this device's GetDriveCaps.
  // The source's speed code AND the speed mask; 0 for a simulation the recorder cannot make.
  virtual std::uint16_t SupportsSpeed(const TrackWriterSource& source);
  virtual bool SupportsTrack(const common::TrackAttributes& track);
  virtual bool SupportsSession(const common::SesnAttributes& session);

 protected:
  common::TrackAttributes track_;
  common::SesnAttributes sesn_;
  TrackWriterSource source_;
  std::string name_;

 private:
  std::uint32_t nullDevice_;
};

}  // namespace device
