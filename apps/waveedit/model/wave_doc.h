#pragma once
// The document of one sound file, without windows: New makes "Untitled Wave N.wav" in the working
// directory, Open refuses what is not an editable WAV file, Save and Save As commit through the
// sequence, Undo restores, Close removes the work copy and an untitled file never saved elsewhere.
// The program's framework document wraps it; questions go through DocPrompts, long work through
// the ProgressService. UI thread; `settings`, `progress` and `prompts` must outlive it.
#include <memory>
#include <optional>
#include <string>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/fx_engine.h"
#include "apps/waveedit/model/progress.h"
#include "apps/waveedit/model/wave_settings.h"

namespace waveedit {

class DocPrompts {
 public:
  virtual ~DocPrompts() = default;
  // "Save changes to <path> ?" with OK and Cancel: true for OK.
  virtual bool ConfirmSave(const std::string& path) = 0;
  // The Save As dialog: the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> AskSaveAsPath(const std::string& current) = 0;
  // A file that could not be opened, and why.
  virtual void ReportOpenFailure(const std::string& path, const std::string& reason) { (void)path, (void)reason; }
  // A new sound that could not be made in the working directory, and why.
  virtual void ReportNewFailure(const std::string& folder, const std::string& reason) { (void)folder, (void)reason; }
  // The framework's report of a failed save.
  virtual void ReportSaveFailure(const std::string& path, const std::string& reason) { (void)path, (void)reason; }
  // The document took a new path by Save As: the recent-file list takes it.
  virtual void SavedAs(const std::string& path) { (void)path; }
  // The framework's "Save changes to <name>?" with Yes, No and Cancel before a modified document
  // closes.
  enum class CloseAnswer { save, discard, keepOpen };
  virtual CloseAnswer AskToSaveOnClose(const std::string& name) {
    (void)name;
    return CloseAnswer::discard;
  }
};

class CWAVEDoc {
 public:
  CWAVEDoc(CWAVESettings& settings, ProgressService& progress, DocPrompts& prompts);
  ~CWAVEDoc();
  CWAVEDoc(const CWAVEDoc&) = delete;
  CWAVEDoc& operator=(const CWAVEDoc&) = delete;

  bool OnNewDocument();
  bool OnOpenDocument(const std::string& path);
  // The framework's save of a modified document being closed: the commit's result.
  bool OnSaveDocument(const std::string& path);
  void OnCloseDocument();
  // Before a modified document closes: the question of AskToSaveOnClose; Yes saves (through Save As
  // when it has no file yet). Whether it may close: not on Cancel, nor when the save failed.
  bool SaveModified();

  void OnFileSave();    // 57603
  void OnFileSaveAs();  // 57604
  void OnEditUndo();    // 57643
  // Command enabling; all false while a long operation runs (its pumped events must not start
  // another one on the same storage).
  bool CanUndo() const;
  bool CanSave() const;
  bool CanClose() const { return !progress_.Busy(); }
  bool CanApplyEffect() const;
  // The in-place runner over the selection (or the whole sound): 0 or 121; modified either way.
  int ApplyEffect(CFxProcessor& processor, const FxSelection& selection);
  // Format conversion into the work copy: 0 or 121 (the document is then its source again and
  // not modified).
  int ConvertFormat(const FxTargetFormat& target);

  bool IsNewDocument() const { return newDocument_; }
  int ClearNewDocument() {
    newDocument_ = false;
    return 1;
  }
  CAudioSequence* GetSequence() { return sequence_.get(); }
  const std::string& GetTitle() const { return title_; }
  const std::string& GetPathName() const { return pathName_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool m = true) { modified_ = m; }

 private:
  bool saveAs(const std::string& path);
  std::string workCopyPath(const std::string& documentPath) const;

  CWAVESettings& settings_;
  ProgressService& progress_;
  DocPrompts& prompts_;
  std::unique_ptr<CAudioSequence> sequence_;
  bool newDocument_ = false;
  bool modified_ = false;
  std::string title_;
  std::string pathName_;
};

}  // namespace waveedit
