#pragma once
// The recorder drive classes behind the exports: CDWoBase (capabilities, attribute copies, error
// history, settings), CDWoDrive (the generic drive: standard commands with their error
// recording, media presence, the track list, the disc signature, the sense filter, the disc
// transporter) and the SCSI device objects they send through. One thread at a time per drive,
// except GetProgressParams and SetAbortFlag, which take the drive's critical section.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/common/disc_creation_log.h"
#include "model/common/drive_records.h"
#include "model/common/sesn_attributes.h"
#include "model/common/track_attributes.h"
#include "model/common/track_writer_source.h"
#include "model/scsicmd/scsi_device.h"
#include "platform/core/archive.h"
#include "platform/core/handle_table.h"
#include "platform/core/sync.h"
#include "plugins/burnerdrv/errors.h"

namespace burnerdrv {

using scsicmd::ScsiBuffer;
using scsicmd::ScsiCdb;
using scsicmd::SenseData;

inline constexpr std::size_t kTocDataSize = 1600;
inline constexpr std::size_t kMediaInfoSize = 20;

// The kind of disc a drive reports (GetDiscType, CMediaInfo's discKind), from the disc type of
// its table of contents.
enum DiscKind : std::uint8_t { kDiscUnknown = 0, kDiscCdDaOrCdRom = 1, kDiscCdRomXa = 2, kDiscCdI = 3 };
inline constexpr std::size_t kTrkWrtParamsSize = 1072;

// Status flags.
inline constexpr std::uint16_t kStatusMediumChanged = 0x0001;
inline constexpr std::uint16_t kStatusVerifyPending = 0x0002;

// Reads HKEY_LOCAL_MACHINE\root\subkey\name as a number of at most 4 bytes; `def` otherwise.
std::uint32_t ReadSetting(const std::string& root, const std::string& subkey, const std::string& name,
                          std::uint32_t def);

// Where a drive's commands go: the recorder's SCSI device, or a scripted stand-in in tests.
// Answers 1 when the command completed, 0 when it failed with its sense in `sense`, 5 when the
// sense could not be fetched.
class CommandPort {
 public:
  virtual ~CommandPort() = default;
  virtual int Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) = 0;
  virtual void SetAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) = 0;
};

// The recorder's SCSI device: the mode pages go with a retry after an aborted command.
class RecorderScsiDevice : public scsicmd::ScsiDevice, public CommandPort {
 public:
  RecorderScsiDevice() : ScsiDevice(0, 0, 0, nullptr) {}
  int Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) override;
  void SetAddress(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) override {
    ScsiDevice::SetAddress(adapter, target, lun);
  }
};

// A medium changer next to the recorder, found through busscan.
class DiscTransporter {
 public:
  explicit DiscTransporter(std::uint8_t adapter);
  bool found() const { return found_; }
  std::uint8_t target() const { return target_; }
  // EXCHANGE MEDIUM with the given elements; 1 on success.
  int Exchange(std::uint16_t transport, std::uint16_t source, std::uint16_t first, std::uint16_t second,
               SenseData& sense);

 private:
  bool found_ = false;
  std::uint8_t adapter_ = 0, target_ = 0;
  std::unique_ptr<scsicmd::ScsiDevice> device_;
};

class CDWoBase : public platform::CObject {
 public:
  static const platform::CRuntimeClass classCDWoBase;
  const platform::CRuntimeClass* GetRuntimeClass() const override { return &classCDWoBase; }

  CDWoBase();
  ~CDWoBase() override;
  CDWoBase(const CDWoBase&) = delete;
  CDWoBase& operator=(const CDWoBase&) = delete;

  virtual int IsValid() { return 1; }
  virtual int IsMediaPresent() = 0;
  virtual int ConfirmMedia(std::uint8_t* record, std::uint32_t expected, int lock) = 0;
  virtual std::uint8_t* GetDriveCaps(std::uint8_t* out);
  virtual void GetMediaInfo(std::uint8_t* out) = 0;
  virtual void GetSource(std::uint8_t (&out)[common::TrackWriterSource::kRecordSize]);
  virtual int GetTocData(std::uint8_t* buffer) = 0;
  virtual std::uint32_t GetMaxErrorHistory() { return maxErrors_; }
  virtual std::int32_t GetErrorCount() { return errorCount_; }
  virtual std::uint16_t GetError(std::int32_t index, std::uint8_t* buffer, std::uint16_t size);
  virtual const std::string& GetDeviceSection() { return section_; }
  virtual std::uint32_t GetErrorLogState() { return logging_; }
  virtual int GetErrorText(std::uint8_t* external) {
    (void)external;
    return 0;
  }
  virtual void SetTrackAttributes(const std::uint8_t* record);
  virtual void SetSessionAttributes(const std::uint8_t* record);
  virtual void SetSource(const std::uint8_t (&record)[common::TrackWriterSource::kRecordSize]);
  virtual std::uint32_t SetMaxErrorHistory(std::uint32_t n) { return maxErrors_ = n; }
  virtual void ClearErrors(int flag);
  virtual std::uint32_t SetErrorLogState(std::uint32_t flag) { return logging_ = flag; }
  virtual int SetPreGap(std::uint32_t blocks) = 0;
  virtual int WriteTrackData() = 0;
  virtual int FixateSession(std::uint32_t flag) = 0;
  virtual std::int32_t GetNextWriteAddress(std::uint32_t a, std::uint32_t b, std::uint32_t newSession) = 0;
  virtual int LockTray(int lock) = 0;
  virtual int EjectMedia(int eject) = 0;
  virtual int ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) = 0;
  virtual int RemountMedia() = 0;
  // Hook for the texts of a sense record; none of this library's classes fills it.
  virtual void GetErrorTexts(const GeneralErrorSense&, std::string&, std::string&, std::uint32_t&) {}
  virtual void AddError(std::unique_ptr<GeneralError> record);
  virtual void InsertError(std::unique_ptr<GeneralError> record, std::int32_t index);

  void SetRegistryRoot(const std::string& root) { root_ = root; }
  void SetDeviceSection(const std::string& section) { section_ = section; }
  const std::string& RegistryRoot() const { return root_; }
  std::uint16_t StatusFlags() const { return status_; }
  const common::DriveCaps& Caps() const { return caps_; }
  // Whether a command operation may build a record now.
  bool CanRecord() const { return logging_ != 0 && std::uint32_t(errorCount_) < maxErrors_; }
  const GeneralError* ErrorAt(std::int32_t i) const {
    return i >= 0 && std::size_t(i) < errors_.size() ? errors_[std::size_t(i)].get() : nullptr;
  }

 protected:
  std::uint32_t ReadSetting(const std::string& subkey, const std::string& name, std::uint32_t def) const {
    return burnerdrv::ReadSetting(root_, subkey, name, def);
  }

  common::DriveCaps caps_;
  common::TrackWriterSource source_;
  common::SesnAttributes session_;
  common::TrackAttributes track_;
  std::vector<std::unique_ptr<GeneralError>> errors_;
  std::int32_t errorCount_ = 0;
  std::uint32_t maxErrors_ = 50;
  std::string root_, section_;
  std::uint16_t status_ = 0;
  std::uint32_t logging_ = 1;
};

class CDWoDrive : public CDWoBase {
 public:
  static const platform::CRuntimeClass classCDWoDrive;
  const platform::CRuntimeClass* GetRuntimeClass() const override { return &classCDWoDrive; }

  ~CDWoDrive() override;

  // CDWoBase operations with a generic body.
  int IsMediaPresent() override;
  int ConfirmMedia(std::uint8_t* record, std::uint32_t expected, int lock) override;
  void GetMediaInfo(std::uint8_t* out) override;
  int GetTocData(std::uint8_t* buffer) override;
  int GetErrorText(std::uint8_t* external) override;
  int SetPreGap(std::uint32_t) override { return 0; }
  // The whole current track through the track writer; 1 on success.
  int WriteTrackData() override;
  // The generic drive has no way to close a session.
  int FixateSession(std::uint32_t) override { return AddPlainError(4, kKindTrackWriter); }
  std::int32_t GetNextWriteAddress(std::uint32_t, std::uint32_t, std::uint32_t) override { return -1; }
  int LockTray(int lock) override;
  int EjectMedia(int eject) override;
  int ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) override;
  int RemountMedia() override;

  virtual void Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);
  virtual int TestAndClearMediaChanged();
  virtual int PrepareTrack(std::uint32_t) { return 1; }
  virtual int FinishTrack() { return 1; }
  virtual std::uint16_t GetCacheSizeIn16k() = 0;
  virtual int WriteSessionData() { return 1; }
  virtual int TestUnitReady();
  virtual int ModeSense(ScsiBuffer& buffer, std::uint8_t page, std::uint8_t pageControl);
  virtual int ModeSelect(ScsiBuffer& buffer, int pageFormat);
  virtual int StartStopUnit(int start, int immediate);
  virtual int ReadToc(std::uint8_t track, std::uint8_t format, ScsiBuffer& buffer);
  virtual int DiscRecovery() { return 0; }
  virtual int ExchangeMedium();
  virtual int ReadTrackList(std::uint8_t* buffer);
  virtual int ReadSessionList(std::uint8_t* buffer);
  virtual int ReadSessionEntry(std::uint8_t session, std::uint8_t* out);
  virtual void FillMediaInfo(common::CMediaInfo& info);
  virtual void ComputeDiscSignature(common::CMediaInfo& info);
  virtual std::uint8_t GetDiscType();
  virtual std::uint8_t GetMediumType() { return 0; }
  virtual int CheckApplicationCode() { return 1; }
  virtual std::uint32_t GetCapacity();
  virtual int SetBlockLength(std::uint32_t bytes);
  virtual ScsiBuffer* GetCapacityBuffer() = 0;
  virtual int VerifyWrittenBlocks();
  virtual int AddPlainError(std::int16_t code, std::uint8_t kind);
  virtual int AddBuildError(std::uint8_t kind);
  virtual int AddScsiError(const ScsiCdb& command, std::uint8_t kind);
  virtual int AddBlockError(std::uint32_t block, std::uint8_t kind);
  virtual int ShouldRecordSense(std::uint8_t opcode, std::uint8_t senseKey, std::uint8_t code);
  virtual int ResumeAfterWarning();
  virtual void GetProgressParams(std::uint32_t* progress, std::uint16_t* level);
  virtual void SetAbortFlag();
  // One packet of the current track through the track writer; 1 on success.
  virtual int WritePacketData();

  // Around the track writer's run: the recorder classes declare the track here.
  virtual int BeginWrite();
  virtual int EndWrite();
  virtual int BeginPacket() { return 1; }
  virtual int EndPacket() { return 1; }
  virtual void FillTrackWriterParams();
  // "dump.txt" in the log folder, when "advanced"\"paramsDump" asks for it.
  void DumpTrackWriterParams();
  // The track writer's error list as records from index `first` on; always 0.
  virtual int HarvestTrackWriterErrors(std::int32_t first);
  virtual void BuildWriteCdb(std::uint8_t (&cdb)[12]);
  virtual std::uint16_t GetCdbAddressOffset() { return 2; }
  virtual std::uint16_t GetCdbLengthOffset() { return 7; }
  virtual std::uint16_t GetCdbLength() { return 10; }
  virtual std::uint32_t GetTrackStart() { return 0; }
  virtual std::uint16_t AdjustBlockSize(std::uint16_t blockSize, std::uint32_t) { return blockSize; }
  virtual std::uint16_t GetBitFlagsExtra() { return 0; }
  virtual std::uint16_t GetExtBitFlagsExtra() { return 0; }
  virtual std::uint8_t GetAudioByteSwap() { return 0; }
  // Where trace lines go; none by default.
  void SetTraceLog(common::CDiscCreationLog* log) { trace_ = log; }

  // Test seam: commands go to `port` from now on.
  void SetCommandPort(std::unique_ptr<CommandPort> port);
  int LastResult() const { return lastResult_; }
  const SenseData& Sense() const { return sense_; }
  const std::string& HelpFile() const { return helpFile_; }
  const std::uint8_t* TrackWriterParams() const { return params_.get(); }
  bool HasTransporter() const { return transporter_ != nullptr; }

 protected:
  CDWoDrive();

  // Sends a command and keeps its result; the error recording is the caller's.
  int Send(ScsiCdb& cdb, ScsiBuffer& data, int direction);
  int SendNoData(ScsiCdb& cdb);
  // The usual pattern: send, and on failure record the command and answer 0.
  int Command(ScsiCdb& cdb, ScsiBuffer& data, int direction);
  int CommandNoData(ScsiCdb& cdb);
  std::uint8_t SenseKey() const { return sense_.SenseKey(); }
  std::uint8_t SenseCode() const { return sense_.AdditionalSenseCode(); }

  std::int32_t lastResult_ = 1;
  // The host command whose sense is being judged; null while the track writer's errors are.
  const ScsiCdb* failedCommand_ = nullptr;
  SenseData sense_;
  std::unique_ptr<CommandPort> port_;
  std::unique_ptr<std::uint8_t[]> params_;
  // Runs the track writer over the filled block for a track (packet false) or a packet.
  int RunTrackWriter(bool packet);
  void Trace(char (&line)[32], const char* format, std::uint32_t value);

  std::uint32_t progressCallback_ = 0, progressUser_ = 0;
  common::CDiscCreationLog* trace_ = nullptr;
  std::string listName_;           // a list file's name, NUL-terminated, while the writer runs
  platform::MappedRange listMap_;  // the list (or its name) as the writer addresses it
  std::uint8_t passOpcodes_[5] = {};
  std::uint8_t passCount_ = 0;
  std::unique_ptr<DiscTransporter> transporter_;
  platform::CriticalSection paramsLock_;  // guards *params_ while a track is written
  const SenseRow* senseTable_ = nullptr;
  std::uint16_t senseRows_ = 0;
  std::string helpFile_;
};

}  // namespace burnerdrv
