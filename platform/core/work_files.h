#pragma once
// What a killed run leaves behind: the temporary files of its saves, its numbered work files and
// its private work folders.
// Each process lists the work files it makes in a record of its own in the private cache folder
// "work" ("<pid>-<random>.run"), which it holds locked (flock) for its whole life; the kernel drops
// the lock of a run that was killed; a run that ends on its own removes its record. A start sweeps: the files that
// records nobody holds still list go, never one a live run's record lists, one another save holds locked, one that is
// no longer the file listed (device and inode) or one of another user. A folder goes with what is inside
// it, only while it still is the folder listed and the user's, and never while a live run lists it or
// something inside it. Any thread.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace platform {

// `path` (absolute; a file or a folder) was just made by this process and is its until
// ForgetWorkFile. Paths with a line end are not listed. The first call of a process sweeps first.
void NoteWorkFile(const std::filesystem::path& path);
// The file open at `fd` will be `path`: noted before it has the name, so a run killed once it has
// one always leaves it listed. A listing whose path never got the file removes nothing.
void NoteWorkFile(const std::filesystem::path& path, int fd);
// A new folder of this run's own (mode 0700): `prefix` and six random characters in `parent`,
// noted. Empty when none can be made.
std::filesystem::path MakeWorkFolder(const std::filesystem::path& parent, std::string_view prefix);
// Removes a folder MakeWorkFolder made, with what is inside it, and forgets it.
void RemoveWorkFolder(const std::filesystem::path& folder);
// `path` was renamed into place, kept on purpose or deleted.
void ForgetWorkFile(const std::filesystem::path& path);
// Deletes what dead runs' records list, and those records; the number of files deleted.
std::size_t SweepDeadRunsWorkFiles();

}  // namespace platform
