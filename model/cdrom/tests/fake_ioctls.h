/*
 * Answers the CD-ROM ioctls from a disc description held in memory, so the back-end can be run
 * without a drive. Open hands out one fixed handle, Ioctl accepts only that handle, and each
 * request reads or changes the public state. Playing sets position, end and status, which the
 * pause, stop and subchannel requests then use. Time passes only through advance. Tests read the
 * recorded plays, closes and volume afterwards.
 */
#pragma once
// The system's CD-ROM ioctls answered from a simulated drive's disc file: the table of contents
// from its description, and a play position the test moves on by hand.
#include <linux/cdrom.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "model/cdrom/mci_cl.h"
#include "platform/scsi/disc_file.h"

namespace cdrom::testing {

class DiscIoctls : public CdromIoctls {
 public:
  explicit DiscIoctls(scsi::DiscDescription d) : disc(std::move(d)) {}

  std::vector<std::string> Drives() override { return drives; }
  // What the drive is, from a folder laid out as the kernel's block devices.
  std::string Product(const std::string& device) override {
    return ProductFromSysfs(sysBlock, std::filesystem::path(device).filename().string());
  }
  // Only /dev/sr0 opens, though two drives are listed by default. Failure is a negative errno
  // here, while Ioctl returns errors as positive errno values.
  int Open(const std::string& device) override { return device == "/dev/sr0" ? 7 : -ENOENT; }
  void Close(int) override { ++closes; }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    requests.push_back(request);
    if (fd != 7) return EBADF;
    switch (request) {
      // Linux gives this value and the drive status as the call's own result; here both go out
      // through arg, because the return value carries only 0 or an errno.
      case CDROM_GET_CAPABILITY: *static_cast<int*>(arg) = CDC_OPEN_TRAY | CDC_PLAY_AUDIO | CDC_SELECT_SPEED; return 0;
      case CDROM_DRIVE_STATUS: *static_cast<int*>(arg) = present ? CDS_DISC_OK : CDS_NO_DISC; return 0;
      case CDROMREADTOCHDR: {
        if (!present || disc.tracks.empty()) return ENOMEDIUM;
        auto* h = static_cast<cdrom_tochdr*>(arg);
        h->cdth_trk0 = disc.tracks.front().number;
        h->cdth_trk1 = disc.tracks.back().number;
        return 0;
      }
      case CDROMREADTOCENTRY: {
        auto* e = static_cast<cdrom_tocentry*>(arg);
        if (!present || e->cdte_format != CDROM_MSF) return EINVAL;
        std::uint32_t lba = 0;
        std::uint8_t control = 0;
        if (e->cdte_track == CDROM_LEADOUT) {
          lba = disc.sessions.back().leadOut;
          control = disc.tracks.back().control;
        } else {
          const scsi::DiscTrack* t = track(e->cdte_track);
          if (!t) return EINVAL;
          lba = t->start;
          control = t->control;
        }
        e->cdte_ctrl = control;
        e->cdte_adr = 1;
        // Disc blocks count from 0 but MSF addresses start two seconds earlier, so a track at
        // block 0 reads 00:02:00, which is 150 frames.
        msf(lba + 150, e->cdte_addr.msf);
        return 0;
      }
      case CDROMPLAYMSF: {
        const auto* m = static_cast<const cdrom_msf*>(arg);
        const std::uint32_t from = m->cdmsf_min0 * 4500u + m->cdmsf_sec0 * 75u + m->cdmsf_frame0;
        const std::uint32_t to = m->cdmsf_min1 * 4500u + m->cdmsf_sec1 * 75u + m->cdmsf_frame1;
        plays.push_back({from, to});
        position = from;
        end = to;
        status = CDROM_AUDIO_PLAY;
        return 0;
      }
      case CDROMPAUSE:
        if (status != CDROM_AUDIO_PLAY) return EINVAL;
        status = CDROM_AUDIO_PAUSED;
        return 0;
      case CDROMSTOP: status = CDROM_AUDIO_NO_STATUS; return 0;
      case CDROMSUBCHNL: {
        auto* q = static_cast<cdrom_subchnl*>(arg);
        if (q->cdsc_format != CDROM_MSF) return EINVAL;
        q->cdsc_audiostatus = static_cast<std::uint8_t>(status);
        // position includes the 150-frame offset and track starts do not. With a track at block
        // 300 and position 550, the relative address is 100 blocks, or 00:01:25.
        const scsi::DiscTrack* t = disc.trackAt(position - 150);
        q->cdsc_trk = t ? t->number : 0;
        q->cdsc_ind = 1;
        msf(position, q->cdsc_absaddr.msf);
        msf(t ? position - 150 - t->start : 0, q->cdsc_reladdr.msf);
        return 0;
      }
      case CDROMVOLREAD: *static_cast<cdrom_volctrl*>(arg) = volume; return 0;
      case CDROMVOLCTRL: volume = *static_cast<cdrom_volctrl*>(arg); return 0;
      case CDROMEJECT: present = false; return 0;
      default: return ENOTTY;
    }
  }
  // The drive plays on by `blocks`.
  void advance(std::uint32_t blocks) {
    // Stops at end but leaves the status at playing, and does nothing while paused or stopped.
    if (status == CDROM_AUDIO_PLAY) position = std::min(position + blocks, end);
  }

  scsi::DiscDescription disc;
  std::vector<std::string> drives{"/dev/sr0", "/dev/sr1"};
  std::filesystem::path sysBlock;
  bool present = true;
  int status = CDROM_AUDIO_NO_STATUS;
  std::uint32_t position = 0, end = 0;  // block addresses
  cdrom_volctrl volume{255, 255, 0, 0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> plays;
  std::vector<unsigned long> requests;
  int closes = 0;

 private:
  const scsi::DiscTrack* track(int n) const {
    for (const scsi::DiscTrack& t : disc.tracks)
      if (t.number == n) return &t;
    return nullptr;
  }
  // A minute is 4500 blocks and a second 75, so block 4725 becomes 01:03:00.
  static void msf(std::uint32_t block, cdrom_msf0& m) {
    m.minute = static_cast<std::uint8_t>(block / 4500);
    m.second = static_cast<std::uint8_t>(block % 4500 / 75);
    m.frame = static_cast<std::uint8_t>(block % 75);
  }
};

}  // namespace cdrom::testing
