/*
 * Drives a Manager against simulated devices through raw request areas, as a client would. The
 * fixture registers one area, one data buffer and one completion routine as handles; prepare()
 * fills the area, and the tests wait on an event that the routine sets. They cover normal
 * completion, immediate refusals, time-outs and aborts. Faults are written to the devices key
 * before the Manager is made.
 */
#include "platform/aspi/aspi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/core/sync.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_image.h"

namespace aspi {
namespace {

using platform::HandleTable;

platform::Event* gPosted = nullptr;
std::atomic<int> gPosts{0};
std::atomic<std::uint8_t*> gLastPosted{nullptr};
// The count and the area are stored before the event is set, so a test that wakes from Wait()
// finds both up to date.
void onPosted(std::uint8_t* area) {
  ++gPosts;
  gLastPosted = area;
  gPosted->Set();
}
PostRoutine gRoutine{&onPosted};

// Little-endian, the order the areas are read in: 8000 is stored as 40 1F 00 00.
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

class AspiManager : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices());
    gPosted = &posted_;
    gPosts = 0;
    routine_ = HandleTable::process().add(&gRoutine);
    area_ = HandleTable::process().addRange(area, kRequestAreaSize);
    buffer_ = HandleTable::process().addRange(data, sizeof data);
  }
  // Each test's Manager is local to its body and is destroyed before the handles go.
  void TearDown() override {
    HandleTable::process().remove(routine_);
    HandleTable::process().remove(area_);
    HandleTable::process().remove(buffer_);
    HomeFixture::TearDown();
  }
  // Clears the whole area first, so no status or sense of an earlier request can satisfy a check.
  // Each request asks for posting and names the 4096-byte buffer, whatever length it claims.
  void prepare(int adapter, int target, std::initializer_list<std::uint8_t> cdb, std::uint32_t length) {
    std::memset(area, 0, sizeof area);
    area[at::code] = kExecute;
    area[at::adapter] = std::uint8_t(adapter);
    area[at::target] = std::uint8_t(target);
    area[at::flags] = kDataIn | kPosting;
    putU32(area + at::dataLength, length);
    putU32(area + at::data, buffer_);
    putU32(area + at::post, routine_);
    area[at::senseLength] = 18;
    area[at::cdbLength] = std::uint8_t(cdb.size());
    std::copy(cdb.begin(), cdb.end(), area + at::cdb);
  }

  void insertReadableDisc() {
    platform::testing::writeFile(home() / "disc.iso", std::vector<std::uint8_t>(32 * 2048));
    ASSERT_TRUE(scsi::loadIso(home() / "disc.iso", home() / "disc.df"));
    ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", home() / "disc.df"));
  }

  // Automatic reset: each successful Wait() uses up the signal, so the next one needs a new post.
  platform::Event posted_{platform::Event::Reset::automatic};
  std::uint32_t routine_ = 0, area_ = 0, buffer_ = 0;
  std::uint8_t area[kRequestAreaSize] = {};
  std::uint8_t data[4096] = {};
};

TEST_F(AspiManager, InquiryCompletesThroughTheRoutineOnItsThread) {
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  ASSERT_TRUE(devices.subKey("CD-ROM").setString("faults", "unit-attention 1"));
  Manager m;
  // The simulated adapter is number 100, which makes the count 101; status 1 sits in the second
  // byte.
  EXPECT_EQ(m.supportInfo(), 101u | (1u << 8));
  prepare(scsi::kSimulatedAdapter, 1, {0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_EQ(m.send(area), kPending);
  ASSERT_TRUE(posted_.Wait(10000));
  EXPECT_EQ(statusOf(area), kCompleted);
  // The low five bits of the first INQUIRY byte are the device type; 5 is a CD-ROM drive. INQUIRY
  // succeeds despite the unit attention, which stays for the next command.
  EXPECT_EQ(data[0] & 0x1F, 5);
  EXPECT_EQ(gPosts.load(), 1);

  // TEST UNIT READY after a reset: completed with error, the sense in the area.
  prepare(scsi::kSimulatedAdapter, 1, {0, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(m.send(area), kPending);
  ASSERT_TRUE(posted_.Wait(10000));
  EXPECT_EQ(statusOf(area), kCompletedWithError);
  // Target status 2 is CHECK CONDITION; the low four bits of sense byte 2 are the sense key, and 6
  // is UNIT ATTENTION.
  EXPECT_EQ(area[at::targetStatus], 2);
  EXPECT_EQ(area[at::sense + 2] & 0x0F, 6);
}

TEST_F(AspiManager, BadAddressesAndCommandsAnswerAtOnce) {
  Manager m;
  // 101 is the first number past the adapter count. The next case has a valid adapter but no drive
  // at target 5.
  prepare(101, 0, {0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_EQ(m.send(area), kInvalidHost);
  prepare(scsi::kSimulatedAdapter, 5, {0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_EQ(m.send(area), kNoDevice);
  prepare(scsi::kSimulatedAdapter, 0, {0x12, 0, 0, 0, 36, 0}, 8000);  // longer than the buffer
  EXPECT_EQ(m.send(area), kInvalidRequest);
  area[0] = 9;
  EXPECT_EQ(m.send(area), kInvalidCommand);
  EXPECT_EQ(statusOf(area), kInvalidCommand);
  // Refused requests never reach the worker, so the routine is not called although posting was
  // asked for.
  EXPECT_EQ(gPosts.load(), 0);
}

TEST_F(AspiManager, ARequestPastItsTimeOutEndsAborted) {
  insertReadableDisc();
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  ASSERT_TRUE(devices.subKey("CD-ROM").setString("faults", "slow-read 5000"));
  Manager m;
  // Must come before send(), which copies the time-out into the request.
  m.setTimeoutMs(100);
  prepare(scsi::kSimulatedAdapter, 1, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m.send(area), kPending);
  ASSERT_TRUE(posted_.Wait(10000));
  EXPECT_EQ(statusOf(area), kAborted);
  EXPECT_EQ(area[at::hostStatus], kHostTimeout);
  // The read would take 5 seconds; ending in under 4 shows that the time-out cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(AspiManager, AbortFromAnotherThreadCompletesThePendingRequest) {
  insertReadableDisc();
  platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
  ASSERT_TRUE(devices.subKey("CD-ROM").setString("faults", "slow-read 300"));
  Manager m;
  prepare(scsi::kSimulatedAdapter, 1, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048);
  ASSERT_EQ(m.send(area), kPending);
  std::uint8_t abortArea[kAbortAreaSize] = {kAbort, 0, scsi::kSimulatedAdapter};
  putU32(abortArea + 8, area_);
  // The routine runs inside this send(), on the aborting thread, so the post has already happened
  // when join() returns.
  std::thread other([&] { EXPECT_EQ(m.send(abortArea), kCompleted); });
  other.join();
  ASSERT_TRUE(posted_.Wait(10000));
  EXPECT_EQ(statusOf(area), kAborted);
  // The read ends later on the worker; it neither posts again nor writes the area. The worker
  // runs one request after the other: by the post of a request queued behind it, the read ended.
  std::uint8_t after[kRequestAreaSize] = {kExecute, 0, scsi::kSimulatedAdapter};
  after[at::target] = 1;
  after[at::flags] = kPosting;
  putU32(after + at::post, routine_);
  after[at::cdbLength] = 6;  // TEST UNIT READY
  ASSERT_EQ(m.send(after), kPending);
  while (gLastPosted.load() != after) ASSERT_TRUE(posted_.Wait(10000));
  // One post from the abort and one from the second request; a third would mean the aborted read
  // had posted as well.
  EXPECT_EQ(gPosts.load(), 2);
  EXPECT_EQ(statusOf(area), kAborted);
}

}  // namespace
}  // namespace aspi
