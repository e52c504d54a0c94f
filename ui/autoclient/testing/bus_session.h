#pragma once
// Test support: programs run under a session bus of their own (dbus-run-session) whose data
// folder holds exactly the .service files a test names, so D-Bus activation starts only those
// servers. Header only; tests of the automation client and of the servers share it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/dbus_link.h"
#include "platform/core/testing/test_env.h"

namespace autoclient::testing {

struct ServiceFile {
  std::string progId;
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

inline ServiceFile MpegServerService() {
  return {"Clipserve.Document", std::filesystem::path(DISCFORGE_BINARY_DIR) / "bin" / "mpegserver", {}};
}
inline ServiceFile DiscforgeService() {
  return {"Discforge.Document.1", std::filesystem::path(DISCFORGE_BINARY_DIR) / "bin" / "discforge", {"-Automation"}};
}

// Points the configuration root and a fresh home at `root` and writes the services' files where
// the bus reads them.
inline bool PrepareRoot(const std::filesystem::path& root, const std::vector<ServiceFile>& services) {
  namespace fs = std::filesystem;
  std::error_code ec;
  platform::testing::useFreshRoot(root);
  setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
  fs::create_directories(platform::automation::ServiceFolder(), ec);
  for (const ServiceFile& s : services)
    if (!platform::automation::RegisterDBusService(s.progId, s.program, s.arguments)) return false;
  return true;
}

// Runs `command` under dbus-run-session; its exit status, or -1 when it could not be run.
inline int RunOnOwnBus(const std::vector<std::string>& command) {
  return platform::testing::runOnOwnSessionBus(command);
}

// The test program again, under its own bus in a fresh root; `homeVariable` tells the second run
// the root. The exit status of that run.
inline int RunTestsUnderSessionBus(int argc, char** argv, const char* homeVariable,
                                   const std::vector<ServiceFile>& services) {
  char pattern[] = "/tmp/bus_session_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path root = pattern;
  setenv(homeVariable, root.c_str(), 1);
  int status = 1;
  if (PrepareRoot(root, services))
    status = RunOnOwnBus(std::vector<std::string>(argv, argv + argc));
  else
    std::fprintf(stderr, "the .service files could not be written under %s\n", root.c_str());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status < 0 ? 1 : status;
}

inline bool ListingTests(int argc, char** argv) { return platform::testing::listingTests(argc, argv); }

}  // namespace autoclient::testing
