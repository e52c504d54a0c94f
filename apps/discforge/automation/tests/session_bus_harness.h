#pragma once
// A test program of discforge's document server runs itself again under a session bus of its own:
// /REGSERVER writes the .service file into a fresh configuration root, dbus-run-session runs the
// program with it, /UNREGSERVER takes the file away again. `homeVariable` tells the second run
// (and the server's clients) the root. A client's calls by name with their errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include <QCoreApplication>

#include "platform/automation/dbus_link.h"
#include "platform/automation/dispatch_driver.h"
#include "platform/core/testing/test_env.h"

namespace discforge::automation::testing {

// `onDisplay`: the bus's programs show their windows on the display DISPLAY names, not offscreen.
inline int RunUnderSessionBus(int argc, char** argv, const char* homeVariable, const char* program,
                              const std::string& progId, bool onDisplay = false) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/auto_dbus_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  platform::testing::useFreshRoot(root);
  setenv(homeVariable, root.c_str(), 1);
  int status = 1;
  std::string out;
  const fs::path service =
      platform::automation::ServiceFolder() / (platform::automation::DBusNameFromProgId(progId) + ".service");
  if (platform::testing::runTool({program, "/REGSERVER"}, &out) != 0 || !fs::exists(service)) {
    std::fprintf(stderr, "/REGSERVER wrote no %s: %s\n", service.c_str(), out.c_str());
  } else {
    if (onDisplay) unsetenv("QT_QPA_PLATFORM");
    status = platform::testing::runOnOwnSessionBus(std::vector<std::string>(argv, argv + argc));
    if (status < 0) status = 1;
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

// The run that must start the bus first: neither under one yet nor only listing the tests.
inline bool NeedsSessionBus(int argc, char** argv, const char* homeVariable) {
  return !platform::testing::listingTests(argc, argv) && !std::getenv(homeVariable);
}

// main() of a test program whose tests are clients, run in a Qt application of kind `App`
// (QApplication, offscreen, for tests that show windows).
template <class App = QCoreApplication>
int BusTestMain(int argc, char** argv, const char* homeVariable, const char* program, const std::string& progId) {
  if (NeedsSessionBus(argc, argv, homeVariable)) return RunUnderSessionBus(argc, argv, homeVariable, program, progId);
  if constexpr (!std::is_same_v<App, QCoreApplication>) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  App app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// A member by name; an automation error's code goes to `code` (0 on success), or fails the test
// when no place for it is given. `outputs` gets the by-reference outputs.
inline platform::automation::WireValue BusCall(platform::automation::CDispatchDriver& o, const char* name,
                                               const std::vector<platform::automation::WireValue>& args = {},
                                               std::int32_t* code = nullptr,
                                               std::uint16_t kind = platform::automation::DISPATCH_METHOD |
                                                                    platform::automation::DISPATCH_PROPERTYGET,
                                               std::vector<platform::automation::WireValue>* outputs = nullptr) {
  const platform::automation::DISPID id = o.GetIDOfName(name);
  EXPECT_NE(id, platform::automation::DISPID_UNKNOWN) << name;
  try {
    platform::automation::WireValue r = o.Invoke(id, kind, args, outputs);
    if (code) *code = 0;
    return r;
  } catch (const platform::automation::AutomationException& x) {
    if (!code) ADD_FAILURE() << name << ": " << x.code() << " " << x.description();
    if (code) *code = x.code();
  }
  return {};
}

// The error code of a call; -1 when something other than an automation error failed it.
inline std::int32_t BusError(platform::automation::CDispatchDriver& o, const char* name,
                             const std::vector<platform::automation::WireValue>& args = {},
                             std::uint16_t kind = platform::automation::DISPATCH_METHOD |
                                                  platform::automation::DISPATCH_PROPERTYGET) {
  std::int32_t code = -1;
  BusCall(o, name, args, &code, kind);
  return code;
}

}  // namespace discforge::automation::testing
