#pragma once
// "/REGSERVER" and "/UNREGSERVER": the layout type ".pcl" the desktop's way (a shared-mime-info
// package, a .desktop entry made the type's default, an icon), the command-line value discforge
// starts the program with, and the disc wizard's "Photfx" extension entry. Any thread; one
// registration at a time.
#include <string>

#include "platform/core/result.h"

namespace photocd::app {

inline constexpr const char* kLayoutMimeType = "application/x-discforge-pcdlayout";
inline constexpr const char* kDesktopFile = "halvane-pcdforge.desktop";
inline constexpr const char* kProfileKey = "Software\\Halvane Corp\\Halvane Photoforge";
inline constexpr const char* kCommandLineKey = "Software\\Halvane Corp\\Halvane Discforge\\Halvane Photoforge";
inline constexpr const char* kExtensionKey =
    "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Photfx";
// Relative to the data folder.
inline constexpr const char* kMimePackage = "mime/packages/halvane-pcdforge.xml";
inline constexpr const char* kAppIcon = "icons/hicolor/48x48/apps/halvane-pcdforge.png";

// The program's full path as a command word: in double quotes when it holds blanks.
std::string ProgramCommand(const std::string& program);

// Writes everything; the first failed write is the answer (the rest is still attempted).
// `program` is the absolute path of the pcdforge program.
platform::Result RegisterPhotoforge(const std::string& program, const std::string& dataHome,
                                    const std::string& configHome);
// Removes the profile of both hives, the two keys and the type, leaving a default of ".pcl" that
// another program took.
platform::Result UnregisterPhotoforge(const std::string& dataHome, const std::string& configHome);

// discforge's automation server is registered (its .service file exists).
bool IsDiscforgeInstalled();

}  // namespace photocd::app
