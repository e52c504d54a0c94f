#pragma once
// The recording engine's picture of one disc: up to 99 sessions of up to 99 tracks each, with the
// disc's names and type, the write plan (target disc), the track buffer and the CD Plus
// information. The layout document owns one for the life of a layout; the disc-copy code and the
// disc image reader build free-standing ones.
//
// Threads: the user-interface thread, except the DiscDescriptorBase operations that the
// file-system generator calls on the background worker (BeginFileSysTrack, AddTrack, PlanWrite,
// GetSessionStartAddress, GetTargetDisc, SetTrackBufferSize). Generated tracks reach the session
// lists only through the main window (MainWindowLink) and OnAddTrack on the user-interface thread.
// The worker is stopped before the layout is edited, loaded or destroyed.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/device/target_disc.h"
#include "model/engine/cdplus_info.h"
#include "model/engine/disc_descriptor_base.h"
#include "model/engine/engine_types.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_buffer.h"
#include "platform/core/sync.h"

namespace layoutdb {
class DNode;
class FNode;
}  // namespace layoutdb

namespace engine {

class DataLayoutView;
class DiscDescriptor;
class GenerationWorker;

// The main frame as the disc model sees it when a generated track is handed over (WM_USER+628).
class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // Called on the worker thread. Takes the record (moves it out) and queues it for the
  // user-interface thread, which passes it to the disc's OnAddTrack. False when it could not be
  // queued; the record is then left as it was.
  virtual bool PostAddTrack(DataMode mode, std::unique_ptr<tagTRACK_N_RESOURCE>& record) = 0;
};

// The data source of a generated track, as far as the disc model and the generator handle it
// (the file-system data source implements it). The generator reaches it through the
// tagTRACK_N_RESOURCE it gets from BeginFileSysTrack and calls CountFile and SetLengthInBlocks on
// the worker thread before it hands the track over.
class FileSysTrackSource : public TrackResource {
 public:
  virtual bool HasImageFile() const = 0;
  virtual void SetDataMode(DataMode mode) = 0;
  // Counts a file the generator placed in the track.
  virtual void CountFile(const layoutdb::FNode& file) { (void)file; }
  // The track's length in blocks, image and pads included.
  virtual void SetLengthInBlocks(std::uint32_t blocks) { (void)blocks; }
};
// Makes the source of generated track `trackNumber`; track 1 carries the file-system image.
// Called on the worker thread. nullptr when it cannot be made.
using FileSysSourceFactory = std::function<std::unique_ptr<FileSysTrackSource>(
    std::uint8_t trackNumber, const std::string& imagePath, DiscDescriptor& disc)>;

class DiscDescriptor : public DiscDescriptorBase {
  DECLARE_SERIAL(DiscDescriptor)
 public:
  // A disc that is not a layout: a source disc, or a disc read from an image.
  DiscDescriptor();
  // The layout's disc: it receives the tracks `worker` generates. The worker must outlive it.
  explicit DiscDescriptor(GenerationWorker& worker);
  ~DiscDescriptor() override;
  DiscDescriptor(const DiscDescriptor&) = delete;
  DiscDescriptor& operator=(const DiscDescriptor&) = delete;

  // Sessions.
  std::uint16_t GetSessionCount() const { return static_cast<std::uint16_t>(sessions_.size()); }
  SesnDescriptor* GetSession(int n) const;  // nullptr when n is not below the count
  SesnDescriptor* GetFirstSession() const { return GetSession(0); }
  SesnDescriptor* GetLastSession() const;
  // A new session with data mode 2, appended. 1, or 0 when the disc is full.
  int AddSession();
  // Appends while fewer than 99 sessions exist. 1, or 0 (the session is then destroyed).
  int AppendSession(std::unique_ptr<SesnDescriptor> session);
  std::unique_ptr<SesnDescriptor> RemoveSessionAt(int index, bool destroy = true);
  std::unique_ptr<SesnDescriptor> RemoveSession(const SesnDescriptor* session, bool destroy = true);
  void RemoveAllSessions();

  // Type: the stored one, or when 0 the first session's type (1 data, 2 mixed, 3 audio).
  std::uint32_t GetDiscType() const;
  // Switching to CD Plus (4) keeps the previous type as the base type; any other change sets both.
  void SetDiscType(std::uint32_t type);
  std::uint32_t GetBaseDiscType() const { return baseDiscType_; }
  // The type as stored: 0 when it follows the first session.
  std::uint32_t GetStoredDiscType() const { return discType_; }
  // Whether the disc is to be written at once (the Audio Tracks view then shows and edits pauses).
  virtual bool GetUseDiscAtOnce() const { return useDiscAtOnce_; }
  virtual void SetUseDiscAtOnce(bool on) { useDiscAtOnce_ = on; }

  bool HasFileSystem() const;
  CVBTPrefs* GetPrefs() const;
  void SetVolumeLabel(const std::string& label);
  std::uint16_t GetTrackCount() const;
  std::uint32_t GetTotalFileCount() const;
  std::uint32_t GetTotalTrackBytes() const;
  std::uint32_t GetTempSpaceRequired(std::uint64_t tempDirFreeBytes) const;
  bool HasMode2Track() const;
  // Sum of the sessions' sizes with gaps; with overhead, 11250 blocks for the first session
  // (6750 when its file system was imported) and 6750 for every later session that is closed.
  std::uint32_t GetTotalBlocks(bool withOverhead) const;
  // 11250, plus 6750 for every closed session after the first closed one.
  std::uint32_t GetSessionOverheadBlocks() const;

  // DiscDescriptorBase.
  std::uint32_t GetSessionStartAddress() override;
  device::CTargetDisc* GetTargetDisc() override { return &targetDisc_; }
  void SetCloseDisc(std::uint32_t close, int apply) override;
  int BeginFileSysTrack(tagTRACK_N_RESOURCE& out, std::uint8_t trackNumber, const std::string& imagePath) override;
  // Refuses (0, the record keeps its track) when the receiving session is full counting the
  // tracks already handed over, when no main window takes the record, or after a hand-over
  // failed in this generation; so the generator learns at once that its track was not taken.
  int AddTrack(tagTRACK_N_RESOURCE& record, DataMode mode) override;
  std::uint32_t GetTrackBufferSize() override { return trackBuffer_.GetSize(); }
  void SetTrackBufferSize(std::uint32_t size) override { trackBuffer_.SetSize(size); }
  // Releases the track buffer and removes the generated tracks (and a CD Plus data session).
  int OnGenerationEnd() override;
  // Fills this (empty) disc with the sessions and tracks of the source CD in `drive`
  // ("sim:NAME" or "/dev/sr0") through the copy services' drive, which its tracks keep for the
  // copy; 1, or 0 with message 1413 (source_disc.cpp).
  int ReadSourceToc(DiscCopyServices& services, const std::string& drive, std::uint32_t discIdentity,
                    int direct) override;
  // Through the drive of the copy services ReadSourceToc was given: 1 when it is usable and reads
  // the blocks, else 0 (and before a source was read).
  int ReadBlocks(std::uint32_t address, std::uint16_t count, void* buffer) override;
  std::uint32_t GetWriteValue() override { return writeValue_; }
  void SetWriteValue(std::uint32_t value) override { writeValue_ = value; }

  // The write plan the generator asks for after placing the files: reserves the track buffer and
  // checks the disc's limits. An ISORETURN: 0, 1 stopped, 6 too large, 8 or 11 track buffer, 10
  // does not fit behind the imported session. Runs on the worker; the setup window's thread
  // serves its requests (kEnableStop, kWritePlanned) while it waits.
  int PlanWrite(std::uint32_t tempBytes, std::uint32_t blocks, std::uint16_t trackCount) override;
  long SendToSetupWindow(ProgressMessage message, std::span<const std::uint32_t> values) override {
    return setupWindow ? setupWindow->Send(message, values) : 0;
  }
  // Checks every session before a disc or an image is made; shows its messages. 1 or 0.
  int ValidateSessions(bool checkSpace);
  // A CD Plus disc's pre-write step (FillJacketTable, FillSubInfoLocations), or the automation
  // client's callback. 1 or 0.
  int RunPreWriteStep();
  virtual int PrepareSessions(std::uint32_t, std::uint32_t, std::uint32_t, int apply);
  virtual void AcquireCacheEntries(SesnDescriptor* session);
  virtual void ReleaseCacheEntries(SesnDescriptor* session, bool dropDataTracks);
  virtual int AfterWrite(ProgressWindow* window, bool releaseTrackBuffer, int apply);

  // The main window's handler of WM_USER+628, on the user-interface thread: adds the generated
  // track to its session by the disc type. 1 when added (or, for an audio-only disc, dropped as
  // the disc takes no data tracks); 0 when refused, which marks the generation's hand-over as
  // failed (HandOverFailed). A track posted before the last OnGenerationEnd comes from a run that
  // has ended: it is dropped (0) and counts neither as pending nor as a failure.
  int OnAddTrack(DataMode mode, std::unique_ptr<tagTRACK_N_RESOURCE> record);
  bool HandOverFailed() const;
  // Tracks the worker posted that have not reached their session yet.
  bool HandOverPending() const;

  // Where generated tracks are posted; must outlive the disc or be reset to nullptr.
  void SetMainWindow(MainWindowLink* window);
  // nullptr puts back the default, the file-system data source (FileSysDataResource::Make).
  static void SetFileSysSourceFactory(FileSysSourceFactory factory);

  // u16 0, the names, type, CD Plus paths, the disc-signature table, the volume name map, the
  // sessions, the track buffer, the CD Plus information and, when the first session's file
  // system was imported, the target disc. A failed load leaves both names empty.
  void Serialize(platform::CArchive& ar) override;

  const std::string& GetArtistName() const { return artistName_; }
  void SetArtistName(const std::string& name) { artistName_ = name; }
  const std::string& GetDiscName() const { return discName_; }
  void SetDiscName(const std::string& name) { discName_ = name; }

  CTrackbufferMgr& GetTrackBuffer() { return trackBuffer_; }
  CInfoCDP& GetCdPlusInfo() { return cdPlusInfo_; }
  std::map<std::string, std::unique_ptr<CSubInfo>>& GetSubInfoMap() { return subInfoMap_; }
  std::string infoCdpPath;
  std::vector<std::string> subInfoPaths;
  std::array<std::string, 4> jacketPaths;  // not archived

  // CD Plus files (cdplus_files.cpp). The disc owns what it is given; a country stored before is
  // deleted.
  void SetSubInfo(const std::string& code, std::unique_ptr<CSubInfo> info);
  bool LookupSubInfo(const std::string& code, CSubInfo*& out) const;
  // INFO.CDP into its temporary file ("CDP"), made in the application's temporary folder when
  // there is none yet; false when it cannot be created.
  bool WriteInfoCDPFile();
  // One sub-information file per country ("US_"); false when one cannot be created.
  bool WriteSubInfoFile();
  // Puts INFO.CDP (fixed at block 75) and the sub-information files into "CDPLUS" as CD Plus, not
  // deletable, Mode 2 Form 1 files, through the layout view; a file whose source has gone is
  // taken out. False without a view, a database or the information file.
  bool AddCDPlusFilesToLayout();
  // Takes them out again, and "CDPLUS" too when nothing else is in it. The temporary files stay.
  void RemoveCDPlusFiles();
  // Time, attributes and size of a layout file from its source; false when the source is gone.
  bool RefreshFileNode(layoutdb::FNode* node);
  // The pre-write step of a CD Plus disc, once the files have their blocks: the jacket table into
  // the sub-information, then the sub-information's place into INFO.CDP. The second answers for
  // the step: false when a file is missing from "CDPLUS" or INFO.CDP cannot be refreshed.
  bool FillJacketTable();
  bool FillSubInfoLocations();
  // The jacket pictures (jacket_pictures.cpp): the four files made from the insert's front page
  // through the installed services; a later run rewrites the same files. The working files live
  // in a private folder that is removed at the end, whatever happens.
  bool MakeJacketPictures();
  // Puts them into "PICTURES" (JPEG Form 1, stills Form 2 with their own subheaders) or
  // refreshes them there; false without paths, a view or a database.
  bool AddJacketPicturesToLayout();
  // Takes them out, and "PICTURES" too when nothing else is in it. The files stay.
  void RemoveJacketPictures();
  // Before a disc image is made from a CD Plus layout: the pictures are made; when that fails
  // message 256 asks (OK goes on without them, Cancel answers false); then they go into the layout.
  bool PrepareJacketPicturesForImage();
  // The document's data view; must outlive the disc or be reset to nullptr.
  void SetLayoutView(DataLayoutView* view) { layoutView_ = view; }
  DataLayoutView* GetLayoutView() const { return layoutView_; }
  // The disc-creation setup window while it is open (the recording run); user-interface thread
  // only: the write plan reaches it from the worker through SendToSetupWindow.
  ProgressWindow* setupWindow = nullptr;
  std::uint32_t planDone = 0;
  std::uint32_t GetCloseDisc() const { return closeDisc_; }

 private:
  // The session that receives generated tracks, and how many it may still take.
  bool handOverRoom(std::uint16_t& used, std::uint16_t& limit) const;
  // Stops the optimizer, opens the layout through the view and selects the root folder `name`,
  // made when missing. Null without a view, a layout or the folder.
  layoutdb::DNode* SelectLayoutFolder(const char* name);
  // Takes the files `names` out of the layout folder `dir` (their no-delete mark lifted first), and
  // the folder too once it is empty; the view hears of any change.
  void RemoveLayoutFiles(layoutdb::DNode* dir, const std::vector<std::string>& names);

  std::vector<std::unique_ptr<SesnDescriptor>> sessions_;
  std::uint32_t ownsSessions_ = 1;  // archived; the disc always owns its sessions
  std::string artistName_;
  std::string discName_;
  device::CTargetDisc targetDisc_;
  std::uint32_t discType_ = 0;
  bool useDiscAtOnce_ = false;
  std::uint32_t baseDiscType_ = 0;
  std::uint32_t writeValue_ = 0;
  DiscCopyServices* copyServices_ = nullptr;  // those ReadSourceToc was given
  CTrackbufferMgr trackBuffer_;
  CInfoCDP cdPlusInfo_;
  std::map<std::string, std::unique_ptr<CSubInfo>> subInfoMap_;
  GenerationWorker* worker_ = nullptr;
  std::uint32_t closeDisc_ = 0;
  DataLayoutView* layoutView_ = nullptr;

  // The hand-over of generated tracks between the worker and the user-interface thread.
  mutable platform::CriticalSection handOverLock_;
  MainWindowLink* mainWindow_ = nullptr;  // guarded by handOverLock_
  std::uint16_t pendingTracks_ = 0;       // posted, not yet added; guarded by handOverLock_
  bool handOverFailed_ = false;           // guarded by handOverLock_
  std::uint32_t handOverGeneration_ = 1;  // advanced by OnGenerationEnd; guarded by handOverLock_
};

}  // namespace engine
