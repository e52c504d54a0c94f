#pragma once
// The disc-creation preference record: the choices of the Create CD setup (set directly by the
// disc-creation process and automation) and the lasting ones kept in the profile: temporary
// folder, temporary-space limit, log file and simulation default. The setters of the temporary
// folder and the log act at once on the temporary-file folder and the log (PreferenceServices);
// the profile changes only in Save. UI thread only; `services` must outlive the record.
#include <cstdint>
#include <string>

#include "model/preferences/preference_services.h"
#include "model/preferences/profile_store.h"

namespace discforge::preferences {

// What a disc is made from (`InputType`) and where it goes (`OutputType`). The record keeps plain
// integers: automation may write any 16-bit value into `OutputType`.
enum DiscInputType : std::int32_t { kFromLayout = 0, kFromDiscImage = 1, kFromSourceDisc = 2 };
enum DiscOutputType : std::int32_t {
  kToRecorder = 0,
  kToImageFile = 1,
  kToRecorderThroughImage = 2,           // an image file the user names, then the recorder
  kToRecorderThroughTemporaryImage = 3,  // several copies go through a temporary image
};

inline constexpr const char* kDefaultImageFileName = "disc.cif";
inline constexpr const char* kDefaultLogFileName = "error.log";

class CDiscCreationPrefs {
 public:
  explicit CDiscCreationPrefs(PreferenceServices& services) : services_(&services) {}

  // Set directly by the disc-creation setup and process; not in the profile.
  std::int32_t InputType = kFromLayout;   // a DiscInputType
  std::int32_t OutputType = kToRecorder;  // a DiscOutputType
  int AbortDisc = 0;
  std::uint16_t NumberOfCopies = 1;
  int Simulate = 0;
  int CreateDiscAfterSimulation = 0;
  int WriteProtect = 0;
  int AllowWriteProtect = 1;
  std::uint16_t WritingSpeed = 0;
  std::uint16_t PreferredSpeed = 0;
  std::uint16_t SetupValue = 0;
  int ImageForMultipleCopies = 0;
  int DirectCopy = 0;
  // In the profile, set directly.
  int SimulateByDefault = 0;
  int LimitTempSpace = 0;
  std::uint32_t TempSpaceLimitInMB = 0;

  void Load();
  void Save() const;

  // 0 accepted or unchanged, 1 missing folder (or empty path), 2 volume kind not allowed; the
  // temporary-file folder follows an accepted path. A folder the temporary-file folder cannot use
  // (not writable) also gives 1 and changes nothing.
  std::uint16_t SetTempDir(const std::string& path);
  // With `flag` the temporary path becomes the user's temporary folder; with `apply` too, that
  // folder is checked and, when usable, handed to the temporary-file folder.
  void SetUseWindowsTempDir(int flag, int apply);
  void SetUseWindowsTempPathFlag(int flag) { UseWindowsTempPath_ = flag; }
  // 1 accepted, 0 refused (see the .cpp for the rules).
  int SetLogFileName(const std::string& name);
  void SetUseLogFile(int flag);
  void SetImageFileName(const std::string& name) { ImageFileName_ = name; }
  static int TestCreatable(const std::string& name);

  std::string GetTempPath() const { return TempPath_; }
  std::string GetLogFileName() const { return LogFileName_; }
  std::string GetImageFileName() const { return ImageFileName_; }
  int GetUseWindowsTempPath() const { return UseWindowsTempPath_; }
  int GetUseLogFile() const { return UseLogFile_; }

 private:
  std::string makeLogPathAbsolute(const std::string& name) const;
  ProfileStore& profile() const { return *services_->profile; }
  bool handToTempFiles(const std::string& dir);

  PreferenceServices* services_;
  std::string ImageFileName_ = kDefaultImageFileName;
  int UseLogFile_ = 1;
  std::string LogFileName_ = kDefaultLogFileName;
  std::string TempPath_;
  int UseWindowsTempPath_ = 0;
};

}  // namespace discforge::preferences
