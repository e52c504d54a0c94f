#pragma once
// Automation servers across processes: a program id names a D-Bus name on the session bus, and a
// .service file in the data folder lets the bus start the server on the first call.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::automation {

// "Discforge.Document.1" -> "Discforge.Document._1": elements that start with a digit get "_".
std::string DBusNameFromProgId(const std::string& progId);
// The object path and interface every server object uses.
inline constexpr const char* kObjectPath = "/";
std::string DBusInterfaceFromProgId(const std::string& progId);

// The folder a session bus reads the user's .service files from: $XDG_DATA_HOME/dbus-1/services,
// by default ~/.local/share/dbus-1/services, whatever DISCFORGE_HOME says.
std::filesystem::path ServiceFolder();
// Writes "<name>.service" naming the program to start (an absolute path) and its arguments;
// atomic. With DISCFORGE_HOME set the program is started with it, as the bus need not have it.
// False on error, and when the program or an argument holds a control character, which the
// file's lines cannot hold.
bool RegisterDBusService(const std::string& progId, const std::filesystem::path& program,
                         const std::vector<std::string>& arguments = {});
// Removes it again when it still is the file written (the removal log's rule); one changed since
// stays and is named in `kept` ("<path>: <why>"). False only when the removal failed.
bool UnregisterDBusService(const std::string& progId, std::vector<std::string>* kept = nullptr);
// Has a running session bus read its .service files again now, as it does not notice a folder
// made after it started. Nothing without a running bus (none is launched). Needs a Qt application
// object.
void ReloadSessionBusServices();

}  // namespace platform::automation
