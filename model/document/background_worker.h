#pragma once
// The background file-system worker (engine::CVbt) as the program's parts see it: the disc model
// attaches itself and asks whether the generated tracks are there (GenerationWorker), and the
// directory watcher's restart rule stops it and starts it again (BackgroundWorkerControl).
//
// UI thread only. The worker must outlive both adapters.
#include "model/engine/generation_worker.h"
#include "model/engine/vbt.h"
#include "model/preferences/file_watcher.h"

namespace discforge::document {

class VbtGenerationWorker : public engine::GenerationWorker {
 public:
  explicit VbtGenerationWorker(engine::CVbt& vbt) : vbt_(vbt) {}
  void SetDisc(engine::DiscDescriptor* disc) override;
  // The worker signals ready tracks as soon as it has posted them; until the main window has
  // put them into their session (or when it refused one) the model has none of them, and a size
  // taken from the tracks would leave the whole file system out.
  bool TracksReady() const override;
  void StopThread() override { vbt_.StopThread(); }
  void EnableGeneration(bool enable) override { vbt_.EnableGeneration(enable); }

 private:
  engine::CVbt& vbt_;
  engine::DiscDescriptor* disc_ = nullptr;
};

class VbtWorkerControl : public preferences::BackgroundWorkerControl {
 public:
  explicit VbtWorkerControl(engine::CVbt& vbt) : vbt_(vbt) {}
  void Stop() override { vbt_.StopThread(); }
  bool HasWork() const override { return vbt_.NeedsRun(); }
  void Start() override { (void)vbt_.StartThread(); }

 private:
  engine::CVbt& vbt_;
};

}  // namespace discforge::document
