// The disc wizard as a user walks it in the shipped discforge, on an X server of the test's own with
// a window manager (openbox), a fresh HOME and a session bus: a data disc and an audio disc made
// page by page, each recorded onto the simulated recorder's blank disc. The dialog runner presses
// what a user presses and reads each page as it stood at the press (its texts, its greyed controls,
// the capacity graph's line); the discs are judged by isoinfo and xorriso (data) and by bchunk's
// cut and sox (audio).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_WIZARD_HOME";
constexpr const char* kWizard = "Discforge Disc Wizard";

class ShippedWizard : public ShippedDiscTest {
 protected:
  ShippedWizard() : ShippedDiscTest(kHomeVariable, {"isoinfo", "xorriso", "bchunk", "sox", "soxi"}) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    home = std::getenv("HOME");
  }

  // What a start shows before the wizard, answered as a user answers them; then `windows`, and the
  // main window left open.
  static std::vector<ExpectedWindow> startThen(std::vector<ExpectedWindow> windows) {
    std::vector<ExpectedWindow> all = discforgeStartThen(std::move(windows));
    all.push_back({"Halvane Discforge", "", 0});
    return all;
  }

  static std::string describeAll(const std::vector<SeenWindow>& seen) {
    std::string all;
    for (const SeenWindow& w : seen) all += w.event + " [" + w.pressed + "] " + w.describe() + "\n";
    return all;
  }

  // The windows seen until the recording's progress dialog was answered, or `seconds` passed.
  std::vector<SeenWindow> walkedUntilRecorded(double seconds) {
    std::vector<SeenWindow> all;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < end;) {
      bool done = false;
      for (SeenWindow& w : runner->takeSeen()) {
        done = done || (w.event == "pressing" && w.holds(kProgressOk.match));
        all.push_back(std::move(w));
      }
      if (done) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the recording's progress dialog was not answered within " << seconds << " s\n"
                  << describeAll(all);
    return all;
  }

  // The wizard as it stood when `press` was pressed on it, the `nth` time (from 1).
  static SeenWindow atPress(const std::vector<SeenWindow>& seen, const std::string& press, int nth = 1) {
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.title == kWizard && w.pressed == press && --nth == 0) return w;
    ADD_FAILURE() << "\"" << press << "\" was never pressed in the wizard";
    return {};
  }
  static SeenWindow pressedIn(const std::vector<SeenWindow>& seen, const std::string& title) {
    for (const SeenWindow& w : seen)
      if (w.event == "pressing" && w.holds(title)) return w;
    ADD_FAILURE() << "no window \"" << title << "\" was answered";
    return {};
  }

  fs::path home;
};

// A data disc through the wizard's pages: ISO 9660 with long names (the warning about short-name
// readers answered Yes), a volume label typed on its page; a folder added at the top level, a
// file added into that folder once "..." chose it, a file of it removed again, Back refused at
// the question about deleting all data items. The disc holds just those files under their long
// names and the label (isoinfo, xorriso's extraction).
TEST_F(ShippedWizard, DataDiscMadeThroughTheWizardPages) {
  const fs::path payload = home / "payload";
  fs::create_directories(payload / "deeper");
  std::ofstream(payload / "Wizard long name.txt") << bytesOf(3000000, 1);
  std::ofstream(payload / "deeper" / "inner.txt") << bytesOf(3000, 2);
  std::ofstream(payload / "dropped.txt") << bytesOf(100, 3);
  std::ofstream(home / "later.txt") << bytesOf(70000, 4);

  runner->expect(startThen({
      {"may not function correctly", "Yes"},
      {"Add Data Items", "Add Now", 1, {{"", "payload"}}, {}, {"Done"}},
      {"Select Folder", "OK", 1, {{"WIZDISC", "PAYLOAD"}}},
      {"Add Data Items", "Add Now", 1, {{"", "later.txt"}}, {}, {"Done"}},
      {"Remove Data Items", "Remove", 1, {{"", "DROPPED.TXT"}}},
      {"Are you sure you want to delete all data items", "No"},
      {"Have you added all data items", "Yes"},
      {"must be renamed to be compatible", "Change All", 0},
      {"Disc creation setup", "Create"},
      kProgressOk,
      {kWizard,
       "Next>",
       1,
       {},
       {},
       {"Next>", "Next>", "Next>", "Next>", "Long file names ", "Next>",
        "What Volume Label do you want to use for the CD? := WIZDISC", "Next>", "Add...", "...", "Add...", "Remove...",
        "<Back", "Next>", "Create the CD now.", "Finish"}},
  }));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = walkedUntilRecorded(120);
  const std::string trail = describeAll(seen);

  // The file system's page: ISO 9660 chosen at start, its notes shown.
  const SeenWindow fsys = atPress(seen, "Next>", 5);
  EXPECT_TRUE(fsys.holds("File System on CD")) << trail;
  EXPECT_TRUE(fsys.holds("The ISO 9660 is the most widely supported standard for CD-ROM discs.")) << trail;
  // The names page: MS-DOS names chosen at start, with their notes.
  const SeenWindow names = atPress(seen, "Long file names ");
  EXPECT_TRUE(names.holds("File Names on CD")) << trail;
  EXPECT_TRUE(names.holds("File names can be at most 8 characters long")) << trail;
  const SeenWindow longNames = atPress(seen, "Next>", 6);
  EXPECT_TRUE(longNames.holds("File names can be at most 30 characters long.")) << trail;
  // The label's page.
  const SeenWindow volume = atPress(seen, "Next>", 7);
  EXPECT_TRUE(volume.holds("Other Disc Properties")) << trail;
  EXPECT_TRUE(contains(volume.buttons, "Advanced Properties")) << trail;
  // "Adding Data Files" on an empty layout: the folder choice and Remove greyed, the whole disc free.
  const SeenWindow empty = atPress(seen, "Add...", 1);
  EXPECT_TRUE(empty.holds("Adding Data Files")) << trail;
  for (const char* greyed : {"Folder", "...", "Remove..."})
    EXPECT_TRUE(contains(empty.greyed, greyed)) << greyed << "\n" << trail;
  EXPECT_FALSE(contains(empty.greyed, "Top-level of CD Layout")) << trail;
  // The 74-minute disc's 344,250 blocks less the lead-in and lead-out allowance (11,250) and the
  // empty file system's own few blocks.
  EXPECT_TRUE(contains(empty.buttons, "650.3 Mb available for additional data.")) << trail;
  // With the folder added they are offered, and the graph tells less room.
  const SeenWindow filled = atPress(seen, "...");
  for (const char* offered : {"Folder", "...", "Remove..."})
    EXPECT_FALSE(contains(filled.greyed, offered)) << offered << "\n" << trail;
  EXPECT_FALSE(contains(filled.buttons, "650.3 Mb available for additional data.")) << trail;
  // "..." chose the folder: its path in the field, "Folder" chosen.
  const SeenWindow chosen = atPress(seen, "Add...", 2);
  // Remove Data Items opens in the folder chosen: its items listed, the later file among them.
  const SeenWindow removal = pressedIn(seen, "Remove Data Items");
  for (const char* item : {"DEEPER", "WIZARD LONG NAME.TXT", "DROPPED.TXT", "LATER.TXT"})
    EXPECT_TRUE(contains(removal.texts, item)) << item << "\n" << trail;
  EXPECT_TRUE(contains(chosen.buttons, "Folder") && !contains(chosen.greyed, "Folder")) << trail;
  // Back asked the question and, answered No, left the page as it was.
  EXPECT_TRUE(pressedIn(seen, "Are you sure you want to delete all data items from your CD Layout?").title.size())
      << trail;
  const SeenWindow stayed = atPress(seen, "Next>", 8);
  EXPECT_TRUE(stayed.holds("Adding Data Files")) << trail;
  const SeenWindow last = atPress(seen, "Finish");
  EXPECT_TRUE(last.holds("Ready to Create CD.")) << trail;
  const SeenWindow progress = pressedIn(seen, kProgressOk.match);
  EXPECT_TRUE(progress.holds("Completed without errors")) << progress.describe();
  discforge.end();

  const fs::path disc = work / "disc";
  ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
  std::string out;
  ASSERT_EQ(runTool({findTool("isoinfo"), "-d", "-i", (disc / "track01.iso").string()}, &out), 0) << out;
  EXPECT_NE(out.find("Volume id: WIZDISC\n"), std::string::npos) << out;
  // What the graph told at the last Next: the room the recorded file system leaves beside the
  // allowance, in whole megabytes.
  const std::size_t at = out.find("Volume size is: ");
  ASSERT_NE(at, std::string::npos) << out;
  const long volumeBlocks = std::stol(out.substr(at + 16));
  const std::string room = std::to_string((344250L - 11250L - volumeBlocks) * 2048L / (1024L * 1024L));
  EXPECT_TRUE(std::any_of(stayed.buttons.begin(), stayed.buttons.end(),
                          [&](const std::string& b) {
                            return b.rfind(room + ".", 0) == 0 &&
                                   b.find(" Mb available for additional data.") != std::string::npos;
                          }))
      << room << " Mb\n"
      << stayed.describe();
  ASSERT_EQ(runTool({findTool("isoinfo"), "-f", "-i", (disc / "track01.iso").string()}, &out), 0) << out;
  std::set<std::string> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) listed.insert(line);
  const std::set<std::string> expected = {"/PAYLOAD", "/PAYLOAD/DEEPER", "/PAYLOAD/DEEPER/INNER.TXT;1",
                                          "/PAYLOAD/WIZARD LONG NAME.TXT;1", "/PAYLOAD/LATER.TXT;1"};
  EXPECT_EQ(listed, expected) << out;
  const fs::path files = extracted(disc);
  EXPECT_EQ(contentSums(files),
            contentSums(std::vector<fs::path>{payload / "Wizard long name.txt", payload / "deeper" / "inner.txt",
                                              home / "later.txt"}));
}

// Remove Data Items as the data page opens it: its "Remove in:" list names the layout's top folder
// by the disc's volume label, as the Data Files tree does, never by the "\" a layout keeps for
// it, and shows the folder's picture (the program's folder yellow, read off the screen in the
// dialog's top row, above its list of items). Escape closes it and the wizard is left.
TEST_F(ShippedWizard, RemoveDataItemsNamesTheTopFolderAndShowsItsPicture) {
  // A folder of its own: the other scenarios' folders hold names MS-DOS names would change.
  const fs::path removal = home / "removal";
  fs::create_directories(removal);
  std::ofstream(removal / "kept.txt") << bytesOf(1000, 1);
  runner->expect(startThen({
      {"Add Data Items", "Add Now", 1, {{"", "removal"}}, {}, {"Done"}},
      // Shown while the folder is read, when that takes a while; it closes by itself.
      {"Adding files to the CD Layout", "", 0},
      {"Remove Data Items", ""},
      {"Do you want to exit Disc Wizard?", "Yes"},
      {kWizard,
       "Next>",
       1,
       {},
       {},
       {"Next>", "Next>", "Next>", "Next>", "Next>", "What Volume Label do you want to use for the CD? := WIZDISC",
        "Next>", "Add...", "Remove...", "Cancel"}},
  }));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  ASSERT_TRUE(runner->waitSeen("Remove Data Items", std::chrono::seconds(120), "shown"))
      << describeAll(runner->takeSeen());
  ui::testing::DesktopWindow dialog;
  ASSERT_TRUE(ui::testing::waitUntil(
      [&] {
        const std::vector<ui::testing::DesktopWindow> windows = ui::testing::stackingList();
        const ui::testing::DesktopWindow* w = ui::testing::windowNamed(windows, "Remove Data Items");
        if (w) dialog = *w;
        return w != nullptr;
      },
      std::chrono::seconds(60)));
  // The folder yellow of the program's folder pictures, in the row of "Remove in:".
  constexpr Picture::Colour kFolderYellow{255, 255, 128};
  int yellow = 0;
  const bool pictured = ui::testing::waitUntil(
      [&] {
        yellow = grabBox({dialog.box.x, dialog.box.y, dialog.box.width, 40}, work).count(kFolderYellow);
        return yellow > 20;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(pictured) << yellow << " pixels of the folder's yellow in the \"Remove in:\" row";
  keysInto(dialog.id, {"Escape"});
  EXPECT_TRUE(ui::testing::waitUntil([&] { return !ui::testing::windowNamed(ui::testing::stackingList(), kWizard); },
                                     std::chrono::seconds(60)));
  const std::vector<SeenWindow> seen = runner->takeSeen();
  e2e::failOnProblems(*runner);
  const std::string trail = describeAll(seen);
  bool shown = false;
  for (const SeenWindow& w : seen) {
    if (w.event != "shown" || w.title != "Remove Data Items") continue;
    shown = true;
    EXPECT_TRUE(contains(w.texts, "WIZDISC")) << trail;
    EXPECT_FALSE(contains(w.texts, "\\")) << trail;
    EXPECT_TRUE(contains(w.texts, "REMOVAL")) << trail;
  }
  EXPECT_TRUE(shown) << trail;
  discforge.end();
}

// An audio disc through the wizard's pages: the artist and disc names typed on their page, three
// WAVs added through "Add..." (the Add Tracks sheet's WAV page), the second removed again in
// "Remove Audio Tracks", Back refused at the question about deleting all audio tracks. The disc
// holds the first and third tracks with their samples (cd-info's track list, bchunk's cut and
// sox), and the graph told the room left in minutes and seconds.
TEST_F(ShippedWizard, AudioDiscMadeThroughTheWizardPages) {
  struct Tone {
    const char* name;
    int seconds;
  };
  const std::vector<Tone> tones = {{"first.wav", 4}, {"second.wav", 5}, {"third.wav", 6}};
  for (const Tone& t : tones) {
    std::string out;
    ASSERT_EQ(runTool({findTool("sox"), "-n", "-r", "44100", "-c", "2", "-b", "16", (home / t.name).string(), "synth",
                       std::to_string(t.seconds), "sine", std::to_string(300 + 100 * t.seconds)},
                      &out),
              0)
        << out;
  }

  runner->expect(startThen({
      {"Add Tracks",
       "Add Now",
       1,
       {{"From CD-ROM", "From WAV File"}, {"", "first.wav"}},
       {},
       {"first.wav => second.wav", "Add Now", "second.wav => third.wav", "Add Now", "Done"}},
      {"Remove Audio Tracks", "Remove", 1, {{"", "02   00:05   " + (home / "second.wav").string()}}},
      {"Are you sure you want to delete all audio tracks", "No"},
      {"Have you added all audio tracks", "Yes"},
      {"less than 20 minutes long", "Yes"},
      {"Disc creation setup", "Create"},
      kProgressOk,
      {kWizard,
       "Next>",
       1,
       {},
       {},
       {"Next>", "Create a new CD-ROM (data) disc. => Create a new Audio CD.", "Next>", "Next>",
        "Artist Name := Wizard Artist", "Disc Name: := Wizard Songs", "Next>", "Add...", "Remove...", "<Back", "Next>",
        "Create the CD now.", "Finish"}},
  }));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<SeenWindow> seen = walkedUntilRecorded(120);
  const std::string trail = describeAll(seen);

  const SeenWindow info = atPress(seen, "Next>", 5);
  EXPECT_TRUE(info.holds("What artist and disc names do you want to use for your audio CD?")) << trail;
  // "Adding Audio Tracks" on an empty layout: Remove greyed, the whole disc's minutes free.
  const SeenWindow empty = atPress(seen, "Add...");
  EXPECT_TRUE(empty.holds("Adding Audio Tracks")) << trail;
  EXPECT_TRUE(contains(empty.greyed, "Remove...")) << trail;
  // A 74-minute disc: its 344,250 blocks less the lead-in and lead-out allowance of 11,250.
  EXPECT_TRUE(contains(empty.buttons, "74:00 available for additional audio")) << trail;
  const SeenWindow added = atPress(seen, "Remove...");
  EXPECT_FALSE(contains(added.greyed, "Remove...")) << trail;
  const SeenWindow removing = pressedIn(seen, "Remove Audio Tracks");
  // Number, minutes and seconds, and the track's title (its file), three blanks apart.
  for (const std::string& row :
       {"01   00:04   " + (home / "first.wav").string(), "02   00:05   " + (home / "second.wav").string(),
        "03   00:06   " + (home / "third.wav").string()})
    EXPECT_TRUE(contains(removing.texts, row)) << row << "\n" << trail;
  EXPECT_EQ(removing.texts.size(), 4u) << trail;
  EXPECT_TRUE(pressedIn(seen, "Are you sure you want to delete all audio tracks from your CD Layout?").title.size())
      << trail;
  const SeenWindow stayed = atPress(seen, "Next>", 6);
  EXPECT_TRUE(stayed.holds("Adding Audio Tracks")) << trail;
  const SeenWindow progress = pressedIn(seen, kProgressOk.match);
  EXPECT_TRUE(progress.holds("Completed without errors")) << progress.describe();
  discforge.end();

  const fs::path disc = work / "disc";
  ASSERT_EQ(recorded(disc), (std::vector<std::string>{"audio", "audio"}));
  // The samples of each track as sox reads them, against the sources'.
  for (const auto& [track, source] : {std::pair{"track01.wav", "first.wav"}, std::pair{"track02.wav", "third.wav"}}) {
    std::string out;
    const fs::path ours = work / (std::string(track) + ".raw"), theirs = work / (std::string(source) + ".raw");
    ASSERT_EQ(runTool({findTool("sox"), (disc / track).string(), "-t", "raw", ours.string()}, &out), 0) << out;
    ASSERT_EQ(runTool({findTool("sox"), (home / source).string(), "-t", "raw", theirs.string()}, &out), 0) << out;
    // A track is whole frames of 588 samples; what the source leaves of the last one is silence.
    std::ifstream a(ours, std::ios::binary), b(theirs, std::ios::binary);
    const std::string recordedBytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string sourceBytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    ASSERT_GE(recordedBytes.size(), sourceBytes.size()) << track;
    EXPECT_LT(recordedBytes.size() - sourceBytes.size(), 2352u) << track;
    EXPECT_TRUE(recordedBytes.compare(0, sourceBytes.size(), sourceBytes) == 0) << track << " differs from " << source;
  }
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_wizard", true, true});
}
