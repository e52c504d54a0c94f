// The helper program as the file manager's menu files run it, over the installation's drive list
// (a simulated CD-ROM drive whose disc's files stand in a folder) and discdup's `DiscCmdLine`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"

namespace shellmenu {
namespace {

using platform::testing::runTool;

class HelperProgram : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    mounted = home() / "disc";
    standIn = home() / "stand-in";
    ASSERT_TRUE(scsi::seedDevices().isOk());
    platform::RegKey cd;
    ASSERT_TRUE(platform::RegKey::open(platform::Hive::localMachine, std::string(scsi::kDevicesKey) + "\\CD-ROM", cd));
    std::filesystem::create_directories(mounted);
    ASSERT_TRUE(cd.setString("mountFolder", mounted.string()));
    std::ofstream(standIn) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
  }
  std::string helper(const std::vector<std::string>& args, int* status = nullptr) {
    std::vector<std::string> argv{SHELLMENU_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const int s = runTool(argv, &out);
    if (status) *status = s;
    return out;
  }
  std::string recorded() {
    std::ifstream in(standIn.string() + ".args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path mounted, standIn;
};

TEST_F(HelperProgram, EntriesAndTheDuplicationCommandByPath) {
  EXPECT_EQ(helper({"--list", home().string()}), "");
  EXPECT_EQ(helper({"--list", mounted.string()}), "Select Session\n");
  EXPECT_EQ(helper({"--list", "sim:CD-ROM"}), "Select Session\n");

  platform::RegKey key;
  ASSERT_TRUE(platform::RegKey::create(platform::Hive::localMachine,
                                       "Software\\Halvane Corp\\Halvane Discforge\\Duplication Wizard", key));
  ASSERT_TRUE(key.setString("DiscCmdLine", standIn.string() + " %s \"%n; touch X\""));
  EXPECT_EQ(helper({"--list", mounted.string()}), "Select Session\nCreate Duplicate CD\n");

  int status = -1;
  helper({"1", home().string()}, &status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::filesystem::exists(standIn.string() + ".args"));
  helper({"1", mounted.string()}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(recorded(), "sim:CD-ROM\n%n; touch X\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "X"));
  helper({"3", mounted.string()}, &status);
  EXPECT_NE(status, 0);
}

// A copy of the helper in a folder of its own (beside the libraries, as in an installed tree) looks
// for sessionpick beside it: missing, or there but not a program, "Sele&ct Session" fails and says why.
TEST_F(HelperProgram, SelectSessionFailsWhenSessionpickCannotStart) {
  const std::filesystem::path alone = home() / "alone" / "bin";
  std::filesystem::create_directories(alone);
  std::filesystem::create_directory_symlink(
      std::filesystem::path(SHELLMENU_PROGRAM).parent_path().parent_path() / "lib", alone.parent_path() / "lib");
  const std::filesystem::path copy = alone / "shellmenu";
  std::filesystem::copy_file(SHELLMENU_PROGRAM, copy);
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "not a program" : "missing");
    if (present) std::ofstream(alone / "sessionpick") << "not a program\n";
    std::string out;
    const int status = runTool({copy.string(), "0", mounted.string()}, &out);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("cannot start " + (alone / "sessionpick").string()), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace shellmenu
