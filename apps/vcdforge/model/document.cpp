/*
 * Holds a disc layout as four tables (source drives, media resources, play items and lists) and
 * carries out the commands that create, load, save and change it. A new file goes through type
 * detection and the import sheet, then its drive, resource and play item are added in that order,
 * because each refers to the one before by index. Those indexes are what the layout file stores,
 * so they are checked after loading and kept within their fields' ranges when adding. The user
 * interface, import sheet, links and clock come in through services_, and each is tested for null
 * before use.
 */
#include "apps/vcdforge/model/document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "apps/vcdforge/model/strings.h"
#include "platform/core/archive_file.h"
#include "platform/core/profile.h"

namespace vcdforge {

using platform::CArchive;
using platform::CArchiveException;

// Setting 3 hands back the custom size unchanged, with no range test; a setting outside 0 to 3
// gives 50.
int CReelfxDoc::ThumbSizeFromSetting(int sizeVal, int customSize) {
  switch (sizeVal) {
    case 0: return 58;
    case 1: return 87;
    case 2: return 116;
    case 3: return customSize;
    default: return 50;
  }
}

// services_ must be set before the body runs, since ResetProperties reads the clock through it.
// Without a stored setting the size value is 1, which gives 87.
CReelfxDoc::CReelfxDoc(Services services, const platform::Profile* profile) : services_(std::move(services)) {
  if (profile)
    m_nThumbSize = ThumbSizeFromSetting(profile->GetProfileInt("View Options", "nImageSizeVal", 1),
                                        profile->GetProfileInt("View Options", "nImageCustomSize", 50));
  ResetProperties();
}

CReelfxDoc::~CReelfxDoc() { RemoveGeneratedFiles(); }

std::int64_t CReelfxDoc::now() const {
  return services_.clock ? services_.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

// With no user interface the answer is cancel, which also ends the retry loop in CheckSourceDisk.
int CReelfxDoc::message(int id, const std::string& text, DocumentUi::Buttons buttons) {
  return services_.ui ? services_.ui->MessageBox(id, text, buttons) : DocumentUi::kCancel;
}

void CReelfxDoc::ResetProperties() {
  m_nPlayItemCounter = 1;
  char label[16];
  // The low 16 bits of the time in hexadecimal, without leading zeros: 0x1A2B gives REEL1A2B. That
  // is eight characters at most, and the values come round again after 65536 seconds.
  std::snprintf(label, sizeof label, "REEL%X", static_cast<unsigned>(now() & 0xFFFF));
  m_strVolumeLabel = label;
  m_strVolumeSet.clear();
  m_strPublisher.clear();
  m_strPreparer = LoadString(IDS_DEFAULT_PREPARER);
  m_strAlbumId.clear();
  m_nVolumeCount = 1;
  m_nVolumeNumber = 1;
  m_nRestriction = 0;
  m_strAbstractFile.clear();
  m_strBibliographyFile.clear();
  m_strCopyrightFile.clear();
}

bool CReelfxDoc::OnNewDocument() {
  // Clears the tables but not the volume properties, which is why ResetProperties is called
  // separately below.
  DeleteContents();
  auto start = std::make_unique<CPSDPlayList>();
  start->name = LoadString(IDS_START_SEQUENCE);
  m_lists.AddList(std::move(start));
  ResetProperties();
  return true;
}

void CReelfxDoc::DeleteContents() {
  // The links are asked to empty the disc layout only when there are both lists and resources. A
  // failure is reported, and the clearing goes on regardless.
  if (m_lists.GetSize() > 0 && m_resources.GetSize() > 0 && services_.links && !services_.links->EmptyDiscLayout())
    message(IDS_OLE_ERROR, LoadString(IDS_OLE_ERROR));
  RemoveGeneratedFiles();
  m_nCurrentItem = -1;
  // Goes from the users to the used: lists name play items, play items name resources, and
  // resources name drives.
  m_lists.RemoveAll();
  m_playItems.RemoveAll();
  m_resources.RemoveAll();
  m_drives.RemoveAll();
  // The views are told last, when there is nothing left in the tables for them to show.
  if (services_.ui) services_.ui->UpdateAllViews(0);
}

// The order of the fields is the file format, so the storing and loading branches must list them
// identically. The four tables use the same calls in both directions.
void CReelfxDoc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kLayoutMagic0 << kLayoutMagic1;
    ar << m_strVolumeLabel << m_strVolumeSet << m_strPublisher << m_strPreparer << m_strAlbumId;
    ar << m_nVolumeCount << m_nVolumeNumber << m_nRestriction;
    ar << m_strAbstractFile << m_strBibliographyFile << m_strCopyrightFile;
    ar << m_nPlayItemCounter;
  } else {
    std::uint8_t b = 0;
    ar >> b;
    if (b != kLayoutMagic0) throw CArchiveException(CArchiveException::badIndex, "not a Video CD layout");
    ar >> b;
    if (b != kLayoutMagic1) throw CArchiveException(CArchiveException::badIndex, "not a Video CD layout");
    ar >> m_strVolumeLabel >> m_strVolumeSet >> m_strPublisher >> m_strPreparer >> m_strAlbumId;
    ar >> m_nVolumeCount >> m_nVolumeNumber >> m_nRestriction;
    ar >> m_strAbstractFile >> m_strBibliographyFile >> m_strCopyrightFile;
    ar >> m_nPlayItemCounter;
  }
  m_drives.Serialize(ar);
  m_resources.Serialize(ar);
  m_playItems.Serialize(ar);
  m_lists.Serialize(ar);
  // Has to wait until every table is loaded, because the indexes are compared with the final table
  // sizes.
  if (ar.IsLoading()) checkIndexes();
}

void CReelfxDoc::checkIndexes() const {
  auto bad = [](const char* what) { throw CArchiveException(CArchiveException::badIndex, what); };
  const int drives = m_drives.GetSize();
  for (int i = 0; i < m_resources.GetSize(); ++i) {
    const CVideoResource* r = m_resources.GetAt(i);
    // A resource without a file (an empty slot) names no volume that is ever used.
    if (!r->sourcePath.empty() && r->sourceVolume >= drives) bad("resource volume out of range");
    if (r->audio && !r->audio->path.empty() && r->audio->sourceVolume >= drives) bad("audio volume out of range");
  }
  const int items = m_playItems.GetSize();
  // resourceRef counts from 1 and 0 means no resource, so a value equal to the table size is
  // valid: with 3 resources, 0 to 3 pass.
  for (int i = 0; i < items; ++i)
    if (m_playItems.GetAt(i)->resourceRef > m_resources.GetSize()) bad("play item resource out of range");
  for (int i = 0; i < m_lists.GetSize(); ++i) {
    const CPSDList* l = m_lists.GetAt(i);
    if (auto* p = dynamic_cast<const CPSDPlayList*>(l)) {
      // Play list entries count from 0, so the number of items is already out of range, while a
      // menu page's playItem below may equal it.
      for (auto item : p->playItems)
        if (item >= items) bad("play list item out of range");
    } else if (auto* s = dynamic_cast<const CPSDSelList*>(l)) {
      if (s->playItem > items) bad("menu page item out of range");
    }
  }
}

bool CReelfxDoc::OnOpenDocument(const std::filesystem::path& path, int* cause) {
  // The current layout is gone before the file is read, so a failed load leaves an empty document
  // and not the former one.
  DeleteContents();
  if (!platform::LoadArchiveFile(
          path, [this](CArchive& ar) { Serialize(ar); }, cause)) {
    // Loading may have stopped halfway or failed the index check, so whatever was read is thrown
    // away.
    DeleteContents();
    return false;
  }
  if (services_.ui) services_.ui->UpdateAllViews(0);
  return true;
}

platform::Result CReelfxDoc::OnSaveDocument(const std::filesystem::path& path) {
  return platform::SaveArchiveFile(path, [this](CArchive& ar) { Serialize(ar); });
}

// Fits the picture into the thumbnail box. The height is made positive for the fitting and gets
// its sign back afterwards, so the thumbnail keeps the picture's row order.
std::unique_ptr<CDib> CReelfxDoc::makeThumbnail(const CDib& picture) const {
  Size fit;
  FitSize(fit, Size{picture.Width(), picture.Height() < 0 ? -picture.Height() : picture.Height()}, kThumbnailBox);
  auto thumb = std::make_unique<CDib>();
  // A side of 0 must stop here, because CreateLike would take it as a request for the picture's
  // full size.
  if (fit.cx <= 0 || fit.cy <= 0) return nullptr;
  if (!thumb->CreateLike(picture, fit.cx, picture.Height() < 0 ? -fit.cy : fit.cy)) return nullptr;
  // Resampling accepts 8, 16 and 24 bits only, so a picture of another depth gets no thumbnail and
  // AddPlayItem then gives up.
  if (!thumb->StretchFrom(picture)) return nullptr;
  return thumb;
}

// The caller owns the drive record and passes it again for the next file, so consecutive files on
// one root share it. Returns the new item's index, or -1 when the type is unknown or the import
// does not go through.
int CReelfxDoc::AddMediaFile(const std::string& path, std::unique_ptr<SourceDrive>& drive) {
  // One record serves the files of one volume; a file elsewhere gets a record of its own.
  if (!drive || drive->root != GetRootPath(path, Volumes())) drive = SourceDrive::FromPath(path, Volumes());
  const std::uint16_t type = DetectMediaType(path);
  if (type == kMediaUnknown) {
    message(IDS_UNKNOWN_FORMAT, FormatString(IDS_UNKNOWN_FORMAT, GetFileNamePart(path)));
    return -1;
  }
  return AddPlayItem(path, drive.get(), type);
}

int CReelfxDoc::AddPlayItem(const std::string& path, const SourceDrive* drive, std::uint16_t typeCode) {
  if (!services_.importSheet) return -1;
  ImportRequest request;
  request.caption = IDS_ADD_PLAY_ITEM;
  // Numbering of default names starts again at 1 once the last play item is gone.
  if (m_nPlayItemCounter >= 2 && m_playItems.GetSize() == 0) m_nPlayItemCounter = 1;
  request.name = FormatString(IDS_PLAY_ITEM_NAME, static_cast<long>(m_nPlayItemCounter));
  request.path = path;
  request.typeCode = typeCode;
  ImportResult result = services_.importSheet->Run(request);
  if (!result.ok || !result.resource) return -1;
  // Every index must fit the layout file's fields.
  if (m_resources.GetSize() >= 0xFFFF) {
    message(IDS_NO_MEMORY, FormatString(IDS_NO_MEMORY, 2L));
    return -1;
  }
  std::unique_ptr<CVideoResource> resource = std::move(result.resource);
  if (result.containsAudio && result.otherAudioFile && !result.audioPath.empty()) {
    // The record made while browsing is reused only if the path is still the one chosen; otherwise
    // a new one is made without messages. If that fails, the resource simply has no separate
    // audio.
    if (result.browsedAudio && result.browsedAudio->path == result.audioPath)
      resource->audio = std::move(result.browsedAudio);
    else
      resource->audio = CreateAudioResource(result.audioPath, false);
  }
  // The number is used up here even if a later step gives up, so default names can skip one.
  ++m_nPlayItemCounter;
  std::unique_ptr<CDib> thumbnail;
  if (result.picture) {
    thumbnail = makeThumbnail(*result.picture);
    if (!thumbnail) return -1;
  }
  // Keeps a drive record made here alive until the function ends, as drive then points into it.
  std::unique_ptr<SourceDrive> own;
  if (!drive) drive = (own = SourceDrive::FromPath(path, Volumes())).get();
  const int driveIndex = m_drives.AddDrive(*drive);
  // The resource stores its drive index in one byte, so 255 is the last index that fits.
  if (driveIndex > 0xFF) {
    message(IDS_NO_MEMORY, FormatString(IDS_NO_MEMORY, 2L));
    return -1;
  }
  resource->sourceVolume = static_cast<std::uint8_t>(driveIndex);
  const int resourceIndex = m_resources.Add(std::move(resource));
  auto item = std::make_unique<CPlayItem>();
  item->name = result.name;
  item->SetOutputFormat(result.outputFormat);
  item->SetResource(resourceIndex, std::move(thumbnail));
  return m_playItems.AddItem(std::move(item));
}

// The copy shares the original's resource and gets its own thumbnail, so a later change to the
// resource's audio shows in both items. An item without a thumbnail is not duplicated.
bool CReelfxDoc::DuplicatePlayItem(int index) {
  const CPlayItem* source = m_playItems.GetAt(index);
  if (!source || !source->thumbnail) return false;
  auto copy = std::make_unique<CPlayItem>();
  copy->name = source->name + "_1";
  // Only the upper four flag bits are carried over: 0x35 becomes 0x30.
  copy->itemFlags = static_cast<std::uint8_t>(source->itemFlags & 0xF0);
  auto picture = std::make_unique<CDib>(*source->thumbnail);
  // resourceRef counts from 1 while SetResource takes the table index from 0.
  copy->SetResource(source->resourceRef - 1, std::move(picture));
  m_playItems.AddItem(std::move(copy));
  return true;
}

void CReelfxDoc::EditPlayItem(int index) {
  CPlayItem* item = m_playItems.GetAt(index);
  if (!item || !services_.importSheet) return;
  CVideoResource* resource = GetItemResource(index);
  ImportRequest request;
  request.caption = IDS_PLAY_ITEM_PROPERTIES;
  request.name = item->name;
  request.itemIndex = index;
  request.thumbnail = item->thumbnail.get();
  request.resource = resource;
  if (resource) {
    request.path = resource->sourcePath;
    request.typeCode = resource->GetTypeCode();
  }
  request.outputFormat = item->OutputFormat();
  ImportResult result = services_.importSheet->Run(request);
  if (!result.ok) return;
  item->name = result.name;
  item->SetOutputFormat(result.outputFormat);
  if (!resource) return;
  // Taking the audio off acts on the resource, so it also affects other play items that share it.
  if (!result.containsAudio) {
    resource->audio.reset();
    return;
  }
  // When no audio choice was made, the resource's present audio stays as it is.
  if (!result.audioChosen) return;
  const bool other = result.otherAudioFile;
  // The present audio survives only if a separate file was chosen and it is the same one.
  // Otherwise it is dropped, and the next step makes a new record only when a separate file is
  // wanted and none was kept.
  if (resource->audio && !(other && resource->audio->path == result.audioPath)) resource->audio.reset();
  if (other && !result.audioPath.empty() && !resource->audio) {
    if (result.browsedAudio && result.browsedAudio->path == result.audioPath)
      resource->audio = std::move(result.browsedAudio);
    else
      resource->audio = CreateAudioResource(result.audioPath, false);
  }
}

bool CReelfxDoc::DropFiles(const DroppedFiles* drop, void* target, int hint) {
  if (!drop) return false;
  DocumentUi* ui = services_.ui;
  if (ui) ui->BeginWaitCursor();
  // Lives outside the loop, so files dropped together from one volume use one drive record.
  std::unique_ptr<SourceDrive> drive;
  for (const std::string& path : drop->paths) {
    if (ui) ui->SetStatusText(FormatString(IDS_INSERTING_FILE, path));
    const int index = AddMediaFile(path, drive);
    // A file that is refused or cancelled is skipped and the rest still go in; the result is true
    // even when none was added.
    if (index < 0) continue;
    if (ui) {
      if (target) ui->ItemAdded(target, index, drop->point);
      ui->SetModified();
      ui->UpdateAllViews(hint);
    }
  }
  if (ui) ui->EndWaitCursor();
  return true;
}

std::unique_ptr<CAudioResource> CReelfxDoc::BrowseAudioFile(std::string& path) {
  if (!services_.ui || !services_.ui->BrowseAudioFile(path)) return nullptr;
  return CreateAudioResource(path, true);
}

std::unique_ptr<CAudioResource> CReelfxDoc::CreateAudioResource(const std::string& path, bool showMessages) {
  MPEGAudioInfo info;
  const std::uint8_t type = DetectAudioType(path, &info);
  if (type == 0) {
    if (showMessages) message(IDS_UNSUPPORTED_AUDIO, LoadString(IDS_UNSUPPORTED_AUDIO));
    return nullptr;
  }
  auto drive = SourceDrive::FromPath(path, Volumes());
  // The drive is entered before the conformance test below, so a file turned down there leaves its
  // drive in the table.
  const int driveIndex = m_drives.AddDrive(*drive);
  if (driveIndex < 0 || driveIndex > 0xFF) {
    if (showMessages) message(IDS_NO_MEMORY, FormatString(IDS_NO_MEMORY, 1L));
    return nullptr;
  }
  auto audio = std::make_unique<CAudioResource>(path, type, info);
  audio->sourceVolume = static_cast<std::uint8_t>(driveIndex);
  if (audio->GetConformance() == 0) {
    if (showMessages) message(IDS_NOT_CONVERTIBLE, LoadString(IDS_NOT_CONVERTIBLE));
    return nullptr;
  }
  return audio;
}

// Gives null for a bad item index as well as for an item without a resource, so callers have to
// test the result.
CVideoResource* CReelfxDoc::GetItemResource(int index) const {
  const CPlayItem* item = m_playItems.GetAt(index);
  if (!item || item->resourceRef == 0) return nullptr;
  return m_resources.GetAt(item->resourceRef - 1);
}

// Reads the volume afresh on each pass and asks for the disk until it is the stored one or the
// user cancels. The stored drive's root is updated when the same volume turns up at another place.
int CReelfxDoc::CheckSourceDisk(const std::string& path, int driveIndex) {
  if (path.empty()) return kDiskNoPath;
  SourceDrive* stored = m_drives.GetAt(driveIndex);
  if (!stored) return kDiskBadIndex;
  for (;;) {
    auto fresh = SourceDrive::FromPath(path, Volumes());
    if (fresh->SameVolume(*stored)) {
      // The same volume mounted somewhere else is the same source.
      if (!fresh->root.empty()) stored->root = fresh->root;
      return kDiskPresent;
    }
    // Names the place where the path leads now, or the root stored earlier when the path currently
    // has none.
    const std::string where = fresh->root.empty() ? stored->root : fresh->root;
    const std::string text = FormatString(IDS_INSERT_SOURCE_DISK, {path, stored->volumeLabel, where});
    if (message(IDS_INSERT_SOURCE_DISK, text, DocumentUi::kOkCancel) != DocumentUi::kOk) return kDiskCancelled;
  }
}

}  // namespace vcdforge
