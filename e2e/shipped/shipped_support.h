// What the scenarios that drive the programs as they ship share: their fixture and their main().
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {

// A program started as a user starts it: its own process, this test's environment (display,
// runner, session bus, HOME); ended with SIGTERM when it is let go and still runs.
class Started {
 public:
  explicit Started(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Started() { end(); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  pid_t pid() const { return pid_; }
  // Whether it still runs; once it ended, waitEnd gives its wait status.
  bool running() {
    if (pid_ <= 0 || ended_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }
  // Waits up to `seconds` for the end: its wait status, or -1 while it still runs.
  int waitEnd(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ended_ ? status_ : -1;
  }
  void end() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    ended_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

// The dialog runner listening where the programs report their windows, and a folder of each
// test's own in the scratch home the bus's run names.
class ShippedTest : public ::testing::Test {
 protected:
  explicit ShippedTest(const char* homeVariable) : homeVariable_(homeVariable) {}
  static void SetUpTestSuite() {
    runner = std::make_unique<ui::testing::DialogRunner>(std::getenv(ui::testing::kDialogRunnerVariable));
  }
  static void TearDownTestSuite() { runner.reset(); }
  void SetUp() override {
    ASSERT_TRUE(runner->listening()) << runner->socket();
    work = std::filesystem::path(std::getenv(homeVariable_)) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(work);
  }

  inline static std::unique_ptr<ui::testing::DialogRunner> runner;
  std::filesystem::path work;

 private:
  const char* homeVariable_;
};

// The test program starts again under a session bus of its own (which starts discforge from its
// .service file) on an X server of its own, with the dialog runner's socket in a scratch folder;
// what the bus and the test start inherit both.
struct ShippedRun {
  const char* homeVariable;    // names the bus's scratch home to the test run under it
  const char* scratchName;     // the scratch folder's name in /tmp
  bool ownHome = false;        // HOME a fresh folder, so what the programs save there stays the test's
  bool windowManager = false;  // openbox frames, stacks and focuses the windows, as a desktop does
};

inline int ShippedMain(int argc, char** argv, const ShippedRun& run) {
  namespace fs = std::filesystem;
  using namespace discforge::automation::testing;
  if (NeedsSessionBus(argc, argv, run.homeVariable)) {
    std::string pattern = std::string("/tmp/") + run.scratchName + "_XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path place = pattern;
    int status = 1;
    {
      ui::testing::VirtualDisplay display(1280, 1024,
                                          run.windowManager ? ui::testing::VirtualDisplay::Manager::Openbox
                                                            : ui::testing::VirtualDisplay::Manager::None);
      if (display.display().empty()) {
        std::fprintf(stderr, "no display: %s\n", display.error().c_str());
      } else {
        ::setenv(ui::testing::kDialogRunnerVariable, (place / "dialogs.sock").c_str(), 1);
        if (run.ownHome) {
          fs::create_directories(place / "home");
          ::setenv("HOME", (place / "home").c_str(), 1);
        }
        status = RunUnderSessionBus(argc, argv, run.homeVariable, DISCFORGE_PROGRAM, "Discforge.Document.1", true);
      }
    }
    std::error_code ec;
    fs::remove_all(place, ec);
    return status;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace e2e::shipped
