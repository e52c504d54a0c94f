/*
 * Holds one disc layout in memory (the disc with its sessions, the item list and the case insert)
 * and carries out the commands that edit, load, save and mail it. Track edits work on the first
 * session and follow one pattern: check the request, stop the background worker, change the
 * session, bring the track lines up to date, set the modified flag. Opening reads the file into
 * bytes, loads them once into scratch parts, and then empties the open layout and loads them for
 * real. Saving serializes into memory first and writes the file last. Signatures, the name map and
 * the data mode are process-wide, so clearing and loading a layout also changes state outside the
 * document.
 */
#include "apps/discforge/shell/cdwriter_doc.h"

#include "apps/discforge/commands/command_ids.h"
#include "model/device/target_disc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include <array>
#include <cstring>
#include <memory>

#include "apps/discforge/audioview/track_properties_dlg.h"
#include "apps/discforge/audioview/track_sheet.h"
#include "apps/discforge/shell/recording_setup_commands.h"
#include "formats/riff/riff_file.h"
#include "model/document/background_worker.h"
#include "model/engine/audio_resource.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/track_resource.h"
#include "model/engine/vbt.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/profile_store.h"
#include "platform/core/paths.h"
#include "platform/core/process.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::shell {

using platform::CArchive;

namespace {

constexpr unsigned kAskToSave = 0xF103;
constexpr unsigned kSaveAsTitle = 0xF001;
const char* const kLayoutFilter = "CD Layout Files (*.cl2);;All Files (*)";
const char* const kUntitled = "Untitled";

// A file the layout may not be saved over in place: not writable, or with no write bit at all.
bool isReadOnlyFile(const QString& path) {
  // A missing path, or one that is not a regular file, answers false, so DoFileSave goes on to the
  // ordinary save and a failure is reported there. The mode test is needed besides access(), which
  // grants root write access even to a file of mode 0444; 0444 & 0222 is 0, so such a file still
  // counts as read-only.
  const std::string p = path.toStdString();
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(p.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
}

}  // namespace

// Sniffed through the RIFF reader's checked walk, so what it takes the audio side can read: a
// "WAVE" form inside the file, a PCM "fmt " chunk and a "data" chunk, every size inside its parent.
bool isWaveFile(const std::string& path) {
  std::unique_ptr<riff::RiffFile> file;
  if (!riff::RiffFile::open(path, riff::OpenMode::read, file).isOk()) return false;
  if (!file->descend(riff::Find{riff::kRiff, riff::fourcc("WAVE")}).isOk()) return false;
  riff::ChunkInfo fmt;
  // The format tag sits in the first two bytes of the "fmt " chunk, and a chunk under 16 bytes is
  // too short for the basic PCM description.
  if (!file->descend(riff::Find{riff::fourcc("fmt "), 0}, &fmt).isOk() || fmt.size < 16) return false;
  std::array<std::uint8_t, 2> tag{};
  // The tag is little-endian: bytes 01 00 give 1, which is PCM, while FE FF give 65534 and the
  // file is refused.
  if (!file->readExact(tag).isOk() || (tag[0] | tag[1] << 8) != 1) return false;
  // The walk has to leave "fmt " first, because "data" is its sibling inside the WAVE form and not
  // a chunk within it.
  return file->ascend().isOk() && file->descend(riff::Find{riff::fourcc("data"), 0}).isOk();
}

// The worker, the profile and the other services may each be absent; the parts are then built
// without them. The worker link is made before the disc because the disc is constructed with a
// reference to it.
CCDWriterDoc::CCDWriterDoc(DocumentServices services) : services_(std::move(services)) {
  if (services_.worker) workerLink_ = std::make_unique<discforge::document::VbtGenerationWorker>(*services_.worker);
  disc_ =
      workerLink_ ? std::make_unique<engine::DiscDescriptor>(*workerLink_) : std::make_unique<engine::DiscDescriptor>();
  insert_ =
      services_.profile ? std::make_unique<jewel::CJewelDoc>(*services_.profile) : std::make_unique<jewel::CJewelDoc>();
  insert_->SetOwner(&insertOwner_);
  SetTitle(QString::fromLatin1(kUntitled));
  // A layout always has a session, also before the first new-document step.
  disc_->AppendSession(std::make_unique<engine::SesnDescriptor>());
  bindCommands();
}

// The preview stops first because playing_ points at a source owned by one of the tracks, and the
// worker stops before the sessions it works from are removed. The process-wide tables are emptied
// so that nothing of this layout reaches the next document.
CCDWriterDoc::~CCDWriterDoc() {
  stopOwnPreview();
  StopWorker();
  engine::ClearDiscSignatures();
  disc_->RemoveAllSessions();
  disc_->SetArtistName({});
  disc_->SetDiscName({});
  engine::ClearDiscSignatures();
  engine::ClearNameMap();
}

void CCDWriterDoc::bindCommands() {
  onCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
  onUpdate(ID_FILE_SAVE, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_FILE_SAVE_AS, [this] { DoSave(QString()); });
  onUpdate(ID_FILE_SAVE_AS, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_FILE_SEND_MAIL, [this] { OnFileSendMail(); });
  onUpdate(ID_FILE_SEND_MAIL, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_DISC_WIZARD, [this] { OnDiscWizard(); });
  BindRecordingSetupCommands(*this);
  onCommand(ID_CREATE_CD, [this] { OnCreateCD(); });
  onCommand(ID_CREATE_DISC_IMAGE, [this] { OnCreateDiscImage(); });
  onCommand(ID_CREATE_CD_FROM_IMAGE, [this] { OnCreateCDFromImage(); });
  // An empty layout has nothing to record. An image holds a whole disc from its first block: not
  // the continuation of a disc whose file system was imported, nor a disc written at once.
  onUpdate(ID_CREATE_CD, [this](ui::CCmdUI& cmd) { cmd.Enable(HasContents()); });
  onUpdate(ID_CREATE_DISC_IMAGE, [this](ui::CCmdUI& cmd) {
    const engine::SesnDescriptor* first = disc_->GetFirstSession();
    cmd.Enable(HasContents() && !(first && first->IsFSysImported()) && !disc_->GetUseDiscAtOnce());
  });
  // The switch belongs to the disc, and the views are told because the Disc Image command and the
  // check mark depend on it.
  onCommand(ID_DISC_AT_ONCE, [this] {
    disc_->SetUseDiscAtOnce(!disc_->GetUseDiscAtOnce());
    UpdateAllViews(nullptr, 2);
  });
  // Offered only when the profile sets bUseDiscAtOnce, which counts as 0 when missing, and not for
  // a CD Plus disc. The check mark follows the disc's own switch even while the command is greyed.
  onUpdate(ID_DISC_AT_ONCE, [this](ui::CCmdUI& cmd) {
    cmd.Enable(services_.profile && services_.profile->getInt("Settings", "bUseDiscAtOnce", 0) != 0 &&
               disc_->GetDiscType() != engine::kDiscCdPlus);
    cmd.SetCheck(disc_->GetUseDiscAtOnce());
  });
}

// Called before sessions, tracks or the file system change, so that the worker does not run over
// data being altered. Nothing is restarted here; the application's idle pass starts the generation
// a changed layout needs.
void CCDWriterDoc::StopWorker() {
  if (services_.worker) services_.worker->StopThread();
}

// Null when there is no session, when the session has no file system yet, or when that file system
// has no layout database, so callers have to test the result.
Database* CCDWriterDoc::GetDatabase() const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  const engine::SessionFileSystem* fs = first ? first->GetFileSystem() : nullptr;
  return fs ? fs->GetLayoutDatabase() : nullptr;
}

// Can be called repeatedly: once the first session has a file system, the call just answers its
// database. Null means that there was no session, no file system name, or that initialization
// failed.
Database* CCDWriterDoc::CreateDefaultFileSystem() {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first) return nullptr;
  if (!first->HasFileSystem()) {
    // The file system chosen for the layout before it held anything (Disc Properties), else the
    // default.
    std::string name = engine::SesnDescriptor::CurrentFileSystemName();
    if (name.empty() && services_.defaultFileSystemName) name = services_.defaultFileSystemName();
    if (name.empty()) return nullptr;
    StopWorker();
    // A new layout: the database starts with its root directory.
    engine::GeneratorFileSystem& binding = engine::GeneratorFileSystem::Of(*first);
    if (!binding.InitializeFileSystemByName(1, name)) return nullptr;
    // Its files take its own data mode, not that of a session imported into an earlier layout.
    if (const fsgen::CFileSystemProperties* properties = binding.GetFileSystemProperties())
      layoutdb::Database::SetGlobalDataMode(properties->GetDataMode());
    // The limit comes from the track buffer's threshold and is set only here, when the file system
    // is created, not on later calls.
    first->SetFileSizeLimit(disc_->GetTrackBuffer().GetThreshold());
  }
  return GetDatabase();
}

std::uint32_t CCDWriterDoc::GetDiscSizeBlocks() const { return disc_->GetTotalBlocks(true); }

// The root directory is itself counted, so a fresh database with 1 directory and 0 files is still
// empty, while one added folder makes the count 2 and the layout has contents.
bool CCDWriterDoc::HasContents() const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first) return false;
  if (first->GetTrackCount() > 0) return true;
  const Database* db = GetDatabase();
  return db && (db->GetTotalDirCount() > 1 || db->GetTotalFileCount() > 0);
}

bool CCDWriterDoc::CanAddData() const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  return GetDatabase() != nullptr || (first && first->GetTrackCount() < engine::kMaxTracks);
}

// Answers 0 on success, 60 when the file is no readable PCM wave, 63 when its format cannot be
// converted and 98 when the track refuses the source. In the 98 case `track` is already set, so
// callers must go by the code and not by the pointer.
int CCDWriterDoc::makeWaveTrack(const std::string& path, std::unique_ptr<engine::TrackDescriptor>& track) {
  if (!isWaveFile(path)) return 60;
  auto source = std::make_unique<engine::WAVResource>();
  source->SetName(path);
  source->SetSourceFile(path);
  // Open results 0 and -1 both let the file through to the convertibility test; other values end
  // in 60.
  const int open = int(source->GetOpenResult());
  if (open != 0 && open != -1) return 60;
  if (!source->Wave().IsConvertible()) return 63;
  track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(0);
  // An audio CD block is 1/75 second of 44.1 kHz stereo 16-bit sound: 44100 / 75 = 588 samples of
  // 4 bytes, 2352 bytes.
  track->SetBlockSize(2352);
  track->SetName(path);
  if (!track->AddSource(std::move(source))) return 98;
  return 0;
}

// Called once the session owns the track. The optimizer check comes last because the new track may
// have turned the disc into a mixed one, and because it can open a message box: by then the lines
// and the modified flag already agree with the session.
void CCDWriterDoc::trackAdded(engine::TrackDescriptor* track) {
  if (trackLines_) trackLines_->AddTrackLines(track);
  SetModifiedFlag();
  checkMixedModeOptimizer();
}

int CCDWriterDoc::AddWaveTrack(const std::string& path, engine::TrackDescriptor** added) {
  return InsertWaveTrack(path, added, -1);
}

// `index` -1 (or past the end) appends.
int CCDWriterDoc::InsertWaveTrack(const std::string& path, engine::TrackDescriptor** added, int index) {
  // Cleared before the first test, so a caller reads null after each failure code.
  if (added) *added = nullptr;
  std::unique_ptr<engine::TrackDescriptor> track;
  if (int code = makeWaveTrack(path, track); code != 0) return code;
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  // A full session is refused before StopWorker, so a rejected file does not interrupt a running
  // generation.
  if (!first || first->GetTrackCount() >= first->GetTrackLimit()) return 98;
  StopWorker();
  // Taken before ownership moves into the session; after the move `track` is empty and only this
  // pointer reaches the object.
  engine::TrackDescriptor* raw = track.get();
  // With 3 tracks, index 0 inserts at the front, while -1 and 3 both append.
  const bool append = index < 0 || index >= first->GetTrackCount();
  if (!(append ? first->AddTrack(std::move(track)) : first->InsertTrack(index, std::move(track)))) return 98;
  trackAdded(raw);
  if (added) *added = raw;
  return 0;
}

// Turns InsertTrack's answer into 1 or 0. When the session is already full, the caller still owns
// the track.
int CCDWriterDoc::AppendTrack(std::unique_ptr<engine::TrackDescriptor>& track) {
  return InsertTrack(track, nullptr) ? 1 : 0;
}

bool CCDWriterDoc::InsertTrack(std::unique_ptr<engine::TrackDescriptor>& track, engine::TrackDescriptor* before) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!track || track.get() == before) return false;
  // The session destroys a track it refuses; keep it with the caller instead.
  if (!first || first->GetTrackCount() >= first->GetTrackLimit()) return false;
  StopWorker();
  engine::TrackDescriptor* raw = track.get();
  // A `before` that is not in this session gives a negative position, and the track is then
  // appended just as with a null `before`.
  const int at = before ? first->FindTrack(before) : -1;
  if (!(at < 0 ? first->AddTrack(std::move(track)) : first->InsertTrack(at, std::move(track)))) return false;
  trackAdded(raw);
  return true;
}

std::uint16_t CCDWriterDoc::GetTrackCount() const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  return first ? first->GetTrackCount() : 0;
}

engine::TrackDescriptor* CCDWriterDoc::GetTrack(int index) const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  return first ? first->GetTrack(index) : nullptr;
}

std::uint16_t CCDWriterDoc::CountAudioTracks() const {
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  return first ? first->GetAudioTrackCount() : 0;
}

// Answers 1 whether or not a track was removed, so the result does not tell the two apart.
int CCDWriterDoc::DeleteTrack(engine::TrackDescriptor* track) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first || !track || first->FindTrack(track) < 0) return 1;
  StopWorker();
  // The lines go while the track still exists, since they are looked up by its pointer.
  if (trackLines_) trackLines_->RemoveTrackLines(track);
  // Whatever is playing stops, without asking which track it came from, because playing_ would
  // dangle if its source went with this track.
  if (playing_) stopOwnPreview();
  first->RemoveTrack(track);
  SetModifiedFlag();
  return 1;
}

// Appends the sources of `other` to `kept` in their order and removes the emptied track: [a]
// merged with [b, c] becomes [a, b, c]. As with DeleteTrack, the answer is 1 in either case.
int CCDWriterDoc::MergeTracks(engine::TrackDescriptor* kept, engine::TrackDescriptor* other) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first || !kept || !other || kept == other || first->FindTrack(kept) < 0 || first->FindTrack(other) < 0) return 1;
  StopWorker();
  // The source at position 0 is taken each time because the list shrinks by one per round. The
  // false argument detaches the source and hands it over instead of destroying it.
  while (other->GetSourceCount() > 0) {
    std::unique_ptr<engine::TrackResource> source = other->RemoveSourceAt(0, false);
    if (!kept->AddSource(std::move(source))) break;
  }
  if (trackLines_) trackLines_->RemoveTrackLines(other);
  first->RemoveTrack(other);
  SetModifiedFlag();
  return 1;
}

namespace {
// Points into the source and is valid only while that source lives; null for a source that is not
// audio.
const std::string* sourceName(const engine::TrackResource* source) {
  auto* audio = dynamic_cast<const engine::AudioResource*>(source);
  return audio ? &audio->GetName() : nullptr;
}
}  // namespace

// Leaves the first source in the track and gives each further one a track of its own directly
// behind it. Sources [a, b, c] in the track at position 2 leave a at 2 and put b at 3 and c at 4.
bool CCDWriterDoc::SplitTrack(engine::TrackDescriptor* track) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  const int at = first && track ? first->FindTrack(track) : -1;
  if (at < 0 || track->GetSourceCount() < 2) return false;
  // All the new tracks or none, so no source is dropped on a full session.
  if (first->GetTrackCount() + track->GetSourceCount() - 1 > first->GetTrackLimit()) return false;
  StopWorker();
  // After the split the track holds only its first source, so it takes that source's name; a
  // source that is not audio leaves the name as it was.
  if (const std::string* name = sourceName(track->GetFirstSource())) track->SetName(*name);
  int next = at + 1;
  while (track->GetSourceCount() > 1) {
    auto piece = std::make_unique<engine::TrackDescriptor>();
    piece->SetTrackType(track->trackType());
    piece->SetBlockSize(track->blockSize());
    // Position 1 is the next source in order on each round, since position 0 stays and the rest
    // move up.
    std::unique_ptr<engine::TrackResource> source = track->RemoveSourceAt(1, false);
    if (const std::string* name = sourceName(source.get())) piece->SetName(*name);
    piece->AddSource(std::move(source));
    engine::TrackDescriptor* raw = piece.get();
    if (next >= first->GetTrackCount())
      first->AddTrack(std::move(piece));
    else
      first->InsertTrack(next, std::move(piece));
    // Moving on by one keeps the pieces in source order; a fixed position would reverse them.
    ++next;
    if (trackLines_) trackLines_->AddTrackLines(raw);
  }
  SetModifiedFlag();
  return true;
}

// Sound comes either from the shared previewer, when one is set, or from a source the document
// plays itself. Only the one in use is stopped.
void CCDWriterDoc::ClosePreviewWindow() {
  if (previewer_) {
    previewer_->Close();
    return;
  }
  stopOwnPreview();
}

// playing_ does not own the source, so it is only cleared. Nothing happens when nothing plays.
void CCDWriterDoc::stopOwnPreview() {
  if (playing_) playing_->Stop();
  playing_ = nullptr;
}

// Without a previewer, only the first audio source is played, not the whole track. The old sound
// is stopped first, and playing_ stays null when Play answers other than 0.
void CCDWriterDoc::PreviewTrack(engine::TrackDescriptor* track) {
  if (!track) return;
  if (previewer_) {
    previewer_->Play(track);
    return;
  }
  for (int i = 0; i < track->GetSourceCount(); ++i) {
    if (auto* audio = dynamic_cast<engine::AudioResource*>(track->GetSourceAt(i))) {
      ClosePreviewWindow();
      if (audio->Play(nullptr) == 0) playing_ = audio;
      return;
    }
  }
}

QString CCDWriterDoc::GetArtistName() const { return QString::fromStdString(disc_->GetArtistName()); }
QString CCDWriterDoc::GetDiscName() const { return QString::fromStdString(disc_->GetDiscName()); }

void CCDWriterDoc::SetArtistAndDiscName(const QString& artist, const QString& name) {
  // Unchanged texts return early, so confirming the same names does not mark the layout as
  // modified.
  if (artist == GetArtistName() && name == GetDiscName()) return;
  disc_->SetArtistName(artist.toStdString());
  disc_->SetDiscName(name.toStdString());
  SetModifiedFlag();
}

// Gives the track names. A wave track starts with its file path as the name, but
// ShowTrackProperties can replace it with a title.
std::vector<std::string> CCDWriterDoc::trackFiles() const {
  std::vector<std::string> files;
  if (const engine::SesnDescriptor* first = disc_->GetFirstSession())
    for (int i = 0; i < first->GetTrackCount(); ++i) files.push_back(first->GetTrack(i)->GetName());
  return files;
}

int CCDWriterDoc::OnAddTrack(engine::DataMode mode, std::unique_ptr<engine::tagTRACK_N_RESOURCE> record) {
  return disc_->OnAddTrack(mode, std::move(record));
}

// A mixed disc is held to normal order with the master setting on. The early return when both
// already apply also means that the message appears only when a preference was really changed.
void CCDWriterDoc::checkMixedModeOptimizer() {
  if (disc_->GetDiscType() != engine::kDiscMixed) return;
  CVBTPrefs* prefs = disc_->GetPrefs();
  if (!prefs || (prefs->Goal == CVBTPrefs::kGoalNormalOrder && prefs->MasterDisc)) return;
  // Read before StopWorker, since afterwards the thread would no longer be running and the restart
  // below would not happen.
  const bool wasRunning = services_.worker && services_.worker->IsThreadRunning();
  StopWorker();
  prefs->Goal = CVBTPrefs::kGoalNormalOrder;
  prefs->MasterDisc = 1;
  prefs->MinimizeSwap = 0;
  if (wasRunning) (void)services_.worker->StartThread();
  ui::AfxMessageBox(245, ui::MB_ICONINFORMATION);
}

// CheckSources answers 0 for a track with a failed source. The loops go on after a failure, so
// each track is checked, and the views and the modified flag are touched only when at least one
// failed. The counter goes up on clean passes too.
void CCDWriterDoc::RevalidateLayout() {
  ++revalidations_;
  bool failed = false;
  for (int s = 0; s < disc_->GetSessionCount(); ++s) {
    engine::SesnDescriptor* session = disc_->GetSession(s);
    for (int t = 0; t < session->GetTrackCount(); ++t)
      if (session->GetTrack(t)->CheckSources() == 0) failed = true;
  }
  if (!failed) return;
  UpdateAllViews(nullptr, 2);
  SetModifiedFlag();
}

DiscInfoFigures CCDWriterDoc::discInfoFigures() const {
  DiscInfoFigures f;
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first) return f;
  f.discType = int(disc_->GetDiscType());
  f.sessionOverhead = disc_->GetSessionOverheadBlocks();
  const engine::SessionFileSystem* fs = first->GetFileSystem();
  // A fingerprint of the figures, mixed with exclusive or, from which a caller can see that they
  // changed without comparing the lists.
  std::uint64_t change = 0;
  if (fs) {
    const std::uint32_t estimate = fs->EstimateFileSysSize();
    // Both terms are treated as bytes here, whatever the getter's name says, and added in 64 bits
    // so that the sum cannot wrap. Rounding up makes 2049 bytes 2 blocks, and 0 bytes 0 blocks,
    // which adds no data entry.
    const std::uint64_t bytes = std::uint64_t(fs->GetTotalSizeBlocks()) + estimate;
    const std::uint32_t blocks = std::uint32_t((bytes + 2047) / 2048);
    QColor colour = Qt::white;
    if (const Database* db = GetDatabase(); db && db->GetNormalFamilyPtr()) {
      // Red is in the lowest byte: 0x0000FF gives pure red. The value is made unsigned before it
      // is shifted.
      const std::uint32_t c = std::uint32_t(db->GetNormalFamilyPtr()->GetColor());
      colour = QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));  // stored as blue, green, red bytes
    }
    if (blocks) f.data.push_back({blocks, colour});
    change ^= bytes ^ estimate;
  }
  std::uint32_t n = 0;
  for (int i = 0; i < first->GetTrackCount(); ++i) {
    const engine::TrackDescriptor* t = first->GetTrack(i);
    if (t->trackType() != common::kTrackAudio) continue;
    f.audioTracks.push_back(t->GetLength());
    // Multiplying by the audio track's position makes order count. Lengths 100 and 200 give 100 ^
    // 400 = 500, but swapped they give 200 ^ 200 = 0.
    change ^= std::uint64_t(t->GetLength()) * ++n;
  }
  if (first->IsFSysImported()) {
    // A continued disc: what earlier sessions used is the disc less the recorder's free blocks.
    const device::CTargetDisc* target = disc_->GetTargetDisc();
    // The comparison keeps the difference above zero; a target with as many blocks as a whole
    // disc, or more, leaves usedBlocks at its default.
    if (target && target->blocks < kDiscBlocks) f.usedBlocks = kDiscBlocks - target->blocks;
  }
  // Without a temporary folder the free space counts as 0 in the disc's calculation.
  const std::uint64_t tempFree = services_.tempFiles ? services_.tempFiles->GetFreeSpace() : 0;
  f.tempBytesNeeded = disc_->GetTempSpaceRequired(tempFree);
  change ^= f.tempBytesNeeded;
  // 0 is kept for an empty layout. The mix can come to 0 for a filled one, as in the swapped
  // example above, and is then answered as 1.
  f.changeValue = HasContents() ? (change ? change : 1) : 0;
  return f;
}

// Both switches are on when there is no profile or when it lacks the setting.
void CCDWriterDoc::readSilenceFlags() {
  searchForSilence_ = !services_.profile || services_.profile->getInt("Settings", "bSearchForCDSilence", 1) != 0;
  muteSilenceSearch_ = !services_.profile || services_.profile->getInt("Settings", "bMuteSilenceSearch", 1) != 0;
}

// ---- emptying and renewing

bool CCDWriterDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  SetTitle(QString::fromLatin1(kUntitled));
  readSilenceFlags();
  return true;
}

// Empties the document in a fixed order: first what points into the sessions lets go (preview,
// worker, families, watched folders, views), then the sessions and the process-wide tables are
// cleared, and finally one empty session is added, as other code expects a first session to exist.
void CCDWriterDoc::DeleteContents() {
  stopOwnPreview();
  StopWorker();
  // The families were loaded from the layout database, so they are detached before that database
  // goes with its session.
  dataPrefs_.DetachFamilies();
  if (services_.watcher) services_.watcher->RemoveAllDirectories();
  // Sent while the old sessions still exist, so that a view can drop what it holds of them.
  if (disc_->GetSessionCount() > 0) UpdateAllViews(nullptr, 4);
  if (device::CTargetDisc* target = disc_->GetTargetDisc()) target->Reset();
  disc_->RemoveAllSessions();
  disc_->SetArtistName({});
  disc_->SetDiscName({});
  engine::ClearDiscSignatures();
  engine::ClearNameMap();
  disc_->SetDiscType(engine::kDiscFromFirstSession);
  items_.clear();
  insert_->ClearForNewLayout();
  disc_->AppendSession(std::make_unique<engine::SesnDescriptor>());
  // A new layout starts with the default file system, whatever the last one had.
  if (const std::string name = services_.defaultFileSystemName ? services_.defaultFileSystemName() : std::string();
      !name.empty())
    engine::SesnDescriptor::SetCurrentFileSystemName(name);
}

// False tells the caller to keep the document. discardOnce_ skips the question for a single call
// and resets itself.
bool CCDWriterDoc::SaveModified() {
  if (nobodyToAsk_) return true;
  if (discardOnce_) {
    discardOnce_ = false;
    return true;
  }
  if (!IsModified()) return true;
  const QString name = GetPathName().isEmpty() ? GetTitle() : QFileInfo(GetPathName()).fileName();
  switch (ui::messageBox(kAskToSave, {name}, ui::MB_YESNOCANCEL | ui::MB_ICONEXCLAMATION)) {
    case ui::IDCANCEL: return false;
    // The save's own result is passed on, so a cancelled Save As dialog or a failed write also
    // keeps the document open.
    case ui::IDYES: return DoFileSave();
    default: return true;
  }
}

// ---- the layout file

void CCDWriterDoc::Serialize(CArchive& ar) {
  // Used for both directions. Only a load goes on past the storing test, to show the loaded
  // session's type in the frame.
  StopWorker();
  {
    ui::CWaitCursor wait;
    discforge::document::SerializeLayout(ar, {items_, *disc_, *insert_});
  }
  if (ar.IsStoring()) return;
  const engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (frame_ && first) frame_->ShowLayoutType(first->GetSessionType());
}

// Loads the file into scratch parts, so that a damaged file is found before the open layout is
// emptied. Loading also fills process-wide tables (audio-CD signatures, the name map, the data
// mode); they are put back as they were.
discforge::document::LayoutFileError CCDWriterDoc::tryLayout(const std::vector<std::uint8_t>& bytes) {
  // The inner block ends the archive before the buffer is taken, so everything it wrote has
  // reached the stream.
  platform::MemoryArchiveStream saved;
  {
    CArchive ar(saved, CArchive::store);
    engine::SerializeDiscSignatures(ar);
    engine::SerializeNameMap(ar);
  }
  const layoutdb::DataMode mode = layoutdb::Database::GetGlobalDataMode();
  discforge::document::LayoutFileError error;
  // The scratch parts live only inside the try block, so they are destroyed before the tables are
  // put back, and nothing their destructors do can disturb the restored state.
  try {
    discforge::document::DocItemList items;
    engine::DiscDescriptor disc;
    jewel::CJewelDoc insert;
    discforge::document::LoadLayoutBytes(bytes, {items, disc, insert});
  } catch (...) {
    error = discforge::document::LayoutFileError::fromException(std::current_exception());
  }
  layoutdb::Database::SetGlobalDataMode(mode);
  platform::MemoryArchiveStream restore(saved.take());
  CArchive ar(restore, CArchive::load);
  // Read back in the order they were stored, signatures first; the stream is sequential and
  // another order would misread it.
  engine::SerializeDiscSignatures(ar);
  engine::SerializeNameMap(ar);
  return error;
}

// Both early failures, an unreadable file and a failed trial load, leave the open layout and its
// name as they were.
bool CCDWriterDoc::OnOpenDocument(const QString& path) {
  std::vector<std::uint8_t> bytes;
  discforge::document::LayoutFileError error = discforge::document::readLayoutFile(path.toStdString(), bytes);
  if (!error.ok()) {
    ReportSaveLoadException(path, error, false);
    return false;
  }
  StopWorker();
  error = tryLayout(bytes);
  if (!error.ok()) {
    ReportSaveLoadException(path, error, false);
    return false;
  }
  DeleteContents();
  SetModifiedFlag();  // until the load is complete
  try {
    // The bytes are given up here; the trial load only read them, so one read of the file serves
    // both passes.
    platform::MemoryArchiveStream stream(std::move(bytes));
    CArchive ar(stream, CArchive::load);
    Serialize(ar);
  } catch (...) {
    error = discforge::document::LayoutFileError::fromException(std::current_exception());
  }
  if (!error.ok()) {
    // The trial load passed, so this is not the file's fault; keep nothing half-loaded.
    OnNewDocument();
    ReportSaveLoadException(path, error, false);
    return false;
  }
  // Done after the load because the families come from the database that the load has just
  // created.
  dataPrefs_.LoadFamilies(GetDatabase(), 1);
  SetModifiedFlag(false);
  return true;
}

// An exception while serializing leaves the existing file untouched, because writing starts only
// with complete bytes. Success clears the modified flag whatever the path, so a caller that saves
// a mere copy has to put the flag back.
bool CCDWriterDoc::OnSaveDocument(const QString& path) {
  std::vector<std::uint8_t> bytes;
  discforge::document::LayoutFileError error;
  try {
    platform::MemoryArchiveStream stream;
    {
      CArchive ar(stream, CArchive::store);
      Serialize(ar);
    }
    bytes = stream.take();
  } catch (...) {
    error = discforge::document::LayoutFileError::fromException(std::current_exception());
  }
  if (error.ok()) error = discforge::document::writeLayoutFile(path.toStdString(), bytes);
  if (!error.ok()) {
    ReportSaveLoadException(path, error, true);
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

void CCDWriterDoc::OnFileSendMail() {
  QString attachment = GetPathName();
  // The layout's own file is attached only when it holds the current state; otherwise a fresh copy
  // is written to a private folder.
  if (attachment.isEmpty() || IsModified()) {
    const std::filesystem::path folder = platform::privateCacheFolder("mail");
    if (folder.empty()) return;
    QString name = attachment.isEmpty() ? GetTitle() : QFileInfo(attachment).completeBaseName();
    // The title becomes a file name, so a slash must not make it a path: "a/b" turns into "a_b".
    // Empty and dot names fall back to "Layout".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("Layout");
    const QString copy = QString::fromStdString((folder / (name + QStringLiteral(".cl2")).toStdString()).string());
    const bool modified = IsModified();
    if (!OnSaveDocument(copy)) return;  // told the user why
    // Writing the copy cleared the flag, yet the user's own file is still out of date, so the
    // earlier state is restored.
    SetModifiedFlag(modified);
    attachment = copy;
  }
  // The path is an argument of its own: no shell ever reads it.
  platform::ProcessOptions options;
  options.argv = {"xdg-email", "--attach", attachment.toStdString()};
  options.captureOutput = false;
  platform::ProcessOutcome outcome;
  // A program that could not be started and one that ended with a failure give the same message.
  if (!platform::runProcess(options, outcome).isOk() || !outcome.succeeded())
    ui::AfxMessageBox(QStringLiteral("Send Mail failed to send message."), ui::MB_ICONEXCLAMATION);
}

// An empty path asks for a name, and a cancelled dialog answers false. With `replace` false the
// file is written as a copy and the document keeps its path and title.
bool CCDWriterDoc::DoSave(const QString& path, bool replace) {
  QString name = path;
  if (name.isEmpty()) {
    ui::FileDialogRequest request;
    request.save = true;
    request.caption = ui::loadString(kSaveAsTitle);
    request.filter = QString::fromLatin1(kLayoutFilter);
    request.fileName = GetPathName().isEmpty() ? GetTitle() + QStringLiteral(".cl2") : GetPathName();
    name = ui::fileDialogs()->getFileName(request);
    if (name.isEmpty()) return false;
    // A typed name without an extension gets the layout's; an existing file is taken as named.
    if (QFileInfo(name).suffix().isEmpty() && !QFileInfo::exists(name)) name += QStringLiteral(".cl2");
  }
  if (!OnSaveDocument(name)) return false;
  // The new path is taken over only after a successful write, so a failed Save As leaves the
  // document tied to its old file.
  if (replace) SetPathAndTitle(name);
  return true;
}

// A layout without a file, or with a read-only one, goes to the Save As dialog instead of being
// written in place.
bool CCDWriterDoc::DoFileSave() {
  const QString path = GetPathName();
  if (path.isEmpty() || isReadOnlyFile(path)) return DoSave(QString());
  return DoSave(path);
}

void CCDWriterDoc::ReportSaveLoadException(const QString& path, const discforge::document::LayoutFileError& error,
                                           bool saving) {
  const unsigned message = discforge::document::layoutFailureMessage(error, !saving);
  // Message 0 means that there is nothing to tell the user.
  if (message) ui::messageBox(message, {path}, ui::MB_ICONEXCLAMATION);
}

void CCDWriterDoc::SetPathAndTitle(const QString& path) {
  SetPathName(path);
  SetTitle(QFileInfo(path).fileName());
  if (services_.addToRecentFiles) services_.addToRecentFiles(path);
}

// `number` counts from 1 and FindTrack from 0, so asking for the place the track already has
// changes nothing and answers false.
bool CCDWriterDoc::MoveTrackTo(engine::TrackDescriptor* track, int number) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  const int at = first && track ? first->FindTrack(track) : -1;
  if (at < 0 || number == at + 1) return false;
  StopWorker();
  // The false argument hands the track back instead of destroying it, so the same object is
  // inserted again and outside pointers to it stay valid.
  std::unique_ptr<engine::TrackDescriptor> moving = first->RemoveTrack(track, false);
  const int to = number - 1;
  if (moving) {
    // The count is the one after removal, so the target needs no correction. With 5 tracks, moving
    // number 2 to 4 inserts at position 3 of the remaining 4; moving it to 5 gives position 4,
    // which appends.
    if (to < first->GetTrackCount())
      first->InsertTrack(to, std::move(moving));
    else
      first->AddTrack(std::move(moving));
  }
  RenumberTrackLines();
  SetModifiedFlag();
  return true;
}

void CCDWriterDoc::ShowTrackProperties(engine::TrackDescriptor* track) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  const int at = first && track ? first->FindTrack(track) : -1;
  if (at < 0) return;
  audioview::CTrackPropertiesDlg dlg(*disc_, *track);
  dlg.trackNumber = at + 1;
  if (dlg.DoModal() != ui::IDOK) return;
  // Bit 1 stands for a moved track and bit 2 for a new name; both together send 3 in a single
  // update. Cancelling the dialog, or confirming it unchanged, sends none.
  long hint = 0;
  if (MoveTrackTo(track, dlg.trackNumber)) hint |= 1;
  const std::string name = dlg.title.toStdString();
  if (name != track->GetName()) {
    track->SetName(name);
    SetModifiedFlag();
    hint |= 2;
  }
  if (hint) UpdateAllViews(nullptr, hint);
}

// Works on the first audio source of the track and does nothing when there is none. The sheet gets
// the disc and the source by reference; this method fills in the title and artist before showing
// it and writes nothing back afterwards.
void CCDWriterDoc::EditCDPlusTrackInfo(engine::TrackDescriptor* track) {
  engine::SesnDescriptor* first = disc_->GetFirstSession();
  if (!first || !track) return;
  engine::AudioResource* source = nullptr;
  for (int i = 0; !source && i < track->GetSourceCount(); ++i)
    source = dynamic_cast<engine::AudioResource*>(track->GetSourceAt(i));
  if (!source) return;
  audioview::CTrackSheet sheet(238, *disc_, *source, first->FindTrack(track) + 1);
  sheet.generalPage().title.text = QString::fromStdString(source->GetName());
  sheet.generalPage().artist.text = QString::fromStdString(disc_->GetArtistName());
  sheet.DoModal();
}

}  // namespace discforge::shell
