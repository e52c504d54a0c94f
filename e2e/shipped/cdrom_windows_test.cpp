// The CD-ROM drive test's error windows as a user meets them in the shipped discforge, on an X
// server of the test's own with a window manager (openbox), a fresh HOME and a session bus: File >
// System Tests..., "CD-ROM", Do Test with no CD-ROM drive configured, with the one drive excluded
// in the CD-ROM driver's configuration, and with the driver's library unloadable (an empty file
// bound over it in a mount namespace of discforge's own). What the windows show is read by the
// dialog runner; what the test found, from the disc-creation log file it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/sg_transport.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_CDROM_WINDOWS_HOME";
// Where the CD-ROM driver reads which drives it leaves alone, as a user writes it into machine.reg.
constexpr const char* kExcludeKey = "System\\CurrentControlSet\\Services\\Portkern\\Vexo\\Exclude";

const std::string kNoDrive = "No supported CD-ROM drives were detected on your system.";
const std::string kNotRunning = "The Halvane Enhanced CD-ROM Driver is not currently running on your system.";
const std::string kUnsupported = "The CD-ROM drives shown in this list were detected on your system";
const std::string kNoDriveLine = "No CD-ROM drives were detected.";
const std::string kNotLoadedLine = "The Halvane Enhanced CD-ROM driver is not loaded.";
const std::string kUnsupportedLine = "One or more unsupported CD-ROM drives were detected.";

class CdromWindows : public ShippedDiscTest {
 protected:
  CdromWindows() : ShippedDiscTest(kHomeVariable) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    // The disc-creation log, on and in the test's own folder: the test's findings land there.
    log = work / "creation.log";
    platform::Profile profile;
    ASSERT_TRUE(profile.WriteProfileString("DiscCreationPrefs", "logfileName", log.string()).isOk());
    ASSERT_TRUE(profile.WriteProfileInt("DiscCreationPrefs", "bUseLogfile", 1).isOk());
  }
  void TearDown() override {
    // The seeded drives as the other scenarios of this program expect them.
    (void)devices().setString("drive2", "sim:CD-ROM");
    (void)platform::RegistryKey(platform::Hive::localMachine, kExcludeKey).deleteTree();
    ShippedDiscTest::TearDown();
  }

  static platform::RegistryKey devices() { return {platform::Hive::localMachine, scsi::kDevicesKey}; }

  // A CD-ROM drive of the machine's own would be served, whatever the scenario configures.
  static bool machineHasCdrom() {
    std::vector<scsi::DeviceInfo> found;
    if (!scsi::discoverSgDrives(scsi::SgOptions{}, found).isOk()) return false;
    for (const scsi::DeviceInfo& d : found)
      if (d.name.rfind("/dev/sr", 0) == 0) return true;
    return false;
  }

  // File > System Tests..., "CD-ROM", Do Test; the test's windows `shown`, each answered OK; then
  // the sheet closed and discforge left by File > Exit.
  void expectCdromTest(const std::vector<std::string>& shown) {
    // No "cannot be properly controlled" at the start: there is no drive the player could control.
    std::vector<ui::testing::ExpectedWindow> windows = {
        {"check a variety of aspects of your system", "Do Test", 1, {{"All", "CD-ROM"}}}};
    for (const std::string& text : shown) windows.push_back({text, "OK"});
    windows.push_back({"can read digital audio from pre-recorded CDs", "Close"});
    windows.push_back({"System Tests", "", 0});
    windows.push_back({"Halvane Discforge", "File > System Tests...", 1, {}, {}, {"File > Exit"}});
    runner->expect(discforgeFirstStartThen(std::move(windows)));
  }

  // The windows seen until `program` ended (or two minutes passed); it ended well.
  std::vector<SeenWindow> seenUntilEnd(Started& program) {
    std::vector<SeenWindow> all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (program.running() && std::chrono::steady_clock::now() < until) {
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int status = program.waitEnd(0);
    for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    e2e::failOnProblems(*runner);
    return all;
  }

  static std::string trail(const std::vector<SeenWindow>& seen) {
    std::string all;
    for (const SeenWindow& w : seen) all += w.event + " [" + w.pressed + "] " + w.type + " " + w.describe() + "\n";
    return all;
  }

  // The log's lines from the CD-ROM test's title on.
  std::vector<std::string> cdromTestLines() const {
    std::ifstream in(log);
    std::vector<std::string> lines;
    bool inTest = false;
    for (std::string line; std::getline(in, line);) {
      inTest = inTest || line.find("System Test - CD-ROM Drive") != std::string::npos;
      if (inTest) lines.push_back(line);
    }
    return lines;
  }
  static bool logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path log;
};

// A machine without a CD-ROM drive (the "devices" key lists the recorder alone): the test says no
// supported drive was detected, never that the CD-ROM driver is missing, and logs so.
TEST_F(CdromWindows, NoCdromDriveIsReportedAsNoDrive) {
  if (machineHasCdrom()) GTEST_SKIP() << "this machine has a CD-ROM drive of its own";
  ASSERT_TRUE(devices().deleteValue("drive2").isOk());
  expectCdromTest({kNoDrive});
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = seenUntilEnd(discforge);
  const std::vector<SeenWindow> told = pressed(seen, "discforge::shell::CNoCdromDlg");
  ASSERT_EQ(told.size(), 1u) << trail(seen);
  EXPECT_EQ(told[0].title, "Test CD-ROM Drive");
  EXPECT_TRUE(told[0].holds("- check that the drive is powered on.")) << told[0].describe();
  EXPECT_TRUE(pressed(seen, "discforge::shell::CCdromDriverMissingDlg").empty()) << trail(seen);
  const std::vector<std::string> lines = cdromTestLines();
  EXPECT_TRUE(logged(lines, kNoDriveLine)) << log;
  EXPECT_FALSE(logged(lines, kNotLoadedLine)) << log;
  EXPECT_FALSE(logged(lines, kUnsupportedLine)) << log;
}

// The one CD-ROM drive excluded in the driver's configuration: the driver serves none, so the
// test lists that drive as one it cannot use and then says no supported drive was detected.
TEST_F(CdromWindows, AnExcludedDriveIsListedAsUnsupported) {
  if (machineHasCdrom()) GTEST_SKIP() << "this machine has a CD-ROM drive of its own";
  // sim:CD-ROM, the second drive listed, sits at target 1 of the simulated drives' port.
  const std::uint8_t on[] = {1};
  ASSERT_TRUE(
      platform::RegistryKey(platform::Hive::localMachine, kExcludeKey).subKey("Host0").setBinary("Id1", on).isOk());
  expectCdromTest({kUnsupported, kNoDrive});
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = seenUntilEnd(discforge);
  const std::vector<SeenWindow> listed = pressed(seen, "discforge::shell::CUnsupportedCdromDlg");
  ASSERT_EQ(listed.size(), 1u) << trail(seen);
  EXPECT_EQ(listed[0].title, "Test CD-ROM Drive");
  EXPECT_TRUE(listed[0].holds("Drive sim:CD-ROM")) << listed[0].describe();
  EXPECT_EQ(pressed(seen, "discforge::shell::CNoCdromDlg").size(), 1u) << trail(seen);
  EXPECT_TRUE(pressed(seen, "discforge::shell::CCdromDriverMissingDlg").empty()) << trail(seen);
  const std::vector<std::string> lines = cdromTestLines();
  EXPECT_TRUE(logged(lines, kUnsupportedLine)) << log;
  EXPECT_TRUE(logged(lines, kNoDriveLine)) << log;
  EXPECT_FALSE(logged(lines, kNotLoadedLine)) << log;
}

// The driver's library cannot be loaded (an empty file bound over it, in a mount namespace of
// discforge's own): the test says the driver is not running and to reinstall, and logs so.
TEST_F(CdromWindows, ADriverThatCannotBeLoadedIsReportedMissing) {
  const std::string unshare = findTool("unshare");
  ASSERT_FALSE(unshare.empty()) << "outside tool 'unshare' is not installed";
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "user and mount namespaces are not open to this account here: " << out;
  const std::filesystem::path empty = work / "empty.so",
                              library = std::filesystem::path(DISCFORGE_BINARY_DIR) / "lib" / "libcdromkern.so";
  ASSERT_TRUE(std::filesystem::exists(library));
  std::ofstream{empty};
  expectCdromTest({kNotRunning});
  // Bound as root of the namespace; discforge then runs as the test's own user in a user namespace
  // below it, as the session bus and the X server know it.
  const std::string bindThenRun =
      "mount --bind \"$1\" \"$2\" && u=$3 g=$4 && shift 4 && "
      "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
  Started discforge({unshare, "-rm", "--", "/bin/sh", "-c", bindThenRun, "sh", empty.string(), library.string(),
                     std::to_string(::getuid()), std::to_string(::getgid()), DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = seenUntilEnd(discforge);
  const std::vector<SeenWindow> told = pressed(seen, "discforge::shell::CCdromDriverMissingDlg");
  ASSERT_EQ(told.size(), 1u) << trail(seen);
  EXPECT_EQ(told[0].title, "Test CD-ROM Drive");
  EXPECT_TRUE(told[0].holds("If the error persists, please reinstall Discforge.")) << told[0].describe();
  EXPECT_TRUE(pressed(seen, "discforge::shell::CNoCdromDlg").empty()) << trail(seen);
  const std::vector<std::string> lines = cdromTestLines();
  EXPECT_TRUE(logged(lines, kNotLoadedLine)) << log;
  EXPECT_FALSE(logged(lines, kNoDriveLine)) << log;
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_cdrom_windows", true, true});
}
