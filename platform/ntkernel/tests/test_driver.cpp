// A driver library for the loader's tests: one device "\Device\NtkTest" linked as "NTKTEST", whose
// device control answers the code plus one in the buffer's first u32, and whose unload routine
// leaves a mark in the registry (it runs at unload, whenever that is). The environment's
// NTKTEST_REFUSE (hexadecimal) is the status its DriverEntry fails with.
#include <cstdlib>
#include <cstring>

#include "platform/ntkernel/ntkernel.h"

namespace {

nt::NTSTATUS control(nt::DeviceObject*, nt::Irp* irp) {
  nt::IoStackLocation* loc = nt::IoGetCurrentIrpStackLocation(irp);
  std::uint32_t v = loc->deviceIoControl.ioControlCode + 1;
  if (loc->deviceIoControl.outputBufferLength < 4) {
    irp->ioStatus.status = nt::STATUS_BUFFER_TOO_SMALL;
    nt::IoCompleteRequest(irp);
    return nt::STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(irp->systemBuffer, &v, 4);
  irp->ioStatus.status = nt::STATUS_SUCCESS;
  irp->ioStatus.information = 4;
  nt::IoCompleteRequest(irp);
  return nt::STATUS_SUCCESS;
}

void unload(nt::DriverObject* d) {
  nt::IoDeleteSymbolicLink("\\DosDevices\\NTKTEST");
  while (!d->devices.empty()) nt::IoDeleteDevice(d->devices.back());
  platform::RegKey k;
  if (nt::ZwCreateKey("\\REGISTRY\\Machine\\SYSTEM\\NtkTest", k) == nt::STATUS_SUCCESS) (void)k.setDword("unloaded", 1);
}

}  // namespace

extern "C" nt::NTSTATUS DriverEntry(nt::DriverObject* driver, const char* registryPath) {
  // A test asks for a failed start by the status to answer. Not through the registry: a store made
  // after the kernel would be gone before the unload at exit writes its mark.
  if (const char* refuse = std::getenv("NTKTEST_REFUSE"); refuse && *refuse)
    return static_cast<nt::NTSTATUS>(std::strtoul(refuse, nullptr, 16));
  driver->majorFunction[nt::IRP_MJ_DEVICE_CONTROL] = control;
  driver->driverUnload = unload;
  nt::DeviceObject* d = nullptr;
  if (nt::NTSTATUS s = nt::IoCreateDevice(driver, 16, "\\Device\\NtkTest", 0x22, 0, false, &d); !nt::NT_SUCCESS(s))
    return s;
  std::memcpy(d->deviceExtension, registryPath, std::min<std::size_t>(15, std::strlen(registryPath)));
  return nt::IoCreateSymbolicLink("\\DosDevices\\NTKTEST", "\\Device\\NtkTest");
}
