#pragma once
// An in-memory CD-ROM back-end for the reading rules: drives by name, a disc of tracks with types
// and lengths, sessions, capabilities, and reads that advance a scripted clock at a set rate or
// fail. Enough of cdrom_cl for discdup's player; nothing else is answered.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "apps/discdup/core/source_disc.h"
#include "model/cdrom/cdrom_cl.h"

namespace discdup::testing {

struct FakeTrack {
  int type;  // 1, 2, 3, 4; 0 makes the type query fail
  std::uint32_t length;
  std::uint8_t form = 0;
};

// Time advances only with waits and reads: `blocks` at `rate` blocks per second (0: no time).
class RateClock : public SpeedClock {
 public:
  std::uint64_t nowMs() override { return micros_ / 1000; }
  void waitMs(unsigned ms) override { micros_ += std::uint64_t(ms) * 1000; }
  void read(std::uint32_t blocks, std::uint64_t rate) {
    if (rate) micros_ += std::uint64_t(blocks) * 1000000 / rate;
  }

 private:
  std::uint64_t micros_ = 0;
};

class FakeBackend : public cdrom::cdrom_cl {
 public:
  struct Disc {
    std::vector<FakeTrack> tracks;
    int firstSession = 1, lastSession = 1;
  };

  FakeBackend(std::vector<std::string> names, Disc disc, RateClock* clock = nullptr)
      : names_(std::move(names)), disc_(std::move(disc)), clock_(clock) {
    discInfo = std::make_unique<cdrom::discInfo_cl>();
  }

  bool IsAvailable() override { return true; }
  int GetDriveCount() override { return int(names_.size()); }
  std::string GetDriveLetter(int n) override {
    if (n == 0) n = 1;
    return n >= 1 && n <= int(names_.size()) ? names_[std::size_t(n - 1)] : std::string();
  }
  int OpenDrive(int n) override {
    if (n == 0) n = 1;
    if (n < 1 || n > int(names_.size())) return cdrom::kFailed;
    open_ = n;
    changed_ = true;
    return 0;
  }
  int CloseDrive() override {
    open_ = 0;
    return 0;
  }
  int GetStatus(std::uint16_t* disc, int* audio) override {
    if (!open_) return cdrom::kFailed;
    *disc = std::uint16_t((changed_ ? 1 : 0) | (present ? 0 : 2));
    changed_ = false;
    if (audio) *audio = 0;
    return 0;
  }
  int ReadDiscInfo() override {
    cdrom::cdrom_cl::ReadDiscInfo();
    cdrom::discInfo_cl& d = *discInfo;
    d.trackCount = std::uint8_t(disc_.tracks.size());
    d.SetTrackCount(1);
    std::uint32_t at = 150;
    for (std::size_t i = 0; i < disc_.tracks.size(); ++i) {
      cdrom::trackInfo_cl& t = d.tracks[i];
      t.start = at;
      t.length = disc_.tracks[i].length;
      t.control = disc_.tracks[i].type == 3 ? 0 : 0x40;
      at += t.length;
    }
    d.firstStart = 150;
    d.endAddress = at - 1;
    d.playLength = at - 150;
    return 0;
  }
  int GetTrackMode(int track, cdrom::SectorInfo* info) override {
    if (track < 1 || track > int(disc_.tracks.size()) || disc_.tracks[std::size_t(track - 1)].type == 0)
      return cdrom::kFailed;
    const FakeTrack& t = disc_.tracks[std::size_t(track - 1)];
    *info = {};
    info->mode = std::uint8_t(t.type);
    info->form = t.form;
    return 0;
  }
  int CanReadAudio() override { return readsAudio; }
  int CanReadMode2() override { return readsMode2; }
  int SupportsMultiSession() override { return multisession; }
  int GetSessionInfo(int session, cdrom::SessionToc* toc) override {
    if (session != 1 || !sessionQueryWorks) return cdrom::kFailed;
    *toc = {};
    toc->session = 1;
    toc->firstSession = std::uint8_t(disc_.firstSession);
    toc->lastSession = std::uint8_t(disc_.lastSession);
    return 0;
  }
  int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    return read(address, count, buffer, 2048, false);
  }
  int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    return read(address, count, buffer, 2352, true);
  }
  int LockDoor(int lock) override {
    doorLocks += lock ? 1 : -1;
    doorCalls.push_back(lock);
    return 0;
  }
  int GetScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) override {
    *adapter = scsi[0], *target = scsi[1], *lun = scsi[2];
    return 0;
  }

  // Another disc put in: the drive tells of the change once, to whichever query comes first.
  void swapDisc(Disc disc) {
    disc_ = std::move(disc);
    changed_ = true;
  }

  bool present = true;
  int readsAudio = 1, readsMode2 = 1, multisession = 1;
  bool sessionQueryWorks = true;
  std::uint64_t rawRate = 0, cookedRate = 0;  // blocks per second of raw and 2048-byte reads
  int failReadsFrom = -1;  // the read (0-based, the warm-up read counted) from which every read fails
  int doorLocks = 0;
  std::vector<int> doorCalls;        // LockDoor's arguments in turn
  std::uint8_t scsi[3] = {1, 4, 0};  // host adapter, target, unit
  int readCalls = 0;
  std::vector<std::uint32_t> cookedAt, rawAt;  // first address of each read
  std::uint32_t blocksRead = 0;
  std::function<void()> onRead;  // before each read: what happens meanwhile (a poll, the disc taken)

 private:
  int read(std::uint32_t address, std::uint32_t count, void* buffer, std::size_t size, bool raw) {
    if (onRead) onRead();
    const int call = readCalls++;
    (raw ? rawAt : cookedAt).push_back(address);
    if (failReadsFrom >= 0 && call >= failReadsFrom) return cdrom::kFailed;
    std::memset(buffer, 0, count * size);
    blocksRead += count;
    if (clock_) clock_->read(count, raw ? rawRate : cookedRate);
    return 0;
  }

  std::vector<std::string> names_;
  Disc disc_;
  RateClock* clock_;
  int open_ = 0;
  bool changed_ = false;
};

}  // namespace discdup::testing
