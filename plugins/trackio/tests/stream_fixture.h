#pragma once
// A write through the writer driver, with portkern serving a simulated recorder (target 1) and a
// simulated CD-ROM drive (target 2) on adapter 0 for trackio's own commands, the kernel's port
// serving the same drives to the writer (the recorder behind a drive that keeps what is written),
// and the CD-ROM driver whose unit 0 is the CD-ROM drive.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/portkern.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/recorder_drive.h"
#include "platform/scsi/sector.h"
#include "plugins/cdrkern/testing/writer_stand.h"
#include "plugins/trackio/trackio.h"

namespace trackio::testing {

using namespace kio;
using cdrkern::testing::CaptureDrive;
using Bytes = std::vector<std::uint8_t>;

struct Entry {
  std::string name;
  std::uint32_t start = 0, end = 0, pad = 0, flags = 0;
  std::uint16_t blockSize = 0;
  std::array<std::uint8_t, 4> sub = {0, 0, 0, 0};
};

inline Bytes listBytes(const std::vector<Entry>& entries) {
  Bytes out;
  for (const Entry& e : entries) {
    Bytes r(24 + e.name.size() + 1, 0);
    put16(r.data(), std::uint16_t(r.size()));
    put32(&r[2], e.start);
    put32(&r[6], e.end);
    put32(&r[10], e.pad);
    put32(&r[14], e.flags);
    put16(&r[18], e.blockSize);
    std::memcpy(&r[20], e.sub.data(), 4);
    std::memcpy(&r[24], e.name.data(), e.name.size());
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

inline Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
  return b;
}

inline scsi::DeviceInfo atTarget2() {
  scsi::DeviceInfo info;
  info.name = "sim:CD-ROM";
  info.address.target = 2;
  return info;
}

class StreamTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    std::vector<std::uint8_t> iso(20 * 2048, 0x5A);
    platform::testing::writeFile(dir_ / "in.iso", iso);
    ASSERT_TRUE(scsi::loadIso(dir_ / "in.iso", dir_ / "cd.disc").isOk());
    scsi::DiscFile cd, blank;
    ASSERT_TRUE(scsi::DiscFile::open(dir_ / "cd.disc", cd).isOk());
    ASSERT_TRUE(scsi::DiscFile::createBlank(dir_ / "rec.disc", 300000, blank).isOk());
    cdrom_ = std::make_unique<scsi::SimulatedCdrom>(atTarget2(), *scsi::findPersonality("cdrom"), std::move(cd));
    recorder_ = std::make_unique<scsi::SimulatedRecorder>(scsi::DeviceInfo{}, *scsi::findPersonality("recorder"),
                                                          std::move(blank));
    ports_ = ntdoor::registerPortkern(1);
    ports_[0]->attach(1, 0, recorder_.get());
    ports_[0]->attach(2, 0, cdrom_.get());
    std::memset(block_.data(), 0, block_.size());
    put16(&block_[twp::kStrucLen], 1072);
    put16(&block_[twp::kBlockSize], 2048);
    put32(&block_[twp::kSizeWriteBuf], 65536);
    put16(&block_[twp::kSizeReadBuf], 32768);
    put16(&block_[twp::kSpeed], 6);
    block_[twp::kTargetId] = 1;
    // WRITE(10) with the address at byte 2 and the count at byte 7.
    const std::uint8_t cdb[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(&block_[twp::kCmdLen], 10);
    std::memcpy(&block_[twp::kCmd], cdb, 10);
    put16(&block_[twp::kAddressPos], 2);
    put16(&block_[twp::kLengthPos], 7);
    cdromOnPort_ = cdrom_.get();
  }
  void TearDown() override {
    TrkWrt_Free();
    stand_.reset();
    ntdoor::unregisterPortkern(1);
    HomeFixture::TearDown();
  }
  // The writer driver over the kernel's port; the recorder's writes are kept, not burnt.
  void standUpWriter(CaptureDrive::Options o = {}) {
    TrkWrt_Free();
    stand_.reset();
    o.inner = recorder_.get();
    o.info = recorder_->info();
    o.info.name = "sim:Recorder";
    o.info.address.target = 1;  // where portkern serves it too
    o.forwardWrites = false;
    writer_ = std::make_unique<CaptureDrive>(o);
    stand_ =
        std::make_unique<cdrkern::testing::WriterStand>(std::vector<scsi::Transport*>{writer_.get(), cdromOnPort_});
    ASSERT_TRUE(stand_->started());
    ASSERT_EQ(TrkWrt_Init(), 256);
  }
  // A fresh writer with the same options and nothing kept yet.
  void restartWriter() { standUpWriter(options_); }
  // The CD-ROM driver over the kernel's port and class device of `drive` (at 2:0 of adapter 0); it
  // starts on first open. Its unit is checked once, as the class driver's first command would.
  void standUpCdromkern(scsi::Transport* drive) {
    cdromOnPort_ = drive;
    standUpWriter(options_);
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices({drive})));
    const int h = ntdoor::openDevice("\\\\.\\cdromkern0");
    ASSERT_NE(h, ntdoor::kInvalidHandle);
    std::uint8_t check[8] = {};
    ntdoor::deviceIoControl(h, 0xFA783228, check, sizeof check, check, sizeof check, nullptr);
    ntdoor::closeDevice(h);
  }
  // The driver's record of unit 0.
  Bytes unitRecord() {
    Bytes rec(cdr::kUnitRecordSize);
    ntdoor::MappedRange map(rec.data(), rec.size());
    const int h = ntdoor::openDevice("\\\\.\\cdromkern0");
    std::uint8_t req[cdr::kUnitInfoSize] = {};
    put32(req + 4, map.base());
    put32(req + 8, cdr::kUnitRecordSize);
    EXPECT_TRUE(ntdoor::deviceIoControl(h, kIoctlCdromkernGetUnitInfo, req, sizeof req, req, sizeof req, nullptr));
    ntdoor::closeDevice(h);
    return rec;
  }
  // Writes `entries`; the writer's result.
  std::int32_t write(const std::vector<Entry>& entries, TrkProgressCallback cb = nullptr, std::uintptr_t user = 0,
                     std::uint32_t ring = (1u << 20) + 65536) {
    if (!writer_) standUpWriter(options_);
    list_ = listBytes(entries);
    listMap_.map(list_.data(), list_.size());
    put16(&block_[twp::kNumFiles], std::uint16_t(entries.size()));
    put32(&block_[twp::kFileList], listMap_.base());
    return TrkWrt_Write(&section_, block_.data(), ring, cb, user);
  }
  std::filesystem::path file(const std::string& name, const Bytes& bytes) {
    platform::testing::writeFile(dir_ / name, bytes);
    return dir_ / name;
  }
  std::uint32_t errorCount() const { return get32(&block_[twp::kErrorCount]); }
  std::uint16_t errorCode(int i) const { return get16(&block_[twp::kErrorList + i * 6]); }
  std::int32_t errorValue(int i) const { return std::int32_t(get32(&block_[twp::kErrorList + i * 6 + 2])); }
  std::vector<std::uint16_t> errorCodes() const {
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < errorCount(); ++i) out.push_back(errorCode(int(i)));
    return out;
  }

  platform::testing::TempDir dir_;
  std::unique_ptr<scsi::SimulatedCdrom> cdrom_;
  std::unique_ptr<scsi::SimulatedRecorder> recorder_;
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> ports_;
  CaptureDrive::Options options_;
  scsi::Transport* cdromOnPort_ = nullptr;
  std::unique_ptr<CaptureDrive> writer_;
  std::unique_ptr<cdrkern::testing::WriterStand> stand_;
  alignas(8) std::array<std::uint8_t, 1072> block_{};
  Bytes list_;
  ntdoor::MappedRange listMap_;
  platform::CriticalSection section_;
};

}  // namespace trackio::testing
