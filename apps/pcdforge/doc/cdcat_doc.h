#pragma once
// pcdforge's document: one Photo CD layout (`CCDcat`), its ".pcl" file, and discforge's own layout
// kept in step with it through automation: every image of the layout is a file of discforge's
// "\HALVANE", so that discforge's Create CD writes exactly this layout. The document also runs
// Create CD From Layout, Create CD Jewel Case, Rename All and Undo.
//
// No windows: the program's side (message boxes, status bar, cursor, the source view's disc
// polling, the layout view, the catalogue dialog) is `CdcatDocUi`. One thread, the UI's; discforge
// is reached through a `ChannelFactory` (the session bus, or a test's fake), needs a Qt
// application object when it is the bus. The document and its connection live for the whole run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/pcdforge/layout/cdcat.h"
#include "apps/pcdforge/layout/layout_undo.h"
#include "platform/core/result.h"
#include "ui/autoclient/discforge_wrappers.h"

namespace photocd {

class CImageNamer;

// What the Create CD From Layout dialog gives.
struct CatalogChoice {
  bool generate = true;
  std::string fileName = "PHOTOS.TQL";
  std::string volumeLabel;
};

class CdcatDocUi {
 public:
  enum Buttons { kOkOnly = 0, kYesNoCancel = 3 };
  enum Answer { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };
  virtual ~CdcatDocUi() = default;
  virtual int MessageBox(unsigned id, const std::string& text, Buttons buttons) = 0;
  virtual void SetStatusText(const std::string& /*text*/) {}  // "" shows the idle prompt
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}
  // The source view's disc polling, paused while discforge is talked to.
  virtual void PauseDiscPolling(bool /*pause*/) {}
  virtual void UpdateAllViews() {}
  // The main frame forgets the layout view as its non-empty layout pane.
  virtual void LayoutEmptied() {}
  virtual void BeginProgress(const std::string& /*text*/) {}
  virtual void StepProgress(int /*done*/, int /*total*/) {}
  virtual void EndProgress() {}
  // The main frame's "Enable Long File Names".
  virtual bool LongNames() const { return true; }
  // The Create CD From Layout dialog; false for Cancel.
  virtual bool RunCatalogDialog(CatalogChoice& /*choice*/) { return false; }
  // The layout view, as an undo reaches it (list items count from 1).
  virtual void RemoveAll() {}
  virtual void SelectItems(int /*firstItem*/, int /*lastItem*/) {}
  virtual void RemoveSelected() {}
};

using autoclient::ChannelFactory;
ChannelFactory BusChannels();

// The application's disc capacity in sectors when discforge estimates no free space.
inline constexpr std::int32_t kDefaultDiscCapacity = 321750;
// Where the layout's images live in discforge's layout.
inline constexpr const char* kImageDirectory = "\\HALVANE";

class CCdcatDoc : public CLayoutUndoHost {
 public:
  // `ui` must outlive the document: emptying the layout on destruction still reaches the views.
  CCdcatDoc(CdcatDocUi& ui, ChannelFactory channels);
  ~CCdcatDoc() override;  // empties the layout, lets discforge quit, removes the private folder
  CCdcatDoc(const CCdcatDoc&) = delete;
  CCdcatDoc& operator=(const CCdcatDoc&) = delete;

  // Creates and prepares discforge's document. 0 when discforge was had (a failing preparation
  // only shows message 18); otherwise message 17 was shown and the answer is the process's exit
  // status, non-zero.
  int Connect();

  // File New and File Open: both empty the layout (and discforge's) first and drop the pending
  // undo record, which belongs to the layout it was made on. Open fails, with the archive's
  // cause, on a file that is not a whole layout; the layout is then empty.
  bool OnNewDocument();
  bool OnOpenDocument(const std::filesystem::path& path, int* cause = nullptr);
  platform::Result OnSaveDocument(const std::filesystem::path& path);
  void DeleteContents();

  // Image `sourceIndex` of `source` at `position` (-1 appends). flags bit 0: first of a batch,
  // bit 1: last (3 for one image). `cached` is the source view's picture of the image. Answers
  // the image's index in the layout, -1 when it was there already.
  int AddSourceImage(CSourceDisc& source, int sourceIndex, int position, int flags, const CDib* cached = nullptr);
  // marks[n] = 1 for every image n of `source` that is in the layout.
  void MarkLayoutImages(const CSourceDisc& source, std::vector<std::uint8_t>& marks);
  int RemoveLayoutImages(int first, int last, std::vector<std::uint8_t>* marks);
  int MoveLayoutImage(int target, int index);
  // True when nothing was sorted.
  bool SortLayout(int command);
  // Renames image `index` to a typed text (the layout view's name editor).
  bool RenameImage(std::string& text, int index);
  void RenameAll(const std::string& base);
  // After "Enable Long File Names" changed: a new discforge layout with every image again.
  void RebuildDiscforgeLayout();

  // Discards the pending record and keeps `record` (null allowed).
  void SetUndo(std::unique_ptr<CLayoutUndo> record);
  bool CanUndo() const;
  void OnEditUndo();
  // Remove All: the snapshot record, then the layout emptied.
  void RemoveAllImages();

  void CreateCDFromLayout();
  void CreateJewelCase();
  void ShowDiscforge();
  void ShowDiscforgeAbout();

  // discforge's layout, each call in its own error trap (message 18, false).
  void AddToDiscforge(int index, int flags) override;
  bool AddLayoutFile(const std::string& sourcePath, const std::string& name, const std::string& volumeKey,
                     const std::string& volumeValue, std::int32_t size, std::int32_t time, bool notLargest);
  void ProtectLayoutFile(const std::string& name, const std::string& directory, bool flag);
  bool RenameLayoutFile(const std::string& oldName, const std::string& newName);
  void RemoveLayoutFile(const std::string& path, const std::string& directory);

  CCDcat& Layout() override { return layout_; }
  const CCDcat& Layout() const { return layout_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true);
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  std::int32_t DiscCapacity() const { return discCapacity_; }
  int CurrentDisc() const { return currentDisc_; }
  const CLayoutUndo* PendingUndo() const { return undo_.get(); }
  // The catalogue and marker files of the last Create CD From Layout; "" when none.
  const std::string& CatalogFile() const { return catalogFile_; }
  const std::string& MarkerFile() const { return markerFile_; }
  // The folder (0700) that holds the document's temporary files; made on first use.
  std::string PrivateFolder();
  // The object counter of the jewel-case ids ("PhotfxOb%d").
  int JewelObjectCounter() const { return jewelCounter_; }

  autoclient::ICDWriterDoc& Discforge() { return serverDoc_; }
  // Create CD From Layout ends with discforge's own Create CD; a test puts the recorder there.
  using CreateCdCall = std::function<bool(autoclient::ICDWriterDoc& discforge)>;
  void SetCreateCdCall(CreateCdCall call) { createCd_ = std::move(call); }

 private:
  // CLayoutUndoHost
  bool SetUndoing(bool on) override;
  void RemoveAll() override { ui_.RemoveAll(); }
  void SelectItems(int firstItem, int lastItem) override { ui_.SelectItems(firstItem, lastItem); }
  void RemoveSelected() override { ui_.RemoveSelected(); }
  void UpdateAllViews() override { ui_.UpdateAllViews(); }

  void prepareDiscforge();
  // AddLayoutFile without its trap.
  bool addFile(const std::string& sourcePath, const std::string& name, const std::string& volumeKey,
               const std::string& volumeValue, std::int32_t size, std::int32_t time, bool notLargest);
  void setFileSystem();
  CImageNamer namer();
  int message(unsigned id, const std::string& text, CdcatDocUi::Buttons buttons = CdcatDocUi::kOkOnly);
  void oleError();
  // Message 28 with the link's status.
  void linkError();
  bool prepareCatalogFiles();
  void removeTemporaryFiles(bool fromDiscforge);
  void placeThumbnails();

  CdcatDocUi& ui_;
  ChannelFactory channels_;
  std::unique_ptr<CLayoutUndo> undo_;
  CCDcat layout_;
  int currentDisc_ = -1;
  bool undoing_ = false;
  bool keepObjects_ = false;
  autoclient::ICDWriterDoc serverDoc_;
  autoclient::IAutoView dataView_;
  autoclient::IAutoJewelView jewelCase_;
  autoclient::IAutoJewelObjects frontObjects_;
  autoclient::IAutoFilePriorities priorities_;
  std::uint16_t jewelState_ = 0;  // 0 not prepared, 1 prepared, 2 failed
  int jewelCounter_ = 0;
  std::string catalogFile_;
  std::string markerFile_;
  std::string privateFolder_;
  std::int32_t discCapacity_ = kDefaultDiscCapacity;
  bool modified_ = false;
  std::string title_;
  CreateCdCall createCd_;
};

// The jewel case's grid: columns for `count` images.
int JewelColumns(int count);

}  // namespace photocd
