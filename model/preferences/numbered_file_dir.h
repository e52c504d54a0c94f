#pragma once
// Unique numbered work files in one folder: folder + prefix (up to 4 characters) + four digits +
// "." + extension (up to 3 characters), e.g. /tmp/CDWO0003.TMP. Keeps the names it handed out until
// they are released; the lowest free number is always taken, so released numbers come back.
//
// A new name is created on disk at once, exclusively (O_EXCL, mode 0600), so no other process or
// thread can take it between naming and use; the caller opens the empty file it is given. An owner
// that builds several files from one stem (empty extension, e.g. CDMC0003.) may ask for names only
// and must then create its files exclusively itself.
//
// Never changes the process's current directory. One thread at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/preferences/volume_info.h"
#include "platform/core/result.h"

namespace discforge::preferences {

class CNumberedFileDir {
 public:
  enum class Reservation { createFile, nameOnly };
  static constexpr unsigned kMaxNumbers = 10000;

  // Owns its files. When `directory` is unusable the object has no folder (GetDirectory() is "")
  // and hands out no names until SetDirectory succeeds. `volumes` must outlive the object.
  CNumberedFileDir(const std::string& directory, std::string_view prefix, std::string_view extension,
                   std::optional<std::string_view> pattern = std::nullopt,
                   const VolumeProbe& volumes = SystemVolumes());
  // When owning, deletes every file still handed out.
  ~CNumberedFileDir();
  CNumberedFileDir(const CNumberedFileDir&) = delete;
  CNumberedFileDir& operator=(const CNumberedFileDir&) = delete;

  // Uses `path` (made absolute) from now on. Fails, changing nothing, when it is not an existing
  // folder that this process may write into. Names handed out before stay as they are.
  platform::Result SetDirectory(const std::string& path);

  // Full path of a number no file (with any extension) and no handed-out name uses; created
  // empty unless names only were asked for. Fails when there is no folder, all 10,000 numbers are
  // taken (Errc::alreadyExists) or the file cannot be created; `name` is "" then.
  platform::Result MakeNewFileName(std::string& name);

  // Forgets a handed-out name (exact comparison) and, when owning, deletes its file (a file that
  // is already gone is fine). False, deleting nothing, for a name never handed out.
  bool ReleaseFile(const std::string& name);
  // Records an existing file's name as handed out; numbers of 10,000 and above are ignored.
  void RegisterNumber(const std::string& name, unsigned number);
  // Forgets every handed-out name and, when owning, deletes every such file. Tries them all; the
  // result names each file that could not be deleted.
  platform::Result ReleaseAll();

  // Free bytes on the folder's volume; 0 when unknown.
  std::uint64_t GetFreeSpace() const;

  const std::string& GetDirectory() const { return directory_; }  // ends in "/", or ""
  const std::string& GetRootPath() const { return rootPath_; }    // the volume's mount point
  const std::string& GetPrefix() const { return prefix_; }
  const std::string& GetExtension() const { return extension_; }
  const std::string& GetPattern() const { return pattern_; }
  bool OwnsFiles() const { return ownsFiles_; }
  void SetOwnsFiles(bool owns) { ownsFiles_ = owns; }
  void SetReservation(Reservation r) { reservation_ = r; }
  std::size_t GetUsedCount() const { return used_.size(); }

 private:
  struct Used {
    std::string name;
    unsigned number;
  };
  const VolumeProbe& volumes_;
  std::string rootPath_;
  std::string directory_;
  std::string prefix_;
  std::string extension_;
  std::string pattern_;
  bool ownsFiles_ = true;
  Reservation reservation_ = Reservation::createFile;
  std::vector<Used> used_;  // UsedNames and UsedNumbers, kept together
};

}  // namespace discforge::preferences
