// The desktop entry and the default application judged by desktop-file-validate and xdg-mime.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "apps/waveedit/model/wave_registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// Puts the question to xdg-mime itself, so the result does not rest on the editor's own reading of
// its files.
class RegistrationOracle : public platform::testing::XdgHomeFixture {
 protected:
  // The tool's trailing newline is kept, which is why the expected names below end in "\n". A
  // non-zero exit is recorded as a failure, but the output is still returned.
  std::string queryDefault() {
    std::string out;
    EXPECT_EQ(runTool({xdgMime, "query", "default", "audio/x-wav"}, &out), 0) << out;
    return out;
  }
  std::string xdgMime = platform::testing::findTool("xdg-mime");
};

TEST_F(RegistrationOracle, TheEntryValidatesAndYesMakesItTheDefault) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  ASSERT_FALSE(xdgMime.empty());
  // The space in the path puts the quoting of the program name in the entry under test.
  ASSERT_TRUE(RefreshDesktopEntry("/opt/tone wright/bin/waveedit", common::registrationDataHome()));
  const auto entry = data.path() / "applications" / kDesktopFile;
  std::string out;
  EXPECT_EQ(runTool({validate, entry.string()}, &out), 0) << out;
  // The validator can print warnings and still exit with 0, so the output must be empty as well.
  EXPECT_EQ(out, "");
  // xdg-mime passes over an entry whose program is missing: both name programs that exist.
  ASSERT_TRUE(RefreshDesktopEntry("/usr/bin/env", common::registrationDataHome()));
  // Another player is the default first.
  ASSERT_TRUE(common::writeRegistrationFile((data.path() / "applications/other-player.desktop").string(),
                                            "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %f\n"
                                            "MimeType=audio/x-wav;\n"));
  ASSERT_TRUE(common::setMimeDefault(common::registrationConfigHome(), WaveMimeTypes(), "other-player.desktop"));
  EXPECT_EQ(queryDefault(), "other-player.desktop\n");
  ApplyDefaultDialog(true, false, common::registrationConfigHome());  // "Yes", OK
  EXPECT_EQ(queryDefault(), std::string(kDesktopFile) + "\n");
  ASSERT_TRUE(UnregisterDesktop(common::registrationDataHome(), common::registrationConfigHome()));
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Only the editor's own entry is ruled out here, because xdg-mime may fall back to another entry
  // that lists the type.
  EXPECT_NE(queryDefault(), std::string(kDesktopFile) + "\n");
}

TEST_F(RegistrationOracle, UnregisteringKeepsAnotherProgramsDefault) {
  ASSERT_FALSE(xdgMime.empty());
  ASSERT_TRUE(common::writeRegistrationFile((data.path() / "applications/other-player.desktop").string(),
                                            "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true %f\n"
                                            "MimeType=audio/x-wav;\n"));
  ASSERT_TRUE(RefreshDesktopEntry("/usr/bin/waveedit", common::registrationDataHome()));
  ASSERT_TRUE(common::setMimeDefault(common::registrationConfigHome(), WaveMimeTypes(), "other-player.desktop"));
  // The editor's entry is installed but the default names the other player, so unregistering must
  // compare the stored name before it removes a default.
  ASSERT_TRUE(UnregisterDesktop(common::registrationDataHome(), common::registrationConfigHome()));
  EXPECT_EQ(queryDefault(), "other-player.desktop\n");
}

}  // namespace
}  // namespace waveedit
