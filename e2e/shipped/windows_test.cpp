// Windows a user opens from discforge's menus that no other scenario opens, each opened, read and
// closed as a user does, on an X server of the test's own with a window manager (openbox), a fresh
// HOME and a session bus started the standard way; what each shows read by the dialog runner.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/photo_cd.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_WINDOWS_HOME";

class ShippedWindows : public ShippedTest {
 protected:
  ShippedWindows() : ShippedTest(kHomeVariable, {"wmctrl"}) {}

  // The window of `type` as it stood when `press` was pressed in it, waiting up to `seconds`.
  SeenWindow pressedIn(const std::string& match, const std::string& type, double seconds = 120) {
    for (const SeenWindow& w : seenUntil(match, "pressing", seconds))
      if (w.event == "pressing" && w.type == type) return w;
    return {};
  }
  // The program ends on its own within a minute (its File > Exit), status 0.
  static void endsWell(Started& program) {
    const int status = program.waitEnd(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    program.end();
  }
};

// Help > About Discforge: the program's name, its copyright lines and a version in place of the
// dialog's placeholder, closed by OK.
TEST_F(ShippedWindows, AboutDiscforgeShowsItsVersion) {
  // Ahead of the start's windows: the splash's "Protected by copyright law" is on the About too.
  std::vector<ExpectedWindow> windows = {{"About Halvane Discforge", "OK", 1}};
  for (ExpectedWindow& w :
       discforgeFirstStartThen({{"Halvane Discforge", "Help > About Discforge", 1, {}, {}, {"File > Exit"}}}))
    windows.push_back(std::move(w));
  runner->expect(windows);
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow about = pressedIn("About Halvane Discforge", "discforge::shell::CAboutDlg");
  ASSERT_FALSE(about.title.empty()) << "no About window";
  EXPECT_TRUE(about.holds("Copyright (C) Halvane Corp.")) << about.describe();
  EXPECT_FALSE(about.holds("version number goes here")) << about.describe();
  EXPECT_TRUE(contains(about.buttons, "OK")) << about.describe();
  endsWell(discforge);
}

// The jewel case insert's Page > Zoom... and Text > Fonts...: each opened from the menu bar, read and
// cancelled.
TEST_F(ShippedWindows, JewelCaseZoomAndFontsOpenFromTheMenuBar) {
  runner->expect(discforgeFirstStartThen({{"Zoom To", "Cancel", 1},
                                          {"Fonts Selection for Jewel Case Text", "Cancel", 1},
                                          {"Halvane Discforge",
                                           "View > Jewel Case Insert",
                                           1,
                                           {},
                                           {},
                                           {"Page > Zoom...", "Text > Fonts...", "File > Exit"}}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow zoom = pressedIn("Zoom To", "discforge::jewel::CJewelZoomDialog");
  EXPECT_TRUE(zoom.holds("Zoom To")) << zoom.describe();
  EXPECT_TRUE(zoom.holds("Custom Zoom")) << zoom.describe();
  const SeenWindow fonts = pressedIn("Fonts Selection for Jewel Case Text", "discforge::jewel::CJewelFontsDialog");
  EXPECT_FALSE(fonts.title.empty()) << "no Fonts window";
  endsWell(discforge);
}

// vcdforge's, pcdforge's and waveedit's Help > About: each names its program and is closed by OK,
// and the program then ends from its File > Exit.
TEST_F(ShippedWindows, TheCompanionsAboutBoxesOpenFromTheirHelpMenus) {
  struct Program {
    std::string name, about, type, menu, main, says;
    std::vector<ExpectedWindow> start;
  };
  const std::vector<Program> programs = {
      {"vcdforge",
       "About Halvane Reelforge",
       "vcdforge::app::CAboutDlg",
       "Help > About Reelforge...",
       " - Halvane Reelforge",
       "Copyright \u00A9 Halvane Corp. All rights reserved.",
       {{"Reelforge Wizard", "Cancel", 0},
        {"Do you want to exit Reelforge Wizard?", "Yes", 0},
        {"stores its temporary files in the folder", "No", 0}}},
      {"pcdforge",
       "About Halvane Photoforge",
       "photocd::app::CCdcatAboutDlg",
       "Help > About Photoforge...",
       " - Halvane Photoforge",
       "Halvane Photoforge",
       {}},
      {"waveedit",
       "About Tonewright",
       "waveedit::CAboutDlg",
       "Help > About Tonewright...",
       "Tonewright",
       "Version",
       {{"Registering Tonewright", "OK", 0}}},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    // The About first: it holds the program's name, which the main window's match is.
    std::vector<ExpectedWindow> windows = {
        {p.about, "OK", 1}, e2e::kNoSoundOutput, e2e::kNoSystemTestsNow, e2e::kSplash};
    windows.insert(windows.end(), p.start.begin(), p.start.end());
    windows.push_back({p.main, p.menu, 1, {}, {}, {"File > Exit"}});
    runner->expect(windows);
    Started program({(kBin / p.name).string()});
    ASSERT_GT(program.pid(), 0);
    const SeenWindow about = pressedIn(p.about, p.type);
    ASSERT_FALSE(about.title.empty()) << "no About window";
    EXPECT_TRUE(about.holds(p.says)) << about.describe();
    EXPECT_TRUE(contains(about.buttons, "OK")) << about.describe();
    endsWell(program);
    for (const std::string& problem : runner->takeProblems()) ADD_FAILURE() << problem;
  }
}

// Pages of sheets no other scenario turns to, each reached by its tab as a user clicks it and
// cancelled: discforge's ISO 9660 Properties from Disc > Properties (Identifiers), File > Preferences... (Disc
// creation) and the jewel case insert's Layout > Options... (Fonts), waveedit's File > Preferences... (Directories,
// Display, Defaults) and vcdforge's Video CD > Properties ... (CD-I Application) and View > Options... (VCD Layout).
TEST_F(ShippedWindows, SheetPagesOpenByTheirTabs) {
  struct Page {
    std::string sheet, firstTab, tab, type;
  };
  struct Program {
    std::string name, main;
    std::vector<std::string> menu;
    std::vector<ExpectedWindow> start;
    std::vector<Page> pages;
  };
  const std::vector<Program> programs = {
      {"discforge",
       "Untitled - Halvane Discforge",
       // The view first: discforge opens on the view it was left in, which another case may have changed.
       {"View > Data Files", "Disc > Properties", "File > Preferences...", "View > Jewel Case Insert",
        "Layout > Options...", "File > Exit"},
       // Disc > Properties: the file system's "Properties...", the first of two.
       {e2e::kNoDiscWizardNow, {"Disc Properties", "Properties... #1", 1, {}, {}, {"Cancel"}}},
       {{"ISO 9660 Properties", "General", "Identifiers", "fsgen::sheets::CIsoIdentPage"},
        {"Halvane Discforge Preferences", "General", "Disc creation", "discforge::shell::CDiscPrefs"},
        {"Jewel case preferences", "Margins", "Fonts", "discforge::jewel::CFontPrefs"}}},
      {"waveedit",
       "Tonewright",
       {"File > Preferences...", "File > Preferences...", "File > Preferences...", "File > Exit"},
       {{"Registering Tonewright", "OK", 0}},
       {{"Preferences", "Resource Usage", "Directories", "waveedit::CDirectoriesPage"},
        {"Preferences", "Resource Usage", "Display", "waveedit::CDisplayPage"},
        {"Preferences", "Resource Usage", "Defaults", "waveedit::CGeneralPage"}}},
      {"vcdforge",
       " - Halvane Reelforge",
       {"Video CD > Properties ...", "View > Options...", "File > Exit"},
       {{"Reelforge Wizard", "Cancel", 0},
        {"Do you want to exit Reelforge Wizard?", "Yes", 0},
        {"stores its temporary files in the folder", "No", 0}},
       {{"Video CD Properties", "Volume Info", "CD-I Application", "vcdforge::panes::CPropAppCDI"},
        {"Options", "VCD Layout", "VCD Layout", "vcdforge::CViewOpt"}}},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    std::vector<ExpectedWindow> windows;
    for (const Page& page : p.pages) windows.push_back({page.sheet, "Cancel", 1, {{page.firstTab, page.tab}}});
    windows.insert(windows.end(), {e2e::kNoSoundOutput, e2e::kNoSystemTestsNow, e2e::kSplash});
    windows.insert(windows.end(), p.start.begin(), p.start.end());
    windows.push_back({p.main, p.menu.front(), 1, {}, {}, std::vector<std::string>(p.menu.begin() + 1, p.menu.end())});
    runner->expect(windows);
    Started program({(kBin / p.name).string()});
    ASSERT_GT(program.pid(), 0);
    endsWell(program);
    std::vector<SeenWindow> cancelled;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.pressed == "Cancel" &&
          std::any_of(p.pages.begin(), p.pages.end(), [&](const Page& page) { return w.title == page.sheet; }))
        cancelled.push_back(w);
    ASSERT_EQ(cancelled.size(), p.pages.size());
    for (std::size_t i = 0; i < p.pages.size(); ++i) {
      const Page& page = p.pages[i];
      EXPECT_EQ(cancelled[i].title, page.sheet) << cancelled[i].describe();
      // The page in front when Cancel was pressed is the one its tab brought.
      ASSERT_EQ(cancelled[i].pages.size(), 1u) << cancelled[i].describe();
      EXPECT_EQ(cancelled[i].pages[0], (std::pair<std::string, std::string>{page.type, page.tab}))
          << cancelled[i].describe();
    }
    for (const std::string& problem : runner->takeProblems()) ADD_FAILURE() << problem;
  }
}

// pcdforge with a Photo CD of one picture in the CD-ROM drive (genisoimage's volume "PHOTOS"):
// Catalog > Disc Properties shows the disc's label and its count of one picture, closed by OK; View >
// All Images shows the picture by its file's name, closed by its Cancel.
TEST_F(ShippedWindows, PcdforgeShowsTheDiscsPropertiesAndItsPicture) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(genisoimage, "genisoimage");
  ASSERT_TRUE(scsi::seedDevices().isOk());
  insertPhotoCd(work, 1);
  ASSERT_FALSE(HasFailure());
  // The slide show is titled by the picture's brief (none on this disc): it is known by the name.
  runner->expect(
      {{"IMG0001.PCD", "Cancel", 1},
       {"Source Disk Properties", "OK", 1},
       e2e::kNoSoundOutput,
       e2e::kNoSystemTestsNow,
       e2e::kSplash,
       {" - Halvane Photoforge", "Catalog > Disc Properties", 1, {}, {}, {"View > All Images", "File > Exit"}}});
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  const SeenWindow disc = pressedIn("Source Disk Properties", "photocd::CSourceDiskPropsDlg");
  ASSERT_FALSE(disc.title.empty()) << "no Source Disk Properties window";
  EXPECT_TRUE(disc.holds("PHOTOS")) << disc.describe();
  EXPECT_TRUE(contains(disc.texts, "1")) << disc.describe();
  EXPECT_EQ(disc.buttons, std::vector<std::string>{"OK"}) << disc.describe();
  const SeenWindow slide = pressedIn("IMG0001.PCD", "photocd::CSlideShowDlg");
  ASSERT_FALSE(slide.title.empty()) << "no slide show window";
  EXPECT_EQ(slide.title, "Brief: ") << slide.describe();
  endsWell(pcdforge);
}

// discforge's Audio Tracks view holding one tone a script added, on a CD Plus disc (Disc > Properties'
// "Enable CD Plus format ", confirmed): Track > Properties shows the track's title and its source,
// its "CD Plus Info" opens the "CD Plus Track Information" sheet, turned from General to
// Miscellaneous and cancelled; Track > CD Plus Info opens the sheet again on General, cancelled.
class ShippedWindowsOfADisc : public ShippedDiscTest {
 protected:
  ShippedWindowsOfADisc() : ShippedDiscTest(kHomeVariable) {}
};

TEST_F(ShippedWindowsOfADisc, TrackPropertiesAndItsCdPlusSheetOpenFromTheTrackMenu) {
  REQUIRE_TOOL(sox, "sox");
  const std::filesystem::path tone = work / "dawn.wav";
  std::string out;
  ASSERT_EQ(
      runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", tone.string(), "synth", "4", "sine", "440"}, &out), 0)
      << out;
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  BusCall(audio, "AddWavTrack", {WireValue::String(tone.string())});
  runner->takeSeen();
  runner->expect({{"Are you sure you want to create a CD Plus disc?", "Yes"},
                  {"CD Plus Disc Information", "OK"},
                  {"Disc Properties", "Enable CD Plus format ", 1, {}, {}, {"Properties... #2", "OK"}},
                  {"CD Plus Track Information", "Cancel", 1, {{"General", "Miscellaneous"}}},
                  {"CD Plus Track Information", "Cancel", 1},
                  {"Track Properties", "CD Plus Info", 1, {}, {}, {"Cancel"}},
                  {"Mixed-mode CDs must be created", "OK", 0},
                  {"reposition the track objects", "No", 0},
                  {" - Halvane Discforge",
                   "View > Audio Tracks",
                   1,
                   {},
                   {},
                   {"Disc > Properties", "Track > Properties", "Track > CD Plus Info", "File > Exit"}},
                  {"Save changes to Untitled?", "No", 1}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  // Every window up to File > Exit, which comes after the sheet's second Cancel.
  std::vector<SeenWindow> sheets;
  SeenWindow track;
  bool exited = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
       !exited && std::chrono::steady_clock::now() < end;) {
    runner->waitSeen(" - Halvane Discforge", std::chrono::seconds(5), "pressing");
    for (SeenWindow& w : runner->takeSeen()) {
      if (w.event != "pressing") continue;
      if (w.type == "discforge::audioview::CTrackSheet") sheets.push_back(w);
      if (w.type == "discforge::audioview::CTrackPropertiesDlg") track = w;
      if (w.pressed == "File > Exit") exited = true;
    }
  }
  ASSERT_TRUE(exited) << "File > Exit was not chosen";
  // The layout holds a track: leaving asks to save it, and No ends discforge.
  const std::vector<SeenWindow> asked = seenUntil("Save changes to Untitled?", "pressing", 120);
  ASSERT_FALSE(asked.empty());
  const long long pid = asked.back().pid;
  release();
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "discforge did not end";
  ASSERT_FALSE(track.title.empty()) << "no Track Properties window";
  EXPECT_TRUE(track.holds("dawn")) << track.describe();
  EXPECT_FALSE(contains(track.greyed, "CD Plus Info")) << track.describe();
  ASSERT_EQ(sheets.size(), 2u);
  // The page in front at Cancel: the one its tab brought, then the one it opens on.
  EXPECT_EQ(
      sheets[0].pages,
      (std::vector<std::pair<std::string, std::string>>{{"discforge::audioview::CTrackMiscPage", "Miscellaneous"}}))
      << sheets[0].describe();
  EXPECT_EQ(sheets[1].pages,
            (std::vector<std::pair<std::string, std::string>>{{"discforge::audioview::CTrackGenPage", "General"}}))
      << sheets[1].describe();
}

// discforge's Data Files view holding a file a script added ("readme.txt", README.TXT on the disc),
// chosen in the list as a click chooses it: Item > Properties ("File Properties"), Item >
// Change Priority... ("File Priority"), Item > Move... and Item > Copy..., each read and cancelled.
TEST_F(ShippedWindowsOfADisc, DataFilesItemDialogsOpenFromTheItemMenu) {
  std::ofstream(work / "readme.txt") << "read me";
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(work / "readme.txt");
  runner->takeSeen();
  runner->expect({{"File Properties", "Cancel"},
                  {"File Priority", "Cancel"},
                  {"Move Items", "Cancel"},
                  {"Copy Items", "Cancel"},
                  {"Save changes to Untitled?", "No"},
                  {" - Halvane Discforge",
                   "View > Data Files",
                   1,
                   {},
                   {},
                   {" => README.TXT", "Item > Properties", "Item > Change Priority...", "Item > Move...",
                    "Item > Copy...", "File > Exit"}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  // The layout holds a file: leaving asks to save it, and No ends discforge.
  const std::vector<SeenWindow> seen = seenUntil("Save changes to Untitled?", "pressing", 120);
  ASSERT_FALSE(seen.empty());
  const long long pid = seen.back().pid;
  release();
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "discforge did not end";
  std::map<std::string, SeenWindow> cancelled;
  for (const SeenWindow& w : seen)
    if (w.event == "pressing" && w.pressed == "Cancel") cancelled[w.type] = w;
  for (const char* type : {"discforge::dataview::CFilePropertiesDlg", "discforge::dataview::CDataPriorityDlg",
                           "discforge::dataview::CMoveItemsDlg", "discforge::dataview::CCopyItemsDlg"})
    EXPECT_EQ(cancelled.count(type), 1u) << type;
  EXPECT_TRUE(cancelled["discforge::dataview::CDataPriorityDlg"].holds("Normal priority"));
  EXPECT_TRUE(cancelled["discforge::dataview::CMoveItemsDlg"].holds("Current Directory:"));
  EXPECT_TRUE(cancelled["discforge::dataview::CCopyItemsDlg"].holds("Current Directory:"));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_windows", true, true});
}
