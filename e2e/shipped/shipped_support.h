// What the scenarios that drive the programs as they ship share: their fixture and their main().
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {

// discforge's document as a script names it, and the null object a method takes for "none".
inline constexpr const char* kDiscforgeProgId = "Discforge.Document.1";
inline const platform::automation::WireValue kNoObject =
    platform::automation::WireValue::Path(platform::automation::kNullObjectPath);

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

// The md5 sum of each of `files` as md5sum reads it, in their order.
inline std::vector<std::string> md5Sums(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> sums;
  // Many files to one md5sum: a tree of hundreds is read in one process, not hundreds.
  constexpr std::size_t kPerRun = 200;
  for (std::size_t from = 0; from < files.size(); from += kPerRun) {
    std::vector<std::string> argv = {"md5sum", "--"};
    for (std::size_t i = from; i < files.size() && i < from + kPerRun; ++i) argv.push_back(files[i].string());
    std::string out;
    EXPECT_EQ(platform::testing::runTool(argv, &out), 0) << out;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      // A name md5sum had to escape puts a backslash before the sum.
      const std::size_t sum = out[at] == '\\' ? at + 1 : at;
      if (end > sum + 32) sums.push_back(out.substr(sum, 32));
    }
  }
  EXPECT_EQ(sums.size(), files.size());
  return sums;
}

// The md5 sums of `files`, sorted: what they hold, whatever their names.
inline std::vector<std::string> contentSums(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> sums = md5Sums(files);
  std::sort(sums.begin(), sums.end());
  return sums;
}

inline std::string md5Of(const std::filesystem::path& file) {
  const std::vector<std::string> sums = contentSums(std::vector<std::filesystem::path>{file});
  return sums.empty() ? std::string() : sums[0];
}

// Every file below `root`, and their md5 sums, sorted: a tree's contents whatever its names. Links
// to folders are not followed; a link that leads nowhere is no file.
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::error_code ec;
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  return files;
}
inline std::vector<std::string> contentSums(const std::filesystem::path& root) { return contentSums(filesBelow(root)); }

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
        status = RunUnderSessionBus(argc, argv, run.homeVariable, DISCFORGE_PROGRAM, kDiscforgeProgId, true);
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
