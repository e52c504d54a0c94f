// discforge's test and disc-image windows as a user meets them in the shipped program, on an X
// server of the test's own with a window manager (openbox), a fresh HOME and a session bus: the
// System Tests' transfer rate of a network share (its warning's Help, then the drive's properties
// from Preferences, whose folder picker offers Help too), the CD-ROM test waiting for an audio CD
// put into the simulated drive while it asks, and the disc wizard's disc-image pages and its hand-over
// to discdup. What the windows show is read by the dialog runner; help is what the user's browser is
// handed (xdg-open); the recorded disc is judged by xorriso and cd-info.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_TEST_WINDOWS_HOME";
constexpr const char* kWizard = "Discforge Disc Wizard";
std::string describeAll(const std::vector<SeenWindow>& seen) {
  std::string all;
  for (const SeenWindow& w : seen) all += w.event + " [" + w.pressed + "] " + w.type + " " + w.describe() + "\n";
  return all;
}

// The first window of `type` seen as `event` (and pressed with `press`, when one is named).
SeenWindow firstOf(const std::vector<SeenWindow>& seen, const std::string& type, const std::string& event,
                   const std::string& press = {}) {
  for (const SeenWindow& w : seen)
    if (w.type == type && w.event == event && (press.empty() || w.pressed == press)) return w;
  return {};
}

class ShippedTestWindows : public ShippedDiscTest {
 protected:
  ShippedTestWindows() : ShippedDiscTest(kHomeVariable) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* tool : {"xdg-open", "xdg-mime", "xorriso", "cd-info", "sox"})
      ASSERT_FALSE(findTool(tool).empty()) << "outside tool '" << tool << "' is not installed";
    noted = work / "browsed";
    ASSERT_EQ(InstallListingBrowser(work, noted), "");
    runner->takeProblems();
    runner->takeSeen();
  }

  // What a first start shows before the main window, the wizard cancelled; then `windows`.
  static std::vector<ExpectedWindow> startThen(std::vector<ExpectedWindow> windows, bool cancelWizard = true) {
    std::vector<ExpectedWindow> all = {
        e2e::kNoSoundOutput, {"Protected by copyright law", "", 0}, e2e::kNoSystemTestsNow};
    if (cancelWizard) all.push_back({kWizard, "Cancel", 0});
    all.insert(all.end(), windows.begin(), windows.end());
    return all;
  }

  // The addresses the browser was given, once there are `count` of them (or two minutes passed).
  std::vector<std::string> browsed(std::size_t count) const { return BrowsedAll(noted, count); }

  // The windows seen until `program` ended (or `seconds` passed); its wait status into `status`.
  std::vector<SeenWindow> seenUntilEnd(Started& program, double seconds, int& status) {
    std::vector<SeenWindow> all;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (program.running() && std::chrono::steady_clock::now() < until) {
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    status = program.waitEnd(0);
    for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
    return all;
  }

  // The text of the user's registry hive, as an editor shows it.
  static std::string userHive() {
    std::ifstream in(platform::hiveFile(platform::Hive::currentUser));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path noted;
};

// File > System Tests..., "Transfer rate", on a folder mounted from a network share (discforge in a
// user and mount namespace of its own, the share's files put there): the Drive Transfer Rate dialog
// names the drive "Network" with caching on; turned off, OK warns why for a network drive, and the
// warning's Help hands discforge's page to the browser, the box staying for its Yes. Then File >
// Preferences..., "Disc creation": its temporary folder's "Browse..." picker offers Help (pressed:
// the browser again), and "Properties" opens the same Drive Transfer Rate for the share as the test
// left it (caching off): turned on, OK closes it; opened again and turned off, OK gives the same
// warning, whose "No" puts the box back. The settings file holds "Enable Caching" 1 for the share.
TEST_F(ShippedTestWindows, NetworkShareTransferRateWarnsWithHelpAndOpensFromPreferences) {
  const std::string unshare = findTool("unshare");
  ASSERT_FALSE(unshare.empty()) << "outside tool 'unshare' is not installed";
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "no mount namespace of the test's own here: " << out;
  // A large test file and more than 6 MB of small files, as a share holds them.
  const fs::path files = work / "files", share = work / "share";
  fs::create_directories(files);
  fs::create_directories(share);
  std::ofstream(files / "large.bin", std::ios::binary) << bytesOf(7u << 20, 1);
  for (int i = 0; i < 80; ++i)
    std::ofstream(files / ("small" + std::to_string(i) + ".bin"), std::ios::binary) << bytesOf(90u << 10, 2 + i);

  const std::string picker = "Select drive for transfer rate test";
  const std::string warning = "You have disabled Discforge's ability";
  runner->expect(startThen({
      {"check a variety of aspects of your system", "Do Test", 1, {{"All", "Transfer rate"}}},
      {picker, "Test", 1, {}, {{"Directory:", share.string()}}},
      {"Small files transfer rate:", "Enable caching to hard disk", 1, {}, {}, {"OK"}},
      {warning, "Help", 1, {}, {}, {"Yes"}},
      {picker, "Done"},
      {"The speed at which a CD can be safely created", "Close"},
      {"Halvane Discforge Preferences",
       "Use the system's temporary directory",
       1,
       {{"General", "Disc creation"}},
       {},
       {"Browse... #1", "Properties", "Properties", "Cancel"}},
      // Preferences' Properties: caching turned on, then off again and kept by the warning's "No".
      {"Small files transfer rate:", "Enable caching to hard disk", 1, {}, {}, {"OK"}},
      {"Small files transfer rate:", "Enable caching to hard disk", 1, {}, {}, {"OK", "OK"}},
      {warning, "No", 1},
      {"Browse", "Help", 1, {}, {}, {"Cancel"}},
      {"System Tests", "", 0},
      {"Halvane Discforge", "File > System Tests...", 1, {}, {}, {"File > Preferences...", "File > Exit"}},
  }));
  // Mounted as root of the namespace; discforge then runs as the test's own user in a user
  // namespace below it, as the session bus and the X server know it.
  const std::string mountThenRun =
      "mount -t tmpfs //server/share \"$1\" && cp -r \"$2\"/. \"$1\"/ && u=$3 g=$4 && shift 4 && "
      "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
  Started discforge({unshare, "-rm", "--", "/bin/sh", "-c", mountThenRun, "sh", share.string(), files.string(),
                     std::to_string(::getuid()), std::to_string(::getgid()), DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<std::string> pages = browsed(2);
  EXPECT_EQ(pages.size(), 2u);
  for (const std::string& page : pages) IsShippedHelpPage(page);
  int status = -1;
  const std::vector<SeenWindow> seen = seenUntilEnd(discforge, 120, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  e2e::failOnProblems(*runner);
  const std::string trail = describeAll(seen);

  // The test's dialog: the share's mount point, a network drive, caching offered and on.
  const SeenWindow measured = firstOf(seen, "recording::ui::CDriveRateDlg", "pressing", "Enable caching to hard disk");
  EXPECT_TRUE(measured.holds(share.string())) << trail;
  EXPECT_TRUE(measured.holds("Network")) << trail;
  EXPECT_TRUE(measured.holds("KB/sec")) << trail;
  EXPECT_FALSE(contains(measured.greyed, "Enable caching to hard disk")) << trail;
  // The warning says why for a network drive and offers Help beside its answers.
  SeenWindow warned;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.pressed == "Help" && w.holds(warning)) warned = w;
  EXPECT_TRUE(warned.holds("Network drives may not be able to supply data fast enough")) << trail;
  for (const char* button : {"Yes", "No", "Help"}) EXPECT_TRUE(contains(warned.buttons, button)) << button << trail;
  bool answeredYes = false;
  for (const SeenWindow& w : seen) answeredYes = answeredYes || (w.pressed == "Yes" && w.holds(warning));
  EXPECT_TRUE(answeredYes) << "the warning closed at Help\n" << trail;
  // The folder picker of Preferences offers Help.
  SeenWindow browse;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.pressed == "Help" && w.title == "Browse") browse = w;
  EXPECT_TRUE(contains(browse.buttons, "Help")) << trail;
  // Preferences' Properties: the same dialog for the share, a network drive, caching offered; its
  // "OK" with caching turned off warns as the test's did.
  std::vector<SeenWindow> properties, warnings;
  for (const SeenWindow& w : seen) {
    if (w.type == "recording::ui::CDriveRateDlg" && w.event == "pressing" && w.pressed == "Enable caching to hard disk")
      properties.push_back(w);
    if (w.event == "pressing" && w.holds(warning) && w.pressed != "Help") warnings.push_back(w);
  }
  ASSERT_EQ(properties.size(), 3u) << trail;
  for (std::size_t i = 1; i < properties.size(); ++i) {
    EXPECT_TRUE(properties[i].holds(share.string())) << trail;
    EXPECT_TRUE(properties[i].holds("Network")) << trail;
    EXPECT_FALSE(contains(properties[i].greyed, "Enable caching to hard disk")) << trail;
  }
  ASSERT_EQ(warnings.size(), 2u) << trail;
  EXPECT_EQ(warnings[1].pressed, "No") << trail;
  EXPECT_TRUE(warnings[1].holds("Network drives may not be able to supply data fast enough")) << trail;
  for (const char* button : {"Yes", "No", "Help"})
    EXPECT_TRUE(contains(warnings[1].buttons, button)) << button << trail;

  const std::string hive = userHive();
  const std::size_t key = hive.find("Transfer Rate Tests\\" + share.string() + "]");
  ASSERT_NE(key, std::string::npos) << hive;
  const std::string values = hive.substr(key, hive.find("\n[", key) - key);
  EXPECT_NE(values.find("\"Enable Caching\"=dword:00000001"), std::string::npos) << values;
}

// File > System Tests..., "CD-ROM", with the simulated CD-ROM drive empty: "Test CD-ROM Drive" asks
// for an audio CD in that drive; an audio CD (sox's tone, discimg's load-cue) put in while it asks
// is found at the dialog's own poll, read and timed, and "CD-ROM Reader Setup" lists the drive with
// its rate, which the settings file keeps.
TEST_F(ShippedTestWindows, CdromTestTakesAnAudioCdPutInWhileItAsks) {
  const std::string sox = findTool("sox");
  std::string out;
  const fs::path raw = work / "audio.bin", cue = work / "audio.cue", disc = work / "audio.disc";
  ASSERT_EQ(runTool({sox,  "-r",     "44100", "-n", "-r",  "44100",      "-b",    "16", "-c",   "2",
                     "-e", "signed", "-L",    "-t", "raw", raw.string(), "synth", "20", "sine", "440"},
                    &out),
            0)
      << out;
  std::ofstream(cue) << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "load-cue", disc.string(), cue.string()}, &out), 0) << out;
  ASSERT_EQ(scsi::testing::trackKinds(cue), std::vector<std::string>{"audio"});
  (void)runTool({(kBin / "discimg").string(), "eject", "sim:CD-ROM"}, &out);

  const std::string insert = "Please insert a CD containing 1 or more audio tracks into Drive";
  runner->expect(startThen({
      {"check a variety of aspects of your system", "Do Test", 1, {{"All", "CD-ROM"}}},
      {insert, "", 1},
      {"CD-ROM Reader Setup", "OK"},
      {"can read digital audio from pre-recorded CDs", "Close"},
      {"System Tests", "", 0},
      {"Halvane Discforge", "File > System Tests...", 1, {}, {}, {"File > Exit"}},
  }));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  ASSERT_TRUE(runner->waitSeen(insert, std::chrono::seconds(120), "shown"));
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "insert", "sim:CD-ROM", disc.string()}, &out), 0) << out;
  int status = -1;
  const std::vector<SeenWindow> seen = seenUntilEnd(discforge, 120, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  e2e::failOnProblems(*runner);
  const std::string trail = describeAll(seen);
  const SeenWindow results = firstOf(seen, "discforge::shell::CCdromReaderSetupDlg", "pressing", "OK");
  bool rated = false;
  for (const std::string& text : results.texts)
    rated = rated || (text.rfind("Drive sim:CD-ROM supports digital audio extraction at ", 0) == 0 &&
                      text.find("KB/sec.") != std::string::npos);
  EXPECT_TRUE(rated) << trail;
  const std::string hive = userHive();
  EXPECT_NE(hive.find("\"sim:CD-ROM\"=dword:"), std::string::npos) << hive;
}

// A disc image a script wrote, recorded through the disc wizard's pages: "Duplicate an existing
// disc or disc image.", "Record a Disc Image file to CD.", "Disc Image File" with Next greyed until
// "Select..." chose the image (Qt's Open dialog), "Ready to Create CD." and Finish; the disc holds
// the image's files (cd-info: one data track; xorriso's extraction, md5sum).
TEST_F(ShippedTestWindows, ADiscImageIsRecordedThroughTheWizardsImagePages) {
  const fs::path tree = work / "tree", image = work / "holiday.cif";
  fs::create_directories(tree / "pictures");
  std::ofstream(tree / "README.TXT") << "Recorded from a disc image through the wizard.\n";
  std::ofstream(tree / "pictures" / "ONE.BIN", std::ios::binary) << bytesOf(2048 * 40 + 17, 3);
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNoObject}).integer);
  answered();
  release();
  ASSERT_TRUE(fs::exists(image));

  runner->expect(
      startThen({{"CD Image Files", "Open", 1, {}, {{"File name:", image.string()}}},
                 {"Disc creation setup", "Create"},
                 kProgressOk,
                 {kWizard,
                  "Next>",
                  1,
                  {},
                  {},
                  {"Duplicate an existing disc or disc image.", "Next>", "Next>", "Select...", "Next>", "Finish"}},
                 {"Halvane Discforge", "", 0}},
                false));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = seenUntilPressed(kProgressOk.match, 180);
  e2e::failOnProblems(*runner);
  const std::string trail = describeAll(seen);
  std::vector<SeenWindow> atNext;
  SeenWindow atSelect, atFinish, progress;
  for (const SeenWindow& w : seen) {
    if (w.event != "pressing") continue;
    if (w.title == kWizard && w.pressed == "Next>") atNext.push_back(w);
    if (w.title == kWizard && w.pressed == "Select...") atSelect = w;
    if (w.title == kWizard && w.pressed == "Finish") atFinish = w;
    if (w.holds(kProgressOk.match)) progress = w;
  }
  ASSERT_EQ(atNext.size(), 4u) << trail;
  EXPECT_TRUE(atNext[2].holds("Record a Disc Image file to CD.")) << trail;
  // The image page: nothing chosen yet, Next greyed; once chosen, the image named and Next open.
  EXPECT_TRUE(atSelect.holds("Disc Image File")) << trail;
  EXPECT_TRUE(contains(atSelect.greyed, "Next>")) << trail;
  EXPECT_TRUE(atNext[3].holds("Disc Image File")) << trail;
  EXPECT_TRUE(atNext[3].holds(image.filename().string()) || atNext[3].holds(image.string())) << trail;
  EXPECT_TRUE(atFinish.holds("Ready to Create CD.")) << trail;
  EXPECT_TRUE(atFinish.holds("Your disc image file is ready to be recorded.")) << trail;
  EXPECT_TRUE(progress.holds("Completed without errors")) << trail;
  discforge.end();

  const fs::path disc = work / "disc";
  // cd-info's track list of the recorder's disc: one data track.
  ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
  EXPECT_EQ(contentSums(extracted(disc)), contentSums(tree));
}

// With discdup registered (its /REGSERVER), the wizard's "Duplicate an existing disc or disc
// image." lists its entry; chosen, "Transferring to..." says Finish launches it and discforge then
// closes: Finish starts discdup (on its page for the disc to copy, cancelled) and discforge ends with
// status 0.
TEST_F(ShippedTestWindows, TheWizardHandsADiscCopyToDiscdup) {
  std::string out;
  ASSERT_EQ(runTool({(kBin / "discdup").string(), "/REGSERVER"}, &out), 0) << out;
  runner->expect(
      startThen({{kWizard,
                  "Next>",
                  1,
                  {},
                  {},
                  {"Duplicate an existing disc or disc image.", "Next>",
                   "Record a Disc Image file to CD. => Create a copy of an existing CD.", "Next>", "Finish"}},
                 {"Insert the disc you want to duplicate", "Cancel"},
                 {"Please wait while Twinforge tests", "", 0},
                 {"Halvane Discforge", "", 0}},
                false));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  int status = -1;
  std::vector<SeenWindow> seen = seenUntilEnd(discforge, 120, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  const std::vector<SeenWindow> more = seenUntil("Insert the disc you want to duplicate", "pressing", 120);
  seen.insert(seen.end(), more.begin(), more.end());
  e2e::failOnProblems(*runner);
  const std::string trail = describeAll(seen);
  SeenWindow atFinish;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.title == kWizard && w.pressed == "Finish") atFinish = w;
  EXPECT_TRUE(atFinish.holds("Transferring to...")) << trail;
  EXPECT_TRUE(std::any_of(atFinish.texts.begin(), atFinish.texts.end(), [](const std::string& t) {
    return t.rfind("Click \"Finish\" to launch \"", 0) == 0;
  })) << trail;
  EXPECT_TRUE(std::any_of(atFinish.texts.begin(), atFinish.texts.end(), [](const std::string& t) {
    return t.find("has been launched, Discforge will close.") != std::string::npos;
  })) << trail;
  // discdup's window came from a program of its own, not from discforge.
  SeenWindow welcome;
  for (const SeenWindow& w : seen)
    if (w.type == "discdup::app::CDiscdup") welcome = w;
  EXPECT_GT(welcome.pid, 0) << trail;
  EXPECT_NE(welcome.pid, discforge.pid()) << trail;
  EXPECT_EQ(runTool({(kBin / "discdup").string(), "/UNREGSERVER"}, &out), 0) << out;
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_test_windows", true, true});
}
