// Linked into every libFuzzer binary: libFuzzer reads the coverage counters of every library the
// process has loaded after each input, so a plug-in unloaded between inputs would fault it.
#include "platform/core/dynlib.h"

namespace {
const bool kept = (platform::DynamicLibrary::keepLoaded(), true);
}  // namespace
