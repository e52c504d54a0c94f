#pragma once
// The file-manager menu sessionpick registers for shellmenu: a desktop entry (not shown in menus)
// for folders and block devices with the actions "Select Session" and "Create Duplicate CD", and
// the same two actions as a Dolphin service menu. Both run the shellmenu helper beside sessionpick
// with the verb and the path. Unregistering removes only files still as written (the removal log's
// rule, else sessionpick's mark) and names those changed since.
// Any thread; one registration at a time.
#include <string>
#include <vector>

#include "platform/core/removal_log.h"
#include "platform/core/result.h"

namespace sessionpick {

inline constexpr const char* kDesktopFile = "halvane-shellmenu.desktop";
inline constexpr const char* kServiceMenuFile = "halvane-shellmenu.desktop";  // under kio/servicemenus

std::string DesktopEntryPath(const std::string& dataHome);
std::string ServiceMenuPath(const std::string& dataHome);

// `helper`: the shellmenu program's full path.
// What RegisterShellMenu writes, for the removal log; `program` is sessionpick's own path.
platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome);
platform::Result RegisterShellMenu(const std::string& helper, const std::string& dataHome);
platform::Result UnregisterShellMenu(const std::string& dataHome, std::vector<std::string>* kept = nullptr);

// The command line: switches are whole arguments without regard to case; the last other argument
// is the drive (a name or the mount point of its disc).
struct CommandLine {
  bool regServer = false;
  bool unregServer = false;
  std::string drive;
};
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace sessionpick
