/*
 * Copies CD sources to WAV files or music-cache entries, unlinks such copies and opens a track's
 * WAV file in another program. The copying commands first look for a player with a drive, collect
 * the CD sources through cdSources and hold the drive lock around PreRecord, whose result 1 means
 * success. The WAV command for several tracks gathers all file names before the first copy starts,
 * and the paths then match the sources by index. The program starter and file remover are shared,
 * replaceable functions, and an empty one selects the default.
 */
#include "apps/discforge/audioview/prerecord.h"

#include <QApplication>
#include <QFileInfo>

#include <filesystem>
#include <thread>

#include "apps/discforge/audioview/track_properties_dlg.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/cd_resource.h"
#include "model/engine/music_cache.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/process.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"
#include "ui/core/wait_cursor.h"

namespace discforge::audioview {

namespace fs = std::filesystem;

namespace {

// Runs the program on a detached thread, so the caller neither waits nor learns its outcome. The
// thread can outlive this call, which is why it captures argv by value.
bool defaultStarter(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // The opener hands the file over and may wait for it; the view does not.
  std::thread([argv] {
    platform::ProcessOptions options;
    options.argv = argv;
    options.captureOutput = false;
    platform::ProcessOutcome outcome;
    (void)platform::runProcess(options, outcome);
  }).detach();
  return true;
}

// The local static is empty at first, and EditWaveFile takes an empty function as the sign to use
// defaultStarter.
ProgramStarter& starter() {
  static ProgramStarter s;
  return s;
}

FileRemover& remover() {
  static FileRemover r;
  return r;
}

// fs::remove returns false without an error code when the file does not exist, so that case counts
// as not removed as well.
bool removeFile(const std::string& path) {
  if (remover()) return remover()(path);
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

// An empty path, a directory or a path that cannot be examined all count as no file; the
// error_code overloads keep file system errors from throwing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Collects CD sources in track order and then source order, which is also the order in which names
// are asked. The track pointers must not be null. With unrecordedOnly set, sources that already
// have a copy are left out.
std::vector<engine::CDResource*> cdSources(const std::vector<engine::TrackDescriptor*>& tracks, bool unrecordedOnly) {
  std::vector<engine::CDResource*> out;
  for (engine::TrackDescriptor* t : tracks)
    for (int i = 0; i < t->GetSourceCount(); ++i)
      if (auto* cd = dynamic_cast<engine::CDResource*>(t->GetSourceAt(i));
          cd && !(unrecordedOnly && cd->IsPreRecorded()))
        out.push_back(cd);
  return out;
}

// Treats a player without a drive like no player, so callers need a single null test.
engine::CdPlayer* playerWithDrive() {
  engine::CdPlayer* player = engine::CurrentAudioServices().player;
  return player && player->HasDrive() ? player : nullptr;
}

// String 35's filter, "Sound Files (*.WAV) | *.WAV | All Files (*.*) | *.* ||", in Qt's form.
QString qtFilter() {
  const QStringList parts = ui::loadString(35).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList out;
  // Parts come in pairs of description and pattern; a last part without a partner is ignored. The
  // string above becomes "Sound Files (*.WAV *.wav);;All Files (*)". The lower-case pattern covers
  // case-sensitive matching, and "*" also admits names without a dot.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString pattern = parts[i + 1].trimmed();
    if (pattern.isEmpty()) continue;
    out << parts[i].trimmed().section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (") +
               (pattern == QStringLiteral("*.*") ? QStringLiteral("*")
                                                 : pattern + QLatin1Char(' ') + pattern.toLower()) +
               QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace

void setProgramStarter(ProgramStarter s) { starter() = std::move(s); }
void setFileRemover(FileRemover r) { remover() = std::move(r); }

// ---- CPreRecordFileDlg

CPreRecordFileDlg::CPreRecordFileDlg(std::vector<engine::CDResource*> sources, QWidget* owner)
    : sources_(std::move(sources)), owner_(owner) {
  if (!sources_.empty()) trackName_ = QString::fromStdString(sources_.front()->GetName());
}

// The number of accepted paths is also the index of the source being asked about. A refused name
// adds no path, so the loop asks again for the same source. Cancelling at any point gives
// IDCANCEL, and paths() may then hold only some of the names.
int CPreRecordFileDlg::DoModal() {
  paths_.clear();
  if (sources_.empty()) return ui::IDCANCEL;
  trackName_ = QString::fromStdString(sources_.front()->GetName());
  while (paths_.size() < sources_.size()) {
    ui::FileDialogRequest request;
    request.save = true;
    request.caption = QStringLiteral("Pre-record to WAV file - Track name: ") + trackName_;
    request.filter = qtFilter();
    QString answer = ui::fileDialogs()->getFileName(request);
    if (answer.isEmpty()) return ui::IDCANCEL;
    // The default extension, as the dialog adds it.
    if (QFileInfo(answer).suffix().isEmpty()) answer += QLatin1Char('.') + ui::loadString(47);
    (void)OnFileNameOK(answer.toStdString());
  }
  return ui::IDOK;
}

// The comparison with earlier answers is needed because those files have not been written yet, so
// fileExists cannot notice two sources given the same name. Paths are compared as plain text.
bool CPreRecordFileDlg::OnFileNameOK(const std::string& path) {
  if (fileExists(path)) {
    ui::AfxMessageBox(164, ui::MB_ICONEXCLAMATION);
    return false;
  }
  for (const std::string& chosen : paths_) {
    if (chosen == path) {
      ui::AfxMessageBox(165, ui::MB_ICONEXCLAMATION);
      return false;
    }
  }
  paths_.push_back(path);
  // After the push, size() is the index of the next source; after the last name there is none, and
  // the beep and new caption are skipped.
  if (paths_.size() < sources_.size()) {
    QApplication::beep();
    trackName_ = QString::fromStdString(sources_[paths_.size()]->GetName());
  }
  return true;
}

// ---- the commands

bool PreRecordToWaveFiles(const std::vector<engine::TrackDescriptor*>& tracks, QWidget* owner) {
  engine::CdPlayer* player = playerWithDrive();
  if (tracks.empty() || !player) return false;
  // Leaving out sources with a copy means that repeating the command after a failure continues
  // with those still missing.
  const std::vector<engine::CDResource*> sources = cdSources(tracks, true);
  if (sources.empty()) return false;
  CPreRecordFileDlg dlg(sources, owner);
  if (dlg.DoModal() != ui::IDOK) return false;
  bool changed = false;
  player->LockDrive(true);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A failure leaves only the loop, so the drive is still unlocked below and the copies already
    // made still count as a change.
    if (sources[i]->PreRecord(dlg.paths()[i], engine::CDResource::kPreRecordPermanent, 1, nullptr) != 1) break;
    changed = true;
  }
  player->LockDrive(false);
  return changed;
}

// Clears `copied` before any return, so the caller can tell "nothing to copy" (true, with false in
// `copied`) from a finished copy.
bool PreRecordToWaveFile(engine::TrackDescriptor* track, const std::string& path, bool* copied) {
  if (copied) *copied = false;
  engine::CdPlayer* player = playerWithDrive();
  if (!track || !player) return false;
  const std::vector<engine::CDResource*> sources = cdSources({track}, true);
  if (sources.empty()) return true;
  if (sources.size() > 1) return false;
  player->LockDrive(true);
  const bool ok = sources.front()->PreRecord(path, engine::CDResource::kPreRecordPermanent, 1, nullptr) == 1;
  player->LockDrive(false);
  if (copied) *copied = ok;
  return ok;
}

// Goes track by track and holds the drive lock for one track at a time. The first error ends the
// whole run, while tracks finished before it stay in the cache.
bool PreRecordToMusicCache(const std::vector<engine::TrackDescriptor*>& tracks) {
  engine::MusicCache* cache = engine::EnabledMusicCache();
  engine::CdPlayer* player = playerWithDrive();
  if (!cache || !player) return false;
  bool error = false;
  for (engine::TrackDescriptor* track : tracks) {
    if (error) break;
    player->LockDrive(true);
    for (engine::CDResource* cd : cdSources({track}, false)) {
      // Disc signature, track number and length together identify a track. When it is found, the
      // copying is skipped and only the lock below is applied.
      engine::MusicCacheEntry* entry =
          cache->FindTrack(cd->GetDiscSignature(), cd->GetTrackNumber(), cd->GetCdLength());
      if (!entry) {
        const QStringList name{QString::fromStdString(cd->GetName())};
        // One CD audio block holds 2352 bytes, so a track of 13500 blocks, 3 minutes, needs
        // 31752000. The cast comes before the multiplication so that the product is computed in 64
        // bits.
        if (!cache->FreeSpace(std::uint64_t(cd->GetCdLength()) * 2352, false)) {
          ui::messageBox(132, name, ui::MB_ICONEXCLAMATION);
          error = true;
          break;
        }
        entry = cache->CreateEntry();
        if (!entry) {
          ui::messageBox(131, name, ui::MB_ICONEXCLAMATION);
          error = true;
          break;
        }
        if (cd->PreRecord(entry->GetWavePath(), engine::CDResource::kPreRecordCache, 1, nullptr) != 1) {
          // The entry already exists in the cache but its copy failed, so it is taken out again
          // before a later FindTrack could meet it.
          cache->RemoveEntry(entry);
          error = true;
          break;
        }
        // The entry is described only once the copy has succeeded; FindTrack needs these values to
        // recognise the track next time.
        entry->SetSignature(cd->GetDiscSignature());
        entry->SetTrackNumber(cd->GetTrackNumber());
        entry->SetTrackTitle(cd->GetName());
        entry->SetArtist(cd->GetArtist());
        entry->SetTitle(cd->GetDiscTitle());
      }
      entry->SetLockState(engine::MusicCacheEntry::kLockedByUser);
      (void)entry->SaveInfo();
    }
    player->LockDrive(false);
  }
  return !error;
}

// Unlinking happens without a question; only deleting the file is asked about. A source therefore
// counts as changed even when the user keeps its file.
bool UnlinkPreRecorded(const std::vector<engine::TrackDescriptor*>& tracks) {
  bool changed = false;
  for (engine::CDResource* cd : cdSources(tracks, false)) {
    if (!cd->IsPreRecorded()) continue;
    // The path is read first because the next call drops the link to it.
    const std::string path = cd->GetPreRecordedFile();
    cd->ForgetPreRecordedCopy();
    changed = true;
    // If two sources share a file and it was deleted for the first, the second is unlinked without
    // another question.
    if (!fileExists(path)) continue;
    const QString qpath = QString::fromStdString(path);
    ui::MessageBoxRequest ask;
    ask.text = ui::formatMessage(86, {QString::fromStdString(cd->GetName()), qpath}) + ui::loadString(87);
    ask.caption = ui::loadString(57344);
    ask.flags = ui::MB_YESNO | ui::MB_ICONQUESTION;
    ask.stringId = 86;
    ask.helpId = 86;
    if (ui::messageBoxes()->show(ask) != ui::IDYES) continue;
    bool removed;
    {
      // The inner block ends the wait cursor before the failure message appears.
      ui::CWaitCursor wait;
      removed = removeFile(path);
    }
    if (!removed) ui::messageBox(88, {qpath}, ui::MB_OK);
  }
  return changed;
}

void EditWaveFile(engine::TrackDescriptor* track, QWidget* owner) {
  if (!track) return;
  std::vector<engine::TrackResource*> offered;
  for (int i = 0; i < track->GetSourceCount(); ++i) {
    engine::TrackResource* s = track->GetSourceAt(i);
    auto* cd = dynamic_cast<engine::CDResource*>(s);
    // Only sources with a file of their own qualify: WAV files and CD sources that have a copy.
    if (dynamic_cast<engine::WAVResource*>(s) || (cd && cd->IsPreRecorded())) offered.push_back(s);
  }
  if (offered.empty()) return;
  engine::TrackResource* chosen = offered.front();
  if (offered.size() > 1) {
    CAudioSourceDlg dlg(offered, owner);
    if (dlg.DoModal() != ui::IDOK || !dlg.chosen()) return;
    chosen = dlg.chosen();
  }
  std::string path;
  if (auto* wav = dynamic_cast<engine::WAVResource*>(chosen))
    path = wav->GetWavePath();
  else
    path = static_cast<engine::CDResource*>(chosen)->GetPreRecordedFile();
  if (path.empty()) return;
  if (!fileExists(path)) {
    const platform::DriveType type = engine::CurrentVolumeFacts().GetDriveType(path);
    const bool removable = type == platform::DriveType::removable || type == platform::DriveType::cdrom;
    // A file missing from a removable or CD drive gets its own message, since the medium may
    // simply not be inserted.
    ui::messageBox(removable ? 189 : 188, {QString::fromStdString(path)}, ui::MB_ICONSTOP);
    return;
  }
  // One argument, the whole path: an absolute one cannot be taken for an option.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  const std::vector<std::string> argv{"xdg-open", ec ? path : absolute.string()};
  (void)(starter() ? starter()(argv) : defaultStarter(argv));
}

}  // namespace discforge::audioview
