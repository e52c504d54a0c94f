/*
 * Checks drive discovery and SG_IO requests against a made-up sysfs tree and fake open, close and
 * ioctl calls, so no SCSI hardware is needed. makeSysfs builds the tree in a temporary folder, and
 * FakeDrive hands out options whose calls record into it. The tests then compare two sides: the
 * header the transport filled in, as FakeDrive saw it, and the outcome made from the fake's
 * answer. The last test also uses the real system calls, on a plain file.
 */
#include "platform/scsi/sg_transport.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/core/testing/test_env.h"

namespace scsi {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using platform::testing::writeFile;

void text(const fs::path& p, const std::string& s) { writeFile(p, {s.begin(), s.end()}); }

// A sysfs tree with sr0 (and its sg1) at 2:0:1:0, a disk sg0 at 0:0:0:0 and a recorder seen only
// as sg2 at 3:0:4:0.
void makeSysfs(const fs::path& root) {
  // The folder is named after the address, and the returned path is what the device links point
  // to, so an address can be had only by following a link.
  auto device = [&](const std::string& hctl, const std::string& type, const std::string& vendor,
                    const std::string& model) {
    const fs::path d = root / "devices/pci0000:00/host" / hctl;
    fs::create_directories(d);
    text(d / "type", type + "\n");
    text(d / "vendor", vendor + "\n");
    text(d / "model", model + "\n");
    text(d / "rev", "1.02\n");
    return d;
  };
  // The padding blanks and the line ends are expected to be gone from the discovered vendor and
  // product.
  const fs::path cd = device("2:0:1:0", "5", "VENDORX ", "CD-ROM DRIVE    ");
  const fs::path disk = device("0:0:0:0", "0", "ATA", "DISK");
  const fs::path rec = device("3:0:4:0", "4", "OLDCORP", "WORM WRITER");
  fs::create_directories(root / "block/sr0");
  fs::create_directories(root / "block/sda");
  fs::create_directory_symlink(cd, root / "block/sr0/device");
  fs::create_directory_symlink(disk, root / "block/sda/device");
  // sg1 and sr0 lead to the same device, which must be listed once, as sr0. sg2 has no block
  // entry, so it is the recorder's only name.
  for (auto [name, target] : {std::pair{"sg0", disk}, std::pair{"sg1", cd}, std::pair{"sg2", rec}}) {
    fs::create_directories(root / "class/scsi_generic" / name);
    fs::create_directory_symlink(target, root / "class/scsi_generic" / name / "device");
  }
  // A half-written entry: no type file.
  fs::create_directories(root / "devices/pci0000:00/host/9:0:0:0");
  // sr9 leads to the folder without a type, so discovery meets a drive it cannot classify and has
  // to pass over it.
  fs::create_directories(root / "block/sr9");
  fs::create_directory_symlink(root / "devices/pci0000:00/host/9:0:0:0", root / "block/sr9/device");
}

// A drive behind a fake SG_IO: remembers the last header, answers TEST UNIT READY with CHECK
// CONDITION (not ready, no disc) and INQUIRY with data.
struct FakeDrive {
  sg_io_hdr_t last{};
  // Copied because the header holds only a pointer to the command bytes.
  std::uint8_t lastCdb[16] = {};
  std::string opened;
  int closed = 0;
  // The calls capture this, so the FakeDrive must outlive the options and each transport opened
  // with them; the tests declare it before the transport.
  SgOptions options(const fs::path& sysfs) {
    SgOptions o;
    o.sysfsRoot = sysfs;
    o.calls.open = [this](const char* path, int) {
      opened = path;
      if (std::string(path) != "/dev/sr0") {
        errno = ENOENT;
        return -1;
      }
      return 42;
    };
    o.calls.close = [this](int) { return ++closed, 0; };
    o.calls.ioctl = [this](int fd, unsigned long req, void* arg) {
      if (fd != 42 || req != SG_IO) {
        errno = EINVAL;
        return -1;
      }
      auto* h = static_cast<sg_io_hdr_t*>(arg);
      // Taken before the answer is filled in, so the tests see the header as it was sent.
      last = *h;
      std::memcpy(lastCdb, h->cmdp, h->cmd_len);
      if (h->cmdp[0] == 0x00) {
        // Fixed-format sense: the key is in byte 2, the additional code in byte 12, and byte 7
        // counts the 10 bytes after the first 8, 18 in all.
        const std::uint8_t sense[18] = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x00};
        std::memcpy(h->sbp, sense, std::min<std::size_t>(h->mx_sb_len, 18));
        h->sb_len_wr = 18;
        h->status = 0x02;
        // The same status shifted right by one bit, 0x02 >> 1 = 0x01.
        h->masked_status = 0x01;
        h->driver_status = 0x08;
      } else if (h->cmdp[0] == 0x12) {
        std::memset(h->dxferp, 'x', 20);
        // resid is the part not transferred: for the 96 bytes asked for it is 76, from which the
        // transport must report 20.
        h->resid = static_cast<int>(h->dxfer_len) - 20;
      } else if (h->cmdp[0] == 0x28) {
        h->host_status = 3;  // the kernel's time-out
      }
      // The ioctl succeeds even for CHECK CONDITION and the time-out, so these show only in the
      // header's status fields.
      return 0;
    };
    return o;
  }
};

TEST(SgTransport, DiscoveryFindsDrivesAtTheirAddresses) {
  TempDir dir;
  makeSysfs(dir.path());
  FakeDrive fake;
  std::vector<DeviceInfo> drives;
  ASSERT_TRUE(discoverSgDrives(fake.options(dir.path()), drives).isOk());
  // The disk, the sg1 duplicate and the entry without a type are left out.
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].name, "/dev/sr0");
  EXPECT_EQ(drives[0].address, (Address{2, 0, 1, 0}));
  EXPECT_EQ(drives[0].vendor, "VENDORX");
  EXPECT_EQ(drives[0].product, "CD-ROM DRIVE");
  EXPECT_EQ(drives[0].revision, "1.02");
  EXPECT_EQ(drives[1].name, "/dev/sg2");
  EXPECT_EQ(drives[1].peripheralType, 4);
  EXPECT_EQ(toString(drives[1].address), "3:0:4:0");
  // No sysfs at all: no drives, no error.
  ASSERT_TRUE(discoverSgDrives(fake.options(dir / "nowhere"), drives).isOk());
  // The vector still held two drives, so discovery must also clear earlier results.
  EXPECT_TRUE(drives.empty());
}

TEST(SgTransport, RequestsTravelThroughTheHeader) {
  TempDir dir;
  makeSysfs(dir.path());
  FakeDrive fake;
  const SgOptions options = fake.options(dir.path());
  std::vector<DeviceInfo> drives;
  ASSERT_TRUE(discoverSgDrives(options, drives).isOk());
  std::unique_ptr<SgTransport> t;
  ASSERT_TRUE(SgTransport::open(drives[0], options, t).isOk());

  std::uint8_t data[96];
  std::uint8_t sense[32] = {};
  Request inq;
  inq.cdb[0] = 0x12;
  inq.cdb[4] = 96;
  inq.cdbLength = 6;
  inq.direction = Direction::fromDevice;
  inq.data = data;
  inq.sense = sense;
  inq.timeoutMs = 1234;
  Outcome o = t->execute(inq);
  EXPECT_TRUE(o.isGood());
  EXPECT_EQ(o.transferred, 20u);
  EXPECT_EQ(fake.last.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(fake.last.timeout, 1234u);
  EXPECT_EQ(fake.last.cmd_len, 6);
  EXPECT_EQ(fake.last.dxfer_len, 96u);
  EXPECT_EQ(fake.last.mx_sb_len, 32);
  EXPECT_EQ(fake.lastCdb[4], 96);

  // The command bytes stay at their defaults; the fake takes a first byte of 0 as TEST UNIT READY.
  Request tur;
  tur.cdbLength = 6;
  tur.sense = sense;
  o = t->execute(tur);
  EXPECT_EQ(fake.last.dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(o.target, kStatusCheckCondition);
  ASSERT_EQ(o.senseLength, 18u);
  const SenseKey k = parseSense(std::span<const std::uint8_t>(sense, o.senseLength));
  EXPECT_EQ(k.key, 2);
  EXPECT_EQ(k.asc, 0x3A);

  Request rd;
  rd.cdb[0] = 0x28;
  rd.cdbLength = 10;
  rd.direction = Direction::fromDevice;
  rd.data = data;
  rd.sense = sense;
  EXPECT_EQ(t->execute(rd).host, HostStatus::timeout);

  // A four-byte sense buffer, with the command length left at its default, must give an error
  // outcome.
  Request small;
  std::uint8_t tiny[4];
  small.sense = tiny;
  EXPECT_EQ(t->execute(small).host, HostStatus::error);
  // Destroying the transport must close the descriptor exactly once.
  t.reset();
  EXPECT_EQ(fake.closed, 1);
}

TEST(SgTransport, MissingOrUnreadableNodeIsReported) {
  TempDir dir;
  FakeDrive fake;
  DeviceInfo gone;
  gone.name = "/dev/sr7";
  std::unique_ptr<SgTransport> t;
  // No sysfs tree is built here: the failure comes from the fake's ENOENT for any path but
  // /dev/sr0.
  const Result r = SgTransport::open(gone, fake.options(dir.path()), t);
  EXPECT_FALSE(r.isOk());
  EXPECT_NE(r.message().find("/dev/sr7"), std::string::npos);
  EXPECT_EQ(t, nullptr);
  // The real system calls on a file that is not a SCSI device: SG_IO fails, reported as such.
  writeFile(dir / "plain", {1, 2, 3});
  SgOptions real;
  DeviceInfo plain;
  plain.name = (dir / "plain").string();
  // Opening does not check for a SCSI device, so the failure appears only at execute.
  ASSERT_TRUE(SgTransport::open(plain, real, t).isOk());
  std::uint8_t sense[18];
  Request tur;
  tur.cdbLength = 6;
  tur.sense = sense;
  const Outcome o = t->execute(tur);
  EXPECT_NE(o.host, HostStatus::ok);
  EXPECT_FALSE(o.detail.empty());
}

}  // namespace
}  // namespace scsi
