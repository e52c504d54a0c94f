/*
 * Sends SCSI commands to a simulated drive and answers a disc reader's questions from the results.
 * Opening the drive reads its table of contents once into a track list, which the track queries
 * then use without going back to the drive. Sector reads go to the drive each time and raise a
 * public counter. Session answers come from public fields that a test fills in, not from the disc.
 * Methods returning bool give true on success, while the int ones give 0.
 */
#pragma once
// The CD-ROM access interface over a simulated CD-ROM drive, with READ TOC, READ(10) and READ CD,
// as the drive classes will do it; counts the sector reads so tests can see a probe.
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "model/cdrom/cdrom_access.h"
#include "platform/scsi/devices.h"

namespace engine::testing {

class SimCdrom : public cdrom::CdromAccess {
 public:
  // The old tracks go first, so a failed open leaves an empty table rather than the previous
  // disc's.
  bool OpenDrive(const std::string& device) override {
    tracks_.clear();
    if (!scsi::openDrive(device, drive_).isOk()) return false;
    return readToc();
  }
  // Only the transport goes: the track list stays, so track queries still answer after closing,
  // while reads return 1 until the next open.
  int CloseDrive() override {
    drive_.reset();
    return 0;
  }
  bool ReadsDigitalAudio() const override { return true; }
  bool ReadsMode2() const override { return true; }
  bool ReportsMultisession() const override { return reportsSessions; }
  bool LastDataBlockUnreadable() const override { return false; }
  bool GetDiscInfo(bool& present, bool& usable) override {
    present = usable = drive_ && !tracks_.empty();
    return drive_ != nullptr;
  }
  bool GetTocSummary(int& count, int& first, int& last) override {
    if (tracks_.empty()) return false;
    count = static_cast<int>(tracks_.size());
    first = 1, last = count;
    return true;
  }
  bool GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) override {
    if (n < 1 || n > static_cast<int>(tracks_.size())) return false;
    const Track& t = tracks_[n - 1];
    start = t.start, length = t.length, control = t.control;
    return true;
  }
  // Rewrites only what GetTrackEntry reports. The track's lba stays as the drive gave it, so
  // GetTrackMode still reads the right sector; numbers out of range are ignored.
  void SetTrackEntry(int n, std::uint32_t start, std::uint32_t length) override {
    if (n >= 1 && n <= static_cast<int>(tracks_.size())) tracks_[n - 1].start = start, tracks_[n - 1].length = length;
  }
  int GetTrackPregap(int, std::uint32_t&) override { return 1; }
  int GetTrackMode(int n, std::uint8_t& mode, std::uint8_t& form) override {
    if (n < 1 || n > static_cast<int>(tracks_.size())) return 1;
    form = 0;
    // Control bit 0x40 marks a data track. Without it the track is audio, answered as mode 3 with
    // no read.
    if (!(tracks_[n - 1].control & 0x40)) {
      mode = 3;
      return 0;
    }
    std::array<std::uint8_t, 2352> raw{};
    if (ReadRawSectors(tracks_[n - 1].lba, 1, raw.data()) != 0) return 1;
    // In a raw sector 12 sync bytes and 3 address bytes come before the mode at byte 15. Byte 18
    // is the mode 2 submode, whose bit 0x20 means form 2, so form is 0 or 0x20.
    mode = raw[15];
    if (mode == 2) form = raw[18] & 0x20;
    return 0;
  }
  bool GetSessionRange(int& first, int& last) override {
    first = 1, last = static_cast<int>(sessions.size());
    return !sessions.empty();
  }
  bool GetSessionRecord(int n, cdrom::SessionRecord& out) override {
    if (n < 1 || n > static_cast<int>(sessions.size())) return false;
    out = sessions[n - 1];
    return true;
  }
  int GetScsiAddress(std::uint8_t& adapter, std::uint8_t& target, std::uint8_t& lun) override {
    if (!drive_) return 1;
    const scsi::Address& a = drive_->info().address;
    adapter = static_cast<std::uint8_t>(a.adapter), target = static_cast<std::uint8_t>(a.target);
    lun = static_cast<std::uint8_t>(a.lun);
    return 0;
  }
  bool IsAvailable() override { return drive_ != nullptr; }
  int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    // Counts calls, not sectors, and counts before the command runs, so a failed read shows too.
    ++reads;
    return command({0x28, 0, std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
                    std::uint8_t(address), 0, std::uint8_t(count >> 8), std::uint8_t(count), 0},
                   buffer, std::size_t(count) * 2048);
  }
  int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    ++reads;
    return command(
        {0xBE, 0, std::uint8_t(address >> 24), std::uint8_t(address >> 16), std::uint8_t(address >> 8),
         std::uint8_t(address), std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count), 0xF8, 0, 0},
        buffer, std::size_t(count) * 2352);
  }

  bool reportsSessions = false;
  std::vector<cdrom::SessionRecord> sessions;  // what a drive that reports sessions answers
  int reads = 0;

 private:
  struct Track {
    std::uint32_t lba = 0, start = 0, length = 0;
    std::uint8_t control = 0;
  };

  // Reads into its own buffer and copies out only after a good, complete transfer, so on failure
  // the caller's buffer is untouched.
  int command(std::vector<std::uint8_t> cdb, void* buffer, std::size_t bytes) {
    if (!drive_) return 1;
    scsi::Request r;
    std::memcpy(r.cdb, cdb.data(), cdb.size());
    r.cdbLength = static_cast<std::uint8_t>(cdb.size());
    std::vector<std::uint8_t> data(bytes);
    std::uint8_t sense[32] = {};
    r.direction = scsi::Direction::fromDevice;
    r.data = data;
    r.sense = sense;
    r.timeoutMs = 30000;
    const scsi::Outcome o = drive_->execute(r);
    if (!o.isGood() || o.transferred != bytes) return 1;
    std::memcpy(buffer, data.data(), bytes);
    return 0;
  }
  // READ TOC format 0 in LBA form; the starts count from the lead-in (+150), each length runs to
  // the next start or the lead-out.
  bool readToc() {
    // Room for the 4-byte header and 100 descriptors of 8 bytes, 99 tracks and the lead-out; 0x03,
    // 0x24 in the command is the same 804.
    std::vector<std::uint8_t> data(804);
    scsi::Request r;
    const std::uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0};
    std::memcpy(r.cdb, cdb, 10);
    r.cdbLength = 10;
    std::uint8_t sense[32] = {};
    r.direction = scsi::Direction::fromDevice;
    r.data = data;
    r.sense = sense;
    r.timeoutMs = 30000;
    const scsi::Outcome o = drive_->execute(r);
    if (!o.isGood() || o.transferred < 4) return false;
    const std::size_t n = (o.transferred - 4) / 8;
    std::vector<Track> all;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* d = data.data() + 4 + i * 8;
      const std::uint32_t lba = std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7];
      // The control nibble moves to the high half, so a data track's 0x14 becomes 0x40, the bit
      // GetTrackMode tests.
      all.push_back({lba, lba + 150, 0, static_cast<std::uint8_t>((d[1] & 0x0F) << 4)});
    }
    if (all.size() < 2) return false;
    // The last descriptor is the lead-out, which only closes the track before it and is not
    // stored. Blocks 0, 300 and 750 give two tracks, of 300 and 450 blocks.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      all[i].length = all[i + 1].lba - all[i].lba;
      tracks_.push_back(all[i]);
    }
    return true;
  }

  std::unique_ptr<scsi::Transport> drive_;
  std::vector<Track> tracks_;
};

}  // namespace engine::testing
