#pragma once
// The editor's list of temporary files: one REG_SZ value "File%d" per file under the product
// key's "Temp Files", written when a work copy, an undo copy or an untitled document is made and
// removed when it is deleted. What a crashed run leaves listed goes at the next start.
// Only the editor's own names in its working directory are ever deleted through the list:
// "*.WRK", "*.UND" and "Untitled Wave N.wav"; a value naming any other path is dropped, its file
// kept. Any thread.
#include <string>
#include <string_view>

namespace waveedit {

// True when `path` is the working directory's text followed by one of the editor's own names.
bool IsEditorTempFile(std::string_view path, std::string_view workingDirectory);

// Adds "File<n>" (a process-wide counter, first 1) naming `path`.
void RegisterTempFile(const std::string& path);
// Deletes the listed file `path` (when it is one of the editor's own) and its value.
void UnregisterTempFile(const std::string& path, const std::string& workingDirectory);
// Removes every value naming `path`; the file is not touched.
void RemoveTempFileEntries(const std::string& path);
// Deletes every listed file that is one of the editor's own, then every value.
void CleanTempFiles(const std::string& workingDirectory);

}  // namespace waveedit
