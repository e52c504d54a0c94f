#pragma once
// One session of the disc model: its attributes (close mode, disc format), its tracks in disc
// order, its recording preferences and, for a data session, its file system (generator and layout
// database). Owned by its disc; used on the user-interface thread, except the size queries that
// the background worker makes while it generates.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/common/sesn_attributes.h"
#include "model/database/vbt_prefs.h"
#include "model/engine/engine_types.h"
#include "model/engine/session_file_system.h"
#include "model/engine/track_descriptor.h"

namespace device {
class TargetDevice;
}  // namespace device

namespace engine {

class GenerationWorker;

class SesnDescriptor : public common::SesnAttributes {
  DECLARE_SERIAL(SesnDescriptor)
 public:
  // Default attributes, no tracks, no file system, data mode 1, preferences from the profile.
  SesnDescriptor();
  ~SesnDescriptor() override;
  SesnDescriptor(const SesnDescriptor&) = delete;
  SesnDescriptor& operator=(const SesnDescriptor&) = delete;

  std::uint16_t GetTrackCount() const { return static_cast<std::uint16_t>(tracks_.size()); }
  TrackDescriptor* GetTrack(int i) const;  // nullptr past the end
  TrackDescriptor* GetFirstTrack() const { return GetTrack(0); }
  int FindTrack(const TrackDescriptor* track) const;  // -1 when not here
  // Most tracks this session takes: 99, or 98 with a file system.
  std::uint16_t GetTrackLimit() const;
  // Appends (AddTrack) or inserts before an existing index (InsertTrack) while the session
  // holds fewer tracks than its limit. 1, or 0 (the track is then destroyed).
  int AddTrack(std::unique_ptr<TrackDescriptor> track);
  int InsertTrack(int index, std::unique_ptr<TrackDescriptor> track);
  std::unique_ptr<TrackDescriptor> RemoveTrackAt(int index, bool destroy = true);
  std::unique_ptr<TrackDescriptor> RemoveTrack(const TrackDescriptor* track, bool destroy = true);
  void RemoveAllTracks();
  // A running generation puts the file system's track before the layout's own: while the session
  // has a file system, its leading tracks that are not audio. Removed at the generation's end.
  int GetLeadingDataTrackCount() const;
  void RemoveLeadingDataTracks();

  // 1 data, 2 mixed, 3 audio.
  std::uint32_t GetSessionType() const;
  bool HasAudioTracks() const;
  std::uint16_t GetAudioTrackCount() const;
  bool HasMode2Track() const;

  // With a file system, refreshed from its property container first.
  std::uint32_t GetDataMode();
  // Stores the mode, passes it to the file system, and sets the disc format: 0 -> 0, 1 -> 1,
  // 2 and 3 -> 3.
  void SetDataMode(std::uint32_t mode);
  // The format for a disc copy: "Advanced"/"TocTypeForDiscCopy" when set, else by the tracks.
  void SetDiscFormatForCopy();

  bool HasFileSystem() const { return fileSystem_ && fileSystem_->HasGenerator(); }
  // The session's file system (also a binding without a generator; see HasFileSystem).
  SessionFileSystem* GetFileSystem() const { return fileSystem_.get(); }
  // Gives the session its file system (nullptr releases it); the preferences are handed over.
  void SetFileSystem(std::unique_ptr<SessionFileSystem> fs);
  void ReleaseFileSystem() { SetFileSystem(nullptr); }
  bool IsFSysImported() const;
  void SetFileSizeLimit(std::uint32_t limit);

  CVBTPrefs* GetPrefs() const { return prefs_.get(); }

  // Sizes in blocks (see the gap rule in the .cpp).
  std::uint32_t GetTotalFileCount() const;
  std::uint32_t GetTotalSizeBlocks() const;
  // kind 0 audio tracks, 1 the others, 2 all.
  std::uint32_t GetTrackBlocks(bool withGaps, int kind) const;
  std::uint32_t GetTrackBlocksWithGap(int index) const;
  std::uint32_t GetSizeBlocks(bool withGaps) const;
  std::uint32_t GetTotalBytes() const;
  std::uint32_t GetTempSpaceRequired(std::uint64_t tempDirFreeBytes) const;

  // Checks before writing; shows its messages and sets closeMode. 1 or 0.
  int ValidateForWriting(bool checkSpace, bool askShort);
  // The device prepares the session, then each track while it agrees; its last answer.
  int PrepareSession(device::TargetDevice* device);
  virtual void CleanupSession(device::TargetDevice* device);
  // Hooks around each track's write; nothing to do for a plain session.
  virtual int PrepareTrackWrite(TrackDescriptor* track, ProgressWindow* window) {
    (void)track, (void)window;
    return 1;
  }
  virtual void EnterTrack(TrackDescriptor* track) { (void)track; }

  // Attributes, u16 1, u16 ownsTracks, the tracks (not for a data-only session), u16 dataMode,
  // the file system (name, generator and database archives) and the preferences.
  void Serialize(platform::CArchive& ar) override;

  // Process-wide state shared by all sessions.
  static std::uint16_t LiveSessionCount();
  static void SetWorker(GenerationWorker* worker);
  static GenerationWorker* Worker();
  static void SetFileSystemFactory(SessionFileSystemFactory factory);
  static std::string CurrentFileSystemName();
  static void SetCurrentFileSystemName(const std::string& name);

 private:
  bool insertAllowed() const { return tracks_.size() < GetTrackLimit(); }
  std::uint32_t tempNeed(const TrackDescriptor& t) const;

  std::vector<std::unique_ptr<TrackDescriptor>> tracks_;
  std::uint32_t ownsTracks_ = 1;  // archived; the session always owns its tracks
  std::unique_ptr<SessionFileSystem> fileSystem_;
  std::uint32_t dataMode_ = kMode1;
  std::unique_ptr<CVBTPrefs> prefs_;
};

}  // namespace engine
