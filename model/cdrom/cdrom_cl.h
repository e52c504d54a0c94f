#pragma once
// The CD-ROM access classes every program reaches drives through: the interface (`cdrom_cl`), its
// records, address forms, the disc signature and the audio read formats, and the generic
// algorithms (`extCdrom_cl`) over a small set of driver primitives that the back-ends implement.
//
// Addresses are block addresses counted from 00:00:00 (the first track normally at 150) unless an
// operation says logical block. Results: 0 success, -1 a failed precondition, 0x0BAD not
// supported, 0x8000-0x800F translated device errors, errno values from the native back-end.
// A drive is named by its device ("sim:NAME", "/dev/sr0"); its "letter index" is its position in
// the system's CD-ROM drive list. One thread at a time per object.
#include <cstdint>
#include <memory>
#include <string>

#include "model/cdrom/cdrom_access.h"

namespace cdrom {

inline constexpr int kNotSupported = 0x0BAD;
inline constexpr int kFailed = -1;
inline constexpr std::uint32_t kUnknownSignature = 0xDEADBEEF;
inline constexpr int kMaxLetters = 26;

// One track of the disc record; entry n-1 describes track n.
struct trackInfo_cl {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t audioLength = 0;
  std::uint8_t control = 0;  // 0x40 data
  std::uint8_t mode = 0;     // 0 unknown, 1, 2, 3 audio, 4 other
  std::uint8_t form = 0;     // 0x20 Form 2
  std::string name;
};

class discInfo_cl {
 public:
  discInfo_cl() = default;
  virtual ~discInfo_cl() = default;
  discInfo_cl(const discInfo_cl&) = delete;
  discInfo_cl& operator=(const discInfo_cl&) = delete;

  virtual bool HasTracks() const { return tracks != nullptr; }

  // Grows the array to trackCount entries; reset zeroes the addresses and modes; renames all.
  void SetTrackCount(int reset);
  void CopyTitles(const discInfo_cl& other, int reset);
  void SetTrackForm(int track, std::uint8_t form);
  std::uint8_t GetTrackForm(int track) const;
  std::uint32_t ComputeSignature() const;
  std::uint32_t ComputeMusicBoxId() const;
  // Back to the state of a fresh record, keeping the array.
  void Reset();
  // Entry of track n (1-based); nullptr outside the array.
  trackInfo_cl* Track(int n);
  const trackInfo_cl* Track(int n) const;

  std::uint8_t trackCount = 0;
  std::uint32_t firstStart = 0;
  // endAddress - firstStart: the title database stores it as the disc's total.
  std::uint32_t playLength = 0;
  // The disc's last block (the lead-out minus 1); the signature and the title database's keys are
  // computed from it, so it keeps that meaning. Track lengths run to the lead-out, endAddress + 1.
  std::uint32_t endAddress = 0;
  std::uint32_t signature = kUnknownSignature;
  std::string artist;
  std::string title;
  std::uint8_t allocated = 0;
  std::unique_ptr<trackInfo_cl[]> tracks;
};

#pragma pack(push, 1)
struct SessionToc {
  std::uint8_t session = 0;
  std::uint8_t firstSession = 0;
  std::uint8_t lastSession = 0;
  std::uint32_t firstTrack = 0;
  std::uint32_t lastTrack = 0;
  std::uint32_t leadOut = 0;
  std::uint32_t firstDataStart = 0;
  std::uint32_t extra = 0;
};
struct SectorInfo {
  std::uint8_t mode = 0;
  std::uint8_t fileNumber = 0;
  std::uint8_t channelNumber = 0;
  std::uint8_t form = 0;
  std::uint8_t codingInfo = 0;
  std::uint32_t userBytes = 0;
};
#pragma pack(pop)
static_assert(sizeof(SessionToc) == 23 && sizeof(SectorInfo) == 9);

// Driver form: frame bits 0-7, second 8-15, minute 16-23.
std::uint32_t FramesFromMsf(std::uint32_t msf);
void MsfFromFrames(std::uint32_t frames, std::uint16_t* minute, std::uint16_t* second, std::uint16_t* frame);
std::uint32_t PackedMsfFromFrames(std::uint32_t frames);
// Multimedia form: minute bits 0-7, second 8-15, frame 16-23.
std::uint32_t FramesFromMciMsf(std::uint32_t msf);
std::uint32_t MciMsfFromFrames(std::uint32_t frames);

// Audio read formats 0-11 (44.1 kHz 16-bit stereo source).
inline constexpr int kAudioFormats = 12;
std::uint32_t FormatRate(int format);
int FormatBits(int format);
int FormatChannels(int format);
std::uint32_t FormatBytesPerBlock(int format);
// The 44-byte WAV header of `dataBytes` of the format; answers the block align.
int BuildWaveHeader(std::uint8_t* header, std::uint32_t dataBytes, int format);
// Converts `blocks` 2352-byte blocks in place; answers the bytes the format leaves.
std::uint32_t ConvertAudio(std::uint8_t* buffer, std::uint32_t blocks, int format, int channelSelect);

// The process-wide track-name format ("Track %u"); its one "%u" takes the number.
void SetTrackNameFormat(const std::string& format);
std::string TrackName(unsigned number);

class cdrom_cl {
 public:
  cdrom_cl() = default;
  virtual ~cdrom_cl();
  cdrom_cl(const cdrom_cl&) = delete;
  cdrom_cl& operator=(const cdrom_cl&) = delete;

  virtual bool IsAvailable() { return true; }
  virtual int ReadDiscInfo();
  virtual int ReadSessionDiscInfo() { return kNotSupported; }
  virtual int IsDriverDrive() { return 0; }
  virtual int CanReadAudio() { return 0; }
  virtual int CanReadMode2() { return 0; }
  virtual int GetDriveCount() { return kNotSupported; }
  virtual int OpenDrive(int n) {
    (void)n;
    return kNotSupported;
  }
  virtual int CloseDrive() { return kNotSupported; }
  virtual int GetDeviceCaps(std::uint16_t* caps) {
    (void)caps;
    return kNotSupported;
  }
  virtual int GetStatus(std::uint16_t* disc, int* audio) {
    (void)disc, (void)audio;
    return kNotSupported;
  }
  virtual int PlayAudio(std::uint32_t start, std::uint32_t length) {
    (void)start, (void)length;
    return kNotSupported;
  }
  virtual int PlayTrack(int track, int lastTrack, std::uint32_t offset) {
    (void)track, (void)lastTrack, (void)offset;
    return kNotSupported;
  }
  virtual int PauseAudio() { return kNotSupported; }
  virtual int ResumeAudio() { return kNotSupported; }
  virtual int StopAudio() { return kNotSupported; }
  virtual int GetPlayPosition(std::uint8_t* track, std::uint8_t* index, int* pos, int relative) {
    (void)track, (void)index, (void)pos, (void)relative;
    return kNotSupported;
  }
  virtual int GetTrackPosition(std::uint8_t* track, int* pos, int relative) {
    (void)track, (void)pos, (void)relative;
    return kNotSupported;
  }
  virtual int EjectDisc() { return kNotSupported; }
  virtual int CloseTray() { return kNotSupported; }
  virtual int SetChannelOn(int channel, int on) {
    (void)channel, (void)on;
    return kNotSupported;
  }
  virtual int SetChannelVolume(int channel, int volume) {
    (void)channel, (void)volume;
    return kNotSupported;
  }
  virtual void BeginAudioRead(std::uint32_t start, std::uint32_t count, int* totalBytes, int* reads, int* bufferBytes,
                              int format, int channelSelect) {
    (void)start, (void)count, (void)totalBytes, (void)reads, (void)bufferBytes, (void)format, (void)channelSelect;
  }
  virtual int ReadAudioChunk(int* bytes, void* buffer) {
    (void)bytes, (void)buffer;
    return kNotSupported;
  }
  virtual int ReadAudioSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
    (void)address, (void)count, (void)buffer;
    return kNotSupported;
  }
  virtual int CanReadDirect() { return kNotSupported; }
  virtual void Reserved1() {}
  virtual int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
    (void)address, (void)count, (void)buffer;
    return kNotSupported;
  }
  virtual int ReadSectorInfo(std::uint32_t address, std::uint32_t count, void* buffer, SectorInfo* info) {
    (void)address, (void)count, (void)buffer, (void)info;
    return kNotSupported;
  }
  virtual int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) {
    (void)address, (void)count, (void)buffer;
    return kNotSupported;
  }
  virtual int GetTrackMode(int track, SectorInfo* info) {
    (void)track, (void)info;
    return kNotSupported;
  }
  virtual int GetTrackGap(int track, int* blocks) {
    (void)track, (void)blocks;
    return kNotSupported;
  }
  virtual int GetTrackAudioLength(int track, int* blocks) {
    (void)track, (void)blocks;
    return kNotSupported;
  }
  virtual int GetSessionCount() { return 1; }
  virtual int Reserved2() { return 0; }
  virtual discInfo_cl* GetDiscInfo(int n) {
    (void)n;
    return discInfo.get();
  }
  // The name of drive n (1-based, 0 counts as 1); empty when there is none.
  virtual std::string GetDriveLetter(int n) {
    (void)n;
    return {};
  }
  virtual int LockDoor(int lock) {
    (void)lock;
    return kNotSupported;
  }
  virtual int SupportsMultiSession() { return 0; }
  virtual int ProbeFirstTrackEnd() { return 0; }
  virtual int GetSessionInfo(int session, SessionToc* toc) {
    (void)session, (void)toc;
    return kNotSupported;
  }
  virtual int SelectSession(std::uint32_t length, std::uint32_t flags, std::uint32_t start) {
    (void)length, (void)flags, (void)start;
    return kNotSupported;
  }
  virtual int GetScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) {
    (void)adapter, (void)target, (void)lun;
    return kNotSupported;
  }
  virtual int GetReadSize() { return 0; }
  virtual void SetReadSize(int bytes) { (void)bytes; }
  virtual void ResetReadSize() {}

  // Computed afresh from the record; 0 without one.
  std::uint32_t GetSignature() const;
  int GetTocSummary(std::uint8_t* count, int* firstStart, int* playLength) const;
  int GetTrackEntry(int track, int* start, int* length, std::uint8_t* control) const;
  void SetTrackAddress(int track, std::uint32_t start, std::uint32_t length);
  void SetGapMode(int flag);
  void ResetGapMode();

  int state = 0;
  std::unique_ptr<discInfo_cl> discInfo;
  int longGapSeen = 0;
  int shortGaps = 0;
  std::uint32_t dataGap = 150;
  std::uint32_t longDataGap = 225;
};

// The generic algorithms over the driver primitives; also the disc reader's drive interface.
class extCdrom_cl : public cdrom_cl, public CdromAccess {
 public:
  extCdrom_cl();
  ~extCdrom_cl() override;

  using cdrom_cl::GetDiscInfo;
  using cdrom_cl::GetScsiAddress;
  using cdrom_cl::GetTocSummary;
  using cdrom_cl::GetTrackEntry;
  using cdrom_cl::GetTrackMode;
  using cdrom_cl::OpenDrive;

  bool IsAvailable() override { return cdrom_cl::IsAvailable(); }
  int ReadDiscInfo() override;
  int ReadSessionDiscInfo() override;
  int GetDriveCount() override;
  int OpenDrive(int n) override;
  int CloseDrive() override;
  int GetDeviceCaps(std::uint16_t* caps) override;
  int GetStatus(std::uint16_t* disc, int* audio) override;
  int PlayAudio(std::uint32_t start, std::uint32_t length) override;
  int PlayTrack(int track, int lastTrack, std::uint32_t offset) override;
  int PauseAudio() override;
  int ResumeAudio() override;
  int StopAudio() override;
  int GetPlayPosition(std::uint8_t* track, std::uint8_t* index, int* pos, int relative) override;
  int GetTrackPosition(std::uint8_t* track, int* pos, int relative) override;
  int EjectDisc() override;
  int CloseTray() override;
  int SetChannelOn(int channel, int on) override;
  int SetChannelVolume(int channel, int volume) override;
  void BeginAudioRead(std::uint32_t start, std::uint32_t count, int* totalBytes, int* reads, int* bufferBytes,
                      int format, int channelSelect) override;
  int ReadAudioChunk(int* bytes, void* buffer) override;
  int ReadAudioSectors(std::uint32_t address, std::uint32_t count, void* buffer) override;
  int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) override;
  int ReadSectorInfo(std::uint32_t address, std::uint32_t count, void* buffer, SectorInfo* info) override;
  int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) override;
  int GetTrackMode(int track, SectorInfo* info) override;
  int GetTrackGap(int track, int* blocks) override;
  int GetTrackAudioLength(int track, int* blocks) override;
  int GetSessionCount() override { return recordCount; }
  int Reserved2() override { return 0; }
  discInfo_cl* GetDiscInfo(int n) override { return n >= 0 && n < recordCount ? discInfo.get() : nullptr; }
  std::string GetDriveLetter(int n) override;
  int LockDoor(int lock) override;
  int SupportsMultiSession() override { return 0; }
  int ProbeFirstTrackEnd() override;
  int GetSessionInfo(int session, SessionToc* toc) override;
  int SelectSession(std::uint32_t length, std::uint32_t flags, std::uint32_t start) override;
  int GetScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) override;
  int GetReadSize() override { return bytesPerRead; }
  void SetReadSize(int bytes) override;
  void ResetReadSize() override;

  virtual void CreateDiscInfo();
  virtual void FreeDiscInfo();
  virtual int CheckMedia();
  // Letter indexes of the driver's drives into `letters` (26 bytes, may be null); the count.
  virtual int GetDriveList(int filter1, int filter2, std::uint8_t* letters);
  virtual int GetDriveLetters(std::uint8_t* letters) { return GetDriveList(255, 255, letters); }

  // Driver primitives.
  virtual int CountDrives(std::uint16_t* count) = 0;
  virtual int EnumDrives(std::uint8_t* letters) = 0;
  virtual int QueryScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) = 0;
  virtual int GetCapabilityWord(std::uint16_t* word) = 0;
  virtual int ReadBlocks(std::uint32_t start, std::uint32_t count, void* buffer, int addressMode, int raw) = 0;
  virtual int PlayBlocks(std::uint32_t start, std::uint32_t length, int addressMode) = 0;
  virtual int StopPlay() = 0;
  virtual int ResumePlay() = 0;
  virtual int GetHeadLocation(int mode, int* position) = 0;
  virtual int GetAudioChannels(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) = 0;
  virtual int GetDeviceStatus(int* status) = 0;
  virtual int CheckMediaChange(std::uint8_t* answer) = 0;
  virtual int GetDiscToc(std::uint8_t* first, std::uint8_t* last, int* leadOut) = 0;
  virtual int GetTrackToc(int track, int* start, std::uint8_t* control) = 0;
  virtual int GetQChannel(std::uint8_t* controlAdr, std::uint8_t* track, std::uint8_t* index, std::uint8_t* relMin,
                          std::uint8_t* relSec, std::uint8_t* relFrame, std::uint8_t* absMin, std::uint8_t* absSec,
                          std::uint8_t* absFrame) = 0;
  virtual int GetAudioPlayStatus(std::uint16_t* playState, int* start, int* end) = 0;
  virtual int EjectMedia() = 0;
  virtual int LockMedia(int lock) = 0;
  virtual int SetAudioChannels(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) = 0;
  virtual int IsAudioPlaying() = 0;
  virtual int SelectSessionRequest(std::uint32_t length, std::uint32_t flags, std::uint32_t start) {
    (void)length, (void)flags, (void)start;
    return kNotSupported;
  }
  virtual int GetSessionToc(int session, SessionToc* toc, int* flags) {
    (void)session, (void)toc, (void)flags;
    return kNotSupported;
  }
  virtual int CloseTrayRequest() { return kNotSupported; }
  virtual int GetUnitError() { return kNotSupported; }
  // The name of the drive at a letter index; empty when there is none.
  virtual std::string NameOfLetter(int letterIndex) {
    (void)letterIndex;
    return {};
  }

  // The reader's drive interface: a drive by name, its table of contents read on opening.
  bool OpenDrive(const std::string& device) override;
  bool ReadsDigitalAudio() const override { return caps_.audio; }
  bool ReadsMode2() const override { return caps_.mode2; }
  bool ReportsMultisession() const override { return caps_.sessions; }
  bool LastDataBlockUnreadable() const override { return false; }
  bool GetDiscInfo(bool& present, bool& usable) override;
  bool GetTocSummary(int& trackCount, int& first, int& last) override;
  bool GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) override;
  void SetTrackEntry(int n, std::uint32_t start, std::uint32_t length) override;
  int GetTrackPregap(int track, std::uint32_t& blocks) override;
  int GetTrackMode(int track, std::uint8_t& mode, std::uint8_t& form) override;
  bool GetSessionRange(int& first, int& last) override;
  bool GetSessionRecord(int number, SessionRecord& out) override;
  int GetScsiAddress(std::uint8_t& adapter, std::uint8_t& target, std::uint8_t& lun) override;
  std::uint32_t GetLeadOut() const override { return discInfo && discInfo->trackCount ? discInfo->endAddress + 1 : 0; }
  std::uint8_t GetDriveIndex() const override { return unit == 0xFFFF ? 0 : static_cast<std::uint8_t>(unit); }

  std::uint16_t unit = 0xFFFF;
  int audioFormat = 0;
  std::uint32_t nextAudioAddress = 0;
  std::uint32_t audioBlocksRequested = 0;
  int channelSelect = 0;
  int recordCount = 0;
  std::uint16_t bytesPerRead = 23520;
  std::uint16_t blocksPerRead = 10;
  std::uint32_t audioBlocksLeft = 0;

 protected:
  // The Q-channel index at block address p, found by playing two blocks there.
  int IndexAt(std::uint32_t p, std::uint8_t* index);
  // The reader interface's answers for the drive opened by name.
  struct Caps {
    bool audio = false, mode2 = false, sessions = false;
  } caps_;
  bool nameOpened_ = false;
};

}  // namespace cdrom
