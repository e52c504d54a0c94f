#pragma once
// The generated files on disk: written whole, and later rewritten in place, because discforge's
// layout already holds them with their size and times.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/result.h"

namespace vcdforge {

// Writes the file through a temporary file, so a failed write leaves no part of it.
platform::Result WriteGeneratedFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Overwrites `bytes` at `offset` of an existing, non-empty file without changing its size, then
// puts back its access and modification times. A rewrite past the file's end is refused.
platform::Result RewriteInPlace(const std::filesystem::path& path, std::uint64_t offset,
                                const std::vector<std::uint8_t>& bytes);

}  // namespace vcdforge
