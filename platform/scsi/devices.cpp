/*
 * Turns the numbered drive values of the registry into open transports, and puts discs into
 * simulated drives by rewriting their "discFile" value. An open begins by listing the drives; the
 * entry found then decides between a real SG device, a simulated drive and a changer that owns its
 * drive. Shared openings go through a process-wide map of weak pointers, and a disc change looks
 * up the live drive in that same map. Two kinds of lock are involved: one for the map, and one in
 * each shared drive that lets one request through at a time.
 */
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_change.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/removal_log.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_files.h"
#include "platform/scsi/medium_changer.h"
#include "platform/scsi/recorder_drive.h"

namespace scsi {
namespace {

using platform::Hive;
using platform::RegistryKey;

// Four characters long; the substr(4) calls that cut NAME out of "sim:NAME" depend on that length.
constexpr const char* kSimPrefix = "sim:";

Result readEntry(const RegistryKey& devices, int n, const std::vector<DeviceInfo>& real, DriveEntry& e) {
  e.transport = devices.getString("drive" + std::to_string(n));
  e.info.name = e.transport;
  if (e.transport.rfind(kSimPrefix, 0) != 0) {
    // A real drive that discovery did not find keeps only its name and the defaults of DeviceInfo,
    // and its kind is then decided from the default type.
    for (const DeviceInfo& d : real)
      if (d.name == e.transport) e.info = d;
    e.kind = e.info.peripheralType == 4 ? DeviceKind::recorder : DeviceKind::cdrom;
    return Result::ok();
  }
  const std::string name = e.transport.substr(4);
  const RegistryKey sub = devices.subKey(name);
  // A backslash separates registry keys, so a name holding one would reach a deeper key, and an
  // empty name has no subkey of its own.
  if (name.empty() || name.find('\\') != std::string::npos || !sub.exists())
    return Result::error(Errc::notFound, "devices: no settings for simulated drive \"" + name + "\"");
  const std::string kind = sub.getString("kind", "cdrom");
  if (kind == "cdrom")
    e.kind = DeviceKind::cdrom;
  else if (kind == "recorder")
    e.kind = DeviceKind::recorder;
  else if (kind == "changer")
    e.kind = DeviceKind::changer;
  else
    return Result::error(Errc::invalidArgument, "devices: \"" + name + "\" is of unknown kind \"" + kind + "\"");
  e.info.address = {kSimulatedAdapter, 0, n - 1, 0};
  e.info.vendor = sub.getString("vendor");
  e.info.product = sub.getString("product");
  e.info.revision = sub.getString("revision");
  e.discFile = sub.getString("discFile");
  e.faults = sub.getString("faults");
  if (e.kind == DeviceKind::changer) {
    e.info.peripheralType = kMediumChangerType;
    e.servedDrive = sub.getString("drive");
    const std::string slots = sub.getString("slots");
    std::size_t at = 0;
    // Empty pieces count as slots: "a;" gives the slots "a" and "", since the pass with at equal
    // to the size still runs. An empty value gives no slots at all.
    while (!slots.empty() && at <= slots.size()) {
      const std::size_t end = std::min(slots.find(';', at), slots.size());
      e.slotFiles.emplace_back(slots.substr(at, end - at));
      at = end + 1;
    }
  }
  e.personality = sub.getString("personality");
  e.audioOut = sub.getString("audioOut");
  e.mountFolder = sub.getString("mountFolder");
  return Result::ok();
}

// A changer with its own drive object, which must outlive it.
class OwningChanger : public Transport {
 public:
  OwningChanger(const DeviceInfo& info, std::unique_ptr<SimulatedCdrom> drive, std::vector<std::filesystem::path> slots)
      : drive_(std::move(drive)), changer_(info, *drive_, std::move(slots)) {}
  const DeviceInfo& info() const override { return changer_.info(); }
  Outcome execute(Request& request) override { return changer_.execute(request); }

 private:
  // Declared before changer_, which is built on *drive_: members are constructed in this order and
  // destroyed in reverse, so the changer goes first.
  std::unique_ptr<SimulatedCdrom> drive_;
  SimulatedChanger changer_;
};

// The drive's "discFile" as the configuration root it was opened under holds it now, so a disc put
// in or taken out by another program (discimg) reaches a drive this one holds open.
SimulatedCdrom::DiscSource discFileWatch(const std::string& name) {
  return [key = RegistryKey(Hive::localMachine, kDevicesKey).subKey(name.substr(4)),
          root = platform::configurationRoot()]() -> std::optional<std::string> {
    // The key was taken under the root in force at opening. After a switch to another root the
    // watch gives no value rather than one from a different configuration.
    if (platform::configurationRoot() != root) return std::nullopt;
    // The explicit length is needed, since a view built from the literal alone would stop at the
    // NUL and be empty. An absent value must differ from an empty one, which is what insertDisc
    // writes to take a disc out.
    constexpr std::string_view kMissing("\0", 1);  // no path holds a NUL
    std::string file = key.getString("discFile", kMissing);
    if (file == kMissing) return std::nullopt;
    return file;
  };
}

// One simulated drive and the lock its openers share.
struct SharedDrive {
  std::mutex m;
  std::unique_ptr<Transport> drive;
};

// Each opening holds a share of the drive while the map holds only a weak pointer, so the drive is
// destroyed with its last opening.
class SharedOpening : public Transport {
 public:
  explicit SharedOpening(std::shared_ptr<SharedDrive> d) : d_(std::move(d)) {}
  // Takes no lock: shareDrive sets the pointer before it hands out the SharedDrive, and nothing
  // replaces it afterwards.
  const DeviceInfo& info() const override { return d_->drive->info(); }
  Outcome execute(Request& request) override {
    std::scoped_lock l(d_->m);
    return d_->drive->execute(request);
  }

 private:
  std::shared_ptr<SharedDrive> d_;
};

// The simulated drives open in the process, by configuration root and name.
struct OpenDrives {
  std::mutex m;
  std::map<std::string, std::weak_ptr<SharedDrive>> drives;  // guarded by m
};
OpenDrives& openDrives() {
  static auto* d = new OpenDrives;  // outlives static destructors
  return *d;
}
std::string openKey(const std::string& name) { return platform::configurationRoot().string() + '\n' + name; }

}  // namespace

Result shareDrive(const std::string& name, std::unique_ptr<Transport>& out, const SgOptions& sg) {
  if (name.rfind(kSimPrefix, 0) != 0) return openDrive(name, out, sg);
  auto* open = &openDrives().drives;
  const std::string key = openKey(name);
  // Held across openDrive as well, so two threads asking for the same name cannot each build a
  // drive. The price is that other shared openings of simulated drives wait meanwhile.
  std::scoped_lock l(openDrives().m);
  std::erase_if(*open, [](const auto& e) { return e.second.expired(); });
  // The index operator adds an empty entry for a new key, which locks to null. That is why a
  // failed opening erases the key again.
  std::shared_ptr<SharedDrive> d = (*open)[key].lock();
  if (!d) {
    d = std::make_shared<SharedDrive>();
    if (Result r = openDrive(name, d->drive, sg); !r) {
      open->erase(key);
      return r;
    }
    (*open)[key] = d;
  }
  out = std::make_unique<SharedOpening>(std::move(d));
  return Result::ok();
}

Result listDrives(std::vector<DriveEntry>& out, const SgOptions& sg) {
  out.clear();
  const RegistryKey devices(Hive::localMachine, kDevicesKey);
  std::vector<DeviceInfo> real;
  bool discovered = false;
  // The list ends at the first gap: with drive1, drive2 and drive4 set, two drives are listed. A
  // simulated drive with bad settings fails the whole call, and with it openDrive for every other
  // name.
  for (int n = 1; n <= kMaxDriveValues && devices.hasValue("drive" + std::to_string(n)); ++n) {
    // Discovery runs at most once, and only when a real drive is listed. Its failure is ignored,
    // which leaves the real drives listed by name.
    if (!discovered && devices.getString("drive" + std::to_string(n)).rfind(kSimPrefix, 0) != 0) {
      (void)discoverSgDrives(sg, real);
      discovered = true;
    }
    DriveEntry e;
    if (Result r = readEntry(devices, n, real, e); !r) return r;
    out.push_back(std::move(e));
  }
  return Result::ok();
}

Result openDrive(const std::string& name, std::unique_ptr<Transport>& out, const SgOptions& sg) {
  std::vector<DriveEntry> drives;
  if (Result r = listDrives(drives, sg); !r) return r;
  const DriveEntry* entry = nullptr;
  // There is no break, so when two values name the same transport the later one is taken.
  for (const DriveEntry& e : drives)
    if (e.transport == name) entry = &e;
  if (!entry) return Result::error(Errc::notFound, "devices: no drive \"" + name + "\"");
  if (name.rfind(kSimPrefix, 0) != 0) {
    std::unique_ptr<SgTransport> t;
    if (Result r = SgTransport::open(entry->info, sg, t); !r) return r;
    out = std::move(t);
    return Result::ok();
  }
  if (entry->kind == DeviceKind::changer) {
    const DriveEntry* served = nullptr;
    for (const DriveEntry& e : drives)
      if (e.transport == entry->servedDrive) served = &e;
    // Refusing a changer as the served drive also bounds the recursion below to one level;
    // otherwise a changer that names itself would open itself without end.
    if (!served || served->kind == DeviceKind::changer || entry->servedDrive.rfind(kSimPrefix, 0) != 0)
      return Result::error(Errc::invalidArgument, name + ": a changer serves a simulated drive");
    std::unique_ptr<Transport> drive;
    if (Result r = openDrive(entry->servedDrive, drive, sg); !r) return r;
    // The cast comes before release, so on a mismatch the unique_ptr still owns the drive and
    // frees it.
    auto* sim = dynamic_cast<SimulatedCdrom*>(drive.get());
    if (!sim) return Result::error(Errc::invalidArgument, name + ": a changer serves a simulated drive");
    drive.release();
    sim->watchDiscSource(nullptr, {});  // its disc comes from the changer's slots
    out = std::make_unique<OwningChanger>(entry->info, std::unique_ptr<SimulatedCdrom>(sim), entry->slotFiles);
    return Result::ok();
  }
  const std::string family = !entry->personality.empty()           ? entry->personality
                             : entry->kind == DeviceKind::recorder ? "recorder"
                                                                   : "cdrom";
  const Personality* p = findPersonality(family);
  if (!p)
    return Result::error(Errc::invalidArgument, "devices: \"" + name + "\" has unknown personality \"" + family + "\"");
  std::vector<Fault> faults;
  const bool recorder = entry->kind == DeviceKind::recorder;
  if (Result r = parseFaultScript(entry->faults, faults, recorder ? recorderFaultKinds() : std::vector<FaultKind>{});
      !r)
    return Result::error(r.code(), name + ": " + r.message());
  DiscFile disc;
  std::error_code ec;
  // A path to a file that does not exist leaves disc empty and the opening succeeds, but a file
  // that exists and cannot be read as a disc fails it.
  if (!entry->discFile.empty() && std::filesystem::exists(entry->discFile, ec)) {
    if (Result r = DiscFile::open(entry->discFile, disc); !r) return r;
  }
  if (recorder)
    out = std::make_unique<SimulatedRecorder>(entry->info, *p, std::move(disc), std::move(faults));
  else
    out = std::make_unique<SimulatedCdrom>(entry->info, *p, std::move(disc), std::move(faults));
  // Both branches above must build a SimulatedCdrom or a class derived from it, because this cast
  // is not checked at run time.
  auto& sim = static_cast<SimulatedCdrom&>(*out);
  sim.setAudioOut(platform::MakeCdAudioOut(entry->audioOut));
  sim.watchDiscSource(discFileWatch(name), entry->discFile.string());
  return Result::ok();
}

namespace {

Result simulatedKey(const std::string& name, RegistryKey& out) {
  if (name.rfind(kSimPrefix, 0) != 0)
    return Result::error(Errc::invalidArgument, "devices: \"" + name + "\" is not a simulated drive");
  std::vector<DriveEntry> drives;
  if (Result r = listDrives(drives); !r) return r;
  // A subkey alone is not enough: the name must also be listed by one of the "driveN" values.
  for (const DriveEntry& e : drives)
    if (e.transport == name) {
      out = RegistryKey(Hive::localMachine, kDevicesKey).subKey(name.substr(4));
      return Result::ok();
    }
  return Result::error(Errc::notFound, "devices: no drive \"" + name + "\"");
}

}  // namespace

Result insertDisc(const std::string& name, const std::filesystem::path& disc) {
  RegistryKey key(Hive::localMachine, kDevicesKey);
  if (Result r = simulatedKey(name, key); !r) return r;
  // Opened only as a check, so that no unreadable file is recorded; f closes again before the
  // value is written.
  if (!disc.empty()) {
    DiscFile f;
    if (Result r = DiscFile::open(disc, f); !r) return r;
  }
  // Stored as an absolute path, because the value may be read later by a process with another
  // working directory.
  return key.setString("discFile", disc.empty() ? std::string() : std::filesystem::absolute(disc).string());
}

Result changeDisc(const std::string& name, const std::filesystem::path& disc) {
  DiscFile f;
  // Opened before anything is written, so a bad file changes neither the registry nor the live
  // drive. With an empty path f stays empty, and moving it in below empties the drive.
  if (!disc.empty())
    if (Result r = DiscFile::open(disc, f); !r) return r;
  if (Result r = insertDisc(name, disc); !r) return r;
  std::shared_ptr<SharedDrive> d;
  {
    // The map lock covers the lookup only. The share in d keeps the drive alive after that, and a
    // wait for a long request on it does not hold up other openings.
    std::scoped_lock l(openDrives().m);
    if (auto it = openDrives().drives.find(openKey(name)); it != openDrives().drives.end()) d = it->second.lock();
  }
  if (!d) return Result::ok();
  std::scoped_lock l(d->m);
  auto* sim = dynamic_cast<SimulatedCdrom*>(d->drive.get());
  if (!sim)
    return Result::error(Errc::invalidArgument, name + ": the disc of a changer's drive is changed through its slots");
  sim->changeDisc(std::move(f));
  return Result::ok();
}

Result mountedFolder(const std::string& name, std::filesystem::path& out) {
  out.clear();
  RegistryKey key(Hive::localMachine, kDevicesKey);
  if (Result r = simulatedKey(name, key); !r) return r;
  const std::string disc = key.getString("discFile");
  std::error_code ec;
  const bool holds = !disc.empty() && std::filesystem::exists(disc, ec);
  // A folder the user mounted the disc's files at themselves, else the drive's own copy of them.
  if (const std::string mounted = key.getString("mountFolder"); !mounted.empty()) {
    // Without a disc file out stays empty, as cleared above, even when a mount folder is set.
    if (holds) out = mounted;
    return Result::ok();
  }
  return presentDiscFiles(name, holds ? std::filesystem::path(disc) : std::filesystem::path(), out);
}

Result moveDisc(const std::string& from, const std::string& to) {
  RegistryKey source(Hive::localMachine, kDevicesKey), target(Hive::localMachine, kDevicesKey);
  if (Result r = simulatedKey(from, source); !r) return r;
  if (Result r = simulatedKey(to, target); !r) return r;
  const std::string disc = source.getString("discFile");
  if (disc.empty()) return Result::error(Errc::notFound, "devices: \"" + from + "\" holds no disc");
  // The target is written first, so a failure of the second write leaves the disc listed in both
  // drives rather than in neither.
  if (Result r = target.setString("discFile", disc); !r) return r;
  return source.setString("discFile", "");
}

Result seedDevices(bool* seeded) {
  if (seeded) *seeded = false;
  RegistryKey devices(Hive::localMachine, kDevicesKey);
  // "drive1" alone marks the installation as seeded; listDrives would see no drive without it
  // either.
  if (devices.hasValue("drive1")) return Result::ok();
  const std::filesystem::path discs = platform::dataRoot() / "discs";
  std::error_code ec;
  std::filesystem::create_directories(discs, ec);
  if (ec) return Result::ioError(discs.string(), ec.value());
  // One save of the hive for all the values below.
  platform::RegistryBatch batch(Hive::localMachine);
  // The name serves as subkey, disc file name and transport: "Recorder" gives the subkey Recorder,
  // Recorder.disc and sim:Recorder. The removal record and kRecorderDescription spell the names
  // out again and must change with them.
  struct Seed {
    const char* name;
    const char* kind;
    const char* personality;
  };
  int n = 1;
  for (const Seed& s : {Seed{"Recorder", "recorder", ""}, Seed{"CD-ROM", "cdrom", "cdrom-R"}}) {
    const std::filesystem::path disc = discs / (std::string(s.name) + ".disc");
    // A disc file left from before is kept, since createBlank would empty its sectors.
    if (!std::filesystem::exists(disc, ec)) {
      DiscFile blank;
      if (Result r = DiscFile::createBlank(disc, DiscDescription{}.capacity, blank); !r) return r;
    }
    RegistryKey sub = devices.subKey(s.name);
    if (Result r = sub.setString("kind", s.kind); !r) return r;
    if (Result r = sub.setString("discFile", disc.string()); !r) return r;
    if (Result r = sub.setString("faults", ""); !r) return r;
    if (*s.personality)
      if (Result r = sub.setString("personality", s.personality); !r) return r;
    if (Result r = devices.setString("drive" + std::to_string(n++), std::string(kSimPrefix) + s.name); !r) return r;
  }
  // Matches the numbering of the loop, which gives drive1 and drive2. "scsi1" joins the removal
  // record only when it is written here, so an entry that existed before is not taken off later.
  std::vector<std::string> written = {"drive1", "drive2"};
  if (!devices.hasValue("scsi1")) {
    if (Result r = devices.setString("scsi1", kRecorderDescription); !r) return r;
    written.push_back("scsi1");
  }
  RegistryKey pattern(Hive::localMachine, kSeededPatternKey);
  const std::uint8_t family[] = {'R'};
  if (Result r = pattern.setBinary("driveType", family); !r) return r;
  // What the remover takes off again; the discs are the user's recordings and stay.
  (void)platform::RecordRemoval(
      {"devices",
       {},
       false,
       {},
       {},
       {{Hive::localMachine, kDevicesKey, written},
        {Hive::localMachine, devices.subKey("Recorder").path(), {"kind", "discFile", "faults"}},
        {Hive::localMachine, devices.subKey("CD-ROM").path(), {"kind", "discFile", "faults", "personality"}},
        {Hive::localMachine, kSeededPatternKey, {"driveType"}}}});
  if (Result r = batch.commit(); !r) return r;
  if (seeded) *seeded = true;
  return Result::ok();
}

}  // namespace scsi
