// main() of the scenario tests that need a full file system: the program runs itself again in a
// user and mount namespace of its own (as root of that namespace), where a test may mount a small
// file system nobody else sees. Where no namespace can be had it runs as it is.
#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  constexpr const char* kInside = "E2E_DATADISC_UNSHARED";
  if (!platform::testing::listingTests(argc, argv) && !std::getenv(kInside)) {
    const std::string unshare = platform::testing::findTool("unshare");
    setenv(kInside, "1", 1);
    if (!unshare.empty() && platform::testing::runTool({unshare, "-Urm", "true"}) == 0) {
      // Tests mount only where this says the mounts are the program's own.
      setenv("E2E_DATADISC_PRIVATE_MOUNTS", "1", 1);
      std::vector<char*> args = {const_cast<char*>(unshare.c_str()), const_cast<char*>("-Urm"),
                                 const_cast<char*>("--")};
      const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
      args.push_back(const_cast<char*>(self.c_str()));
      for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
      args.push_back(nullptr);
      ::execv(unshare.c_str(), args.data());
    }
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
