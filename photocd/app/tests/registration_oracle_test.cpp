// "/REGSERVER" and "/UNREGSERVER" of the program, judged by desktop-file-validate and xdg-mime.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "photocd/app/registration.h"

namespace photocd::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::runTool;

class PcdRegistrationOracle : public platform::testing::XdgHomeFixture {};

// Follows one registration through its life: the program registers itself, another program takes
// over the default, and the program unregisters. Outside tools are asked before and after, so the
// test sees what a desktop would see and not just which files were written.
TEST_F(PcdRegistrationOracle, TheDesktopKnowsTheLayoutTypeUntilUnregistered) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  REQUIRE_TOOL(xdgMime, "xdg-mime");
  REQUIRE_TOOL(updateMime, "update-mime-database");
  std::string out;
  // A layout named with the switch is not opened: the program registers and ends.
  ASSERT_EQ(runTool({PCDFORGE_PROGRAM, "/REGSERVER", "demo.pcl"}, &out), 0) << out;
  const fs::path entry = data.path() / "applications" / kDesktopFile;
  EXPECT_EQ(runTool({validate, entry.string()}, &out), 0) << out;
  // The validator can print hints and still exit with 0, so silence is asked for as well.
  EXPECT_EQ(out, "");
  const fs::path layout = home() / "x.pcl";
  // The MIME package declares a "*.pcl" glob and no content rule, so the name "x.pcl" decides the
  // type here, not these bytes.
  platform::testing::writeFile(layout, {0x99, 0x65, 0, 0});
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", layout.string()}, &out), 0) << out;
  EXPECT_EQ(out, std::string(kLayoutMimeType) + "\n");
  ASSERT_EQ(runTool({xdgMime, "query", "default", kLayoutMimeType}, &out), 0) << out;
  EXPECT_EQ(out, std::string(kDesktopFile) + "\n");
  EXPECT_TRUE(platform::RegistryKey(platform::Hive::localMachine, kExtensionKey).hasValue("ListIcon"));

  // Another program takes the type; unregistering leaves it its default.
  ASSERT_TRUE(common::writeRegistrationFile((data.path() / "applications/other-pcd.desktop").string(),
                                            "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %f\n"
                                            "MimeType=application/x-discforge-pcdlayout;\n"));
  ASSERT_TRUE(common::setMimeDefault(config.path().string(), {kLayoutMimeType}, "other-pcd.desktop"));
  ASSERT_EQ(runTool({PCDFORGE_PROGRAM, "/UNREGSERVER"}, &out), 0) << out;
  // The entry still held our marker, so removeOurs was allowed to delete it.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(platform::RegistryKey(platform::Hive::localMachine, kExtensionKey).exists());
  // dropMimeDefault was given our desktop file's name, so a default that names another file has to
  // survive.
  ASSERT_EQ(runTool({xdgMime, "query", "default", kLayoutMimeType}, &out), 0) << out;
  EXPECT_EQ(out, "other-pcd.desktop\n");
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", layout.string()}, &out), 0) << out;
  // The other program's entry claims the type but brings no glob. Once our package is gone and the
  // database rebuilt, nothing ties "*.pcl" to the type; what the tool answers instead is left
  // open.
  EXPECT_NE(out, std::string(kLayoutMimeType) + "\n");
}

}  // namespace
}  // namespace photocd::app
