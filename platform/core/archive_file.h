#pragma once
// A whole file as one archive: loading reads it through `serialize`, saving replaces it at once
// (AtomicFile), so a refused or failed write leaves the old file.
#include <filesystem>
#include <functional>

#include "platform/core/archive.h"
#include "platform/core/result.h"

namespace platform {

// False when the file cannot be opened or `serialize` throws an archive exception or runs out of
// memory; `cause` then gets the archive's cause (generic for the others), else none.
bool LoadArchiveFile(const std::filesystem::path& path, const std::function<void(CArchive&)>& serialize,
                     int* cause = nullptr);
Result SaveArchiveFile(const std::filesystem::path& path, const std::function<void(CArchive&)>& serialize);

}  // namespace platform
