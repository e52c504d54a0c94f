/*
 * Puts a filter device over each SCSI port device and points the CD-ROM class devices at those
 * filters, so that commands to a drive pass through here with one unit record per drive.
 * DriverEntry collects candidates from the ports' inquiry data, hooks the class devices, matches
 * the two and lets setUpUnits make the units; undo takes all of it down again. SCSI requests run
 * through internalControl on the way down and completion on the way back, while private requests
 * go from deviceControl through ioctlCD to dispatch. Both paths share the unit record, above all
 * its media state, which checkMedia settles. They take the unit's record lock and use the busy
 * count to tell private work from class driver work.
 */
#include "plugins/cdromkern/driver.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ntkernel/scsiport.h"
#include "plugins/cdromkern/families.h"

namespace cdromkern {
namespace {

using kio::get16;
using kio::get32;
using kio::put16;
using kio::put32;

// Bits of the shared driver option word, tested through hasOption. Request 0xCD8B can replace the
// word at run time, so code here asks for a bit when it needs it and keeps no copy.
constexpr std::uint32_t kOptionEjectLocked = 0x00000002, kOptionMediaStateOne = 0x00000010,
                        kOptionTrackHighNibble = 0x00000040, kOptionScanAddressing = 0x00000400,
                        kOptionAlwaysAsk = 0x00002000;
// Bits of a unit's family flags. The first three must be set before a lock, eject or load request
// is tried; kFlagLockAll makes one lock count for all units with the same target number.
constexpr std::uint16_t kFlagLock = 0x0002, kFlagEject = 0x0004, kFlagLoad = 0x0008, kFlagLockAll = 0x0020;
// kMediaRunning holds while checkMedia examines the disc, and remapBlock then leaves addresses
// alone. kMediaReported means a private caller has been told of the change but the examination is
// still due, so checkMedia treats it like an attention state.
constexpr std::uint8_t kMediaRunning = 2, kMediaReported = 3;
// Byte budget shared by the three pattern lists, each pattern costing its name length plus 9. With
// names of 20 characters, 211 patterns use 6119 bytes; another of that size is skipped, but a name
// of up to 16 characters still fits.
constexpr std::size_t kPatternPool = 6144;

// The filter device's extension; the bytes up to the port number are those other kernel devices
// look at.
struct FilterExtension {
  std::uint16_t size;
  std::uint16_t reserved;
  std::uint8_t mark[4];
  std::uint16_t port;
  std::uint16_t count;
  nt::DeviceObject* lower;
  // Indexed by target and LUN: 0 for no CD-ROM drive, 0xFFFFFFFF for a drive found on the port
  // that no class device has claimed, otherwise the class device's index plus one.
  std::uint32_t map[8][8];
};

// A CD-ROM drive seen in a port's inquiry data. classNumber stays 0xFF until a class device with
// the same port, target and LUN is found, and entries still at 0xFF are dropped before the units
// are made.
struct Candidate {
  nt::DeviceObject* port;
  std::uint8_t portNumber, target, lun, type, classNumber;
};

// One redirected class device. savedPort is the pointer undo must put back, and the position in
// the hook list becomes the drive's class number.
struct ClassHook {
  nt::DeviceObject* device;
  nt::DeviceObject* savedPort;
  std::uint8_t port, target, lun;
};

// The code is the drive code a match gives; the text is compared with the inquiry data from the
// vendor field onwards.
struct Pattern {
  std::uint8_t code;
  std::string text;
};

// The command time-out (seconds) each start of the driver begins with.
constexpr std::uint16_t kDefaultTimeout = 45;

struct Driver {
  nt::DriverObject* object = nullptr;
  // The index equals the port number, because DriverEntry adds one filter per port and stops at
  // the first port that fails. The hook code relies on this when it looks up a filter by port.
  std::vector<nt::DeviceObject*> filters;
  // Held by pointer so that a unit keeps its address when the vector grows: findUnit hands out
  // plain pointers and completion gets one as its context.
  std::vector<std::unique_ptr<CdromUnit>> units;
  std::vector<ClassHook> hooks;
  std::vector<Candidate> candidates;
  std::vector<Pattern> cdrom, worm, misc;
  std::size_t poolUsed = 0;
  // Set once CurrentSet has been cleared in this start, which also tells undo that the key is this
  // driver's to clear.
  bool currentSetEmptied = false;
  // Atomic because request 0xCD8C writes it while holding the lock of just one unit, so requests
  // to two units can reach it together.
  std::atomic<std::uint16_t> timeout{kDefaultTimeout};
};

// Made on the first DriverEntry, so destroyed after DriverEntry's exit handler has unloaded the
// driver. A leaked object would be unreachable once the library is unmapped (a leak to LSan).
Driver& drv() {
  static Driver d;
  return d;
}

FilterExtension* ext(nt::DeviceObject* d) { return static_cast<FilterExtension*>(d->deviceExtension); }

// Recognises a port device by two bytes at offset 2 of its extension. A filter made here has
// 0xFFFF there, its own mark sitting at offset 4, so a class device already pointed at a filter
// does not pass.
bool marked(const nt::DeviceObject* d) {
  if (!d || !d->deviceExtension || d->extensionSize < 4) return false;
  const auto* b = static_cast<const std::uint8_t*>(d->deviceExtension);
  return b[2] == 'R' && b[3] == 'x';
}

std::uint8_t driveCode(const CdromUnit& u) { return u.u8(unit::kDriveType); }
bool hasOption(std::uint32_t o) { return driverOptions() & o; }
void addState(CdromUnit& u, std::uint16_t f) { u.setState(static_cast<std::uint16_t>(u.state() | f)); }
void clearState(CdromUnit& u, std::uint16_t f) { u.setState(static_cast<std::uint16_t>(u.state() & ~f)); }
// A negative interval is relative and counts units of 100 ns, so ten million of them make one
// second.
void seconds(int n) { nt::KeDelayExecutionThread(-10000000LL * n); }

// Sends one control request and waits for it. The event and the status block live in this stack
// frame, so the function must not return before the request has completed.
nt::NTSTATUS control(nt::DeviceObject* device, std::uint32_t code, void* buffer, std::uint32_t length) {
  platform::Event done(platform::Event::Reset::manual);
  nt::IoStatusBlock iosb;
  nt::Irp* irp = nt::IoBuildDeviceIoControlRequest(code, device, buffer, length, buffer, length, false, &done, &iosb);
  if (!irp) return nt::STATUS_INSUFFICIENT_RESOURCES;
  return nt::callAndWait(device, irp, done, iosb);
}

// ---- configuration ----

std::string configPath(const std::string& sub) {
  return std::string("\\REGISTRY\\Machine\\") + kConfigKey + (sub.empty() ? "" : "\\" + sub);
}

// A value read as REG_BINARY (first byte) or REG_DWORD; false when absent or of another type.
bool configByte(const std::string& key, const std::string& name, std::uint32_t& out, bool dwordLow16 = false) {
  platform::RegKey k;
  if (!nt::NT_SUCCESS(nt::ZwOpenKey(configPath(key), k))) return false;
  platform::RegValue v;
  if (!k.queryValue(name, v) || v.data.empty()) return false;
  if (v.type == platform::REG_BINARY) {
    out = v.data[0];
    return true;
  }
  if (v.type == platform::REG_DWORD && v.data.size() >= 4) {
    out = dwordLow16 ? get16(v.data.data()) : v.data[0];
    return true;
  }
  return false;
}

// The value of "Id%d Lun%d", else "Id%d", of the per-port key.
bool perDrive(const char* what, const CdromUnit& u, std::uint32_t& out) {
  const std::string key = std::string(what) + "\\Host" + std::to_string(u.u8(unit::kPort));
  const std::string id = "Id" + std::to_string(u.u8(unit::kTarget));
  return configByte(key, id + " Lun" + std::to_string(u.u8(unit::kLun)), out) || configByte(key, id, out);
}

void readPatterns(const std::string& list, std::vector<Pattern>& out) {
  platform::RegKey k;
  if (!nt::NT_SUCCESS(nt::ZwOpenKey(configPath("EnumDev\\" + list), k))) return;
  std::vector<std::string> names;
  if (!k.subKeyNames(names)) return;
  Driver& d = drv();
  for (const std::string& n : names) {
    // Patterns beyond the pool are skipped.
    if (d.poolUsed + 9 + n.size() > kPatternPool) continue;
    d.poolUsed += 9 + n.size();
    // A pattern without a usable driveType gets 0x80, the same code identify falls back on for an
    // older drive that matches nothing.
    std::uint32_t c = 0x80;
    if (!configByte("EnumDev\\" + list + "\\" + n, "driveType", c, true)) c = 0x80;
    Pattern p{static_cast<std::uint8_t>(c), n};
    // Key names write a blank as an underscore, so "AB_12" is compared as "AB 12" with the
    // blank-padded inquiry text.
    std::replace(p.text.begin(), p.text.end(), '_', ' ');
    out.push_back(std::move(p));
  }
}

void buildPatterns() {
  Driver& d = drv();
  readPatterns("CD-ROM", d.cdrom);
  readPatterns("CD-WORM", d.worm);
  // The CD-ROM list takes in the WORM patterns too, so a type 5 drive is tried against both sets,
  // while a type 4 device sees the WORM patterns alone.
  d.cdrom.insert(d.cdrom.end(), d.worm.begin(), d.worm.end());
  readPatterns("CD-MISC", d.misc);
  // Longest text first, because identify takes the first match and compares only as many
  // characters as the pattern has; a short general pattern would otherwise hide a longer one. The
  // stable sort keeps CD-ROM patterns ahead of WORM ones of equal length.
  for (auto* l : {&d.cdrom, &d.worm, &d.misc})
    std::stable_sort(l->begin(), l->end(),
                     [](const Pattern& a, const Pattern& b) { return a.text.size() > b.text.size(); });
}

// Publishes what was found out about the drive. Failures are ignored on purpose of control flow:
// the key is a report, and no step here depends on it having been written.
void writeCurrentSet(const CdromUnit& u) {
  platform::RegKey k;
  const std::string key = "CurrentSet\\Host" + std::to_string(u.u8(unit::kPort)) + "\\Id" +
                          std::to_string(u.u8(unit::kTarget)) + " Lun" + std::to_string(u.u8(unit::kLun));
  if (!nt::NT_SUCCESS(nt::ZwCreateKey(configPath(key), k))) return;
  (void)k.setDword("DriveType", driveCode(u));
  (void)k.setDword("DriveOverride", u.u8(unit::kOverride));
  // The record fields have a fixed width and no terminator, so a zero is added to make a registry
  // string. Padding blanks are kept.
  auto text = [&](const char* name, std::uint32_t at, std::size_t n) {
    platform::RegValue v;
    v.name = name;
    v.type = platform::REG_SZ;
    v.data.assign(u.record() + at, u.record() + at + n);
    v.data.push_back(0);
    (void)k.setValue(v);
  };
  text("Manufacturer", unit::kVendor, 8);
  text("ProductId", unit::kProduct, 16);
}

void emptyCurrentSet() {
  platform::RegKey k;
  if (nt::NT_SUCCESS(nt::ZwOpenKey(configPath(""), k))) (void)k.deleteTree("CurrentSet");
}

// ---- units ----

void resetAudio(CdromUnit& u) { resetAudioState(u); }

// Changes the records alone and sends nothing, so lockDoor calls it after the drive has accepted
// the command.
void markLock(CdromUnit& u, bool locked) {
  auto set = [&](CdromUnit& x) {
    if (locked)
      addState(x, unit::kDoorLocked);
    else
      clearState(x, unit::kDoorLocked);
  };
  if (u.familyFlags() & kFlagLockAll) {
    for (auto& x : drv().units)
      if (x->u8(unit::kTarget) == u.u8(unit::kTarget)) set(*x);
  } else {
    set(u);
  }
}

// Asks the drive whether the medium is still the one examined before: 1 means yes, -1 means
// checkMedia must examine it again.
int probe(CdromUnit& u) {
  const std::uint8_t c = driveCode(u);
  // Drives with these codes can change the device type they report, so the inquiry must still say
  // type 5 (CD-ROM) before readiness means anything. A short transfer is accepted because only the
  // first byte is needed.
  if (c == '#' || c == 'L') {
    std::uint8_t inq[36] = {};
    const int r = sendStandard(u, 0x12, {36u, inq});
    if (r != kDone && r != kShortTransfer && r != 771 && r != 772) return -1;
    if ((inq[0] & 0x1F) != 5) return -1;
  }
  int r = kDone;
  for (int i = 0; i < 3; ++i) {
    r = sendStandard(u, 0x00, {});
    if (r == kDone) return 1;
    // Sense key 6 is a unit attention: the medium may have been changed or the drive reset. The
    // extra test lets the condition clear, and a drive that still fails gets a second to settle.
    if (r == kCheckCondition && u.u8(unit::kSenseKey) == 6) {
      if (sendStandard(u, 0x00, {}) != kDone) seconds(1);
      u.set8(unit::kMediaState, kMediaAttention);
      return -1;
    }
  }
  // For these two codes a drive that stays busy over all three tries counts as unchanged, which
  // avoids a full examination.
  if ((c == '7' || c == '9') && r == kDriveBusy) return 1;
  u.set8(unit::kMediaState, kMediaAttention);
  return -1;
}

// Stamps the time that checkMedia compares with its 1024 ms window. With kOptionAlwaysAsk that
// window is not consulted, so no stamp is kept.
void recordTime(CdromUnit& u) {
  if (!hasOption(kOptionAlwaysAsk)) u.set32(unit::kLastCheck, static_cast<std::uint32_t>(nt::tickMs()));
}

// Tells a private caller of a pending media change once: the first request gets kMediaChanged and
// the state moves to kMediaReported, so the next one goes through. With kOptionMediaStateOne the
// state stays, and the answer repeats until checkMedia has settled it.
int unitAttentionPreCheck(CdromUnit& u) {
  const std::uint8_t m = u.u8(unit::kMediaState);
  if (m != kMediaAttention && m != kMediaUnchecked) return kDone;
  if (hasOption(kOptionFamilyRawFirst))
    addState(u, unit::kFamilyRawRead);
  else
    clearState(u, unit::kFamilyRawRead);
  // The state is left alone when the drive is not ready, so the change is still announced later.
  if (readinessTest(u) != kDone) return kNotReady;
  if (!hasOption(kOptionMediaStateOne)) u.set8(unit::kMediaState, kMediaReported);
  return kMediaChanged;
}

// Adds nothing when the table is full; setUpUnits notices that by comparing the unit count before
// and after.
void makeUnit(const Candidate& c) {
  Driver& d = drv();
  if (d.units.size() >= kMaxUnits) return;
  auto u = std::make_unique<CdromUnit>(c.port, c.target, c.lun, c.classNumber);
  u->set8(unit::kPort, c.portNumber);
  u->set16(unit::kTimeout, d.timeout);
  d.units.push_back(std::move(u));
}

// Turns the candidates into units in list order. Identification comes before the choice of family,
// and the units open for requests only at the end.
void setUpUnits() {
  Driver& d = drv();
  std::uint32_t noLuns = 0;
  {
    // Any nonzero byte among the first four of the value turns off the extra units for further
    // LUNs. The value's type is not looked at, so a binary 01 and a DWORD of 1 work alike.
    platform::RegKey k;
    platform::RegValue v;
    if (nt::NT_SUCCESS(nt::ZwOpenKey(configPath("Advanced"), k)) && k.queryValue("Disable_CDROMLUNs", v))
      for (std::size_t i = 0; i < std::min<std::size_t>(4, v.data.size()); ++i) noLuns |= v.data[i];
  }
  if (d.cdrom.empty()) buildPatterns();
  if (!d.currentSetEmptied) {
    emptyCurrentSet();
    d.currentSetEmptied = true;
  }
  int previousTarget = -1, previousPort = -1;
  for (std::size_t i = 0; i < d.candidates.size() && d.units.size() < kMaxUnits; ++i) {
    const Candidate& c = d.candidates[i];
    {
      // A throwaway unit, needed because perDrive builds its key from a unit's port, target and
      // LUN. An excluded entry is skipped before its target is remembered, so the next LUN of that
      // target can still become the first one.
      CdromUnit probeUnit(c.port, c.target, c.lun, c.classNumber);
      probeUnit.set8(unit::kPort, c.portNumber);
      std::uint32_t excluded = 0;
      if (perDrive("Exclude", probeUnit, excluded) && excluded) continue;
    }
    // Only the first entry of a target is identified. Its other LUNs get units through the extra
    // loop below, when the drive code calls for it.
    if (c.target == previousTarget && c.portNumber == previousPort) continue;
    previousTarget = c.target;
    previousPort = c.portNumber;
    const std::size_t before = d.units.size();
    makeUnit(c);
    if (d.units.size() == before) break;
    CdromUnit& u = *d.units.back();
    std::uint32_t ov = 0;
    // Values other than 0, 0x80 and the range '2' to 'U' are ignored. A nonzero override makes
    // identify skip the patterns and return it even when the inquiry fails.
    if (perDrive("Override", u, ov) && (ov == 0 || ov == 0x80 || (ov >= '2' && ov <= 'U')))
      u.set8(unit::kOverride, static_cast<std::uint8_t>(ov));
    std::uint8_t got = 0;
    for (int t = 0; t < 3 && !got; ++t) got = identify(u, true);
    writeCurrentSet(u);
    if (got) {
      // Chooses the family with kOptionNoReadiness added. The option word is common to all units,
      // so it is restored straight after.
      const std::uint32_t saved = driverOptions();
      setDriverOptions(saved | kOptionNoReadiness);
      selectFamily(u);
      setDriverOptions(saved);
    }
    const std::uint8_t cd = driveCode(u);
    if (cd == '<' || cd == 'S') {
      if (readinessTest(u) != kDone) readinessTest(u);
      sendStandard(u, 0x1B, {1u});
    }
    // Cleared after writeCurrentSet has recorded it. From here on identify goes by the patterns
    // again.
    u.set8(unit::kOverride, 0);
    const std::size_t left = d.candidates.size() - i - 1;
    // Passes over the seven entries after this one. With nine candidates and i at 0, eight are
    // left, i becomes 7 and the loop goes on at 8.
    if (cd == 'M' && left > 7) i += 7;
    int extra = 0;
    if (cd == '2') {
      // With 14 candidates and i at 0, the cursor becomes 2, entries 1 and 2 are copied to places
      // 6 and 7, and i moves to 2. The five extra units then come from places 3 to 7: the old
      // entries 3, 4, 5, 1 and 2.
      if (std::memcmp(u.record() + unit::kRevision, "08", 2) == 0) {
        std::size_t cursor = i;
        if (left > 7) cursor += 2;
        // The reorder needs five entries after the cursor; shorter lists stay as they are.
        if (cursor + 5 < d.candidates.size() && i + 2 < d.candidates.size()) {
          d.candidates[cursor + 4] = d.candidates[i + 1];
          d.candidates[cursor + 5] = d.candidates[i + 2];
        }
        i = cursor;
      }
      if (d.candidates.size() - i - 1 > 5 && !noLuns) extra = 5;
    } else if (cd == 'O' && left > 6 && !noLuns) {
      extra = 6;
    }
    // These units are made without being identified; they get a drive code when checkMedia first
    // examines them.
    for (int e = 0; e < extra && i + 1 < d.candidates.size(); ++e) {
      makeUnit(d.candidates[++i]);
    }
  }
  // Opens the units. Until this is set, ioctlCD answers 0x8002 and chkUnitAttn reports no media
  // change.
  for (auto& u : d.units) u->set8(unit::kReadyCount, 1);
}

// Reverses a start, whether complete or broken off halfway, so each step must cope with empty
// lists. The class devices get their port pointers back before the filters are deleted, or they
// would point at devices that are gone.
void undo() {
  Driver& d = drv();
  d.units.clear();
  if (d.currentSetEmptied) emptyCurrentSet();
  for (const ClassHook& h : d.hooks) {
    static_cast<nt::CdromClassExtension*>(h.device->deviceExtension)->portDevice = h.savedPort;
    --h.device->stackSize;
  }
  d.hooks.clear();
  for (nt::DeviceObject* f : d.filters) {
    FilterExtension* e = ext(f);
    std::memset(e->map, 0, sizeof e->map);
    nt::IoDeleteSymbolicLink("\\DosDevices\\cdromkern" + std::to_string(e->port));
    // The filter must leave the port's device stack before it is deleted.
    if (e->lower) nt::IoDetachDevice(e->lower);
    nt::IoDeleteDevice(f);
  }
  d.filters.clear();
  d.candidates.clear();
  d.cdrom.clear();
  d.worm.clear();
  d.misc.clear();
  d.poolUsed = 0;
  d.currentSetEmptied = false;
}

// ---- dispatch ----

nt::NTSTATUS finish(nt::Irp* irp, nt::NTSTATUS s, std::uintptr_t info = 0) {
  irp->ioStatus.status = s;
  irp->ioStatus.information = info;
  nt::IoCompleteRequest(irp);
  return s;
}

nt::NTSTATUS createClose(nt::DeviceObject*, nt::Irp* irp) { return finish(irp, nt::STATUS_SUCCESS); }

nt::NTSTATUS deviceControl(nt::DeviceObject* device, nt::Irp* irp) {
  nt::IoStackLocation* loc = nt::IoGetCurrentIrpStackLocation(irp);
  // Clears the access and method bits of the control code, so a request is recognised whichever of
  // these the caller used.
  const std::uint32_t masked = loc->deviceIoControl.ioControlCode & 0xFFFF3FFCu;
  const bool low = masked >= 0xFA783000u && masked <= 0xFA783060u;
  const bool high = masked >= 0xFA783200u && masked <= 0xFA78323Cu;
  if (!low && !high) {
    nt::IoCopyCurrentIrpStackLocationToNext(irp);
    return nt::IoCallDriver(ext(device)->lower, irp);
  }
  // The function number's low byte becomes the request number: 0xFA783204 shifted right by two
  // ends in 0x81, which gives 0xCD81. The two ranges above yield 0xCD00 to 0xCD18 and 0xCD80 to
  // 0xCD8F.
  const std::uint32_t w95 = 0xCD00u + ((masked >> 2) & 0xFF);
  const std::uint32_t outLength = loc->deviceIoControl.outputBufferLength;
  auto* b = static_cast<std::uint8_t*>(irp->systemBuffer);
  if (outLength < 4 || !b || outLength < minimumLength(w95)) return finish(irp, nt::STATUS_NO_SUCH_DEVICE);
  // Byte 0 carries the unit number in, and the first four bytes carry the result code out, written
  // after ioctlCD has returned. The request itself completes with success even when that code is
  // an error.
  put32(b, ioctlCD(b, w95));
  return finish(irp, nt::STATUS_SUCCESS, outLength);
}

// Gives -1 for a missing SRB, an address outside the map, and a slot that is empty or unclaimed;
// internalControl passes such requests straight down.
int unitOfSrb(nt::DeviceObject* device, const nt::ScsiRequestBlock* srb) {
  if (!srb || srb->targetId >= 8 || srb->lun >= 8) return -1;
  const std::uint32_t m = ext(device)->map[srb->targetId][srb->lun];
  if (m == 0 || m == 0xFFFFFFFFu) return -1;
  return static_cast<int>(m - 1);
}

// Makes the SRB look as if the drive had answered CHECK CONDITION, with fixed-format sense data
// that holds just the key. Without room for sense data the two status bytes alone tell the
// failure. The caller still has to complete the request.
void answerSense(nt::ScsiRequestBlock& srb, std::uint8_t key) {
  srb.srbStatus = nt::SRB_STATUS_ERROR | nt::SRB_STATUS_AUTOSENSE_VALID;
  srb.scsiStatus = 2;
  if (srb.senseInfoBuffer && srb.senseInfoBufferLength > 2) {
    auto* s = static_cast<std::uint8_t*>(srb.senseInfoBuffer);
    std::memset(s, 0, srb.senseInfoBufferLength);
    s[0] = 0x70;
    s[2] = key;
  }
}

struct FilterContext {
  CdromUnit* unit;
};

// Sees each command that internalControl sent down, after the drive has answered, and brings the
// unit's record into line with it.
nt::NTSTATUS completion(nt::DeviceObject*, nt::Irp* irp, void* context) {
  auto* u = static_cast<CdromUnit*>(context);
  std::unique_lock<std::recursive_mutex> held;
  if (u) held = std::unique_lock(u->recordLock());
  nt::ScsiRequestBlock* srb = nt::IoGetCurrentIrpStackLocation(irp)->scsi.srb;
  if (!srb) {
    const int n = static_cast<int>(irp->stack.size());
    // The current location may carry no SRB, so the search goes on through the higher ones.
    // Locations count from 1, hence the k - 1 as index.
    for (int k = irp->currentLocation; k <= n && !srb; ++k) srb = irp->stack[static_cast<std::size_t>(k - 1)].scsi.srb;
  }
  if (u && srb) {
    const std::uint8_t st = nt::srbStatus(srb->srbStatus);
    auto* sense = static_cast<std::uint8_t*>(srb->senseInfoBuffer);
    if (srb->scsiStatus == 2 && sense) {
      // Rewrites this sense form as valid fixed-format data with key 2 and code 0x3A, not ready
      // with no medium present, which a class driver understands.
      if (srb->senseInfoBufferLength > 13 && sense[0] == 0x80) {
        sense[0] = 0xF0;
        sense[2] = 2;
        sense[12] = 0x3A;
      }
      const std::uint8_t f = sense[0];
      if (srb->senseInfoBufferLength > 12 && (f == 0x70 || f == 0xF0 || f == 0x71 || f == 0xF1) &&
          (sense[2] & 0x0F) == 6 && (sense[12] == 0x28 || sense[12] == 0x29)) {
        // Codes 0x28 and 0x29 stand for a possible medium change and a reset. Only a settled state
        // is turned back to attention; in other states an examination is already due or under way.
        // kReportMedia makes chkUnitAttn announce it on the next command.
        if (u->u8(unit::kMediaState) == kMediaChecked) {
          u->set8(unit::kMediaState, kMediaAttention);
          u->set8(unit::kReportMedia, 1);
        }
        u->set8(unit::kPlaying, 0);
        u->set8(unit::kPaused, 0);
      }
    } else if (st == nt::SRB_STATUS_SUCCESS || st == nt::SRB_STATUS_DATA_OVERRUN) {
      const std::uint8_t op = srb->cdb[0];
      if (op == 0x15 || op == 0x55) addState(*u, unit::kClassModeSelect);
      // A nonzero busy count means a private request or a media check is at work on this unit, and
      // the play flags are then left to that code.
      if (!u->u32(unit::kBusyCount)) {
        if (op == 0x45 || op == 0x47 || op == 0x48 || op == 0xA5) {
          u->set8(unit::kPlaying, 1);
          u->set8(unit::kPaused, 0);
        } else if (op == 0x4B) {
          // Opcode 0x4B is PAUSE/RESUME, and bit 0 of byte 8 set means resume.
          const bool resume = srb->cdb[8] & 1;
          u->set8(unit::kPlaying, resume);
          u->set8(unit::kPaused, !resume);
        } else if (op == 0x1B) {
          u->set8(unit::kPlaying, 0);
          u->set8(unit::kPaused, 0);
        }
      }
      // The transferred count starts as the whole length, and postFilter may change it; the result
      // goes back into the SRB so that the caller sees the right size.
      FilterCommand fc{srb->cdb, static_cast<std::uint8_t*>(srb->dataBuffer), srb->dataTransferLength,
                       srb->dataTransferLength};
      postFilter(*u, fc);
      srb->dataTransferLength = fc.transferred;
    }
  }
  // A completion routine that lets the request go on must pass the pending mark up itself.
  if (irp->pendingReturned) nt::IoMarkIrpPending(irp);
  return nt::STATUS_SUCCESS;
}

// Takes a command through four stages: hold and pass list, pending media change, preFilter, and
// block remapping. A command stopped in one of the first three is completed here and does not
// reach the port.
nt::NTSTATUS internalControl(nt::DeviceObject* device, nt::Irp* irp) {
  nt::IoStackLocation* loc = nt::IoGetCurrentIrpStackLocation(irp);
  nt::ScsiRequestBlock* srb = loc->scsi.srb;
  const int n = unitOfSrb(device, srb);
  CdromUnit* u = n >= 0 ? findUnit(static_cast<std::uint8_t>(n)) : nullptr;
  // A null SRB gives no unit, so the function field is read only when there is an SRB.
  if (!u || srb->function != nt::SRB_FUNCTION_EXECUTE_SCSI) {
    nt::IoCopyCurrentIrpStackLocationToNext(irp);
    return nt::IoCallDriver(ext(device)->lower, irp);
  }
  std::unique_lock held(u->recordLock());
  std::uint8_t key = 0;
  const std::uint16_t passLength = u->u16(unit::kPassLength);
  // While the hold count is nonzero, commands are refused as not ready. With only a pass list in
  // force, the opcodes on it get through, and a listed 0x80 goes to the drive as 0x00, TEST UNIT
  // READY.
  if (passLength || u->u16(unit::kHoldCount)) {
    const std::uint8_t* list = u->record() + unit::kPassList;
    const std::uint8_t* end = list + std::min<std::uint16_t>(passLength, 12);
    const std::uint8_t* hit = std::find(list, end, srb->cdb[0]);
    if (u->u16(unit::kHoldCount) || !passLength || hit == end)
      key = 2;
    else if (srb->cdb[0] == 0x80)
      srb->cdb[0] = 0x00;
  }
  // Asked only when the command was not refused already, because chkUnitAttn uses up the report it
  // gives; the change then waits for the next command.
  if (!key && chkUnitAttn(*u)) key = 6;
  if (key) {
    answerSense(*srb, key);
    return finish(irp, nt::STATUS_IO_DEVICE_ERROR);
  }
  FilterCommand fc{srb->cdb, static_cast<std::uint8_t*>(srb->dataBuffer), srb->dataTransferLength};
  // True means the command has been answered without the drive, so the request ends here with the
  // length preFilter set.
  if (preFilter(*u, fc)) {
    srb->srbStatus = nt::SRB_STATUS_SUCCESS;
    srb->scsiStatus = 0;
    srb->dataTransferLength = fc.transferred;
    return finish(irp, nt::STATUS_SUCCESS, fc.transferred);
  }
  std::uint8_t* c = srb->cdb;
  if (c[0] == 0x28 || c[0] == 0x2B) {
    const std::uint32_t q = std::uint32_t(c[2]) << 24 | std::uint32_t(c[3]) << 16 | std::uint32_t(c[4]) << 8 | c[5];
    const std::uint32_t r = remapBlock(*u, q);
    c[2] = std::uint8_t(r >> 24), c[3] = std::uint8_t(r >> 16), c[4] = std::uint8_t(r >> 8), c[5] = std::uint8_t(r);
  } else if (c[0] == 0x08 || c[0] == 0x0B) {
    // The six-byte commands hold a 21-bit block: five bits in byte 1 and sixteen in bytes 2 and 3.
    // The top three bits of byte 1 are not part of it and are kept when the new block is written
    // back.
    const std::uint32_t q = std::uint32_t(c[1] & 0x1F) << 16 | std::uint32_t(c[2]) << 8 | c[3];
    const std::uint32_t r = remapBlock(*u, q);
    c[1] = static_cast<std::uint8_t>((c[1] & 0xE0) | ((r >> 16) & 0x1F));
    c[2] = std::uint8_t(r >> 8), c[3] = std::uint8_t(r);
  }
  // Released before the call down, because completion takes the same lock and may run on another
  // thread while this call waits.
  held.unlock();
  nt::IoCopyCurrentIrpStackLocationToNext(irp);
  nt::IoSetCompletionRoutine(irp, completion, u, true, true, true);
  return nt::IoCallDriver(ext(device)->lower, irp);
}

void unload(nt::DriverObject*) { undo(); }

// The kernel unloads its drivers after the registry's statics are gone; unloading here first
// lets the unload still empty CurrentSet.
void unloadAtExit() {
  // Looks the driver up by name, so nothing happens when it has been unloaded already.
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
}

// ---- private requests ----

constexpr std::uint8_t kMinLow[0x19] = {4,  12, 8, 12, 12, 28, 32, 28, 24, 12, 12, 32, 16,
                                        20, 24, 4, 4,  16, 8,  16, 12, 4,  4,  4,  4};
// Smallest reply buffers for 0xCD80 to 0xCD8F. An entry must cover the last byte dispatch touches,
// as deviceControl relies on it: 0xCD83 reads four bytes at 28 and needs 32, and 0xCD8F takes up
// to 12 opcodes from byte 8 and needs 20.
constexpr std::uint8_t kMinHigh[0x10] = {24, 24, 24, 32, 8, 4, 4, 24, 4, 4, 8, 8, 8, 12, 8, 20};

void redBookField(std::uint8_t* p, std::uint32_t block) {
  std::uint8_t m, s, f;
  blockToRedBook(block, m, s, f);
  put32(p, 1);
  p[4] = f, p[5] = s, p[6] = m, p[7] = 0;
}

// Asks the drive only if the record says it is playing, then returns the flag as the operation
// left it, so that playback which has ended is noticed.
bool refreshPlaying(CdromUnit& u) {
  if (u.u8(unit::kPlaying)) callOperation(u, kOpPlayState);
  return u.u8(unit::kPlaying);
}

int discInfo(CdromUnit& u, std::uint8_t* b) {
  if (hasOption(kOptionNoSessions)) b[28] &= static_cast<std::uint8_t>(~2u);
  const bool sessionAsked = (b[28] & 4) && !hasOption(kOptionNoSessions);
  if (sessionAsked) return callOperation(u, kOpDiscInfo, {b, 0});
  // Saved before the call because b is the answer buffer as well as the request.
  const std::uint8_t wanted = b[18];
  const std::uint8_t saved28 = b[28];
  b[28] = 0;
  const int r = callOperation(u, kOpDiscInfo, {b, 0});
  (void)saved28;
  if (r != kDone) return r;
  b[18] = wanted == 0xFF ? 0xFF : 0;
  b[19] = b[18];
  b[16] = b[17] = 0;
  put32(b + 28, 0);
  // The caller gets the selected session when there is one, unless byte 18 was 0xFF, which asks
  // for the last session in any case.
  if (b[18] != 0xFF && u.u16(unit::kSelectedDescriptors)) {
    put32(b + 20, u.u32(unit::kSelectedSession));
    put32(b + 24, u.u16(unit::kSelectedDescriptors));
  } else {
    put32(b + 20, u.u32(unit::kLastSession));
    put32(b + 24, u.u16(unit::kLastDescriptors));
  }
  return kDone;
}

int readPrivate(CdromUnit& u, std::uint8_t* b, bool raw) {
  // Both factors have 16 bits, so the product cannot overflow 32 bits. From a successful mapping
  // on, each way out must release the buffer.
  const std::uint32_t length = std::uint32_t(get16(b + kReadCount)) * get16(b + kReadBytesPerSector);
  const std::uint32_t caller = get32(b + kReadBuffer);
  std::uint8_t* system = nullptr;
  if (mapCallerBuffer(caller, length, system) != kDone || !system) return kBadParameter;
  // The read writes count x 2048 or 2352 bytes; readRequest refuses a mapped buffer shorter than that.
  const int r = readRequest(u, b, system, length, raw);
  bufferMap().release(system);
  return r;
}

int lockDoor(CdromUnit& u, std::uint8_t* b) {
  if (!(u.familyFlags() & kFlagLock)) return kBadParameter;
  // ioctlCD leaves out the pre-check for lock, eject and load, so these make their own. A plain
  // not-ready answer is not returned here; readinessTest gives the more exact code.
  int r = unitAttentionPreCheck(u);
  if (r == kMediaChanged) return r;
  r = readinessTest(u);
  if (r != kDone) return r;
  // Only the value 1 locks; any other value unlocks.
  const bool lock = get32(b + 4) == 1;
  r = sendStandard(u, 0x1E, {lock ? 1u : 0u});
  if (r == kDone) markLock(u, lock);
  return r;
}

// Carries out one request; b is both input and answer, with its first four bytes left to the
// result code. ioctlCD calls it with the record lock held and the busy count raised.
int dispatch(CdromUnit& u, std::uint8_t* b, std::uint32_t w) {
  switch (w) {
    case 0xCD00: return kDone;
    case 0xCD01: {
      if (u.state() & unit::kNotCdMedium) return kNotCdMedium;
      if (u.u8(unit::kAudioBusy)) return kDriveBusy;
      std::uint32_t block = addressToBlock(get32(b + 4), get32(b + 8));
      if (u.u16(unit::kLastDescriptors) || u.u16(unit::kSelectedDescriptors)) block = remapBlock(u, block);
      return sendStandard(u, 0x0B, {0u, 0u, block, static_cast<std::uint8_t*>(nullptr)});
    }
    case 0xCD02: {
      const std::uint8_t before = driveCode(u);
      const std::uint8_t now = identify(u, false);
      // A new drive code means a different family of commands, so the per-family scratch word is
      // cleared before the family is chosen anew.
      if (now && now != before) {
        writeCurrentSet(u);
        if (now != 0x80) {
          u.set16(unit::kScratch, 0);
          selectFamily(u);
        }
      } else if (!now) {
        u.set8(unit::kDriveType, before);
      }
      const std::uint16_t ff = u.familyFlags();
      std::uint32_t bits = 0x0200;
      if (!(ff & 0x0400)) bits |= 0x0010;
      if (hasOption(kOptionDensity)) bits |= 0x0400;
      if (ff & 0x0001) bits |= 0x0100;
      if (ff & 0x0010) bits |= 0x0080;
      if (ff & 0x0100) bits |= 0x0004;
      const int r = readinessTest(u, 3);
      // A drive that fails the test adds 0x0801, except that a busy answer counts only for drive
      // code '7'.
      if (r != kDone && (driveCode(u) == '7' || r != kDriveBusy)) bits |= 0x0801;
      if (!(u.state() & unit::kDoorLocked)) bits |= 0x0002;
      put32(b + 4, bits);
      return kDone;
    }
    case 0xCD03: {
      const int r = readinessTest(u);
      // Only a unit attention stops this request; the sector size can be given while the drive is
      // not ready.
      if (r == kCheckCondition && u.u8(unit::kSenseKey) == 6) return r;
      const std::uint32_t mode = get32(b + 4);
      if (mode == 0)
        put32(b + 8, 2048);
      else if (mode == 1 && (u.familyFlags() & unit::kFamilyReadsRaw))
        put32(b + 8, 2352);
      else
        return kBadParameter;
      return kDone;
    }
    case 0xCD04: {
      const std::uint32_t mode = get32(b + 4);
      if (mode > 1) return kUnknownRequest;
      std::uint8_t q[16] = {};
      const int r = callOperation(u, kOpQChannel, {q, 0});
      if (r != kDone) return r;
      put32(b + 4, mode);
      // Bytes 11 to 13 hold minute, second and frame. For 2:30:15 the packed form is 0x00021E0F,
      // the layout addressToBlock takes in mode 1; mode 0 returns a block number instead.
      const std::uint32_t rb = std::uint32_t(q[13]) | std::uint32_t(q[12]) << 8 | std::uint32_t(q[11]) << 16;
      put32(b + 8, mode == 0 ? redBookToBlock(q[11], q[12], q[13]) : rb);
      return kDone;
    }
    case 0xCD05:
      if (readinessTest(u, 3) != kDone) return kNotReady;
      // Taken from the record, where the last media check left the number; there is no catalogue
      // command here.
      std::memcpy(b + 4, u.record() + unit::kMcn, 10);
      return kDone;
    case 0xCD06: seconds(1); return kUnknownRequest;
    case 0xCD07: return callOperation(u, kOpQChannel, {b, 0});
    case 0xCD08: {
      const int r = readinessTest(u);
      if (r != kDone) return r;
      const bool playing = u.u8(unit::kPlaying), paused = u.u8(unit::kPaused);
      put32(b + 4, playing ? 2 : paused ? 1 : 0);
      redBookField(b + 8, u.u32(unit::kPlayStart));
      redBookField(b + 16, u.u32(unit::kPlayEnd));
      if (!playing && !paused) put32(b + 12, 0), put32(b + 20, 0);
      return kDone;
    }
    case 0xCD09: return callOperation(u, kOpGetChannels, {b, 0});
    case 0xCD0A: return callOperation(u, kOpSetChannels, {b, 0});
    case 0xCD0B: return discInfo(u, b);
    case 0xCD0C: {
      const int r = callOperation(u, kOpTrackInfo, {b, 0});
      if (r == kDone && hasOption(kOptionTrackHighNibble)) b[12] &= 0xF0;
      return r;
    }
    case 0xCD0E: return playAudio(u, b);
    case 0xCD0F: return stopAudio(u, b);
    case 0xCD10: return resumeAudio(u, b);
    case 0xCD11:
      put32(b + 8, addressToBlock(get32(b + 4), get32(b + 8)));
      put32(b + 4, 0);
      put32(b + 12, 0);
      return kDone;
    case 0xCD80: return readPrivate(u, b, false);
    case 0xCD81:
    case 0xCD82: return readPrivate(u, b, true);
    case 0xCD87: return readPrivate(u, b, get16(b + kReadRawFlag) == 1);
    case 0xCD83: {
      // Choosing the last session is stored as no choice, since remapBlock then has nothing to
      // translate.
      if (get32(b + 20) == u.u32(unit::kLastSession)) {
        u.set32(unit::kSelectedSession, 0);
        u.set16(unit::kSelectedDescriptors, 0);
      } else {
        u.set32(unit::kSelectedSession, get32(b + 20));
        u.set16(unit::kSelectedDescriptors, static_cast<std::uint16_t>(get32(b + 24)));
      }
      if (get32(b + 28) & 1) return kDone;
      // Forces a full examination under the new choice. kSessionChanged must be set before
      // checkMedia runs, or that would drop the selection just stored; kReportSession then lets
      // the class driver hear of a changed medium once.
      u.set8(unit::kMediaState, kMediaAttention);
      u.set16(unit::kTocError, 38);
      addState(u, unit::kSessionChanged);
      std::uint32_t ignored = 0;
      checkMedia(u, ignored);
      u.set8(unit::kReportSession, 1);
      return kDone;
    }
    case 0xCD84: return lockDoor(u, b);
    case 0xCD85: {
      if (!(u.familyFlags() & kFlagEject)) return kBadParameter;
      if (unitAttentionPreCheck(u) == kMediaChanged) return kMediaChanged;
      if (u.u8(unit::kPlaying)) return kDone;
      if (hasOption(kOptionEjectLocked) && (u.state() & unit::kDoorLocked)) return kBadParameter;
      return callOperation(u, kOpEject);
    }
    case 0xCD86:
      if (!(u.familyFlags() & kFlagLoad)) return kBadParameter;
      if (unitAttentionPreCheck(u) == kMediaChanged) return kMediaChanged;
      return callOperation(u, kOpLoad);
    case 0xCD88:
    case 0xCD89:
      u.set8(unit::kMediaState, kMediaAttention);
      u.set16(unit::kTocError, 38);
      if (w == 0xCD89) {
        resetAudio(u);
        callOperation(u, kOpPlayState);
      }
      return kDone;
    case 0xCD8A: {
      std::uint32_t result = kDone;
      // The answer goes into the buffer, 1 for an unchanged medium and 0xFFFFFFFF for one examined
      // again, while the result code reports a failure on its own.
      put32(b + 4, static_cast<std::uint32_t>(checkMedia(u, result)));
      return static_cast<int>(result);
    }
    case 0xCD8B:
      if (get32(b + 4)) setDriverOptions(get32(b + 4));
      return kDone;
    case 0xCD8C:
      if (get32(b + 4)) {
        drv().timeout = static_cast<std::uint16_t>(get32(b + 4));
        u.set16(unit::kTimeout, drv().timeout);
      }
      return kDone;
    case 0xCD8D: {
      const std::uint32_t n = std::min<std::uint32_t>(get16(b + 8), unit::kRecordSize);
      std::uint8_t* system = nullptr;
      if (mapCallerBuffer(get32(b + 4), n, system) != kDone || (n && !system)) return kBadParameter;
      if (n) {
        std::memcpy(system, u.record(), n);
        bufferMap().release(system);
      }
      return kDone;
    }
    case 0xCD8E: {
      // Holds nest: each value of 1 adds a hold and another value takes one off. The count stops
      // at 0xFFFF instead of wrapping to 0, which would let commands through.
      const std::uint16_t h = u.u16(unit::kHoldCount);
      if (get32(b + 4) == 1)
        u.set16(unit::kHoldCount, static_cast<std::uint16_t>(h == 0xFFFF ? h : h + 1));
      else if (h)
        u.set16(unit::kHoldCount, static_cast<std::uint16_t>(h - 1));  // a release at 0 stays at 0
      return kDone;
    }
    case 0xCD8F: {
      if (get16(b + 4) != 1) {
        u.set16(unit::kPassLength, 0);
        return kDone;
      }
      // A length of 0 has the effect of switching the list off, because internalControl goes by
      // the length.
      const std::uint16_t n = get16(b + 6);
      // The list holds 12 opcodes; a longer one is refused and the old list stays.
      if (n > 12) return kBadParameter;
      std::memset(u.record() + unit::kPassList, 0, 12);
      std::memcpy(u.record() + unit::kPassList, b + 8, n);
      u.set16(unit::kPassLength, n);
      return kDone;
    }
    default: return kUnknownRequest;
  }
}

}  // namespace

std::uint32_t minimumLength(std::uint32_t w) {
  if (w >= 0xCD00 && w <= 0xCD18) return kMinLow[w - 0xCD00];
  if (w >= 0xCD80 && w <= 0xCD8F) return kMinHigh[w - 0xCD80];
  return 0;
}

// The pointer belongs to the driver's list and is good until undo clears it.
CdromUnit* findUnit(std::uint8_t number) {
  for (auto& u : drv().units)
    if (u->u8(unit::kUnitNumber) == number) return u.get();
  return nullptr;
}

std::size_t unitCount() { return drv().units.size(); }

// The single entry for private requests: finds the unit, locks it, announces a pending media
// change and turns sense data into a result code.
std::uint32_t ioctlCD(std::uint8_t* b, std::uint32_t w) {
  CdromUnit* up = findUnit(b[0]);
  if (!up) return kNoUnit;
  CdromUnit& u = *up;
  std::scoped_lock held(u.recordLock());
  if (!u.u8(unit::kReadyCount)) return 0x8002;
  // Raised so that completion leaves the play flags alone during the request. Paths after this
  // line must reach the matching decrement, so no return may be put in between.
  u.set32(unit::kBusyCount, u.u32(unit::kBusyCount) + 1);
  refreshPlaying(u);
  u.set8(unit::kAudioBusy, u.u8(unit::kPlaying));
  const std::uint8_t c = driveCode(u);
  if (c == '2' || c == 'O') {
    u.set8(unit::kAudioBusy, 0);
    for (auto& x : drv().units)
      if (x->u8(unit::kTarget) == u.u8(unit::kTarget) && x->u8(unit::kPlaying)) refreshPlaying(*x);
    for (auto& x : drv().units)
      if (x->u8(unit::kPlaying)) x->set8(unit::kAudioBusy, 1);
  } else if (c == 'G' && (u.u16(unit::kScratch) & 1) && !(w >= 0xCD80 && w <= 0xCD82) && w != 0xCD87) {
    // The bit asks for one pause of two seconds before a request other than a private read. It is
    // cleared first, so the wait happens once.
    u.set16(unit::kScratch, static_cast<std::uint16_t>(u.u16(unit::kScratch) & ~1u));
    seconds(1);
    seconds(1);
  }
  int r = kUnknownRequest;
  const bool known = (w >= 0xCD00 && w <= 0xCD18) || (w >= 0xCD80 && w <= 0xCD8F);
  if (known) {
    // These requests must work whatever the disc's state, or make their own check in dispatch, so
    // a pending change does not stop them.
    const bool skip = w == 0xCD00 || w == 0xCD02 || (w >= 0xCD84 && w <= 0xCD86) || w >= 0xCD8A;
    int pre = skip ? kDone : unitAttentionPreCheck(u);
    // For these four a drive that is not ready is no obstacle; a media change is still reported.
    if (pre == kNotReady && (w == 0xCD03 || w == 0xCD09 || w == 0xCD0A || w == 0xCD88)) pre = kDone;
    r = pre != kDone ? pre : dispatch(u, b, w);
  }
  if (r == kCheckCondition) {
    if (u.u8(unit::kSenseKey) == 6) {
      // A unit attention reaches the caller as kMediaChanged. The state becomes kMediaReported
      // because the caller knows now, and the full examination remains due.
      u.set8(unit::kMediaState, hasOption(kOptionMediaStateOne) ? kMediaAttention : kMediaReported);
      u.set16(unit::kTocError, 38);
      r = kMediaChanged;
    } else {
      // Packs the sense data over the base code 773 (0x305): key 3 with additional code 0x11 gives
      // 0x11030305.
      r = static_cast<int>(kCheckCondition + (std::uint32_t(u.u8(unit::kSenseKey)) << 16) +
                           (std::uint32_t(u.u8(unit::kAsc)) << 24));
    }
  }
  u.set32(unit::kBusyCount, u.u32(unit::kBusyCount) - 1);
  return static_cast<std::uint32_t>(r);
}

// Makes the selected session appear in place of the last one by moving its volume descriptors,
// which begin 16 blocks into a session. With the last session at 10000, the selected one at 5000
// and 2 descriptors, block 10016 becomes 5016. Block 10019 lies outside the range and stays, or
// becomes 15019 when kSessionRelative is set.
std::uint32_t remapBlock(const CdromUnit& u, std::uint32_t q) {
  if (u.u8(unit::kMediaState) == kMediaRunning) return q;
  const std::uint32_t l = u.u16(unit::kSelectedDescriptors);
  if (!l) return q;
  const std::uint32_t a = u.u32(unit::kLastSession), s = u.u32(unit::kSelectedSession);
  if (q >= a + 16 && q <= a + 16 + l) return q - a + s;
  return (u.state() & unit::kSessionRelative) ? q + s : q;
}

// Reads the inquiry data and returns the drive code, or 0 if the inquiry fails with no override or
// the device type is not handled. On 0 the record keeps its old vendor, product and code.
std::uint8_t identify(CdromUnit& u, bool settingUp) {
  std::vector<std::uint8_t> inq(kWorkBufferSize, 0);
  int r = sendStandard(u, 0x12, {36u, inq.data()});
  if (r == kShortTransfer || r == 771 || r == 772) r = sendStandard(u, 0x12, {35u, inq.data()});
  const std::uint8_t ov = u.u8(unit::kOverride);
  if (r != kDone && !ov) return 0;
  std::uint8_t matched = 0;
  if (r == kDone) {
    if (!ov) {
      const std::vector<Pattern>* list = nullptr;
      switch (inq[0]) {
        case 5: list = &drv().cdrom; break;
        case 4: list = &drv().worm; break;
        case 0:
        // Direct-access and optical types are matched against the CD-MISC patterns only during
        // set-up; later they get the fallback code.
        case 7: list = settingUp ? &drv().misc : nullptr; break;
        default: return 0;
      }
      if (list)
        for (const Pattern& p : *list) {
          // The text is compared from the vendor field on: 8 bytes of vendor, 16 of product and 4
          // of revision make the limit of 28. A '~' matches any character, and a shorter pattern
          // needs to fit only the beginning.
          bool ok = p.text.size() <= 28;
          for (std::size_t i = 0; ok && i < p.text.size(); ++i)
            ok = p.text[i] == '~' || static_cast<std::uint8_t>(p.text[i]) == inq[8 + i];
          if (ok) {
            matched = p.code;
            break;
          }
        }
    }
    std::memcpy(u.record() + unit::kVendor, inq.data() + 8, 8);
    std::memcpy(u.record() + unit::kProduct, inq.data() + 16, 16);
    std::memcpy(u.record() + unit::kProduct8, inq.data() + 16, 8);
    std::memcpy(u.record() + unit::kRevision, inq.data() + 32, 4);
    u.set8(unit::kPeripheral, inq[0]);
    u.set8(unit::kAnsi, inq[2]);
  }
  // An override comes first, then the matched pattern. Without either, an ANSI version below 2
  // gives 0x80 and a newer one ';'.
  const std::uint8_t c = ov ? ov : matched ? matched : (u.u8(unit::kAnsi) & 7) < 2 ? 0x80 : ';';
  u.set8(unit::kDriveType, c);
  return c;
}

// Counts the volume descriptors of the last session, starting at its block 16. The count stays at
// the 0 checkMedia set unless the closing descriptor is reached.
int scanDescriptors(CdromUnit& u) {
  int r = readinessTest(u);
  if (r != kDone) return r;
  const std::uint32_t a = u.u32(unit::kLastSession);
  const std::uint16_t size = u.u16(unit::kBlockSize);
  std::vector<std::uint8_t> block(std::max<std::uint16_t>(size, 2048));
  for (std::uint32_t k = 0; k < 256; ++k) {
    for (int t = 0; t < 3; ++t)
      if ((r = sendStandard(u, 0x08, {1u, std::uint32_t(size), a + 16 + k, block.data()})) == kDone) break;
    if (r != kDone) return r;
    std::uint8_t type;
    std::uint32_t pathTable;
    // ISO 9660 has its mark at byte 1; the older High Sierra layout has "CDROM" at byte 9 and its
    // other fields eight bytes further on.
    if (std::memcmp(block.data() + 1, "CD001", 5) == 0) {
      type = block[0];
      pathTable = get32(block.data() + 140);
    } else if (std::memcmp(block.data() + 9, "CDROM", 5) == 0) {
      type = block[8];
      pathTable = get32(block.data() + 148);
    } else {
      return kDone;
    }
    if (type == 0) return kDone;
    if (type == 1 && hasOption(kOptionScanAddressing)) {
      // Tells how the disc counts its blocks. With the session at 10000, a path table at 10020 is
      // an absolute address, while one at 20 counts from the session's start.
      if (pathTable > a)
        clearState(u, unit::kSessionRelative);
      else
        addState(u, unit::kSessionRelative);
    }
    if (type == 255) {
      // The closing descriptor is counted too: with a primary one at block 16 and the end at 17, k
      // is 1 and the count 2.
      u.set16(unit::kLastDescriptors, static_cast<std::uint16_t>(k + 1));
      return kDone;
    }
  }
  return kDone;
}

// Decides whether the medium is still the known one, returning 1, or examines it afresh, returning
// -1. A failure of the examination goes into result, so the two must be read separately.
int checkMedia(CdromUnit& u, std::uint32_t& result) {
  result = kDone;
  int answer;
  const std::uint8_t m = u.u8(unit::kMediaState);
  if (m == kMediaAttention || m == kMediaUnchecked || m == kMediaReported) {
    recordTime(u);
    answer = -1;
  } else {
    u.set8(unit::kMediaState, kMediaRunning);
    // Taken and cleared in one go: the flag, left by an earlier examination, makes this check ask
    // the drive even inside the time window.
    const bool ask = u.state() & unit::kAskDrive;
    clearState(u, unit::kAskDrive);
    // Without the flag or the option, a check within 1024 ms of the last stamp trusts the record.
    // The unsigned subtraction stays right when the 32-bit tick count wraps.
    if (ask || hasOption(kOptionAlwaysAsk))
      answer = probe(u);
    else if (static_cast<std::uint32_t>(nt::tickMs()) - u.u32(unit::kLastCheck) <= 1024)
      answer = 1;
    else
      answer = probe(u);
    recordTime(u);
  }
  if (answer == 1) {
    u.set8(unit::kMediaState, kMediaChecked);
    return answer;
  }
  addState(u, unit::kAskDrive);
  u.set8(unit::kMediaState, kMediaRunning);
  const int ready = readinessTest(u);
  if ((driveCode(u) == 'S' && ready == kDriveBusy) || (ready == kCheckCondition && u.u8(unit::kSenseKey) == 2)) {
    // The disc cannot be read yet. Putting the attention state back makes the next check start
    // over.
    u.set8(unit::kMediaState, kMediaAttention);
    return answer;
  }
  const std::uint8_t before = driveCode(u);
  const std::uint8_t now = identify(u, false);
  if (!now) u.set8(unit::kDriveType, before);
  if (driveCode(u) != before) writeCurrentSet(u);
  if (!now && std::memcmp(u.record() + unit::kProduct, "PD-1", 4) == 0) {
    // Code '#' makes later probes ask for device type 5 before anything else, so a CD put in
    // afterwards is noticed.
    u.set8(unit::kDriveType, '#');
    addState(u, unit::kNotCdMedium);
    u.set8(unit::kMediaState, kMediaAttention);
    result = kNotCdMedium;
    return answer;
  }
  if (now == 'L' && (u.u8(unit::kPeripheral) & 0x1F) != 5) {
    addState(u, unit::kNotCdMedium);
    u.set8(unit::kMediaState, kMediaAttention);
    result = kNotCdMedium;
    return answer;
  }
  clearState(u, unit::kNotCdMedium);
  resetAudio(u);
  if (hasOption(kOptionEjectLocked)) markLock(u, false);
  // Kept to tell whether the same disc is back. The field is zeroed next, so a value found in it
  // after selectFamily comes from this examination.
  const std::uint32_t oldA = u.u32(unit::kLastSession);
  u.set32(unit::kLastSession, 0);
  u.set16(unit::kLastDescriptors, 0);
  const std::uint8_t c = driveCode(u);
  if (c != 0 && c != 0x80) {
    selectFamily(u);
    // An attention state after selectFamily means the medium was not settled; the check stops and
    // leaves the rest to the next one.
    if (u.u8(unit::kMediaState) == kMediaAttention) return answer;
  }
  if (!(u.state() & unit::kSessionChanged)) {
    u.set32(unit::kSelectedSession, 0);
    u.set16(unit::kSelectedDescriptors, 0);
  } else {
    clearState(u, unit::kSessionChanged);
    // A requested session survives the examination only if the last session still starts at the
    // same block; otherwise the disc is another one and the selection would point at the wrong
    // place.
    if (u.u32(unit::kLastSession) != oldA) {
      u.set32(unit::kSelectedSession, 0);
      u.set16(unit::kSelectedDescriptors, 0);
    }
  }
  if (u.u32(unit::kLastSession)) scanDescriptors(u);
  std::uint8_t mcn[32] = {};
  callOperation(u, kOpCatalogue, {mcn, 0});  // keeps the number in the unit
  // Set last, so that a change is not taken as settled before the session data is in place.
  u.set8(unit::kMediaState, kMediaChecked);
  return answer;
}

// Tells internalControl whether to answer the next command with a unit attention, and examines the
// medium first if one is due.
int chkUnitAttn(CdromUnit& u) {
  // Only tests whether the mutex is free. If another holder is at work, nothing is reported now
  // and the flags stay for a later command.
  if (u.mutex().tryAcquire()) {
    u.mutex().release();
  } else {
    return 0;
  }
  int r = 0;
  const std::uint8_t m = u.u8(unit::kMediaState);
  if ((u.u8(unit::kReportMedia) || m == kMediaUnchecked || m == kMediaReported || m == kMediaAttention) &&
      u.u8(unit::kReadyCount)) {
    // The raised count keeps completion from changing the play flags because of the commands
    // checkMedia sends.
    u.set32(unit::kBusyCount, u.u32(unit::kBusyCount) + 1);
    r = kMediaChanged;
    u.set8(unit::kReportMedia, 0);
    std::uint32_t ignored = 0;
    checkMedia(u, ignored);
    u.set32(unit::kBusyCount, u.u32(unit::kBusyCount) - 1);
  }
  // A session change is told only when no media change was, so if both are pending the second
  // waits for the next command.
  if (!r && u.u8(unit::kReportSession)) {
    u.set8(unit::kReportSession, 0);
    r = kMediaChanged;
  }
  return r;
}

}  // namespace cdromkern

// Builds everything in dependent steps: filters and candidates, class device hooks, the match
// between them, then the units. Any failure after the first step goes through undo, so a failed
// start leaves no device or redirected pointer behind.
extern "C" nt::NTSTATUS DriverEntry(nt::DriverObject* object, const char*) {
  using namespace cdromkern;
  Driver& d = drv();
  d.object = object;
  // A library loaded again in this process keeps its statics: a start begins from the defaults.
  d.timeout = kDefaultTimeout;
  setDriverOptions(kDefaultOptions);
  object->driverUnload = unload;
  object->majorFunction[nt::IRP_MJ_CREATE] = createClose;
  object->majorFunction[nt::IRP_MJ_CLOSE] = createClose;
  object->majorFunction[nt::IRP_MJ_DEVICE_CONTROL] = deviceControl;
  object->majorFunction[nt::IRP_MJ_INTERNAL_DEVICE_CONTROL] = internalControl;
  bool sawCdrom = false;
  for (std::uint16_t port = 0;; ++port) {
    nt::DeviceObject* f = nullptr;
    const std::string n = std::to_string(port);
    if (!nt::NT_SUCCESS(nt::IoCreateDevice(object, sizeof(FilterExtension), "\\Device\\cdromkern" + n,
                                           nt::FILE_DEVICE_CONTROLLER, 0, false, &f)))
      break;
    f->flags |= nt::DO_BUFFERED_IO;
    FilterExtension* e = ext(f);
    e->size = 276;
    e->reserved = 0xFFFF;
    e->mark[0] = 'R', e->mark[1] = 'x', e->mark[2] = 1, e->mark[3] = 0;
    e->port = port;
    nt::DeviceObject* lower = nullptr;
    // Ports are numbered without gaps, so the first number with no port device ends the loop; the
    // filter just made for it is deleted.
    if (!nt::NT_SUCCESS(nt::IoAttachDevice(f, "\\Device\\Portkern" + n, &lower))) {
      nt::IoDeleteDevice(f);
      break;
    }
    e->lower = lower;
    if (!marked(lower)) {
      nt::IoDetachDevice(lower);
      nt::IoDeleteDevice(f);
      break;
    }
    std::vector<std::uint8_t> inq(2048);
    if (nt::NT_SUCCESS(control(lower, nt::IOCTL_SCSI_GET_INQUIRY_DATA, inq.data(), 2048))) {
      const std::uint8_t buses = inq[0];
      // The bus records are aligned after the count.
      for (std::uint32_t bus = 0; bus < buses && 4 + (bus + 1) * nt::kBusDataSize <= inq.size(); ++bus) {
        std::uint32_t at = get32(inq.data() + 4 + bus * nt::kBusDataSize + 4);
        // Entries form a chain of offsets from the start of the buffer, ended by 0. The bounds
        // test and the limit of 256 steps keep a damaged or circular chain from running on.
        for (int guard = 0; at && at + nt::kInquiryEntryHeader + 1 <= inq.size() && guard < 256; ++guard) {
          const std::uint8_t* entry = inq.data() + at;
          const std::uint8_t target = entry[1], lun = entry[2];
          if ((entry[12] & 0x1F) == 5 && target < 8 && lun < 8) {
            // Noted even when the table is full, because it later decides between the answers "no
            // drive" and "start failed".
            sawCdrom = true;
            if (d.candidates.size() < kMaxUnits) {
              e->map[target][lun] = 0xFFFFFFFFu;
              d.candidates.push_back({lower, static_cast<std::uint8_t>(port), target, lun, entry[12], 0xFF});
            }
          }
          at = get32(entry + 8);
        }
      }
    }
    nt::IoCreateSymbolicLink("\\DosDevices\\cdromkern" + n, "\\Device\\cdromkern" + n);
    d.filters.push_back(f);
  }
  for (std::uint32_t n = 0; d.hooks.size() < kMaxUnits; ++n) {
    const std::string name = "\\Device\\CdRom" + std::to_string(n);
    nt::DeviceObject* cls = nt::findDevice(name);
    std::uint8_t addr[8] = {};
    if (!cls || !nt::NT_SUCCESS(nt::deviceControl(name, nt::IOCTL_SCSI_GET_ADDRESS, addr, 8, addr, 8))) break;
    auto* ce = static_cast<nt::CdromClassExtension*>(cls->deviceExtension);
    // Bytes 4, 6 and 7 of the address are port, target and LUN. The walk ends at a class device
    // whose port is not marked or has no filter.
    if (!ce || !marked(ce->portDevice) || addr[4] >= d.filters.size()) break;
    d.hooks.push_back({cls, ce->portDevice, addr[4], addr[6], addr[7]});
    // From here the class driver's requests enter the filter first. They pass through one more
    // device, so they need one more stack location; undo reverses both.
    ce->portDevice = d.filters[addr[4]];
    ++cls->stackSize;
  }
  bool ok = !d.hooks.empty();
  for (nt::DeviceObject* f : d.filters) ext(f)->count = static_cast<std::uint16_t>(d.filters.size());
  for (std::size_t h = 0; ok && h < d.hooks.size(); ++h) {
    const ClassHook& hook = d.hooks[h];
    FilterExtension* e = ext(d.filters[hook.port]);
    if (hook.target >= 8 || hook.lun >= 8 || e->map[hook.target][hook.lun] == 0) continue;
    auto c = std::find_if(d.candidates.begin(), d.candidates.end(), [&](const Candidate& x) {
      return x.portNumber == hook.port && x.target == hook.target && x.lun == hook.lun;
    });
    if (c == d.candidates.end()) {
      ok = false;
      break;
    }
    c->classNumber = static_cast<std::uint8_t>(h);
    // One is added because 0 in the map means no drive; unitOfSrb takes it off again.
    e->map[hook.target][hook.lun] = static_cast<std::uint32_t>(h + 1);
  }
  // Candidates no class device took have no unit number.
  if (ok) {
    std::erase_if(d.candidates, [](const Candidate& c) { return c.classNumber == 0xFF; });
    setUpUnits();
    for (auto& u : d.units) u->set8(unit::kStarted, 1);
  }
  // No CD-ROM drive on the ports, or every one excluded, is no failure of the driver: the caller
  // tells the user there is no drive rather than that the driver is missing.
  if (!sawCdrom || (ok && d.units.empty())) {
    undo();
    return nt::STATUS_NO_SUCH_DEVICE;
  }
  if (!ok) {
    undo();
    return nt::STATUS_UNSUCCESSFUL;
  }
  // A static object, not atexit: its destructor belongs to this library, so it runs at exit or
  // when the library is unloaded first (a sanitizer's atexit would call into an unloaded library).
  struct UnloadAtExit {
    ~UnloadAtExit() { unloadAtExit(); }
  };
  static UnloadAtExit atExit;
  return nt::STATUS_SUCCESS;
}
