#pragma once
// The Video CD layout document: disc and album properties, the source volumes, media resources,
// play items and play sequence descriptor lists of one layout, stored as a ".vcl" file.
//
// The document reaches discforge, the windows and the import sheet only through the interfaces
// below, which the program implements and tests replace. One thread (the user-interface thread).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/vcdforge/model/build_items.h"
#include "apps/vcdforge/model/dib.h"
#include "apps/vcdforge/model/drives.h"
#include "apps/vcdforge/model/play_item.h"
#include "apps/vcdforge/model/psd_list.h"
#include "apps/vcdforge/model/resource.h"
#include "apps/vcdforge/model/temp_dirs.h"
#include "platform/core/archive.h"
#include "platform/core/result.h"

namespace platform {
class Profile;
}

namespace vcdforge {

// discforge and the encoding server, as the document needs them.
class DocumentLinks {
 public:
  virtual ~DocumentLinks() = default;
  // Empties discforge's layout through its data object; false on an automation error.
  virtual bool EmptyDiscLayout() = 0;
  // Shows and brings forward discforge's main window (View > Discforge).
  virtual void ShowDiscforge() {}
};

struct Point {
  int x = 0, y = 0;
};

// The windows' side: message boxes, the status bar, the wait cursor, the views and the audio file
// dialog.
class DocumentUi {
 public:
  enum Buttons { kOkOnly = 0, kOkCancel = 1 };
  enum Answer { kOk = 1, kCancel = 2 };
  virtual ~DocumentUi() = default;
  virtual int MessageBox(int id, const std::string& text, Buttons buttons) = 0;
  virtual void SetStatusText(const std::string& text) = 0;  // "" shows the ready text
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
  virtual void UpdateAllViews(int /*hint*/) {}
  virtual void SetModified() {}
  // A play item was added from a dropped file over `target` at `drop`.
  virtual void ItemAdded(void* /*target*/, int /*index*/, Point /*drop*/) {}
  // The open-file dialog for a separate audio file; false when cancelled.
  virtual bool BrowseAudioFile(std::string& /*path*/) { return false; }
};

// What the import sheet is given and what it hands back.
struct ImportRequest {
  int caption = 0;  // string id: 149 add, 150 properties
  std::string name;
  std::string path;
  std::uint16_t typeCode = 0;
  // Properties of an existing item only:
  int itemIndex = -1;
  const CDib* thumbnail = nullptr;
  CVideoResource* resource = nullptr;
  int outputFormat = -1;
};

struct ImportResult {
  bool ok = false;
  std::unique_ptr<CVideoResource> resource;  // the General page's new resource (adding only)
  std::string name;
  int outputFormat = -1;
  bool containsAudio = false;
  bool audioChosen = false;  // an audio source was chosen on the Audio page
  bool otherAudioFile = false;
  std::string audioPath;
  std::unique_ptr<CAudioResource> browsedAudio;  // made by the Audio page's Browse
  std::unique_ptr<CDib> picture;                 // the General page's picture of the source
};

class ImportSheet {
 public:
  virtual ~ImportSheet() = default;
  virtual ImportResult Run(const ImportRequest& request) = 0;
};

// Files dropped on a view.
struct DroppedFiles {
  std::vector<std::string> paths;
  Point point;
};

// Source disk check results.
enum SourceDiskResult : int { kDiskPresent = 0, kDiskNoPath = 14, kDiskCancelled = 15, kDiskBadIndex = 16 };

// A layout file's first two bytes.
inline constexpr std::uint8_t kLayoutMagic0 = 0x99, kLayoutMagic1 = 0x65;

// Thumbnail box of a play item.
constexpr Size kThumbnailBox{116, 95};

class CReelfxDoc {
 public:
  struct Services {
    DocumentLinks* links = nullptr;
    DocumentUi* ui = nullptr;
    ImportSheet* importSheet = nullptr;
    const VolumeFacts* volumes = nullptr;  // null: the system's
    std::function<std::int64_t()> clock;   // seconds; null: the system clock
    EncodingServer* encoder = nullptr;     // null: no job can be submitted (error 300)
  };
  explicit CReelfxDoc(Services services, const platform::Profile* profile = nullptr);
  CReelfxDoc(const CReelfxDoc&) = delete;
  CReelfxDoc& operator=(const CReelfxDoc&) = delete;
  // The work files of its creations go with the document.
  ~CReelfxDoc();

  // Thumbnail cell edge from "View Options": "nImageSizeVal" and "nImageCustomSize".
  static int ThumbSizeFromSetting(int sizeVal, int customSize);

  std::int32_t m_nThumbSize = 87;
  std::int32_t m_nCurrentItem = -1;
  std::uint16_t m_nPlayItemCounter = 1;
  std::string m_strVolumeLabel;
  std::string m_strVolumeSet;
  std::string m_strPublisher;
  std::string m_strPreparer;
  std::string m_strAlbumId;
  std::uint16_t m_nVolumeCount = 1;
  std::uint16_t m_nVolumeNumber = 1;
  std::uint8_t m_nRestriction = 0;
  std::string m_strAbstractFile;
  std::string m_strBibliographyFile;
  std::string m_strCopyrightFile;
  CDrivesArray m_drives;
  CVidResArray m_resources;
  CPIArray m_playItems;
  CPSDListArray m_lists;

  bool OnNewDocument();
  // View > Discforge: discforge's main window shown and brought forward (nothing without links).
  void ShowDiscforge() {
    if (services_.links) services_.links->ShowDiscforge();
  }
  // Reads a layout file; on failure the document is left empty and `cause` (when given) gets the
  // archive exception's cause (generic when the file cannot be opened).
  bool OnOpenDocument(const std::filesystem::path& path, int* cause = nullptr);
  // Writes the layout through a temporary file that replaces `path` only when complete.
  platform::Result OnSaveDocument(const std::filesystem::path& path);
  void DeleteContents();
  void ResetProperties();
  void Serialize(platform::CArchive& ar);
  CPSDSelList* GetSelList(int n) const { return m_lists.GetSelList(n); }

  int AddMediaFile(const std::string& path, std::unique_ptr<SourceDrive>& drive);
  int AddPlayItem(const std::string& path, const SourceDrive* drive, std::uint16_t typeCode);
  bool DuplicatePlayItem(int index);
  void EditPlayItem(int index);
  bool DropFiles(const DroppedFiles* drop, void* target, int hint);
  std::unique_ptr<CAudioResource> BrowseAudioFile(std::string& path);
  std::unique_ptr<CAudioResource> CreateAudioResource(const std::string& path, bool showMessages);
  CVideoResource* GetItemResource(int index) const;

  // Makes sure the volume of source drive `driveIndex` holds `path`, asking for it until it does
  // or the user cancels.
  int CheckSourceDisk(const std::string& path, int driveIndex);

  // Building: the items the lists use and their encoding jobs (build_items.cpp).
  bool CollectBuildItems(const ReportTarget& report = {});
  bool AddBuildItem(int playItemIndex);
  void FreeBuildItems();
  int PrepareNextStill();
  int SubmitNextEncodingJob(int first, std::string& status);
  bool PollEncodingJob(std::string& status, int& error, std::int64_t& seconds);
  // Deletes the work files this document's creations made: each name noted below and the names
  // made from it with an extension ("<name>.DAT"). Another run's files in the same shared
  // temporary folders stay.
  void RemoveGeneratedFiles();
  // Notes a unique work file MakeTempFileName made for a creation.
  void NoteGeneratedFile(const std::string& path);

  std::unique_ptr<BuildItemList> m_pBuildItems;
  std::int32_t m_nBuildIndex = 0;
  std::int32_t m_nEncodeJob = 0;
  std::string m_strEncodeStatus;
  std::unique_ptr<CTempDirSet> m_pTempDirs;
  std::int32_t m_nBuildPercent = 0;  // the creation dialog's percentage of the current stage

  const VolumeFacts& Volumes() const { return services_.volumes ? *services_.volumes : SystemVolumeFacts(); }

 private:
  int message(int id, const std::string& text, DocumentUi::Buttons buttons = DocumentUi::kOkOnly);
  std::unique_ptr<CDib> makeThumbnail(const CDib& picture) const;
  // Every index the file holds points into its array; else the archive's bad-index exception.
  void checkIndexes() const;
  std::int64_t now() const;
  // Encoding jobs of one item; the error number.
  int submitVideo(BuildItem& item, std::string& status);
  int submitAudio(BuildItem& item, std::string& status);
  int submitSystem(BuildItem& item, std::string& status);
  // A new temporary file with room for `kilobytes`; "" when none.
  std::string tempFile(std::uint64_t kilobytes);

  Services services_;
  std::vector<std::string> generated_;  // what NoteGeneratedFile noted
  // The progress of the job being polled.
  struct PollState {
    std::int64_t start = 0;
    int firstPercent = 0, lastPercent = 0;
  } poll_;
};

}  // namespace vcdforge
