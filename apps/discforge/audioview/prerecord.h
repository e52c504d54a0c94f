#pragma once
// Keeping CD tracks on disk: the names of the WAV copies asked one per CD source in one file
// dialog (CPreRecordFileDlg), the copies into WAV files or into the music cache, unlinking a copy,
// and opening a track's WAV file with the desktop's default program. The view's commands call
// these; tests replace the program starter and the file remover. UI thread.
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace engine {
class CDResource;
class TrackDescriptor;
}  // namespace engine

namespace discforge::audioview {

class CPreRecordFileDlg {
 public:
  CPreRecordFileDlg(std::vector<engine::CDResource*> sources, QWidget* owner);
  // Asks a name for each source in turn; IDOK with every name chosen, else IDCANCEL.
  int DoModal();
  // A confirmed name: false (with message 164 or 165) when it is taken; else it is kept and the
  // next source's name is shown.
  bool OnFileNameOK(const std::string& path);
  const std::vector<std::string>& paths() const { return paths_; }
  QString currentTrackName() const { return trackName_; }

 private:
  std::vector<engine::CDResource*> sources_;
  QWidget* owner_;
  QString trackName_;
  std::vector<std::string> paths_;
};

// Copies each CD source that has no copy yet into a WAV file the user names, in order, stopping
// at the first failure; the copies become the sources' pre-recorded files. True when anything was
// copied.
bool PreRecordToWaveFiles(const std::vector<engine::TrackDescriptor*>& tracks, QWidget* owner);
// Copies the track's one CD source without a copy into the WAV file at `path`. True when nothing
// needed copying or the copy succeeded (`copied` tells which); false without a drive, when the
// copy failed, or when more than one source still needs a copy (one file cannot hold them; nothing
// is written then).
bool PreRecordToWaveFile(engine::TrackDescriptor* track, const std::string& path, bool* copied);
// Copies the CD sources into music-cache entries (a track already there is only locked).
bool PreRecordToMusicCache(const std::vector<engine::TrackDescriptor*>& tracks);
// Unlinks the pre-recorded copies, offering to delete their files. True when anything changed.
bool UnlinkPreRecorded(const std::vector<engine::TrackDescriptor*>& tracks);
// Opens the track's WAV file (or a CD source's copy; asked which when several) with the desktop's
// default program.
void EditWaveFile(engine::TrackDescriptor* track, QWidget* owner);

// Starts a program from an argument vector (argv[0] looked up in PATH), without waiting; false
// when it cannot start. The default spawns it, never through a shell.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;
void setProgramStarter(ProgramStarter starter);  // nullptr restores the default
// Deletes a file; false when it could not. Default: the file system.
using FileRemover = std::function<bool(const std::string& path)>;
void setFileRemover(FileRemover remover);

}  // namespace discforge::audioview
