// A driver library for the loader's tests: one device "\Device\NtkTest" linked as "NTKTEST", whose
// device control answers the code plus one in the buffer's first u32, and whose unload routine
// leaves a mark in the registry (it runs at unload, whenever that is). A value "refuse" under
// "\REGISTRY\Machine\SYSTEM\NtkTest" is the status its DriverEntry fails with.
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
  // A test asks for a failed start by the status to answer.
  platform::RegKey k;
  std::uint32_t refuse = 0;
  if (nt::ZwOpenKey("\\REGISTRY\\Machine\\SYSTEM\\NtkTest", k) == nt::STATUS_SUCCESS &&
      k.queryDword("refuse", refuse).isOk() && refuse != 0)
    return static_cast<nt::NTSTATUS>(refuse);
  driver->majorFunction[nt::IRP_MJ_DEVICE_CONTROL] = control;
  driver->driverUnload = unload;
  nt::DeviceObject* d = nullptr;
  if (nt::NTSTATUS s = nt::IoCreateDevice(driver, 16, "\\Device\\NtkTest", 0x22, 0, false, &d); !nt::NT_SUCCESS(s))
    return s;
  std::memcpy(d->deviceExtension, registryPath, std::min<std::size_t>(15, std::strlen(registryPath)));
  return nt::IoCreateSymbolicLink("\\DosDevices\\NTKTEST", "\\Device\\NtkTest");
}
