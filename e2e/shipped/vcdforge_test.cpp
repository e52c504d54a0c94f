// vcdforge and pcdforge as a user walks through their wizard, sheets and option pages: each started
// from the build tree on an X server of the test's own with a window manager (openbox), a fresh HOME
// and a session bus that starts discforge from its .service file. The dialog runner answers the
// windows and reads what each shows as its buttons are pressed (texts, greyed controls); xdotool
// right-clicks and types where a user does; vcd-info reads the Video CD recorded onto the simulated
// recorder (its volume and album, its menu page's wait), and the folder named for temporary files
// is watched while the disc is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "e2e/shipped/vcdforge_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_VCDFORGE_HOME";

class VcdforgeRun : public VcdforgeScenario {
 protected:
  VcdforgeRun() : VcdforgeScenario(kHomeVariable, {"xdotool", "import", "convert", "vcd-info"}) {}
};

// One press in a wizard or sheet and what the window shows, and shows greyed, at that moment.
struct Step {
  std::string press;
  std::vector<std::string> shows;
  std::vector<std::string> greyed = {};
  std::vector<std::string> notGreyed = {};
};

// Each step's press found in order in the windows titled `title`, showing what the step says.
void expectSteps(const std::vector<SeenWindow>& seen, const std::string& title, const std::vector<Step>& steps) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    while (at < seen.size() && !(seen[at].event == "pressing" && seen[at].title.find(title) != std::string::npos &&
                                 seen[at].pressed == step.press))
      ++at;
    if (at == seen.size()) {
      ADD_FAILURE() << title << ": step " << i + 1 << " \"" << step.press << "\" was never pressed";
      return;
    }
    const SeenWindow& w = seen[at++];
    SCOPED_TRACE("step " + std::to_string(i + 1) + " \"" + step.press + "\": " + w.describe());
    for (const std::string& text : step.shows)
      EXPECT_TRUE(w.holds(text) || contains(w.buttons, text)) << "does not show \"" << text << "\"";
    for (const std::string& text : step.greyed) EXPECT_TRUE(contains(w.greyed, text)) << text << " not greyed";
    for (const std::string& text : step.notGreyed) EXPECT_FALSE(contains(w.greyed, text)) << text << " greyed";
  }
}

// A new layout built with vcdforge's wizard from its first page to its last: one menu page whose
// choice leads to a play sequence. Then, from the main window, Video CD > Properties... names the
// disc's volume (12 characters are refused, 11 taken) and its album (ordinal 3 of 2 volumes, taken as
// entered); Preferences' "Disc creation" page, the system's folder given up, adds a folder of the
// user's own for temporary files (one that does not exist is refused); the layout is saved. Started again on the
// layout, the menu page's popup "Properties..." sets its wait to 95 seconds, and Video CD > Create CD from Layout...
// records the disc. vcd-info reads the disc: the volume and album as entered, the menu page waiting
// 90 seconds (a wait above a minute goes in steps of ten) and looping; the system's folder, whose row
// stays first in the list as an ordinary folder, held the disc's information files while it was
// made, the folder added after it nothing.
TEST_F(VcdforgeRun, WizardMenuDiscCarriesItsPropertiesWaitAndTemporaryFolder) {
  const fs::path red = still("red"), blue = still("blue"), green = still("green");
  const fs::path layout = work / "menu.vcl", temp = work / "reel temp";
  fs::create_directories(temp);
  const fs::path blank = work / "recorder.disc";
  std::string log;
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());

  // The wizard's pages as a user meets them, one press at a time.
  const std::vector<Step> wizard = {
      {"Next >", {"Welcome to the Reelforge Wizard.", "Do not run Wizard at startup."}},
      {"One Level Menu Structure", {"What kind of Video CD would you like to create?", "Simple Video Sequence"}},
      {"Next >", {"What kind of Video CD would you like to create?"}},
      // No play items yet: nothing to remove.
      {"Add...", {"Adding Play Items"}, {"Remove..."}},
      {"Next >", {"Adding Play Items"}, {}, {"Remove..."}},
      {"Next >", {"Creating Menus and Sequences"}},
      // The start sequence, empty: nothing to remove from it.
      {"Add File...", {"Creating a play sequence", "Sequence: START_SEQUENCE"}, {"<< Remove"}},
      {"Next >", {"Sequence: START_SEQUENCE"}, {}, {"<< Remove"}},
      {"Next >", {"Creating Menu Page"}},
      {"Next >", {"Menu page background"}},
      {"Next >", {"Number of menu &choices:"}},
      {"Next >", {"Menu choices and play sequences", "PLAY_SEQUENCE1"}},
      {"Next >", {"Adding Pages To Menu", "Add Page"}},
      {"Add File...", {"Sequence: PLAY_SEQUENCE1"}},
      {"Next >", {"Sequence: PLAY_SEQUENCE1"}},
      {"Next >", {"Playing VCD Layout", "Playback..."}},
      {"Make changes before creating the CD.", {"Ready to Create CD.", "Create the CD now."}, {"Next >"}},
      {"Finish", {"Ready to Create CD."}, {"Next >"}},
  };
  std::vector<std::string> presses;
  for (std::size_t i = 1; i < wizard.size(); ++i) presses.push_back(wizard[i].press);

  const std::string tooLong = "VOLUME_1234", volume = "MENU_DISC01";  // 12 and 11 characters
  ASSERT_EQ(volume.size(), 11u);
  const std::string twelve = tooLong + "5";
  runner->expect({
      e2e::kNoSoundOutput,
      e2e::kNoSystemTestsNow,
      {"Reelforge Wizard", "Next >", 1, {}, {}, presses},
      {"Add Play Items", "Open", 1, {}, {{"File name:", "\"" + red.string() + "\" \"" + blue.string() + "\""}}},
      {"Add Play Items", "Open", 1, {}, {{"File name:", green.string()}}},
      {"Add Play Items", "Open", 1, {}, {{"File name:", blue.string()}}},
      {"Add New Play Item", "OK", 0, {}, {{"Play time:", "5"}}},
      // Video CD > Properties..., three times: a volume name too long, then the volume, then the album.
      {"Video CD Properties", "OK", 1, {}, {{"Volume ID:", twelve}}, {"Cancel"}},
      {"Enter no more than 11 characters.", "OK"},
      {"Video CD Properties", "OK", 1, {}, {{"Volume ID:", volume}}},
      {"Video CD Properties",
       "OK",
       1,
       {{"Volume Info", "Album"}},
       {{"Album identification:", "ALBUM_SEVEN"},
        {"Number of volumes in album:", "2"},
        {"Ordinal number of the volume:", "3"}}},
      // Preferences: the system's folder given up for one of the user's; a folder that is not there
      // is refused and the dialog stays until Cancel.
      {"Halvane Reelforge Preferences",
       "Use the system TEMP directory",
       1,
       {{"General", "Disc creation"}},
       {},
       {"Add...", "Add...", "OK"}},
      {"Add Temporary Files Directory", "OK", 1, {}, {{"Path:", (work / "no such folder").string()}}, {"Cancel"}},
      {"can not use the directory named", "OK"},
      {"Add Temporary Files Directory", "OK", 1, {}, {{"Path:", temp.string()}}},
      {"Save As", "Save", 1, {}, {{"File name:", layout.string()}}},
      {"Save changes to", "No", 0},
      {" - Halvane Reelforge",
       "Video CD > Properties ...",
       1,
       {},
       {},
       {"Video CD > Properties ...", "Video CD > Properties ...", "File > Preferences...", "File > Save As...",
        "File > Exit"}},
  });
  run("vcdforge", {});
  std::vector<SeenWindow> seen = allSeen();
  {
    SCOPED_TRACE("the wizard");
    expectSteps(seen, "Reelforge Wizard", wizard);
    // The last page offers no Cancel.
    const SeenWindow last = pressing(seen, "Reelforge Wizard", "Finish");
    EXPECT_FALSE(contains(last.buttons, "Cancel")) << last.describe();
  }
  {
    SCOPED_TRACE("Video CD > Properties");
    const SeenWindow sheet = pressing(seen, "Video CD Properties", "OK", 1);
    for (const char* label : {"&Abstract:", "&Bibliography:", "&Copyright:", "&Data prepared by:", "&Publisher name:",
                              "&Volume ID:", "Volume &set ID:"})
      EXPECT_TRUE(sheet.holds(label)) << label << " in " << sheet.describe();
    EXPECT_TRUE(pressing(seen, "Video CD Properties", "Cancel").holds("Volume ID:"));
    const SeenWindow album = pressing(seen, "Video CD Properties", "OK", 3);
    for (const char* text : {"Album identification:", "Number of volumes in album:", "Ordinal number of the volume:",
                             "Viewing restriction:", "None"})
      EXPECT_TRUE(album.holds(text)) << text << " in " << album.describe();
  }
  {
    SCOPED_TRACE("Preferences");
    // While the system's folder is used, it is the one row and Add.../Remove... are greyed.
    const SeenWindow before = pressing(seen, "Halvane Reelforge Preferences", "Use the system TEMP directory");
    EXPECT_TRUE(contains(before.greyed, "Add...")) << before.describe();
    EXPECT_TRUE(contains(before.greyed, "Remove...")) << before.describe();
    EXPECT_TRUE(before.holds("Directories for temporary files:")) << before.describe();
    const SeenWindow after = pressing(seen, "Halvane Reelforge Preferences", "Add...");
    EXPECT_FALSE(contains(after.greyed, "Add...")) << after.describe();
    // Both rows stored: the system's folder, kept as an ordinary one, and the user's.
    const SeenWindow stored = pressing(seen, "Halvane Reelforge Preferences", "OK");
    EXPECT_TRUE(stored.holds(temp.string())) << stored.describe();
    EXPECT_TRUE(stored.holds(fs::temp_directory_path().string())) << stored.describe();
    EXPECT_FALSE(stored.holds((work / "no such folder").string())) << stored.describe();
    // The refusal names the folder.
    bool named = false;
    for (const SeenWindow& w : seen)
      named |= w.event == "pressing" &&
               w.holds("Reelforge can not use the directory named \"" + (work / "no such folder").string() +
                       "\" to store temporary files because it is not a valid directory name.");
    EXPECT_TRUE(named);
  }
  ASSERT_TRUE(fs::exists(layout));

  // Started again on the layout: the menu page's popup, then the disc made from the main window.
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Reelforge Wizard", "Cancel", 0},
                  {"Menu Page Properties", "OK", 1, {}, {{"Wait for:", "95"}}},
                  {"stores its temporary files in the folder", "No", 0},
                  e2e::kSplash,
                  {"Creating Video CD from Layout", "", 0},
                  {"Disc creation setup", "Create"},
                  {"the composition of the disc currently being created", "OK"},
                  {" - Halvane Discforge", "", 0},
                  {"menu.vcl - Halvane Reelforge", ""}});
  // What the temporary folders hold while the disc is made, looked at until the test is through.
  const fs::path system = fs::temp_directory_path();
  std::mutex namesMutex;
  std::set<std::string> inSystem, inOwn;
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      for (auto [folder, names] : {std::pair{system, &inSystem}, std::pair{temp, &inOwn}}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
          std::lock_guard<std::mutex> lock(namesMutex);
          names->insert(e.path().filename().string());
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Started vcdforge({(kBin / "vcdforge").string(), layout.string()});
  ASSERT_GT(vcdforge.pid(), 0);
  const SeenWindow mainWindow = seenUntil("menu.vcl - Halvane Reelforge", "shown", 120);
  // The menu pages' header bar: a new page may be made, none is selected to remove.
  EXPECT_TRUE(contains(mainWindow.buttons, "New Page ...")) << mainWindow.describe();
  EXPECT_TRUE(contains(mainWindow.greyed, "Remove Page...")) << mainWindow.describe();
  // The menu page's picture in the right-hand pane, one of the stills: its Properties...
  const DesktopWindow window = openMenuPageProperties("menu.vcl - Halvane Reelforge", work, isStill);
  ASSERT_FALSE(window.name.empty());
  seenUntil("Menu Page Properties", "pressing", 60);
  // The sheet gone, the main window has the keys again: Video CD > Create CD from Layout...
  ASSERT_TRUE(activeWithin(window.id, 30));
  ASSERT_TRUE(chooseFromMenu([] { key("alt+c"); }, {"c"}, [&] { return keysReach(window.id); }))
      << "Video CD > Create CD from Layout... was not chosen";
  EXPECT_TRUE(seenUntil("Completed without errors", "pressing", 240).holds("Completed without errors"));
  watching = false;
  watcher.join();
  vcdforge.end();
  const std::vector<SeenWindow> made = allSeen();
  {
    SCOPED_TRACE("Menu Page Properties");
    const SeenWindow sheet = pressing(made, "Menu Page Properties", "OK");
    for (const char* text : {"Wait &for:", "seconds", "Repeat", "Loop infinitely", "Wait infinitely"})
      EXPECT_TRUE(sheet.holds(text) || contains(sheet.buttons, text)) << text << " in " << sheet.describe();
  }
  {
    SCOPED_TRACE("the temporary folders");
    // The system's folder kept its row, first in the list: the disc's files went there, none to the
    // folder added after it.
    std::lock_guard<std::mutex> lock(namesMutex);
    // The disc's information files and data files, each under a work name of its own.
    const auto works = std::count_if(inSystem.begin(), inSystem.end(),
                                     [](const std::string& name) { return name.rfind("RFX", 0) == 0; });
    EXPECT_GE(works, 4) << "the creation's work files were never in " << system;
    EXPECT_TRUE(inOwn.empty()) << *inOwn.begin() << " in " << temp;
  }

  // The disc as vcd-info reads it.
  const fs::path bin = work / "videocd.bin", cue = work / "videocd.cue";
  ASSERT_EQ(runTool({(kBin / "discimg").string(), "export", blank.string(), bin.string(), cue.string()}, &log), 0)
      << log;
  std::string info;
  EXPECT_EQ(runTool({findTool("vcd-info"), "-B", "-I", "-P", "-p", "--cue-file", cue.string()}, &info), 0) << info;
  for (const std::string& text :
       {std::string("volume id: `") + volume, std::string("album id: `ALBUM_SEVEN"), std::string("volume count: 2"),
        std::string("volume number: 3"), std::string("wait: 90 secs | loop: 0")})
    EXPECT_NE(info.find(text), std::string::npos) << text << " not in\n" << info;
  EXPECT_EQ(info.find(twelve), std::string::npos) << info;
}

// A simple Video CD cannot leave its start sequence empty: on the sequence page of a layout without
// play items ("Add >>" greyed) Next leaves the page as it is; Cancel there asks "Do you want to exit
// Reelforge Wizard?" and Yes closes the wizard.
TEST_F(VcdforgeRun, SimpleWizardKeepsAnEmptyStartSequencePage) {
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Reelforge Wizard", "Next >", 1, {}, {}, {"Next >", "Next >", "Next >", "Next >", "Cancel"}},
                  {"Do you want to exit Reelforge Wizard?", "Yes"},
                  {"Save changes to", "No", 0},
                  {" - Halvane Reelforge", "File > Exit"}});
  run("vcdforge", {});
  expectSteps(allSeen(), "Reelforge Wizard",
              {
                  {"Next >", {"Welcome to the Reelforge Wizard."}},
                  {"Next >", {"Simple Video Sequence", "One Level Menu Structure"}},
                  {"Next >", {"Adding Play Items"}, {"Remove..."}},
                  {"Next >", {"Creating Play Sequence"}},
                  {"Next >", {"Creating a play sequence", "Sequence: START_SEQUENCE"}, {"Add >>", "<< Remove"}},
                  // Next did not move on.
                  {"Cancel", {"Creating a play sequence"}, {"Add >>"}},
              });
}

// The wizard's play items page as a user adds a still: the Add dialog's first filter, "All
// Multimedia Files", names the movie types alone (the pictures have a filter of their own, as the
// program's string gives them), read from Qt's file dialog by the runner. On the sequence page that
// follows, the still's thumbnail is as wide as a third of the list (its inner width, both measured
// off the screen: the list's white ground below its rows, the still's red), rounded up to four
// pixels, not a fixed size. Escape and Yes leave the wizard.
TEST_F(VcdforgeRun, WizardAddsFromMoviesAndSizesThumbnailsToTheList) {
  const fs::path red = still("red");
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  e2e::kSplash,
                  {"Reelforge Wizard", "Next >", 1, {}, {}, {"Next >", "Add...", "Next >", "Next >"}},
                  {"Add Play Items", "Open", 1, {}, {{"File name:", red.string()}}},
                  {"Add New Play Item", "OK", 0},
                  {"Do you want to exit Reelforge Wizard?", "Yes", 0},
                  {"Save changes to", "No", 0},
                  {" - Halvane Reelforge", "File > Exit"}});
  Started vcdforge({(kBin / "vcdforge").string()});
  ASSERT_GT(vcdforge.pid(), 0);
  const SeenWindow dialog = seenUntil("Add Play Items", "pressing", 120);
  EXPECT_TRUE(contains(dialog.texts, "All Multimedia Files (*.mpg *.mpv *.dat *.avi)")) << dialog.describe();
  const DesktopWindow wizard =
      topmostWhen([&](const DesktopWindow& w) { return w.pid == vcdforge.pid() && w.name == "Reelforge Wizard"; }, 60);
  ASSERT_EQ(wizard.name, "Reelforge Wizard");
  auto isRed = [](Picture::Colour c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  auto isWhite = [](Picture::Colour c) { return c.r == 255 && c.g == 255 && c.b == 255; };
  Picture grab;
  int left = 0, right = -1, top = 0, bottom = -1;
  // The still's thumbnail, once the sequence page shows it and the page has settled.
  EXPECT_TRUE(ui::testing::waitUntil(
      [&] {
        const Picture now = grabWindow(wizard.id, work);
        int l = now.width, r = -1, t = now.height, b = -1;
        for (int y = 0; y < now.height; ++y)
          for (int x = 0; x < now.width; ++x)
            if (isRed(now.at(x, y))) {
              l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
        const bool same = r >= 0 && l == left && r == right && t == top && b == bottom;
        grab = now, left = l, right = r, top = t, bottom = b;
        return same;
      },
      std::chrono::seconds(60)))
      << "no thumbnail of the still on the sequence page";
  ASSERT_GE(right, 0);
  // The list's ground below its one row, from its left edge to its right.
  const int y = bottom + 30;
  ASSERT_LT(y, grab.height);
  int from = left, to = left;
  ASSERT_TRUE(isWhite(grab.at(from, y)));
  while (from > 0 && isWhite(grab.at(from - 1, y))) --from;
  while (to + 1 < grab.width && isWhite(grab.at(to + 1, y))) ++to;
  const int width = to - from + 1;
  const int thumbnail = (width / 3 + 3) / 4 * 4;
  EXPECT_NEAR(right - left + 1, thumbnail, 2) << "the list is " << width << " pixels wide";
  keysInto(wizard.id, {"Escape"});
  EXPECT_NE(vcdforge.waitEnd(60), -1) << "vcdforge did not end";
  (void)allSeen();
}

// The wizard's simple play sequence of one file added on its sequence page, page by page.
const std::vector<std::string> kSimpleSequence = {"Simple Video Sequence",
                                                  "Next >",
                                                  "Next >",
                                                  "Next >",
                                                  "Add File...",
                                                  "Next >",
                                                  "Next >",
                                                  "Make changes before creating the CD.",
                                                  "Finish"};
// The creation recorded: discforge, started by the bus, records; the creation window closes itself.
const std::vector<ExpectedWindow> kRecorded = {{"stores its temporary files in the folder", "No", 0},
                                               {"Creating Video CD from Layout", ""},
                                               {"Disc creation setup", "Create"},
                                               {"the composition of the disc currently being created", "OK"},
                                               {" - Halvane Discforge", "", 0}};

// Every message box seen carries the program's name as its title.
void expectTitledBoxes(const std::vector<SeenWindow>& seen) {
  for (const SeenWindow& w : seen)
    if (w.className == "QMessageBox") EXPECT_EQ(w.title, "Halvane Reelforge") << w.describe();
}

// A layout's properties reach the disc when the window held another layout before: one opened by
// File > Open carries what its Video CD > Properties... were set to, one made by the wizard after
// File > New its own volume id and preparer; each is recorded by Video CD > Create CD from
// Layout... and read by vcd-info from the disc's volume descriptor and INFO.VCD.
TEST_F(VcdforgeRun, EveryPropertyOfALayoutReachesTheDiscAfterOpenAndNew) {
  const fs::path red = still("red"), blue = still("blue");
  const fs::path layout = work / "opened.vcl";
  // The layout to open: a sequence of the red still, every property set, saved.
  runner->expect(
      {e2e::kNoSoundOutput,
       e2e::kNoSystemTestsNow,
       e2e::kSplash,
       {"Reelforge Wizard", "Next >", 1, {}, {}, kSimpleSequence},
       {"Add Play Items", "Open", 1, {}, {{"File name:", red.string()}}},
       {"Add New Play Item", "OK", 1, {}, {{"Play time:", "5"}}},
       {"Video CD Properties",
        "OK",
        1,
        {},
        {{"Volume ID:", "OPENED_DISC"},
         {"Volume set ID:", "OPENED_SET"},
         {"Publisher name:", "OPENED PUBLISHER"},
         {"Data prepared by:", "OPENED PREPARER"}}},
       {"Save As", "Save", 1, {}, {{"File name:", layout.string()}}},
       {" - Halvane Reelforge", "Video CD > Properties ...", 1, {}, {}, {"File > Save As...", "File > Exit"}}});
  run("vcdforge", {});
  expectTitledBoxes(allSeen());
  ASSERT_TRUE(fs::exists(layout));

  struct Route {
    const char* name;
    std::vector<ExpectedWindow> windows;  // besides the wizard's at the start and the recording's
    int wizards;                          // wizards run: the one at the start, and File > New's
    std::vector<std::string> presses;     // on the main window, after the wizard
    std::vector<std::string> onDisc;      // as vcd-info prints them
  } routes[] = {
      {"File > Open",
       {{"VCD Layout Files (*.vcl)", "Open", 1, {}, {{"File name:", layout.string()}}}},
       1,
       {"File > Open VCD Layout...", "Video CD > Create CD from Layout...", "File > Exit"},
       {"volume id: `OPENED_DISC", "volumeset id: `OPENED_SET", "publisher id: `OPENED PUBLISHER",
        "preparer id: `OPENED PREPARER"}},
      {"File > New and the wizard",
       {},
       2,
       {"File > New VCD Layout...", "Video CD > Create CD from Layout...", "File > Exit"},
       {"volume id: `REEL", "preparer id: `HALVANE REELFORGE"}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    const fs::path blank = work / "recorder.disc";
    std::string log;
    fs::remove(blank);
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    // The window first holds a layout of its own: the wizard's sequence of the blue still (and
    // File > New's wizard makes another).
    std::vector<ExpectedWindow> windows = {
        e2e::kNoSoundOutput,
        e2e::kNoSystemTestsNow,
        e2e::kSplash,
        {"Reelforge Wizard", "Next >", route.wizards, {}, {}, kSimpleSequence},
        {"Add Play Items", "Open", route.wizards, {}, {{"File name:", blue.string()}}},
        {"Add New Play Item", "OK", route.wizards, {}, {{"Play time:", "5"}}},
        {"Save changes to", "No", 0}};
    windows.insert(windows.end(), route.windows.begin(), route.windows.end());
    windows.insert(windows.end(), kRecorded.begin(), kRecorded.end());
    windows.push_back({" - Halvane Reelforge",
                       route.presses.front(),
                       1,
                       {},
                       {},
                       std::vector<std::string>(route.presses.begin() + 1, route.presses.end())});
    runner->expect(windows);
    run("vcdforge", {});
    const std::vector<SeenWindow> seen = allSeen();
    expectTitledBoxes(seen);
    bool recorded = false;
    for (const SeenWindow& w : seen)
      recorded |= w.event == "pressing" && w.holds("the composition of the disc currently being created") &&
                  w.holds("Completed without errors");
    EXPECT_TRUE(recorded) << "no disc recorded";

    const fs::path bin = work / "videocd.bin", cue = work / "videocd.cue";
    ASSERT_EQ(runTool({(kBin / "discimg").string(), "export", blank.string(), bin.string(), cue.string()}, &log), 0)
        << log;
    std::string info;
    EXPECT_EQ(runTool({findTool("vcd-info"), "-B", "-P", "--cue-file", cue.string()}, &info), 0) << info;
    for (const std::string& text : route.onDisc)
      EXPECT_NE(info.find(text), std::string::npos) << text << " not in\n" << info;
  }
}

// The panes' commands act on the pane that has the focus. An MPEG file of sound alone (ffmpeg's
// Video CD muxing of a tone) added by Edit > Add Item... shows in the clips pane as the program's
// icon (a strip of film, in ImageMagick's grab). In the sequences pane, the sequence box given the
// keys (a click into the sequence list, then Shift+Tab), the Delete key and Edit > Delete ask about
// the sequence the box names, the start sequence, which cannot go; never about the clips.
TEST_F(VcdforgeRun, AnAudioClipShowsTheIconAndDeleteActsOnTheSequenceBox) {
  const std::string ffmpeg = findTool("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "outside tool 'ffmpeg' is not installed";
  const fs::path tone = work / "tone.mpg";
  std::string log;
  ASSERT_EQ(runTool({ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t",
                     "3", "-ac", "2", "-c:a", "mp2", "-b:a", "224k", "-f", "vcd", tone.string()},
                    &log),
            0)
      << log;
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  e2e::kSplash,
                  {"Reelforge Wizard", "Cancel", 0},
                  {"Do you want to exit Reelforge Wizard?", "Yes", 0},
                  {"Add Play Items", "Open", 1, {}, {{"File name:", tone.string()}}},
                  {"Add New Play Item", "OK"},
                  {"could not delete the \"START_SEQUENCE\" play sequence", "OK", 2},
                  {"Save changes to", "No", 0},
                  {"Untitled - Halvane Reelforge", "Edit > Add Item...", 1, {{"Menus", "Sequences"}}}});
  Started vcdforge({(kBin / "vcdforge").string()});
  ASSERT_GT(vcdforge.pid(), 0);
  seenUntil("Add New Play Item", "pressing", 120);
  const DesktopWindow window = topmostWhen(
      [&](const DesktopWindow& w) { return w.pid == vcdforge.pid() && w.name == "Untitled - Halvane Reelforge"; }, 60);
  ASSERT_EQ(window.name, "Untitled - Halvane Reelforge");
  {
    SCOPED_TRACE("the clip's icon");
    // The icon's blue band (96, 160, 224), 22 x 8 pixels, in the clips pane on the left.
    int blue = 0;
    EXPECT_TRUE(ui::testing::waitUntil([&] {
      const Picture grab = grabWindow(window.id, work);
      blue = 0;
      for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width / 2; ++x) {
          const Picture::Colour c = grab.at(x, y);
          blue += c.r == 96 && c.g == 160 && c.b == 224;
        }
      return blue >= 150;
    })) << "no icon in the clips pane: "
        << blue << " pixels of its blue";
  }
  // The sequence list of the right-hand pane, empty, clicked; Shift+Tab gives the box the keys.
  ASSERT_TRUE(activeWithin(window.id, 30));
  click(window.box.x + window.box.width - 60, window.box.y + window.box.height / 2);
  keysInto(window.id, {"shift+Tab"});
  struct Press {
    const char* name;
    std::function<bool()> press;
  } presses[] = {
      {"the Delete key", [&] { return (keysInto(window.id, {"Delete"}), true); }},
      {"Edit > Delete",
       [&] { return chooseFromMenu([] { key("alt+e"); }, {"d"}, [&] { return keysReach(window.id); }); }},
  };
  const std::string kRefusal = "could not delete the \"START_SEQUENCE\" play sequence";
  int asked = 0;
  for (const Press& p : presses) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(activeWithin(window.id, 30));
    ASSERT_TRUE(p.press());
    // This press's refusal: one more than the presses before brought (never the earlier one again).
    ++asked;
    EXPECT_TRUE(
        ui::testing::waitUntil([&] { return seenCount(kRefusal, "pressing") >= asked; }, std::chrono::seconds(60)));
    EXPECT_EQ(seenCount(kRefusal, "pressing"), asked);
  }
  for (const SeenWindow& w : seen())
    if (w.holds(kRefusal)) EXPECT_EQ(w.title, "Halvane Reelforge") << w.describe();
  ASSERT_TRUE(activeWithin(window.id, 30));
  ASSERT_TRUE(chooseFromMenu([] { key("alt+f"); }, {"x"}, [&] { return keysReach(window.id); }));
  EXPECT_NE(vcdforge.waitEnd(60), -1) << "vcdforge did not end";
  const std::vector<SeenWindow> all = allSeen();
  expectTitledBoxes(all);
  for (const SeenWindow& w : all) EXPECT_FALSE(w.holds("delete selected play items")) << w.describe();
}

// pcdforge's View > Options ...: on "Detail View" the delay is greyed once "Automatic Mode" is
// cleared, on "PCD Layout" the five columns once "Image Catalog" is chosen; what OK took stays for
// the run (the next opening shows it), and the next start is back at the defaults.
TEST_F(VcdforgeRun, PcdforgeOptionPagesKeepTheirValuesForTheRunOnly) {
  const std::vector<std::string> columns = {"New Name", "Brief", "Creation Date", "File Size in bytes", "Source Type"};
  runner->expect(
      {e2e::kNoSoundOutput,
       e2e::kNoSystemTestsNow,
       {"Options", "Automatic Mode", 1, {{"Source Images", "Detail View"}}, {}, {"OK"}},
       {"Options", "Cancel", 1, {{"Source Images", "Detail View"}}},
       {"Options", "Image Catalog", 1, {{"Source Images", "PCD Layout"}}, {}, {"OK"}},
       {"Options", "Cancel", 1, {{"Source Images", "PCD Layout"}}},
       {"Options", "Cancel", 1},
       {"Untitled - Halvane Photoforge",
        "View > Options ...",
        1,
        {},
        {},
        {"View > Options ...", "View > Options ...", "View > Options ...", "View > Options ...", "File > Exit"}}});
  run("pcdforge", {});
  std::vector<SeenWindow> seen = allSeen();
  expectSteps(
      seen, "Options",
      {
          {"Automatic Mode", {"256 x 384", "1024 x 1536", "Fit To Window", "&Delay Time:"}, {}, {"&Delay Time:"}},
          {"OK", {"&Delay Time:"}, {"&Delay Time:", "sec."}},
          // Opened again in the same run: as OK left it.
          {"Cancel", {"&Delay Time:"}, {"&Delay Time:", "sec."}},
          {"Image Catalog", {"Enable Long File Names", "Image List with Text Information"}, {}, columns},
          {"OK", {"Image Catalog"}, columns},
          {"Cancel", {"Image Catalog"}, columns},
          // The first page: the four sizes of the source's thumbnails.
          {"Cancel", {"Original Size", "Halvane Pictorum CD", "Kodak PhotoCD", "Other ( Set Size In Pixels )"}},
      });

  // A new start: automatic slides and the list with its columns again.
  runner->expect(
      {e2e::kNoSoundOutput,
       e2e::kNoSystemTestsNow,
       {"Options", "Cancel", 1, {{"Source Images", "Detail View"}}},
       {"Options", "Cancel", 1, {{"Source Images", "PCD Layout"}}},
       {"Untitled - Halvane Photoforge", "View > Options ...", 1, {}, {}, {"View > Options ...", "File > Exit"}}});
  run("pcdforge", {});
  seen = allSeen();
  expectSteps(seen, "Options",
              {{"Cancel", {"&Delay Time:"}, {}, {"&Delay Time:", "sec."}}, {"Cancel", {"Brief"}, {}, columns}});
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_vcdforge", true, true});
}
