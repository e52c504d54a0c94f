// The sessionpick program's registration switches, into temporary XDG folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apps/sessionpick/core/registration.h"
#include "platform/core/testing/test_env.h"

namespace sessionpick {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

TEST(SessionpickProgram, RegserverWritesTheMenuFilesAndUnregserverRemovesThem) {
  TempDir data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  std::string out;
  // This switch is in lower case and the one for removal in upper case, so the run also covers
  // matching without regard to case.
  ASSERT_EQ(runTool({SESSIONPICK_PROGRAM, "/regserver"}, &out), 0) << out;
  const std::string entry = DesktopEntryPath(data.path().string());
  ASSERT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(std::filesystem::exists(ServiceMenuPath(data.path().string())));
  // The actions run the helper beside the program.
  const std::string helper = (std::filesystem::path(SESSIONPICK_PROGRAM).parent_path() / "shellmenu").string();
  const auto bytes = platform::testing::readFile(entry);
  // Verb 1 occurs only in the "Create Duplicate CD" action, as the entry's own Exec ends in verb
  // 0. The path is expected without quotes, so the build folder must not contain a space.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Exec=" + helper + " 1 %f"), std::string::npos);

  ASSERT_EQ(runTool({SESSIONPICK_PROGRAM, "/UNREGSERVER"}, &out), 0) << out;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(std::filesystem::exists(ServiceMenuPath(data.path().string())));
  ::unsetenv("XDG_DATA_HOME");
}

// Without a switch the program only shows its dialog: it is stopped once it has had time to start,
// and its data folder must still be empty.
TEST(SessionpickProgram, APlainStartRegistersNothing) {
  TempDir data, config;
  // This list is the child's whole environment and nothing is inherited. The offscreen platform
  // lets the dialog start without a display.
  std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
                                  "QT_QPA_PLATFORM=offscreen", "HOME=" + config.path().string()};
  std::vector<char*> envp;
  // The pointers refer to the strings inside env, so env must stay unchanged until the spawn. The
  // list must end in a null pointer.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = SESSIONPICK_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  bool ended = false;
  // The wait ends early only if the program exits by itself; a dialog that stays open takes the
  // full 20 seconds.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !ended && std::chrono::steady_clock::now() < end;) {
    // With WNOHANG, waitpid answers 0 while the child runs and its pid once it has been reaped.
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A reaped pid may be reused, so only a child still running is killed. Waiting for it afterwards
  // ensures it writes nothing more while the folders are checked.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(DesktopEntryPath(data.path().string())));
  EXPECT_FALSE(std::filesystem::exists(ServiceMenuPath(data.path().string())));
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

}  // namespace
}  // namespace sessionpick
