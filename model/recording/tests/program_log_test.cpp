// The program's one disc-creation log, driven through the shell's port.
#include <gtest/gtest.h>

#include "model/recording/program_log.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// Drives the shared log through the preferences port and checks that settings reach the profile,
// that a line lands in the file with its newline while logging is on, and that it is refused once
// off.
class ProgramLogTest : public platform::testing::HomeFixture {};

TEST_F(ProgramLogTest, OneInstanceThatThePreferencesDrive) {
  CProgramDiscCreationLog& log = GetDiscCreationLog();
  EXPECT_EQ(&log, &GetDiscCreationLog());
  discforge::preferences::DiscCreationLogPort& port = log;
  log.SetTemporaryDirectory(home());
  const std::string path = port.MakePathAbsolute("run.log");
  EXPECT_EQ(path, (home() / "run.log").string());
  port.Enable(true);
  port.SetFileName(path);
  platform::Profile profile;
  EXPECT_EQ(profile.GetProfileString("DiscCreationPrefs", "logfileName"), path);
  EXPECT_EQ(profile.GetProfileInt("DiscCreationPrefs", "bUseLogfile", 0), 1);
  EXPECT_TRUE(log.WriteLine("Writing track 1", true));
  const auto bytes = platform::testing::readFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Writing track 1\n");
  port.Enable(false);
  EXPECT_FALSE(log.WriteLine("off", true));
  // The log object is shared by the whole process, so the file name is cleared to keep this test's
  // path from reaching later users.
  port.SetFileName("");
}

}  // namespace
}  // namespace recording
