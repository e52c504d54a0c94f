#pragma once
// A CD-ROM drive as the disc-copy code and the source-disc reader use it: its table of contents,
// sessions, track modes and sectors. A drive is named by its device ("/dev/sr0" or "sim:NAME").
//
// Addresses follow the drive's track table: a track start counts from the 2-second lead-in, so
// the first block of a disc is 150. Sector reads take logical block addresses.
// One thread at a time.
#include <cstdint>
#include <string>

namespace cdrom {

// One session as a drive that reports multisession layouts describes it.
struct SessionRecord {
  std::uint8_t number = 0;
  std::uint8_t firstTrack = 0;
  std::uint8_t lastTrack = 0;
  std::uint32_t leadOut = 0;
  std::uint32_t firstTrackStart = 0;
};

class CdromAccess {
 public:
  virtual ~CdromAccess() = default;

  // Opens the drive of that name; false when there is none.
  virtual bool OpenDrive(const std::string& device) = 0;
  // 0 on success (the access classes' own answer).
  virtual int CloseDrive() = 0;

  // Capabilities.
  virtual bool ReadsDigitalAudio() const = 0;
  virtual bool ReadsMode2() const = 0;
  virtual bool ReportsMultisession() const = 0;
  // The last block of a data track cannot be read (it belongs to the run-out).
  virtual bool LastDataBlockUnreadable() const = 0;
  virtual void SetReadMode(int mode) { (void)mode; }

  // Whether a disc is there and usable; false when the drive cannot tell.
  virtual bool GetDiscInfo(bool& present, bool& usable) = 0;
  virtual bool GetTocSummary(int& trackCount, int& first, int& last) = 0;
  // Start and length in blocks and the control byte (0x40 data) of track n (1-based).
  virtual bool GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) = 0;
  // The lead-out's address in the table's terms (the block after the disc's last); 0 when unknown.
  virtual std::uint32_t GetLeadOut() const { return 0; }
  // Replaces track n's start and length in the drive's table.
  virtual void SetTrackEntry(int n, std::uint32_t start, std::uint32_t length) = 0;
  // 0 on success.
  virtual int GetTrackPregap(int track, std::uint32_t& blocks) = 0;
  // Mode 1, 2 (with the form byte, 0 or 0x20) or 3 (audio); 0 on success.
  virtual int GetTrackMode(int track, std::uint8_t& mode, std::uint8_t& form) = 0;
  // The session table of a drive that reports multisession layouts.
  virtual bool GetSessionRange(int& first, int& last) = 0;
  virtual bool GetSessionRecord(int number, SessionRecord& out) = 0;
  // 0 on success.
  virtual int GetScsiAddress(std::uint8_t& adapter, std::uint8_t& target, std::uint8_t& lun) = 0;
  // The open drive's unit number at the CD-ROM driver: what a raw read through the driver names.
  virtual std::uint8_t GetDriveIndex() const { return 0; }
  virtual bool IsAvailable() = 0;
  // Bytes per block of the track as the drive delivers it.
  virtual std::uint16_t GetBlockSize(int track) {
    (void)track;
    return 2048;
  }

  // 2048-byte and 2352-byte sectors; 0 on success.
  virtual int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) = 0;
  virtual int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) = 0;
};

}  // namespace cdrom
