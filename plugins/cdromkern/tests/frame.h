#pragma once
// The driver on the simulated bus: drives behind the kernel's SCSI port, class devices for the
// CD-ROM drives, the configuration in a fresh home, and cdromkern started by opening
// "\\.\cdromkern0". Every command a drive gets is logged.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/personality.h"
#include "plugins/cdromkern/driver.h"

namespace cdromkern::testing {

using Bytes = std::vector<std::uint8_t>;

class Logged : public scsi::Transport {
 public:
  explicit Logged(std::unique_ptr<scsi::SimulatedCdrom> d) : drive(std::move(d)) {}
  const scsi::DeviceInfo& info() const override { return drive->info(); }
  scsi::Outcome execute(scsi::Request& r) override {
    {
      std::scoped_lock l(m);
      opcodes.push_back(r.cdb[0]);
      if (r.cdb[0] == refuse) {
        scsi::Outcome o;
        o.target = scsi::kStatusCheckCondition;
        o.senseLength = scsi::writeSense(r.sense, scsi::kSenseInvalidField);
        return o;
      }
    }
    return drive->execute(r);
  }
  std::vector<std::uint8_t> seen() {
    std::scoped_lock l(m);
    return opcodes;
  }
  void forget() {
    std::scoped_lock l(m);
    opcodes.clear();
  }
  std::unique_ptr<scsi::SimulatedCdrom> drive;
  std::uint8_t refuse = 0xFF;  // an opcode the drive refuses with ILLEGAL REQUEST
  std::mutex m;
  std::vector<std::uint8_t> opcodes;
};

// 40 blocks: a primary descriptor at 16 (path table at 18) and the terminator at 17.
inline Bytes smallIso() {
  Bytes iso(40 * 2048, 0);
  auto desc = [&](std::uint32_t block, std::uint8_t type) {
    std::uint8_t* p = iso.data() + block * 2048;
    p[0] = type;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
  };
  desc(16, 1);
  kio::put32(iso.data() + 16 * 2048 + 80, 40);
  kio::put32(iso.data() + 16 * 2048 + 140, 18);
  desc(17, 255);
  for (std::uint32_t b = 18; b < 40; ++b) iso[b * 2048 + 5] = static_cast<std::uint8_t>(b);
  return iso;
}

class Frame : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    dir_ = std::make_unique<platform::testing::TempDir>();
    platform::testing::writeFile(*dir_ / "in.iso", smallIso());
    ASSERT_TRUE(scsi::loadIso(*dir_ / "in.iso", *dir_ / "cd.disc").isOk());
  }
  void TearDown() override {
    stop();
    HomeFixture::TearDown();
  }

  static std::string configKey() { return kConfigKey; }
  platform::RegKey config(const std::string& sub) {
    platform::RegKey k;
    EXPECT_TRUE(platform::RegKey::create(platform::Hive::localMachine, configKey() + "\\" + sub, k).isOk());
    return k;
  }

  // An EnumDev pattern of the CD-ROM list.
  void enumDev(const std::string& pattern, std::uint8_t code) {
    const std::uint8_t v[] = {code};
    EXPECT_TRUE(config("EnumDev\\CD-ROM\\" + pattern).setBinary("driveType", v).isOk());
  }

  // A drive at (adapter, target) with the disc of SetUp (or `disc`).
  Logged& addDrive(const std::string& personality, int adapter, int target, bool cdrom = true, std::uint8_t ansi = 2,
                   std::filesystem::path disc = {}, const std::string& revision = {}) {
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(disc.empty() ? *dir_ / "cd.disc" : disc, f).isOk());
    scsi::Personality p = *scsi::findPersonality(personality);
    p.ansiVersion = ansi;
    if (!revision.empty()) p.revision = revision;
    scsi::DeviceInfo info;
    info.name = "sim:" + personality + std::to_string(drives_.size());
    info.address.adapter = adapter;
    info.address.target = target;
    info.peripheralType = p.peripheralType;
    drives_.push_back(std::make_unique<Logged>(std::make_unique<scsi::SimulatedCdrom>(info, p, std::move(f))));
    if (cdrom) cdroms_.push_back(drives_.back().get());
    return *drives_.back();
  }

  // Ports and class devices, then cdromkern through its first link.
  bool start(const std::function<void()>& beforeDriver = {}) {
    std::vector<scsi::Transport*> all;
    for (auto& d : drives_) all.push_back(d.get());
    EXPECT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts(all)));
    EXPECT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices(cdroms_)));
    if (beforeDriver) beforeDriver();
    handle_ = ntdoor::openDevice("\\\\.\\cdromkern0");
    return handle_ != ntdoor::kInvalidHandle;
  }
  void stop() {
    if (handle_ != ntdoor::kInvalidHandle) ntdoor::closeDevice(handle_);
    handle_ = ntdoor::kInvalidHandle;
    if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
    nt::deleteStorageDevices();
    cdroms_.clear();
    drives_.clear();
  }

  // A private request of NT code `code` in `buf`; false when the system status failed.
  bool send(std::uint32_t code, Bytes& buf, std::uint32_t outLength = 0) {
    std::uint32_t n = 0;
    return ntdoor::deviceIoControl(handle_, code, buf.data(), static_cast<std::uint32_t>(buf.size()), buf.data(),
                                   outLength ? outLength : static_cast<std::uint32_t>(buf.size()), &n);
  }
  // The result in the first u32 of a request of `size` bytes for `unitNumber`.
  std::uint32_t ask(std::uint32_t n, std::uint32_t size, std::uint32_t unitNumber = 0, Bytes* out = nullptr,
                    const std::function<void(std::uint8_t*)>& fill = {}) {
    Bytes b(size, 0);
    kio::put32(b.data(), unitNumber);
    if (fill) fill(b.data());
    EXPECT_TRUE(send(ntCode(n), b));
    if (out) *out = b;
    return kio::get32(b.data());
  }
  Bytes unitInfo(std::uint32_t unitNumber, std::uint16_t length = 360) {
    Bytes rec(400, 0xEE);
    ntdoor::MappedRange map(rec.data(), rec.size());
    Bytes req(12, 0);
    kio::put32(req.data(), unitNumber);
    kio::put32(req.data() + 4, map.base());
    kio::put16(req.data() + 8, length);
    EXPECT_TRUE(send(ntCode(0x8D), req));
    EXPECT_EQ(kio::get32(req.data()), 0u);
    return rec;
  }
  // An SRB as the class driver sends it, to the path of class device n.
  nt::ScsiRequestBlock classSrb(int n, std::vector<std::uint8_t> cdb, void* data = nullptr, std::uint32_t length = 0,
                                std::uint8_t* sense = nullptr) {
    nt::DeviceObject* cls = nt::findDevice("\\Device\\CdRom" + std::to_string(n));
    auto* ext = static_cast<nt::CdromClassExtension*>(cls->deviceExtension);
    nt::ScsiRequestBlock srb;
    srb.function = nt::SRB_FUNCTION_EXECUTE_SCSI;
    srb.targetId = ext->targetId;
    srb.lun = ext->lun;
    srb.cdbLength = static_cast<std::uint8_t>(cdb.size());
    std::memcpy(srb.cdb, cdb.data(), cdb.size());
    srb.dataBuffer = data;
    srb.dataTransferLength = length;
    srb.srbFlags = length ? nt::SRB_FLAGS_DATA_IN : 0;
    srb.senseInfoBuffer = sense;
    srb.senseInfoBufferLength = sense ? 18 : 0;
    nt::sendSrb(ext->portDevice, srb);
    return srb;
  }

  std::unique_ptr<platform::testing::TempDir> dir_;
  std::vector<std::unique_ptr<Logged>> drives_;
  std::vector<scsi::Transport*> cdroms_;
  int handle_ = ntdoor::kInvalidHandle;
};

}  // namespace cdromkern::testing
