#pragma once
// The drives of this installation, as the "devices" key of the product key (HKEY_LOCAL_MACHINE)
// lists them: values "drive1", "drive2", ... (numbered from 1 without gaps) name each drive's
// transport, "sim:NAME" for a simulated drive or a device node such as "/dev/sr0". A simulated
// drive's facts lie in the subkey NAME: "kind" ("cdrom", "recorder" or "changer"), "vendor",
// "product", "revision" (empty: the kind's own), "personality" (a simulated drive family such as
// "cdrom-R"; empty: the kind's own), "discFile" (a path), "faults" (a fault script) and
// "audioOut", where played audio goes (platform/core/cd_audio_out.h; empty: nowhere), and
// "mountFolder", a folder where the user mounted the disc's files themselves (empty: the drive
// shows them, disc_files.h).
// A simulated medium changer names the simulated drive it serves in "drive" ("sim:NAME") and its
// slots' disc files in "slots" (separated by ";"); it works on a drive of its own over that
// drive's disc file, so its exchanges are not seen by another opening of the drive.
// The key's other values ("scsi%d", "scsiType%d", "nullDevice", "default") belong to the recorder
// list; only the first start writes "scsi1".
//
// Addresses: a simulated drive listed as "driveN" sits at kSimulatedAdapter:0:N-1:0; a real drive
// at the host:channel:target:lun sysfs gives it. Any thread (the registry serialises).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/sg_transport.h"
#include "platform/scsi/transport.h"

namespace scsi {

inline constexpr const char* kDevicesKey = "SOFTWARE\\Halvane Corp\\Halvane Discforge\\devices";
inline constexpr int kMaxDriveValues = 99;
// Display name, vendor and product patterns, device section, driver library, drive-type code ('K').
inline constexpr const char* kRecorderDescription =
    "Simulated Recorder,HALVANE,SIM RECORDER,devices\\Recorder,burnerdrv,75";

struct DriveEntry {
  std::string transport;  // "sim:NAME" or "/dev/sr0"
  DeviceKind kind = DeviceKind::cdrom;
  DeviceInfo info;  // name, address and texts (texts empty for a real drive until opened)
  std::filesystem::path discFile;
  std::string faults;
  std::string servedDrive;                       // a changer's drive
  std::vector<std::filesystem::path> slotFiles;  // a changer's slots
  std::string personality;                       // empty: the kind's own
  std::string audioOut;                          // empty: played audio is dropped
  std::filesystem::path mountFolder;             // empty: the disc's files are not mounted anywhere
};

// The drives listed; a missing key lists none. A simulated drive whose subkey is missing or names
// an unknown kind is refused with a reason.
Result listDrives(std::vector<DriveEntry>& out, const SgOptions& sg = {});
// Opens the drive whose transport is `name`: a simulated drive with its disc (an empty drive when
// the disc file does not exist yet), or a real drive through SG_IO.
Result openDrive(const std::string& name, std::unique_ptr<Transport>& out, const SgOptions& sg = {});

// The same as openDrive, except that every opening of one simulated drive in the process (under
// one configuration root) reaches the one drive while any of them is open, so the state a command
// leaves (declared regions, write parameters, a stopped drive) is seen by the next command whoever
// sends it. The drive serialises the requests of its openers. A real drive opens as openDrive does.
Result shareDrive(const std::string& name, std::unique_ptr<Transport>& out, const SgOptions& sg = {});

// Puts the disc file `disc` into the simulated drive `name` ("sim:NAME"); an empty path takes its
// disc out. The file is the same for recorders and CD-ROM drives.
Result insertDisc(const std::string& name, const std::filesystem::path& disc);
// The folder holding the files of the disc in simulated drive `name`, as a mounted CD: its
// "mountFolder" when one is set, else the drive's own copy of the disc's file system
// (presentDiscFiles), made or brought up to date now; empty without a disc or a file system.
Result mountedFolder(const std::string& name, std::filesystem::path& out);
// Moves the disc of simulated drive `from` into simulated drive `to`, leaving `from` empty.
Result moveDisc(const std::string& from, const std::string& to);

// First start: when the key lists no drive, lists a simulated recorder ("sim:Recorder") and a
// simulated CD-ROM drive ("sim:CD-ROM") with blank discs in dataRoot()/"discs", and, unless one
// exists, the recorder description "scsi1" that matches the simulated recorder (kRecorderDescription).
// `seeded` tells whether anything was written. Calling it again changes nothing. The CD-ROM drive
// is of drive family 'R' (personality "cdrom-R"), and the CD-ROM driver's configuration gets the
// pattern that names its inquiry text, so the driver gives it that family (one that extracts audio).
inline constexpr const char* kSeededPatternKey =
    "System\\CurrentControlSet\\Services\\Portkern\\Vexo\\EnumDev\\CD-ROM\\HALVANE_SIM_FAMILY_R";
Result seedDevices(bool* seeded = nullptr);

}  // namespace scsi
