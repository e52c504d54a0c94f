// The SCSI port and CD-ROM class devices over simulated drives: ports per adapter with their mark,
// the inquiry-data layout, SRB execution with queue freezing and release, and class devices that
// read through the port pointer of their extension.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/tests/drive_test_util.h"

namespace nt {
namespace {

using platform::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Builds three simulated drives on two adapters over one 300-block image and sends them requests
// at two levels: SRBs straight to the ports, and reads and control codes to the CD-ROM class
// devices above them. Ports have to be created before class devices, which hold a pointer to their
// port. The devices borrow the drives, so TearDown deletes the devices while the fixture still
// owns the drives. In the image the first byte of a block is its number modulo 256, which lets a
// read be checked against its block address.
class ScsiPort : public ::testing::Test {
 protected:
  void SetUp() override {
    scsi::testing::numberedImage(dir / "n.iso", 300);
    ASSERT_TRUE(scsi::loadIso(dir / "n.iso", dir / "n.disc").isOk());
    add(100, 0, "cdrom");
    add(100, 1, "recorder");
    add(3, 2, "cdrom");
  }
  void TearDown() override { deleteStorageDevices(); }
  void add(int adapter, int target, const char* family) {
    scsi::DiscFile f;
    ASSERT_TRUE(scsi::DiscFile::open(dir / "n.disc", f).isOk());
    scsi::DeviceInfo info;
    info.name = std::string("sim:") + family + std::to_string(target);
    info.address = {adapter, 0, target, 0};
    drives.push_back(std::make_unique<scsi::SimulatedCdrom>(info, *scsi::findPersonality(family), std::move(f)));
  }
  std::vector<scsi::Transport*> all() {
    std::vector<scsi::Transport*> v;
    for (auto& d : drives) v.push_back(d.get());
    return v;
  }
  NTSTATUS read(std::string_view name, std::uint32_t lba, std::uint32_t blocks, Bytes& out) {
    DeviceObject* d = nullptr;
    if (NTSTATUS s = IoGetDeviceObjectPointer(name, &d); !NT_SUCCESS(s)) return s;
    // Cleared before the read, so data left by an earlier call cannot pass for this one's.
    out.assign(std::size_t(blocks) * 2048, 0);
    platform::Event ev(platform::Event::Reset::manual);
    IoStatusBlock iosb;
    // The block address is widened before the multiplication: the byte offset would overflow 32
    // bits from block 2097152 on.
    Irp* irp =
        IoBuildSynchronousFsdRequest(IRP_MJ_READ, d, out.data(), blocks * 2048, std::uint64_t(lba) * 2048, &ev, &iosb);
    return callAndWait(d, irp, ev, iosb);
  }

  TempDir dir;
  std::vector<std::unique_ptr<scsi::SimulatedCdrom>> drives;
};

TEST_F(ScsiPort, OnePortPerAdapterAnswersInquiryData) {
  std::vector<DeviceObject*> ports;
  ASSERT_EQ(createScsiPorts(all(), &ports), STATUS_SUCCESS);
  // Adapter 100 appears first and becomes port 0, and adapter 3 becomes port 1: numbering follows
  // the list, not the adapter numbers.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(findDevice("\\Device\\Portkern1"), ports[1]);
  EXPECT_EQ(findDevice("\\Device\\ScsiPort0"), ports[0]);  // the same device under its second name
  for (DeviceObject* p : ports) {
    const auto* ext = static_cast<const std::uint8_t*>(p->deviceExtension);
    EXPECT_EQ(ext[2], 'R');
    EXPECT_EQ(ext[3], 'x');
  }

  Bytes b(2048);
  std::uintptr_t got = 0;
  ASSERT_EQ(deviceControl("\\Device\\Portkern0", IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, b.data(), 2048, &got),
            STATUS_SUCCESS);
  ASSERT_EQ(b[0], 1);  // buses
  EXPECT_EQ(b[4], 2);  // logical units on bus 0
  // The bus record starts at byte 4, after the bus count and its padding, so its offset to the
  // first entry is at byte 8.
  std::uint32_t at = kio::get32(b.data() + 8);
  std::vector<std::pair<int, int>> seen;  // target, peripheral type
  // Offsets count from the start of the buffer and 0 ends the chain. An entry is 12 + 36 = 48
  // bytes and must lie within the length returned.
  while (at) {
    ASSERT_LE(at + kInquiryEntryHeader + kInquiryLength, got);
    const std::uint8_t* e = b.data() + at;
    EXPECT_EQ(e[0], 0);  // path id
    EXPECT_EQ(kio::get32(e + 4), kInquiryLength);
    // The low five bits of the first inquiry byte are the peripheral type: 5 for a CD-ROM drive, 4
    // for a write-once device.
    seen.emplace_back(e[1], e[kInquiryEntryHeader] & 0x1F);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + kInquiryEntryHeader + 8), 7), "HALVANE");
    at = kio::get32(e + 8);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 5}, {1, 4}}));
  // One bus record and one entry already need 12 + 48 = 60 bytes, so 40 cannot hold the answer.
  EXPECT_EQ(deviceControl("\\Device\\Portkern0", IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, b.data(), 40),
            STATUS_BUFFER_TOO_SMALL);
}

TEST_F(ScsiPort, ErrorsFreezeTheQueueUntilReleased) {
  std::vector<DeviceObject*> ports;
  ASSERT_EQ(createScsiPorts(all(), &ports), STATUS_SUCCESS);
  struct Case {
    std::uint8_t target, path, srbStatus;
    bool frozen;
  };
  // Target 5 has no drive and path 1 does not exist on this port. The success case has to come
  // first: queueFrozen takes no path, so the last case leaves target 0 reported as frozen.
  const Case cases[] = {
      {0, 0, SRB_STATUS_SUCCESS, false},
      {5, 0, SRB_STATUS_SELECTION_TIMEOUT, true},
      {0, 1, SRB_STATUS_INVALID_PATH_ID, true},
  };
  for (const Case& c : cases) {
    ScsiRequestBlock srb;
    srb.targetId = c.target;
    srb.pathId = c.path;
    srb.cdbLength = 6;  // TEST UNIT READY
    sendSrb(ports[0], srb);
    // The mask drops the frozen and autosense bits, so 0x4A compares as 0x0A.
    EXPECT_EQ(srbStatus(srb.srbStatus), c.srbStatus);
    EXPECT_EQ((srb.srbStatus & SRB_STATUS_QUEUE_FROZEN) != 0, c.frozen);
    EXPECT_EQ(queueFrozen(ports[0], c.target, 0), c.frozen);
  }
  // A check condition brings its sense along.
  ScsiRequestBlock bad;
  bad.cdbLength = 10;
  // Block 5000 is beyond the 300-block disc, so the drive rejects the command.
  const Bytes cdb = scsi::testing::read10(5000, 1);
  std::memcpy(bad.cdb, cdb.data(), 10);
  Bytes data(2048), sense(18);
  bad.dataBuffer = data.data();
  bad.dataTransferLength = 2048;
  bad.srbFlags = SRB_FLAGS_DATA_IN | SRB_FLAGS_NO_QUEUE_FREEZE;
  bad.senseInfoBuffer = sense.data();
  bad.senseInfoBufferLength = 18;
  sendSrb(ports[0], bad);
  // Compared unmasked: 0x04 | 0x80 = 0x84, which also shows that the frozen bit, 0x40, stayed
  // clear under the no-freeze flag.
  EXPECT_EQ(bad.srbStatus, SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID);
  EXPECT_EQ(bad.scsiStatus, 2);
  // Sense key 5 is ILLEGAL REQUEST; SCSI status 2 above is CHECK CONDITION.
  EXPECT_EQ(sense[2] & 0x0F, 5);

  ScsiRequestBlock release;
  release.function = SRB_FUNCTION_RELEASE_QUEUE;
  release.targetId = 5;
  sendSrb(ports[0], release);
  EXPECT_EQ(release.srbStatus, SRB_STATUS_SUCCESS);
  EXPECT_FALSE(queueFrozen(ports[0], 5, 0));
  EXPECT_EQ(releaseQueueCount(ports[0]), 1u);
}

// Counts the SRBs passing on their way to the port.
struct CountingFilter {
  static inline std::atomic<int> srbs{0};
  static NTSTATUS pass(DeviceObject* d, Irp* irp) {
    ++srbs;
    // The filter wants no completion routine, so it hands its own stack location on to the port
    // unchanged.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(d->lowerDevice, irp);
  }
  static NTSTATUS entry(DriverObject* d, const char*) {
    d->majorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = pass;
    return STATUS_SUCCESS;
  }
};

TEST_F(ScsiPort, ClassDevicesReadThroughTheirPortPointer) {
  std::vector<DeviceObject*> ports;
  ASSERT_EQ(createScsiPorts(all(), &ports), STATUS_SUCCESS);
  // The list order sets the numbers: the drive on adapter 3 becomes CdRom0 although it was added
  // last.
  ASSERT_EQ(createCdromClassDevices({drives[2].get(), drives[0].get()}), STATUS_SUCCESS);
  DeviceObject* cd0 = findDevice("\\Device\\CdRom0");
  ASSERT_NE(cd0, nullptr);
  auto* ext = static_cast<CdromClassExtension*>(cd0->deviceExtension);
  EXPECT_EQ(reinterpret_cast<DeviceObject**>(cd0->deviceExtension)[1], ports[1]);  // adapter 3's port
  EXPECT_EQ(ext->portDevice, ports[1]);

  Bytes addr(8);
  ASSERT_EQ(deviceControl("\\Device\\CdRom1", IOCTL_SCSI_GET_ADDRESS, nullptr, 0, addr.data(), 8), STATUS_SUCCESS);
  EXPECT_EQ(addr, Bytes({8, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(deviceControl("\\Device\\CdRom0", IOCTL_SCSI_GET_ADDRESS, nullptr, 0, addr.data(), 8), STATUS_SUCCESS);
  // A 32-bit length of 8, then port 1, path 0, target 2 and LUN 0.
  EXPECT_EQ(addr, Bytes({8, 0, 0, 0, 1, 0, 2, 0}));

  Bytes geometry(24);
  ASSERT_EQ(deviceControl("\\Device\\CdRom0", IOCTL_CDROM_GET_DRIVE_GEOMETRY, nullptr, 0, geometry.data(), 24),
            STATUS_SUCCESS);
  EXPECT_EQ(kio::get32(geometry.data()), 300u);
  EXPECT_EQ(kio::get32(geometry.data() + 20), 2048u);
  Bytes toc(804);
  std::uintptr_t got = 0;
  ASSERT_EQ(deviceControl("\\Device\\CdRom0", IOCTL_CDROM_READ_TOC, nullptr, 0, toc.data(), 804, &got), STATUS_SUCCESS);
  // A 4-byte header and two 8-byte track descriptors make 20; the second descriptor's track
  // number, at byte 14, is 0xAA for the lead-out.
  EXPECT_EQ(got, 20u);  // header, track 1, lead-out
  EXPECT_EQ(Bytes(toc.begin() + 2, toc.begin() + 4), Bytes({1, 1}));
  EXPECT_EQ(toc[4 + 8 + 2], 0xAA);

  Bytes blocks;
  ASSERT_EQ(read("\\Device\\CdRom0", 250, 40, blocks), STATUS_SUCCESS);
  // The expected byte wraps with the block number: block 255 gives 255 and block 256 gives 0.
  for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(blocks[i * 2048], static_cast<std::uint8_t>(250 + i));
  // Block 299 is the last one, so a read of two blocks from there runs one past the end.
  EXPECT_EQ(read("\\Device\\CdRom0", 299, 2, blocks), STATUS_IO_DEVICE_ERROR);  // past the disc
  EXPECT_EQ(releaseQueueCount(ports[1]), 1u);  // the class driver thawed the queue it froze
  EXPECT_FALSE(queueFrozen(ports[1], 2, 0));

  // A filter put in the extension's port pointer sits in the class device's path.
  DriverObject* fd = nullptr;
  CountingFilter::srbs = 0;  // a repeated run counts afresh
  ASSERT_EQ(createDriver("KtCount", CountingFilter::entry, &fd), STATUS_SUCCESS);
  DeviceObject* filter = nullptr;
  ASSERT_EQ(IoCreateDevice(fd, 0, "\\Device\\KtCount0", FILE_DEVICE_CONTROLLER, 0, false, &filter), STATUS_SUCCESS);
  IoAttachDeviceToDeviceStack(filter, ports[1]);
  // Attaching set the filter's lower device to the port; this pointer is what makes the class
  // device send its SRBs to the filter.
  ext->portDevice = filter;
  // The class device's stack size was set for the port alone, and requests now pass one more
  // device.
  cd0->stackSize = static_cast<std::int8_t>(cd0->stackSize + 1);
  ASSERT_EQ(read("\\Device\\CdRom0", 10, 64, blocks), STATUS_SUCCESS);
  EXPECT_EQ(blocks[63 * 2048], 73);
  // 64 blocks at 32 an SRB make two.
  EXPECT_EQ(CountingFilter::srbs.load(), 2);  // 32 blocks an SRB
  // The pointer goes back to the port before the filter is deleted; otherwise the class device
  // would be left pointing at a deleted device.
  ext->portDevice = ports[1];
  IoDetachDevice(ports[1]);
  unloadDriver(fd);
}

}  // namespace
}  // namespace nt
