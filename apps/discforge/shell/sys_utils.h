#pragma once
// Small process-wide helpers of discforge: size texts, block times, path parts. Drive types and
// the temporary-folder check are the model's (model/volume_info.h, model/temp_dir.h). Plain
// functions; the size texts use the sixteenths table that start-up builds with the locale's
// decimal separator (setDecimalSeparator).
#include <cstdint>
#include <string>

namespace discforge::shell {

// The decimal separator of the size texts ("." until start-up sets the locale's).
void setDecimalSeparator(char separator);
// The fraction shown for n sixteenths (0..15): "" for 0 and 1, else the separator and digits.
std::string sixteenthsText(unsigned n);

// "%lu bytes" below 1024, whole kb with the sixteenths of bits 6..9 up to 0xFFFFF, else whole Mb
// with the sixteenths of bits 16..19. Uses strings 40 "bytes", 41 "kb", 42 "Mb".
std::string FormatByteSize(std::uint64_t n);
std::string FormatSignedByteSize(std::int64_t n);

// A length in blocks as minutes, seconds and frames.
void BlocksToMSF(std::uint32_t blocks, std::uint16_t& minutes, std::uint16_t& seconds, std::uint16_t& frames);

// The extension of a path's last name: "." and 1 to 3 characters after the last dot; else "".
std::string GetFileExtension(const std::string& path);

// The mount point of the volume that holds `path` (platform::volumeRoot: bind mounts count); the
// path's nearest existing ancestor decides. "" for an empty or relative path. No length limit.
std::string GetRootPathString(const std::string& path);
// True when `path` names the root of a volume (a mount point, "/" included).
bool IsVolumeRoot(const std::string& path);

}  // namespace discforge::shell
