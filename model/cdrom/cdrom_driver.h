#pragma once
// The driver back-ends: `cCdromio` turns the driver primitives into private requests to the
// CD-ROM driver (cdromkern), `cWinNTcd` binds it to the driver's devices "\\.\cdromkern0" to "6"
// through platform/ntkernel's door. Request blocks keep their bytes; a buffer travels as a
// mapped-range address. The system's CD-ROM drive list is the kernel's class devices in order
// ("\Device\CdRom0" is letter index 0).
//
// The device handles, the drive map and the drive lists are shared by every instance of the
// process; the device state is reference-counted and closed by the last instance. One thread at
// a time.
#include <cstdint>
#include <string>

#include "model/cdrom/cdrom_cl.h"

namespace cdrom {

// The driver's status as an interface code: 0, or 0x8000-0x800F.
int TranslateStatus(std::uint32_t status);

// Private request numbers of the driver.
namespace req {
inline constexpr std::uint32_t kGetDeviceStatus = 0x02, kGetHeadLocation = 0x04, kGetQChannel = 0x07,
                               kGetAudioStatus = 0x08, kGetAudioChannels = 0x09, kSetAudioChannels = 0x0A,
                               kGetDiscInfo = 0x0B, kGetTrackInfo = 0x0C, kPlayAudio = 0x0E, kStopAudio = 0x0F,
                               kResumeAudio = 0x10, kSelectSession = 0x83, kLockDoor = 0x84, kEject = 0x85,
                               kCloseTray = 0x86, kReadEx = 0x87, kCheckMedia = 0x8A, kGetUnitInfo = 0x8D,
                               kHoldUnit = 0x8E;
}  // namespace req

class cCdromio : public extCdrom_cl {
 public:
  cCdromio();
  ~cCdromio() override;

  int IsDriverDrive() override { return driverDrive; }
  int CanReadAudio() override;
  int CanReadMode2() override;
  int SupportsMultiSession() override;
  int CanReadDirect() override { return 1; }
  void Reserved1() override {}
  int GetStatus(std::uint16_t* disc, int* audio) override;

  int CountDrives(std::uint16_t* count) override { return CountDriverDrives(count); }
  int EnumDrives(std::uint8_t* letters) override { return EnumDriverDrives(letters); }
  int QueryScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) override;
  int GetCapabilityWord(std::uint16_t* word) override;
  int ReadBlocks(std::uint32_t start, std::uint32_t count, void* buffer, int addressMode, int raw) override;
  int PlayBlocks(std::uint32_t start, std::uint32_t length, int addressMode) override;
  int StopPlay() override;
  int ResumePlay() override;
  int GetHeadLocation(int mode, int* position) override;
  int GetAudioChannels(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) override;
  int GetDeviceStatus(int* status) override;
  int CheckMediaChange(std::uint8_t* answer) override;
  int GetDiscToc(std::uint8_t* first, std::uint8_t* last, int* leadOut) override;
  int GetTrackToc(int track, int* start, std::uint8_t* control) override;
  int GetQChannel(std::uint8_t* controlAdr, std::uint8_t* track, std::uint8_t* index, std::uint8_t* relMin,
                  std::uint8_t* relSec, std::uint8_t* relFrame, std::uint8_t* absMin, std::uint8_t* absSec,
                  std::uint8_t* absFrame) override;
  int GetAudioPlayStatus(std::uint16_t* playState, int* start, int* end) override;
  int EjectMedia() override;
  int LockMedia(int lock) override;
  int SetAudioChannels(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) override;
  int IsAudioPlaying() override;
  int SelectSessionRequest(std::uint32_t length, std::uint32_t flags, std::uint32_t start) override;
  int GetSessionToc(int session, SessionToc* toc, int* flags) override;
  int CloseTrayRequest() override;
  int GetUnitError() override;
  std::string NameOfLetter(int letterIndex) override;

  virtual int GetUnitErrorAgain() { return GetUnitError(); }
  virtual int CountOtherCdroms(std::uint16_t* count);
  virtual int EnumOtherCdroms(std::uint8_t* letters);
  virtual int IsDriverUnit(int letterIndex) = 0;
  virtual int CountDriverDrives(std::uint16_t* count);
  virtual int EnumDriverDrives(std::uint8_t* letters);
  virtual int GetUnitDescriptorCount(int* count);
  virtual int GetPresentedSessionStart(int* start);
  virtual int GetUnitFlags(int* flags);
  virtual int HoldUnit(int on);
  // Linux notices a changed disc by itself.
  virtual void RefreshVolume() {}
  virtual int CheckResult(int ok, std::uint32_t status) = 0;

  int useNtCodes = 0;
  int driverDrive = 0;

 protected:
  // Sends request n in `block` (its first word filled with the open drive's unit) on the current
  // device; 0 or the translated status.
  int Request(std::uint32_t n, std::uint8_t* block, std::uint32_t size);
  // The same with the first word as the caller left it, on `handle` (-1: the current device).
  int Send(std::uint32_t n, std::uint8_t* block, std::uint32_t size, int handle = -1);
  // The driver's 360-byte record of `unitNumber`; 0 or the translated status.
  int ReadUnitRecord(std::uint32_t unitNumber, std::uint8_t* record, int handle = -1);
};

class cWinNTcd : public cCdromio {
 public:
  cWinNTcd();
  ~cWinNTcd() override;

  bool IsAvailable() override;
  int OpenDrive(int n) override;
  int CloseDrive() override;
  int IsDriverUnit(int letterIndex) override;
  // Why the driver's devices are missing: true when its latest start found no CD-ROM drive to
  // serve (none on the bus, or every one excluded by its configuration), false when it could not
  // be loaded or started, or was never tried. Any instance's construction tries it.
  static bool DriverFoundNoDrive();
  int CheckResult(int ok, std::uint32_t status) override {
    (void)ok;
    return status == 0;
  }
  using cCdromio::OpenDrive;

  std::uint8_t deviceCount = 0;  // devices the shared state holds open
};

// The CD-ROM drives the system lists (all of them), as letter indexes; free functions of the
// System Tests.
int CountAllCdroms(std::uint16_t* count);
int EnumAllCdroms(std::uint8_t* letters);
// The name of the system's CD-ROM drive at `letterIndex` ("sim:NAME", "/dev/sr0"); "" when none.
std::string CdromName(int letterIndex);

// The drive lists are computed once and kept for the process; a test that rebuilds the machine's
// drives forgets them here.
void ForgetDriveLists();

}  // namespace cdrom
