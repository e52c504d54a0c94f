/*
 * Checks what registering the program leaves behind in the registry, the desktop entry, the icon
 * and the file type's default, and that unregistering takes away just that. Most tests call the
 * functions directly with the fixture's data and configuration folders. Two also run the built
 * program as a separate process, to check its exit status and the text it prints. Keys and files
 * of another program are planted where a careless clean-up would hit them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/vcdforge/app/registration.h"
#include "apps/vcdforge/app/registry_helpers.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge::app {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryKey;
using platform::RegKey;
using platform::RegValue;
using platform::testing::runTool;

class Registration : public platform::testing::XdgHomeFixture {
 protected:
  std::string dataHome() const { return data.path().string(); }
  std::string configHome() const { return config.path().string(); }
};

TEST_F(Registration, RegistryHelpers) {
  RegKey key;
  ASSERT_TRUE(RegKey::create(Hive::localMachine, "Software\\T\\A\\B\\C", key));
  EXPECT_TRUE(SetRegistryDword(&key, "n", 7));
  EXPECT_TRUE(SetRegistryString(&key, "s", "text"));
  EXPECT_EQ(RegistryKey(Hive::localMachine, "Software\\T\\A\\B\\C").getString("s"), "text");
  // A null text deletes the value instead of storing an empty one, which is why repeating the call
  // below fails.
  EXPECT_TRUE(SetRegistryString(&key, "s", nullptr));
  EXPECT_FALSE(RegistryKey(Hive::localMachine, "Software\\T\\A\\B\\C").hasValue("s"));
  // Deleting a value that is not there fails; so does anything without a key.
  EXPECT_FALSE(SetRegistryString(&key, "s", nullptr));
  EXPECT_FALSE(SetRegistryString(nullptr, "s", "x"));
  EXPECT_FALSE(SetRegistryDword(nullptr, "n", 1));
  // This key object exists but was never opened, so a check of the pointer alone would not catch
  // it.
  RegKey closed;
  EXPECT_FALSE(SetRegistryDword(&closed, "n", 1));

  ASSERT_TRUE(RegistryKey(Hive::localMachine, "Software\\T\\Other").setDword("keep", 1));
  // A goes together with B and C beneath it, while its sibling Other stays. `key` was opened on C
  // and is not used after this.
  DeleteRegistryTree(Hive::localMachine, "Software\\T", "A");
  EXPECT_FALSE(RegistryKey(Hive::localMachine, "Software\\T\\A").exists());
  EXPECT_TRUE(RegistryKey(Hive::localMachine, "Software\\T\\Other").exists());
  // A missing key changes nothing.
  DeleteRegistryTree(Hive::localMachine, "Software\\T", "A");
  DeleteRegistryTree(Hive::localMachine, "Software\\Missing", "A");
  EXPECT_TRUE(RegistryKey(Hive::localMachine, "Software\\T\\Other").exists());
}

TEST_F(Registration, WritesTheValuesDiscforgeReads) {
  // The blank in the folder name makes the quotes necessary: without them each stored command line
  // would split after "/opt/halvane".
  const std::string program = "/opt/halvane tools/vcdforge";
  ASSERT_TRUE(RegisterReelforge(program, dataHome(), configHome()));
  const std::string icon = (data.path() / kAppIcon).string();
  const std::vector<RegValue> extension = {
      RegValue::string("AppName", "Halvane Reelforge"),
      RegValue::string("ListText", "Create a new Video CD."),
      RegValue::string("LaunchText",
                       "Halvane Reelforge will help you to create a Video CD from AVI files, MPEG multimedia files, "
                       "BMP image files, or existing Video CD data files."),
      RegValue::dword("GrossType", 0),
      RegValue::string("CmdLine", "\"/opt/halvane tools/vcdforge\" /WINDOW:%1,%2"),
      RegValue::string("ListIcon", icon + ",0"),
  };
  // The lists are compared whole, so a value that is missing, added or out of order fails the
  // test.
  EXPECT_EQ(RegistryKey(Hive::localMachine, kExtensionKey).values(), extension);
  EXPECT_EQ(RegistryKey(Hive::localMachine, kCommandLineKey).values(),
            std::vector<RegValue>{RegValue::string("ReelforgeCmdLine", "\"/opt/halvane tools/vcdforge\" %s")});
  EXPECT_TRUE(fs::exists(icon));
  EXPECT_EQ(common::mimeDefault(configHome(), kLayoutMimeType), kDesktopFile);
  const std::string entry = common::readTextFile((data.path() / "applications" / kDesktopFile).string());
  // The search text includes the line's end, so nothing may follow %f on the Exec line.
  EXPECT_NE(entry.find("Exec=\"/opt/halvane tools/vcdforge\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(common::readTextFile((data.path() / kMimePackage).string()).find("<glob pattern=\"*.vcl\" weight=\"40\"/>"),
            std::string::npos);
  // A relative program path is refused.
  EXPECT_FALSE(RegisterReelforge("relative/vcdforge", dataHome(), configHome()));
}

TEST_F(Registration, UnregisterRemovesOursAndLeavesAnotherProgramsType) {
  ASSERT_TRUE(RegisterReelforge("/usr/bin/vcdforge", dataHome(), configHome()));
  // A key two levels down makes sure that whole trees are removed, and the next line does the same
  // for the other hive.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, std::string(kProfileKey) + "\\Wizard\\Deep").setDword("b", 1));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, std::string(kProfileKey) + "\\Settings").setDword("b", 1));
  ASSERT_TRUE(
      RegistryKey(Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Other")
          .setString("ListText", "x"));
  // The default passes to another program after registration, so unregistering has to look at who
  // holds it and may clear only its own.
  ASSERT_TRUE(common::setMimeDefault(configHome(), {kLayoutMimeType}, "other.desktop"));
  const fs::path foreign = data.path() / "applications" / "other.desktop";
  ASSERT_TRUE(common::writeRegistrationFile(foreign.string(), "[Desktop Entry]\n"));

  ASSERT_TRUE(UnregisterReelforge(dataHome(), configHome()));
  // The profile key is checked in both hives, since values were planted in each.
  for (auto [hive, key] : {std::pair{Hive::currentUser, kProfileKey},
                           {Hive::localMachine, kProfileKey},
                           {Hive::localMachine, kExtensionKey},
                           {Hive::localMachine, kCommandLineKey}})
    EXPECT_FALSE(RegistryKey(hive, key).exists()) << key;
  EXPECT_TRUE(
      RegistryKey(Hive::localMachine, "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Other")
          .exists());
  EXPECT_EQ(common::mimeDefault(configHome(), kLayoutMimeType), "other.desktop");
  EXPECT_TRUE(fs::exists(foreign));
  for (const char* rel : {kMimePackage, kAppIcon}) EXPECT_FALSE(fs::exists(data.path() / rel)) << rel;
  EXPECT_FALSE(fs::exists(data.path() / "applications" / kDesktopFile));
  // Nothing registered: harmless.
  EXPECT_TRUE(UnregisterReelforge(dataHome(), configHome()));
}

TEST_F(Registration, AFailedWriteGivesAnErrorAndANonZeroExitStatus) {
  // The data folder is a file: nothing can be written under it.
  const fs::path blocked = home() / "blocked";
  // A regular file can have no entries beneath it, so the write fails whichever user runs the
  // test.
  platform::testing::writeFile(blocked, {'x'});
  EXPECT_FALSE(RegisterReelforge("/usr/bin/vcdforge", blocked.string(), configHome()));
  // The program is a separate process and finds its folders from the environment it inherits; the
  // 1 replaces a value that is already set.
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  std::string out;
  EXPECT_NE(runTool({VCDFORGE_PROGRAM, "/REGSERVER"}, &out), 0) << out;
  EXPECT_NE(out.find("registration failed"), std::string::npos) << out;
  // The registry's values were still written.
  EXPECT_TRUE(RegistryKey(Hive::localMachine, kExtensionKey).hasValue("CmdLine"));
}

TEST_F(Registration, DiscforgeIsInstalledWhenItsAutomationServerIs) {
  EXPECT_FALSE(IsDiscforgeInstalled());
  // Nothing has registered Discforge in this test's home, so the program gives up at start-up with
  // status 1 and prints the reason.
  std::string out;
  EXPECT_EQ(runTool({VCDFORGE_PROGRAM}, &out), 1);
  EXPECT_NE(out.find("cannot load because Discforge is not registered with the session bus.  Please run "
                     "\"discforge /REGSERVER\""),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace vcdforge::app
