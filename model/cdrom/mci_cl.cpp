// The audio back-end over the system's CD-ROM ioctls.
#include "model/cdrom/mci_cl.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/core/disc_time.h"

namespace cdrom {
namespace {

// Failures come back as positive errno values, except from Open, which negates them because zero
// and up are descriptors.
class SystemIoctls : public CdromIoctls {
 public:
  // Tests only that the device nodes exist, not that a disc is in or that opening is allowed. The
  // error_code overload keeps a failed lookup from throwing.
  std::vector<std::string> Drives() override {
    std::vector<std::string> out;
    for (int i = 0; i < kMaxLetters; ++i) {
      const std::string p = "/dev/sr" + std::to_string(i);
      std::error_code ec;
      if (std::filesystem::exists(p, ec)) out.push_back(p);
    }
    return out;
  }
  int Open(const std::string& device) override {
    // O_NONBLOCK lets the open succeed with no disc in the drive; O_CLOEXEC keeps the descriptor
    // out of programs the process starts.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  void Close(int fd) override { ::close(fd); }
  std::string Product(const std::string& device) override {
    return ProductFromSysfs("/sys/class/block", std::filesystem::path(device).filename().string());
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    // These two answer through the return value; the layer hands it back in *arg.
    if (request == CDROM_GET_CAPABILITY || request == CDROM_DRIVE_STATUS) {
      const int v = ::ioctl(fd, request, CDSL_CURRENT);
      if (v < 0) return errno;
      *static_cast<int*>(arg) = v;
      return 0;
    }
    return ::ioctl(fd, request, arg) < 0 ? errno : 0;
  }
};

std::uint32_t blockOf(const cdrom_msf0& m) { return platform::Msf{m.minute, m.second, m.frame}.blocks(); }

// A missing or blank file gives an empty string. For " ATA  " the first kept position is 1 and the
// last 3, so three characters remain.
std::string trimmedLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Every back-end of the process, for closing all devices at once.
struct OpenBackEnds {
  std::mutex lock;
  std::set<mci_cl*> all;  // guarded by lock
};
// Built on first use, so a back-end constructed during static initialisation still finds it ready.
OpenBackEnds& backEnds() {
  static OpenBackEnds b;
  return b;
}

}  // namespace

std::string ProductFromSysfs(const std::filesystem::path& sysBlock, const std::string& device) {
  // Only a plain name: the device's own folder, never a path walked out of it.
  if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") return {};
  const std::filesystem::path folder = sysBlock / device / "device";
  const std::string vendor = trimmedLine(folder / "vendor"), model = trimmedLine(folder / "model");
  // With only one of the two present, it stands alone without a stray space.
  return vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
}

// In these static calls a null layer stands for the system's own.
int mci_cl::DeviceCount(CdromIoctls* layer) {
  return static_cast<int>((layer ? layer : &SystemCdromIoctls())->Drives().size());
}

// n counts from 1, and the drives are listed afresh on each call; a number out of range gives an
// empty string.
std::string mci_cl::DeviceName(int n, CdromIoctls* layer) {
  const std::vector<std::string> drives = (layer ? layer : &SystemCdromIoctls())->Drives();
  return n >= 1 && static_cast<std::size_t>(n) <= drives.size() ? drives[n - 1] : std::string();
}

std::string mci_cl::ProductText(const std::string& device, CdromIoctls* layer) {
  return (layer ? layer : &SystemCdromIoctls())->Product(device);
}

// Holding the lock throughout keeps a back-end from leaving the set while it is being closed.
// CloseDrive must therefore not take this lock. Closed objects stay registered and can be opened
// again.
int mci_cl::CloseAllDevices() {
  OpenBackEnds& b = backEnds();
  std::lock_guard<std::mutex> hold(b.lock);
  int closed = 0;
  for (mci_cl* m : b.all)
    if (m->device >= 0) {
      m->CloseDrive();
      ++closed;
    }
  return closed;
}

CdromIoctls& SystemCdromIoctls() {
  static SystemIoctls s;
  return s;
}

// The layer is borrowed, not owned, and must outlive this object, since the destructor may still
// close through it. Registration comes last, when the fields are set.
mci_cl::mci_cl(CdromIoctls* layer, int unused) : unusedArgument(unused), layer_(layer ? layer : &SystemCdromIoctls()) {
  state = 1;
  discInfo = std::make_unique<discInfo_cl>();
  GetDriveCount();
  std::lock_guard<std::mutex> hold(backEnds().lock);
  backEnds().all.insert(this);
}

mci_cl::~mci_cl() {
  {
    // Leaves the set before the descriptor is closed, so CloseAllDevices can no longer reach this
    // object. The inner scope releases the lock before the call into the layer.
    std::lock_guard<std::mutex> hold(backEnds().lock);
    backEnds().all.erase(this);
  }
  if (device >= 0) layer_->Close(device);
}

std::string mci_cl::ErrorText() const { return lastError ? std::strerror(lastError) : std::string(); }

// Requests to the open device pass through here, so lastError reflects the latest one, with 0 for
// success. Without a device the layer is not called and the result is EBADF.
int mci_cl::Io(unsigned long request, void* arg) {
  lastError = device >= 0 ? layer_->Ioctl(device, request, arg) : EBADF;
  return lastError;
}

// Returns 0 or 1, however many drives exist. The name is added only if it is not yet listed, so
// repeated calls do not duplicate it; the first one adds "0" to ordinals.
int mci_cl::GetDriveCount() {
  const std::vector<std::string> drives = layer_->Drives();
  if (drives.empty()) return 0;
  // Only the first drive is offered.
  if (std::find(driveLetters.begin(), driveLetters.end(), drives.front()) == driveLetters.end()) {
    driveLetters.push_back(drives.front());
    ordinals += std::to_string(driveLetters.size() - 1);
  }
  return 1;
}

std::string mci_cl::GetDriveLetter(int n) {
  if (n == 0) n = 1;
  return n >= 1 && static_cast<std::size_t>(n) <= driveLetters.size() ? driveLetters[n - 1] : std::string();
}

// Drive 0 means the first. A descriptor still held is closed before the new open, so the object
// owns at most one. An unknown drive number is reported as ENXIO, negated like a failure from Open
// so that both take the same branch.
int mci_cl::OpenDrive(int n) {
  if (n == 0) n = 1;
  if (device >= 0) layer_->Close(device);
  device = -1;
  const std::string name = GetDriveLetter(n);
  const int fd = name.empty() ? -ENXIO : layer_->Open(name);
  if (fd >= 0) {
    device = fd;
    state = 2;
    paused = false;
    lastError = 0;
  } else {
    lastError = -fd;
  }
  mciUsable = fd >= 0;
  return lastError;
}

int mci_cl::CloseDrive() {
  if (state < 2) return 0;
  if (mciUsable && device >= 0) layer_->Close(device);
  // mciUsable keeps its value, so later requests get as far as Io and fail there with EBADF.
  device = -1;
  state = 1;
  paused = false;
  return 0;
}

// Translates the kernel's capability mask into three bits: a drive that opens its tray and plays
// audio, but cannot write, gives 1 + 2 = 3. On an unusable device it returns 0 and leaves caps
// unwritten.
int mci_cl::GetDeviceCaps(std::uint16_t* caps) {
  if (!mciUsable) return 0;
  int mask = 0;
  if (Io(CDROM_GET_CAPABILITY, &mask) != 0) return -1;
  std::uint16_t c = 0;
  if (mask & CDC_OPEN_TRAY) c |= 1;
  if (mask & CDC_PLAY_AUDIO) c |= 2;
  if (mask & (CDC_CD_R | CDC_CD_RW)) c |= 4;
  if (caps) *caps = c;
  return 0;
}

// Outputs are written only at the end, so an error from either request leaves them, and the pause
// flag, as they were.
int mci_cl::GetStatus(std::uint16_t* disc, int* audio) {
  if (!mciUsable) return 0;
  std::uint16_t d = 0;
  int a = 0;
  int driveStatus = 0;
  if (int r = Io(CDROM_DRIVE_STATUS, &driveStatus); r != 0) return r;
  if (driveStatus == CDS_DISC_OK) d |= 1;
  if (driveStatus == CDS_NO_DISC || driveStatus == CDS_TRAY_OPEN) {
    d |= 2;
    // With the disc gone, state falls back from 3, which ReadDiscInfo sets once a table is read,
    // to 2, merely open.
    state = 2;
  } else {
    cdrom_subchnl q{};
    q.cdsc_format = CDROM_MSF;
    if (int r = Io(CDROMSUBCHNL, &q); r != 0) return r;
    switch (q.cdsc_audiostatus) {
      case CDROM_AUDIO_PLAY: a = 2; break;
      case CDROM_AUDIO_PAUSED: a = 3; break;
      case CDROM_AUDIO_COMPLETED:
      // These two codes do not tell a pause from a stop, so the flag set by PauseAudio decides: 3
      // for paused, 1 for stopped.
      case CDROM_AUDIO_NO_STATUS: a = paused ? 3 : 1; break;
      default: a = 0; break;
    }
  }
  // Any other state ends the pause, so a later stop is not reported as paused.
  if (a != 3) paused = false;
  if (disc) *disc = d;
  if (audio) *audio = a;
  return 0;
}

int mci_cl::ReadDiscInfo() {
  cdrom_cl::ReadDiscInfo();
  discInfo_cl& d = *discInfo;
  if (mciUsable) {
    cdrom_tochdr h{};
    if (int r = Io(CDROMREADTOCHDR, &h); r != 0) return r;
    // The drive's table is outside data.
    if (h.cdth_trk1 == 0 || h.cdth_trk0 > h.cdth_trk1 || h.cdth_trk1 > 99) {
      d.Reset();
      return kFailed;
    }
    std::vector<std::uint32_t> starts;
    std::vector<std::uint8_t> controls;
    // One extra round fetches the lead-out: with 3 tracks the requests are 1, 2, 3 and
    // CDROM_LEADOUT, giving 4 starts.
    for (int t = 1; t <= h.cdth_trk1 + 1; ++t) {
      cdrom_tocentry e{};
      e.cdte_track = static_cast<std::uint8_t>(t <= h.cdth_trk1 ? t : CDROM_LEADOUT);
      e.cdte_format = CDROM_MSF;
      if (int r = Io(CDROMREADTOCENTRY, &e); r != 0) {
        d.Reset();
        return r;
      }
      starts.push_back(blockOf(e.cdte_addr.msf));
      controls.push_back(e.cdte_ctrl & CDROM_DATA_TRACK ? 1 : 0);
    }
    const std::uint32_t leadOut = starts.back();
    // The starts must not decrease, or the unsigned subtractions below would wrap to huge lengths.
    // Equal starts pass and give a track of length 0.
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
      if (starts[i] > starts[i + 1] || starts[i] > leadOut) {
        d.Reset();
        return kFailed;
      }
    d.trackCount = h.cdth_trk1;
    d.firstStart = starts.front();
    // With starts 150 and 10150 and the lead-out at 20150, playLength is 20000, endAddress 20150
    // and both tracks are 10000 long.
    d.playLength = leadOut - d.firstStart;
    d.endAddress = d.firstStart + d.playLength;
    d.SetTrackCount(1);
    for (int t = 0; t < d.trackCount; ++t) {
      d.tracks[t].start = starts[t];
      d.tracks[t].length = starts[t + 1] - starts[t];
      d.tracks[t].control = controls[t];
    }
    state = 3;
  }
  // Computed last, after the track fields it may depend on are filled.
  d.signature = d.ComputeSignature();
  return 0;
}

// Leaves block unchanged when the request fails.
int mci_cl::Position(std::uint32_t& block) {
  cdrom_subchnl q{};
  q.cdsc_format = CDROM_MSF;
  if (int r = Io(CDROMSUBCHNL, &q); r != 0) return r;
  block = blockOf(q.cdsc_absaddr.msf);
  return 0;
}

int mci_cl::Play(std::uint32_t from, std::uint32_t to) {
  cdrom_msf m{};
  std::uint16_t a = 0, b = 0, c = 0;
  MsfFromFrames(from, &a, &b, &c);
  m.cdmsf_min0 = static_cast<std::uint8_t>(a), m.cdmsf_sec0 = static_cast<std::uint8_t>(b);
  m.cdmsf_frame0 = static_cast<std::uint8_t>(c);
  MsfFromFrames(to, &a, &b, &c);
  m.cdmsf_min1 = static_cast<std::uint8_t>(a), m.cdmsf_sec1 = static_cast<std::uint8_t>(b);
  m.cdmsf_frame1 = static_cast<std::uint8_t>(c);
  return Io(CDROMPLAYMSF, &m);
}

// Track 0 starts from the current position and lastTrack 0 runs to the end of the disc; offset is
// in blocks. With tracks at 150 and 10150, track 1, lastTrack 1 and offset 75 play from 225 to
// 10150.
int mci_cl::PlayTrack(int track, int lastTrack, std::uint32_t offset) {
  if (!mciUsable) return -1;
  discInfo_cl& d = *discInfo;
  std::uint32_t start = 0;
  if (track == 0) {
    if (Position(start) != 0) return -1;
  } else {
    const trackInfo_cl* t = track <= d.trackCount ? d.Track(track) : nullptr;
    if (!t) return -1;
    start = t->start;
  }
  const std::uint32_t from = start + offset;
  if (lastTrack == 0) lastTrack = d.trackCount;
  const trackInfo_cl* l = lastTrack >= 1 && lastTrack <= d.trackCount ? d.Track(lastTrack) : nullptr;
  if (!l) return -1;
  const std::uint32_t end = std::min(d.endAddress, l->start + l->length);
  // Kept for ResumeAudio, which needs the end of the range again.
  playEnd = MciMsfFromFrames(end);
  return Play(from, end);
}

// A start of 0 means the current position and a length of 0 the whole play length. The end is cut
// at the disc's end: start 10150 plus length 20000 would be 30150, but stops at 20150 if the disc
// ends there.
int mci_cl::PlayAudio(std::uint32_t start, std::uint32_t length) {
  if (!mciUsable) return -1;
  discInfo_cl& d = *discInfo;
  if (start == 0 && Position(start) != 0) return -1;
  if (length == 0) length = d.playLength;
  const std::uint32_t end = std::min(d.endAddress, start + length);
  playEnd = MciMsfFromFrames(end);
  return Play(start, end);
}

int mci_cl::PauseAudio() {
  if (!mciUsable) return -1;
  const int r = Io(CDROMPAUSE, nullptr);
  // Read after the pause request, so the stored position is where the audio halted, not a spot it
  // has already played past.
  std::uint32_t at = 0;
  if (Position(at) == 0) {
    pausePosition = MciMsfFromFrames(at);
    paused = true;
  }
  // Position went through Io and overwrote lastError, so the pause request's own result is put
  // back.
  lastError = r;
  return r;
}

// Starts a new play from the stored pause position to the stored end instead of sending a resume
// request. It relies on an earlier PauseAudio and on PlayTrack or PlayAudio having set both. The
// paused flag stays until GetStatus sees another state.
int mci_cl::ResumeAudio() {
  if (!mciUsable) return -1;
  return Play(FramesFromMciMsf(pausePosition), FramesFromMciMsf(playEnd));
}

int mci_cl::StopAudio() {
  if (!mciUsable) return -1;
  return Io(CDROMSTOP, nullptr);
}

// With relative set, the position counts within the current track, otherwise on the whole disc.
// Either output pointer may be null.
int mci_cl::GetTrackPosition(std::uint8_t* track, int* pos, int relative) {
  if (!mciUsable) return -1;
  cdrom_subchnl q{};
  q.cdsc_format = CDROM_MSF;
  if (int r = Io(CDROMSUBCHNL, &q); r != 0) return r;
  if (track) *track = q.cdsc_trk;
  const cdrom_msf0& m = relative ? q.cdsc_reladdr.msf : q.cdsc_absaddr.msf;
  if (pos) *pos = static_cast<int>(blockOf(m));
  return 0;
}

// The index is reported as 1 without asking the drive, even when the position request then fails.
int mci_cl::GetPlayPosition(std::uint8_t* track, std::uint8_t* index, int* pos, int relative) {
  if (index) *index = 1;
  return GetTrackPosition(track, pos, relative);
}

// An unusable device counts as success here, unlike in the playback calls, which return -1.
int mci_cl::EjectDisc() {
  if (!mciUsable) return 0;
  return Io(CDROMEJECT, nullptr);
}

int mci_cl::SetChannelOn(int channel, int on) {
  if (!mciUsable) return -1;
  cdrom_volctrl v{};
  // The current levels are read first because the write sets all channels at once; those not
  // addressed keep their volume.
  if (int r = Io(CDROMVOLREAD, &v); r != 0) return r;
  const std::uint8_t level = on ? 255 : 0;
  // Channel 1 changes only channel0, channel 2 only channel1, and any other number changes both.
  if (channel != 2) v.channel0 = level;
  if (channel != 1) v.channel1 = level;
  return Io(CDROMVOLCTRL, &v);
}

}  // namespace cdrom
