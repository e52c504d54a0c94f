#pragma once
// What the preference records act on besides their own values. The application fills this once
// at start-up and keeps it alive as long as the records; members it sets later (the music cache
// is made after the records) are seen by the records from then on. Null members are absent.
#include "model/preferences/volume_info.h"

namespace discforge::preferences {

class ProfileStore;
class CNumberedFileDir;
class MusicCachePort;
class MusicCachePrompts;

// The disc-creation log as the disc-creation record drives it.
class DiscCreationLogPort {
 public:
  virtual ~DiscCreationLogPort() = default;
  virtual void Enable(bool on) = 0;
  // A full path for a log name: a relative name goes into the temporary folder.
  virtual std::string MakePathAbsolute(const std::string& name) const = 0;
  // Takes the new log file; also writes "logfileName" and "bUseLogfile" to the profile.
  virtual void SetFileName(const std::string& fullPath) = 0;
};

struct PreferenceServices {
  ProfileStore* profile = nullptr;  // required
  const VolumeProbe* volumes = &SystemVolumes();
  CNumberedFileDir* tempFiles = nullptr;  // the application's temporary-file folder
  DiscCreationLogPort* log = nullptr;
  MusicCachePort* musicCache = nullptr;
  MusicCachePrompts* prompts = nullptr;  // none: the music-cache setters act as if quiet
};

}  // namespace discforge::preferences
