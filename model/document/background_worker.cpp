#include "discforge/shell/document/background_worker.h"

#include "discforge/engine/disc_descriptor.h"

namespace discforge::shell {

void VbtGenerationWorker::SetDisc(engine::DiscDescriptor* disc) { vbt_.SetDisc(disc); }

}  // namespace discforge::shell
