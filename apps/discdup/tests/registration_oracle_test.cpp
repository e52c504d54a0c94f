// The disc image type's entry judged by desktop-file-validate and xdg-mime.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "apps/discdup/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/testing/test_env.h"

namespace discdup {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// Runs the real XDG tools against entries written below the fixture's own home, where `data` is
// the data folder whose "applications" subfolder receives the desktop files.
class FileTypeOracle : public platform::testing::XdgHomeFixture {
 protected:
  // The tool's answer comes back with its closing line break, so expected names need "\n"
  // appended. A failing tool marks the test failed but does not stop it.
  std::string queryDefault() {
    std::string out;
    EXPECT_EQ(runTool({xdgMime, "query", "default", kDiscImageMimeType}, &out), 0) << out;
    return out;
  }
  // Adds a rival program that claims the same type. It writes the entry only; making it the
  // default takes a separate setMimeDefault call.
  void other() {
    ASSERT_TRUE(common::writeRegistrationFile((data.path() / "applications/other-burner.desktop").string(),
                                              "[Desktop Entry]\nType=Application\nName=Other\n"
                                              "Exec=/usr/bin/true %f\nMimeType=application/x-discforge-discimage;\n"));
  }
  std::string xdgMime = platform::testing::findTool("xdg-mime");
};

TEST_F(FileTypeOracle, TheEntryValidatesAndEveryStartMakesItTheDefault) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  ASSERT_FALSE(xdgMime.empty());
  // The blank in the path forces quotes in the Exec line, which the action text below checks.
  ASSERT_TRUE(
      RegisterFileType("/opt/halvane tools/discdup", common::registrationDataHome(), common::registrationConfigHome()));
  const auto entry = data.path() / "applications" / kDesktopFile;
  std::string out;
  EXPECT_EQ(runTool({validate, entry.string()}, &out), 0) << out;
  // Warnings count as failures too: the validator must print nothing besides returning 0.
  EXPECT_EQ(out, "");
  const std::string text = common::readTextFile(entry.string());
  EXPECT_NE(text.find("[Desktop Action RecordToCD]\nName=Record to CD\nExec=\"/opt/halvane tools/discdup\" %f\n"),
            std::string::npos);

  // Another program took the type; the next start takes it back (xdg-mime passes over an entry
  // whose program is missing, so both name programs that exist).
  other();
  ASSERT_TRUE(common::setMimeDefault(common::registrationConfigHome(), {kDiscImageMimeType}, "other-burner.desktop"));
  EXPECT_EQ(queryDefault(), "other-burner.desktop\n");
  ASSERT_TRUE(RegisterFileType("/usr/bin/env", common::registrationDataHome(), common::registrationConfigHome()));
  EXPECT_EQ(queryDefault(), std::string(kDesktopFile) + "\n");

  // Which default remains is left open; it only must not be discdup's.
  ASSERT_TRUE(Unregister(common::registrationDataHome(), common::registrationConfigHome()));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_NE(queryDefault(), std::string(kDesktopFile) + "\n");
}

// Registering takes the type first and the rival takes it back afterwards, so Unregister meets a
// default that is not discdup's and must remove its own entry without touching that choice.
TEST_F(FileTypeOracle, UnregisteringLeavesAnotherProgramsDefault) {
  ASSERT_FALSE(xdgMime.empty());
  other();
  ASSERT_TRUE(RegisterFileType("/usr/bin/env", common::registrationDataHome(), common::registrationConfigHome()));
  ASSERT_TRUE(common::setMimeDefault(common::registrationConfigHome(), {kDiscImageMimeType}, "other-burner.desktop"));
  ASSERT_TRUE(Unregister(common::registrationDataHome(), common::registrationConfigHome()));
  EXPECT_EQ(queryDefault(), "other-burner.desktop\n");
  EXPECT_FALSE(std::filesystem::exists(data.path() / "applications" / kDesktopFile));
}

}  // namespace
}  // namespace discdup
