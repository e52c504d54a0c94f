#include "discforge/shell/document/background_worker.h"

namespace discforge::shell {

void NullWorker::StopThread() {
  ++stops_;
  // A stopped worker's image is stale: the next idle pass runs it again.
  fileSystemReady_ = false;
}

bool NullWorker::StartThread() {
  if (watcher_) watcher_->ResetChanges();
  ++starts_;
  fileSystemReady_ = true;
  return true;
}

}  // namespace discforge::shell
