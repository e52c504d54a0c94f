#pragma once
// The background file-system worker as the application and the document drive it: stopped before
// the layout changes, started by the idle handler when it has work, restarted when the directory
// watcher saw the layout's source folders change. The real worker (CVbt) builds the file-system
// image on a thread of its own; until it exists, NullWorker stands in: it has no thread, and a
// start only marks the file system ready.
//
// UI thread only (the real worker's thread talks to the disc model, not to these members).
#include "discforge/engine/generation_worker.h"
#include "discforge/shell/model/file_watcher.h"

namespace discforge::shell {

class BackgroundWorker : public engine::GenerationWorker {
 public:
  // Enabled, no thread running and the file system not ready.
  virtual bool NeedsRun() const = 0;
  // Resets the watcher's changes, then starts a run. False when it could not be started.
  virtual bool StartThread() = 0;
  virtual bool IsRunning() const = 0;
  // What the preference pages do after they stopped the worker: the next idle pass runs it again.
  virtual void ResetFileSystemReady() = 0;
};

class NullWorker : public BackgroundWorker {
 public:
  // `watcher` may be null; it must outlive the worker.
  explicit NullWorker(CFileWatcher* watcher = nullptr) : watcher_(watcher) {}

  void SetDisc(engine::DiscDescriptor* disc) override { disc_ = disc; }
  bool TracksReady() const override { return false; }
  void StopThread() override;
  void EnableGeneration(bool enable) override { enabled_ = enable; }
  bool NeedsRun() const override { return enabled_ && !fileSystemReady_; }
  bool StartThread() override;
  bool IsRunning() const override { return false; }
  void ResetFileSystemReady() override { fileSystemReady_ = false; }

  engine::DiscDescriptor* disc() const { return disc_; }
  bool enabled() const { return enabled_; }
  int stops() const { return stops_; }
  int starts() const { return starts_; }

 private:
  CFileWatcher* watcher_;
  engine::DiscDescriptor* disc_ = nullptr;
  bool enabled_ = true;
  bool fileSystemReady_ = false;
  int stops_ = 0;
  int starts_ = 0;
};

// The worker as the watcher's restart rule (RestartWorkerOnChanges) sees it.
class WorkerControl : public BackgroundWorkerControl {
 public:
  explicit WorkerControl(BackgroundWorker& worker) : worker_(worker) {}
  void Stop() override { worker_.StopThread(); }
  bool HasWork() const override { return worker_.NeedsRun(); }
  void Start() override { (void)worker_.StartThread(); }

 private:
  BackgroundWorker& worker_;
};

}  // namespace discforge::shell
