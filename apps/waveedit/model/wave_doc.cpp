/*
 * Drives one sound through its life by way of a CAudioSequence. New and Open build a fresh
 * sequence and take it over only once it has succeeded, then make a work copy if the settings ask
 * for one. Saving commits to the sequence's own file or, through saveAs, to another one, and
 * success clears modified_. An empty pathName_ stands for a sound without a name of its own, which
 * sends a save through the Save As dialog. Closing gives the sequence up, and until the next New
 * or Open the commands find nothing to work on.
 */
#include "apps/waveedit/model/wave_doc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "apps/waveedit/model/temp_file_list.h"

namespace waveedit {

namespace {
// Whether two paths name one file: the same text, or another way to it (a link, "..") that the
// disc shows is the same file. Letter case counts: "Take.wav" beside "take.wav" is a file of its own
// unless the volume itself ignores case.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  // With an error code passed in, a failed look-up does not throw but answers false, so a target
  // that does not exist yet counts as a different file.
  return std::filesystem::equivalent(a, b, ec);
}
bool exists(const std::string& p) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still occupies its name and New
  // steps past it.
  return ::lstat(p.c_str(), &st) == 0;
}
// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string baseName(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }
}  // namespace

CWAVEDoc::CWAVEDoc(CWAVESettings& settings, ProgressService& progress, DocPrompts& prompts)
    : settings_(settings), progress_(progress), prompts_(prompts) {}

CWAVEDoc::~CWAVEDoc() {
  if (sequence_) OnCloseDocument();
}

std::string CWAVEDoc::workCopyPath(const std::string& documentPath) const {
  // The parts are simply joined, so the working directory has to bring its own final slash.
  return settings_.GetWorkingDirectory() + FileTitle(documentPath) + ".WRK";
}

bool CWAVEDoc::OnNewDocument() {
  const std::string dir = settings_.GetWorkingDirectory();
  std::string name;
  // The lowest free number wins: with 1 and 2 already in the folder, the new sound becomes
  // "Untitled Wave 3.wav".
  for (int n = 1; n < 100000; ++n) {
    name = "Untitled Wave " + std::to_string(n) + ".wav";
    if (!exists(dir + name)) break;
  }
  const std::string path = dir + name;
  auto seq = std::make_unique<CAudioSequence>(path, settings_.GetBlockSize(), settings_.GetNumberOfBlocks(), settings_,
                                              &progress_);
  RegisterTempFile(path);
  // Cleared so that a value found after a failure comes from CreateNew; if it is still 0, no
  // system call explains the failure and the format is given as the reason.
  errno = 0;
  if (!seq->CreateNew()) {
    // Kept at once, because the clean-up on the next line may change errno.
    const int error = errno;
    RemoveTempFileEntries(path);
    prompts_.ReportNewFailure(dir, error ? std::strerror(error) : "the default format is not 8- or 16-bit PCM");
    return false;
  }
  // Only now is the previous sequence replaced; a failed New leaves the document as it was.
  sequence_ = std::move(seq);
  if (settings_.GetEnableWorkCopy())
    sequence_->CreateCopy(workCopyPath(path), CAudioSequence::kWorkCopy, sequence_->CurrentFormat());
  title_ = name;
  pathName_.clear();
  newDocument_ = true;
  modified_ = false;
  return true;
}

bool CWAVEDoc::OnOpenDocument(const std::string& path) {
  auto seq = std::make_unique<CAudioSequence>(path, settings_.GetBlockSize(), settings_.GetNumberOfBlocks(), settings_,
                                              &progress_);
  // The reason for a refusal is read from the local sequence, which is discarded on return while
  // the current one stays in place.
  if (!seq->OpenExisting()) {
    prompts_.ReportOpenFailure(path, seq->LastError());
    return false;
  }
  sequence_ = std::move(seq);
  if (settings_.GetEnableWorkCopy())
    sequence_->CreateCopy(workCopyPath(path), CAudioSequence::kWorkCopy, sequence_->CurrentFormat());
  pathName_ = path;
  title_ = baseName(path);
  newDocument_ = false;
  modified_ = false;
  return true;
}

bool CWAVEDoc::saveAs(const std::string& path) {
  if (!sequence_) return false;
  // A link to the current source counts as the source too, so it is committed by Save and not
  // written as a separate target by SaveTo.
  if (sameFile(path, sequence_->GetSourceFile()->GetPath())) {
    if (!sequence_->Save()) return false;
    modified_ = false;
    return true;
  }
  const std::string previous = sequence_->GetSourceFile()->GetPath();
  // Has to be taken before pathName_ receives the new path, or the sound would no longer look
  // untitled below.
  const bool untitled = pathName_.empty();
  if (!sequence_->SaveTo(path)) return false;
  pathName_ = path;
  title_ = baseName(path);
  modified_ = false;
  // An untitled sound's file in the working folder was only its place until it had a name: saved
  // elsewhere, nothing names it any more.
  if (untitled) UnregisterTempFile(previous, settings_.GetWorkingDirectory());
  // The file just written is what the sound is now: an undo would take it back to a state no
  // file holds and call the saved sound modified.
  sequence_->DeleteCopy(CAudioSequence::kUndoCopy);
  prompts_.SavedAs(path);
  // The work copy is named after the document, so a new path calls for a new one. The old copy
  // goes first, and the cache and both presence records are emptied before the next is made, so
  // that nothing noted about the old copy is applied to the new one.
  if (settings_.GetEnableWorkCopy()) {
    sequence_->DeleteCopy(CAudioSequence::kWorkCopy);
    sequence_->FlushCache();
    sequence_->CachePresence().ClearAll();
    sequence_->WorkPresence().ClearAll();
    sequence_->CreateCopy(workCopyPath(path), CAudioSequence::kWorkCopy, sequence_->CurrentFormat());
  }
  return true;
}

bool CWAVEDoc::OnSaveDocument(const std::string& path) {
  if (!sequence_) return false;
  bool ok;
  if (sameFile(path, sequence_->GetSourceFile()->GetPath())) {
    ok = sequence_->Save();
    if (ok) modified_ = false;
  } else {
    ok = saveAs(path);
  }
  // Both branches leave their reason in the same sequence, so one report serves them.
  if (!ok) prompts_.ReportSaveFailure(path, sequence_->LastError());
  return ok;
}

bool CWAVEDoc::SaveModified() {
  if (!modified_ || !sequence_) return true;
  switch (prompts_.AskToSaveOnClose(title_)) {
    case DocPrompts::CloseAnswer::keepOpen: return false;
    case DocPrompts::CloseAnswer::discard: return true;
    case DocPrompts::CloseAnswer::save: break;
  }
  if (!pathName_.empty()) return OnSaveDocument(pathName_);
  const std::optional<std::string> path = prompts_.AskSaveAsPath(title_);
  // A cancelled dialog gives no path, which yields false and keeps the document open with its
  // changes.
  return path && OnSaveDocument(*path);
}

void CWAVEDoc::OnFileSave() {
  if (!sequence_) return;
  if (pathName_.empty()) {
    OnFileSaveAs();
    return;
  }
  // The question is put only for a sound that has a path; an untitled one has already gone to the
  // Save As dialog, where the user can still cancel.
  if (!prompts_.ConfirmSave(pathName_)) return;
  if (sequence_->Save())
    modified_ = false;
  else
    prompts_.ReportSaveFailure(pathName_, sequence_->LastError());
}

void CWAVEDoc::OnFileSaveAs() {
  if (!sequence_) return;
  std::optional<std::string> path = prompts_.AskSaveAsPath(pathName_.empty() ? title_ : pathName_);
  if (!path) return;
  if (!saveAs(*path)) prompts_.ReportSaveFailure(*path, sequence_->LastError());
}

void CWAVEDoc::OnEditUndo() {
  if (!sequence_ || progress_.Busy()) return;
  sequence_->Undo();
  modified_ = true;
}

bool CWAVEDoc::CanUndo() const {
  return !progress_.Busy() && sequence_ && const_cast<CAudioSequence&>(*sequence_).GetUndoCopy();
}

bool CWAVEDoc::CanSave() const { return !progress_.Busy() && sequence_ && modified_ && !sequence_->IsReadOnly(); }

int CWAVEDoc::ApplyEffect(CFxProcessor& processor, const FxSelection& selection) {
  if (!sequence_) return 0;
  const int result = RunEffectBlocks(*sequence_, processor, selection, progress_);
  // Set whatever the result, because the effect works in place and a run that ended early may
  // already have changed some blocks.
  modified_ = true;
  return result;
}

int CWAVEDoc::ConvertFormat(const FxTargetFormat& target) {
  if (!sequence_) return 0;
  // Copied before the conversion to tell a real change from none. Converting to the format the
  // sound already has returns 0 with both formats equal, so an earlier modified flag survives.
  const WaveFormat before = sequence_->CurrentFormat();
  progress_.AllowStop(false);
  const int result = ConvertSequenceFormat(*sequence_, target, progress_, workCopyPath(pathName_));
  progress_.AllowStop(true);
  if (result != 0)
    modified_ = false;
  else if (!(sequence_->CurrentFormat() == before))
    modified_ = true;
  return result;
}

bool CWAVEDoc::CanApplyEffect() const {
  if (progress_.Busy() || !sequence_ || sequence_->IsReadOnly()) return false;
  CAudioSequence& s = const_cast<CAudioSequence&>(*sequence_);
  // Either store is enough: a sound whose source is still empty may hold its data in the work
  // copy, which can also be absent and is therefore tested first.
  return s.GetSourceFile()->GetDataSize() != 0 || (s.GetWorkCopy() && s.GetWorkCopy()->GetDataSize() != 0);
}

void CWAVEDoc::OnCloseDocument() {
  // While an operation runs it still uses the sequence, so closing is refused. Otherwise the work
  // copy is deleted while the sequence can still do it, and the reset keeps the destructor from
  // closing a second time.
  if (!sequence_ || progress_.Busy()) return;
  sequence_->DeleteCopy(CAudioSequence::kWorkCopy);
  sequence_->Close();
  sequence_.reset();
}

}  // namespace waveedit
