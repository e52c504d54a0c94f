// cdromio against the CD-ROM driver on the simulated bus: the kernel starts cdromkern when cdromio
// first opens one of its devices.
#include "plugins/cdromio/cdromio.h"

#include <gtest/gtest.h>

#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/sector.h"

namespace {

using namespace kio;
using Bytes = std::vector<std::uint8_t>;

// Each test loads the library anew and builds its own simulated bus; drives_ owns the drives,
// while the kernel objects hold plain pointers to them.
class CdromioTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(platform::DynamicLibrary::load("cdromio", lib_).isOk());
    init_ = lib_->function<CdromioInitFn>("cdromio_Init");
    info_ = lib_->function<CdromioInfoFn>("cdromio_CdromInfo");
    exec_ = lib_->function<CdromioExecFn>("cdromio_CommandExec");
    exit_ = lib_->function<CdromioExitFn>("cdromio_Exit");
    ASSERT_TRUE(init_ && info_ && exec_ && exit_);
  }
  // The order matters: cdromio closes its handles before the driver is unloaded, and the storage
  // devices go before the drives they point to.
  void TearDown() override {
    exit_();
    if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
    nt::deleteStorageDevices();
    drives_.clear();
    HomeFixture::TearDown();
  }
  scsi::SimulatedCdrom& drive(int adapter, int target, const std::filesystem::path& disc) {
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(disc, f).isOk());
    scsi::DeviceInfo info;
    info.name = "sim:cd" + std::to_string(drives_.size());
    info.address.adapter = adapter;
    info.address.target = target;
    // Drives are held by unique_ptr, so a reference or pointer to one stays valid when the vector
    // grows.
    drives_.push_back(std::make_unique<scsi::SimulatedCdrom>(info, *scsi::findPersonality("cdrom"), std::move(f)));
    return *drives_.back();
  }
  // CD-ROM drives at 2:0 on adapter 0 (drive 0) and 5:0 on adapter 1 (drive 1).
  void standUp(const std::filesystem::path& disc) {
    drive(0, 2, disc);
    drive(1, 5, disc);
    std::vector<scsi::Transport*> all;
    for (auto& d : drives_) all.push_back(d.get());
    // Ports come first, then the class devices, and init_ last, since it opens the driver's
    // devices and numbers the drives it finds at that moment.
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts(all)));
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices(all)));
    ASSERT_EQ(init_(), 0);
  }
  std::filesystem::path disc(const Bytes& iso) {
    platform::testing::writeFile(dir_ / "in.iso", iso);
    EXPECT_TRUE(scsi::loadIso(dir_ / "in.iso", dir_ / "cd.disc").isOk());
    return dir_ / "cd.disc";
  }
  // Fetches a unit record by target and adapter, with flag 0. The driver's own status goes to
  // `result`; the EXPECT covers just the delivery of the request.
  Bytes unitRecord(std::uint8_t target, std::uint8_t adapter, std::uint32_t* result = nullptr) {
    Bytes rec(cdr::kUnitRecordSize);
    ntdoor::MappedRange map(rec.data(), rec.size());
    std::uint8_t req[cdr::kUnitInfoSize] = {target, 0, adapter};
    put32(req + 4, map.base());
    put32(req + 8, cdr::kUnitRecordSize);
    EXPECT_EQ(exec_(kCdromkernGetUnitInfo, req, sizeof req, 0), 1);
    // By now the first u32 holds the status and no longer the address.
    if (result) *result = get32(req);
    return rec;
  }

  platform::testing::TempDir dir_;
  std::vector<std::unique_ptr<scsi::SimulatedCdrom>> drives_;
  std::shared_ptr<platform::DynamicLibrary> lib_;
  CdromioInitFn init_ = nullptr;
  CdromioInfoFn info_ = nullptr;
  CdromioExecFn exec_ = nullptr;
  CdromioExitFn exit_ = nullptr;
};

// No standUp here, so there are no drives on the bus and no device can be opened.
TEST_F(CdromioTest, NoDriverDeviceFailsInit) { EXPECT_EQ(init_(), 1); }

TEST_F(CdromioTest, UnitInformationByAddress) {
  standUp(disc(Bytes(20 * 2048, 0)));
  EXPECT_EQ(info_(), 2);
  const struct { std::uint8_t target, adapter, unit; } cases[] = {{2, 0, 0}, {5, 1, 1}};
  for (const auto& c : cases) {
    // Starts at a value that is not success, so a status that was never stored would show up.
    std::uint32_t result = 99;
    const Bytes rec = unitRecord(c.target, c.adapter, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(rec[cdr::kUnitTarget], c.target);
    EXPECT_EQ(rec[cdr::kUnitAdapter], c.adapter);
    EXPECT_EQ(rec[176], c.unit);
  }
  // Addresses outside the map are refused without a request.
  const struct { std::uint8_t target, adapter; } refused[] = {{3, 1}, {9, 0}, {2, 7}, {0, 200}};
  for (const auto& r : refused) {
    std::uint8_t req[20] = {r.target, 0, r.adapter};
    EXPECT_EQ(exec_(0xCD8F, req, sizeof req, 0), 0) << int(r.target) << ":" << int(r.adapter);
  }
}

TEST_F(CdromioTest, RawXaReadsComeFromTheUnitsDrive) {
  // A Mode 1 disc: the raw sector carries its sync, header and user data.
  Bytes iso(20 * 2048, 0);
  // Blocks 4 and 5 start with different bytes, which shows that both sectors arrive and in the
  // right order.
  iso[4 * 2048] = 0x44;
  iso[5 * 2048] = 0x55;
  standUp(disc(iso));
  // The last 8 bytes lie outside the mapped range and keep 0xEE unless the read runs past 2 * 2352
  // = 4704 bytes.
  Bytes raw(2 * 2352 + 8, 0xEE);
  ntdoor::MappedRange map(raw.data(), 2 * 2352);
  std::uint8_t req[cdr::kReadRawSize] = {2, 0, 0};
  put32(req + cdr::kReadFirst, 4);
  put32(req + cdr::kReadBuffer, map.base());
  put16(req + cdr::kReadCount, 2);
  put16(req + cdr::kReadSectorSize, 2352);
  std::uint8_t first = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {  // the first request reports the unit's start
    ASSERT_EQ(exec_(kCdromkernReadRaw2, req, sizeof req, 0), 1);
    first = static_cast<std::uint8_t>(get32(req));
    // The call replaced the address with a status, so target 2 on adapter 0 is written again. This
    // comes before the break because the request after the loop needs it too.
    put32(req, 0);
    req[0] = 2;
    if (first == 0) break;
  }
  ASSERT_EQ(first, 0);
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[15], 1);  // Mode 1
  // User data follows 12 sync bytes and 4 header bytes, so byte 16 is the first byte of block 4.
  EXPECT_EQ(raw[16], 0x44);
  EXPECT_EQ(raw[2352 + 16], 0x55);
  EXPECT_EQ(raw[2 * 2352], 0xEE);
  // A buffer sized for 2048-byte sectors is refused.
  put16(req + cdr::kReadSectorSize, 2048);
  // Delivery still succeeds with 1; the refusal is in the status word, here 9.
  ASSERT_EQ(exec_(kCdromkernReadRaw2, req, sizeof req, 0), 1);
  EXPECT_EQ(get32(req), 9u);
}

TEST_F(CdromioTest, PassListKeepsTheClassTrafficOff) {
  standUp(disc(Bytes(20 * 2048, 0)));
  std::uint8_t req[cdr::kPassListSize] = {5, 0, 1};
  put16(req + cdr::kPassFlag, 1);
  put16(req + cdr::kPassCount, 3);
  req[cdr::kPassOpcodes] = 0x80;
  req[cdr::kPassOpcodes + 1] = 0x12;
  req[cdr::kPassOpcodes + 2] = 0x2A;
  ASSERT_EQ(exec_(kCdromkernSetPassList, req, sizeof req, 0), 1);
  EXPECT_EQ(get32(req), 0u);
  Bytes rec = unitRecord(5, 1);
  // The record shows the list back: the count at offset 48 and the opcodes from offset 80.
  EXPECT_EQ(get16(rec.data() + 48), 3u);
  EXPECT_EQ(rec[80], 0x80);
  // The class driver's read of that drive is refused while the list is set.
  auto classRead = [] {
    // The second class device belongs to the drive at target 5 on adapter 1, the one that got the
    // list.
    nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom1");
    Bytes buf(2048);
    platform::Event done(platform::Event::Reset::manual);
    nt::IoStatusBlock iosb;
    nt::Irp* irp = nt::IoBuildSynchronousFsdRequest(nt::IRP_MJ_READ, cls, buf.data(), 2048, 0, &done, &iosb);
    return nt::callAndWait(cls, irp, done, iosb);
  };
  // One failure alone could be a pending unit attention, so the read has to fail twice.
  EXPECT_FALSE(nt::NT_SUCCESS(classRead()));
  EXPECT_FALSE(nt::NT_SUCCESS(classRead()));
  put32(req, 0);
  req[0] = 5;
  req[2] = 1;
  put16(req + cdr::kPassFlag, 0);
  ASSERT_EQ(exec_(kCdromkernSetPassList, req, sizeof req, 0), 1);
  // The request still carries a count of 3, but with flag 0 the record's count drops to 0.
  EXPECT_EQ(get16(unitRecord(5, 1).data() + 48), 0u);
  EXPECT_TRUE(nt::NT_SUCCESS(classRead()) || nt::NT_SUCCESS(classRead()));  // one unit attention at most
}

}  // namespace
