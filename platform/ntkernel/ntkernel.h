#pragma once
// The kernel side of the simulated NT kernel that the kernel-mode drivers run on: driver objects
// loaded by bare name, named device objects with extensions, symbolic links and attachment,
// requests (IRPs) with stack locations, completion routines and pending, memory descriptor lists
// over platform/core's record address ranges, pool with injectable failure, system threads,
// dispatcher objects (events, semaphores, mutexes) with timed waits, the tick count on the
// replaceable clock, and the registry under "\REGISTRY\Machine\".
//
// One kernel per process. Object names compare without regard to case, as on NT. Requests and
// SRBs that stay inside the kernel are native structures; records that programs see keep their
// bytes (their address fields hold handles, platform/core/handle_table.h).
//
// Any thread may call any function; a driver's dispatch routines run in the caller's thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"

namespace nt {

using NTSTATUS = std::int32_t;
inline constexpr NTSTATUS status(std::uint32_t v) { return static_cast<NTSTATUS>(v); }
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = status(0xC0000001);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = status(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = status(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = status(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = status(0xC0000016);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = status(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = status(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = status(0xC0000035);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = status(0xC000009A);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = status(0xC0000185);
inline constexpr NTSTATUS STATUS_DLL_NOT_FOUND = status(0xC0000135);
inline constexpr NTSTATUS STATUS_PROCEDURE_NOT_FOUND = status(0xC000007A);
inline constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }

inline constexpr std::uint8_t IRP_MJ_CREATE = 0x00, IRP_MJ_CLOSE = 0x02, IRP_MJ_READ = 0x03, IRP_MJ_WRITE = 0x04,
                              IRP_MJ_DEVICE_CONTROL = 0x0E, IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F, IRP_MJ_SCSI = 0x0F,
                              IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

inline constexpr std::uint32_t FILE_DEVICE_CD_ROM = 0x02, FILE_DEVICE_CONTROLLER = 0x04, FILE_DEVICE_SCSI = 0x1B;
inline constexpr std::uint32_t METHOD_BUFFERED = 0, METHOD_IN_DIRECT = 1, METHOD_OUT_DIRECT = 2, METHOD_NEITHER = 3;
inline constexpr std::uint32_t ctlCode(std::uint32_t type, std::uint32_t function, std::uint32_t method,
                                       std::uint32_t access) {
  return type << 16 | access << 14 | function << 2 | method;
}

struct DeviceObject;
struct DriverObject;
struct Irp;
struct Mdl;

using DriverDispatch = NTSTATUS (*)(DeviceObject*, Irp*);
using DriverUnload = void (*)(DriverObject*);
using CompletionRoutine = NTSTATUS (*)(DeviceObject*, Irp*, void* context);
// A driver library's entry point, found by name ("DriverEntry").
using DriverEntryFn = NTSTATUS (*)(DriverObject*, const char* registryPath);

struct DriverObject {
  std::string name;  // "\Driver\NAME"
  DriverDispatch majorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  DriverUnload driverUnload = nullptr;
  std::vector<DeviceObject*> devices;  // created and not yet deleted, oldest first
};

inline constexpr std::uint32_t DO_BUFFERED_IO = 0x04, DO_DIRECT_IO = 0x10, DO_DEVICE_INITIALIZING = 0x80;

struct DeviceObject {
  DriverObject* driverObject = nullptr;
  std::string name;  // "" for an unnamed device
  std::uint32_t deviceType = 0;
  std::uint32_t flags = 0;
  std::int8_t stackSize = 1;
  DeviceObject* attachedDevice = nullptr;  // the device attached over this one
  DeviceObject* lowerDevice = nullptr;     // the device this one is attached to
  void* deviceExtension = nullptr;         // zero-filled, 16-byte aligned
  std::uint32_t extensionSize = 0;
};

struct IoStatusBlock {
  NTSTATUS status = STATUS_SUCCESS;
  std::uintptr_t information = 0;
};

struct ScsiRequestBlock;  // platform/ntkernel/scsiport.h

inline constexpr std::uint8_t SL_PENDING_RETURNED = 0x01, SL_INVOKE_ON_CANCEL = 0x20, SL_INVOKE_ON_SUCCESS = 0x40,
                              SL_INVOKE_ON_ERROR = 0x80;

struct IoStackLocation {
  std::uint8_t majorFunction = 0;
  std::uint8_t minorFunction = 0;
  std::uint8_t flags = 0;
  std::uint8_t control = 0;
  struct {
    std::uint32_t outputBufferLength = 0, inputBufferLength = 0, ioControlCode = 0;
    void* type3InputBuffer = nullptr;
  } deviceIoControl;
  struct {
    std::uint32_t length = 0;
    std::uint64_t byteOffset = 0;
  } read;
  struct {
    ScsiRequestBlock* srb = nullptr;
  } scsi;
  DeviceObject* deviceObject = nullptr;
  CompletionRoutine completionRoutine = nullptr;
  void* context = nullptr;
};

struct Irp {
  std::vector<IoStackLocation> stack;  // location k is stack[k - 1]; the current one runs down
  int currentLocation = 0;
  IoStatusBlock ioStatus;
  void* systemBuffer = nullptr;  // buffered I/O
  void* userBuffer = nullptr;    // method neither, reads
  Mdl* mdlAddress = nullptr;
  bool pendingReturned = false;
  // Filled by the builders below: where completion copies the outcome and what it signals.
  IoStatusBlock* userIosb = nullptr;
  platform::Event* userEvent = nullptr;
  bool freeOnCompletion = false;  // built requests are freed once completed
  void* copyBackTo = nullptr;     // buffered output goes back here on completion
  std::uint32_t copyBackLength = 0;
  bool ownsSystemBuffer = false;
};

inline IoStackLocation* IoGetCurrentIrpStackLocation(Irp* irp) { return &irp->stack[irp->currentLocation - 1]; }
inline IoStackLocation* IoGetNextIrpStackLocation(Irp* irp) { return &irp->stack[irp->currentLocation - 2]; }
inline void IoSkipCurrentIrpStackLocation(Irp* irp) { ++irp->currentLocation; }
void IoCopyCurrentIrpStackLocationToNext(Irp* irp);
void IoSetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess, bool onError,
                            bool onCancel);
inline void IoMarkIrpPending(Irp* irp) { IoGetCurrentIrpStackLocation(irp)->control |= SL_PENDING_RETURNED; }

// Drivers. A driver library is loaded by bare name from the installation's library folder; its
// DriverEntry runs with "\REGISTRY\Machine\SYSTEM\CurrentControlSet\Services\NAME". Drivers are
// unloaded (their unload routine, then the library) in reverse order at process exit.
NTSTATUS loadDriver(const std::string& bareName, DriverObject** out = nullptr);
// What the latest load of the library `bareName` answered (loadDriver, or the start when a
// program first opens one of its links): STATUS_SUCCESS, STATUS_DLL_NOT_FOUND or
// STATUS_PROCEDURE_NOT_FOUND when the library could not be used, or the failure its DriverEntry
// returned (STATUS_NO_SUCH_DEVICE: it found no device to serve). STATUS_OBJECT_NAME_NOT_FOUND when
// no load of that name was tried in this process.
NTSTATUS lastLoadStatus(std::string_view bareName);
// A driver built into the process (the SCSI port, the class driver, test drivers).
NTSTATUS createDriver(const std::string& name, DriverEntryFn entry, DriverObject** out = nullptr);
// Runs the unload routine, deletes what devices remain, and forgets the driver.
void unloadDriver(DriverObject* driver);
DriverObject* findDriver(std::string_view name);
// Unloads the drivers loaded from libraries, newest first: the filters a program's first open
// started (cdromkern, cdrkern) sit over devices of the storage stack and go before it does.
void unloadLibraryDrivers();

// Devices.
NTSTATUS IoCreateDevice(DriverObject* driver, std::uint32_t extensionSize, std::string_view name,
                        std::uint32_t deviceType, std::uint32_t characteristics, bool exclusive, DeviceObject** out);
void IoDeleteDevice(DeviceObject* device);
// Gives a device a second name ("\Device\ScsiPort0" beside "\Device\Portkern0").
NTSTATUS addDeviceAlias(DeviceObject* device, std::string_view name);
DeviceObject* findDevice(std::string_view name);  // by name or alias; nullptr when none
// The top of the named device's stack.
NTSTATUS IoGetDeviceObjectPointer(std::string_view name, DeviceObject** out);
// Attaches `source` over the top of the stack of the device named `target`.
NTSTATUS IoAttachDevice(DeviceObject* source, std::string_view target, DeviceObject** attachedTo);
DeviceObject* IoAttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target);
void IoDetachDevice(DeviceObject* lower);
// "\DosDevices\NAME" -> device name. A link is also the user-mode door's "\\.\NAME": control
// codes sent there reach the device as buffered device-control requests.
NTSTATUS IoCreateSymbolicLink(std::string_view link, std::string_view deviceName);
NTSTATUS IoDeleteSymbolicLink(std::string_view link);
std::string resolveSymbolicLink(std::string_view link);  // "" when none

// Requests.
Irp* IoAllocateIrp(int stackSize);
void IoFreeIrp(Irp* irp);
NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp);
void IoCompleteRequest(Irp* irp);
// A device-control request (internal or not) with the caller's event and status block. Method
// buffered copies the input into a system buffer and the output back at completion; method
// neither hands the two buffers over as they are.
Irp* IoBuildDeviceIoControlRequest(std::uint32_t code, DeviceObject* device, void* in, std::uint32_t inLength,
                                   void* out, std::uint32_t outLength, bool internal, platform::Event* event,
                                   IoStatusBlock* iosb);
// A read of `length` bytes at `offset` into `buffer`.
Irp* IoBuildSynchronousFsdRequest(std::uint8_t major, DeviceObject* device, void* buffer, std::uint32_t length,
                                  std::uint64_t offset, platform::Event* event, IoStatusBlock* iosb);
// Sends a built request and waits for it; the outcome's status.
NTSTATUS callAndWait(DeviceObject* device, Irp* irp, platform::Event& event, IoStatusBlock& iosb);
// Sends a buffered device control to the top of the named device's stack and waits.
NTSTATUS deviceControl(std::string_view name, std::uint32_t code, void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength, std::uintptr_t* returned = nullptr);

// Pool. A failure hook makes allocations fail (it gets the size); outstanding counts what is not
// yet freed.
enum class PoolType { nonPaged, paged };
void* ExAllocatePool(PoolType type, std::size_t size);
void ExFreePool(void* p);
void setPoolFailure(std::function<bool(std::size_t size)> fail);
std::size_t poolOutstanding();

// Memory descriptor lists over record addresses: an address that is not a registered range of at
// least the length cannot be locked.
struct Mdl {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint8_t* system = nullptr;  // set by MmProbeAndLockPages
  bool locked = false;
  bool mapped = false;
};
Mdl* IoAllocateMdl(std::uint32_t address, std::uint32_t length);
void IoFreeMdl(Mdl* mdl);
bool MmProbeAndLockPages(Mdl* mdl, bool forWrite);  // false where NT would raise
void MmUnlockPages(Mdl* mdl);
std::uint8_t* MmGetSystemAddressForMdl(Mdl* mdl);  // nullptr unless locked
void MmUnmapLockedPages(Mdl* mdl);

// Dispatcher objects. Time-outs are NT's: nullptr waits for ever, a negative value is relative in
// 100 ns units, 0 only tests.
class KEvent {
 public:
  enum Type { notification, synchronization };
  explicit KEvent(Type type = notification, bool state = false)
      : ev_(type == notification ? platform::Event::Reset::manual : platform::Event::Reset::automatic, state) {}
  void set() { ev_.Set(); }
  void clear() { ev_.ResetEvent(); }
  bool readState() const { return ev_.IsSet(); }
  platform::Event& event() { return ev_; }

 private:
  platform::Event ev_;
};

class KSemaphore {
 public:
  KSemaphore(std::uint32_t count, std::uint32_t limit) : s_(count, limit) {}
  // False when the limit would be passed.
  bool release(std::uint32_t adjustment = 1) { return s_.Release(adjustment); }
  std::uint32_t readState() const { return s_.Count(); }
  platform::Semaphore& semaphore() { return s_; }

 private:
  platform::Semaphore s_;
};

// Owned by one thread at a time, which may take it again; released as often as taken.
class KMutex {
 public:
  bool tryAcquire();
  bool acquireUntil(std::uint64_t deadlineMs);  // on the kernel clock
  void release();
  bool ownedByCaller() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int depth_ = 0;
};

class SystemThread;
NTSTATUS KeWaitForSingleObject(KEvent& o, const std::int64_t* timeout = nullptr);
NTSTATUS KeWaitForSingleObject(KSemaphore& o, const std::int64_t* timeout = nullptr);
NTSTATUS KeWaitForSingleObject(KMutex& o, const std::int64_t* timeout = nullptr);
NTSTATUS KeWaitForSingleObject(SystemThread& o, const std::int64_t* timeout = nullptr);
inline void KeReleaseMutex(KMutex& m) { m.release(); }
// Waits for any (the index of the signalled object) or all (0) of several events and semaphores;
// STATUS_TIMEOUT, or STATUS_INVALID_PARAMETER for a bad list.
NTSTATUS KeWaitForMultipleObjects(std::span<platform::Waitable* const> objects, bool waitAll,
                                  const std::int64_t* timeout = nullptr);

// System threads: std::thread underneath, at real-time priority where the system allows it and
// at normal priority otherwise. The thread object is signalled when the body returns.
inline constexpr int LOW_REALTIME_PRIORITY = 16;
class SystemThread {
 public:
  SystemThread(std::function<void()> body, int priority);
  ~SystemThread();  // joins
  SystemThread(const SystemThread&) = delete;
  SystemThread& operator=(const SystemThread&) = delete;
  bool realTime() const { return realTime_.load(); }  // the system gave it real-time scheduling
  int priority() const { return priority_; }
  platform::Event& done() { return done_; }

 private:
  platform::Event done_{platform::Event::Reset::manual};
  std::atomic<bool> realTime_{false};
  int priority_;
  std::thread t_;
};
std::unique_ptr<SystemThread> PsCreateSystemThread(std::function<void()> body, int priority = LOW_REALTIME_PRIORITY);

// Time: ticks of KeQueryTimeIncrement() 100 ns units on the process clock (platform::Clock).
std::uint64_t KeQueryTickCount();
std::uint32_t KeQueryTimeIncrement();
std::uint64_t tickMs();                                  // tick count x increment / 10000
NTSTATUS KeDelayExecutionThread(std::int64_t interval);  // relative (negative) 100 ns units

// Registry: "\REGISTRY\Machine\PATH" is PATH under HKEY_LOCAL_MACHINE. Other roots are refused.
bool mapRegistryPath(std::string_view ntPath, platform::Hive& hive, std::string& path);
NTSTATUS ZwOpenKey(std::string_view ntPath, platform::RegKey& out);
NTSTATUS ZwCreateKey(std::string_view ntPath, platform::RegKey& out);

}  // namespace nt
