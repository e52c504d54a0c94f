/*
 * Builds NT-style port and CD-ROM class devices over scsi::Transport drives. A class read or
 * control request becomes a CDB in classCommand, sendSrb wraps it in an IRP for the port device,
 * and portInternal passes it to executeSrb, which runs the drive and turns the outcome into SRB
 * status. One Storage object, guarded by its own mutex, holds the ports, the device lists and the
 * transports startStorage opened, while each port has a separate lock for commands. Ports must
 * exist before class devices, and teardown goes the other way, with the transports released last.
 */
#include "platform/ntkernel/scsiport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/portkern.h"
#include "platform/scsi/devices.h"

namespace nt {

namespace {

using kio::put16;
using kio::put32;

// What a port device works on. The device extension holds a raw pointer to this object, so it must
// stay at one address until the device is deleted; Storage keeps it behind a unique_ptr for that
// reason, and growing the vector does not move it.
struct PortState {
  int number = 0;
  int adapter = 0;
  std::mutex m;                                      // one request at a time per port: a transport serves one thread
  std::map<std::uint16_t, scsi::Transport*> drives;  // target << 8 | LUN
  // Inquiry bytes read once when the port is made, under the same keys as drives; portControl
  // answers from here without asking the drive again.
  std::map<std::uint16_t, std::vector<std::uint8_t>> inquiry;
  // Keys of the queues a failed command froze. An entry is added by executeSrb, reported by
  // queueFrozen and erased by a release request.
  std::set<std::uint16_t> frozen;
  std::uint32_t releases = 0;
};

struct ClassState {
  std::uint8_t portNumber = 0, targetId = 0, lun = 0;
};

// The lists run in parallel: ports[i] belongs to portDevices[i], and classDevices[i] to
// classDriveNames[i]. Code that adds to one must add to its partner under the same lock, since
// createCdromClassDevices finds a port device by the index of its port.
struct Storage {
  std::mutex m;
  DriverObject* portDriver = nullptr;
  DriverObject* classDriver = nullptr;
  std::vector<std::unique_ptr<PortState>> ports;
  std::vector<DeviceObject*> portDevices;
  std::vector<DeviceObject*> classDevices;
  std::vector<std::string> classDriveNames;
  // Owns the transports to which the ports and the pass-through devices hold plain pointers, so it
  // is emptied after both are gone.
  std::vector<std::unique_ptr<scsi::Transport>> owned;
  std::size_t doorPorts = 0;  // "portkern%d" pass-through devices registered for the ports
};

Storage& storage() {
  static Storage s;
  return s;
}

// Reads back the pointer createScsiPorts stored at byte 8 of the extension. The extension is laid
// out by byte offsets, so the pointer is copied out rather than read through a cast. Valid for
// port devices only; a class device has another layout there.
PortState* portOf(DeviceObject* d) {
  PortState* p = nullptr;
  std::memcpy(&p, static_cast<std::uint8_t*>(d->deviceExtension) + 8, sizeof p);
  return p;
}

std::uint16_t key(std::uint8_t target, std::uint8_t lun) { return static_cast<std::uint16_t>(target << 8 | lun); }

// Status and information go in before IoCompleteRequest, because the IRP may be gone once it is
// completed. For the same reason the result comes from the argument and not from the IRP.
NTSTATUS complete(Irp* irp, NTSTATUS s, std::uintptr_t information = 0) {
  irp->ioStatus.status = s;
  irp->ioStatus.information = information;
  IoCompleteRequest(irp);
  return s;
}

NTSTATUS openClose(DeviceObject*, Irp* irp) { return complete(irp, STATUS_SUCCESS); }

// Runs one SRB to its end and leaves the whole result in the SRB itself. The port lock is held
// across the drive's execute call, so commands sent through one port run strictly one after
// another.
void executeSrb(PortState& port, ScsiRequestBlock& srb) {
  const std::uint16_t k = key(srb.targetId, srb.lun);
  std::scoped_lock l(port.m);
  // A release succeeds and is counted even when the queue was not frozen, because erasing an
  // absent key does nothing. It returns early and so never reaches the freezing step at the end.
  if (srb.function == SRB_FUNCTION_RELEASE_QUEUE) {
    port.frozen.erase(k);
    ++port.releases;
    srb.srbStatus = SRB_STATUS_SUCCESS;
    return;
  }
  if (srb.function != SRB_FUNCTION_EXECUTE_SCSI) {
    srb.srbStatus = SRB_STATUS_INVALID_REQUEST;
    return;
  }
  srb.scsiStatus = 0;
  auto it = port.drives.find(k);
  // Each port has the single path 0, so another path fails even if the target and LUN exist. An
  // address with no drive looks like a selection timeout, as an empty address on a real bus would.
  if (srb.pathId != 0) {
    srb.srbStatus = SRB_STATUS_INVALID_PATH_ID;
  } else if (it == port.drives.end()) {
    srb.srbStatus = SRB_STATUS_SELECTION_TIMEOUT;
  } else {
    scsi::Request r;
    r.cdbLength = std::min<std::uint8_t>(srb.cdbLength, 16);
    std::memcpy(r.cdb, srb.cdb, r.cdbLength);
    const bool in = srb.srbFlags & SRB_FLAGS_DATA_IN, out = srb.srbFlags & SRB_FLAGS_DATA_OUT;
    // Data moves only when there is both a length and a buffer. If both direction flags are set
    // the read wins, and with neither flag the length is ignored.
    r.direction = !srb.dataTransferLength || !srb.dataBuffer ? scsi::Direction::none
                  : in                                       ? scsi::Direction::fromDevice
                  : out                                      ? scsi::Direction::toDevice
                                                             : scsi::Direction::none;
    if (r.direction != scsi::Direction::none)
      r.data = std::span<std::uint8_t>(static_cast<std::uint8_t*>(srb.dataBuffer), srb.dataTransferLength);
    // The drive writes its sense data here first, since the caller's buffer may be absent or
    // shorter. It is copied out only on a check condition: with classCommand's 18-byte buffer, 18
    // of the 32 bytes go over.
    std::uint8_t sense[32] = {};
    r.sense = sense;
    // The SRB counts in seconds and the transport in milliseconds: 5 becomes 5000, and 0 selects
    // 30 seconds.
    r.timeoutMs = srb.timeOutValue ? srb.timeOutValue * 1000 : 30000;
    const scsi::Outcome o = it->second->execute(r);
    switch (o.host) {
      case scsi::HostStatus::ok:
        srb.scsiStatus = o.target;
        if (o.target == scsi::kStatusGood) {
          // A good status with fewer bytes than asked is an overrun status, not a failure. Asking
          // for 804 bytes and getting 20 leaves dataTransferLength at 20, which is how callers
          // learn the real count.
          const bool shortTransfer = r.direction != scsi::Direction::none && o.transferred < srb.dataTransferLength;
          srb.srbStatus = shortTransfer ? SRB_STATUS_DATA_OVERRUN : SRB_STATUS_SUCCESS;
          if (shortTransfer) srb.dataTransferLength = static_cast<std::uint32_t>(o.transferred);
        } else {
          srb.srbStatus = SRB_STATUS_ERROR;
          if (o.target == scsi::kStatusCheckCondition && srb.senseInfoBuffer && srb.senseInfoBufferLength) {
            std::memcpy(srb.senseInfoBuffer, sense, std::min<std::size_t>(srb.senseInfoBufferLength, sizeof sense));
            srb.srbStatus |= SRB_STATUS_AUTOSENSE_VALID;
          }
        }
        break;
      case scsi::HostStatus::noDevice: srb.srbStatus = SRB_STATUS_SELECTION_TIMEOUT; break;
      case scsi::HostStatus::timeout: srb.srbStatus = SRB_STATUS_TIMEOUT; break;
      case scsi::HostStatus::aborted: srb.srbStatus = SRB_STATUS_ABORTED; break;
      case scsi::HostStatus::busy:
        srb.srbStatus = SRB_STATUS_ERROR;
        srb.scsiStatus = scsi::kStatusBusy;
        break;
      default: srb.srbStatus = SRB_STATUS_ERROR; break;
    }
  }
  // srbStatus gives the bare status without flag bits such as the autosense one set above. Success
  // and a short transfer leave the queue alone; other results, a missing drive among them, freeze
  // it unless the SRB asked for no freeze.
  const std::uint8_t st = srbStatus(srb.srbStatus);
  if (st != SRB_STATUS_SUCCESS && st != SRB_STATUS_DATA_OVERRUN && !(srb.srbFlags & SRB_FLAGS_NO_QUEUE_FREEZE)) {
    srb.srbStatus |= SRB_STATUS_QUEUE_FROZEN;
    port.frozen.insert(k);
  }
}

// The SRB travels by pointer in the stack location, and the IOCTL code is not examined. A short
// transfer completes as success, with the reduced length as the information value.
NTSTATUS portInternal(DeviceObject* d, Irp* irp) {
  ScsiRequestBlock* srb = IoGetCurrentIrpStackLocation(irp)->scsi.srb;
  if (!srb) return complete(irp, STATUS_INVALID_PARAMETER);
  executeSrb(*portOf(d), *srb);
  const std::uint8_t st = srbStatus(srb->srbStatus);
  return complete(irp,
                  st == SRB_STATUS_SUCCESS || st == SRB_STATUS_DATA_OVERRUN ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR,
                  srb->dataTransferLength);
}

NTSTATUS portControl(DeviceObject* d, Irp* irp) {
  IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
  if (loc->deviceIoControl.ioControlCode != IOCTL_SCSI_GET_INQUIRY_DATA)
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  PortState& port = *portOf(d);
  std::scoped_lock l(port.m);
  // The full size is worked out under the port lock before anything is written, so a buffer that
  // is too small is refused whole rather than filled in part.
  const std::uint32_t need =
      4 + kBusDataSize + static_cast<std::uint32_t>(port.inquiry.size()) * (kInquiryEntryHeader + kInquiryLength);
  const std::uint32_t have = loc->deviceIoControl.outputBufferLength;
  if (have < need || !irp->systemBuffer) return complete(irp, STATUS_BUFFER_TOO_SMALL);
  auto* b = static_cast<std::uint8_t*>(irp->systemBuffer);
  std::memset(b, 0, need);
  b[0] = 1;                   // one bus
  std::uint8_t* bus = b + 4;  // the bus records are aligned after the count
  bus[0] = static_cast<std::uint8_t>(port.inquiry.size());
  bus[1] = 7;
  std::uint32_t at = 4 + kBusDataSize;
  // Offsets in this reply count from the start of the buffer, and 0 means no entry follows. An
  // empty port therefore has 0 here.
  put32(bus + 4, port.inquiry.empty() ? 0 : at);
  std::size_t i = 0;
  // The map is sorted by key, so entries come out by target and then by LUN. Key 0x0301 splits
  // into target 3 and LUN 1.
  for (const auto& [k, data] : port.inquiry) {
    std::uint8_t* e = b + at;
    e[0] = 0;
    e[1] = static_cast<std::uint8_t>(k >> 8);
    e[2] = static_cast<std::uint8_t>(k);
    e[3] = 0;
    put32(e + 4, kInquiryLength);
    const std::uint32_t next = at + kInquiryEntryHeader + kInquiryLength;
    // i is raised before the comparison, so with two drives the first entry points to the second
    // and the second ends the chain with 0.
    put32(e + 8, ++i < port.inquiry.size() ? next : 0);
    std::memcpy(e + kInquiryEntryHeader, data.data(), std::min<std::size_t>(data.size(), kInquiryLength));
    at = next;
  }
  return complete(irp, STATUS_SUCCESS, at);
}

NTSTATUS portEntry(DriverObject* d, const char*) {
  d->majorFunction[IRP_MJ_CREATE] = openClose;
  d->majorFunction[IRP_MJ_CLOSE] = openClose;
  d->majorFunction[IRP_MJ_DEVICE_CONTROL] = portControl;
  d->majorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = portInternal;
  return STATUS_SUCCESS;
}

// ---- class driver ----

CdromClassExtension* classOf(DeviceObject* d) { return static_cast<CdromClassExtension*>(d->deviceExtension); }

// Sends through the port pointer of the extension, releasing a queue the command froze.
std::uint8_t classCommand(DeviceObject* d, const std::vector<std::uint8_t>& cdb, void* data, std::uint32_t length,
                          std::uint32_t* transferred = nullptr) {
  CdromClassExtension* ext = classOf(d);
  ScsiRequestBlock srb;
  srb.function = SRB_FUNCTION_EXECUTE_SCSI;
  srb.targetId = ext->targetId;
  srb.lun = ext->lun;
  srb.cdbLength = static_cast<std::uint8_t>(cdb.size());
  // The size is not checked against the SRB's array, so callers must pass a CDB that fits; those
  // here pass ten bytes.
  std::memcpy(srb.cdb, cdb.data(), cdb.size());
  std::uint8_t sense[18] = {};
  srb.senseInfoBuffer = sense;
  srb.senseInfoBufferLength = sizeof sense;
  srb.dataBuffer = data;
  srb.dataTransferLength = length;
  // Commands sent this way only read or move no data. A command that writes would need its own
  // direction flag.
  srb.srbFlags = length ? SRB_FLAGS_DATA_IN : SRB_FLAGS_NO_DATA_TRANSFER;
  srb.timeOutValue = 30;
  sendSrb(ext->portDevice, srb);
  // The release is a second SRB to the same target and LUN. Without it the port would go on
  // reporting the queue as frozen after a failed class command.
  if (srb.srbStatus & SRB_STATUS_QUEUE_FROZEN) {
    ScsiRequestBlock release;
    release.function = SRB_FUNCTION_RELEASE_QUEUE;
    release.targetId = ext->targetId;
    release.lun = ext->lun;
    sendSrb(ext->portDevice, release);
  }
  // The port has lowered this value if the drive sent less than was asked.
  if (transferred) *transferred = srb.dataTransferLength;
  return srbStatus(srb.srbStatus);
}

// Lays out a ten-byte CDB with big-endian fields: LBA 0x00012345 and count 32 give bytes 2 to 5 as
// 00 01 23 45 and bytes 7 and 8 as 00 20.
std::vector<std::uint8_t> cdb10(std::uint8_t op, std::uint32_t lba, std::uint16_t count) {
  return {op,
          0,
          std::uint8_t(lba >> 24),
          std::uint8_t(lba >> 16),
          std::uint8_t(lba >> 8),
          std::uint8_t(lba),
          0,
          std::uint8_t(count >> 8),
          std::uint8_t(count),
          0};
}

// Reads whole 2048-byte sectors straight into the caller's buffer, in commands of at most 32
// sectors (64 KiB). Offset 40960 with length 204800 starts at LBA 20 and sends 32, 32, 32 and 4
// sectors, at LBAs 20, 52, 84 and 116. A zero length sends nothing and succeeds.
NTSTATUS classRead(DeviceObject* d, Irp* irp) {
  IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
  const std::uint64_t offset = loc->read.byteOffset;
  const std::uint32_t length = loc->read.length;
  if (offset % 2048 || length % 2048 || !irp->userBuffer) return complete(irp, STATUS_INVALID_PARAMETER);
  auto* out = static_cast<std::uint8_t*>(irp->userBuffer);
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t blocks = std::min<std::uint32_t>((length - done) / 2048, 32);
    const auto lba = static_cast<std::uint32_t>(offset / 2048 + done / 2048);
    // A short transfer counts as an error here too, because the next command assumes this one
    // filled its part. The information value then covers just the chunks finished before it.
    if (classCommand(d, cdb10(0x28, lba, static_cast<std::uint16_t>(blocks)), out + done, blocks * 2048) !=
        SRB_STATUS_SUCCESS)
      return complete(irp, STATUS_IO_DEVICE_ERROR, done);
    done += blocks * 2048;
  }
  return complete(irp, STATUS_SUCCESS, done);
}

NTSTATUS classControl(DeviceObject* d, Irp* irp) {
  IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
  auto* b = static_cast<std::uint8_t*>(irp->systemBuffer);
  const std::uint32_t outLength = loc->deviceIoControl.outputBufferLength;
  CdromClassExtension* ext = classOf(d);
  switch (loc->deviceIoControl.ioControlCode) {
    case IOCTL_SCSI_GET_ADDRESS: {
      if (outLength < 8 || !b) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      put32(b, 8);
      b[4] = ext->portNumber;
      b[5] = ext->pathId;
      b[6] = ext->targetId;
      b[7] = ext->lun;
      return complete(irp, STATUS_SUCCESS, 8);
    }
    case IOCTL_CDROM_GET_DRIVE_GEOMETRY: {
      if (outLength < 24 || !b) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      std::uint8_t cap[8] = {};
      if (classCommand(d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, cap, 8) != SRB_STATUS_SUCCESS)
        return complete(irp, STATUS_IO_DEVICE_ERROR);
      // READ CAPACITY returns the last block address, big-endian, so the number of blocks is one
      // more: bytes 00 05 7E 3F are 359999, giving 360000 blocks. The addition is done in 64 bits
      // so that the highest address does not wrap to zero.
      const std::uint32_t last = std::uint32_t(cap[0]) << 24 | cap[1] << 16 | cap[2] << 8 | cap[3];
      std::memset(b, 0, 24);
      const std::uint64_t blocks = std::uint64_t(last) + 1;
      std::memcpy(b, &blocks, 8);  // cylinders of one track of one sector
      put32(b + 8, 11);            // removable media
      put32(b + 12, 1);
      put32(b + 16, 1);
      put32(b + 20, 2048);
      return complete(irp, STATUS_SUCCESS, 24);
    }
    case IOCTL_CDROM_READ_TOC: {
      if (outLength < 4 || !b) return complete(irp, STATUS_BUFFER_TOO_SMALL);
      const std::uint16_t want = static_cast<std::uint16_t>(std::min<std::uint32_t>(outLength, 804));
      std::vector<std::uint8_t> toc(want);
      std::uint32_t got = 0;
      std::vector<std::uint8_t> cdb = {0x43, 2, 0, 0, 0, 0, 0, std::uint8_t(want >> 8), std::uint8_t(want), 0};
      const std::uint8_t st = classCommand(d, cdb, toc.data(), want, &got);
      // The drive is asked for all the caller has room for, up to the cap, so a disc with few
      // tracks normally ends in a short transfer; treating that as an error would reject ordinary
      // discs.
      if (st != SRB_STATUS_SUCCESS && st != SRB_STATUS_DATA_OVERRUN) return complete(irp, STATUS_IO_DEVICE_ERROR);
      // The TOC's length field leaves out its own two bytes: a field of 18 means 20 bytes in all.
      // The smallest of that, the bytes received and the bytes asked for keeps stale or missing
      // data out of the reply.
      got = std::min<std::uint32_t>({got, want, 2u + (std::uint32_t(toc[0]) << 8 | toc[1])});
      std::memcpy(b, toc.data(), got);
      return complete(irp, STATUS_SUCCESS, got);
    }
    default: return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS classEntry(DriverObject* d, const char*) {
  d->majorFunction[IRP_MJ_CREATE] = openClose;
  d->majorFunction[IRP_MJ_CLOSE] = openClose;
  d->majorFunction[IRP_MJ_READ] = classRead;
  d->majorFunction[IRP_MJ_DEVICE_CONTROL] = classControl;
  return STATUS_SUCCESS;
}

// Looks for the driver by its full object name before creating it, so a driver that already exists
// is used again. Returns null if creation fails, which the callers test.
DriverObject* builtIn(const char* name, DriverEntryFn entry) {
  if (DriverObject* d = findDriver(std::string("\\Driver\\") + name)) return d;
  DriverObject* d = nullptr;
  createDriver(name, entry, &d);
  return d;
}

}  // namespace

// Sends an SRB to a port device and waits for it. The event, the status block and usually the SRB
// live on the stack, so the call must not return while the request is still running. The command's
// own outcome is in srb.srbStatus.
NTSTATUS sendSrb(DeviceObject* device, ScsiRequestBlock& srb) {
  if (!device) return STATUS_NO_SUCH_DEVICE;
  const std::uint32_t code = srb.function != SRB_FUNCTION_EXECUTE_SCSI ? IOCTL_SCSI_EXECUTE_NONE
                             : srb.srbFlags & SRB_FLAGS_DATA_OUT       ? IOCTL_SCSI_EXECUTE_OUT
                             : srb.srbFlags & SRB_FLAGS_DATA_IN        ? IOCTL_SCSI_EXECUTE_IN
                                                                       : IOCTL_SCSI_EXECUTE_NONE;
  platform::Event done(platform::Event::Reset::manual);
  IoStatusBlock iosb;
  Irp* irp = IoBuildDeviceIoControlRequest(code, device, nullptr, 0, srb.dataBuffer, srb.dataTransferLength, true,
                                           &done, &iosb);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  // The IRP has not been sent yet, so the port's parameters go into the next stack location; it
  // becomes the current one that portInternal reads.
  IoGetNextIrpStackLocation(irp)->scsi.srb = &srb;
  srb.originalRequest = irp;
  return callAndWait(device, irp, done, iosb);
}

// Makes one port for each distinct adapter, in the order the adapters first appear: drives on
// adapters 2, 0, 2 give port 0 for adapter 2 and port 1 for adapter 0. Numbering continues from
// the ports already present, and the returned list includes those.
NTSTATUS createScsiPorts(const std::vector<scsi::Transport*>& drives, std::vector<DeviceObject*>* ports) {
  Storage& s = storage();
  std::scoped_lock l(s.m);
  if (!s.portDriver) s.portDriver = builtIn("Portkern", portEntry);
  if (!s.portDriver) return STATUS_UNSUCCESSFUL;
  std::vector<int> adapters;
  for (scsi::Transport* t : drives)
    if (std::find(adapters.begin(), adapters.end(), t->info().address.adapter) == adapters.end())
      adapters.push_back(t->info().address.adapter);
  for (int adapter : adapters) {
    auto port = std::make_unique<PortState>();
    port->number = static_cast<int>(s.ports.size());
    port->adapter = adapter;
    ntdoor::mapAdapterToPort(adapter, port->number);
    for (scsi::Transport* t : drives) {
      const scsi::Address& a = t->info().address;
      if (a.adapter != adapter) continue;
      const std::uint16_t k = key(static_cast<std::uint8_t>(a.target), static_cast<std::uint8_t>(a.lun));
      port->drives[k] = t;
      // The drive is queried without the port lock, since no device refers to this port yet. The
      // buffer has the fixed entry length, which portControl relies on for its size.
      std::vector<std::uint8_t> inq(kInquiryLength);
      scsi::Request r;
      r.cdb[0] = 0x12;
      r.cdb[4] = kInquiryLength;
      r.direction = scsi::Direction::fromDevice;
      r.data = inq;
      std::uint8_t sense[32] = {};
      r.sense = sense;
      if (!t->execute(r).isGood()) inq[0] = t->info().peripheralType;  // the listed type stands in
      port->inquiry[k] = inq;
    }
    const std::string n = std::to_string(port->number);
    DeviceObject* d = nullptr;
    NTSTATUS st = IoCreateDevice(s.portDriver, kPortExtensionSize, "\\Device\\Portkern" + n, FILE_DEVICE_CONTROLLER, 0,
                                 false, &d);
    if (!NT_SUCCESS(st)) return st;
    addDeviceAlias(d, "\\Device\\ScsiPort" + n);
    auto* ext = static_cast<std::uint8_t*>(d->deviceExtension);
    put16(ext, kPortExtensionSize);
    ext[2] = 'R';
    ext[3] = 'x';
    put16(ext + 4, static_cast<std::uint16_t>(port->number));
    // The address is taken before the unique_ptr moves into Storage; the move changes the owner
    // but not the object's place, so the stored pointer stays good.
    PortState* p = port.get();
    std::memcpy(ext + 8, &p, sizeof p);
    // Cleared last, when the extension is filled in, because the device counts as not ready for
    // opening while this flag is set.
    d->flags &= ~DO_DEVICE_INITIALIZING;
    s.portDevices.push_back(d);
    s.ports.push_back(std::move(port));
  }
  if (ports) *ports = s.portDevices;
  return STATUS_SUCCESS;
}

std::uint32_t releaseQueueCount(DeviceObject* port) {
  PortState* p = portOf(port);
  std::scoped_lock l(p->m);
  return p->releases;
}

bool queueFrozen(DeviceObject* port, std::uint8_t target, std::uint8_t lun) {
  PortState* p = portOf(port);
  std::scoped_lock l(p->m);
  return p->frozen.count(key(target, lun)) != 0;
}

// Makes a class device for each drive and ties it to the port of its adapter, so createScsiPorts
// must have run first; a drive with no matching port ends the call. Devices made before a failure
// stay until deleteStorageDevices.
NTSTATUS createCdromClassDevices(const std::vector<scsi::Transport*>& cdroms) {
  Storage& s = storage();
  std::scoped_lock l(s.m);
  if (!s.classDriver) s.classDriver = builtIn("Cdrom", classEntry);
  if (!s.classDriver) return STATUS_UNSUCCESSFUL;
  for (scsi::Transport* t : cdroms) {
    const scsi::Address& a = t->info().address;
    auto port = std::find_if(s.ports.begin(), s.ports.end(), [&](const auto& p) { return p->adapter == a.adapter; });
    if (port == s.ports.end()) return STATUS_NO_SUCH_DEVICE;
    DeviceObject* d = nullptr;
    const std::string name = "\\Device\\CdRom" + std::to_string(s.classDevices.size());
    NTSTATUS st = IoCreateDevice(s.classDriver, sizeof(CdromClassExtension), name, FILE_DEVICE_CD_ROM, 0, false, &d);
    if (!NT_SUCCESS(st)) return st;
    DeviceObject* portDevice = s.portDevices[static_cast<std::size_t>(port - s.ports.begin())];
    auto* ext = classOf(d);
    ext->self = d;
    ext->portDevice = portDevice;
    ext->portNumber = static_cast<std::uint8_t>((*port)->number);
    ext->pathId = 0;
    ext->targetId = static_cast<std::uint8_t>(a.target);
    ext->lun = static_cast<std::uint8_t>(a.lun);
    // One stack location more than the device below, the usual rule for a layered driver.
    d->stackSize = static_cast<std::int8_t>(portDevice->stackSize + 1);
    d->flags &= ~DO_DEVICE_INITIALIZING;
    s.classDevices.push_back(d);
    s.classDriveNames.push_back(t->info().name);
  }
  return STATUS_SUCCESS;
}

// Class devices go first because their extensions point to port devices, and the port states go
// after the devices whose extensions point to them. The driver objects are kept for a later start.
void deleteStorageDevices() {
  Storage& s = storage();
  std::scoped_lock l(s.m);
  for (DeviceObject* d : s.classDevices) IoDeleteDevice(d);
  for (DeviceObject* d : s.portDevices) IoDeleteDevice(d);
  for (const auto& p : s.ports) ntdoor::unmapAdapter(p->adapter);
  s.classDevices.clear();
  s.classDriveNames.clear();
  s.portDevices.clear();
  s.ports.clear();
}

// Gathers the listed drives and then the discovered ones that are not listed, builds the devices
// over them, and opens the pass-through devices. Failing to share a listed drive ends the start,
// while a failed discovery only means no extra drives.
platform::Result startStorage() {
  std::vector<scsi::DriveEntry> listed;
  if (platform::Result r = scsi::listDrives(listed); !r) return r;
  std::vector<std::unique_ptr<scsi::Transport>> owned;
  std::vector<scsi::Transport*> all, cdroms;
  for (const scsi::DriveEntry& e : listed) {
    std::unique_ptr<scsi::Transport> t;
    if (platform::Result r = scsi::shareDrive(e.transport, t); !r) return r;
    all.push_back(t.get());
    if (e.kind == scsi::DeviceKind::cdrom) cdroms.push_back(t.get());
    owned.push_back(std::move(t));
  }
  std::vector<scsi::DeviceInfo> found;
  if (scsi::discoverSgDrives(scsi::SgOptions{}, found)) {
    for (const scsi::DeviceInfo& info : found) {
      if (info.name.rfind("/dev/sr", 0) != 0 || info.peripheralType != 5) continue;
      // A drive already listed under the same name is skipped, so it does not get a second
      // transport and a second CD-ROM device.
      if (std::any_of(listed.begin(), listed.end(), [&](const auto& e) { return e.transport == info.name; })) continue;
      std::unique_ptr<scsi::SgTransport> t;
      if (!scsi::SgTransport::open(info, scsi::SgOptions{}, t)) continue;  // a drive we may not open is left out
      all.push_back(t.get());
      cdroms.push_back(t.get());
      owned.push_back(std::move(t));
    }
  }
  if (NTSTATUS st = createScsiPorts(all); !NT_SUCCESS(st))
    return platform::Result::error(platform::Errc::io, "the SCSI ports could not be made");
  if (NTSTATUS st = createCdromClassDevices(cdroms); !NT_SUCCESS(st))
    return platform::Result::error(platform::Errc::io, "the CD-ROM devices could not be made");
  Storage& s = storage();
  std::scoped_lock l(s.m);
  // Moving the owners leaves the transports where they are, so the plain pointers already held by
  // the ports remain valid.
  for (auto& t : owned) s.owned.push_back(std::move(t));
  // A program's own commands (the track writer's, through portlink) reach the same drives through
  // each port's pass-through device.
  std::vector<std::shared_ptr<ntdoor::PortkernDevice>> doors = ntdoor::registerPortkern(s.ports.size());
  // Pass-through device i serves port i, with the same target and LUN addresses as the port
  // itself.
  for (std::size_t i = 0; i < doors.size(); ++i)
    for (const auto& [k, t] : s.ports[i]->drives)
      doors[i]->attach(static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k & 0xFF), t);
  s.doorPorts = doors.size();
  return platform::Result::ok();
}

std::vector<std::string> cdromClassDriveNames() {
  Storage& s = storage();
  std::scoped_lock l(s.m);
  return s.classDriveNames;
}

void stopStorage() {
  // A filter started over the class devices would otherwise undo its hooks at exit, in devices
  // deleted here.
  unloadLibraryDrivers();
  {
    // The lock is confined to this block because deleteStorageDevices takes the same mutex, which
    // is not recursive; holding it across that call would deadlock.
    Storage& s = storage();
    std::scoped_lock l(s.m);
    ntdoor::unregisterPortkern(s.doorPorts);
    s.doorPorts = 0;
  }
  deleteStorageDevices();
  Storage& s = storage();
  std::scoped_lock l(s.m);
  // By now the pass-through devices are unregistered and the ports deleted, so the transports they
  // pointed to can be closed.
  s.owned.clear();
}

}  // namespace nt
