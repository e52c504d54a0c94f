/*
 * Runs an NT-style kernel inside the process: a single Kernel object holds drivers, devices,
 * names, links and pool state behind one non-recursive mutex, and drivers' entry, unload, dispatch
 * and completion routines are called with that mutex released. A control code sent to a link's
 * door passes through LinkDoor to deviceControl, which finds the top of the device's stack, builds
 * a request and sends it with IoCallDriver. The caller then sleeps until IoCompleteRequest has
 * climbed the stack, copied the results back and set the event. Timed waits and delays convert
 * NT's 100 ns units to milliseconds first.
 */
#include "platform/ntkernel/ntkernel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/ntkernel/ntdoor.h"

namespace nt {

namespace {

std::string folded(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, and plain char may be signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool startsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && folded(s.substr(0, prefix.size())) == folded(prefix);
}

// The object is held by pointer, so a DriverObject* given out stays valid while the vector of
// drivers grows or moves its elements.
struct LoadedDriver {
  std::unique_ptr<DriverObject> object;
  std::shared_ptr<platform::DynamicLibrary> library;  // null for built-in drivers
};

// A device link's door: a control code becomes a buffered device-control request.
class LinkDoor : public ntdoor::Device {
 public:
  // Holds the device's name, not a pointer, so each control call looks the device up again and
  // reaches whatever is on top of its stack at that moment.
  explicit LinkDoor(std::string deviceName) : name_(std::move(deviceName)) {}
  bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
               std::uint32_t& returned) override {
    std::uintptr_t got = 0;
    // One buffer serves as input and output. That works because a buffered request copies the
    // input into a system buffer before the driver runs and writes the output back only at
    // completion.
    const NTSTATUS s = deviceControl(name_, code, buffer, inLength, buffer, outLength, &got);
    // A driver may report more bytes than the caller has room for; the count is capped to match
    // what was copied. With 64 reported and outLength 16, returned is 16. If the device isn't
    // found, got keeps its 0.
    returned = static_cast<std::uint32_t>(std::min<std::uintptr_t>(got, outLength));
    return NT_SUCCESS(s);
  }

 private:
  std::string name_;
};

// Owns a device and its extension. The kernel's map keeps it by pointer and is keyed by the
// address of the object inside, so that address must not change while the device exists. The names
// are stored folded, exactly as they are keyed in Kernel::names, so that deletion can erase the
// main name and each alias.
struct DeviceStorage {
  DeviceObject object;
  std::vector<std::string> names;
  std::unique_ptr<std::max_align_t[]> extension;
};

class Kernel {
 public:
  static Kernel& get() {
    static Kernel k;
    return k;
  }
  ~Kernel() {
    // Drivers go in reverse order of loading; their libraries only after their unload routines.
    std::vector<LoadedDriver> drivers;
    {
      // The list is swapped out and the lock dropped, since unload routines and IoDeleteDevice
      // take the same mutex themselves.
      std::scoped_lock l(m);
      drivers.swap(this->drivers);
    }
    for (auto it = drivers.rbegin(); it != drivers.rend(); ++it) unloadObject(it->object.get());
    while (!drivers.empty()) drivers.pop_back();
    retired.clear();
  }

  // Call without holding m. The unload routine may be null or may leave devices behind; the loop
  // removes those, newest first, and ends because IoDeleteDevice takes each one off d->devices.
  void unloadObject(DriverObject* d) {
    if (d->driverUnload) d->driverUnload(d);
    while (!d->devices.empty()) IoDeleteDevice(d->devices.back());
  }

  // Guards the containers and the failure hook below; poolOutstanding is atomic and changes
  // outside it. Locking it twice in one thread is undefined, so functions here that call each
  // other must release it first.
  std::mutex m;
  std::vector<LoadedDriver> drivers;
  // Libraries of drivers unloaded before the kernel goes: the unload may have been called from the
  // library's own code (its exit handler), which must not be unmapped under it.
  std::vector<std::shared_ptr<platform::DynamicLibrary>> retired;
  std::map<std::string, DeviceObject*> names;  // folded name -> device
  std::map<std::string, std::string> links;    // folded link -> device name
  std::map<DeviceObject*, std::unique_ptr<DeviceStorage>> devices;
  std::map<std::string, NTSTATUS> loadStatus;  // library's bare name -> the latest load's answer
  std::function<bool(std::size_t)> poolFailure;
  std::atomic<std::size_t> poolOutstanding{0};

 private:
  Kernel() { platform::HandleTable::process(); }  // built first, so it outlives the drivers
};

// Converts a relative NT timeout to milliseconds, rounding up so that a short wait doesn't become
// no wait: -1 gives 1, and -15000 (1.5 ms) gives 24999 / 10000 = 2. Zero and positive values give
// 0, which means no waiting.
std::uint64_t relativeMs(std::int64_t timeout) {
  if (timeout >= 0) return 0;
  return static_cast<std::uint64_t>(-timeout + 9999) / 10000;
}

// Turns the timeout into a fixed point on the clock, so a wait that wakes and sleeps again doesn't
// start its time afresh. A null pointer means no deadline; a timeout of 0 gives the present tick.
std::uint64_t deadlineFor(const std::int64_t* timeout) {
  if (!timeout) return platform::Clock::kNoDeadline;
  return platform::Clock::current().tickMs() + relativeMs(*timeout);
}

NTSTATUS waitOn(platform::Waitable& w, const std::int64_t* timeout) {
  return w.WaitUntil(deadlineFor(timeout)) ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

}  // namespace

// ---- drivers ----

NTSTATUS createDriver(const std::string& name, DriverEntryFn entry, DriverObject** out) {
  Kernel& k = Kernel::get();
  auto object = std::make_unique<DriverObject>();
  // findDriver compares against this full name, so its callers must pass the "\Driver\" prefix
  // too.
  object->name = "\\Driver\\" + name;
  DriverObject* d = object.get();
  const std::string registryPath = "\\REGISTRY\\Machine\\SYSTEM\\CurrentControlSet\\Services\\" + name;
  // The entry routine runs before the driver is listed and without the lock, because it will
  // usually call IoCreateDevice. The path string lives only for this call, so a driver that needs
  // it later must copy it.
  const NTSTATUS s = entry(d, registryPath.c_str());
  // A failed entry gets no unload call. Its devices are deleted here, while the driver object they
  // point to still exists; the object itself goes on return.
  if (!NT_SUCCESS(s)) {
    while (!d->devices.empty()) IoDeleteDevice(d->devices.back());
    return s;
  }
  {
    std::scoped_lock l(k.m);
    k.drivers.push_back({std::move(object), nullptr});
  }
  if (out) *out = d;
  return s;
}

namespace {

// Hands the status back so that a failing load can record and return it in one statement. It takes
// the lock itself, so the caller must not hold it. A later load of the same name overwrites the
// earlier answer.
NTSTATUS rememberLoad(const std::string& bareName, NTSTATUS s) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  k.loadStatus[bareName] = s;
  return s;
}

}  // namespace

// Loads the library, finds DriverEntry and lets createDriver run it. Until the library is stored
// with the driver below, the local lib is what keeps the driver's code mapped; if the entry fails,
// that reference is dropped only after createDriver has deleted the devices.
NTSTATUS loadDriver(const std::string& bareName, DriverObject** out) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  if (!platform::DynamicLibrary::load(bareName, lib)) return rememberLoad(bareName, STATUS_DLL_NOT_FOUND);
  auto entry = lib->function<DriverEntryFn>("DriverEntry");
  if (!entry) return rememberLoad(bareName, STATUS_PROCEDURE_NOT_FOUND);
  DriverObject* d = nullptr;
  const NTSTATUS s = createDriver(bareName, entry, &d);
  rememberLoad(bareName, s);
  if (!NT_SUCCESS(s)) return s;
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  // createDriver listed the driver with a null library, as it does for built-in ones. Filling it
  // in here is what makes unloadLibraryDrivers pick this driver up.
  for (LoadedDriver& ld : k.drivers)
    if (ld.object.get() == d) ld.library = lib;
  if (out) *out = d;
  return s;
}

// The name is looked up just as it was passed to loadDriver, without the case folding used for
// object names.
NTSTATUS lastLoadStatus(std::string_view bareName) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  const auto it = k.loadStatus.find(std::string(bareName));
  return it == k.loadStatus.end() ? STATUS_OBJECT_NAME_NOT_FOUND : it->second;
}

void unloadDriver(DriverObject* driver) {
  Kernel& k = Kernel::get();
  LoadedDriver taken;
  {
    std::scoped_lock l(k.m);
    auto it = std::find_if(k.drivers.begin(), k.drivers.end(),
                           [&](const LoadedDriver& d) { return d.object.get() == driver; });
    // A driver that is unknown or already unloaded is ignored. Taking the entry out of the list
    // under the lock means that, of two threads unloading the same driver, only one runs its
    // unload routine.
    if (it == k.drivers.end()) return;
    taken = std::move(*it);
    k.drivers.erase(it);
  }
  // The driver object is still owned by taken here, so it outlives its unload routine and is
  // destroyed when this function returns.
  k.unloadObject(taken.object.get());
  if (taken.library) {
    std::scoped_lock l(k.m);
    k.retired.push_back(std::move(taken.library));
  }
}

// The list is searched afresh each round because unloadDriver needs the lock and changes the list.
// Entries are in load order, so the last match is the newest: with built-in A, then library
// drivers B and C, it unloads C, then B, and leaves A.
void unloadLibraryDrivers() {
  Kernel& k = Kernel::get();
  while (true) {
    DriverObject* newest = nullptr;
    {
      std::scoped_lock l(k.m);
      for (const LoadedDriver& d : k.drivers)
        if (d.library) newest = d.object.get();
    }
    if (!newest) return;
    unloadDriver(newest);
  }
}

// The pointer returned is not owned by the caller and is good only until that driver is unloaded.
DriverObject* findDriver(std::string_view name) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  for (LoadedDriver& d : k.drivers)
    if (folded(d.object->name) == folded(name)) return d.object.get();
  return nullptr;
}

namespace {

// Drivers the kernel starts when a program first opens one of their links.
void startOnDemand(const std::string& link) {
  static const char* const kOnDemand[] = {"cdromkern", "cdrkern"};
  // The loader's lock, not one of our own: a library's initialiser opening a link runs under it.
  std::lock_guard l(platform::DynamicLibrary::loaderLock());
  // The link need only begin with the driver's name, so "cdromkern0" starts cdromkern; the match
  // is case-sensitive. The loader's lock covers both the check and the load, so two threads can't
  // both find the driver absent and load it twice. A failed load leaves no driver listed, so the
  // next matching call tries again.
  for (const char* bare : kOnDemand)
    if (link.rfind(bare, 0) == 0 && !findDriver(std::string("\\Driver\\") + bare)) loadDriver(bare);
}

// The comma expression registers the starter during static initialisation; the constant exists
// only to give that call a place to run.
const bool kStarterInstalled = (ntdoor::setLinkStarter(startOnDemand), true);

}  // namespace

// ---- devices ----

NTSTATUS IoCreateDevice(DriverObject* driver, std::uint32_t extensionSize, std::string_view name,
                        std::uint32_t deviceType, std::uint32_t, bool, DeviceObject** out) {
  if (!driver || !out) return STATUS_INVALID_PARAMETER;
  Kernel& k = Kernel::get();
  // The storage stays local until the name has been accepted, so a collision frees the device and
  // its extension on return.
  auto st = std::make_unique<DeviceStorage>();
  // Rounds the size up to whole max_align_t cells, which gives the extension its alignment. With
  // 32-byte cells, 40 bytes need (40 + 31) / 32 = 2 cells. A size of 0 gives no cells and a null
  // deviceExtension.
  const std::size_t cells = (extensionSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  if (cells) {
    st->extension = std::make_unique<std::max_align_t[]>(cells);
    std::memset(st->extension.get(), 0, cells * sizeof(std::max_align_t));
  }
  DeviceObject& d = st->object;
  d.driverObject = driver;
  d.name = std::string(name);
  d.deviceType = deviceType;
  d.flags = DO_DEVICE_INITIALIZING;
  d.deviceExtension = cells ? st->extension.get() : nullptr;
  d.extensionSize = extensionSize;
  {
    std::scoped_lock l(k.m);
    // An unnamed device skips the name table: findDevice can't reach it unless addDeviceAlias
    // gives it a name, but it is still owned by the devices map and listed with its driver.
    if (!name.empty()) {
      if (k.names.count(folded(name))) return STATUS_OBJECT_NAME_COLLISION;
      k.names[folded(name)] = &d;
      st->names.push_back(folded(name));
    }
    driver->devices.push_back(&d);
    k.devices[&d] = std::move(st);
  }
  *out = &d;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(DeviceObject* device) {
  if (!device) return;
  Kernel& k = Kernel::get();
  // Declared before the lock so that it is destroyed after the lock is released. It also keeps the
  // device alive while its names and its place in the driver's list are removed below.
  std::unique_ptr<DeviceStorage> st;
  std::scoped_lock l(k.m);
  auto it = k.devices.find(device);
  // A pointer that isn't in the map is ignored without being dereferenced, so deleting a device a
  // second time does nothing.
  if (it == k.devices.end()) return;
  st = std::move(it->second);
  k.devices.erase(it);
  for (const std::string& n : st->names) k.names.erase(n);
  auto& list = device->driverObject->devices;
  list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

NTSTATUS addDeviceAlias(DeviceObject* device, std::string_view name) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  if (k.names.count(folded(name))) return STATUS_OBJECT_NAME_COLLISION;
  auto it = k.devices.find(device);
  if (it == k.devices.end()) return STATUS_INVALID_PARAMETER;
  k.names[folded(name)] = device;
  // Recorded with the device so that IoDeleteDevice erases the alias along with the main name.
  it->second->names.push_back(folded(name));
  return STATUS_SUCCESS;
}

DeviceObject* findDevice(std::string_view name) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  auto it = k.names.find(folded(name));
  return it == k.names.end() ? nullptr : it->second;
}

NTSTATUS IoGetDeviceObjectPointer(std::string_view name, DeviceObject** out) {
  // findDevice takes and releases the lock by itself, so it has to run before the lock below is
  // taken.
  DeviceObject* d = findDevice(name);
  if (!d) return STATUS_OBJECT_NAME_NOT_FOUND;
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  while (d->attachedDevice) d = d->attachedDevice;
  *out = d;
  return STATUS_SUCCESS;
}

// Climbs to the top of the target's stack, puts source there and returns the device it landed on,
// which may not be the one passed in. That is the device to send requests down to and to pass to
// IoDetachDevice.
DeviceObject* IoAttachDeviceToDeviceStack(DeviceObject* source, DeviceObject* target) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  while (target->attachedDevice) target = target->attachedDevice;
  target->attachedDevice = source;
  source->lowerDevice = target;
  // A request needs one stack location for each device it passes through, so the new top needs one
  // more than the device below: over a device with stackSize 1 it becomes 2. The request builders
  // size their requests from this value.
  source->stackSize = static_cast<std::int8_t>(target->stackSize + 1);
  return target;
}

NTSTATUS IoAttachDevice(DeviceObject* source, std::string_view target, DeviceObject** attachedTo) {
  DeviceObject* t = findDevice(target);
  if (!t) return STATUS_OBJECT_NAME_NOT_FOUND;
  *attachedTo = IoAttachDeviceToDeviceStack(source, t);
  return STATUS_SUCCESS;
}

// Takes the lower device of the pair, not the one being removed. Both pointers are cleared
// together; with nothing attached, the call does nothing.
void IoDetachDevice(DeviceObject* lower) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  if (DeviceObject* upper = lower->attachedDevice) {
    upper->lowerDevice = nullptr;
    lower->attachedDevice = nullptr;
  }
}

// The device name is stored without checking that such a device exists; it is looked up when a
// control code arrives.
NTSTATUS IoCreateSymbolicLink(std::string_view link, std::string_view deviceName) {
  Kernel& k = Kernel::get();
  std::string doorName;
  {
    std::scoped_lock l(k.m);
    if (k.links.count(folded(link))) return STATUS_OBJECT_NAME_COLLISION;
    k.links[folded(link)] = std::string(deviceName);
  }
  static constexpr std::string_view kDos = "\\DosDevices\\";
  // Only links under "\DosDevices\" get a door, named by the rest: "\DosDevices\cdromkern0" opens
  // as "cdromkern0". The door is registered after the lock is released.
  if (startsWithFolded(link, kDos)) {
    doorName = std::string(link.substr(kDos.size()));
    ntdoor::registerDevice(doorName, std::make_shared<LinkDoor>(std::string(deviceName)));
  }
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(std::string_view link) {
  Kernel& k = Kernel::get();
  {
    std::scoped_lock l(k.m);
    // A link that was never recorded stops here, so its door isn't touched.
    if (!k.links.erase(folded(link))) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  static constexpr std::string_view kDos = "\\DosDevices\\";
  if (startsWithFolded(link, kDos)) ntdoor::unregisterDevice(std::string(link.substr(kDos.size())));
  return STATUS_SUCCESS;
}

std::string resolveSymbolicLink(std::string_view link) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  auto it = k.links.find(folded(link));
  return it == k.links.end() ? std::string() : it->second;
}

// ---- requests ----

void IoCopyCurrentIrpStackLocationToNext(Irp* irp) {
  IoStackLocation* cur = IoGetCurrentIrpStackLocation(irp);
  IoStackLocation* next = IoGetNextIrpStackLocation(irp);
  *next = *cur;
  next->completionRoutine = nullptr;
  next->context = nullptr;
  next->control = 0;
}

// The routine goes into the next lower location, not the caller's own, so it runs when the driver
// below completes the request. Call it after IoCopyCurrentIrpStackLocationToNext, which clears
// these fields.
void IoSetCompletionRoutine(Irp* irp, CompletionRoutine routine, void* context, bool onSuccess, bool onError,
                            bool onCancel) {
  IoStackLocation* next = IoGetNextIrpStackLocation(irp);
  next->completionRoutine = routine;
  next->context = context;
  next->control = static_cast<std::uint8_t>((onSuccess ? SL_INVOKE_ON_SUCCESS : 0) |
                                            (onError ? SL_INVOKE_ON_ERROR : 0) | (onCancel ? SL_INVOKE_ON_CANCEL : 0));
}

Irp* IoAllocateIrp(int stackSize) {
  if (stackSize < 1) return nullptr;
  auto* irp = new Irp;
  irp->stack.resize(static_cast<std::size_t>(stackSize));
  // One past the last location, meaning no driver holds the request yet. With stackSize 2 this is
  // 3, so the sender fills location 2, and IoCallDriver makes that one current.
  irp->currentLocation = stackSize + 1;
  return irp;
}

void IoFreeIrp(Irp* irp) {
  if (!irp) return;
  // Only a system buffer taken from the pool is freed; in the other transfer methods systemBuffer
  // points at the caller's own memory.
  if (irp->ownsSystemBuffer) ExFreePool(irp->systemBuffer);
  delete irp;
}

NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp) {
  if (irp->currentLocation <= 1) return STATUS_INVALID_PARAMETER;  // no stack location left
  // Moves the request down one location, so what the caller wrote as the next location becomes the
  // current one for the driver called. A request of two locations goes 3, 2, 1, and a further call
  // is refused above.
  --irp->currentLocation;
  IoStackLocation* loc = IoGetCurrentIrpStackLocation(irp);
  loc->deviceObject = device;
  DriverDispatch fn = device->driverObject->majorFunction[loc->majorFunction];
  // With no handler, the request is completed here, so completion routines still run and a waiting
  // sender is still woken.
  if (!fn) {
    irp->ioStatus.status = STATUS_INVALID_DEVICE_REQUEST;
    irp->ioStatus.information = 0;
    IoCompleteRequest(irp);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return fn(device, irp);
}

// Climbs from the current location to the top, running the completion routines on the way, then
// hands the outcome to the request's sender. A built request is freed here, so the driver must not
// touch it after this call.
void IoCompleteRequest(Irp* irp) {
  const int n = static_cast<int>(irp->stack.size());
  while (irp->currentLocation <= n) {
    IoStackLocation& loc = *IoGetCurrentIrpStackLocation(irp);
    irp->pendingReturned = loc.control & SL_PENDING_RETURNED;
    ++irp->currentLocation;
    // The routine in a location was set by the driver one level up, so it gets that driver's
    // device. At the top there is no such level, and a routine set by the request's creator gets a
    // null device.
    DeviceObject* upper = irp->currentLocation <= n ? IoGetCurrentIrpStackLocation(irp)->deviceObject : nullptr;
    // Read again at each level, because a completion routine may have changed the status.
    const bool ok = NT_SUCCESS(irp->ioStatus.status);
    if (loc.completionRoutine &&
        ((ok && (loc.control & SL_INVOKE_ON_SUCCESS)) || (!ok && (loc.control & SL_INVOKE_ON_ERROR)))) {
      // The routine has taken the request back and may even have freed it, so nothing in it may be
      // read after this. Its owner can call IoCompleteRequest again later, and the climb goes on
      // from the level already reached.
      if (loc.completionRoutine(upper, irp, loc.context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->pendingReturned && irp->currentLocation <= n) {
      // Carries the pending mark up a level when no routine ran. A routine that does run has to
      // mark the request itself if the mark is to go further.
      IoMarkIrpPending(irp);
    }
  }
  if (irp->copyBackTo && irp->systemBuffer) {
    // The driver's byte count is capped at the caller's output length: information 100 with an
    // 80-byte buffer copies 80.
    const std::size_t len = std::min<std::uintptr_t>(irp->ioStatus.information, irp->copyBackLength);
    std::memmove(irp->copyBackTo, irp->systemBuffer, len);
  }
  if (irp->userIosb) *irp->userIosb = irp->ioStatus;
  // The event pointer is saved before the request is freed, and signalling comes last. Once woken,
  // the waiter may return and take its status block and event with it, so no write may follow.
  platform::Event* ev = irp->userEvent;
  if (irp->freeOnCompletion) IoFreeIrp(irp);
  if (ev) ev->Set();
}

Irp* IoBuildDeviceIoControlRequest(std::uint32_t code, DeviceObject* device, void* in, std::uint32_t inLength,
                                   void* out, std::uint32_t outLength, bool internal, platform::Event* event,
                                   IoStatusBlock* iosb) {
  Irp* irp = IoAllocateIrp(device->stackSize);
  if (!irp) return nullptr;
  IoStackLocation* next = IoGetNextIrpStackLocation(irp);
  next->majorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->deviceIoControl.ioControlCode = code;
  next->deviceIoControl.inputBufferLength = inLength;
  next->deviceIoControl.outputBufferLength = outLength;
  // The low two bits of a control code hold its transfer method, as ctlCode builds them. Buffered
  // requests get a system buffer of their own; every other method takes the branch below and
  // passes the caller's pointers through.
  if ((code & 3) == METHOD_BUFFERED) {
    // Input and output share the one buffer, so it takes the larger size: 8 bytes in and 32 out
    // need 32. It is zeroed first, so the part beyond the input doesn't hold old heap contents.
    const std::uint32_t size = std::max(inLength, outLength);
    if (size) {
      irp->systemBuffer = ExAllocatePool(PoolType::nonPaged, size);
      if (!irp->systemBuffer) {
        IoFreeIrp(irp);
        return nullptr;
      }
      // Set only once the allocation has succeeded; from here on IoFreeIrp returns the buffer to
      // the pool.
      irp->ownsSystemBuffer = true;
      std::memset(irp->systemBuffer, 0, size);
      if (in && inLength) std::memcpy(irp->systemBuffer, in, inLength);
      irp->copyBackTo = out;
      irp->copyBackLength = out ? outLength : 0;
    }
  } else {
    next->deviceIoControl.type3InputBuffer = in;
    irp->userBuffer = out;
    irp->systemBuffer = in;
  }
  irp->userEvent = event;
  irp->userIosb = iosb;
  // Completion frees the request, so whoever sends it must not free it or read it afterwards and
  // gets the result through iosb.
  irp->freeOnCompletion = true;
  return irp;
}

Irp* IoBuildSynchronousFsdRequest(std::uint8_t major, DeviceObject* device, void* buffer, std::uint32_t length,
                                  std::uint64_t offset, platform::Event* event, IoStatusBlock* iosb) {
  Irp* irp = IoAllocateIrp(device->stackSize);
  if (!irp) return nullptr;
  IoStackLocation* next = IoGetNextIrpStackLocation(irp);
  next->majorFunction = major;
  next->read.length = length;
  next->read.byteOffset = offset;
  irp->userBuffer = buffer;
  irp->userEvent = event;
  irp->userIosb = iosb;
  irp->freeOnCompletion = true;
  return irp;
}

NTSTATUS callAndWait(DeviceObject* device, Irp* irp, platform::Event& event, IoStatusBlock& iosb) {
  // The return value can be dropped because completion writes the final status to iosb, and for a
  // pending request it wouldn't be final anyway. The request may already be freed when this
  // returns.
  IoCallDriver(device, irp);
  event.Wait();  // completion always signals, pending or not
  return iosb.status;
}

NTSTATUS deviceControl(std::string_view name, std::uint32_t code, void* in, std::uint32_t inLength, void* out,
                       std::uint32_t outLength, std::uintptr_t* returned) {
  DeviceObject* d = nullptr;
  if (NTSTATUS s = IoGetDeviceObjectPointer(name, &d); !NT_SUCCESS(s)) return s;
  // The event and status block live on this stack frame, which is why the function must not return
  // before completion has signalled.
  platform::Event done(platform::Event::Reset::manual);
  IoStatusBlock iosb;
  Irp* irp = IoBuildDeviceIoControlRequest(code, d, in, inLength, out, outLength, false, &done, &iosb);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  const NTSTATUS s = callAndWait(d, irp, done, iosb);
  if (returned) *returned = iosb.information;
  return s;
}

// ---- pool ----

void* ExAllocatePool(PoolType, std::size_t size) {
  Kernel& k = Kernel::get();
  {
    std::scoped_lock l(k.m);
    // The hook runs with the kernel lock held, so it must not call anything here that takes that
    // lock, ExAllocatePool included.
    if (k.poolFailure && k.poolFailure(size)) return nullptr;
  }
  // malloc(0) may return null, which callers would take for a failed allocation, so an empty
  // request gets one byte.
  void* p = std::malloc(size ? size : 1);
  if (p) ++k.poolOutstanding;
  return p;
}

void ExFreePool(void* p) {
  if (!p) return;
  --Kernel::get().poolOutstanding;
  std::free(p);
}

void setPoolFailure(std::function<bool(std::size_t)> fail) {
  Kernel& k = Kernel::get();
  std::scoped_lock l(k.m);
  k.poolFailure = std::move(fail);
}

std::size_t poolOutstanding() { return Kernel::get().poolOutstanding.load(); }

// ---- memory descriptor lists ----

Mdl* IoAllocateMdl(std::uint32_t address, std::uint32_t length) {
  if (!length) return nullptr;
  auto* m = new Mdl;
  m->address = address;
  m->length = length;
  return m;
}

void IoFreeMdl(Mdl* mdl) { delete mdl; }

bool MmProbeAndLockPages(Mdl* mdl, bool) {
  // A list that is already locked is refused; it has to be unlocked before it can be locked again.
  if (!mdl || mdl->locked) return false;
  std::uint8_t* p = platform::resolveAddress(mdl->address, mdl->length);
  if (!p) return false;
  mdl->system = p;
  mdl->locked = true;
  return true;
}

void MmUnlockPages(Mdl* mdl) {
  if (!mdl) return;
  mdl->locked = false;
  mdl->mapped = false;
  // Unlocking also drops the mapping and the pointer, so MmGetSystemAddressForMdl returns null
  // until the list is locked again.
  mdl->system = nullptr;
}

std::uint8_t* MmGetSystemAddressForMdl(Mdl* mdl) {
  if (!mdl || !mdl->locked) return nullptr;
  mdl->mapped = true;
  return mdl->system;
}

void MmUnmapLockedPages(Mdl* mdl) {
  if (mdl) mdl->mapped = false;
}

// ---- dispatcher objects ----

bool KMutex::tryAcquire() {
  std::scoped_lock l(m_);
  // Only a different owner blocks the call; the thread that holds the mutex just goes one level
  // deeper.
  if (depth_ && owner_ != std::this_thread::get_id()) return false;
  owner_ = std::this_thread::get_id();
  ++depth_;
  return true;
}

bool KMutex::acquireUntil(std::uint64_t deadlineMs) {
  std::unique_lock l(m_);
  for (;;) {
    // Checked before the deadline, so a free mutex is taken even when the deadline has passed.
    // This is what makes a timeout of 0 a plain test.
    if (!depth_ || owner_ == std::this_thread::get_id()) {
      owner_ = std::this_thread::get_id();
      ++depth_;
      return true;
    }
    if (deadlineMs == platform::Clock::kNoDeadline) {
      cv_.wait(l);
    } else {
      if (platform::Clock::current().tickMs() >= deadlineMs) return false;
      // The kernel clock may be a test's manual clock: look at it again soon.
      cv_.wait_for(l, std::chrono::milliseconds(1));
    }
  }
}

void KMutex::release() {
  {
    std::scoped_lock l(m_);
    // A release by a thread that doesn't own the mutex is ignored.
    if (!depth_ || owner_ != std::this_thread::get_id()) return;
    // After two acquires, the first release leaves depth 1 and returns with the mutex still held;
    // only the last one clears the owner and wakes a waiter.
    if (--depth_) return;
    owner_ = {};
  }
  cv_.notify_one();
}

bool KMutex::ownedByCaller() const {
  std::scoped_lock l(m_);
  return depth_ && owner_ == std::this_thread::get_id();
}

NTSTATUS KeWaitForSingleObject(KEvent& o, const std::int64_t* timeout) { return waitOn(o.event(), timeout); }
NTSTATUS KeWaitForSingleObject(KSemaphore& o, const std::int64_t* timeout) { return waitOn(o.semaphore(), timeout); }
NTSTATUS KeWaitForSingleObject(KMutex& o, const std::int64_t* timeout) {
  return o.acquireUntil(deadlineFor(timeout)) ? STATUS_SUCCESS : STATUS_TIMEOUT;
}
NTSTATUS KeWaitForSingleObject(SystemThread& o, const std::int64_t* timeout) { return waitOn(o.done(), timeout); }

NTSTATUS KeWaitForMultipleObjects(std::span<platform::Waitable* const> objects, bool waitAll,
                                  const std::int64_t* timeout) {
  // A finite timeout is capped one below kInfinite, so a very long wait can't turn into an endless
  // one when narrowed to 32 bits.
  const std::uint32_t ms =
      timeout ? static_cast<std::uint32_t>(std::min<std::uint64_t>(relativeMs(*timeout), platform::kInfinite - 1))
              : platform::kInfinite;
  const int r = platform::WaitForMultiple(objects, waitAll, ms);
  if (r == platform::kWaitTimeout) return STATUS_TIMEOUT;
  if (r < 0) return STATUS_INVALID_PARAMETER;
  // The index of the signalled object is itself the status: index 2 returns 2, which NT_SUCCESS
  // accepts.
  return static_cast<NTSTATUS>(r);
}

// ---- system threads ----

SystemThread::SystemThread(std::function<void()> body, int priority) : priority_(priority) {
  t_ = std::thread([this, body = std::move(body)] {
    if (priority_ >= LOW_REALTIME_PRIORITY) {
      sched_param p{};
      // Maps NT priorities onto the FIFO range: 16 gives the system's minimum, 20 gives the
      // minimum plus 4, and the next line caps the result at the maximum.
      p.sched_priority = sched_get_priority_min(SCHED_FIFO) + (priority_ - LOW_REALTIME_PRIORITY);
      p.sched_priority = std::min(p.sched_priority, sched_get_priority_max(SCHED_FIFO));
      // Refused permission isn't an error: the thread carries on at normal priority and realTime()
      // stays false. It also reads false until the new thread has got this far.
      realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }
    body();
    done_.Set();
  });
}

SystemThread::~SystemThread() {
  // Blocks until the body returns, so the body must have been told to stop before the object is
  // destroyed. The join also keeps done_ alive while the thread signals it.
  if (t_.joinable()) t_.join();
}

std::unique_ptr<SystemThread> PsCreateSystemThread(std::function<void()> body, int priority) {
  return std::make_unique<SystemThread>(std::move(body), priority);
}

// ---- time ----

std::uint32_t KeQueryTimeIncrement() { return 100000; }  // 10 ms in 100 ns units
// Multiplies before dividing to keep the precision, then drops the part of a tick: 1234 ms gives
// 12340000 / 100000 = 123 ticks.
std::uint64_t KeQueryTickCount() { return platform::Clock::current().tickMs() * 10000 / KeQueryTimeIncrement(); }
// Moves in whole ticks, unlike the clock it is based on: 1234 ms there reads as 1230 here.
std::uint64_t tickMs() { return KeQueryTickCount() * KeQueryTimeIncrement() / 10000; }

NTSTATUS KeDelayExecutionThread(std::int64_t interval) {
  platform::Clock::current().sleepMs(
      static_cast<std::uint32_t>(std::min<std::uint64_t>(relativeMs(interval), 0xFFFFFFFFu)));
  return STATUS_SUCCESS;
}

// ---- registry ----

bool mapRegistryPath(std::string_view ntPath, platform::Hive& hive, std::string& path) {
  static constexpr std::string_view kMachine = "\\REGISTRY\\Machine";
  if (!startsWithFolded(ntPath, kMachine)) return false;
  std::string_view rest = ntPath.substr(kMachine.size());
  // The root must end at a separator; otherwise "\REGISTRY\MachineX" would pass as a path under
  // it.
  if (!rest.empty() && rest[0] != '\\') return false;
  while (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
  hive = platform::Hive::localMachine;
  path = std::string(rest);
  return true;
}

NTSTATUS ZwOpenKey(std::string_view ntPath, platform::RegKey& out) {
  platform::Hive hive;
  std::string path;
  if (!mapRegistryPath(ntPath, hive, path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  return platform::RegKey::open(hive, path, out) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS ZwCreateKey(std::string_view ntPath, platform::RegKey& out) {
  platform::Hive hive;
  std::string path;
  if (!mapRegistryPath(ntPath, hive, path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  // A path outside the machine root reports a name that wasn't found, while a key that can't be
  // created reports a general failure, so callers can tell the two apart.
  return platform::RegKey::create(hive, path, out) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace nt
