#pragma once
// A discdup test program under a session bus of its own: the program runs itself again under
// dbus-run-session with a fresh configuration root (DISCFORGE_HOME, and a home of its own below it
// for the bus's .service files), so the bus sees only the .service files the tests write. `serve`
// runs instead of the tests when the bus starts the program with "--serve" (the .service files
// name it so).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "apps/discdup/app/discforge_link.h"
#include "apps/discdup/core/registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/automation/dbus_values.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"

namespace discdup::app::testing {

inline constexpr const char* kBusRootVariable = "DISCDUP_BUS_TEST_ROOT";

inline std::filesystem::path busRoot() { return std::getenv(kBusRootVariable); }

// The configuration root and the home the bus was started with, again after a fixture made fresh
// ones: the bus reads its .service files only in that home.
inline void useBusRoot() { platform::testing::useFreshRoot(busRoot()); }

// The bus reads its .service files again now (rather than when it next notices the folder).
inline void reloadServiceFiles() {
  QDBusMessage reload =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
  (void)platform::automation::CallAndWait(reload, 30000);
}

// What a copy across the bus needs installed: discforge registered (once per test program), the file
// systems an installation lists, this test program as the bus's discforge ("--serve") and the
// simulated drives.
inline void InstallServedDiscforge(const char* discforgeProgram) {
  static const bool registered = [discforgeProgram] {
    std::string out;
    const int status = platform::testing::runTool({discforgeProgram, "/REGSERVER"}, &out);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
  }();
  ASSERT_TRUE(registered);
  const platform::RegistryKey fileSystems(platform::Hive::localMachine,
                                          std::string(kProductKey) + "\\Installable File Systems");
  for (auto [key, dll, name] :
       {std::tuple{"ISO9660", "isogen", "ISO 9660"}, std::tuple{"Joliet", "joliet", "Joliet"}}) {
    ASSERT_TRUE(fileSystems.subKey(key).setString("DllName", dll));
    ASSERT_TRUE(fileSystems.subKey(key).setString("FileSystemName", name));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  ASSERT_TRUE(platform::automation::RegisterDBusService(kDiscforgeProgId, self, {"--serve"}));
  reloadServiceFiles();
  ASSERT_TRUE(scsi::seedDevices().isOk());
}

inline int RunTestsUnderSessionBus(int argc, char** argv, const std::function<int()>& serve) {
  namespace fs = std::filesystem;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool listing = platform::testing::listingTests(argc, argv);
  bool serving = false;
  for (int i = 1; i < argc; ++i) serving = serving || std::string(argv[i]) == "--serve";
  if (serving) {
    QApplication app(argc, argv);
    return serve();
  }
  if (!listing && !std::getenv(kBusRootVariable)) {
    char pattern[] = "/tmp/discdup_bus_XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    platform::testing::useFreshRoot(root);
    setenv(kBusRootVariable, root.c_str(), 1);
    int status = platform::testing::runOnOwnSessionBus(std::vector<std::string>(argv, argv + argc));
    if (status < 0) status = 1;
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace discdup::app::testing
