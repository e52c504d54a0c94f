// The source-disc reader against a drive that answers anything: the input gives the track count,
// each track's start, length, control byte, pregap and mode, whether the drive reports sessions
// (with its session records) and the blocks the session probe reads. A disc the reader accepts
// must have sane sessions: at most 99 tracks, every track inside a disc. A refused one shows 1413.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_env.h"
#include "model/engine/source_disc.h"
#include "platform/core/dynlib.h"

namespace {

// Once the input is used up each read gives 0, so an empty or short input still builds a complete
// drive and no run has to be turned away for its length.
class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t u8() { return at_ < n_ ? d_[at_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    // The first byte is the lowest: 01 02 00 00 gives 0x0201, which is 513.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(u8()) << (8 * i);
    return v;
  }
  // Addresses near the interesting edges more often than not.
  std::uint32_t address() {
    const std::uint8_t how = u8();
    // A selector below 128 takes four more bytes and can give any 32-bit value; from 128 up only
    // two follow, so the result stays within 65535.
    if (how < 128) return u32();
    return std::uint32_t(u8()) << 8 | u8();
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_, at_ = 0;
};

class AnyDrive : public cdrom::CdromAccess {
 public:
  // The order of these reads is the format of the input, and a braced list is evaluated from left
  // to right. A read added or moved here changes the meaning of every byte after it in a stored
  // input.
  explicit AnyDrive(Bytes& in) {
    count = in.u8();
    multi = in.u8() & 1;
    for (int i = 0; i < 8; ++i) tracks.push_back({in.address(), in.address(), in.u8(), in.u8(), in.u8(), in.u8()});
    for (int i = 0; i < 4; ++i) sessions.push_back({in.u8(), in.u8(), in.u8(), in.address(), in.address()});
    // The two ends are drawn apart, each 0 to 7, so the range may be reversed or begin at 0.
    sessionFirst = in.u8() % 8, sessionLast = in.u8() % 8;
    const std::uint8_t pvd = in.u8();
    block.assign(2048, 0);
    block[0] = 1;
    std::memcpy(block.data() + 1, "CD001", 5);
    // An ISO 9660 descriptor carries version 1 here, so an even input byte makes one with a wrong
    // version.
    block[6] = pvd & 1;
  }
  bool OpenDrive(const std::string&) override { return true; }
  int CloseDrive() override { return 0; }
  bool ReadsDigitalAudio() const override { return true; }
  bool ReadsMode2() const override { return true; }
  bool ReportsMultisession() const override { return multi; }
  bool LastDataBlockUnreadable() const override { return count & 1; }
  bool GetDiscInfo(bool& p, bool& u) override { return p = u = true; }
  bool GetTocSummary(int& c, int& f, int& l) override {
    c = count, f = 1, l = count;
    return true;
  }
  bool GetTrackEntry(int n, std::uint32_t& s, std::uint32_t& l, std::uint8_t& c) override {
    // Tracks are numbered from 1. There are only eight entries while the count can reach 255, so
    // larger numbers wrap: track 9 gets entry 0 again.
    if (n < 1) std::abort();
    const T& t = tracks[std::size_t(n - 1) % tracks.size()];
    s = t.start, l = t.length, c = t.control;
    return true;
  }
  void SetTrackEntry(int n, std::uint32_t, std::uint32_t) override {
    // Only a track the drive reported may be corrected. The new values are dropped, so
    // GetTrackEntry keeps giving the first ones.
    if (n < 1 || n > count) std::abort();
  }
  int GetTrackPregap(int n, std::uint32_t& v) override {
    v = tracks[std::size_t(n - 1) % tracks.size()].pregap;
    // The low bit of the pregap is also the return code: 151 gives the value 151 with code 1, 150
    // comes with code 0.
    return v & 1;
  }
  int GetTrackMode(int n, std::uint8_t& m, std::uint8_t& f) override {
    const T& t = tracks[std::size_t(n - 1) % tracks.size()];
    m = t.mode & 3, f = t.mode & 0x20;
    return 0;
  }
  bool GetSessionRange(int& f, int& l) override {
    f = sessionFirst, l = sessionLast;
    return true;
  }
  bool GetSessionRecord(int n, cdrom::SessionRecord& r) override {
    r = sessions[std::size_t(n) % sessions.size()];
    return true;
  }
  int GetScsiAddress(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 0; }
  bool IsAvailable() override { return true; }
  // Each probe sees a primary descriptor and then a terminator; later blocks are empty, since the
  // descriptor scan reads on while it finds descriptors.
  int ReadSectors(std::uint32_t, std::uint32_t count, void* buffer) override {
    // The counter runs on between calls, so the cycle of three does not depend on how the reader
    // splits its requests: a one-block read followed by a two-block read gives the same blocks as
    // one read of three.
    for (std::uint32_t i = 0; i < count; ++i, ++served) {
      auto* out = static_cast<std::uint8_t*>(buffer) + i * 2048;
      std::memcpy(out, block.data(), 2048);
      if (served % 3 == 1) out[0] = 255;
      if (served % 3 == 2) std::memset(out, 0, 2048);
    }
    return 0;
  }
  std::uint64_t served = 0;
  int ReadRawSectors(std::uint32_t, std::uint32_t, void*) override { return 1; }

  struct T {
    std::uint32_t start, length;
    std::uint8_t control, pregap, mode, spare;
  };
  int count = 0;
  bool multi = false;
  std::vector<T> tracks;
  std::vector<cdrom::SessionRecord> sessions;
  int sessionFirst = 0, sessionLast = 0;
  std::vector<std::uint8_t> block;
};

class Services : public engine::DiscCopyServices {
 public:
  explicit Services(AnyDrive& d) : drive(d) {}
  cdrom::CdromAccess* CurrentDrive() override { return &drive; }
  bool IsSourceDiscPresent(std::uint32_t) override { return true; }
  int ReadDataTrack(int, std::uint32_t, std::uint32_t, int, engine::ProgressWindow*,
                    std::vector<engine::FormChange>&) override {
    return 0;
  }
  // Answering no at once keeps a run from waiting for a disc.
  bool AskForSourceDisc(std::uint32_t, const std::string&) override { return false; }
  AnyDrive& drive;
};

// Keeps the numbers in the order shown, so the end of the run can check both which message came
// and how many.
class Messages : public engine::MessageSink {
 public:
  void Show(int id, const std::string&) override { shown.push_back(id); }
  std::vector<int> shown;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept loaded so each run's probe shares the handle instead of loading the library again.
  static std::shared_ptr<platform::DynamicLibrary> keep = [] {
    std::shared_ptr<platform::DynamicLibrary> lib;
    (void)platform::DynamicLibrary::load("isogen", lib);
    return lib;
  }();
  // The drive takes its bytes first; the flag given to ReadSourceToc is the next byte after them.
  Bytes in(data, size);
  AnyDrive drive(in);
  Services services(drive);
  Messages messages;
  engine::Environment env;
  env.messages = &messages;
  engine::SetEnvironment(env);
  engine::SetDiscCopyServices(&services);
  engine::DiscDescriptor disc;
  const int result = disc.ReadSourceToc("sim:CD-ROM", 1, in.u8() & 1);
  if (result) {
    if (!messages.shown.empty()) std::abort();
    if (disc.GetTrackCount() > 99) std::abort();
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t) {
        // The place on the disc is known only to a DiscCopySource. A track with no source, or with
        // one of another type, gives null here and counts as a failure.
        auto* src = dynamic_cast<engine::DiscCopySource*>(disc.GetSession(s)->GetTrack(t)->GetFirstSource());
        if (!src) std::abort();
        // The start is tested first so that the subtraction below cannot wrap. Adding instead
        // could: 0xFFFFFFFF + 2 is 1 in 32 bits and would pass.
        if (src->GetStartAddress() > engine::kMaxSourceDiscBlocks ||
            src->GetLengthInBlocks() > engine::kMaxSourceDiscBlocks - src->GetStartAddress())
          std::abort();
      }
  } else if (messages.shown != std::vector<int>{1413}) {
    // The list must hold exactly one entry, so a silent refusal fails the run just as a second
    // message does.
    std::abort();
  }
  // Both globals refer to locals of this run and must be cleared before those go out of scope.
  engine::SetDiscCopyServices(nullptr);
  engine::SetEnvironment({});
  return 0;
}
