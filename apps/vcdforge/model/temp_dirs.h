#pragma once
// The temporary-directory set of one Video CD creation: the directories of the "Temp Directories"
// preferences (or the system's temporary folder), checked against the file system discforge keeps
// its own temporary files on, and handed out one file at a time by the space each file needs,
// asking the user for another directory when all are full. UI thread; the services must outlive
// the set.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Profile;
}

namespace vcdforge {

// Free space, file systems and the questions the set asks; the program implements them on its
// message boxes and its "Add Temporary Files Directory" dialog, tests script them.
class TempDirServices {
 public:
  enum Answer { kYes, kNo, kCancel };
  struct DirChoice {
    std::string path;
    bool limited = false;
    std::uint32_t sizeMB = 0;
  };
  virtual ~TempDirServices() = default;
  virtual std::uint64_t FreeMegabytes(const std::string& path) = 0;
  // The mount point of the file system holding `path`; "" when it cannot be told.
  virtual std::string MountPoint(const std::string& path) = 0;
  // Message 355: discforge's temporary folder `discforgeTemp` shares a file system with some of
  // the directories.
  virtual Answer AskSameDrive(const std::string& discforgeTemp) = 0;
  // Message 357; true for Yes (stop the creation).
  virtual bool ConfirmStop() = 0;
  // Dialog 7524 ("not enough temporary disk space"); false when cancelled.
  virtual bool AskForDirectory(DirChoice& choice) = 0;
};

struct TempDirEntry {
  std::string path;           // always ends with "/"
  std::uint32_t limitMB = 0;  // 0: none
  std::uint32_t usedKB = 0;
  std::uint32_t freeMB = 0;  // 0: not measured yet
};

// Where discforge keeps its temporary files (its disc-creation preferences): the system's
// temporary folder when it uses that, else its own path.
struct DiscforgeTemp {
  bool useSystemTemp = false;
  std::string path;
};

class CTempDirSet {
 public:
  // Reads the preferences (section "Temp Directories") and, when some lie elsewhere, drops the
  // entries on discforge's file system as the user answers; `discforge` is empty when discforge's path could not be
  // had. `systemTemp` is the system's temporary folder.
  CTempDirSet(const platform::Profile& profile, TempDirServices& services, const std::string& systemTemp,
              const std::optional<DiscforgeTemp>& discforge);
  CTempDirSet(const CTempDirSet&) = delete;
  CTempDirSet& operator=(const CTempDirSet&) = delete;

  // The user chose to stop the creation.
  bool failed() const { return failed_; }
  int GetSize() const { return int(entries_.size()); }
  // The entry's path, or null for an index out of range.
  const std::string* GetDirectory(int index) const;
  const TempDirEntry* GetEntry(int index) const;
  // A directory that takes `kilobytes` more, or null when none does and the user adds none.
  const std::string* ReserveSpace(std::uint32_t kilobytes);

  // "TempDir%d" values: path, free MB when entered, limit MB.
  static std::string EntryPath(const std::string& value);
  static std::uint32_t EntryLimit(const std::string& value);

 private:
  // Entries on the file system of discforge's temporary folder, as the user answers.
  void checkDiscforgeDrive(const std::string& discforgeTemp);
  std::uint32_t measure(const std::string& path);

  TempDirServices& services_;
  std::vector<std::unique_ptr<TempDirEntry>> entries_;
  bool failed_ = false;
};

// A directory path with a trailing "/".
std::string WithTrailingSlash(std::string path);

}  // namespace vcdforge
