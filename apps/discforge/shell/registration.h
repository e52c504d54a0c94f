#pragma once
// "/REGSERVER" and "/UNREGSERVER" the desktop's way: a .desktop entry for the program, one for the
// disc image's "Record to CD" verb, a shared-mime-info package for ".cl2" (the layout) and ".cif"
// (the disc image), and their icons, under an XDG data folder. Unregistering removes only files
// that registering wrote and that are still as written (by the removal log's fingerprints, or,
// for files the log does not list, by a mark of this program) and leaves everything else.
#include <string>
#include <vector>

#include "platform/core/removal_log.h"
#include "platform/core/result.h"

namespace discforge::shell {

inline constexpr const char* kLayoutMimeType = "application/x-discforge-layout";
inline constexpr const char* kDiscImageMimeType = "application/x-discforge-discimage";

// The data folder registration writes under: $XDG_DATA_HOME, where the desktop looks; else, with
// a configuration root of its own ($DISCFORGE_HOME), that root's data folder; else ~/.local/share.
std::string registrationDataHome();

// Writes the files (each atomically) and refreshes the MIME database when update-mime-database is
// installed. `program` is the absolute path of the discforge program.
platform::Result RegisterDocumentTypes(const std::string& program, const std::string& dataHome);
// Removes what RegisterDocumentTypes wrote and refreshes the MIME database. A file of ours changed
// since it was written stays and is named in `kept` ("<path>: <why>").
platform::Result UnregisterDocumentTypes(const std::string& dataHome, std::vector<std::string>* kept = nullptr);
// The files RegisterDocumentTypes writes, relative to the data folder.
std::vector<std::string> registrationFiles();

// What RegisterDocumentTypes wrote, for the removal log.
platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome);

// A value for a .desktop Exec key: quoted when needed, with the reserved characters escaped.
std::string desktopExecArgument(const std::string& path);

}  // namespace discforge::shell
