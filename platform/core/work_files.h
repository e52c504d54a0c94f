#pragma once
// What a killed run leaves behind: the temporary files of its saves and its numbered work files.
// Each process lists the work files it makes in a record of its own in the private cache folder
// "work" ("<pid>-<random>.run"), which it holds locked (flock) for its whole life; the kernel drops
// the lock of a run that was killed; a run that ends on its own removes its record. A start sweeps: the files that
// records nobody holds still list go, never one a live run's record lists, one another save holds locked, one that is
// no longer the file listed (device and inode) or one of another user. Any thread.
#include <cstddef>
#include <filesystem>

namespace platform {

// `path` (absolute) was just made by this process and is its until ForgetWorkFile. Paths with a
// line end are not listed. The first call of a process sweeps first.
void NoteWorkFile(const std::filesystem::path& path);
// `path` was renamed into place, kept on purpose or deleted.
void ForgetWorkFile(const std::filesystem::path& path);
// Deletes what dead runs' records list, and those records; the number of files deleted.
std::size_t SweepDeadRunsWorkFiles();

}  // namespace platform
