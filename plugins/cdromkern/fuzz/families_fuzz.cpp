// Arbitrary drive answers from a scripted port to every family's initialisation, operations, raw
// read and SRB-filter rewrites: every call ends with a result, never a crash, and nothing is read
// or written past a request block, an answer or the work buffer (the sanitizers judge).
// Input: the family (index into the table), the ANSI version, four bytes of driver options; then
// the answers in order, each a byte of kind (0 good, 1 check condition, 2 other status), for good
// a byte of length and that many bytes, for a check condition the sense key and ASC.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/sync.h"
#include "plugins/cdromkern/families.h"
#include "plugins/cdromkern/tests/scripted_port.h"

namespace {

class NoWaitClock : public platform::Clock {
 public:
  std::uint64_t tickMs() const override { return ms_; }
  void sleepMs(std::uint32_t ms) const override { ms_ += ms; }

 private:
  mutable std::uint64_t ms_ = 1000;
};

struct Script {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cdromkern;
  static NoWaitClock clock;
  platform::Clock::set(&clock);
  if (size < 6) return 0;
  const auto families = familyTable();
  const FamilyDescriptor& family = families[data[0] % families.size()];
  const std::uint8_t ansi = data[1] % 4;
  setDriverOptions(kio::get32(data + 2) & ~kOptionPoolRequests);
  Script script{data + 6, size - 6};

  testing::ScriptedPort port;
  port.script = [&](nt::ScsiRequestBlock& s) {
    const std::uint8_t kind = script.next() % 3;
    if (kind == 1) {
      const std::uint8_t key = script.next(), asc = script.next();
      return testing::checkCondition(s, key & 0x0F, asc);
    }
    if (kind == 2) {
      s.srbStatus = nt::SRB_STATUS_ERROR;
      s.scsiStatus = 8;
      return;
    }
    const std::size_t length = script.next();
    std::size_t n = 0;
    auto* out = static_cast<std::uint8_t*>(s.dataBuffer);
    const bool in = !(s.srbFlags & nt::SRB_FLAGS_DATA_OUT);
    for (; n < length && script.n; ++n) {
      const std::uint8_t b = script.next();
      if (in && out && n < s.dataTransferLength) out[n] = b;
    }
    if (in && out && n < s.dataTransferLength) {
      s.srbStatus = nt::SRB_STATUS_DATA_OVERRUN;
      s.dataTransferLength = static_cast<std::uint32_t>(n);
    } else {
      s.srbStatus = nt::SRB_STATUS_SUCCESS;
    }
  };

  {
    CdromUnit u(port.device, 0, 0, 0);
    u.set8(unit::kDriveType, family.code);
    u.set8(unit::kAnsi, ansi);
    u.set8(unit::kStarted, script.next() & 1);
    selectFamily(u);
    for (int pass = 0; pass < 2; ++pass) {
      for (int k = 0; k < kOperationSlots; ++k) {
        // Request blocks of exactly their size, on the heap, so a stray byte is seen.
        std::vector<std::uint8_t> req(32);
        req[18] = script.next();
        req[28] = script.next() & 4;
        kio::put32(req.data() + 4, script.next());
        kio::put32(req.data() + 8, script.next() * 75u);
        kio::put32(req.data() + 16, script.next() * 150u);
        kio::put16(req.data() + kReadCount, script.next() % 3);
        req[kReadRawFlag] = 1;
        std::vector<std::uint8_t> raw(std::size_t(2) * 2352);
        callOperation(u, k, {req.data(), script.next() * 100u, raw.data()});
      }
      std::vector<std::uint8_t> read(kReadRequestSize);
      kio::put32(read.data() + kReadAddress, script.next() * 1000u);
      kio::put16(read.data() + kReadCount, script.next() % 3);
      std::vector<std::uint8_t> buffer(std::size_t(2) * 2352);
      readRequest(u, read.data(), buffer.data(), buffer.size(), script.next() & 1);
      for (std::uint8_t op : {0x43, 0x1A, 0x03}) {
        std::uint8_t cdb[16] = {op};
        for (int i = 1; i < 12; ++i) cdb[i] = script.next();
        std::vector<std::uint8_t> answer(script.next());
        FilterCommand c{cdb, answer.empty() ? nullptr : answer.data(), static_cast<std::uint32_t>(answer.size())};
        if (!preFilter(u, c)) {
          c.transferred = static_cast<std::uint32_t>(answer.size());
          for (std::uint8_t& b : answer) b = script.next();
          postFilter(u, c);
        }
      }
    }
  }
  setDriverOptions(0);
  platform::Clock::set(nullptr);
  return 0;
}
