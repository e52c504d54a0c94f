#include "model/document/background_worker.h"

#include "model/engine/disc_descriptor.h"

namespace discforge::shell {

void VbtGenerationWorker::SetDisc(engine::DiscDescriptor* disc) { vbt_.SetDisc(disc); }

}  // namespace discforge::shell
