/*
 * Tests the busscan library through its exported functions, which the fixture binds by name before
 * each test. A test opens a handle, counts the adapters and then sends inquiries, in that order,
 * because addresses are checked against the last count. InquiryDll answers 0 for a drive that
 * replied, 1 for a refused or failed address and 2 for a null handle. The cases cover simulated
 * drives, a fake sg device and a system without drives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "plugins/aspilink/tests/fake_sg.h"

namespace {

struct BusScan {
  std::shared_ptr<platform::DynamicLibrary> lib;
  void* (*Initialize)() = nullptr;
  void (*Cleanup)(void**) = nullptr;
  std::uint16_t (*GetApiVersion)() = nullptr;
  std::uint8_t (*GetNumHostDll)(void*) = nullptr;
  int (*InquiryDll)(void*, std::uint8_t*, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) = nullptr;

  // Returns void because ASSERT_TRUE leaves its function with a plain return.
  void load() {
    ASSERT_TRUE(platform::DynamicLibrary::load("busscan", lib));
    Initialize = lib->function<decltype(Initialize)>("Initialize");
    Cleanup = lib->function<decltype(Cleanup)>("Cleanup");
    GetApiVersion = lib->function<decltype(GetApiVersion)>("GetApiVersion");
    GetNumHostDll = lib->function<decltype(GetNumHostDll)>("GetNumHostDll");
    InquiryDll = lib->function<decltype(InquiryDll)>("InquiryDll");
    ASSERT_TRUE(Initialize && Cleanup && GetApiVersion && GetNumHostDll && InquiryDll);
  }
};

// Bytes 16 to 31 of INQUIRY data hold the product name padded with spaces, hence the trailing
// blanks in the comparisons. The buffer must hold at least 32 bytes.
std::string product(const std::uint8_t* inquiry) {
  return std::string(reinterpret_cast<const char*>(inquiry) + 16, 16);
}

class BusScanTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    bus.load();
  }
  BusScan bus;
};

TEST_F(BusScanTest, FindsTheSimulatedDrives) {
  ASSERT_TRUE(scsi::seedDevices());
  EXPECT_EQ(bus.GetApiVersion(), 201);
  void* h = bus.Initialize();
  ASSERT_NE(h, nullptr);
  std::uint8_t buffer[36] = {};
  // Nothing is known of the adapters before they are counted.
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 0, scsi::kSimulatedAdapter, 0), 1);
  EXPECT_EQ(bus.GetNumHostDll(nullptr), 0);
  // The count is one more than the highest adapter number, so the test `adapter < count` lets
  // kSimulatedAdapter through.
  ASSERT_EQ(bus.GetNumHostDll(h), scsi::kSimulatedAdapter + 1);
  EXPECT_EQ(bus.InquiryDll(nullptr, buffer, 36, 0, 0, 0), 2);

  std::string found[8];
  for (std::uint8_t t = 0; t < 8; ++t) {
    std::memset(buffer, 0, sizeof buffer);
    if (bus.InquiryDll(h, buffer, 36, t, scsi::kSimulatedAdapter, 0) == 0) found[t] = product(buffer);
  }
  EXPECT_EQ(found[0].substr(0, 13), "SIM RECORDER ");
  EXPECT_EQ(found[1].substr(0, 13), "SIM FAMILY R ");
  for (int t = 2; t < 8; ++t) EXPECT_EQ(found[t], "") << t;
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 0, 0, 0), 1);  // no drive on adapter 0
  bus.Cleanup(&h);
  EXPECT_EQ(h, nullptr);
}

TEST_F(BusScanTest, RealDriveAtItsSysfsAddress) {
  aspitest::FakeSg fake;
  std::atomic<int> inquiries{0};
  fake.handler = [&](sg_io_hdr_t& h) {
    if (h.cmdp[0] != 0x12) return;
    if (++inquiries == 1) {
      // A non-zero host status fails the command. InquiryDll sends it a second time, so the call
      // still answers 0 and the counter ends at 2.
      h.host_status = 7;  // the first INQUIRY fails
      return;
    }
    aspitest::FakeSg::inquiry(h, "FAKE DRIVE");
  };
  // The address reads host, channel, target, LUN: adapter 2, target 5, LUN 0. The adapter count is
  // therefore 3.
  fake.install(home(), "2:0:5:0");
  void* h = bus.Initialize();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(bus.GetNumHostDll(h), 3);
  std::uint8_t buffer[36] = {};
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 5, 2, 0), 0);
  EXPECT_EQ(inquiries.load(), 2);
  EXPECT_EQ(product(buffer), "FAKE DRIVE      ");

  // Target 8 or LUN 8 is refused without a command.
  const int before = fake.calls;
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 8, 2, 0), 1);
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 5, 2, 8), 1);
  EXPECT_EQ(fake.calls.load(), before);
  bus.Cleanup(&h);
}

TEST_F(BusScanTest, NoDrivesCountsNoAdapters) {
  void* h = bus.Initialize();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bus.GetNumHostDll(h), 0);
  std::uint8_t buffer[36] = {};
  // With a count of 0 even adapter 0 is out of range.
  EXPECT_EQ(bus.InquiryDll(h, buffer, 36, 0, 0, 0), 1);
  bus.Cleanup(&h);
}

}  // namespace
