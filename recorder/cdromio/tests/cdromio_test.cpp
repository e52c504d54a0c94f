// cdromio against a scripted CD-ROM driver device.
#include "recorder/cdromio/cdromio.h"

#include <gtest/gtest.h>

#include "common/kernel_io.h"
#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "recorder/cdromio/testing/scripted_cdromkern.h"

namespace {

using namespace kio;
using ntdoor::testing::ScriptedCdromkern;

// Calls the module only through its exported functions, while one scripted device records the
// codes and requests that reach it. init_ runs inside standUp(), so a test that needs a working
// module calls that first.
class CdromioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::DynamicLibrary::load("cdromio", lib_).isOk());
    init_ = lib_->function<CdromioInitFn>("cdromio_Init");
    info_ = lib_->function<CdromioInfoFn>("cdromio_CdromInfo");
    exec_ = lib_->function<CdromioExecFn>("cdromio_CommandExec");
    exit_ = lib_->function<CdromioExitFn>("cdromio_Exit");
    ASSERT_TRUE(init_ && info_ && exec_ && exit_);
  }
  void TearDown() override {
    exit_();
    ntdoor::unregisterDevice("CDROMKERN0");
    ntdoor::unregisterDevice("CDROMKERN1");
  }
  // Units 0 (2:0 on adapter 0), 1 (5:0 on adapter 1), 2 (target 9) and 3 (adapter 7 beyond the map).
  void standUp(scsi::Transport* drive = nullptr) {
    kern_ = std::make_shared<ScriptedCdromkern>();
    kern_->addUnit({0, 2, 0, 0, drive});
    kern_->addUnit({1, 5, 0, 1, nullptr});
    kern_->addUnit({2, 9, 0, 0, nullptr});
    // Both link names lead to the same object, so kern_ sees a request whichever name the module
    // opens.
    ntdoor::registerDevice("CDROMKERN0", kern_);
    ntdoor::registerDevice("CDROMKERN1", kern_);
    ASSERT_EQ(init_(), 0);
  }

  std::shared_ptr<platform::DynamicLibrary> lib_;
  std::shared_ptr<ScriptedCdromkern> kern_;
  CdromioInitFn init_ = nullptr;
  CdromioInfoFn info_ = nullptr;
  CdromioExecFn exec_ = nullptr;
  CdromioExitFn exit_ = nullptr;
};

TEST_F(CdromioTest, NoDriverDeviceFailsInit) { EXPECT_EQ(init_(), 1); }

TEST_F(CdromioTest, CodesTurnIntoTheDriversNtCodesAndAddressesIntoUnits) {
  standUp();
  EXPECT_EQ(info_(), 3);
  // The first two codes must arrive replaced; 0xCD19 must arrive as it was given.
  const struct {
    std::uint32_t code, sent;
  } cases[] = {{0xCD82, 0xFA783208}, {0xCD8F, 0xFA78323C}, {0xCD19, 0xCD19}};
  for (const auto& c : cases) {
    std::uint8_t req[24] = {5, 0, 1};  // target 5 on adapter 1: unit 1
    EXPECT_EQ(exec_(c.code, req, sizeof req, 0), 1);
    EXPECT_EQ(kern_->codes().back(), c.sent) << std::hex << c.code;
    // The address bytes 5, 0, 1 at the front have given way to the unit number, read as one 32-bit
    // value.
    EXPECT_EQ(get32(kern_->requests().back().data()), 1u);
  }
}

TEST_F(CdromioTest, AddressesOutsideTheMapAreRefusedWithoutARequest) {
  standUp();
  // Taken after init_, so anything sent during initialisation does not count.
  const std::size_t before = kern_->codes().size();
  // Adapter 1 has a unit at target 5 but none at 3, and target 2 exists on adapter 0 but not on 7.
  // Target 9 is refused although a unit was added with it.
  const struct {
    std::uint8_t target, adapter;
  } refused[] = {{3, 1}, {9, 0}, {2, 7}, {8, 0}, {0, 200}};
  for (const auto& r : refused) {
    std::uint8_t req[20] = {r.target, 0, r.adapter};
    EXPECT_EQ(exec_(0xCD8F, req, sizeof req, 0), 0) << int(r.target) << ":" << int(r.adapter);
  }
  // With 1 as the last argument the first byte is a drive number, not a target.
  std::uint8_t drive26[24] = {26};
  EXPECT_EQ(exec_(0xCD82, drive26, sizeof drive26, 1), 0);
  EXPECT_EQ(kern_->codes().size(), before);
  // The unit out of range is still a drive, reached by its number.
  std::uint8_t drive2[24] = {2};
  EXPECT_EQ(exec_(0xCD82, drive2, sizeof drive2, 1), 1);
  EXPECT_EQ(get32(kern_->requests().back().data()), 2u);
}

TEST_F(CdromioTest, RawReadsComeFromTheUnitsDrive) {
  platform::testing::TempDir dir;
  std::vector<std::uint8_t> iso(20 * 2048, 0);
  iso[4 * 2048] = 0x44;
  platform::testing::writeFile(dir / "in.iso", iso);
  ASSERT_TRUE(scsi::loadIso(dir / "in.iso", dir / "cd.disc").isOk());
  scsi::DiscFile disc;
  ASSERT_TRUE(scsi::DiscFile::open(dir / "cd.disc", disc).isOk());
  scsi::SimulatedCdrom cd(scsi::DeviceInfo{}, *scsi::findPersonality("cdrom"), std::move(disc));
  standUp(&cd);
  std::vector<std::uint8_t> raw(2 * 2352);
  // The request carries a 32-bit address, so the buffer needs a mapping that lasts until exec_
  // returns.
  ntdoor::MappedRange map(raw.data(), raw.size());
  std::uint8_t req[24] = {2, 0, 0};
  put32(req + cdr::kReadFirst, 4);
  put32(req + cdr::kReadBuffer, map.base());
  put16(req + cdr::kReadCount, 2);
  put16(req + cdr::kReadSectorSize, 2352);
  ASSERT_EQ(exec_(0xCD82, req, sizeof req, 0), 1);
  // These bytes held 2 before the call, so zero shows that the call wrote them.
  EXPECT_EQ(get32(req), 0u);
  // A raw sector opens with 12 sync bytes, 00 then FF, and a 4-byte header ending in the mode, so
  // user data starts at byte 16.
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[15], 1);  // Mode 1
  EXPECT_EQ(raw[16], 0x44);
}

}  // namespace
