// "/REGSERVER" and "/UNREGSERVER": the registry's values, the desktop's files, a foreign default
// left alone, a failed write reported, and what the disc wizard reads and starts.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "apps/pcdforge/app/registration.h"
#include "apps/pcdforge/app/startup.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace photocd::app {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryKey;
using platform::RegValue;
using platform::testing::runTool;

// Registration called directly is given the two folders as arguments. The program run as a tool
// gets them from its environment, as the failed-write test shows when it changes XDG_DATA_HOME.
class PcdRegistration : public platform::testing::XdgHomeFixture {
 protected:
  std::string dataHome() const { return data.path().string(); }
  std::string configHome() const { return config.path().string(); }
};

TEST_F(PcdRegistration, WritesTheValuesDiscforgeReads) {
  // The space in the path makes the quoting visible: each of the three command lines below has to
  // keep the program's path in quotes. The program does not need to exist.
  const std::string program = "/opt/halvane tools/pcdforge";
  ASSERT_TRUE(RegisterPhotoforge(program, dataHome(), configHome()));
  const std::string icon = (data.path() / kAppIcon).string();
  // The whole list is compared, so an extra or a missing value fails the test just as a wrong one
  // does.
  const std::vector<RegValue> extension = {
      RegValue::string("AppName", "Halvane Photoforge"),
      RegValue::string("ListText", "Create a new Halvane Photo CD."),
      RegValue::string("LaunchText",
                       "Halvane Photoforge will help you to create a Halvane Photo CD from existing Photo CDs or PCD "
                       "image files."),
      RegValue::dword("GrossType", 0),
      RegValue::string("CmdLine", "\"/opt/halvane tools/pcdforge\" /WINDOW:%1,%2"),
      RegValue::string("ListIcon", icon + ",0"),
  };
  EXPECT_EQ(RegistryKey(Hive::localMachine, kExtensionKey).values(), extension);
  // The three ways of starting the program use different placeholders: %1,%2 for the window
  // position in CmdLine, %s here and %f in the desktop entry.
  EXPECT_EQ(RegistryKey(Hive::localMachine, kCommandLineKey).values(),
            std::vector<RegValue>{RegValue::string("PhotoforgeCmdLine", "\"/opt/halvane tools/pcdforge\" %s")});
  EXPECT_TRUE(fs::exists(icon));
  EXPECT_EQ(common::mimeDefault(configHome(), kLayoutMimeType), kDesktopFile);
  const std::string entry = common::readTextFile((data.path() / "applications" / kDesktopFile).string());
  EXPECT_NE(entry.find("Exec=\"/opt/halvane tools/pcdforge\" %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=application/x-discforge-pcdlayout;\n"), std::string::npos) << entry;
  // The weight of 40 is below the shared MIME database's default of 50, so another type for the
  // same file ending wins when the name alone decides.
  EXPECT_NE(common::readTextFile((data.path() / kMimePackage).string()).find("<glob pattern=\"*.pcl\" weight=\"40\"/>"),
            std::string::npos);
  // A relative path is refused.
  EXPECT_FALSE(RegisterPhotoforge("relative/pcdforge", dataHome(), configHome()));
}

TEST_F(PcdRegistration, TheWizardListsTheEntryAndItsCommandLineStartsANewLayout) {
  std::string out;
  // The switch is in lower case here and in capitals in a later test, and the program accepts
  // both.
  ASSERT_EQ(runTool({PCDFORGE_PROGRAM, "/regserver"}, &out), 0) << out;
  // What discforge's wizard asks of an entry: an icon it can load, a gross type of 0 to 2 and the
  // four texts.
  platform::RegKey extensions;
  ASSERT_TRUE(platform::RegKey::open(Hive::localMachine,
                                     "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions", extensions));
  std::vector<std::string> names;
  ASSERT_TRUE(extensions.subKeyNames(names));
  EXPECT_EQ(names, std::vector<std::string>{"Photfx"});
  const RegistryKey entry(Hive::localMachine, kExtensionKey);
  const std::string icon = entry.getString("ListIcon");
  // The number after the comma belongs to the registry's form of an icon and not to the file name,
  // so it is cut off before the picture is loaded.
  ASSERT_EQ(icon.substr(icon.size() - 2), ",0");
  EXPECT_FALSE(QImage(QString::fromStdString(icon.substr(0, icon.size() - 2))).isNull());
  EXPECT_EQ(entry.getString("ListText"), "Create a new Halvane Photo CD.");
  // The fallback of 99 lies outside the accepted range, so a missing value cannot pass as 0.
  EXPECT_EQ(entry.getDword("GrossType", 99), 0u);
  for (const char* name : {"AppName", "LaunchText"}) EXPECT_FALSE(entry.getString(name).empty()) << name;

  std::string cmd = entry.getString("CmdLine");
  // The program registers its resolved path, so links and relative parts are resolved here before
  // the two are compared.
  const std::string program = fs::canonical(PCDFORGE_PROGRAM).string();
  // What discforge's wizard starts: the placeholders replaced by its window's corner.
  cmd.replace(cmd.find("%1"), 2, "120");
  cmd.replace(cmd.find("%2"), 2, "80");
  // rfind() from position 0 tests whether the line starts with the quoted program and a blank.
  ASSERT_EQ(cmd.rfind(ProgramCommand(program) + " ", 0), 0u) << cmd;
  // The 1 skips the blank, which leaves "/WINDOW:120,80". That is a switch and not a file name, so
  // the program begins with a new layout.
  const CommandLine line = ParseCommandLine(cmd.substr(ProgramCommand(program).size() + 1));
  EXPECT_FALSE(line.regServer || line.unregServer);
  EXPECT_FALSE(line.file);  // File New
}

TEST_F(PcdRegistration, UnregisterRemovesOursAndLeavesAnotherProgramsType) {
  ASSERT_TRUE(RegisterPhotoforge("/usr/bin/pcdforge", dataHome(), configHome()));
  // Values one and two levels below the profile key make sure that whole trees are removed, for
  // the user and for the machine.
  ASSERT_TRUE(RegistryKey(Hive::currentUser, std::string(kProfileKey) + "\\Settings\\Deep").setDword("b", 1));
  ASSERT_TRUE(RegistryKey(Hive::localMachine, std::string(kProfileKey) + "\\Settings").setDword("b", 1));
  // A neighbour under the same parent key: only the program's own entry may go, not the list that
  // holds it.
  const std::string other = "Software\\Halvane Corp\\Halvane Discforge\\Disc Wizard Extensions\\Reelfx";
  ASSERT_TRUE(RegistryKey(Hive::localMachine, other).setString("ListText", "x"));
  // Another program takes over the layout type after registration. Unregistering must notice that
  // the default is no longer its own and leave it alone.
  ASSERT_TRUE(common::setMimeDefault(configHome(), {kLayoutMimeType}, "other.desktop"));
  const fs::path foreign = data.path() / "applications" / "other.desktop";
  ASSERT_TRUE(common::writeRegistrationFile(foreign.string(), "[Desktop Entry]\n"));

  ASSERT_TRUE(UnregisterPhotoforge(dataHome(), configHome()));
  for (auto [hive, key] : {std::pair{Hive::currentUser, kProfileKey},
                           {Hive::localMachine, kProfileKey},
                           {Hive::localMachine, kExtensionKey},
                           {Hive::localMachine, kCommandLineKey}})
    EXPECT_FALSE(RegistryKey(hive, key).exists()) << key;
  EXPECT_TRUE(RegistryKey(Hive::localMachine, other).exists());
  EXPECT_EQ(common::mimeDefault(configHome(), kLayoutMimeType), "other.desktop");
  EXPECT_TRUE(fs::exists(foreign));
  for (const char* rel : {kMimePackage, kAppIcon}) EXPECT_FALSE(fs::exists(data.path() / rel)) << rel;
  EXPECT_FALSE(fs::exists(data.path() / "applications" / kDesktopFile));
  // Unregistering a second time finds nothing to remove and still succeeds.
  EXPECT_TRUE(UnregisterPhotoforge(dataHome(), configHome()));
}

TEST_F(PcdRegistration, AFailedWriteGivesAnErrorAndANonZeroExitStatus) {
  // An ordinary file stands where a folder is needed, so nothing can be created below it. Unlike a
  // folder without write permission, this also stops a test run as root.
  const fs::path blocked = home() / "blocked";
  platform::testing::writeFile(blocked, {'x'});
  EXPECT_FALSE(RegisterPhotoforge("/usr/bin/pcdforge", blocked.string(), configHome()));
  // The program started below inherits this variable and meets the same obstacle.
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  std::string out;
  EXPECT_NE(runTool({PCDFORGE_PROGRAM, "/REGSERVER"}, &out), 0) << out;
  EXPECT_NE(out.find("registration failed"), std::string::npos) << out;
  // The registry value is present although the registration failed: a failure in the desktop's
  // files does not undo the registry part.
  EXPECT_TRUE(RegistryKey(Hive::localMachine, kExtensionKey).hasValue("CmdLine"));
}

TEST_F(PcdRegistration, WithoutDiscforgeTheProgramStopsWith130) {
  EXPECT_FALSE(IsDiscforgeInstalled());
  std::string out;
  // The exit status is 1; 130 is the number of the message, which the start-up check returns. The
  // offscreen platform lets the program get this far without a display.
  EXPECT_EQ(runTool({PCDFORGE_PROGRAM, "-platform", "offscreen", "/WINDOW:1,2"}, &out), 1);
  EXPECT_NE(out.find("cannot load because Discforge 2 is not registered"), std::string::npos) << out;
}

}  // namespace
}  // namespace photocd::app
