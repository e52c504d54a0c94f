#pragma once
// discdup's registration: the "Duplication Wizard" command lines that shellmenu runs, the
// "Disc Wizard Extensions\Zaro01" entry discforge's disc wizard lists, and the disc image type's
// "Record to CD" program (a .desktop entry made the type's default in mimeapps.list). Written at
// every start, so they follow the program's location. Any thread; one registration at a time.
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/removal_log.h"
#include "platform/core/result.h"

namespace discdup {

inline constexpr const char* kProductKey = "Software\\Halvane Corp\\Halvane Discforge";
inline constexpr const char* kDuplicationKey = "Software\\Halvane Corp\\Halvane Discforge\\Duplication Wizard";
inline constexpr const char* kExtensionKey =
    "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Zaro01";
inline constexpr const char* kDiscImageMimeType = "application/x-discforge-discimage";
inline constexpr const char* kDesktopFile = "halvane-discdup.desktop";

// The program's full path as a command word: in double quotes when it holds blanks, so launchers
// that split without a shell keep it whole.
std::string ProgramCommand(const std::string& program);

// Opens or creates one of discdup's keys below discforge's machine product key. The product key
// is discforge's and is never made here: without it this is false and nothing is written.
bool CreateOwnKey(const std::string& path, platform::RegKey& key);

// The picture the disc wizard lists the "Zaro01" entry with, under <dataHome>/icons.
std::string ListIconPath(const std::string& dataHome);

// HKEY_LOCAL_MACHINE: `DiscCmdLine`, `ImageCmdLine` and the six "Zaro01" values, "ListIcon"
// naming the picture file `listIcon`. A key that cannot be opened is skipped, so before
// discforge's machine key exists nothing is written (the next start writes them).
void RegisterWizardExtension(const std::string& program, const std::string& listIcon);
// What registration writes (the desktop entry, the list picture and both keys' values), for the
// removal log.
platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome);

// The .desktop entry with its "Record to CD" action under <dataHome>/applications, made the
// default of the disc image type in <configHome>/mimeapps.list.
platform::Result RegisterFileType(const std::string& program, const std::string& dataHome,
                                  const std::string& configHome);

// Removes discdup's two keys with everything below them (the speed cache included), its entry,
// its list picture, and the type's default only where it names discdup's entry. The files go only
// while they are as written (the removal log's rule); one changed since stays, named in `kept`.
platform::Result Unregister(const std::string& dataHome, const std::string& configHome,
                            std::vector<std::string>* kept = nullptr);

}  // namespace discdup
