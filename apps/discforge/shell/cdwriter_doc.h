#pragma once
// CCDWriterDoc: the layout document, shown by the main frame's four tabs and stored as the layout
// file (.cl2). It owns the disc model (sessions with their layout databases, file systems, tracks
// and optimizer preferences), the jewel-case insert and the document's items, and runs the
// document operations: emptying and renewing the layout, loading and saving it (File Open, Save,
// Save As and the recent-file list all come here), and the track operations of the shell.
//
// UI thread only. The services given at construction must outlive the document; the background
// worker is stopped before the layout is emptied, loaded or saved.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/discforge/audioview/audio_document.h"
#include "apps/discforge/dataview/data_document.h"
#include "apps/discforge/dataview/data_prefs.h"
#include "apps/discforge/shell/disc_info.h"
#include "model/document/layout_container.h"
#include "model/document/layout_file.h"
#include "model/engine/disc_descriptor.h"
#include "model/jewel/jewel_doc.h"
#include "model/recording/disc_output.h"
#include "ui/core/document.h"

namespace layoutdb {
class Database;
}
namespace cdtracks {
class CDTrackList;
}  // namespace cdtracks
namespace audio {
class CDPlayer;
}  // namespace audio
namespace engine {
class AudioResource;
class CVbt;
class DiscCopyServices;
}  // namespace engine

namespace discforge::preferences {
class CFileWatcher;
class CDiscCreationPrefs;
class CNumberedFileDir;
class ProfileStore;
}  // namespace discforge::preferences
namespace discforge::document {
class VbtGenerationWorker;
}  // namespace discforge::document
namespace discforge::shell {

using layoutdb::Database;

// "%1 will not be added to the track list since WAV files cannot be read yet."
inline constexpr int kMsgWaveNotReadable = 9060;

// What the document asks of the main frame after a layout was loaded.
class LayoutFrame {
 public:
  virtual ~LayoutFrame() = default;
  // The first session's type (1 data only, 2 mixed, 3 audio only): unless the Jewel Case Insert
  // view or no view is active, data only brings Data Files forward and audio only Audio Tracks.
  virtual void ShowLayoutType(std::uint32_t type) = 0;
  virtual bool HasActiveView() const { return true; }
  virtual void RefreshDiscInfoBar() {}
};

// The application's objects the document uses; null members are absent.
struct DocumentServices {
  preferences::ProfileStore* profile = nullptr;
  engine::CVbt* worker = nullptr;  // the background file-system worker
  preferences::CFileWatcher* watcher = nullptr;
  // The file-system name a new layout's data session gets (the sessions bind through the engine's
  // FileSystemBinding); empty or absent: none can be made.
  std::function<std::string()> defaultFileSystemName;
  preferences::CNumberedFileDir* tempFiles = nullptr;  // for the free temporary space
  // A layout was opened or saved under a name: the recent-file list takes it.
  std::function<void(const QString& path)> addToRecentFiles;
  preferences::CDiscCreationPrefs* creationPrefs = nullptr;  // the disc-creation record
  std::function<QWidget*()> mainWindow;                      // the parent of the setup sheet and the dialogs
  std::function<audio::CDPlayer*()> cdPlayer;                // the application's CD player
  recording::RecordingDialogs recordingDialogs;              // the progress dialog and questions of a recording
  engine::DiscCopyServices* discCopy = nullptr;              // the CD player's drive for copies from a CD
};

}  // namespace discforge::shell
namespace device {
class CDiscToc;
class TargetDevice;
}  // namespace device
namespace discforge::shell {

class CCDWriterDoc : public ui::CDocument, public dataview::DataDocument, public audioview::AudioDocument {
 public:
  explicit CCDWriterDoc(DocumentServices services = {});
  ~CCDWriterDoc() override;
  CCDWriterDoc(const CCDWriterDoc&) = delete;
  CCDWriterDoc& operator=(const CCDWriterDoc&) = delete;

  void SetFrame(LayoutFrame* frame) { frame_ = frame; }

  // The layout.
  engine::DiscDescriptor& disc() override { return *disc_; }
  const engine::DiscDescriptor& disc() const { return *disc_; }
  jewel::CJewelDoc& insert() { return *insert_; }
  discforge::document::DocItemList& items() { return items_; }
  // The first session's layout database: that of its file system; nullptr without one.
  Database* GetDatabase() const override;
  // Gives the first session the default file system when it has none, with the disc model's file
  // size limit (what the Data Files view does when it opens the layout). The database, or nullptr.
  Database* CreateDefaultFileSystem() override;
  // What every change of the layout does first: stops the background worker, which also drops
  // the tracks it generated; the idle handler runs it again.
  void StopWorker() override;
  // The data view's side: the family list (rebuilt after a load), the profile, the watcher.
  dataview::CDataPrefs& dataPrefs() override { return dataPrefs_; }
  preferences::ProfileStore* profile() const override { return services_.profile; }
  preferences::CFileWatcher* fileWatcher() const override { return services_.watcher; }
  engine::CVbt* worker() const { return services_.worker; }
  void CheckMixedModeOptimizer() override { checkMixedModeOptimizer(); }
  // The whole layout in blocks with the lead-in and lead-out allowance.
  std::uint32_t GetDiscSizeBlocks() const;

  // True when the first session's database holds more than the root directory or a file, or the
  // session has a track.
  virtual bool HasContents() const;
  // True while the layout can take data files (a database exists or the first session has fewer
  // than 99 tracks).
  bool CanAddData() const override;
  // Adds a WAV file as a new last track of the first session. 0 on success, else the string id
  // of the reason (60 not a WAV file, 63 not convertible to CD quality, 98 no more tracks); nothing
  // changes on failure.
  virtual int AddWaveTrack(const std::string& path) { return AddWaveTrack(path, nullptr); }
  int AddWaveTrack(const std::string& path, engine::TrackDescriptor** added) override;
  int InsertWaveTrack(const std::string& path, engine::TrackDescriptor** added, int index) override;
  // The first session's tracks (0 and nullptr without a session) and its audio tracks (type 0).
  std::uint16_t GetTrackCount() const override;
  engine::TrackDescriptor* GetTrack(int index) const override;
  std::uint16_t CountAudioTracks() const;
  int AppendTrack(std::unique_ptr<engine::TrackDescriptor>& track) override;
  bool InsertTrack(std::unique_ptr<engine::TrackDescriptor>& track, engine::TrackDescriptor* before) override;
  // Removes the track from the first session and deletes it.
  int DeleteTrack(engine::TrackDescriptor* track) override;
  int MergeTracks(engine::TrackDescriptor* kept, engine::TrackDescriptor* other) override;
  // Gives the track the 1-based `number` in the first session (past the end: last); false when
  // the track is not there or already has that number.
  bool MoveTrackTo(engine::TrackDescriptor* track, int number);
  bool SplitTrack(engine::TrackDescriptor* track) override;
  void RenumberTrackLines() override {
    if (trackLines_) trackLines_->RenumberTrackLines(GetTrackCount());
  }
  void PreviewTrack(engine::TrackDescriptor* track) override;
  void ClosePreviewWindow() override;
  // The Track Properties dialog: after OK a new number moves the track (past the end: last) and a
  // new title renames it; the views get hint 1 (moved), 2 (renamed) or 3.
  void ShowTrackProperties(engine::TrackDescriptor* track) override;
  // The CD Plus track sheet for the track's first audio source.
  void EditCDPlusTrackInfo(engine::TrackDescriptor* track) override;
  // Where track changes reach the jewel-case insert's track lines: the insert's own unless
  // replaced (none: nowhere).
  void SetJewelTrackLines(audioview::JewelTrackLines* lines) { trackLines_ = lines; }
  // The preview window (none: the track's first audio source plays itself).
  void SetTrackPreviewer(audioview::TrackPreviewer* previewer) { previewer_ = previewer; }
  QString GetArtistName() const;
  QString GetDiscName() const;
  void SetArtistAndDiscName(const QString& artist, const QString& name);
  // The Disc Wizard command (ID_DISC_WIZARD): runs the wizard and acts on its finish code.
  void OnDiscWizard();
  int lastWizardFinish() const { return lastWizardFinish_; }
  // Disc creation (create_cd.cpp). With a caller's device (automation) no sheet is shown. 2 when
  // a disc was written (its contents are then kept for the title database), else 0.
  int CreateCD(device::TargetDevice* device);
  // 1 when the image was written; without `nameGiven` the name is asked for.
  int CreateDiscImage(bool nameGiven);
  // Writes a CD from a disc image file; the path is kept.
  virtual int CreateCDFromImage(const QString& path) { return CreateCDFromImage(path, nullptr); }
  int CreateCDFromImage(const QString& path, device::TargetDevice* device);
  // Copies the disc in the CD-ROM drive `drive` ("sim:NAME", "/dev/sr0") to the recorder: its
  // tracks are read through the CD player while they are written. `sourceName` names the disc
  // when it has to be asked for again. Without a device the setup sheet chooses one. 2 when the
  // copy was written, else 0 (nothing readable in the drive: message 1413).
  int CopyDisc(const std::string& drive, const std::string& sourceName, device::TargetDevice* device);
  // The File menu's commands; their run's result as above. The image to record is asked for,
  // starting at `suggested` when given.
  int OnCreateCD();
  int OnCreateDiscImage();
  int OnCreateCDFromImage(const QString& suggested = QString());
  const device::CDiscToc* writtenToc() const { return writtenToc_.get(); }
  // What the document's recordings show and ask; each recording takes it as it starts.
  recording::RecordingDialogs& recordingDialogs() { return services_.recordingDialogs; }
  const QString& imageToRecord() const { return imageToRecord_; }
  // The files of the first session's tracks, in order (their titles).
  std::vector<std::string> trackFiles() const;
  // A generated track handed over by the worker through the main frame.
  int OnAddTrack(engine::DataMode mode, std::unique_ptr<engine::tagTRACK_N_RESOURCE> record);
  // Rechecks the sources of every track (the idle handler, every 300,000 ms); a failure updates
  // the views with hint 2 and marks the layout modified.
  virtual void RevalidateLayout();
  int revalidations() const { return revalidations_; }
  virtual DiscInfoFigures discInfoFigures() const;

  // The Add Tracks sheet over the application's CD player (`flag` 0: from the Add Tracks command).
  void OpenAddTracksSheet(int flag) override;
  bool addTracksSheetOpen() const { return addTracksSheet_ != nullptr; }
  // Track `position` of the CD in the player's drive as a new last track of the first session,
  // named "artist - title" unless the artist is the layout's. 0, or 98 when the session takes no
  // more tracks (nothing is left behind then and `added` is null).
  int NewTrackFromCD(cdtracks::CDTrackList& list, engine::TrackDescriptor** added, int position);
  // The application's CD player, nullptr without one.
  audio::CDPlayer* cdPlayer() const { return services_.cdPlayer ? services_.cdPlayer() : nullptr; }
  // What the Add Tracks sheet asks of the main frame (true and nothing without one).
  bool HasActiveView() const { return !frame_ || frame_->HasActiveView(); }
  void RefreshDiscInfoBar() {
    if (frame_) frame_->RefreshDiscInfoBar();
  }

  bool searchForCDSilence() const { return searchForSilence_; }
  bool muteSilenceSearch() const { return muteSilenceSearch_; }
  // The next SaveModified answers "may be discarded" without asking (automation's new layout).
  void SetDiscardOnce() { discardOnce_ = true; }
  // Every later SaveModified answers "may be discarded": nobody is left to ask (the client of a
  // program it started and never showed has gone).
  void SetNobodyToAsk() { nobodyToAsk_ = true; }

  // The layout file: the container, both directions (stops the worker first; exceptions pass).
  void Serialize(platform::CArchive& ar);
  // Loads a layout; false after the failure was reported. A file that cannot be read leaves the
  // document as it was; a file that is not a valid layout leaves it emptied (one empty session).
  virtual bool OnOpenDocument(const QString& path);
  // Writes the layout to `path` (the old file survives any failure); false after reporting.
  virtual bool OnSaveDocument(const QString& path);
  // Saves under `path`, or under a name asked with the Save As dialog when `path` is empty;
  // `replace` makes it the document's name. False when cancelled or failed.
  bool DoSave(const QString& path, bool replace = true);
  // Send: the layout as it stands into the desktop's mail composer (xdg-email) as an attachment:
  // its own file when saved and unchanged, else a copy in a private folder; the document keeps its
  // file name and its changes.
  void OnFileSendMail();
  // File Save: Save As for an untitled layout or a read-only file.
  bool DoFileSave();
  // The message of the failure table for a load (`saving` false) or a save, with the path.
  void ReportSaveLoadException(const QString& path, const discforge::document::LayoutFileError& error, bool saving);
  // Sets the path and the title (the file's name) and adds the path to the recent files.
  void SetPathAndTitle(const QString& path);

  bool OnNewDocument() override;
  void DeleteContents() override;
  // Asks "Save changes to ...?" for a modified layout: Yes saves, No discards, Cancel keeps.
  bool SaveModified() override;

 private:
  static discforge::document::LayoutFileError tryLayout(const std::vector<std::uint8_t>& bytes);

  // The insert's questions answered from the disc model (cdwriter_insert.cpp).
  class InsertOwner : public jewel::JewelDocOwner {
   public:
    explicit InsertOwner(CCDWriterDoc& doc) : doc_(doc) {}
    void SetModifiedFlag() override { doc_.SetModifiedFlag(); }
    jewel::CJewelDoc* GetJewelDoc() override { return doc_.insert_.get(); }
    void UpdateAllViews(int hint, jewel::CJewelObject* obj) override;
    void InvalidateView() override { doc_.UpdateAllViews(nullptr, 16); }
    std::unique_ptr<jewel::DrawContext> CreatePreparedContext() override;
    std::string GetArtistName() const override;
    std::string GetDiscTitle() const override;
    bool HasFirstSession() const override;
    int GetTrackCount() const override;
    std::optional<jewel::LayoutTrack> GetTrack(int index) const override;
    std::optional<std::string> GetFileSystemString(int kind) const override;
    std::uint32_t GetTotalSizeBlocks() const override;
    std::uint32_t GetTotalFileCount() const override;
    std::string FormatSize(std::uint32_t size) const override;
    void SetArtistName(const std::string& name) override;
    void SetDiscTitle(const std::string& title) override;
    bool SetFileSystemString(int kind, const std::string& text) override;
    bool SetTrackTitle(int index, const std::string& title) override;
    void PauseWorker() override;
    void ResumeWorker() override;
    void ShowMessage(int id) override;

   private:
    CCDWriterDoc& doc_;
  };
  // The document's own hook: track changes reach the insert's track lines.
  class InsertTrackLines : public audioview::JewelTrackLines {
   public:
    explicit InsertTrackLines(CCDWriterDoc& doc) : doc_(doc) {}
    void AddTrackLines(engine::TrackDescriptor* track) override;
    void RemoveTrackLines(engine::TrackDescriptor* track) override;
    void RenumberTrackLines(int trackCount) override;

   private:
    CCDWriterDoc& doc_;
  };

  void bindCommands();
  void readSilenceFlags();
  // Disc type 2 needs normal file ordering and the master-disc option: set them, with message 245.
  void checkMixedModeOptimizer();
  // A new audio track holding the WAV file, or the string id of the reason.
  int makeWaveTrack(const std::string& path, std::unique_ptr<engine::TrackDescriptor>& track);
  // The bookkeeping of every track the document adds.
  void trackAdded(engine::TrackDescriptor* track);
  void stopOwnPreview();

  DocumentServices services_;
  // The disc model's view of the worker; outlives the disc.
  std::unique_ptr<discforge::document::VbtGenerationWorker> workerLink_;
  std::unique_ptr<engine::DiscDescriptor> disc_;
  bool discardOnce_ = false;
  bool nobodyToAsk_ = false;
  InsertOwner insertOwner_{*this};
  std::unique_ptr<jewel::CJewelDoc> insert_;
  discforge::document::DocItemList items_;
  bool searchForSilence_ = true;
  bool muteSilenceSearch_ = true;
  LayoutFrame* frame_ = nullptr;
  dataview::CDataPrefs dataPrefs_;
  int revalidations_ = 0;
  int lastWizardFinish_ = -1;
  QString imageToRecord_;
  std::unique_ptr<device::CDiscToc> writtenToc_;
  InsertTrackLines insertLines_{*this};
  audioview::JewelTrackLines* trackLines_ = &insertLines_;
  audioview::TrackPreviewer* previewer_ = nullptr;
  engine::AudioResource* playing_ = nullptr;  // the source the default preview started
  QWidget* addTracksSheet_ = nullptr;         // while the Add Tracks sheet runs
};

// True when the file starts as a PCM WAV file ("RIFF" ... "WAVE" with a "fmt " chunk of format 1).
bool isWaveFile(const std::string& path);

}  // namespace discforge::shell
