/*
 * Tests the ASPI layer library through its wrapper class, and the SCSI device class against a fake
 * SG_IO. The first fixture seeds simulated drives in a temporary home; its tests set address,
 * command and buffer on a layer, execute, and compare the returned codes and data. Some reach into
 * the module's request area through the shared handle table to set a status by hand. The timing
 * tests slow the drive down and check that a time-out or an abort ends the command before the
 * drive would. The second fixture scripts the drive's answers per opcode and counts them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/scsicmd/aspi_layer.h"
#include "model/scsicmd/scsi_device.h"
#include "platform/aspi/aspi.h"
#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/core/registry.h"
#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/thread.h"
#include "platform/scsi/disc_image.h"
#include "plugins/aspilink/tests/fake_sg.h"

namespace scsicmd {
namespace {

constexpr std::uint16_t kSim = scsi::kSimulatedAdapter;
const TargetAddress kCdrom{kSim, 1, 0};
// INQUIRY asking for 36 bytes, the size of the buffers it is used with.
const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
// READ(10) of one block from address 0; bytes 7 and 8 hold the block count, so 2048 bytes come
// back.
const std::uint8_t kRead10[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};

class AspiLink : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(scsi::seedDevices());
  }
  void TearDown() override {
    // The default time-out is process-wide, so a test that shortens it must not pass it on to the
    // next one.
    aspi::setDefaultTimeoutMs(30000);
    HomeFixture::TearDown();
  }
  // Puts a blank disc of 32 sectors into the simulated drive and makes its reads slow through the
  // registry: slowReads(1500) stores "slow-read 1500".
  void slowReads(std::uint32_t ms) {
    platform::testing::writeFile(home() / "disc.iso", std::vector<std::uint8_t>(32 * 2048));
    ASSERT_TRUE(scsi::loadIso(home() / "disc.iso", home() / "disc.df"));
    ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", home() / "disc.df"));
    platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
    ASSERT_TRUE(devices.subKey("CD-ROM").setString("faults", "slow-read " + std::to_string(ms)));
  }
  // The request area, reached through the sense handle of the last result.
  static std::uint8_t* areaOf(AspiLayer& layer) {
    CommandResult r{};
    if (!layer.FUNC7(&r)) return nullptr;
    auto sense = platform::HandleTable::process().range<std::uint8_t>(r.sense);
    // The sense range starts inside the area, so stepping back by its offset gives the start. The
    // pointer holds only as long as the layer's request does.
    return sense.empty() ? nullptr : sense.data() - aspi::at::sense;
  }
};

TEST_F(AspiLink, InformationRecordAndTexts) {
  AspiLayer layer;
  ASSERT_EQ(layer.errorWord(), 0);
  ASSERT_NE(layer.request(), nullptr);
  std::uint8_t raw[kLayerInfoSize];
  // A filler other than 0, so a byte that FUNC1 failed to write would show in the comparison.
  std::memset(raw, 0xEE, sizeof raw);
  ASSERT_EQ(layer.FUNC1(reinterpret_cast<LayerInfo*>(raw)), 1);
  // The whole record byte by byte: two words, three texts 32 bytes apart from offset 4, and from
  // 100 the flag and the three record sizes. Everything not set here must be 0.
  std::uint8_t expected[kLayerInfoSize] = {16, 0, 32, 0};
  std::memcpy(expected + 4, "ASPI 16 PIA Layer", 17);
  std::memcpy(expected + 36, "Windows 3.1", 11);
  std::memcpy(expected + 68, "Real Mode ASPI Support", 22);
  expected[100] = 1;
  expected[104] = 6;
  expected[108] = 18;
  expected[112] = 6;
  EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + sizeof raw),
            std::vector<std::uint8_t>(expected, expected + sizeof expected));

  HostInfo h{};
  ASSERT_EQ(layer.FUNC4(&h), 1);
  // The low byte of the manager's support info.
  EXPECT_EQ(h.adapters, 101);
  EXPECT_EQ(h.maxTarget, 7);
  EXPECT_EQ(h.maxLun, 7);

  struct Text {
    std::int16_t code;
    const char* text;
  } texts[] = {{0, "No error was detected."},
               {1, "Could not find any 16 bit Real Mode ASPI Managers"},
               {4, "Application detailed error information does not match this layer. "},
               {7, "Application should check the detailed error status."},
               {8, "Unknown error condition"},
               {-1, "Unknown error condition"},
               {std::int16_t(0x8001), "Unknown error condition"}};
  for (const Text& t : texts) {
    char* copy = layer.FUNC6(t.code);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, t.text);
    // Each call returns a fresh malloc copy that the caller frees.
    std::free(copy);
  }
  EXPECT_EQ(layer.FUNC26(), 0);
}

TEST_F(AspiLink, RequestObjectsAndRecordsRefusedWhenNull) {
  AspiLayer layer;
  Srb extra = layer.FUNC2();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(layer.FUNC3(extra), 1);
  // The second deletion finds nothing in the list and reports 0.
  EXPECT_EQ(layer.FUNC3(extra), 0);
  // An address the layer never handed out is refused in the same way.
  int notOne = 0;
  EXPECT_EQ(layer.FUNC3(&notOne), 0);

  // A request that never ran reports no error and is not pending; abort has nothing to do.
  EXPECT_EQ(layer.FUNC5(), 0);
  EXPECT_EQ(layer.FUNC20(), 0);
  EXPECT_EQ(layer.FUNC21(), 1);

  EXPECT_EQ(layer.FUNC4(nullptr), 0);
  EXPECT_EQ(layer.FUNC7(nullptr), 0);
  EXPECT_EQ(layer.FUNC8(nullptr), 0);
  EXPECT_EQ(layer.FUNC9(nullptr), 0);
  const std::uint8_t longCdb[17] = {0x12};
  // The area holds 16 command bytes: 17 are refused before anything is copied, and 16 just fit.
  EXPECT_EQ(layer.FUNC10(longCdb, 17), 0);
  EXPECT_EQ(layer.FUNC10(longCdb, 16), 1);

  // Values wider than a byte show the narrowing: 0x0203 comes back as 3 and 0x0107 as 7.
  const TargetAddress in{0x1264, 0x0203, 0x0107};
  ASSERT_EQ(layer.FUNC8(&in), 1);
  TargetAddress out{};
  ASSERT_EQ(layer.FUNC9(&out), 1);
  EXPECT_EQ(out.adapter, 0x64);
  EXPECT_EQ(out.target, 3);
  EXPECT_EQ(out.lun, 7);

  std::uint32_t word = 0;
  // Three different values show that the user words are kept apart; the 99 is dropped.
  EXPECT_EQ(layer.FUNC18(11), 1);
  EXPECT_EQ(layer.FUNC22(22, 99), 1);
  EXPECT_EQ(layer.FUNC24(33), 1);
  EXPECT_EQ(layer.FUNC19(), 11u);
  EXPECT_EQ(layer.FUNC23(&word), 1);
  EXPECT_EQ(word, 22u);
  EXPECT_EQ(layer.FUNC25(), 33u);
}

TEST_F(AspiLink, StatusesReadAsLayerCodes) {
  AspiLayer layer;
  std::uint8_t* area = areaOf(layer);
  ASSERT_NE(area, nullptr);
  // The first six statuses have a layer code of their own. 0x01, completed, and 0x04 both read as
  // 0.
  const struct {
    std::uint8_t status;
    int code;
  } rows[] = {{0x00, 0x8001}, {0x02, 0x8002}, {0x80, 0x8003}, {0xE0, 0x8004},
              {0x81, 0x8005}, {0x82, 0x8006}, {0x01, 0},      {0x04, 0}};
  for (const auto& r : rows) {
    // Writes straight into the module's request area, so FUNC5 is tested without a drive producing
    // each status.
    area[aspi::at::status] = r.status;
    EXPECT_EQ(layer.FUNC5(), r.code) << int(r.status);
  }
  // Restores the state of a request that never ran before real commands follow.
  area[aspi::at::status] = aspi::kCompleted;

  // The same codes from real outcomes: no such device, invalid host adapter, never given a command.
  const TargetAddress none{kSim, 7, 0}, badHost{200, 0, 0};
  ASSERT_EQ(layer.FUNC8(&none), 1);
  ASSERT_EQ(layer.FUNC10(kInquiry, 6), 1);
  EXPECT_EQ(layer.FUNC12(0), 0);
  EXPECT_EQ(layer.FUNC5(), 0x8006);
  // Only the address changes; the INQUIRY set above is still in the area.
  ASSERT_EQ(layer.FUNC8(&badHost), 1);
  EXPECT_EQ(layer.FUNC12(0), 0);
  EXPECT_EQ(layer.FUNC5(), 0x8005);
  AspiLayer fresh;
  // FUNC10 was never called on this layer, so the command code in its area is still 0 and the
  // manager rejects it.
  EXPECT_EQ(fresh.FUNC12(0), 0);
  EXPECT_EQ(fresh.FUNC5(), 0x8003);
}

TEST_F(AspiLink, ExecuteMovesDataByDirection) {
  AspiLayer layer;
  ASSERT_EQ(layer.FUNC8(&kCdrom), 1);
  ASSERT_EQ(layer.FUNC10(kInquiry, 6), 1);
  // 0 and 3 both read, since only 1 means data out.
  for (std::int16_t direction : {0, 3, 1}) {
    std::uint8_t data[36];
    // The filler shows whether the command wrote to the buffer.
    std::memset(data, 0xAA, sizeof data);
    ASSERT_EQ(layer.FUNC11(data, sizeof data), 1);
    layer.FUNC12(direction);
    if (direction == 1) {
      EXPECT_EQ(data[0], 0xAA) << "data out leaves the buffer as it was";
    } else {
      EXPECT_EQ(layer.FUNC5(), 0);
      // The first INQUIRY byte is the device type, 5 for a CD-ROM drive; the product name starts
      // at offset 16.
      EXPECT_EQ(data[0], 0x05) << direction;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 12), "SIM FAMILY R");
    }
  }
}

TEST_F(AspiLink, BuffersOfTheLayer) {
  AspiLayer layer;
  std::uint8_t mine[100];
  ASSERT_EQ(layer.FUNC11(mine, 100), 1);
  // The caller's 100 bytes satisfy this without an allocation; one byte more does not fit.
  EXPECT_EQ(layer.FUNC13(100), 100u);
  EXPECT_EQ(layer.FUNC13(101), 0u);
  void* p = nullptr;
  EXPECT_EQ(layer.FUNC15(&p), 1);
  EXPECT_EQ(p, mine);  // nothing was allocated
  // The caller's buffer only ever stands in for the first one.
  EXPECT_EQ(layer.FUNC16(&p), 0);

  // Forgets the caller's buffer, so the results below come from the layer's own.
  EXPECT_EQ(layer.FUNC17(), 1);
  EXPECT_EQ(layer.FUNC14(4096), 4096u);
  // Refused because the pair exists already, and so is FUNC13 on the next line; FUNC17 has to free
  // it first.
  EXPECT_EQ(layer.FUNC14(4096), 0u);
  EXPECT_EQ(layer.FUNC13(10), 0u);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(layer.FUNC15(&first), 1);
  EXPECT_EQ(layer.FUNC16(&second), 1);
  EXPECT_NE(first, second);
  // The last byte shows that the buffer has its full size and starts out zeroed.
  EXPECT_EQ(static_cast<std::uint8_t*>(second)[4095], 0);
  EXPECT_EQ(layer.FUNC17(), 1);
  // Neither a layer buffer nor a caller's buffer is left to return.
  EXPECT_EQ(layer.FUNC15(&p), 0);
}

TEST_F(AspiLink, ARequestPastItsTimeOutEndsAborted) {
  // The read takes 5 s but may last only 150 ms, so the manager has to end it.
  slowReads(5000);
  aspi::setDefaultTimeoutMs(150);
  AspiLayer layer;
  std::uint8_t data[2048];
  ASSERT_EQ(layer.FUNC8(&kCdrom), 1);
  ASSERT_EQ(layer.FUNC10(kRead10, 10), 1);
  ASSERT_EQ(layer.FUNC11(data, sizeof data), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(layer.FUNC12(0), 0);
  EXPECT_EQ(layer.FUNC5(), 0x8002);
  // Below both the 5 s read and the layer's own wait of 150 + 5000 ms, so only the manager's
  // time-out can have ended the command.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(AspiLink, AbortFromAnotherThread) {
  slowReads(1500);
  AspiLayer layer;
  std::uint8_t data[2048];
  ASSERT_EQ(layer.FUNC8(&kCdrom), 1);
  ASSERT_EQ(layer.FUNC10(kRead10, 10), 1);
  ASSERT_EQ(layer.FUNC11(data, sizeof data), 1);
  // Stays -1 until the abort has returned, which tells "not run" from a refusal, 0.
  std::atomic<int> aborted{-1};
  // Waits until the main thread's command is pending, since an earlier abort would find nothing to
  // do and return 1. The 1500 ms read leaves ample time for a poll each millisecond.
  platform::Thread aborter("aspi-aborter", [&] {
    while (!layer.FUNC20()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layer.FUNC5(), 0x8001);
    aborted = layer.FUNC21();
  });
  const auto start = std::chrono::steady_clock::now();
  // Blocks here until the other thread's abort ends the command.
  EXPECT_EQ(layer.FUNC12(0), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the result is read and before the layer and the buffer go out of scope.
  aborter.join();
  EXPECT_EQ(aborted.load(), 1);
  EXPECT_EQ(layer.FUNC5(), 0x8002);
  EXPECT_EQ(layer.FUNC20(), 0);
  // The drive alone would need 1500 ms.
  EXPECT_LT(took, std::chrono::milliseconds(1400)) << "ended by the abort, not by the drive";
}

TEST_F(AspiLink, LoadingAndUnloadingLeavesNoRequestBehind) {
  // A request holds two handles, for its area and its sense data, and the loaded library one for
  // its completion routine. The count returns to this value only if unloading deletes all of them.
  const std::size_t before = platform::HandleTable::process().liveCount();
  for (int i = 0; i < 20; ++i) {
    AspiLayer layer;
    ASSERT_NE(layer.request(), nullptr);
    // Objects a caller never deleted go with the library.
    ASSERT_NE(layer.FUNC2(), nullptr);
    ASSERT_NE(layer.FUNC2(), nullptr);
    std::uint8_t data[36];
    ASSERT_EQ(layer.FUNC8(&kCdrom), 1);
    ASSERT_EQ(layer.FUNC10(kInquiry, 6), 1);
    ASSERT_EQ(layer.FUNC11(data, sizeof data), 1);
    // A finished command must also have released the handle of its data buffer.
    ASSERT_EQ(layer.FUNC12(0), 1);
  }
  EXPECT_EQ(platform::HandleTable::process().liveCount(), before);
}

// Execute and ExecuteWithRetry of the device class, against a drive behind a fake SG_IO.
class DeviceOverFakeSg : public platform::testing::HomeFixture {
 protected:
  aspitest::FakeSg fake;
  // Counted in the handler, so a test can tell how often the device class really sent a command.
  std::atomic<int> writes{0}, requestSenses{0};
  bool failRequestSense = false;

  void SetUp() override {
    HomeFixture::SetUp();
    fake.handler = [this](sg_io_hdr_t& h) {
      // Answers by opcode: 0x12 INQUIRY, 0x2A WRITE(10), 0x03 REQUEST SENSE. Other commands are
      // left as they came.
      switch (h.cmdp[0]) {
        case 0x12: aspitest::FakeSg::inquiry(h, "FAKE WRITER"); break;
        case 0x2A:  // ends with an aborted command each time, no additional sense code
          ++writes;
          aspitest::FakeSg::checkCondition(h, 0x0B, 0x00);
          break;
        case 0x03: {
          ++requestSenses;
          if (failRequestSense) {
            // A host error instead of sense data, so the REQUEST SENSE itself fails.
            h.host_status = 7;
            break;
          }
          auto* d = static_cast<std::uint8_t*>(h.dxferp);
          std::memset(d, 0, h.dxfer_len);
          d[0] = 0x70;
          d[2] = 0x0B;
          // Set only when at least 18 bytes are asked for, so finding 0x5A later proves that the
          // full sense data was fetched.
          if (h.dxfer_len >= 18) d[17] = 0x5A;  // the last byte of an 18-byte answer
          h.resid = 0;
          break;
        }
        default: break;
      }
    };
    // Host 1, channel 0, target 3, LUN 0, the address the tests open as ScsiDevice(1, 3, 0).
    fake.install(home(), "1:0:3:0");
  }
};

TEST_F(DeviceOverFakeSg, AbortedCommandIsRetriedOnceWithFullSense) {
  ScsiDevice device(1, 3, 0, nullptr);
  EXPECT_TRUE(device.IsValid());
  // The product field of an INQUIRY answer is 16 characters wide, and the padding is kept.
  EXPECT_EQ(device.Name(), "FAKE WRITER     ");
  EXPECT_EQ(device.PeripheralType(), 5u);
  EXPECT_EQ(device.AnsiVersion(), 2);
  CdbWrite10 write(0, 0, 1, 0);
  SenseData sense;
  ScsiBuffer block(2048);
  // Returns 0 although both writes ended with a check condition; the failure shows in the sense
  // data.
  EXPECT_EQ(device.ExecuteWithRetry(write, sense, block, kDataOut), 0);
  // The first attempt and exactly one retry, each followed by its own REQUEST SENSE.
  EXPECT_EQ(writes.load(), 2);
  EXPECT_EQ(requestSenses.load(), 2);
  EXPECT_EQ(sense.SenseKey(), 11);
  EXPECT_EQ(sense.GetByte(17), 0x5A);

  failRequestSense = true;
  // Without sense data to judge by, the call itself reports an error.
  EXPECT_EQ(device.ExecuteWithRetry(write, sense, block, kDataOut), 5);
}

TEST_F(DeviceOverFakeSg, TargetEightIsNotValid) {
  // Removes the sys tree so that the drive is then installed as target 8 alone.
  std::filesystem::remove_all(home() / "sys");
  fake.install(home(), "1:0:8:0");
  ScsiDevice device(1, 8, 0, nullptr);
  EXPECT_EQ(device.Name(), "FAKE WRITER     ");  // the inquiry answered
  // Targets run from 0 to 7, so the device is invalid even though it answers.
  EXPECT_FALSE(device.IsValid());
  ScsiDevice lun8(1, 3, 8, "x");
  EXPECT_FALSE(lun8.IsValid());
}

TEST_F(AspiLink, ExportsOnlyTheEntryPoints) {
  // A C++ symbol of the module bound by libdfaspi would keep it, and its manager, loaded for good.
  REQUIRE_TOOL(nm, "nm");
  const std::vector<std::string> exported =
      platform::testing::definedDynamicSymbols(nm, platform::DynamicLibrary::pathFor("aspilink"));
  const std::set<std::string> names(exported.begin(), exported.end());
  std::set<std::string> wanted;
  for (int i = 1; i <= 26; ++i) wanted.insert("FUNC" + std::to_string(i));
  // Compares whole sets, so a missing entry point fails the test just as an extra symbol does.
  EXPECT_EQ(names, wanted);
}

}  // namespace
}  // namespace scsicmd
