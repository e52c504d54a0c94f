#pragma once
// The editor's place on the desktop, in place of the ".wav" association and the document type
// "waveedit.Document": a desktop entry for audio/x-wav and audio/wav, rewritten at every start,
// and the default for those types in mimeapps.list when the user says Yes in dialog 192.
// "/UNREGSERVER" removes the entry and drops the default only where it is the editor's.
// Any thread; folders as model/common/desktop_registration.h finds them.
#include <string>
#include <vector>

#include "platform/core/removal_log.h"
#include "platform/core/result.h"

namespace waveedit {

inline constexpr const char* kDesktopFile = "halvane-waveedit.desktop";
std::vector<std::string> WaveMimeTypes();  // audio/x-wav, audio/wav

// The entry's text for the program at `program` (absolute).
std::string DesktopEntryText(const std::string& program);
// What a start registers, for the removal log: the entry, and the settings key /UNREGSERVER deletes.
platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome);
// Writes <dataHome>/applications/halvane-waveedit.desktop when its text differs.
platform::Result RefreshDesktopEntry(const std::string& program, const std::string& dataHome);
// True when mimeapps.list names the editor's entry as the default of audio/x-wav.
bool IsDefaultWavEditor(const std::string& configHome);
platform::Result MakeDefaultWavEditor(const std::string& configHome);
// Removes the entry (only when it is the editor's, still as written: the removal log's rule; one
// changed since stays, named in `kept`) and the editor's defaults.
platform::Result UnregisterDesktop(const std::string& dataHome, const std::string& configHome,
                                   std::vector<std::string>* kept = nullptr);

// Dialog 192 is due when "Settings"/"Default Dialog" is missing or not blank, and the editor is
// not the default for .wav files.
bool IsDefaultDialogDue(const std::string& configHome);
// OK of dialog 192: "Default Dialog" := "" when `dontShowAgain`, else "SHOW"; Yes makes the
// editor the default.
void ApplyDefaultDialog(bool yes, bool dontShowAgain, const std::string& configHome);

}  // namespace waveedit
