#pragma once
// A disc changed in a simulated drive while a program has it open, as a user swaps discs.
#include <filesystem>
#include <string>

#include "platform/core/result.h"

namespace scsi {

// Puts the disc file `disc` into the simulated drive `name` as insertDisc does and, when the drive
// is open in the process (shareDrive), replaces its disc at once: the drive reports the change once.
platform::Result changeDisc(const std::string& name, const std::filesystem::path& disc);

}  // namespace scsi
