#pragma once
// What programs share to register with the desktop: where the XDG data and configuration folders
// are, .desktop Exec quoting, writing a registration file, and the default application of a MIME
// type in mimeapps.list ("[Default Applications]"). Any thread; one writer per file at a time.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace common {

// The data folder registration writes under: $XDG_DATA_HOME, where the desktop looks; else, with
// a configuration root of its own ($DISCFORGE_HOME), that root's data folder; else ~/.local/share.
std::string registrationDataHome();
// The folder of mimeapps.list: $XDG_CONFIG_HOME; else, with $DISCFORGE_HOME, its "config" folder;
// else ~/.config.
std::string registrationConfigHome();

// Every file the suite's registrations write into the registration data folder, relative to it:
// the remover takes off these and nothing else of that folder.
std::vector<std::string> suiteRegistrationFiles();

// A value for a .desktop Exec key: quoted when needed, with the reserved characters escaped.
std::string desktopExecArgument(const std::string& path);

// Refused (Errc::invalidArgument) when a value to be written into a desktop entry holds a control
// character: written raw, a line end would end the key and could start another one (another
// command to run).
platform::Result checkDesktopValues(std::initializer_list<std::string_view> values);

// Writes `bytes` atomically (mode 0644), making the folders above it.
platform::Result writeRegistrationFile(const std::string& path, const std::string& bytes);
// The file's bytes, or "" when it cannot be read.
std::string readTextFile(const std::string& path);

// The first desktop file named for `mimeType` under "[Default Applications]" of
// <configHome>/mimeapps.list, or "".
std::string mimeDefault(const std::string& configHome, const std::string& mimeType);
// Makes `desktopFile` the default of each type, keeping every other line of the file.
platform::Result setMimeDefault(const std::string& configHome, const std::vector<std::string>& mimeTypes,
                                const std::string& desktopFile);
// Drops the default of each type only where it names `desktopFile`.
platform::Result dropMimeDefault(const std::string& configHome, const std::vector<std::string>& mimeTypes,
                                 const std::string& desktopFile);

// Text for a shared-mime-info package: the XML's reserved characters escaped.
std::string xmlEscape(const std::string& text);

// Bytes a file of one of our types holds at an offset; a type's header is a list of them, all of
// which must match.
struct MimeHeaderBytes {
  unsigned offset = 0;
  std::string bytes;
};
// How our file types are told from other programs' on the desktop, as the lines of a <mime-type>
// element: the file pattern with a weight below the desktop's default (50), so an extension the
// system already gives another type keeps naming that type for other files, and a content match
// on our header, checked before any pattern when `strongHeader` (a header no other format starts
// with), else used where patterns disagree.
std::string mimeTypeMatches(const std::string& glob, const std::vector<MimeHeaderBytes>& header, bool strongHeader);
// Runs update-mime-database on the folder when the tool is installed; its absence is no error.
void refreshMimeDatabase(const std::string& mimeDir);

}  // namespace common
