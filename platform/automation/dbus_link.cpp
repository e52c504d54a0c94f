#include "platform/automation/dbus_link.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/core/atomic_file.h"
#include "platform/core/control_chars.h"
#include "platform/core/paths.h"
#include "platform/core/removal_log.h"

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

std::filesystem::path ServiceFolder() {
  // The desktop's data folder, as the XDG rules and the bus have it, whatever DISCFORGE_HOME says.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
    return std::filesystem::path(x) / "dbus-1" / "services";
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  if (home && *home)
    base = home;
  else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
    base = pw->pw_dir;
  else
    base = "/";
  return base / ".local" / "share" / "dbus-1" / "services";
}

namespace {

std::string ServiceExecLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // The bus splits Exec as the shell does (quotes and backslashes), after reading the value as a
  // desktop file's, where a backslash starts an escape: each one is written twice.
  auto quoted = [](const std::string& a) {
    std::string q;
    if (a.find_first_of(" \t'\"\\#") == std::string::npos && !a.empty()) {
      q = a;
    } else {
      q = "'";
      for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      q += "'";
    }
    std::string out;
    for (char c : q) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  std::string exec;
  if (const char* home = std::getenv("DISCFORGE_HOME"); home && *home)
    exec = "/usr/bin/env " + quoted("DISCFORGE_HOME=" + std::filesystem::absolute(home).string()) + " ";
  exec += quoted(program.string());
  for (const std::string& a : arguments) {
    exec += ' ';
    exec += quoted(a);
  }
  return exec;
}

}  // namespace

bool RegisterDBusService(const std::string& progId, const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  if (!program.is_absolute() || platform::hasControlCharacter(program.string())) return false;
  for (const std::string& a : arguments)
    if (platform::hasControlCharacter(a)) return false;
  const std::string name = DBusNameFromProgId(progId);
  std::error_code ec;
  std::filesystem::create_directories(ServiceFolder(), ec);
  if (ec) return false;
  if (const char* home = std::getenv("DISCFORGE_HOME"); home && platform::hasControlCharacter(home)) return false;
  const std::string text = "[D-BUS Service]\nName=" + name + "\nExec=" + ServiceExecLine(program, arguments) + "\n";
  const std::filesystem::path file = ServiceFolder() / (name + ".service");
  if (!platform::writeFileAtomically(file, text).isOk()) return false;
  (void)platform::RecordRemoval({name, program, false, {file}, {}, {}});
  return true;
}

void ReloadSessionBusServices() {
  // Only a bus that runs: with none named, libdbus would launch one for the X display (and leave
  // it running after this program).
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!(address && *address) &&
      !(runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec)))
    return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  (void)bus.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")),
      QDBus::Block, 10000);
}

bool UnregisterDBusService(const std::string& progId, std::vector<std::string>* kept) {
  const std::string name = DBusNameFromProgId(progId);
  const std::filesystem::path file = ServiceFolder() / (name + ".service");
  // A file the log does not list is ours when it names our service in the lines we write.
  const auto ours = [&] {
    std::ifstream in(file);
    std::string first, second;
    return std::getline(in, first) && std::getline(in, second) && first == "[D-BUS Service]" &&
           second == "Name=" + name;
  };
  return platform::RemoveWrittenFile(file, ours, kept).isOk();
}

}  // namespace platform::automation
