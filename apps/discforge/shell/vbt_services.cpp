/*
 * Connects the background worker with the user, the preferences and the folder of temporary files.
 * A question starts on the worker's thread in QuestionWaiting, which only queues a call; the UI
 * thread then asks the worker to have its pending question answered, and Ask shows it. The
 * temporary-file members can be called from several threads and take one lock for their whole
 * work. A service that was given as null yields a neutral result: speed 0, no changes, an empty
 * name.
 */
#include "apps/discforge/shell/vbt_services.h"

#include <QApplication>

#include "apps/discforge/shell/prompt_dialogs.h"
#include "model/preferences/disc_creation_prefs.h"
#include "model/preferences/file_watcher.h"
#include "model/preferences/numbered_file_dir.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::shell {

VbtServices::VbtServices(preferences::CDiscCreationPrefs* prefs, preferences::CNumberedFileDir* tempFiles,
                         preferences::CFileWatcher* watcher)
    : prefs_(prefs), tempFiles_(tempFiles), watcher_(watcher) {}

VbtServices::~VbtServices() = default;

void VbtServices::SetWorker(engine::CVbt* vbt) { vbt_.store(vbt); }

std::uint16_t VbtServices::GetWritingSpeed() { return prefs_ ? prefs_->WritingSpeed : 0; }

void VbtServices::ResetWatcherChanges() {
  if (watcher_) watcher_->ResetChanges();
}

bool VbtServices::WatcherSawChanges() { return watcher_ && watcher_->ChangedSoFar(); }

int VbtServices::Ask(const engine::VbtQuestion& question) {
  if (question.kind == engine::VbtQuestion::Kind::dialog) {
    const int answer =
        showGeneratorPrompt(question.id, QString::fromStdString(question.text), QApplication::activeWindow());
    // A negative number means the prompt gave no answer; the question then goes on to the message
    // box below.
    if (answer >= 0) return answer;
  }
  ui::MessageBoxRequest r;
  r.caption = ui::loadString(57344);
  r.stringId = unsigned(question.id);
  r.text = QString::fromStdString(question.text);
  if (question.kind == engine::VbtQuestion::Kind::dialog) {
    // The flags of a dialog question are not used, so the box gets fixed OK and Cancel buttons.
    // Its text falls back to the string with the question's number.
    r.flags = ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION;
    if (r.text.isEmpty()) r.text = ui::loadString(unsigned(question.id));
  } else {
    r.flags = question.flags;
  }
  return ui::messageBoxes()->show(r);
}

void VbtServices::QuestionWaiting() {
  // The worker blocks until the answer comes; the UI thread answers when its loop next runs (or
  // at once, when it is waiting for the worker and serving its questions meanwhile).
  QMetaObject::invokeMethod(
      &uiContext_,
      [this] {
        // The worker is looked up when the queued call runs, not when it was queued. After
        // SetWorker(nullptr) a call still in the queue does nothing.
        if (engine::CVbt* vbt = vbt_.load()) vbt->AnswerPendingQuestion();
      },
      Qt::QueuedConnection);
}

std::string VbtServices::MakeNewFileName() {
  std::scoped_lock guard(tempLock_);
  std::string name;
  // An empty name stands for both a missing folder and a failed attempt, so callers have to test
  // for it.
  if (!tempFiles_ || !tempFiles_->MakeNewFileName(name).isOk()) return {};
  return name;
}

void VbtServices::ReleaseFile(const std::string& name, bool keep) {
  std::scoped_lock guard(tempLock_);
  if (!tempFiles_) return;
  // With keep, the folder's ownership of its files is switched off just for this release and then
  // put back. The setting belongs to the whole folder, so the three steps must stay under one
  // lock, or another thread's release would run with the wrong setting.
  const bool owns = tempFiles_->OwnsFiles();
  if (keep) tempFiles_->SetOwnsFiles(false);
  (void)tempFiles_->ReleaseFile(name);
  tempFiles_->SetOwnsFiles(owns);
}

std::string VbtServices::GetDirectory() const {
  std::scoped_lock guard(tempLock_);
  return tempFiles_ ? tempFiles_->GetDirectory() : std::string();
}

}  // namespace discforge::shell
