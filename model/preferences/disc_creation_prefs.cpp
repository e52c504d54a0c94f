/*
 * Moves the lasting disc-creation settings between the record and the profile, and passes a
 * changed temporary folder or log file on to the running services. Load only fills the record: it
 * neither hands the temporary folder over nor names or enables the log, which the setters do. The
 * temporary-file folder and the log may be absent from the services, while the profile and the
 * volume probe must be there.
 */
#include "model/preferences/disc_creation_prefs.h"

#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/temp_dir.h"

namespace discforge::preferences {
namespace {
constexpr const char* kSettings = "Settings";
constexpr const char* kDiscCreation = "DiscCreationPrefs";
}  // namespace

// Without a log service, a relative name is placed in the temporary folder: "error.log" with
// TempPath_ "/var/tmp" gives "/var/tmp/error.log". Empty and absolute names come back unchanged.
std::string CDiscCreationPrefs::makeLogPathAbsolute(const std::string& name) const {
  if (services_->log) return services_->log->MakePathAbsolute(name);
  if (name.empty() || name.front() == '/') return name;
  std::string dir = TempPath_.empty() ? GetWindowsTempDir() : TempPath_;
  if (dir.back() != '/') dir.push_back('/');
  return dir + name;
}

bool CDiscCreationPrefs::handToTempFiles(const std::string& dir) {
  return !services_->tempFiles || services_->tempFiles->SetDirectory(dir).isOk();
}

void CDiscCreationPrefs::Load() {
  ProfileStore& p = profile();
  // The temporary folder must be settled before the log name below, because makeLogPathAbsolute
  // may build on TempPath_.
  if (p.getInt(kSettings, "bUseWindowsTempDir", 0)) {
    SetUseWindowsTempDir(1, 0);
  } else {
    UseWindowsTempPath_ = 0;
    TempPath_ = p.getString(kSettings, "TempDir", "");
  }
  LimitTempSpace = p.getInt(kDiscCreation, "bLimitTempSpace", 0);
  TempSpaceLimitInMB = static_cast<std::uint32_t>(p.getInt(kDiscCreation, "TempSpaceLimitInMB", 0));
  UseLogFile_ = p.getInt(kDiscCreation, "bUseLogFile", 0);
  // An empty name in the profile leaves the record's current log name in place.
  if (std::string name = p.getString(kDiscCreation, "logfileName", ""); !name.empty()) {
    LogFileName_ = makeLogPathAbsolute(name);
    if (!TestCreatable(LogFileName_)) {
      // A log that can no longer be written is dropped quietly, here and in the profile.
      LogFileName_.clear();
      UseLogFile_ = 0;
      p.writeString(kDiscCreation, "logfileName", "");
      p.writeInt(kDiscCreation, "bUseLogFile", 0);
    }
  }
  SimulateByDefault = p.getInt(kDiscCreation, "testMode", 0);
  // These two are not read from the profile; each Load resets them to fixed values.
  WritingSpeed = 2;
  SetupValue = 1024;
}

void CDiscCreationPrefs::Save() const {
  ProfileStore& p = profile();
  p.writeString(kSettings, "TempDir", TempPath_);
  p.writeInt(kSettings, "bUseWindowsTempDir", UseWindowsTempPath_);
  p.writeInt(kDiscCreation, "bLimitTempSpace", LimitTempSpace);
  p.writeInt(kDiscCreation, "TempSpaceLimitInMB", static_cast<int>(TempSpaceLimitInMB));
  p.writeString(kDiscCreation, "logfileName", LogFileName_);
  p.writeInt(kDiscCreation, "bUseLogFile", UseLogFile_);
  p.writeInt(kDiscCreation, "testMode", SimulateByDefault);
}

std::uint16_t CDiscCreationPrefs::SetTempDir(const std::string& path) {
  if (path == TempPath_) return kTempDirOk;
  std::string checked = path;
  std::uint16_t r = CheckTempDir(checked, profile(), *services_->volumes);
  if (r != kTempDirOk) return r;
  // TempPath_ changes only after both the check and the handover succeed, so a refusal leaves the
  // old folder in force.
  if (!handToTempFiles(checked)) return kTempDirMissing;
  TempPath_ = std::move(checked);
  return kTempDirOk;
}

void CDiscCreationPrefs::SetUseWindowsTempDir(int flag, int apply) {
  UseWindowsTempPath_ = flag;
  // Clearing the flag leaves TempPath_ at its last value.
  if (!flag) return;
  TempPath_ = GetWindowsTempDir();
  if (!apply) return;
  std::string checked = TempPath_;
  if (CheckTempDir(checked, profile(), *services_->volumes) == kTempDirOk) (void)handToTempFiles(checked);
}

int CDiscCreationPrefs::SetLogFileName(const std::string& name) {
  // An empty name is refused while logging is on; with logging off it is accepted, but the stored
  // name stays.
  if (name.empty()) return UseLogFile_ ? 0 : 1;
  if (name == LogFileName_) return 1;
  const std::string previous = LogFileName_;
  LogFileName_ = makeLogPathAbsolute(name);
  if (TestCreatable(LogFileName_)) {
    if (services_->log) services_->log->SetFileName(LogFileName_);
    return 1;
  }
  // Falls back to the name last saved in the profile; the one held before the call serves only as
  // the default when the profile has none.
  LogFileName_ = profile().getString(kDiscCreation, "logfileName", previous);
  return 0;
}

void CDiscCreationPrefs::SetUseLogFile(int flag) {
  UseLogFile_ = flag;
  if (services_->log) services_->log->Enable(flag != 0);
}

// The namespace qualifier is needed: the bare name would find this member and call itself forever.
int CDiscCreationPrefs::TestCreatable(const std::string& name) { return preferences::TestCreatable(name) ? 1 : 0; }

}  // namespace discforge::preferences
