#pragma once
// What the "Audio Tracks" view asks of the layout document it shows: the first session's tracks
// and the operations that change them. The shell's document implements it; the view finds it
// behind its CDocument. Every operation stops the background worker first and marks the document
// modified after a change. UI thread.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {
class DiscDescriptor;
class TrackDescriptor;
}  // namespace engine
namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences

namespace discforge::audioview {

// The jewel-case insert's track lines, which follow the audio tracks: every track the document
// adds gets its lines, a removed track loses them, and a reorder renumbers them.
class JewelTrackLines {
 public:
  virtual ~JewelTrackLines() = default;
  virtual void AddTrackLines(engine::TrackDescriptor* track) = 0;
  virtual void RemoveTrackLines(engine::TrackDescriptor* track) = 0;
  virtual void RenumberTrackLines(int trackCount) = 0;
};

// Plays tracks for the user; the preview window implements it. The document's default plays the
// track's first audio source.
class TrackPreviewer {
 public:
  virtual ~TrackPreviewer() = default;
  virtual void Close() = 0;
  virtual void Play(engine::TrackDescriptor* track) = 0;
};

class AudioDocument {
 public:
  virtual ~AudioDocument() = default;
  virtual engine::DiscDescriptor& disc() = 0;
  virtual preferences::ProfileStore* profile() const = 0;

  // The first session's tracks, of every type (0 and nullptr without a session).
  virtual std::uint16_t GetTrackCount() const = 0;
  virtual engine::TrackDescriptor* GetTrack(int index) const = 0;
  // A WAV file as a new audio track, appended or inserted before `index`. 0, or the string id of
  // the reason (60 not a WAV file, 63 not convertible to CD quality, 98 the session is full);
  // nothing changes on failure and `added` is then null.
  virtual int AddWaveTrack(const std::string& path, engine::TrackDescriptor** added) = 0;
  virtual int InsertWaveTrack(const std::string& path, engine::TrackDescriptor** added, int index) = 0;
  // Appends an existing track: 1, or 0 when the session is full (the track is then handed back
  // through `track`, untouched).
  virtual int AppendTrack(std::unique_ptr<engine::TrackDescriptor>& track) = 0;
  // Inserts before `before` (appends when null); false, handing it back, when the session is full.
  virtual bool InsertTrack(std::unique_ptr<engine::TrackDescriptor>& track, engine::TrackDescriptor* before) = 0;
  virtual int DeleteTrack(engine::TrackDescriptor* track) = 0;
  // Moves every source of `other`, in order, to the end of `kept`'s and removes `other`.
  virtual int MergeTracks(engine::TrackDescriptor* kept, engine::TrackDescriptor* other) = 0;
  // One track per source, following the track, each named after its source; false when the track
  // has one source, or when the session cannot take the new tracks (nothing changes then).
  virtual bool SplitTrack(engine::TrackDescriptor* track) = 0;
  // After tracks were reordered: the insert's track lines follow the first session's tracks.
  virtual void RenumberTrackLines() = 0;
  virtual void PreviewTrack(engine::TrackDescriptor* track) = 0;
  virtual void ClosePreviewWindow() = 0;
  virtual void ShowTrackProperties(engine::TrackDescriptor* track) = 0;
  virtual void EditCDPlusTrackInfo(engine::TrackDescriptor* track) = 0;
  // The Add Tracks sheet (`flag` 0: from the view's command); nothing where there is none.
  virtual void OpenAddTracksSheet(int flag) { (void)flag; }
};

}  // namespace discforge::audioview
