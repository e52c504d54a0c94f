// The kernel side: drivers loaded by bare name, device names and links, requests without a
// dispatch routine, pool failure, memory descriptor lists, the registry path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/core/handle_table.h"
#include "platform/core/testing/test_env.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/ntkernel.h"

namespace nt {
namespace {

using platform::testing::HomeFixture;

// Exercises the simulated kernel from both sides: drivers are loaded and called through kernel
// routines, and also opened as a program would through ntdoor. The test driver leaves a mark in
// the registry when it unloads, which lets a test see the unload after the driver object, or even
// its process, is gone. Other tests build a small driver in place or call the pool and descriptor
// routines directly. Tests that change process-wide state, such as the environment or the pool
// failure hook, put it back before they end.
class NtKernel : public HomeFixture {};

TEST_F(NtKernel, DriverLoadedByBareNameServesItsLinkAndUnloads) {
  // A name with a path in it gives the same status as a library that does not exist.
  EXPECT_EQ(loadDriver("../lib/libntktestdriver.so"), STATUS_DLL_NOT_FOUND);
  EXPECT_EQ(loadDriver("nosuchdriver"), STATUS_DLL_NOT_FOUND);
  DriverObject* d = nullptr;
  ASSERT_EQ(loadDriver("ntktestdriver", &d), STATUS_SUCCESS);
  EXPECT_EQ(d->name, "\\Driver\\ntktestdriver");
  DeviceObject* dev = findDevice("\\DEVICE\\ntktest");  // names are case-blind
  ASSERT_NE(dev, nullptr);
  // The extension begins with the registry path text; the explicit length of 15 stops the
  // comparison in the middle of "Machine".
  EXPECT_EQ(std::string(static_cast<const char*>(dev->deviceExtension), 15), "\\REGISTRY\\Machi");
  EXPECT_EQ(resolveSymbolicLink("\\dosdevices\\NtkTest"), "\\Device\\NtkTest");

  // A program reaches it through the door as "\\.\NAME".
  const int h = ntdoor::openDevice("\\\\.\\ntktest");
  ASSERT_NE(h, ntdoor::kInvalidHandle);
  std::uint32_t v = 0, got = 0;
  // v is both input and output buffer. It starts at 0, so the value checked next can only have
  // come from the request.
  EXPECT_TRUE(ntdoor::deviceIoControl(h, 0x222000, &v, 4, &v, 4, &got));
  EXPECT_EQ(v, 0x222001u);
  EXPECT_EQ(got, 4u);
  EXPECT_FALSE(ntdoor::deviceIoControl(h, 0x222000, nullptr, 0, &v, 2, &got));  // the driver's failure
  ntdoor::closeDevice(h);

  unloadDriver(d);
  EXPECT_EQ(findDevice("\\Device\\NtkTest"), nullptr);
  EXPECT_EQ(ntdoor::openDevice("\\\\.\\ntktest"), ntdoor::kInvalidHandle);
  platform::RegKey k;
  std::uint32_t mark = 0;
  // The registry outlives the driver, so the mark can still be read here after the driver's device
  // and link are gone.
  ASSERT_EQ(ZwOpenKey("\\Registry\\MACHINE\\System\\NtkTest", k), STATUS_SUCCESS);
  EXPECT_TRUE(k.queryDword("unloaded", mark).isOk());
  EXPECT_EQ(mark, 1u);
}

// A driver that could not be loaded and one whose DriverEntry found nothing to serve answer apart,
// each library by its own name, the latest load standing.
TEST_F(NtKernel, TheLatestLoadOfEachLibraryIsRemembered) {
  // A library that no one tried to load answers differently from one whose load failed, which
  // gives STATUS_DLL_NOT_FOUND below.
  EXPECT_EQ(lastLoadStatus("ntkneverloaded"), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(loadDriver("nosuchdriver"), STATUS_DLL_NOT_FOUND);
  EXPECT_EQ(lastLoadStatus("nosuchdriver"), STATUS_DLL_NOT_FOUND);
  EXPECT_EQ(lastLoadStatus("NOSUCHDRIVER"), STATUS_OBJECT_NAME_NOT_FOUND);  // library names keep their case

  ASSERT_EQ(::setenv("NTKTEST_REFUSE", "C000000E", 1), 0);
  // The status is kept and checked after the variable is cleared, so a failed check cannot leave
  // later loads refusing.
  const NTSTATUS refused = loadDriver("ntktestdriver");
  ::unsetenv("NTKTEST_REFUSE");
  EXPECT_EQ(refused, STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(lastLoadStatus("ntktestdriver"), static_cast<NTSTATUS>(0xC000000E));
  // A refused load leaves no driver object behind under the driver's name.
  EXPECT_EQ(findDriver("\\Driver\\ntktestdriver"), nullptr);

  DriverObject* d = nullptr;
  ASSERT_EQ(loadDriver("ntktestdriver", &d), STATUS_SUCCESS);
  EXPECT_EQ(lastLoadStatus("ntktestdriver"), STATUS_SUCCESS);
  // The successful load of another library has not overwritten this one's remembered failure.
  EXPECT_EQ(lastLoadStatus("nosuchdriver"), STATUS_DLL_NOT_FOUND);
  unloadDriver(d);
}

TEST_F(NtKernel, DriversAreUnloadedAtProcessExit) {
  std::string out;
  // The unload under test happens as a process ends, so it needs a process of its own; the
  // registry mark brings the result back to this one.
  ASSERT_EQ(platform::testing::runTool({std::string(DISCFORGE_BINARY_DIR) + "/bin/ntkexit"}, &out), 0) << out;
  platform::RegKey k;
  std::uint32_t mark = 0;
  ASSERT_EQ(ZwOpenKey("\\REGISTRY\\Machine\\SYSTEM\\NtkTest", k), STATUS_SUCCESS);
  EXPECT_TRUE(k.queryDword("unloaded", mark).isOk());
}

TEST_F(NtKernel, RegistryPathsMapOntoTheMachineHive) {
  // Starts as the other hive, so that the check for localMachine proves the call set it.
  platform::Hive hive = platform::Hive::currentUser;
  std::string path;
  ASSERT_TRUE(mapRegistryPath("\\registry\\machine\\SOFTWARE\\Halvane Corp", hive, path));
  EXPECT_EQ(hive, platform::Hive::localMachine);
  EXPECT_EQ(path, "SOFTWARE\\Halvane Corp");
  EXPECT_TRUE(mapRegistryPath("\\REGISTRY\\Machine", hive, path));
  EXPECT_EQ(path, "");
  EXPECT_FALSE(mapRegistryPath("\\REGISTRY\\User\\x", hive, path));
  // "Machine" has to match as a whole path component; sharing its first letters is not enough.
  EXPECT_FALSE(mapRegistryPath("\\REGISTRY\\MachineX\\y", hive, path));
  platform::RegKey k;
  EXPECT_EQ(ZwOpenKey("\\REGISTRY\\Machine\\SYSTEM\\Missing", k), STATUS_OBJECT_NAME_NOT_FOUND);
  ASSERT_EQ(ZwCreateKey("\\REGISTRY\\Machine\\SYSTEM\\CurrentControlSet\\Services\\x", k), STATUS_SUCCESS);
  ASSERT_TRUE(k.setString("Start", "3").isOk());
  platform::RegKey same;
  // The key made through the kernel path is opened through the ordinary registry interface and in
  // other letter case, showing that both reach one store.
  ASSERT_TRUE(
      platform::RegKey::open(platform::Hive::localMachine, "system\\currentcontrolset\\services\\X", same).isOk());
  std::string start;
  EXPECT_TRUE(same.queryString("start", start).isOk());
  EXPECT_EQ(start, "3");
}

TEST_F(NtKernel, RequestsWithoutADispatchRoutineAndTooFewStackLocations) {
  DriverObject* d = nullptr;
  // The entry routine succeeds but sets no dispatch routine, so the control request below finds
  // nothing to call.
  ASSERT_EQ(createDriver(
                "KtEmpty", [](DriverObject*, const char*) { return STATUS_SUCCESS; }, &d),
            STATUS_SUCCESS);
  DeviceObject* dev = nullptr;
  ASSERT_EQ(IoCreateDevice(d, 0, "\\Device\\KtEmpty", 0x22, 0, false, &dev), STATUS_SUCCESS);
  EXPECT_EQ(deviceControl("\\Device\\KtEmpty", 0x222000, nullptr, 0, nullptr, 0), STATUS_INVALID_DEVICE_REQUEST);
  // The request has a single stack location. It is filled in first and then counted as used, which
  // leaves IoCallDriver none to give the device. The refused request still belongs to the caller,
  // who frees it.
  Irp* irp = IoAllocateIrp(1);
  IoGetNextIrpStackLocation(irp)->majorFunction = IRP_MJ_READ;
  --irp->currentLocation;  // used up
  EXPECT_EQ(IoCallDriver(dev, irp), STATUS_INVALID_PARAMETER);
  IoFreeIrp(irp);
  EXPECT_EQ(IoAllocateIrp(0), nullptr);
  unloadDriver(d);
}

TEST_F(NtKernel, PoolFailureIsInjectable) {
  // Counts are compared with this starting value, since other allocations may already be
  // outstanding.
  const std::size_t before = poolOutstanding();
  void* a = ExAllocatePool(PoolType::nonPaged, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(poolOutstanding(), before + 1);
  // The hook is given the size and returns true to make the allocation fail: 2352 exceeds 1000 and
  // fails, while 10 goes through.
  setPoolFailure([](std::size_t size) { return size > 1000; });
  EXPECT_EQ(ExAllocatePool(PoolType::nonPaged, 2352), nullptr);
  void* b = ExAllocatePool(PoolType::paged, 10);
  EXPECT_NE(b, nullptr);
  setPoolFailure(nullptr);
  ExFreePool(a);
  ExFreePool(b);
  ExFreePool(nullptr);
  EXPECT_EQ(poolOutstanding(), before);
}

TEST_F(NtKernel, OnlyARegisteredRangeOfTheLengthCanBeLocked) {
  std::vector<std::uint8_t> buffer(4096, 7);
  platform::MappedRange range(buffer.data(), buffer.size());
  struct Case {
    std::uint32_t address, length;
    bool locks;
  };
  // The second range ends exactly at the buffer's end (96 + 4000 = 4096) and locks. 4097 is one
  // byte too long, 4000 + 200 = 4200 crosses the end, and the last address lies outside the range.
  const Case cases[] = {
      {range.base(), 4096, true},        {range.base() + 96, 4000, true}, {range.base(), 4097, false},
      {range.base() + 4000, 200, false}, {0x7FFF0000, 16, false},
  };
  for (const Case& c : cases) {
    // Allocating a descriptor succeeds even for a range that cannot be locked; the range is
    // checked when it is locked.
    Mdl* m = IoAllocateMdl(c.address, c.length);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MmProbeAndLockPages(m, true), c.locks) << c.address << "+" << c.length;
    std::uint8_t* p = MmGetSystemAddressForMdl(m);
    if (c.locks) {
      // The system address keeps the offset into the range: base + 96 becomes buffer.data() + 96.
      EXPECT_EQ(p, buffer.data() + (c.address - range.base()));
      MmUnmapLockedPages(m);
      MmUnlockPages(m);
      EXPECT_EQ(MmGetSystemAddressForMdl(m), nullptr);
    } else {
      EXPECT_EQ(p, nullptr);
    }
    IoFreeMdl(m);
  }
  EXPECT_EQ(IoAllocateMdl(range.base(), 0), nullptr);
  // The address is saved before the range is withdrawn, to show that the same number can no longer
  // be locked.
  const std::uint32_t gone = range.base();
  range.reset();
  Mdl* m = IoAllocateMdl(gone, 16);
  EXPECT_FALSE(MmProbeAndLockPages(m, false));
  IoFreeMdl(m);
}

}  // namespace
}  // namespace nt
