#pragma once
// "/REGSERVER" and "/UNREGSERVER": the layout type ".vcl" the desktop's way (a shared-mime-info
// package, a .desktop entry made the type's default, and icons), the command-line value discforge
// starts the program with, and the disc wizard's "Reelfx" extension entry. Any thread; one
// registration at a time.
#include <string>

#include "platform/core/result.h"

namespace vcdforge::app {

inline constexpr const char* kLayoutMimeType = "application/x-discforge-vcdlayout";
inline constexpr const char* kDesktopFile = "halvane-vcdforge.desktop";
inline constexpr const char* kProfileKey = "Software\\Halvane Corp\\Halvane Reelforge";
inline constexpr const char* kCommandLineKey = "Software\\Halvane Corp\\Halvane Discforge\\Halvane Reelforge";
inline constexpr const char* kExtensionKey =
    "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Reelfx";
// Relative to the data folder.
inline constexpr const char* kMimePackage = "mime/packages/halvane-vcdforge.xml";
inline constexpr const char* kAppIcon = "icons/hicolor/48x48/apps/halvane-vcdforge.png";

// The program's full path as a command word: in double quotes when it holds blanks.
std::string ProgramCommand(const std::string& program);

// Writes everything; the first failed write is the answer (the rest is still attempted).
// `program` is the absolute path of the vcdforge program.
platform::Result RegisterReelforge(const std::string& program, const std::string& dataHome,
                                   const std::string& configHome);
// Removes the settings of both hives, the two keys and the type, leaving a default of ".vcl" that
// another program took.
platform::Result UnregisterReelforge(const std::string& dataHome, const std::string& configHome);

// discforge's automation server is registered (its .service file exists).
bool IsDiscforgeInstalled();

}  // namespace vcdforge::app
