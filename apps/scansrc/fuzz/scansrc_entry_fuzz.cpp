// Arbitrary triplets through DS_Entry of the data source bound to the simulated scanner: each
// step takes a group, a data type, a message and a record, or for DAT_CAPABILITY a capability
// id, a container type and container bytes of any length and content. Every input starts from a
// registered, opened session on an empty profile and closes it again; nothing may crash or read
// past a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/testing/fuzz_scratch.h"
#include "platform/twain/twain.h"

using namespace platform::twain;

namespace {

struct Source {
  std::shared_ptr<platform::DynamicLibrary> lib, sim;
  DSENTRYPROC entry = nullptr;
  void (*script)(const char*) = nullptr;
  int (*reg)(const TW_IDENTITY*, const char*, const char*) = nullptr;
  std::filesystem::path profile;
};

Source& source() {
  static Source s = [] {
    // The profile and the log go to a folder of our own, never the user's configuration; in
    // memory where the system has it: every input's close saves and syncs a new profile.
    static const platform::testing::ScratchFolder home("scansrc_entry_fuzz", platform::testing::ScratchIn::memory);
    Source s;
    if (!home.ok()) return s;
    setenv("DISCFORGE_HOME", home.path().c_str(), 1);
    s.profile = home / "scansrc.ini";
    if (platform::DynamicLibrary::load("simscan", s.sim).isOk())
      s.script = s.sim->function<void (*)(const char*)>("SimScan_Script");
    if (platform::DynamicLibrary::load("scansrc", s.lib).isOk()) {
      s.entry = s.lib->function<DSENTRYPROC>("DS_Entry");
      s.reg = s.lib->function<int (*)(const TW_IDENTITY*, const char*, const char*)>("Register");
    }
    return s;
  }();
  return s;
}

class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return n_ == 0; }
  std::uint8_t byte() {
    if (!n_) return 0;
    --n_;
    return *d_++;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::vector<std::uint8_t> bytes(std::size_t most) {
    const std::size_t k = std::min(most, n_);
    std::vector<std::uint8_t> v(d_, d_ + k);
    d_ += k;
    n_ -= k;
    return v;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
};

constexpr TW_UINT16 kDats[] = {DAT_CAPABILITY,    DAT_EVENT,           DAT_IDENTITY,        DAT_PARENT,
                               DAT_PENDINGXFERS,  DAT_SETUPMEMXFER,    DAT_SETUPFILEXFER,   DAT_STATUS,
                               DAT_USERINTERFACE, DAT_XFERGROUP,       DAT_IMAGEINFO,       DAT_IMAGELAYOUT,
                               DAT_IMAGEMEMXFER,  DAT_IMAGENATIVEXFER, DAT_IMAGEFILEXFER,   DAT_CIECOLOR,
                               DAT_GRAYRESPONSE,  DAT_RGBRESPONSE,     DAT_JPEGCOMPRESSION, DAT_PALETTE8};
constexpr TW_UINT16 kMsgs[] = {MSG_GET,       MSG_GETCURRENT,   MSG_GETDEFAULT, MSG_GETFIRST, MSG_GETNEXT,
                               MSG_SET,       MSG_RESET,        MSG_OPENDS,     MSG_CLOSEDS,  MSG_ENABLEDS,
                               MSG_DISABLEDS, MSG_PROCESSEVENT, MSG_ENDXFER};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source& s = source();
  if (!s.entry || !s.reg || !s.script) return 0;
  // A bed of two inches square: the largest window at the largest resolution is a scan of a few
  // megabytes, not the hundred of a full page, so no input runs for long.
  s.script("bed=2400,2400");
  // A session saves its scan parameters when it closes: each input starts from no profile, so
  // what an input does never depends on the inputs run before it, and a saved input repeats.
  std::error_code ec;
  std::filesystem::remove(s.profile, ec);
  TW_IDENTITY app{};
  CopyTwainString(app.ProductName, "Fuzz");
  s.reg(nullptr, "simscan", "Fuzzed Scanner");
  TW_IDENTITY id{};
  s.entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
  Reader in(data, size);
  for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
    const std::uint8_t pick = in.byte();
    const TW_UINT32 dg = pick & 0x80 ? DG_IMAGE : pick & 0x40 ? (pick & 0x3F) : DG_CONTROL;
    const std::uint8_t datPick = in.byte();
    const TW_UINT16 dat = datPick < 200 ? kDats[datPick % std::size(kDats)] : in.u16();
    const std::uint8_t msgPick = in.byte();
    const TW_UINT16 msg = msgPick < 200 ? kMsgs[msgPick % std::size(kMsgs)] : in.u16();
    if (dat == DAT_CAPABILITY) {
      TW_CAPABILITY cap{};
      cap.Cap = in.u16();
      cap.ConType = static_cast<TW_UINT16>(3 + in.byte() % 5);
      const std::vector<std::uint8_t> bytes = in.bytes(in.byte());
      if (in.byte() & 1) {
        cap.hContainer = TwainAlloc(bytes.size());
        if (!bytes.empty()) std::memcpy(TwainLock(cap.hContainer).data(), bytes.data(), bytes.size());
      } else {
        cap.hContainer = in.u16();  // a forged handle
      }
      s.entry(&app, dg, dat, msg, &cap);
      // Whatever the source left behind is the caller's to free; a forged one was never live.
      TwainFree(cap.hContainer);
    } else {
      // Records as large as the largest (TW_PALETTE8), filled from the input.
      std::vector<std::uint8_t> record(1100, 0);
      const std::vector<std::uint8_t> bytes = in.bytes(in.byte() * 5);
      if (!bytes.empty()) std::memcpy(record.data(), bytes.data(), bytes.size());
      const std::uint8_t nulls = in.byte();
      s.entry(nulls == 1 ? nullptr : &app, dg, dat, msg, nulls == 2 ? nullptr : record.data());
    }
  }
  TW_USERINTERFACE ui{};
  s.entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  s.entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id);
  return 0;
}
