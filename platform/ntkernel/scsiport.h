#pragma once
// The SCSI port and the CD-ROM class driver of the simulated kernel.
//
// Port: one device "\Device\Portkern%d" (also named "\Device\ScsiPort%d") per host adapter of
// platform/scsi's drives, its extension marked 'R','x' at offsets 2 and 3. It answers
// IOCTL_SCSI_GET_INQUIRY_DATA in the system's inquiry-data layout and executes SRBs sent as
// internal device-control requests on the drives' transports, freezing a logical unit's queue
// after an error as the system's port driver does, until a release-queue SRB.
//
// Class: one "\Device\CdRom%d" per CD-ROM logical unit, numbered in the order of the system's
// CD-ROM drive list. Its extension's second pointer-sized field holds the port device it sends
// its SRBs to, so a filter put there sits in its path. It reads 2048-byte blocks, the capacity
// and the table of contents, and answers IOCTL_SCSI_GET_ADDRESS.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ntkernel/ntkernel.h"
#include "platform/scsi/transport.h"

namespace nt {

// The system's SRB, native: it stays inside the kernel.
struct ScsiRequestBlock {
  std::uint16_t length = sizeof(ScsiRequestBlock);
  std::uint8_t function = 0;
  std::uint8_t srbStatus = 0;
  std::uint8_t scsiStatus = 0;
  std::uint8_t pathId = 0;
  std::uint8_t targetId = 0;
  std::uint8_t lun = 0;
  std::uint8_t queueTag = 0;
  std::uint8_t queueAction = 0;
  std::uint8_t cdbLength = 0;
  std::uint8_t senseInfoBufferLength = 0;
  std::uint32_t srbFlags = 0;
  std::uint32_t dataTransferLength = 0;
  std::uint32_t timeOutValue = 0;
  void* dataBuffer = nullptr;
  void* senseInfoBuffer = nullptr;
  ScsiRequestBlock* nextSrb = nullptr;
  Irp* originalRequest = nullptr;
  void* srbExtension = nullptr;
  std::uint32_t queueSortKey = 0;
  std::uint8_t cdb[16] = {};
};

inline constexpr std::uint8_t SRB_FUNCTION_EXECUTE_SCSI = 0x00, SRB_FUNCTION_RELEASE_QUEUE = 0x04;
inline constexpr std::uint8_t SRB_STATUS_PENDING = 0x00, SRB_STATUS_SUCCESS = 0x01, SRB_STATUS_ABORTED = 0x02,
                              SRB_STATUS_ERROR = 0x04, SRB_STATUS_INVALID_REQUEST = 0x06,
                              SRB_STATUS_INVALID_PATH_ID = 0x07, SRB_STATUS_NO_DEVICE = 0x08, SRB_STATUS_TIMEOUT = 0x09,
                              SRB_STATUS_SELECTION_TIMEOUT = 0x0A, SRB_STATUS_NO_HBA = 0x11,
                              SRB_STATUS_DATA_OVERRUN = 0x12, SRB_STATUS_QUEUE_FROZEN = 0x40,
                              SRB_STATUS_AUTOSENSE_VALID = 0x80;
inline constexpr std::uint32_t SRB_FLAGS_NO_QUEUE_FREEZE = 0x08, SRB_FLAGS_DATA_IN = 0x40, SRB_FLAGS_DATA_OUT = 0x80,
                               SRB_FLAGS_NO_DATA_TRANSFER = 0x00;
inline constexpr std::uint8_t srbStatus(std::uint8_t s) { return s & 0x3F; }

inline constexpr std::uint32_t IOCTL_SCSI_GET_INQUIRY_DATA = ctlCode(FILE_DEVICE_CONTROLLER, 0x403, METHOD_BUFFERED, 0);
inline constexpr std::uint32_t IOCTL_SCSI_GET_ADDRESS = ctlCode(FILE_DEVICE_CONTROLLER, 0x406, METHOD_BUFFERED, 0);
inline constexpr std::uint32_t IOCTL_SCSI_EXECUTE_IN = ctlCode(FILE_DEVICE_SCSI, 0x11, METHOD_NEITHER, 0);
inline constexpr std::uint32_t IOCTL_SCSI_EXECUTE_OUT = ctlCode(FILE_DEVICE_SCSI, 0x12, METHOD_NEITHER, 0);
inline constexpr std::uint32_t IOCTL_SCSI_EXECUTE_NONE = ctlCode(FILE_DEVICE_SCSI, 0x13, METHOD_NEITHER, 0);
inline constexpr std::uint32_t IOCTL_CDROM_READ_TOC = ctlCode(FILE_DEVICE_CD_ROM, 0x000, METHOD_BUFFERED, 1);
inline constexpr std::uint32_t IOCTL_CDROM_GET_DRIVE_GEOMETRY = ctlCode(FILE_DEVICE_CD_ROM, 0x013, METHOD_BUFFERED, 1);
static_assert(IOCTL_SCSI_GET_INQUIRY_DATA == 0x4100C && IOCTL_SCSI_GET_ADDRESS == 0x41018);
static_assert(IOCTL_SCSI_EXECUTE_IN == 0x1B0047 && IOCTL_CDROM_READ_TOC == 0x24000);

// The inquiry-data layout: SCSI_ADAPTER_BUS_INFO {u8 bus count, then per bus SCSI_BUS_DATA
// {u8 logical units, u8 initiator id, 2 pad, u32 offset of the first entry}}; each entry
// SCSI_INQUIRY_DATA {u8 path id, u8 target id, u8 LUN, u8 claimed, u32 inquiry length, u32 offset
// of the next entry (0 ends), inquiry bytes}. Offsets from the buffer's start.
inline constexpr std::uint32_t kBusDataSize = 8, kInquiryEntryHeader = 12, kInquiryLength = 36;
inline constexpr std::uint32_t kPortExtensionSize = 64;

// Sends one SRB to `device` as a synchronous internal device-control request and waits.
NTSTATUS sendSrb(DeviceObject* device, ScsiRequestBlock& srb);

// Port devices for `drives` (borrowed; they outlive the devices), one per adapter in the order
// the adapters first appear. Returns the devices in port-number order.
NTSTATUS createScsiPorts(const std::vector<scsi::Transport*>& drives, std::vector<DeviceObject*>* ports = nullptr);
// Release-queue SRBs a port has executed, and whether a logical unit's queue is frozen.
std::uint32_t releaseQueueCount(DeviceObject* port);
bool queueFrozen(DeviceObject* port, std::uint8_t target, std::uint8_t lun);

// The class extension's first fields.
struct CdromClassExtension {
  DeviceObject* self;
  DeviceObject* portDevice;  // the second pointer-sized field
  std::uint8_t portNumber, pathId, targetId, lun;
};

// "\Device\CdRom%d" for every drive of `cdroms` (the CD-ROM drive list, in order), each on the
// port device of its adapter. The ports must exist.
NTSTATUS createCdromClassDevices(const std::vector<scsi::Transport*>& cdroms);

// The names of the drives behind "\Device\CdRom0", "\Device\CdRom1" ... in that order ("sim:NAME",
// "/dev/sr0"): the system's CD-ROM drive list.
std::vector<std::string> cdromClassDriveNames();

// Brings up the storage stack of this machine: the drives of the "devices" key and then the
// /dev/sr* drives sysfs lists, ports for their adapters and class devices for the CD-ROM drives,
// and each port's pass-through device ("\\.\portkernN", for portlink) over the same drives.
// The transports stay open until stopStorage.
platform::Result startStorage();
void stopStorage();

// Deletes every port and class device (tests rebuild them).
void deleteStorageDevices();

}  // namespace nt
