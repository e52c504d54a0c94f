// The AutoRun switch against the desktop's own settings: gsettings over dconf on a session bus of
// this program's own, in a fresh home. What the switch did is read back with gsettings.
#include "model/recording/cdrom_autorun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
constexpr const char* kRootVariable = "CDROM_AUTORUN_TEST_ROOT";

// "true" or "false" as gsettings reads the key now; "" when it cannot.
std::string autorunNever() {
  std::string out;
  if (pt::runTool({"gsettings", "get", "org.gnome.desktop.media-handling", "autorun-never"}, &out) != 0) return "";
  return out.substr(0, out.find('\n'));
}
void setAutorunNever(const char* value) {
  ASSERT_EQ(pt::runTool({"gsettings", "set", "org.gnome.desktop.media-handling", "autorun-never", value}), 0);
  ASSERT_EQ(autorunNever(), value);
}
bool noted() { return platform::Profile().section("Settings").hasValue("resetAutorunState"); }

class CdromAutorun : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL(gsettings, "gsettings");
    ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    setAutorunNever("false");  // the desktop's default: discs are opened
    (void)platform::Profile().DeleteProfileSection("Settings");
  }
  void TearDown() override { EXPECT_FALSE(CdromAutorunSwitchedOff()); }
};

TEST_F(CdromAutorun, OffForTheRecordingWithANoteThenBackOn) {
  DisableCdromAutorun();
  EXPECT_EQ(autorunNever(), "true");
  EXPECT_TRUE(CdromAutorunSwitchedOff());
  EXPECT_EQ(platform::Profile().GetProfileString("Settings", "resetAutorunState"), "Yes");
  DisableCdromAutorun();  // a second check inside the same recording changes nothing
  RestoreCdromAutorun();
  EXPECT_EQ(autorunNever(), "false");
  EXPECT_FALSE(noted());
  RestoreCdromAutorun();  // restored once only
  EXPECT_EQ(autorunNever(), "false");
}

// The preference turned off while a recording holds AutoRun off: what the run switched off is
// still put back, and the note goes with it.
TEST_F(CdromAutorun, ARunRestoresWhatItSwitchedEvenWhenThePreferenceChangedMeanwhile) {
  DisableCdromAutorun();
  ASSERT_EQ(autorunNever(), "true");
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Settings", "bDisableCdromAutorun", 0));
  RestoreCdromAutorun();
  EXPECT_EQ(autorunNever(), "false");
  EXPECT_FALSE(noted());
}

TEST_F(CdromAutorun, WhatTheUserChoseStaysAsItIs) {
  {
    SCOPED_TRACE("AutoRun already off on the desktop");
    setAutorunNever("true");
    DisableCdromAutorun();
    EXPECT_FALSE(noted());
    RestoreCdromAutorun();
    EXPECT_EQ(autorunNever(), "true");
  }
  {
    SCOPED_TRACE("the profile keeps AutoRun on");
    setAutorunNever("false");
    ASSERT_TRUE(platform::Profile().WriteProfileInt("Settings", "bDisableCdromAutorun", 0));
    DisableCdromAutorun();
    EXPECT_EQ(autorunNever(), "false");
    EXPECT_FALSE(noted());
  }
}

// A run that ends while AutoRun is off (killed before it restores) leaves the note; the next
// start switches AutoRun back on and removes it.
TEST_F(CdromAutorun, ARunThatDiesWithAutorunOffHasItRestoredAtTheNextStart) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DisableCdromAutorun();
    ::_exit(CdromAutorunSwitchedOff() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(autorunNever(), "true");
  EXPECT_TRUE(noted());

  RestoreCdromAutorunAtStart();
  EXPECT_EQ(autorunNever(), "false");
  EXPECT_FALSE(noted());
  RestoreCdromAutorun();  // nothing of this run's own to restore
  EXPECT_EQ(autorunNever(), "false");
}

// A desktop without the setting (no schema installed): no switch, no note.
TEST_F(CdromAutorun, ADesktopWithoutTheSettingHasNoSwitch) {
  const fs::path empty = fs::temp_directory_path() / "no-schemas";
  fs::create_directories(empty);
  setenv("XDG_DATA_DIRS", empty.c_str(), 1);
  const std::string seen = autorunNever();
  DisableCdromAutorun();
  const bool off = CdromAutorunSwitchedOff();
  RestoreCdromAutorun();
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(seen, "");
  EXPECT_FALSE(off);
  EXPECT_FALSE(noted());
  EXPECT_EQ(autorunNever(), "false");
}

// A settings service that keeps another home's settings (a program run with HOME changed under
// the user's own session) takes the write where this program cannot read it back: the switch
// counts as not made, and what it wrote is put back.
TEST_F(CdromAutorun, AWriteThatDoesNotReadBackIsPutBack) {
  const fs::path elsewhere = fs::temp_directory_path() / "other-home";
  fs::create_directories(elsewhere);
  const std::string home = std::getenv("HOME");
  setenv("HOME", elsewhere.c_str(), 1);
  DisableCdromAutorun();
  const bool off = CdromAutorunSwitchedOff();
  setenv("HOME", home.c_str(), 1);
  EXPECT_FALSE(off);
  EXPECT_FALSE(noted());
  EXPECT_EQ(autorunNever(), "false") << "the service's own setting as it was";
}

}  // namespace
}  // namespace recording

// Runs itself again in a fresh home under a session bus of its own, where dconf keeps the settings.
int main(int argc, char** argv) {
  using recording::kRootVariable;
  if (!platform::testing::listingTests(argc, argv) && !std::getenv(kRootVariable)) {
    char pattern[] = "/tmp/cdrom_autorun_XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    platform::testing::useFreshRoot(pattern);
    setenv(kRootVariable, pattern, 1);
    int status = platform::testing::runOnOwnSessionBus(std::vector<std::string>(argv, argv + argc));
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return status < 0 ? 1 : status;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
