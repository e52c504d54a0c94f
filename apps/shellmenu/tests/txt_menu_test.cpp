// The menu a path gets and what its entries start: a stand-in program records the arguments it
// was started with, so a `DiscCmdLine` holding shell syntax shows it reaches no shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/shellmenu/txt_menu.h"
#include "platform/core/process.h"
#include "platform/core/testing/test_env.h"

namespace shellmenu {
namespace {

using platform::testing::TempDir;

// Connects CTxtMenu to the real DriveOfPath and runProcess over a fixed drive list, with a script
// as the program to start. `started` notes the argument vectors handed over; the script's file
// shows what arrived in the process.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes each argument on a line of its own.
    std::ofstream(standIn) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  }
  // The callbacks hold `this`, so a menu built from them must not outlive the fixture. A nullopt
  // argument plays the part of an unregistered `DiscCmdLine`.
  MenuServices services(std::optional<std::string> discCmdLine) {
    MenuServices s;
    s.driveOf = [this](const std::string& p) { return DriveOfPath(p, drives); };
    s.discCmdLine = [discCmdLine] { return discCmdLine; };
    s.start = [this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      platform::ProcessOptions o;
      o.argv = argv;
      // A shell acting on "touch X" would create X in this folder, where the test looks for it.
      o.workingDirectory = tmp.path();
      platform::ProcessOutcome out;
      return platform::runProcess(o, out);
    };
    s.sessionpick = standIn.string();
    return s;
  }
  std::string recorded() {
    // The script's ">" empties the file at each run, so this is the last start's arguments; with
    // no run yet the result is "".
    std::ifstream in(standIn.string() + ".args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared before `standIn`, whose initializer uses it.
  TempDir tmp;
  std::filesystem::path standIn = tmp / "stand-in";
  // The second drive's empty mount point must not match a path; that drive is found by name alone.
  std::vector<KnownDrive> drives{{"sim:CD-ROM", "/media/sim/DISC"}, {"/dev/sr0", ""}};
  std::vector<std::vector<std::string>> started;
};

TEST_F(MenuTest, EntriesByPath) {
  const struct {
    const char* path;
    bool withDuplication;
    std::vector<std::string> entries;
  } cases[] = {
      {"/home/user/Documents", true, {}},
      {"/media/sim/DISC", false, {"Sele&ct Session"}},
      {"/media/sim/DISC/", true, {"Sele&ct Session", "&Create Duplicate CD"}},
      {"sim:CD-ROM", true, {"Sele&ct Session", "&Create Duplicate CD"}},
      {"/dev/sr0", false, {"Sele&ct Session"}},
      {"/media/sim/DISC/sub", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A trailing slash still finds the mount point, but "/media/sim/DISC/sub" is neither a mount
    // point nor a drive name and gets nothing.
    CTxtMenu menu(services(c.withDuplication ? std::optional<std::string>("/opt/discdup %s") : std::nullopt));
    ASSERT_EQ(menu.Initialize({c.path}), S_OK);
    std::vector<std::string> entries;
    EXPECT_EQ(menu.QueryContextMenu(entries), static_cast<int>(c.entries.size()));
    EXPECT_EQ(entries, c.entries);
    // A path with no entries runs nothing whichever verb comes.
    if (c.entries.empty()) {
      EXPECT_EQ(menu.InvokeCommand(0), S_OK);
      EXPECT_EQ(menu.InvokeCommand(1), S_OK);
      EXPECT_TRUE(started.empty());
    }
  }
}

TEST_F(MenuTest, InitializeTakesExactlyOnePath) {
  CTxtMenu menu(services(std::nullopt));
  EXPECT_EQ(menu.Initialize({}), E_FAIL);
  EXPECT_EQ(menu.Initialize({"sim:CD-ROM", "/dev/sr0"}), E_FAIL);
  EXPECT_EQ(menu.Initialize({"sim:CD-ROM"}), S_OK);
}

TEST_F(MenuTest, VerbsStartTheirProgramsWithTheDriveAsOneArgument) {
  // The value holds shell syntax and an argument that only contains "%s".
  const std::string value = "\"" + standIn.string() + "\" --from %s \"%n; touch X\" x%sy";
  // Splits into five arguments: after the program come "--from", the drive, "%n; touch X" as one,
  // and "x%sy" untouched because it is not exactly "%s".
  CTxtMenu menu(services(value));
  ASSERT_EQ(menu.Initialize({"/media/sim/DISC"}), S_OK);
  std::vector<std::string> entries;
  ASSERT_EQ(menu.QueryContextMenu(entries), 2);

  EXPECT_EQ(menu.InvokeCommand(1), S_OK);
  EXPECT_EQ(recorded(), "--from\nsim:CD-ROM\n%n; touch X\nx%sy\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "X"));

  EXPECT_EQ(menu.InvokeCommand(0), S_OK);
  EXPECT_EQ(recorded(), "sim:CD-ROM\n");
  EXPECT_EQ(menu.InvokeCommand(2), S_OK);
  EXPECT_EQ(menu.InvokeCommand(3), E_INVALIDARG);
  // Verb 2 is accepted without starting anything and 3 is refused, so the two starts are those of
  // verbs 1 and 0.
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace
}  // namespace shellmenu
