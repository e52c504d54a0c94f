#pragma once
// A layout program's "/REGSERVER" and "/UNREGSERVER" (layoutreg::RegisterLayoutProgram), judged by
// desktop-file-validate and xdg-mime: the desktop knows the layout type and its default program
// until the program unregisters, which leaves another program's default alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace layoutreg::testing {

struct LayoutRegistration {
  std::string program;    // the program's path
  std::string extension;  // the layout's, with its dot
  std::string mimeType, desktopFile, extensionKey;
  std::vector<std::uint8_t> header;  // a layout file's first bytes, as its format begins
};

class LayoutRegistrationOracle : public platform::testing::XdgHomeFixture {
 protected:
  void judgeRegistration(const LayoutRegistration& r) {
    namespace fs = std::filesystem;
    using platform::testing::runTool;
    REQUIRE_TOOL(validate, "desktop-file-validate");
    REQUIRE_TOOL(xdgMime, "xdg-mime");
    REQUIRE_TOOL(updateMime, "update-mime-database");
    std::string out;
    // A layout named with the switch is not opened: the program registers and ends.
    ASSERT_EQ(runTool({r.program, "/REGSERVER", "demo" + r.extension}, &out), 0) << out;
    const fs::path entry = data.path() / "applications" / r.desktopFile;
    EXPECT_EQ(runTool({validate, entry.string()}, &out), 0) << out;
    EXPECT_EQ(out, "");
    const fs::path layout = home() / ("x" + r.extension);
    platform::testing::writeFile(layout, r.header);
    ASSERT_EQ(runTool({xdgMime, "query", "filetype", layout.string()}, &out), 0) << out;
    EXPECT_EQ(out, r.mimeType + "\n");
    ASSERT_EQ(runTool({xdgMime, "query", "default", r.mimeType}, &out), 0) << out;
    EXPECT_EQ(out, r.desktopFile + "\n");
    EXPECT_TRUE(platform::RegistryKey(platform::Hive::localMachine, r.extensionKey).hasValue("ListIcon"));

    // Another program takes the type; unregistering leaves it its default.
    const std::string other = "other-layout.desktop";
    ASSERT_TRUE(common::writeRegistrationFile((data.path() / "applications" / other).string(),
                                              "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %f\n"
                                              "MimeType=" +
                                                  r.mimeType + ";\n"));
    ASSERT_TRUE(common::setMimeDefault(config.path().string(), {r.mimeType}, other));
    ASSERT_EQ(runTool({r.program, "/UNREGSERVER"}, &out), 0) << out;
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(platform::RegistryKey(platform::Hive::localMachine, r.extensionKey).exists());
    ASSERT_EQ(runTool({xdgMime, "query", "default", r.mimeType}, &out), 0) << out;
    EXPECT_EQ(out, other + "\n");
    ASSERT_EQ(runTool({xdgMime, "query", "filetype", layout.string()}, &out), 0) << out;
    EXPECT_NE(out, r.mimeType + "\n");
  }
};

}  // namespace layoutreg::testing
