/*
 * Connects the recording engine to the program's dialogs and to the music cache. Constructing
 * RecordingServices installs the file prompts, the error sink and, if there is a cache, its room
 * as engine-wide services; the destructor clears them again. The engine is given plain pointers to
 * objects owned here, so the RecordingServices object has to outlive every recording that uses
 * them.
 */
#include "apps/discforge/shell/recording_services.h"

#include <cstdio>

#include "apps/discforge/recording_ui/creation_dialogs.h"
#include "apps/discforge/recording_ui/media_dialogs.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/preferences/music_cache.h"
#include "model/recording/disc_output.h"
#include "model/recording/media_check.h"

namespace discforge::shell {

// A closed or disabled cache and an unknown volume root all count as another volume; without the
// empty test two unknown roots would compare equal.
bool TrackBufferCacheRoom::OnSameVolume(const std::string& path) const {
  if (!cache_.IsOpen() || !cache_.IsEnabled()) return false;
  const std::string root = volumes_.rootOf(cache_.GetPath());
  return !root.empty() && root == volumes_.rootOf(path);
}

std::uint64_t TrackBufferCacheRoom::UnlockedBytes() const {
  const std::uint64_t all = cache_.GetUsedBytesOfClass(preferences::kCacheAllEntries);
  const std::uint64_t held = cache_.GetUsedBytesOfClass(preferences::kCacheLockedOrInUse);
  // The two sums are read separately; the comparison keeps the unsigned difference from wrapping
  // round when `held` is the larger.
  return all > held ? all - held : 0;
}

bool TrackBufferCacheRoom::FreeSpace(std::uint64_t extra) {
  // The cache is asked for a total, not an increase: with 50 MB free and 10 MB extra wanted, the
  // target is 60 MB.
  return cache_.FreeSpace(cache_.GetFreeBytes(3) + extra, false);
}

RecordingServices::RecordingServices(preferences::CMusicCache* cache, const preferences::VolumeProbe& volumes)
    : filePrompts_(std::make_unique<recording::ui::QtFileSourcePrompts>()),
      mediaDialogs_(std::make_unique<recording::ui::QtMediaCheckDialogs>()),
      trackPrompt_(std::make_unique<recording::ui::QtTrackPreparationPrompt>()) {
  engine::FileSysDeliveryServices delivery;
  delivery.prompts = filePrompts_.get();
  delivery.addError = [](device::CErrorList* list, std::unique_ptr<engine::CFileError> error) {
    // The text is copied before the error is moved into the list, since `error` may be empty
    // afterwards. It is needed when there is no list or Add returns 0.
    const std::string text = error->GetText();
    if (!list || list->Add(std::move(error)) == 0)
      std::fprintf(stderr, "discforge: file error not listed: %s\n", text.c_str());
  };
  engine::FileSysDataResource::SetServices(std::move(delivery));
  if (cache) {
    cacheRoom_ = std::make_unique<TrackBufferCacheRoom>(*cache, volumes);
    engine::CTrackbufferMgr::SetMusicCache(cacheRoom_.get());
  }
}

recording::TrackPreparationPrompt* RecordingServices::TrackPreparation() const { return trackPrompt_.get(); }
recording::MediaCheckDialogs* RecordingServices::MediaCheck() const { return mediaDialogs_.get(); }

RecordingServices::~RecordingServices() {
  // Runs before the members are destroyed, so the engine drops its pointers while the objects
  // behind them still exist.
  if (cacheRoom_) engine::CTrackbufferMgr::SetMusicCache(nullptr);
  engine::FileSysDataResource::SetServices({});
}

}  // namespace discforge::shell
