#pragma once
// A discdup test program under a session bus of its own: the program runs itself again under
// dbus-run-session with a fresh configuration root (DISCFORGE_HOME, the bus's XDG_DATA_HOME below
// it), so the bus sees only the .service files the tests write. `serve` runs instead of the tests
// when the bus starts the program with "--serve" (the .service files name it so).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_values.h"

extern char** environ;

namespace discdup::app::testing {

inline constexpr const char* kBusRootVariable = "DISCDUP_BUS_TEST_ROOT";

inline std::filesystem::path busRoot() { return std::getenv(kBusRootVariable); }

// The bus reads its .service files again now (rather than when it next notices the folder).
inline void reloadServiceFiles() {
  QDBusMessage reload = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
  (void)platform::automation::CallAndWait(reload, 30000);
}

inline int RunTestsUnderSessionBus(int argc, char** argv, const std::function<int()>& serve) {
  namespace fs = std::filesystem;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  bool listing = false, serving = false;
  for (int i = 1; i < argc; ++i) {
    listing = listing || std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0;
    serving = serving || std::string(argv[i]) == "--serve";
  }
  if (serving) {
    QApplication app(argc, argv);
    return serve();
  }
  if (!listing && !std::getenv(kBusRootVariable)) {
    char pattern[] = "/tmp/discdup_bus_XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "tmp");
    setenv("DISCFORGE_HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv(kBusRootVariable, root.c_str(), 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 1;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, args.data(), environ) == 0 &&
        ::waitpid(pid, &status, 0) == pid)
      status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    else
      std::fprintf(stderr, "dbus-run-session could not be started\n");
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace discdup::app::testing
