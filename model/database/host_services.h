#pragma once
// What the layout database needs of the program that hosts it: profile values, the per-drive
// transfer-rate measurements, the temporary folder, volume facts and a few texts. discforge
// implements it over its registry and string table; tests install a fake with fixed values.
//
// The base class answers as a machine with an empty profile and no measurements would: every
// value takes the default its caller passes, no "Transfer Rate Tests" key exists, volume facts come
// from statvfs and /proc/self/mountinfo.
//
// One host for the process: install it before the first database is made (`set`), keep it alive
// while databases exist. Members may be called from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace layoutdb {

// The values stored under one drive's "Transfer Rate Tests" key (names as the System Tests write
// them: "Rate", "Small Files Rate", "LargeTestFileSizeInMB", "MinSmallFileSizeInKB",
// "MaxSmallFileSizeInKB", "Enable Caching").
struct TransferRateKey {
  std::map<std::string, std::uint32_t> values;
  std::optional<std::uint32_t> get(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

struct VolumeSpace {
  std::uint32_t clusterBytes = 0;  // allocation unit of the volume
  std::uint64_t freeBytes = 0;     // free to an unprivileged user
};

// String-table texts the database shows.
inline constexpr int kTextNormalPriority = 213;  // "Normal priority"
inline constexpr int kTextFixedLocation = 229;   // "Fixed location files"

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Application profile; section and value names compare without regard to case.
  virtual int profileInt(const std::string& section, const std::string& entry, int defaultValue);
  virtual std::string profileString(const std::string& section, const std::string& entry,
                                    const std::string& defaultValue);
  // False when the value could not be written (callers do not report it).
  virtual bool writeProfileInt(const std::string& section, const std::string& entry, int value);

  // The "Transfer Rate Tests" key of a drive string (see volumeRoot); nullopt when the key
  // cannot be opened. One call is one opening of the key.
  virtual std::optional<TransferRateKey> transferRates(const std::string& drive);

  // The user's own "TEMP" setting (the environment settings kept for the user), "" when none.
  virtual std::string userTempSetting();
  // The system's temporary folder ($TMPDIR, else "/tmp").
  virtual std::string systemTempPath();
  // Volume facts of the volume that holds `path`; nullopt when they cannot be read.
  virtual std::optional<VolumeSpace> volumeSpace(const std::string& path);
  // The drive string of a source path: the mount point of the volume that holds it ("/",
  // "/media/cdrom"), symbolic links followed, as the System Tests name it. Windows-style paths of older layouts give
  // their root without the trailing separator ("C:", "\\server\share").
  virtual std::string volumeRoot(const std::string& path);

  // String-table text by number ("" for numbers the database does not use).
  virtual std::string text(int id);

  // The process's host. `set(nullptr)` restores the built-in defaults.
  static HostServices& current();
  static void set(HostServices* host);
};

}  // namespace layoutdb

using layoutdb::HostServices;
