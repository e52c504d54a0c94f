// The program's disc-creation log: its profile settings, the first write of a run, links at its
// path, the time stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/common/disc_creation_log.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace {

namespace fs = std::filesystem;
using common::CDiscCreationLog;
using platform::testing::readFile;
using platform::testing::writeFile;

std::string contents(const fs::path& p) {
  const auto bytes = readFile(p);
  return std::string(bytes.begin(), bytes.end());
}

class DiscCreationLogTest : public platform::testing::HomeFixture {
 protected:
  // Call this before constructing the log under test, so that the profile already holds the
  // values. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void settings(const std::string& name, int use) {
    platform::Profile profile;
    ASSERT_TRUE(profile.WriteProfileString("DiscCreationPrefs", "logfileName", name).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("DiscCreationPrefs", "bUseLogfile", use).isOk());
  }
  void SetUp() override {
    // The base fixture has to be set up before home() is used for the path.
    HomeFixture::SetUp();
    path_ = home() / "disc.log";
  }
  fs::path path_;
};

TEST_F(DiscCreationLogTest, SwitchedOffWritesNothingWhateverTheName) {
  // An absolute, a relative and an empty name, since the switch must win over each of them.
  for (const std::string& name : {path_.string(), std::string("relative.log"), std::string()}) {
    SCOPED_TRACE(name);
    settings(name, 0);
    // Written anew on each pass, so every name starts with an old log that could be lost.
    writeFile(path_, {'o', 'l', 'd', '\n'});
    CDiscCreationLog log(CDiscCreationLog::Settings::applicationProfile);
    EXPECT_FALSE(log.IsUsable());
    EXPECT_FALSE(log.WriteLine("line", true));
    log.WriteStamp("stamp");
    EXPECT_FALSE(log.Open());
    EXPECT_EQ(contents(path_), "old\n");  // not even deleted
  }
}

TEST_F(DiscCreationLogTest, FirstWriteOfARunDeletesThePreviousRunsLog) {
  settings(path_.string(), 1);
  // Stands for the log an earlier run left behind.
  writeFile(path_, {'o', 'l', 'd', '\n'});
  {
    // The inner scope ends the first run. Its two lines both remain, because only the first write
    // of an object deletes the old file.
    CDiscCreationLog run(CDiscCreationLog::Settings::applicationProfile);
    EXPECT_EQ(contents(path_), "old\n");  // nothing happens before first use
    EXPECT_TRUE(run.WriteLine("first", true));
    EXPECT_TRUE(run.WriteLine("second", true));
  }
  EXPECT_EQ(contents(path_), "first\nsecond\n");
  // A new object counts as a new run, so its first write removes both earlier lines.
  CDiscCreationLog next(CDiscCreationLog::Settings::applicationProfile);
  EXPECT_TRUE(next.WriteLine("third", true));
  EXPECT_EQ(contents(path_), "third\n");
}

TEST_F(DiscCreationLogTest, RelativeNameGoesBelowTheTemporaryFolder) {
  settings("sub/run.log", 1);
  CDiscCreationLog log(CDiscCreationLog::Settings::applicationProfile);
  // Makes the base folder known to the test. The relative name then resolves below it, an absolute
  // one is returned unchanged and an empty one stays empty.
  log.SetTemporaryDirectory(home());
  EXPECT_EQ(log.GetPath(), (home() / "sub" / "run.log").string());
  EXPECT_EQ(log.MakePathAbsolute("x.log"), (home() / "x.log").string());
  EXPECT_EQ(log.MakePathAbsolute("/abs/x.log"), "/abs/x.log");
  EXPECT_EQ(log.MakePathAbsolute(""), "");
}

TEST_F(DiscCreationLogTest, LinkAtTheLogPathIsLeftAlone) {
  const fs::path target = home() / "precious";
  writeFile(target, {'k', 'e', 'e', 'p'});
  // The log path now names a link to a file with known contents, so a write that followed the link
  // would show up in the target.
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  settings(path_.string(), 1);
  CDiscCreationLog log(CDiscCreationLog::Settings::applicationProfile);
  EXPECT_FALSE(log.WriteLine("through the link", true));
  // Resetting and stamping take the same path as the refused write, and neither may replace the
  // link or alter its target.
  log.Reset();
  log.WriteStamp("x");
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(contents(target), "keep");
  // A folder at the path is not removed either.
  fs::remove(path_);
  fs::create_directory(path_);
  log.Reset();
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(DiscCreationLogTest, StampWithAFixedClock) {
  settings(path_.string(), 1);
  CDiscCreationLog log(CDiscCreationLog::Settings::applicationProfile);
  // A fixed time makes the stamp text predictable. Years count from 1900 and months from 0, so 126
  // and 11 mean December 2026, and hour 13 prints as 01 PM.
  log.SetClock([] {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 5, t.tm_hour = 13, t.tm_min = 4, t.tm_sec = 9, t.tm_wday = 6;
    return t;
  });
  log.WriteStamp("Recorder: Simulated Recorder");
  // A null text writes the time line alone, which is why the expected contents end with a second
  // stamp.
  log.WriteStamp(nullptr);
  EXPECT_EQ(contents(path_),
            "01:04:09 PM,December 05, 2026\nRecorder: Simulated Recorder\n01:04:09 PM,December 05, 2026\n");
}

TEST_F(DiscCreationLogTest, SettersWriteTheProfileAndOpenStaysOpen) {
  CDiscCreationLog log(CDiscCreationLog::Settings::applicationProfile);
  // No settings() call comes first here: the setters themselves must put the switch and the name
  // into the profile.
  log.Enable(true);
  log.SetFileName(path_.string());
  platform::Profile profile;
  EXPECT_EQ(profile.GetProfileString("DiscCreationPrefs", "logfileName"), path_.string());
  EXPECT_EQ(profile.GetProfileInt("DiscCreationPrefs", "bUseLogfile", 0), 1);
  ASSERT_TRUE(log.Open());
  EXPECT_TRUE(log.WriteLine("a", true));
  // On a POSIX system an open file outlives its name, so the write of "b" succeeds although
  // nothing is left at the path.
  fs::remove(path_);  // an open log keeps writing into its file
  EXPECT_TRUE(log.WriteLine("b", true));
  // Reset creates a file at the path again, so "c" is its only line; "a" and "b" went with the
  // removed file.
  log.Reset();  // reopened empty
  EXPECT_TRUE(log.WriteLine("c", true));
  log.Close();
  EXPECT_EQ(contents(path_), "c\n");
  // The trace log of a driver leaves the profile alone.
  CDiscCreationLog trace;
  trace.SetFileName((home() / "other.log").string());
  EXPECT_EQ(profile.GetProfileString("DiscCreationPrefs", "logfileName"), path_.string());
}

}  // namespace
