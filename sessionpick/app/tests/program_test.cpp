// The sessionpick program's registration switches, into temporary XDG folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/testing/test_env.h"
#include "sessionpick/core/registration.h"

namespace sessionpick {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// Both runs share one temporary data folder, so the second meets the files the first wrote.
TEST(SessionpickProgram, RegserverWritesTheMenuFilesAndUnregserverRemovesThem) {
  TempDir data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  std::string out;
  ASSERT_EQ(runTool({SESSIONPICK_PROGRAM, "/regserver"}, &out), 0) << out;
  const std::string entry = DesktopEntryPath(data.path().string());
  ASSERT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(std::filesystem::exists(ServiceMenuPath(data.path().string())));
  // The actions run the helper beside the program.
  const std::string helper = (std::filesystem::path(SESSIONPICK_PROGRAM).parent_path() / "shellmenu").string();
  const auto bytes = platform::testing::readFile(entry);
  // A substring search, so the rest of the entry may change freely; %f is the desktop-entry code
  // for one selected file.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Exec=" + helper + " 1 %f"), std::string::npos);

  // Upper case here, lower case above: the switch in capitals must work too. Both files were seen
  // to exist, so their absence below shows removal.
  ASSERT_EQ(runTool({SESSIONPICK_PROGRAM, "/UNREGSERVER"}, &out), 0) << out;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(std::filesystem::exists(ServiceMenuPath(data.path().string())));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace sessionpick
