/*
 * Holds a layout of images and passes additions, renames and removals on to discforge's own
 * layout, while moves and sorts change layout_ alone. Connect comes first, because it attaches
 * serverDoc_ and dataView_, on which the later calls rely. A new image goes into layout_, gets a
 * unique name from a CImageNamer and is then sent by AddToDiscforge; opening a file and rebuilding
 * send the whole layout by that same last step. Automation errors are shown as messages and do not
 * roll layout_ back, so after one it can hold an image that discforge lacks.
 */
#include "apps/pcdforge/doc/cdcat_doc.h"

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "apps/pcdforge/doc/doc_strings.h"
#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/layout/image_names.h"
#include "apps/pcdforge/layout/pcl_file.h"
#include "apps/pcdforge/source/source_disc.h"
#include "platform/automation/auto_errors.h"
#include "platform/core/work_files.h"

namespace photocd {

using namespace autoclient;
using platform::automation::AutomationException;

namespace {

constexpr const char* kFileSystem = "ISO9660";
// The data-preparer identifier discforge writes into the volume descriptor.
constexpr const char* kPreparer = "\x1b Created by Halvane Photoforge, Version 2.0, 1995.";

// Thumbnails the source view caches in the sizes the layout keeps.
bool keepsCachedSize(const CDib& d) {
  return (d.Width() == 124 && d.Height() == 82) || (d.Width() == 61 && d.Height() == 92);
}

}  // namespace

ChannelFactory BusChannels() {
  return [](const std::string& progId, std::string* error) { return CreateDispatch(progId, error); };
}

CCdcatDoc::CCdcatDoc(CdcatDocUi& ui, ChannelFactory channels) : ui_(ui), channels_(std::move(channels)) {}

// The order matters: DeleteContents still talks to discforge and to ui_, so it runs while
// everything is attached. The dependent objects are released before Quit, and serverDoc_ last. An
// exception from Quit is swallowed because a destructor must not throw.
CCdcatDoc::~CCdcatDoc() {
  DeleteContents();
  if (undo_) undo_->Discard();
  undo_.reset();
  priorities_.ReleaseDispatch();
  dataView_.ReleaseDispatch();
  frontObjects_.ReleaseDispatch();
  jewelCase_.ReleaseDispatch();
  if (serverDoc_.IsAttached()) {
    try {
      serverDoc_.Quit();
    } catch (const std::exception&) {
      // discforge may be gone already.
    }
  }
  serverDoc_.ReleaseDispatch();
  if (!privateFolder_.empty()) platform::RemoveWorkFolder(privateFolder_);
}

int CCdcatDoc::message(unsigned id, const std::string& text, CdcatDocUi::Buttons buttons) {
  return ui_.MessageBox(id, text, buttons);
}

void CCdcatDoc::oleError() { message(IDS_OLE_ERROR, DocString(IDS_OLE_ERROR)); }

// Reports the fixed status kCallFailed; nothing from the caught exception reaches the text.
void CCdcatDoc::linkError() { message(IDS_OLE_ERROR_CODE, FormatStatusString(IDS_OLE_ERROR_CODE, kCallFailed)); }

int CCdcatDoc::Connect() {
  std::string why;
  serverDoc_.AttachDispatch(channels_(kDiscforgeProgId, &why));
  if (serverDoc_.IsAttached()) {
    prepareDiscforge();
    // The data view alone decides success: prepareDiscforge attaches it first, so an error in a
    // later step of the preparation still counts as connected.
    if (dataView_.IsAttached()) return 0;
  }
  message(IDS_DISCFORGE_NOT_STARTED, FormatStatusString(IDS_DISCFORGE_NOT_STARTED, kServerStartFailed));
  serverDoc_.ReleaseDispatch();
  // The program cannot work without discforge: that is a failure, whatever the user clicked.
  return EXIT_FAILURE;
}

// One trap covers all the steps, so an error skips those that follow it; a failure among the file
// systems, for instance, leaves the preferences untouched.
void CCdcatDoc::prepareDiscforge() {
  try {
    dataView_.AttachDispatch(serverDoc_.GetDataObject());
    if (!dataView_.IsAttached()) return;
    serverDoc_.DisableExit(true);
    priorities_.AttachDispatch(dataView_.GetPriorities());
    dataView_.SetCurrentDir1(kImageDirectory);
    // Bytes to 2048-byte sectors, rounded toward zero: 658944000 bytes give 321750. An estimate
    // smaller than one sector becomes 0 and so selects the default capacity.
    const std::int32_t sectors = serverDoc_.EstimateFreeSpace() / 2048;
    discCapacity_ = sectors == 0 ? kDefaultDiscCapacity : sectors;
    {
      IAutoFileSystems systems(serverDoc_.GetFileSystems());
      if (systems.IsAttached()) {
        if (systems.GetDefaultFileSystemType() != kFileSystem) systems.SetCurrentFileSystemType(kFileSystem);
        IAutoFileSystem iso(systems.Item(kFileSystem));
        if (iso.IsAttached()) {
          // setFileSystem makes this same choice for a rebuilt layout, so a change here must be
          // made there too.
          const std::int16_t type = ui_.LongNames() ? 2 : 0;
          if (iso.GetFileSystemType() != type) iso.SetFileSystemType(type);
          iso.SetPreparer(kPreparer);
        }
      }
    }
    IAutoGlobalPreferences prefs(serverDoc_.GetGlobalPreferences());
    if (!prefs.IsAttached()) return;
    {
      IAutoGeneralPreferences general(prefs.GetGeneralPreferences());
      if (general.IsAttached()) {
        general.SetShowDiscWizard(false);
        general.SetShowDiscWizardIntro(false);
        general.SetShowWizardOnFileNew(false);
      }
    }
    IAutoOptimizerPreferences optimizer(prefs.GetOptimizationPreferences());
    if (optimizer.IsAttached()) {
      optimizer.SetPreference(1);
      optimizer.SetMinimizeDiskSwapping(true);
    }
  } catch (const std::exception&) {
    oleError();
  }
}

// Has no trap of its own: the caller must catch. It sets only the type; the choice of file system
// and the preparer are left to prepareDiscforge.
void CCdcatDoc::setFileSystem() {
  IAutoFileSystems systems(serverDoc_.GetFileSystems());
  if (!systems.IsAttached()) return;
  IAutoFileSystem iso(systems.Item(kFileSystem));
  if (!iso.IsAttached()) return;
  const std::int16_t type = ui_.LongNames() ? 2 : 0;
  if (iso.GetFileSystemType() != type) iso.SetFileSystemType(type);
}

void CCdcatDoc::SetModifiedFlag(bool modified) {
  modified_ = modified;
  // The star is added once: "Untitled" becomes "Untitled*" and stays so on further calls. Clearing
  // the flag does not remove it; New and Save write a fresh title instead.
  if (modified && !title_.empty() && title_.back() != '*') title_ += '*';
}

// The answer ends in a slash, so callers append a file name directly. It is empty when the folder
// could not be made, which callers must test; the next call then tries again.
std::string CCdcatDoc::PrivateFolder() {
  if (privateFolder_.empty()) {
    const std::filesystem::path made = platform::MakeWorkFolder(GetTempFolder(), "pcdforge-");
    if (!made.empty()) privateFolder_ = made.string() + "/";
  }
  return privateFolder_;
}

// ---- the document's life

bool CCdcatDoc::OnNewDocument() {
  DeleteContents();
  SetUndo(nullptr);
  // Must follow DeleteContents, which sets the flag and stars the title when it drops images.
  modified_ = false;
  title_ = "Untitled";
  try {
    dataView_.SetCurrentDir1(kImageDirectory);
  } catch (const std::exception&) {
    oleError();
  }
  return true;
}

bool CCdcatDoc::OnOpenDocument(const std::filesystem::path& path, int* cause) {
  DeleteContents();
  SetUndo(nullptr);
  modified_ = false;
  if (!LoadLayoutFile(path, layout_, cause)) return false;
  title_ = path.filename().string();
  try {
    dataView_.SetCurrentDir1(kImageDirectory);
  } catch (const std::exception&) {
    oleError();
    return false;
  }
  const int count = layout_.ImageCount();
  // Three images get the flags 1, 0 and 2, and a single one gets 3, so disc polling is paused once
  // for the whole batch and resumed after its last image.
  for (int i = 0; i < count; ++i) AddToDiscforge(i, (i == 0 ? 1 : 0) | (i == count - 1 ? 2 : 0));
  return true;
}

platform::Result CCdcatDoc::OnSaveDocument(const std::filesystem::path& path) {
  platform::Result r = SaveLayoutFile(path, layout_);
  // A failed save keeps the flag and the starred title, so the changes still show as unsaved.
  if (r.isOk()) {
    modified_ = false;
    title_ = path.filename().string();
  }
  return r;
}

void CCdcatDoc::DeleteContents() {
  // Read before Clear, which would make it false in every case. An empty layout returns below
  // without reaching discforge, so this also works when Connect failed or was not called.
  const bool hadImages = layout_.ImageCount() > 0;
  // Objects the pending undo record shares stay alive through it (Remove All's snapshot).
  layout_.Clear();
  currentDisc_ = -1;
  if (!hadImages) return;
  if (!modified_) SetModifiedFlag(true);
  try {
    // The priorities are let go before the new layout and fetched again after it, because addFile
    // looks up its priority there. RebuildDiscforgeLayout follows the same order.
    priorities_.ReleaseDispatch();
    serverDoc_.NewLayout(true);
    priorities_.AttachDispatch(dataView_.GetPriorities());
  } catch (const AutomationException& x) {
    message(IDS_OLE_ERROR, x.description());
  } catch (const std::exception&) {
    oleError();
  }
  // False because NewLayout was already asked to replace discforge's layout: only the files on
  // disk and their remembered paths are left to clear.
  removeTemporaryFiles(false);
  ui_.LayoutEmptied();
  ui_.UpdateAllViews();
}

// ---- discforge's layout

bool CCdcatDoc::addFile(const std::string& sourcePath, const std::string& name, const std::string& volumeKey,
                        const std::string& volumeValue, std::int32_t size, std::int32_t time, bool notLargest) {
  CAutoDriver normal(priorities_.ItemByPriorityID(0));  // the normal priority
  // Exceptions pass to the caller: AddLayoutFile turns them into a message and false, while
  // AddToDiscforge tells automation errors from other failures. A plain false is discforge's own
  // answer.
  return dataView_.AddFile(sourcePath, name, normal.AsArgument(), volumeKey, volumeValue, size, time, notLargest);
}

bool CCdcatDoc::AddLayoutFile(const std::string& sourcePath, const std::string& name, const std::string& volumeKey,
                              const std::string& volumeValue, std::int32_t size, std::int32_t time, bool notLargest) {
  try {
    return addFile(sourcePath, name, volumeKey, volumeValue, size, time, notLargest);
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

// A directory or file that discforge does not have is passed over without a message; only an
// exception is reported.
void CCdcatDoc::ProtectLayoutFile(const std::string& name, const std::string& directory, bool flag) {
  try {
    IAutoFiles files(dataView_.GetFiles(directory));
    if (!files.IsAttached()) return;
    IAutoFile file(files.Item(name));
    if (file.IsAttached()) file.SetNonDeletable(flag);
  } catch (const std::exception&) {
    oleError();
  }
}

// The image namer calls this to carry a new name over to discforge. It searches the image
// directory only, and a name not found there gives false without a message.
bool CCdcatDoc::RenameLayoutFile(const std::string& oldName, const std::string& newName) {
  try {
    IAutoFiles files(dataView_.GetFiles(kImageDirectory));
    if (!files.IsAttached()) return false;
    IAutoFile file(files.Item(oldName));
    if (!file.IsAttached()) return false;
    file.SetFileName(newName);
    return true;
  } catch (const std::exception&) {
    oleError();
    return false;
  }
}

void CCdcatDoc::RemoveLayoutFile(const std::string& path, const std::string& directory) {
  if (path.empty() || directory.empty()) return;
  try {
    IAutoFiles files(dataView_.GetFiles(directory));
    // The path is that of the file on disk, but discforge is asked by the last part: the marker
    // file is removed as "INFO.INI".
    if (files.IsAttached()) files.Remove(GetFileNamePart(path));
  } catch (const std::exception&) {
    oleError();
  }
}

void CCdcatDoc::AddToDiscforge(int index, int flags) {
  // Pausing here and resuming at the end stand outside the index check, so an index out of range
  // still leaves the polling balanced.
  if (flags & 1) ui_.PauseDiscPolling(true);
  if (index >= 0 && index < layout_.ImageCount() && layout_.Image(index).discIndex < layout_.DiscCount()) {
    const CImageInfo& image = layout_.Image(index);
    const CDiskInfo& disc = layout_.Disc(image.discIndex);
    std::string key = disc.volumeLabel;
    // Only the first dot goes: "A.B.C" becomes "AB.C".
    if (const auto dot = key.find('.'); dot != std::string::npos) key.erase(dot, 1);
    std::string value = image.discTitle;
    // An image without a disc title is described by the kind of its disc and the volume label, or
    // by the disc id when the label is empty too.
    if (value.empty()) {
      const unsigned kind = disc.kind == CSourceDisc::photoCd ? IDS_KIND_PHOTO_CD
                            : disc.kind == CSourceDisc::catalog || disc.kind == CSourceDisc::stockLibrary
                                ? IDS_KIND_LIBRARY
                                : IDS_KIND_PCD_FILE;
      value = DocString(kind) + " " + (disc.volumeLabel.empty() ? disc.discId : disc.volumeLabel);
    }
    // The path as the file system shows it: a disc mounted case-sensitively may spell the
    // picture's name in lower case.
    std::string source = FindNoCase(disc.rootPath, disc.imageDir + image.fileName);
    // With no match on the disc the path is used as composed, so discforge gets to answer for the
    // missing file.
    if (source.empty()) source = disc.rootPath + disc.imageDir + image.fileName;
    try {
      if (flags & 1) dataView_.SetCurrentDir1(kImageDirectory);
      if (addFile(source, image.newName, key, value, std::int32_t(image.size), std::int32_t(image.time), false))
        ProtectLayoutFile(image.newName, kImageDirectory, true);
      else
        message(IDS_ADD_FILE_FAILED, DocString(IDS_ADD_FILE_FAILED));
    } catch (const AutomationException&) {
      oleError();
    } catch (const std::exception&) {
      linkError();
    }
  }
  if (flags & 2) ui_.PauseDiscPolling(false);
}

// ---- the layout's operations

int CCdcatDoc::AddSourceImage(CSourceDisc& source, int sourceIndex, int position, int flags, const CDib* cached) {
  // A disc new to the layout is registered before its image is examined, and stays registered even
  // if the image is then not added.
  int disc = layout_.FindDisc(source);
  if (disc < 0) {
    disc = layout_.AddDisc(source);
    if (disc < 0) return -1;
    SetModifiedFlag();
  }
  currentDisc_ = disc;
  std::string name;
  source.GetImageName(sourceIndex, name);
  if (layout_.IndexOfImage(disc, sourceIndex, name) >= 0) {
    // A duplicate returns without reaching AddToDiscforge, which sets the directory only for the
    // first image of a batch. Without this step the rest of the batch would be added to whatever
    // directory was current.
    if (flags & 1) {
      try {
        dataView_.SetCurrentDir1(kImageDirectory);
      } catch (const std::exception&) {
        oleError();
      }
    }
    return -1;
  }
  // Only images in the middle of a batch are announced; the first, the last and a single one are
  // not.
  if ((flags & 3) == 0)
    ui_.SetStatusText(FormatDocString(IDS_ADDING_IMAGE, {ShownImageName(source.kind, source.rootPath, name)}));
  // A picture of another size is not passed on; AddImage then gets null and has the source to work
  // from.
  const CDib* thumbnail = cached && keepsCachedSize(*cached) ? cached : nullptr;
  const int index = layout_.AddImage(source, disc, sourceIndex, position, thumbnail);
  if (index < 0) return -1;
  SetModifiedFlag();
  // The name has to be settled before the next call, which sends newName to discforge.
  namer().MakeUniqueNewName(index, nullptr);
  AddToDiscforge(index, flags);
  return index;
}

void CCdcatDoc::MarkLayoutImages(const CSourceDisc& source, std::vector<std::uint8_t>& marks) {
  // Stays -1 when no disc of the layout matches the source.
  currentDisc_ = -1;
  for (int d = 0; d < layout_.DiscCount(); ++d) {
    if (!CCDcat::IsSameDisc(layout_.Disc(d), source)) continue;
    currentDisc_ = d;
    for (int i = 0; i < layout_.ImageCount(); ++i) {
      const CImageInfo& image = layout_.Image(i);
      if (image.discIndex != d) continue;
      // For a folder the number is looked up again by file name instead of taken from the layout.
      const int n = source.kind == CSourceDisc::pcdFolder ? source.FindImage(image.fileName) : image.sourceIndex;
      // Image numbers count from 1, so slot 0 is never set: a vector of 5 takes images 1 to 4.
      // Numbers outside it are ignored, and marks already set are not cleared.
      if (n > 0 && static_cast<std::size_t>(n) < marks.size()) marks[static_cast<std::size_t>(n)] = 1;
    }
    return;
  }
}

int CCdcatDoc::RemoveLayoutImages(int first, int last, std::vector<std::uint8_t>* marks) {
  bool failed = false;
  IAutoFiles files;
  try {
    files.AttachDispatch(dataView_.GetFiles(kImageDirectory));
  } catch (const std::exception&) {
    failed = true;
  }
  // The layout loses the images even when discforge cannot be told: the layout is what the user sees.
  const int removed = layout_.RemoveImages(first, last, marks, currentDisc_, [&](const std::string& name) {
    // Runs for the names that RemoveImages reports. Without a file collection it does nothing, and
    // errors are only noted, so that a long removal shows one message at the end.
    if (!files.IsAttached() || name.empty()) return;
    try {
      files.Remove(name);
    } catch (const std::exception&) {
      failed = true;
    }
  });
  files.ReleaseDispatch();
  if (failed) oleError();
  if (removed > 0) SetModifiedFlag();
  return removed;
}

int CCdcatDoc::MoveLayoutImage(int target, int index) {
  // A negative answer means nothing moved and leaves the flag alone.
  const int at = layout_.MoveImage(target, index);
  if (at >= 0) SetModifiedFlag();
  return at;
}

bool CCdcatDoc::SortLayout(int command) {
  ui_.BeginWaitCursor();
  bool sorted = false;
  // Sorting by source needs at least two discs; with one, the layout stays as it was and is not
  // marked modified.
  const bool known =
      command == kSortByName || command == kSortByDate || (command == kSortBySource && layout_.DiscCount() >= 2);
  if (known && layout_.ImageCount() > 0) {
    layout_.Sort(command);
    sorted = true;
    SetModifiedFlag();
  }
  ui_.EndWaitCursor();
  return !sorted;
}

// Built afresh for each use, so it takes up the current long-name setting. Its callbacks capture
// this document, so a namer must not outlive it.
CImageNamer CCdcatDoc::namer() {
  return CImageNamer(
      layout_, ui_.LongNames(), [this](const std::string& o, const std::string& n) { return RenameLayoutFile(o, n); },
      [this](unsigned id, const std::vector<std::string>& args) { message(id, FormatDocString(id, args)); });
}

bool CCdcatDoc::RenameImage(std::string& text, int index) { return namer().RenameImage(text, index); }

void CCdcatDoc::RenameAll(const std::string& base) {
  if (layout_.ImageCount() == 0) return;
  ui_.BeginWaitCursor();
  ui_.BeginProgress(DocString(IDS_REBUILDING));
  namer().RenameAll(base, [this](int done, int count) { ui_.StepProgress(done, count); });
  ui_.SetStatusText("");
  ui_.EndWaitCursor();
  ui_.UpdateAllViews();
  ui_.EndProgress();
}

void CCdcatDoc::RebuildDiscforgeLayout() {
  ui_.BeginWaitCursor();
  try {
    priorities_.ReleaseDispatch();
    serverDoc_.NewLayout(true);
    priorities_.AttachDispatch(dataView_.GetPriorities());
    // Applied before any image is added, so that the names sent below meet a file system of the
    // matching type.
    setFileSystem();
  } catch (const std::exception&) {
    oleError();
  }
  const int count = layout_.ImageCount();
  if (count > 0) {
    ui_.BeginProgress(DocString(IDS_REBUILDING));
    const bool longNames = ui_.LongNames();
    CImageNamer names = namer();
    for (int i = 0; i < count; ++i) {
      ui_.StepProgress(i, count);
      // With long names off, each name is cut to its DOS form and made unique again before it is
      // sent. With long names on, names are sent as they stand, so shortened ones do not grow
      // back.
      if (!longNames && !layout_.Image(i).newName.empty()) {
        std::string shortName = layout_.Image(i).newName;
        MakeDosName(shortName);
        names.MakeUniqueNewName(i, &shortName);
      }
      AddToDiscforge(i, (i == 0 ? 1 : 0) | (i == count - 1 ? 2 : 0));
    }
    ui_.SetStatusText("");
    ui_.EndProgress();
  }
  ui_.EndWaitCursor();
}

// ---- undo

void CCdcatDoc::SetUndo(std::unique_ptr<CLayoutUndo> record) {
  if (undo_) undo_->Discard();
  undo_ = std::move(record);
}

// Only kinds 1 to 7 count as undoable; a record of another kind can be held without being offered.
bool CCdcatDoc::CanUndo() const { return undo_ && undo_->GetKind() >= 1 && undo_->GetKind() <= 7; }

// Returns the previous state, so that a caller can put it back afterwards.
bool CCdcatDoc::SetUndoing(bool on) { return std::exchange(undoing_, on); }

void CCdcatDoc::OnEditUndo() {
  if (!undo_) return;
  // Held here while it runs, so that nothing the views do meanwhile can free it.
  std::unique_ptr<CLayoutUndo> running = std::move(undo_);
  running->Undo(*this);
  // The record returns for the next Undo unless a new one was set while it ran, in which case the
  // new one wins.
  if (!undo_) undo_ = std::move(running);
}

void CCdcatDoc::RemoveAllImages() {
  keepObjects_ = true;
  // The snapshot must be taken before the layout is emptied; DeleteContents leaves undo_ alone, so
  // it survives. During an undo no record is made, so the running one can take its place again.
  if (!undoing_) SetUndo(CLayoutUndo::Emptied(layout_));
  DeleteContents();
  keepObjects_ = false;
}

// ---- discforge's window

void CCdcatDoc::ShowDiscforge() {
  try {
    serverDoc_.ShowWindow(true);
  } catch (const std::exception&) {
    oleError();
  }
}

// Both calls share one trap: if the window call fails, the about box is not requested.
void CCdcatDoc::ShowDiscforgeAbout() {
  try {
    serverDoc_.ShowWindow(false);
    serverDoc_.ShowAboutBox();
  } catch (const std::exception&) {
    oleError();
  }
}

}  // namespace photocd
