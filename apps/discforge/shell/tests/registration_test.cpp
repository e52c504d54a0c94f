#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "apps/discforge/shell/registration.h"
#include "platform/core/paths.h"
#include "platform/core/removal_log.h"
#include "platform/core/testing/test_env.h"

using namespace discforge::shell;
namespace fs = std::filesystem;
using platform::testing::runTool;

namespace {

// Runs the discforge program with a private XDG data folder.
class RegistrationTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    data = home() / "xdg-data";
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");  // the generic MIME lookup, which reads XDG_DATA_HOME
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    HomeFixture::TearDown();
  }
  int discforge(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), DISCFORGE_PROGRAM);
    return runTool(args, out);
  }
  fs::path data;
};

}  // namespace

TEST_F(RegistrationTest, RegserverWritesValidEntriesThatTheDesktopUnderstands) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  REQUIRE_TOOL(xdgMime, "xdg-mime");
  REQUIRE_TOOL(updateMime, "update-mime-database");
  REQUIRE_TOOL(mimetype, "mimetype");

  // A layout named before the switch is not opened: the program registers and ends.
  std::string out;
  ASSERT_EQ(discforge({"demo.cl2", "/REGSERVER"}, &out), 0) << out;
  for (const auto& rel : registrationFiles()) EXPECT_TRUE(fs::exists(data / rel)) << rel;
  // Every service the suite's programs have the session bus start, each in the removal log: the
  // document server (this program) and the encoding server beside it, where the bus reads them.
  const fs::path services = data / "dbus-1" / "services";
  const auto removalLog = platform::testing::readFile(platform::removalLogPath());
  const std::string logText(removalLog.begin(), removalLog.end());
  for (auto [file, exec] :
       {std::pair{"Discforge.Document._1.service", fs::path(DISCFORGE_PROGRAM)},
        std::pair{"Clipserve.Document.service", fs::path(DISCFORGE_PROGRAM).parent_path() / "mpegserver"}}) {
    const auto bytes = platform::testing::readFile(services / file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(" " + fs::absolute(exec).string()), std::string::npos) << file << ":\n" << text;
    EXPECT_NE(logText.find((services / file).string()), std::string::npos) << file << "\n" << logText;
  }
  for (const char* entry :
       {"applications/halvane-discforge.desktop", "applications/halvane-discforge-record.desktop"}) {
    std::string report;
    EXPECT_EQ(runTool({validate, (data / entry).string()}, &report), 0) << entry << ": " << report;
    EXPECT_EQ(report, "") << entry;
  }
  fs::path demo = home() / "demo.cl2";
  platform::testing::writeFile(demo, {0, 0, 0, 0});
  fs::path image = home() / "disc.cif";
  platform::testing::writeFile(image, {'R', 'I', 'F', 'F'});
  std::string type;
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", demo.string()}, &type), 0) << type;
  EXPECT_EQ(type, std::string(kLayoutMimeType) + "\n");
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", image.string()}, &type), 0) << type;
  EXPECT_EQ(type, std::string(kDiscImageMimeType) + "\n");

  // Something else's files beside ours stay through unregistration.
  fs::path foreign = data / "applications" / "other.desktop";
  platform::testing::writeFile(foreign, {'x'});
  ASSERT_EQ(discforge({"/UNREGSERVER"}, &out), 0) << out;
  for (const auto& rel : registrationFiles()) EXPECT_FALSE(fs::exists(data / rel)) << rel;
  for (const char* file : {"Discforge.Document._1.service", "Clipserve.Document.service"})
    EXPECT_FALSE(fs::exists(services / file)) << file;
  EXPECT_TRUE(fs::exists(foreign));
  ASSERT_EQ(runTool({xdgMime, "query", "filetype", demo.string()}, &type), 0);
  EXPECT_NE(type, std::string(kLayoutMimeType) + "\n");
}

// A registration that could not be written ends with exit status 1, as the companions' do, and
// says where it failed.
TEST_F(RegistrationTest, AFailedRegistrationExitsWithOne) {
  const fs::path blocked = home() / "blocked";
  platform::testing::writeFile(blocked, {'x'});
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  std::string out;
  EXPECT_EQ(discforge({"/REGSERVER"}, &out), 1) << out;
  EXPECT_NE(out.find("could not be registered in " + (blocked / "dbus-1" / "services").string()), std::string::npos)
      << out;
}

TEST_F(RegistrationTest, UnregisterLeavesFilesItDidNotWrite) {
  std::string program = std::string(DISCFORGE_PROGRAM);
  ASSERT_TRUE(RegisterDocumentTypes(program, data.string()).isOk());
  // The user replaced our desktop entry with one of their own, and changed an icon.
  fs::path desktop = data / "applications/halvane-discforge.desktop";
  platform::testing::writeFile(desktop, {'[', 'D', ']'});
  fs::path icon = data / "icons/hicolor/48x48/apps/halvane-discforge.png";
  platform::testing::writeFile(icon, {1, 2, 3});
  ASSERT_TRUE(UnregisterDocumentTypes(data.string()).isOk());
  EXPECT_TRUE(fs::exists(desktop));
  EXPECT_TRUE(fs::exists(icon));
  EXPECT_FALSE(fs::exists(data / "mime/packages/halvane-discforge.xml"));
  EXPECT_FALSE(fs::exists(data / "applications/halvane-discforge-record.desktop"));
  // Nothing registered: unregistering is harmless.
  EXPECT_TRUE(UnregisterDocumentTypes((home() / "empty").string()).isOk());
  EXPECT_FALSE(RegisterDocumentTypes("relative/discforge", data.string()).isOk());
}

// Control characters in the program's path or the data folder (the Exec and Icon values) are
// refused, or written so that desktop-file-validate accepts the entries: a raw line end would
// start another key, another command.
TEST_F(RegistrationTest, ControlCharactersNeverReachAnEntryRaw) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  const std::string program = DISCFORGE_PROGRAM;
  const std::string hostile[] = {"\nExec=/bin/evil", "\r", "\t", "\x01", "\x7f"};
  for (const std::string& h : hostile) {
    for (const bool inProgram : {true, false}) {
      SCOPED_TRACE(std::string(inProgram ? "program" : "data folder") + " with byte " + std::to_string(int(h[0])));
      const fs::path home = inProgram ? data : data / ("x" + h);
      fs::remove_all(data);
      if (!RegisterDocumentTypes(inProgram ? "/opt/a" + h + "/discforge" : program, home.string()).isOk()) {
        EXPECT_FALSE(fs::exists(home / "applications")) << "refused, yet written";
        continue;
      }
      for (const char* entry :
           {"applications/halvane-discforge.desktop", "applications/halvane-discforge-record.desktop"}) {
        std::string report;
        EXPECT_EQ(runTool({validate, (home / entry).string()}, &report), 0) << entry << ": " << report;
      }
    }
  }
}

TEST(Registration, ExecArgumentsAreQuotedForTheDesktop) {
  EXPECT_EQ(desktopExecArgument("/opt/discforge/bin/discforge"), "/opt/discforge/bin/discforge");
  EXPECT_EQ(desktopExecArgument("/opt/my apps/discforge"), "\"/opt/my apps/discforge\"");
  EXPECT_EQ(desktopExecArgument("/opt/100%/discforge"), "/opt/100%%/discforge");
  EXPECT_EQ(desktopExecArgument("/opt/a$b/discforge"), "\"/opt/a\\\\$b/discforge\"");
}

TEST(Registration, DataHomeIsXdgElseInsideTheConfigurationRoot) {
  std::string oldXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string oldHome = std::getenv("DISCFORGE_HOME") ? std::getenv("DISCFORGE_HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(registrationDataHome(), "/x/data");
  unsetenv("XDG_DATA_HOME");
  setenv("DISCFORGE_HOME", "/cfg/root", 1);
  EXPECT_EQ(registrationDataHome(), "/cfg/root/data");
  if (!oldXdg.empty()) setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
  if (!oldHome.empty())
    setenv("DISCFORGE_HOME", oldHome.c_str(), 1);
  else
    unsetenv("DISCFORGE_HOME");
}
