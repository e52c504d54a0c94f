#pragma once
// A simulated CD recorder of the track-at-once family: the host declares every region and index of
// a track (0xB3, 0xC2), sends the blocks in the data form of the write-parameters page, closes the
// track (0xE1), then sends the session's table-of-contents items (0xC2) and closes the session
// (0xE3). The drive makes the raw sectors and its own link, run-in and run-out blocks, and keeps
// everything in its disc file, so a CD-ROM drive given the same file reads the disc.
//
// What the disc file holds: closed sessions as its description; every track the recorder closed as
// a 10-byte program memory area entry (ADR/control, 0, point = track, stop time, 0, start time,
// times BCD) in the description's program memory area. A session whose tracks are in the program
// memory area but not in a closed session is open. A disc written by other means (discimg) has an
// empty area; its tracks are listed from the closed sessions.
//
// Answers the family gives (sense key/ASC):
//   blank disc: READ TOC 8/0x8F, program memory area 8/0xB5; open session alone: READ TOC 3/0x94
//   write below the recorded area 5/0xB6; outside every declared region 5/0x21
//   buffer run dry inside a region 3/0xBA; write error 3/0x0C; OPC failure 3/0xAF
//   close failure (scripted) 4/0x44; stopped drive 2/0x04/0x02 until START
//   malformed parameter lists 5/0x26, lengths and fields of the command block 5/0x24
//
// Extra fault kinds (see faults.h):
//   real-time SCALE    the buffer drains at the selected speed times SCALE; the feeder must keep up
//   write-error LBA    a WRITE reaching block LBA fails there
//   opc-failure N      the next N power calibrations fail
//   close-failure N    the next N session closes fail with a hardware error
//   stopped            the drive is not ready until START STOP UNIT starts it
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/disc_time.h"
#include "platform/scsi/cdrom_drive.h"

namespace scsi {

// The last LBA before 74:00:00 and 80:00:00.
inline constexpr std::uint32_t kBlank74Minutes = platform::Msf{74, 0, 0}.lba() - 1;
inline constexpr std::uint32_t kBlank80Minutes = platform::Msf{80, 0, 0}.lba() - 1;
inline constexpr std::uint32_t kRecorderBufferBytes = 1024 * 1024;

// The recorder's own fault kinds, for parseFaultScript.
const std::vector<FaultKind>& recorderFaultKinds();

// Data form of the write-parameters page and its block size: 4 audio 2352, 1 Mode 1 2048,
// 0x83 Form 1 with sub-header 2056, 0x82 Form 2 or mixed 2332. 0 for an unknown form.
std::uint32_t blockSizeOfDataForm(std::uint8_t form);

struct PmaEntry {
  std::uint8_t adrControl = 0x14;  // ADR high nibble, control low
  std::uint8_t track = 1;
  std::int32_t start = 0;  // first block of index 1
  std::int32_t stop = 0;   // first block after the track's last region
};

class SimulatedRecorder : public SimulatedCdrom {
 public:
  SimulatedRecorder(DeviceInfo info, Personality personality, DiscFile disc, std::vector<Fault> faults = {});
  ~SimulatedRecorder() override;

  void changeDisc(DiscFile disc) override;

  const std::vector<PmaEntry>& programMemoryArea() const { return pma_; }
  // First block a new region may use: -150 on a blank disc, the end of the open session, or where
  // the next session's first pre-gap starts; the capacity on a closed disc.
  std::int32_t writableStart() const;

 protected:
  std::optional<Outcome> executeFirst(Request& r) override;
  Outcome inquiry(Request& r) override;
  const DiscTrack* readableTrack(std::uint32_t lba) override;

 private:
  DiscTrack readBack_;  // the open session's closed track readableTrack answered last

  struct Region {
    std::int32_t start = 0;
    std::uint32_t length = 0;
    bool bound = false;
    std::uint8_t track = 0, index = 0, control = 0;
    std::int32_t burnt = -150;  // blocks below this were burnt before the region was declared
    std::int32_t end() const { return start + static_cast<std::int32_t>(length); }
    bool data() const { return control & 0x40; }
  };
  class Burner;  // the drive's buffer: helper threads that encode and store what WRITE queued
  struct TocItem {
    std::uint8_t control = 0, point = 0;
    std::int32_t lba = 0;
    std::uint8_t m = 0, s = 0, f = 0;  // as sent, BCD
  };

  void loadState();
  std::uint8_t lastTocTrack() const;
  std::uint8_t lastPmaTrack() const;
  // Blocks at the head and tail of a region that the drive writes itself.
  std::uint32_t leadBlocks(const Region& g) const;
  std::uint32_t tailBlocks(const Region& g) const;
  const Region* regionForData(std::int32_t lba) const;
  // The raw sector of a block in data form `form`; `block` may already be in `raw`, where the
  // sector keeps it (from byte 16, or all of an audio block). False for a form it does not know.
  static bool makeRaw(std::int32_t lba, const std::uint8_t* block, std::uint8_t form, std::uint8_t* raw);
  // Writes answered before their blocks are stored: none while a write error or the real-time
  // buffer is scripted, so those are met in the command that causes them.
  bool buffered() const { return timeScale_ == 0 && writeErrors_.empty(); }
  // Waits for the drive's buffer to be burnt; a failure is kept in failedAt_.
  void finishBurning();
  Result writeDriveBlocks(const Region& g);
  std::optional<Outcome> drain(Request& r);
  std::uint32_t speedTimes() const;

  Outcome modeSense(Request& r);
  Outcome modeSelect(Request& r);
  Outcome readCapacity(Request& r);
  Outcome readToc(Request& r);
  Outcome readPma(Request& r);
  Outcome declareRegion(Request& r);
  Outcome sendDescriptor(Request& r);
  Outcome write(Request& r);
  Outcome verify(Request& r);
  Outcome closeTrack(Request& r);
  Outcome closeSession(Request& r);
  Outcome calibrate(Request& r);

  // Write parameters and speed.
  std::uint8_t dataForm_ = 1;
  std::uint32_t blockSize_ = 2048;
  std::uint8_t writeKind_ = 0x81;
  bool testWrite_ = false;
  std::uint8_t speedCode_ = 2;
  std::uint8_t bufferRatio_ = 0;
  std::uint8_t readDensity_ = 1;

  // The disc as recorded beyond its closed sessions.
  std::vector<PmaEntry> pma_;
  std::int32_t writtenEnd_ = -150;  // first block not yet burnt
  std::optional<Region> pending_;   // declared, waiting for its descriptor
  std::vector<Region> regions_;     // of the track being written
  std::vector<TocItem> toc_;        // items for the next session close
  std::uint8_t trackForm_ = 1;      // data form the current track was written in

  // Faults and timing.
  std::uint32_t timeScale_ = 0;  // 0: as fast as fed
  std::vector<std::uint32_t> writeErrors_;
  std::uint32_t opcFailures_ = 0, closeFailures_ = 0;
  bool stopped_ = false;
  bool draining_ = false;
  double bufferBlocks_ = 0;
  std::uint64_t drainedAtMs_ = 0;

  std::optional<std::uint32_t> failedAt_;  // a queued block that could not be stored, not yet reported
  std::unique_ptr<Burner> burner_;         // goes before the disc
};

}  // namespace scsi
