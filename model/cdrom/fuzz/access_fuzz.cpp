// The access classes' readers over a driver that answers anything: the input gives the table of
// contents (first and last track, lead-out, each track's start and control, in the driver's MSF
// form), the session records, and then a stream the sector reads, Q-channel answers and statuses
// are taken from. ReadDiscInfo, ReadSessionDiscInfo, the track modes and gaps, ReadSectorInfo,
// the gap probe and chunked audio reads must neither crash nor leave a record no disc has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/cdrom/cdrom_cl.h"

namespace {

// Hands out the fuzz bytes in order and yields zeros once they run out, so a read never fails and
// a short input still drives the whole run.
class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t u8() { return at_ < n_ ? d_[at_++] : 0; }
  // Least significant byte first: the bytes 01 02 00 00 give 0x0201, which is 513.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(u8()) << (8 * i);
    return v;
  }
  void bytes(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = u8();
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_, at_ = 0;
};

struct Session {
  std::uint8_t firstTrack, lastTrack, flags;
  std::uint32_t leadOut, dataStart;
};

// The table of contents and sessions are drawn once in the constructor, so repeated queries agree
// with each other. Statuses, sector data and positions are drawn anew on each call. The input is
// held by reference and shared with the test function, so it must outlive the driver, and each
// draw here moves what the test reads next.
class AnyDriver : public cdrom::extCdrom_cl {
 public:
  explicit AnyDriver(Input& in) : in_(in) {
    first_ = in.u8();
    last_ = in.u8();
    leadOut_ = in.u32();
    // Between 0 and 100 entries, independent of first_ and last_, so the table can announce tracks
    // that GetTrackToc then refuses.
    const int n = in.u8() % 101;
    for (int i = 0; i < n; ++i) {
      starts_.push_back(in.u32());
      controls_.push_back(in.u8());
    }
    firstSession_ = in.u8();
    lastSession_ = in.u8();
    const int s = in.u8() % 5;
    // A braced list is evaluated left to right, so each session takes its 11 bytes in field order.
    for (int i = 0; i < s; ++i) sessions_.push_back({in.u8(), in.u8(), in.u8(), in.u32(), in.u32()});
    state = 1;
  }
  // A status: mostly success, sometimes a driver error.
  int status() { return in_.u8() < 200 ? 0 : 0x8000 | (in_.u8() & 0x0F); }

  int CountDrives(std::uint16_t* c) override { return *c = 1, 0; }
  int EnumDrives(std::uint8_t* l) override {
    std::memset(l, 0, cdrom::kMaxLetters);
    return 0;
  }
  std::string NameOfLetter(int) override { return "sim:FUZZ"; }
  // The outputs are filled before the status is drawn, so a caller can see arbitrary values
  // together with an error.
  int QueryScsiAddress(std::uint8_t* a, std::uint8_t* t, std::uint8_t* l) override {
    *a = in_.u8(), *t = in_.u8(), *l = in_.u8();
    return status();
  }
  int GetCapabilityWord(std::uint16_t* w) override { return *w = static_cast<std::uint16_t>(in_.u32()), status(); }
  // A failed read leaves the buffer untouched. A successful one fills count sectors of 2352 bytes
  // when raw is set, otherwise of 2048.
  int ReadBlocks(std::uint32_t, std::uint32_t count, void* buffer, int, int raw) override {
    if (const int r = status()) return r;
    in_.bytes(static_cast<std::uint8_t*>(buffer), std::size_t(count) * (raw ? 2352 : 2048));
    return 0;
  }
  int PlayBlocks(std::uint32_t, std::uint32_t, int) override { return status(); }
  int StopPlay() override { return status(); }
  int ResumePlay() override { return status(); }
  int GetHeadLocation(int, int* p) override { return *p = static_cast<int>(in_.u32()), status(); }
  int GetAudioChannels(std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) override {
    *a = in_.u8(), *b = in_.u8(), *c = in_.u8(), *d = in_.u8();
    return status();
  }
  int GetDeviceStatus(int* s) override { return *s = static_cast<int>(in_.u32()), status(); }
  int CheckMediaChange(std::uint8_t* a) override { return *a = in_.u8(), status(); }
  int GetDiscToc(std::uint8_t* f, std::uint8_t* l, int* lo) override {
    *f = first_, *l = last_, *lo = static_cast<int>(leadOut_);
    return 0;
  }
  // Tracks count from 1. A number without an entry gets an error and leaves the outputs alone.
  int GetTrackToc(int track, int* start, std::uint8_t* control) override {
    if (track < 1 || static_cast<std::size_t>(track) > starts_.size()) return 0x8002;
    *start = static_cast<int>(starts_[track - 1]);
    *control = controls_[track - 1];
    return 0;
  }
  int GetQChannel(std::uint8_t* c, std::uint8_t* t, std::uint8_t* i, std::uint8_t* rm, std::uint8_t* rs,
                  std::uint8_t* rf, std::uint8_t* am, std::uint8_t* as, std::uint8_t* af) override {
    for (std::uint8_t* p : {c, t, i, rm, rs, rf, am, as, af}) *p = in_.u8();
    return status();
  }
  int GetAudioPlayStatus(std::uint16_t* p, int* s, int* e) override {
    *p = static_cast<std::uint16_t>(in_.u8()), *s = 0, *e = 0;
    return status();
  }
  int EjectMedia() override { return status(); }
  int LockMedia(int) override { return status(); }
  int SetAudioChannels(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return status(); }
  int IsAudioPlaying() override { return in_.u8() & 1; }
  int GetSessionToc(int session, cdrom::SessionToc* toc, int* flags) override {
    if (session < 1 || static_cast<std::size_t>(session) > sessions_.size()) return 0x8002;
    const Session& s = sessions_[session - 1];
    toc->session = static_cast<std::uint8_t>(session);
    toc->firstSession = firstSession_;
    toc->lastSession = lastSession_;
    toc->firstTrack = s.firstTrack;
    toc->lastTrack = s.lastTrack;
    toc->leadOut = s.leadOut;
    toc->firstDataStart = s.dataStart;
    *flags = s.flags;
    return 0;
  }

 private:
  Input& in_;
  std::uint8_t first_ = 0, last_ = 0, firstSession_ = 0, lastSession_ = 0;
  std::uint32_t leadOut_ = 0;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint8_t> controls_;
  std::vector<Session> sessions_;
};

// A record a reader accepted, or the reset one it leaves on failure.
void checkRecord(const cdrom::extCdrom_cl& cd, int result, bool sessions) {
  const cdrom::discInfo_cl* d = cd.discInfo.get();
  if (!d) std::abort();
  if (result != 0) {
    if (d->signature != cdrom::kUnknownSignature) std::abort();
    return;
  }
  if (d->trackCount < 1 || d->trackCount > 99 || d->allocated < d->trackCount) std::abort();
  if (d->signature != d->ComputeSignature()) std::abort();
  if (sessions) return;
  for (int t = 0; t < d->trackCount; ++t) {
    const cdrom::trackInfo_cl& e = d->tracks[t];
    // 150 blocks are two seconds at 75 a second, the MSF address 00:02:00 where a disc's first
    // block lies. Equal neighbouring starts pass; only a step backwards aborts.
    if (e.start < 150 || e.start > d->endAddress + 1) std::abort();
    if (t > 0 && e.start < d->tracks[t - 1].start) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  AnyDriver cd(in);
  // Opening must succeed whatever the input holds.
  if (cd.OpenDrive(1) != 0) std::abort();
  const bool sessions = in.u8() & 1;
  const int result = sessions ? cd.ReadSessionDiscInfo() : cd.ReadDiscInfo();
  checkRecord(cd, result, sessions);
  // Results are dropped here: these calls only have to survive, also on the record a failed read
  // left behind.
  cd.GetSignature();
  cd.GetDiscInfo(0)->ComputeMusicBoxId();
  const int tracks = cd.GetDiscInfo(0)->trackCount;
  // Runs one number below and one past the valid tracks: with 3 tracks, t goes from 0 to 4.
  for (int t = 0; t <= tracks + 1; ++t) {
    cdrom::SectorInfo info{};
    if (cd.GetTrackMode(t, &info) == 0 && info.mode > 4) std::abort();
    int gap = 0;
    cd.GetTrackGap(t, &gap);
  }
  cd.ProbeFirstTrackEnd();
  // The fill pattern and its copy show whether a refused ReadSectorInfo wrote to the buffer. It
  // holds one raw sector, although count can be 2.
  std::vector<std::uint8_t> sector(2352, 0xA5), before = sector;
  cdrom::SectorInfo info{}, old{};
  const std::uint32_t count = in.u8() % 3;
  const int r = cd.ReadSectorInfo(in.u32(), count, sector.data(), &info);
  if (r == 0) {
    if (info.userBytes != 2048 && info.userBytes != 2056 && info.userBytes != 2332 && info.userBytes != 2352)
      std::abort();
  } else if (sector != before || std::memcmp(&info, &old, sizeof info) != 0) {
    std::abort();
  }
  int total = 0, reads = 0, bufferBytes = 0;
  const int format = in.u8() % 14;
  cd.BeginAudioRead(in.u32(), in.u8() % 40, &total, &reads, &bufferBytes, format, in.u8() % 3);
  std::vector<std::uint8_t> chunk(23520);
  int sum = 0;
  // A failed chunk ends the loop early, so the sum may fall short of the announced total but must
  // not exceed it.
  for (int i = 0; i < reads; ++i) {
    int bytes = 0;
    if (cd.ReadAudioChunk(&bytes, chunk.data()) != 0) break;
    sum += bytes;
  }
  if (sum > total) std::abort();
  // The same object again through its general interface, reopened by name while the first opening
  // still stands.
  cdrom::CdromAccess& access = cd;
  if (access.OpenDrive("sim:FUZZ")) {
    bool present = false, usable = false;
    access.GetDiscInfo(present, usable);
    int c = 0, f = 0, l = 0;
    if (access.GetTocSummary(c, f, l) && (c < 1 || c > 99)) std::abort();
  }
  cd.CloseDrive();
  return 0;
}
