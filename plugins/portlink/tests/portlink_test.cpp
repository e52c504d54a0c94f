// portlink through the port's pass-through devices to simulated drives.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/recorder_drive.h"
#include "plugins/portlink/portlink.h"

namespace {

using namespace kio;
using platform::testing::TempDir;

// Each test starts with two simulated drives on port 1 and the library attached once. TearDown
// detaches once and unregisters the ports, so a test that attaches, detaches or unregisters on its
// own must end with one attach outstanding and the ports registered.
class PortlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::uint8_t> iso(20 * 2048);
    // Every 2048-byte block starts with its own number and has 0xA5 at byte 7, so a read shows
    // which block arrived and whether the bytes kept their positions.
    for (std::uint32_t b = 0; b < 20; ++b) iso[b * 2048] = std::uint8_t(b), iso[b * 2048 + 7] = 0xA5;
    platform::testing::writeFile(dir_ / "in.iso", iso);
    ASSERT_TRUE(scsi::loadIso(dir_ / "in.iso", dir_ / "cd.disc").isOk());
    scsi::DiscFile cd, blank;
    ASSERT_TRUE(scsi::DiscFile::open(dir_ / "cd.disc", cd).isOk());
    ASSERT_TRUE(scsi::DiscFile::createBlank(dir_ / "rec.disc", 300000, blank).isOk());
    scsi::DeviceInfo ci, ri;
    ci.name = "sim:CD";
    ri.name = "sim:REC";
    ri.peripheralType = 5;
    cdrom_ = std::make_unique<scsi::SimulatedCdrom>(ci, *scsi::findPersonality("cdrom"), std::move(cd));
    recorder_ = std::make_unique<scsi::SimulatedRecorder>(ri, *scsi::findPersonality("recorder"), std::move(blank));
    // The ports must exist before PortInitialize runs below, because a first attach that finds
    // none answers 0.
    ports_ = ntdoor::registerPortkern(2);
    // The recorder answers at target 3 and the CD-ROM drive at target 4, both on port 1. Target 6
    // stays empty for the error case. The devices get raw pointers, so the fixture must own the
    // drives until TearDown has unregistered the ports.
    ports_[1]->attach(3, 0, recorder_.get());
    ports_[1]->attach(4, 0, cdrom_.get());
    ASSERT_TRUE(platform::DynamicLibrary::load("portlink", lib_).isOk());
    init_ = lib_->function<PortInitializeFn>("PortInitialize");
    send_ = lib_->function<PortSendCommandFn>("PortSendCommand");
    info_ = lib_->function<PortGetInfoFn>("PortGetInfo");
    ASSERT_TRUE(init_ && send_ && info_);
    ASSERT_EQ(init_(nullptr, 1, nullptr), 1);
  }
  void TearDown() override {
    // Detach comes first, while the ports are still registered and the library is still loaded.
    init_(nullptr, 0, nullptr);
    ntdoor::unregisterPortkern(2);
  }

  // A kind-0xC0 record with the data and sense by address.
  std::uint32_t command(std::vector<std::uint8_t>& rec, std::uint8_t target, std::initializer_list<std::uint8_t> cdb,
                        std::vector<std::uint8_t>& data, std::uint32_t dir) {
    // Clearing the whole record removes the status and inline data of an earlier command and
    // leaves path and LUN at 0.
    std::memset(rec.data(), 0, rec.size());
    rec[plr::kKind] = plr::kKindCommand;
    rec[plr::kTargetId] = target;
    rec[plr::kCmdLen] = std::uint8_t(cdb.size());
    rec[plr::kSenseLen] = 16;
    put32(&rec[plr::kDirection], dir);
    put32(&rec[plr::kDataLength], std::uint32_t(data.size()));
    put32(&rec[plr::kTimeout], 128);
    // A record with a data address but no length is refused, so a command without data must not
    // carry the address of the previous buffer.
    dataMap_.reset();
    if (!data.empty()) dataMap_.map(data.data(), data.size());
    // The record has room for 32-bit addresses only, so it carries the base of a mapping instead
    // of the pointer itself.
    senseMap_.map(sense_, sizeof sense_);
    put32(&rec[plr::kDataAddress], dataMap_.base());
    put32(&rec[plr::kSenseAddress], senseMap_.base());
    std::copy(cdb.begin(), cdb.end(), &rec[plr::kCdb]);
    // The capacity is the size of the vector, so a test sets it by the record it passes in.
    return send_(1, rec.data(), std::uint32_t(rec.size()));
  }

  TempDir dir_;
  std::unique_ptr<scsi::SimulatedCdrom> cdrom_;
  std::unique_ptr<scsi::SimulatedRecorder> recorder_;
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> ports_;
  std::shared_ptr<platform::DynamicLibrary> lib_;
  PortInitializeFn init_ = nullptr;
  PortSendCommandFn send_ = nullptr;
  PortGetInfoFn info_ = nullptr;
  ntdoor::MappedRange dataMap_, senseMap_;
  std::uint8_t sense_[16] = {};
};

TEST_F(PortlinkTest, CommandsReachTheSimulatedDrives) {
  EXPECT_EQ(info_(0), 2);
  // 832 bytes exceed the largest inline case, 64 + 16 + 511 = 591, so capacity plays no part in
  // this test.
  std::vector<std::uint8_t> rec(832), none;
  EXPECT_NE(command(rec, 3, {0, 0, 0, 0, 0, 0}, none, plr::kDirNone), 0u);
  EXPECT_EQ(rec[plr::kRequestStatus], 1);

  std::vector<std::uint8_t> inquiry(32);
  EXPECT_NE(command(rec, 3, {0x12, 0, 0, 0, 32, 0}, inquiry, plr::kDirIn), 0u);
  EXPECT_EQ(rec[plr::kRequestStatus], 1);
  // Peripheral type 5 is a CD-ROM device and 4 a write-once device; either is accepted for the
  // recorder.
  EXPECT_TRUE(inquiry[0] == 5 || inquiry[0] == 4) << int(inquiry[0]);
  // The 32 bytes are short enough to travel inside the record, yet the caller must find its own
  // data address there afterwards.
  EXPECT_EQ(get32(&rec[plr::kDataAddress]), dataMap_.base());

  // READ(10) of two blocks: 4096 bytes travel by address.
  std::vector<std::uint8_t> blocks(4096);
  // Bytes 2 to 5 of the command hold the first block, 5, and bytes 7 and 8 the count, 2, so the
  // buffer needs 2 x 2048 bytes.
  EXPECT_NE(command(rec, 4, {0x28, 0, 0, 0, 0, 5, 0, 0, 2, 0}, blocks, plr::kDirIn), 0u);
  EXPECT_EQ(rec[plr::kRequestStatus], 1);
  EXPECT_EQ(blocks[0], 5);
  EXPECT_EQ(blocks[2048], 6);
  EXPECT_EQ(blocks[2048 + 7], 0xA5);

  // No drive at the address: completed with error.
  EXPECT_NE(command(rec, 6, {0, 0, 0, 0, 0, 0}, none, plr::kDirNone), 0u);
  // The call itself succeeds and the failure shows in the record's status. The mask ignores the
  // top two bits, so flags set there do not matter.
  EXPECT_EQ(rec[plr::kRequestStatus] & 0x3F, 4);
}

TEST_F(PortlinkTest, DataUpTo511BytesTravelsInsideTheRecord) {
  for (std::uint32_t length : {511u, 512u}) {
    std::vector<std::uint8_t> rec(64 + 16 + 512), data(length);
    // Both rounds ask the drive for the same 0xFF bytes, so only the data length in the record
    // decides how the data travels.
    std::uint32_t n = command(rec, 4, {0x12, 0, 0, 0, 0xFF, 0}, data, plr::kDirIn);
    const bool inside = length < 512;
    // With 511 bytes the result is 64 + 16 + 511 = 591; with 512 the data goes by address and only
    // the 80 bytes of header and sense are counted.
    EXPECT_EQ(n, inside ? 64 + 16 + length : 80u) << length;
    EXPECT_EQ(get16(&rec[0]), n) << length;
    EXPECT_EQ(data[0], 5) << length;  // the peripheral type of a CD-ROM drive
    // Inline data follows the 16 sense bytes. When the data goes by address, this byte keeps the 0
    // that clearing the record gave it.
    EXPECT_EQ(rec[64 + 16], inside ? 5 : 0) << length;
  }
  // Inline data must fit the capacity.
  std::vector<std::uint8_t> small(64 + 16 + 100), data(200);
  // 200 bytes would travel inline and need 64 + 16 + 200 = 280 bytes, but the record has 180.
  EXPECT_EQ(command(small, 4, {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0}, data, plr::kDirIn), 0u);
}

TEST_F(PortlinkTest, RefusedRecordsSendNothing) {
  const std::size_t before = ports_[1]->requests();
  std::vector<std::uint8_t> rec(832), data(16);
  // One accepted command shows that the counter moves, and leaves a valid record behind that the
  // next step changes in a single field.
  command(rec, 4, {0, 0, 0, 0, 0, 0}, data, plr::kDirIn);
  const std::size_t one = ports_[1]->requests();
  EXPECT_EQ(one, before + 1);
  put32(&rec[plr::kDataLength], 0);  // an address without a length
  EXPECT_EQ(send_(1, rec.data(), 832), 0u);
  EXPECT_EQ(send_(7, rec.data(), 832), 0u);  // no such port

  auto ioctl = lib_->function<std::uint32_t (*)(int, std::uint8_t*, std::uint32_t, std::uint32_t)>("PortSendIoctl");
  std::uint8_t buf[64] = {};
  EXPECT_EQ(ioctl(1, buf, 63, kIoctlPortkernSendRequest), 0u);
  // The count is compared before the 64-byte call below, so it covers just the refused calls.
  EXPECT_EQ(ports_[1]->requests(), one);
  EXPECT_EQ(ioctl(1, buf, 64, kIoctlPortkernSendRequest), 64u);
  EXPECT_EQ(get16(buf), 64);
}

TEST_F(PortlinkTest, AttachCountsAndNoPortAnswersZero) {
  // SetUp has already attached once, so this figure includes the handles of both ports.
  const std::size_t open = ntdoor::openHandleCount();
  EXPECT_EQ(init_(nullptr, 1, nullptr), 1);  // a second attach opens nothing more
  EXPECT_EQ(ntdoor::openHandleCount(), open);
  // Two attaches are outstanding here, and this detach leaves one, so the handles stay open.
  init_(nullptr, 0, nullptr);
  EXPECT_EQ(ntdoor::openHandleCount(), open);
  init_(nullptr, 0, nullptr);  // the last detach closes the ports
  EXPECT_EQ(ntdoor::openHandleCount(), open - 2);
  ntdoor::unregisterPortkern(2);
  EXPECT_EQ(init_(nullptr, 1, nullptr), 0);
  EXPECT_EQ(info_(0), 0);
  // The ports must be back before the attach below, which would otherwise answer 0 again.
  ports_ = ntdoor::registerPortkern(2);
  EXPECT_EQ(init_(nullptr, 1, nullptr), 1);  // balances TearDown's detach
}

}  // namespace
