// shellmenu's file-manager entries judged by desktop-file-validate and python3's configparser.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/sessionpick/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/testing/test_env.h"

namespace sessionpick {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

TEST(ShellMenuRegistration, EntriesPassTheToolsAndUnregisterRemovesOnlyThem) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  REQUIRE_TOOL(python, "python3");
  TempDir data;
  // The space in "bin dir" forces quotes in Exec. Nothing exists at this path, and registering
  // does not need it to.
  const std::string helper = (data.path() / "bin dir" / "shellmenu").string();
  const std::string foreign = (data.path() / "applications" / "other.desktop").string();
  // Another program's entry in the same folder, without the mark, which must outlast the removal.
  ASSERT_TRUE(common::writeRegistrationFile(foreign, "[Desktop Entry]\nType=Application\nName=O\nExec=o\n"));
  ASSERT_TRUE(RegisterShellMenu(helper, data.path().string()));

  std::string out;
  EXPECT_EQ(runTool({validate, DesktopEntryPath(data.path().string())}, &out), 0) << out;
  // Strict mode refuses repeated groups and keys, interpolation is off because of the % in "%f",
  // and optionxform keeps the case of keys, so a key in the wrong case is not found. Stripping the
  // final semicolon avoids an empty action name.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,strict=True)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for a in c['Desktop Entry']['Actions'].strip(';').split(';'):\n"
      "  print(c['Desktop Action '+a]['Name']+'|'+c['Desktop Action '+a]['Exec'])\n"
      "print(c['Desktop Entry']['MimeType'])\n";
  ASSERT_EQ(runTool({python, "-c", script, ServiceMenuPath(data.path().string())}, &out), 0) << out;
  const std::string quoted = "\"" + helper + "\"";
  EXPECT_EQ(out, "Select Session|" + quoted + " 0 %f\nCreate Duplicate CD|" + quoted +
                     " 1 %f\ninode/directory;inode/blockdevice;\n");

  // A file of the same name that sessionpick did not write stays.
  const std::string stranger = ServiceMenuPath(data.path().string());
  ASSERT_TRUE(UnregisterShellMenu(data.path().string()));
  EXPECT_FALSE(std::filesystem::exists(DesktopEntryPath(data.path().string())));
  EXPECT_FALSE(std::filesystem::exists(stranger));
  EXPECT_TRUE(std::filesystem::exists(foreign));
  // The file has sessionpick's own name and folder but not its mark, so only the content can tell
  // it apart.
  ASSERT_TRUE(common::writeRegistrationFile(stranger, "[Desktop Entry]\nType=Service\n"));
  // Keeping the unmarked file is no failure, nor is the absence of the desktop entry removed by
  // the first call: the answer is still success.
  ASSERT_TRUE(UnregisterShellMenu(data.path().string()));
  EXPECT_TRUE(std::filesystem::exists(stranger));
}

}  // namespace
}  // namespace sessionpick
