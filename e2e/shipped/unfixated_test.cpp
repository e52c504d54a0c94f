// A disc whose last recording could not close its session, met again by the next Create CD: the
// recorder (its fault script: the next session close fails with a hardware error) keeps the first
// recording's track written but its session unfixated, and the next recording onto that disc asks
// in "Unfixated session". The shipped discforge from its .service file on an X server of the test's
// own with a window manager (openbox), a fresh HOME and a session bus started the standard way; the
// windows answered by the dialog runner, the disc judged by cd-info, isoinfo and xorriso on
// discimg's BIN/CUE export, and by md5sum where it must be left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

constexpr const char* kHomeVariable = "E2E_UNFIXATED_HOME";
const std::string kUnfixated = "Unfixated session";
const std::string kAddVolume = "Would you like to add a new volume to it?";

class UnfixatedSession : public ShippedDiscTest {
 protected:
  UnfixatedSession() : ShippedDiscTest(kHomeVariable, {"cd-info", "isoinfo", "xorriso", "md5sum"}) {}

  void TearDown() override {
    (void)recorderFaults("");
    ShippedDiscTest::TearDown();
  }
  ::testing::AssertionResult recorderFaults(const std::string& script) {
    platform::RegistryKey recorderKey =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder");
    if (!recorderKey.setString("faults", script).isOk()) return ::testing::AssertionFailure() << "faults not set";
    return ::testing::AssertionSuccess();
  }
  // A folder of its own for each session: a small text and a filler past the shortest track.
  fs::path sessionTree(const std::string& name, unsigned seed) {
    const fs::path tree = work / name;
    fs::create_directories(tree);
    std::ofstream(tree / (name + ".txt")) << "The " << name << " session.\n";
    std::ofstream(tree / "FILLER.BIN", std::ios::binary) << bytesOf(700001, seed);
    return tree;
  }
  // The windows seen during one Create CD, and the text its progress dialog ended with.
  std::vector<SeenWindow> created(bool ok, std::string& end) {
    EXPECT_EQ(createCd().integer != 0, ok);
    std::vector<SeenWindow> seen = runner->takeSeen();
    e2e::failOnProblems(*runner);
    int ends = 0;
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.holds(kProgressOk.match)) ++ends, end = w.describe();
    EXPECT_EQ(ends, 1) << end;
    return seen;
  }
  static int shown(const std::vector<SeenWindow>& seen, const std::string& match) {
    return int(std::count_if(seen.begin(), seen.end(),
                             [&](const SeenWindow& w) { return w.event == "shown" && w.holds(match); }));
  }
  // The first recording, whose session close fails: its track is on the disc, no session is closed.
  void recordWithAFailedClose(const fs::path& tree) {
    // The drive's close and the driver's retry of it both fail.
    ASSERT_TRUE(recorderFaults("close-failure 2"));
    ASSERT_NO_FATAL_FAILURE(start());
    leaveDiscOpen(true);
    addTree(tree);
    runner->takeSeen();
    runner->expect({{kProgressOk.match, "OK", 1, {}, {}, {}, "Errors reported by output device"}});
    std::string end;
    created(false, end);
    ASSERT_TRUE(recorderFaults(""));
    scsi::DiscFile disc;
    ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
    ASSERT_TRUE(disc.description().sessions.empty()) << scsi::formatToc(disc.description());
    ASSERT_FALSE(disc.description().pma.empty()) << "the first track was not written";
  }
  // The recorder's disc file and the files beside it, as one listing of md5 sums.
  std::vector<std::string> discBytes() {
    const fs::path disc = recorderDisc();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(disc.parent_path()))
      if (e.path().filename().string().rfind(disc.filename().string(), 0) == 0) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return md5Sums(files);
  }
};

// "Fix it": the session the first recording left open is closed, the user is asked whether to add
// a new volume to the (now written) disc, and the second session is recorded after it. cd-info
// lists two Mode 2 (XA) tracks; the first track holds the first folder's files (xorriso), the last
// session (isoinfo reads its volume) the second folder's.
TEST_F(UnfixatedSession, FixItClosesTheOpenSessionAndTheNextIsAddedAfterIt) {
  const fs::path first = sessionTree("first", 1), second = sessionTree("second", 2);
  ASSERT_NO_FATAL_FAILURE(recordWithAFailedClose(first));

  BusCall(doc, "NewLayout", {WireValue::Boolean(true)});
  leaveDiscOpen(true);
  addTree(second);
  runner->expect({{kUnfixated, "Fix it"}, {kAddVolume, "Yes", 0}, kProgressOk});
  std::string end;
  const std::vector<SeenWindow> seen = created(true, end);
  EXPECT_NE(end.find("Completed without errors"), std::string::npos) << end;
  EXPECT_EQ(shown(seen, kUnfixated), 1);
  for (const SeenWindow& w : seen)
    if (w.event == "shown" && w.holds(kUnfixated)) {
      EXPECT_EQ(w.type, "recording::ui::CUnfixatedSessionDlg");
      EXPECT_TRUE(w.holds("it is highly recommended that you fix the session")) << w.describe();
      EXPECT_TRUE(contains(w.buttons, "Cancel")) << w.describe();
    }

  ASSERT_EQ(recorded(work / "disc"), (std::vector<std::string>{"data", "data"}));
  std::string info;
  ASSERT_EQ(
      runTool({"cd-info", "--no-header", "--no-analyze", "--cue-file", (work / "disc" / "disc.cue").string()}, &info),
      0)
      << info;
  // Both tracks written as the Mode 2 (CD-ROM XA) layout asked, the lead-out after them.
  EXPECT_NE(info.find("Disc mode is listed as: CD DATA (Mode 2)"), std::string::npos) << info;
  EXPECT_EQ(scsi::testing::cdInfoTracks(info).size(), 3u) << info;
  EXPECT_NE(info.find("  1: 00:02:00  000000 XA "), std::string::npos) << info;
  EXPECT_EQ(contentSums(extracted(work / "disc")), contentSums(first));
  const fs::path last = lastSessionImage(work / "disc");
  std::string volume;
  ASSERT_EQ(runTool({"isoinfo", "-d", "-i", last.string()}, &volume), 0) << volume;
  EXPECT_EQ(contentSums(extractedFrom(last, work / "last")), contentSums(second));
}

// Cancel: the disc is refused as one that cannot be written; the user gives up at "Check Media"
// and the creation ends "Disc creation aborted", the disc's bytes as they were (md5sum of its
// files).
TEST_F(UnfixatedSession, CancelLeavesTheDiscAsItWas) {
  const fs::path first = sessionTree("first", 1), second = sessionTree("second", 2);
  ASSERT_NO_FATAL_FAILURE(recordWithAFailedClose(first));
  const std::vector<std::string> before = discBytes();

  BusCall(doc, "NewLayout", {WireValue::Boolean(true)});
  addTree(second);
  runner->expect(
      {{kUnfixated, "Cancel"}, {"Check Media", "Cancel"}, {"Are you sure you want to abort", "Yes"}, kProgressOk});
  std::string end;
  const std::vector<SeenWindow> seen = created(false, end);
  EXPECT_NE(end.find("Disc creation aborted"), std::string::npos) << end;
  EXPECT_EQ(shown(seen, kUnfixated), 1);
  for (const SeenWindow& w : seen)
    if (w.event == "shown" && w.holds("Check Media")) EXPECT_TRUE(w.holds("not writeable")) << w.describe();
  EXPECT_EQ(discBytes(), before);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_unfixated", true, true});
}
