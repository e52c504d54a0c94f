#include "model/document/background_worker.h"

#include "model/engine/disc_descriptor.h"

namespace discforge::document {

void VbtGenerationWorker::SetDisc(engine::DiscDescriptor* disc) {
  disc_ = disc;
  vbt_.SetDisc(disc);
}

bool VbtGenerationWorker::TracksReady() const {
  // The event first: the worker counts a track as pending before it signals, so a set event with
  // nothing pending means every posted track has arrived.
  if (!vbt_.IsTracksReady()) return false;
  return !disc_ || (!disc_->HandOverPending() && !disc_->HandOverFailed());
}

}  // namespace discforge::document
