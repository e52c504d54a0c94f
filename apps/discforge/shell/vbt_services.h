#pragma once
// What the program gives the background file-system worker (engine::CVbt): the disc-creation
// record's writing speed, names of numbered temporary files, the directory watcher's reset, and
// answers to the generator's questions, asked on the UI thread through ui/core's message
// boxes (so tests answer them). The same numbered folder serves the engine's own temporary files
// (engine::TempFileService: the layout database's name, the track buffer).
//
// Made on the UI thread; the worker calls GetWritingSpeed, SetPreparedSpeed, NewTempFileName and
// QuestionWaiting on its thread, the engine the temporary-file members on any thread. The
// temporary folder is used under this object's lock only. The preference record is read as it
// is: the disc-creation setup stops the worker before it changes the speed. The services given
// must outlive this object, and it must outlive the worker.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "model/engine/engine_env.h"
#include "model/engine/vbt.h"

namespace discforge::preferences {
class CDiscCreationPrefs;
class CFileWatcher;
class CNumberedFileDir;
}  // namespace discforge::preferences
namespace discforge::shell {

class VbtServices : public engine::VbtOwner, public engine::VbtQuestions, public engine::TempFileService {
 public:
  // Any of them may be null.
  VbtServices(preferences::CDiscCreationPrefs* prefs, preferences::CNumberedFileDir* tempFiles,
              preferences::CFileWatcher* watcher);
  ~VbtServices() override;
  VbtServices(const VbtServices&) = delete;
  VbtServices& operator=(const VbtServices&) = delete;

  // The worker whose questions are answered; nullptr stops answering (set it before the worker
  // runs and clear it after the worker has gone).
  void SetWorker(engine::CVbt* vbt);

  // VbtOwner.
  std::uint16_t GetWritingSpeed() override;
  void SetPreparedSpeed(std::uint16_t speed) override { preparedSpeed_.store(speed); }
  std::string NewTempFileName() override { return MakeNewFileName(); }
  void ResetWatcherChanges() override;
  bool WatcherSawChanges() override;
  // The speed the current layout's file system was prepared for (0: none yet).
  std::uint16_t PreparedSpeed() const { return preparedSpeed_.load(); }

  // VbtQuestions: a message box of the question's text, buttons and icon; a dialog question as a
  // box of the dialog's number and text, whose answer is taken as the dialog's result.
  int Ask(const engine::VbtQuestion& question) override;
  // Queues AnswerPendingQuestion on the UI thread's event loop.
  void QuestionWaiting() override;

  // TempFileService.
  std::string MakeNewFileName() override;
  void ReleaseFile(const std::string& name, bool keep) override;
  std::string GetDirectory() const override;

 private:
  preferences::CDiscCreationPrefs* prefs_;
  preferences::CNumberedFileDir* tempFiles_;  // guarded by tempLock_
  mutable std::mutex tempLock_;
  preferences::CFileWatcher* watcher_;
  std::atomic<std::uint16_t> preparedSpeed_{0};
  std::atomic<engine::CVbt*> vbt_{nullptr};
  // Lives on the UI thread: queued answers run there, and are dropped once it is gone.
  QObject uiContext_;
};

}  // namespace discforge::shell
