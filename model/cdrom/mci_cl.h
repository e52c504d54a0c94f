#pragma once
// The back-end for drives the driver back-ends cannot serve: the audio subset over the system's
// CD-ROM ioctls (<linux/cdrom.h>) on /dev/sr*: table of contents, play, pause, resume, stop,
// position, eject and volume. One drive only, no sector reads, no extraction. Its errors are
// errno values (`ErrorText` gives the system's text). Every ioctl passes through a replaceable
// layer, so tests answer them from a simulated drive's disc.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/cdrom/cdrom_cl.h"

namespace cdrom {

class CdromIoctls {
 public:
  virtual ~CdromIoctls() = default;
  // The system's CD-ROM drives in order ("/dev/sr0" ...).
  virtual std::vector<std::string> Drives() = 0;
  // A descriptor, or -errno.
  virtual int Open(const std::string& device) = 0;
  virtual void Close(int fd) = 0;
  // 0, or the errno of the failed request. CDROM_GET_CAPABILITY and CDROM_DRIVE_STATUS put their
  // answer into the int `arg` points to.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  // What the drive says it is (its vendor and model); "" when unknown.
  virtual std::string Product(const std::string& device) {
    (void)device;
    return {};
  }
};

// A drive's vendor and model as the kernel lists them under `sysBlock` ("/sys/class/block"): the
// two texts of its device folder, trimmed, with a blank between; "" when neither is there.
std::string ProductFromSysfs(const std::filesystem::path& sysBlock, const std::string& device);

// The real ioctls on the system's /dev/sr* nodes.
CdromIoctls& SystemCdromIoctls();

class mci_cl : public cdrom_cl {
 public:
  // `layer` (borrowed) defaults to the system's; `unused` is kept and not read.
  explicit mci_cl(CdromIoctls* layer = nullptr, int unused = 0);
  ~mci_cl() override;

  bool IsAvailable() override { return true; }
  int GetDriveCount() override;
  int OpenDrive(int n) override;
  int CloseDrive() override;
  int GetDeviceCaps(std::uint16_t* caps) override;
  int GetStatus(std::uint16_t* disc, int* audio) override;
  int ReadDiscInfo() override;
  int PlayTrack(int track, int lastTrack, std::uint32_t offset) override;
  int PlayAudio(std::uint32_t start, std::uint32_t length) override;
  int PauseAudio() override;
  int ResumeAudio() override;
  int StopAudio() override;
  int GetTrackPosition(std::uint8_t* track, int* pos, int relative) override;
  int GetPlayPosition(std::uint8_t* track, std::uint8_t* index, int* pos, int relative) override;
  int EjectDisc() override;
  int SetChannelOn(int channel, int on) override;
  std::string GetDriveLetter(int n) override;
  int CanReadAudio() override { return -1; }
  int SetChannelVolume(int, int) override { return -1; }
  int ReadAudioSectors(std::uint32_t, std::uint32_t, void*) override { return -1; }
  int ReadSectors(std::uint32_t, std::uint32_t, void*) override { return -1; }
  int ReadRawSectors(std::uint32_t, std::uint32_t, void*) override { return -1; }
  int LockDoor(int) override { return -1; }
  int SupportsMultiSession() override { return -1; }

  // The system's text of the last error.
  std::string ErrorText() const;
  // The device utilities, over `layer` (the system's when null): the number of CD audio devices
  // (the drives), the name of the n-th (from 1; "" beyond them), what a device is, and closing
  // every drive any back-end of the process has open (answers how many it closed; on the thread
  // the back-ends are used from).
  static int DeviceCount(CdromIoctls* layer = nullptr);
  static std::string DeviceName(int n, CdromIoctls* layer = nullptr);
  static std::string ProductText(const std::string& device, CdromIoctls* layer = nullptr);
  static int CloseAllDevices();

  int device = -1;  // the open descriptor; -1 none
  bool paused = false;
  std::uint32_t pausePosition = 0;  // MCI MSF form
  std::uint32_t playEnd = 0;        // MCI MSF form
  int mciUsable = 1;
  int unusedArgument = 0;
  std::vector<std::string> driveLetters;  // the drive names found
  std::string ordinals;
  int lastError = 0;

 private:
  int Io(unsigned long request, void* arg);
  // The current absolute position in blocks; 0 or an errno.
  int Position(std::uint32_t& block);
  int Play(std::uint32_t from, std::uint32_t to);

  CdromIoctls* layer_;
};

}  // namespace cdrom
