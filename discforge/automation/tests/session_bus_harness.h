#pragma once
// A test program of discforge's document server runs itself again under a session bus of its own:
// /REGSERVER writes the .service file into a fresh configuration root, dbus-run-session runs the
// program with it, /UNREGSERVER takes the file away again. `homeVariable` tells the second run
// (and the server's clients) the root.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/dbus_link.h"
#include "platform/core/testing/test_env.h"

extern char** environ;

namespace discforge::automation::testing {

inline int RunUnderSessionBus(int argc, char** argv, const char* homeVariable, const char* program,
                              const std::string& progId) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/auto_dbus_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "tmp");
  setenv("DISCFORGE_HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  setenv(homeVariable, root.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 1;
  std::string out;
  const fs::path service =
      platform::automation::ServiceFolder() / (platform::automation::DBusNameFromProgId(progId) + ".service");
  if (platform::testing::runTool({program, "/REGSERVER"}, &out) != 0 || !fs::exists(service)) {
    std::fprintf(stderr, "/REGSERVER wrote no %s: %s\n", service.c_str(), out.c_str());
  } else {
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, args.data(), environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid)
      status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    else
      std::fprintf(stderr, "dbus-run-session could not be started\n");
    platform::testing::runTool({program, "/UNREGSERVER"}, &out);
    if (fs::exists(service)) {
      std::fprintf(stderr, "/UNREGSERVER left %s\n", service.c_str());
      status = 1;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}

}  // namespace discforge::automation::testing
