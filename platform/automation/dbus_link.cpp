#include "platform/automation/dbus_link.h"

#include <cctype>
#include <system_error>

#include "platform/core/atomic_file.h"
#include "platform/core/paths.h"
#include "platform/core/removal_log.h"
#include "platform/core/control_chars.h"

namespace platform::automation {

std::string DBusNameFromProgId(const std::string& progId) {
  std::string out;
  bool start = true;
  for (char c : progId) {
    if (start && std::isdigit(static_cast<unsigned char>(c))) out += '_';
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    out += allowed ? c : '_';
    start = c == '.';
  }
  return out;
}

std::string DBusInterfaceFromProgId(const std::string& progId) {
  // Interface names allow no "-".
  std::string out = DBusNameFromProgId(progId);
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

std::filesystem::path ServiceFolder() { return platform::dataRoot() / "dbus-1" / "services"; }

bool RegisterDBusService(const std::string& progId, const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  if (!program.is_absolute() || platform::hasControlCharacter(program.string())) return false;
  for (const std::string& a : arguments)
    if (platform::hasControlCharacter(a)) return false;
  const std::string name = DBusNameFromProgId(progId);
  std::error_code ec;
  std::filesystem::create_directories(ServiceFolder(), ec);
  if (ec) return false;
  // The bus splits Exec on spaces and takes quotes and backslashes as the shell does.
  auto quoted = [](const std::string& a) {
    if (a.find_first_of(" \t'\"\\") == std::string::npos && !a.empty()) return a;
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string exec = quoted(program.string());
  for (const std::string& a : arguments) {
    exec += ' ';
    exec += quoted(a);
  }
  const std::string text = "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n";
  const std::filesystem::path file = ServiceFolder() / (name + ".service");
  if (!platform::writeFileAtomically(file, text).isOk()) return false;
  (void)platform::RecordRemoval({name, program, false, {file}, {}, {}});
  return true;
}

bool UnregisterDBusService(const std::string& progId) {
  std::error_code ec;
  std::filesystem::remove(ServiceFolder() / (DBusNameFromProgId(progId) + ".service"), ec);
  return !ec;
}

}  // namespace platform::automation
