#pragma once
// What the recording engine asks the program during a disc creation, answered by the program's
// dialogs: the data track's missing or changed source files (and the error list that records what
// was left out), the disc check's waits for the right disc, the question about a track that cannot
// be prepared, and the room the music cache can give the track buffer. The file questions and the
// cache room are installed for the whole run by the application; the disc check's dialogs and the
// track question are handed by the application to what makes a recording, an import or a recorder
// test. An engine left without one reports the missing service and stops. UI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "model/engine/track_buffer.h"
#include "model/preferences/volume_info.h"

namespace recording {
class MediaCheckDialogs;
class TrackPreparationPrompt;
}  // namespace recording
namespace recording::ui {
class QtFileSourcePrompts;
class QtMediaCheckDialogs;
class QtTrackPreparationPrompt;
}  // namespace recording::ui

namespace discforge::preferences {
class CMusicCache;
}  // namespace discforge::preferences
namespace discforge::shell {

// The music cache as the track buffer sees it: only entries nobody holds (neither locked by the
// user nor in use by a track) are given up.
class TrackBufferCacheRoom : public engine::TrackBufferCacheSpace {
 public:
  TrackBufferCacheRoom(preferences::CMusicCache& cache, const preferences::VolumeProbe& volumes)
      : cache_(cache), volumes_(volumes) {}
  bool OnSameVolume(const std::string& path) const override;
  std::uint64_t UnlockedBytes() const override;
  bool FreeSpace(std::uint64_t extra) override;

 private:
  preferences::CMusicCache& cache_;
  const preferences::VolumeProbe& volumes_;
};

class RecordingServices {
 public:
  // Installs the services; `cache` may be null (no room to give).
  explicit RecordingServices(preferences::CMusicCache* cache,
                             const preferences::VolumeProbe& volumes = preferences::SystemVolumes());
  // Takes back what it installed.
  ~RecordingServices();
  RecordingServices(const RecordingServices&) = delete;
  RecordingServices& operator=(const RecordingServices&) = delete;

  recording::TrackPreparationPrompt* TrackPreparation() const;
  recording::MediaCheckDialogs* MediaCheck() const;

 private:
  std::unique_ptr<recording::ui::QtFileSourcePrompts> filePrompts_;
  std::unique_ptr<recording::ui::QtMediaCheckDialogs> mediaDialogs_;
  std::unique_ptr<recording::ui::QtTrackPreparationPrompt> trackPrompt_;
  std::unique_ptr<TrackBufferCacheRoom> cacheRoom_;
};

}  // namespace discforge::shell
