// Two threads commanding one unit: each command and its sense are the caller's alone, and each
// caller's commands keep their order.
#include <gtest/gtest.h>

#include <thread>

#include "plugins/cdromkern/operations.h"
#include "plugins/cdromkern/tests/scripted_port.h"

namespace cdromkern {
namespace {

TEST(CdromkernThreads, TwoCallersNeverShareTheCommandRequest) {
  testing::ScriptedPort port;
  // The drive answers READ TOC with the track number asked for as its minute, taking its time so
  // that the two callers' commands overlap.
  port.script = [](nt::ScsiRequestBlock& s) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    auto* d = static_cast<std::uint8_t*>(s.dataBuffer);
    d[5] = 0x41;
    d[9] = s.cdb[6];
    d[10] = 2;
    d[11] = 3;
    s.srbStatus = nt::SRB_STATUS_SUCCESS;
  };
  CdromUnit u(port.device, 2, 0, 0);
  u.setOperations(standardOperations());
  constexpr int kRounds = 300;
  auto trackOf = [](int first, int i) { return static_cast<std::uint8_t>(first + i % 49); };
  auto caller = [&](int first, int& wrong) {
    for (int i = 0; i < kRounds; ++i) {
      std::uint8_t req[16] = {};
      kio::put32(req + 4, trackOf(first, i));
      if (callOperation(u, kOpTrackInfo, {req, 0}) != kDone || req[10] != trackOf(first, i) || req[12] != 0x14) ++wrong;
    }
  };
  int wrongA = 0, wrongB = 0;
  std::thread a(caller, 1, std::ref(wrongA));
  std::thread b(caller, 50, std::ref(wrongB));
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);

  // Each caller's commands reached the drive in the order it sent them.
  std::vector<std::uint8_t> seenA, seenB, wantA, wantB;
  for (const auto& s : port.executes()) (s.srb.cdb[6] < 50 ? seenA : seenB).push_back(s.srb.cdb[6]);
  for (int i = 0; i < kRounds; ++i) {
    wantA.push_back(trackOf(1, i));
    wantB.push_back(trackOf(50, i));
  }
  EXPECT_EQ(seenA, wantA);
  EXPECT_EQ(seenB, wantB);
}

}  // namespace
}  // namespace cdromkern
