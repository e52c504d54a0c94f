// Every window's Help and Alt keys as a user meets them in the shipped programs: each dialog,
// property sheet and wizard opened from the programs' menus (and their scripts) gets its Help
// pressed, and what the desktop hands the user's browser is read (xdg-open, the default browser a
// program of the test's HOME that notes each address it is given). Every window shown meanwhile is
// checked as it shows (the dialog runner's faults: a label with an Alt key that names no field, a
// Help greyed or doing nothing).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/start_windows.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_SHIPPED_HELP_HOME";

// A window a menu item opens (none: the item only changes the view), its Help pressed where it has
// one, then the button that closes it.
struct MenuWindow {
  std::string menu, window;
  bool help;
  std::string close;
};

class HelpAndKeys : public ShippedDiscTest {
 protected:
  HelpAndKeys() : ShippedDiscTest(kHomeVariable, {"xdg-open", "xdg-mime"}) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    noted = work / "browsed";
    ASSERT_EQ(InstallListingBrowser(work, noted), "");
    runner->takeProblems();
  }

  // The addresses the browser was given, once there are `count` of them (or two minutes passed).
  std::vector<std::string> browsed(std::size_t count) const { return BrowsedAll(noted, count); }

  fs::path noted;
};

// discforge's dialogs and sheets from its menus, in the Data Files and File Ordering views, and its
// disc wizard at the start: each Help reaches the browser with discforge's page.
TEST_F(HelpAndKeys, DiscforgeDialogsHandTheirHelpToTheBrowser) {
  const std::vector<MenuWindow> dialogs = {
      {"Disc > Add Items...", "Add Data Items", true, "Done"},
      {"Disc > Create Directory...", "Create CD Directory", true, "Cancel"},
      {"Disc > Properties", "Disc Properties", false, "Cancel"},
      {"File > CD Recorder Setup...", "CD Recorder Setup", true, "Cancel"},
      {"File > Music Cache", "Music Cache Control", true, "Done"},
      {"File > Preferences...", "Halvane Discforge Preferences", false, "Cancel"},
      {"View > File Ordering", "", false, ""},
      {"Disc > Find Files", "Find Files", false, "Close"},
      {"Item > New Priority...", "New Priority", true, "Cancel"},
  };
  std::vector<ExpectedWindow> windows = discforgeStartThen({{"Discforge Disc Wizard", "Help", 1, {}, {}, {"Cancel"}}});
  std::vector<std::string> menus;
  std::size_t helps = 1;
  for (const MenuWindow& d : dialogs) {
    menus.push_back(d.menu);
    if (d.window.empty()) continue;
    if (d.help)
      windows.push_back({d.window, "Help", 1, {}, {}, {d.close}});
    else
      windows.push_back({d.window, d.close});
    helps += d.help;
  }
  menus.push_back("File > Exit");
  windows.push_back(
      {"Halvane Discforge", menus.front(), 1, {}, {}, std::vector<std::string>(menus.begin() + 1, menus.end())});
  runner->expect(windows);
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<std::string> pages = browsed(helps);
  EXPECT_EQ(pages.size(), helps);
  for (const std::string& page : pages) IsShippedHelpPage(page, "discforge");
  const int status = discforge.waitEnd(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  discforge.end();
}

// The progress dialog of a disc image a script creates: its Help is there while the image is
// written, and the dialog's OK at the end still closes it.
TEST_F(HelpAndKeys, TheProgressDialogsHelpReachesTheBrowser) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "a.txt") << bytesOf(200000, 1);
  runner->expect({e2e::kNoSoundOutput, {kProgressOk.match, "Help", 1, {}, {}, {"OK"}}});
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String((work / "disc.cif").string()), kNoObject}).integer);
  const std::vector<std::string> pages = browsed(1);
  ASSERT_EQ(pages.size(), 1u);
  IsShippedHelpPage(pages[0], "discforge");
  EXPECT_TRUE(fs::exists(work / "disc.cif"));
}

// File > System Tests..., the transfer rate's page: the drive chooser says what to choose ("Select
// the drive you wish to test from the list below") and its Help hands discforge's page to the
// browser; "Done" then ends the test and the sheet is closed.
TEST_F(HelpAndKeys, TheTransferRateDriveChooserPromptsAndHandsItsHelpToTheBrowser) {
  const std::string picker = "Select drive for transfer rate test";
  runner->expect(
      discforgeStartThen({e2e::kNoDiscWizardNow,
                          {"check a variety of aspects of your system", "Do Test", 1, {{"All", "Transfer rate"}}},
                          {picker, "Help", 1, {}, {}, {"Done"}},
                          {"The speed at which a CD can be safely created", "Close"},
                          {"Halvane Discforge", "File > System Tests...", 1, {}, {}, {"File > Exit"}}}));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const std::vector<std::string> pages = browsed(1);
  ASSERT_EQ(pages.size(), 1u);
  IsShippedHelpPage(pages[0], "discforge");
  const int status = discforge.waitEnd(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  discforge.end();
  int asked = 0;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.title == picker) {
      ++asked;
      EXPECT_TRUE(w.holds("Select the drive you wish to test from the list below")) << w.describe();
      EXPECT_TRUE(contains(w.buttons, "Help")) << w.describe();
    }
  EXPECT_EQ(asked, 1);
}

// The System Tests' pages each show their own icon: File > System Tests... opened four times, each
// time on one page (the runner picks its tab), the page's icon read off the screen in the page's
// top-left corner, below the tabs and clear of the texts; no two pages show the same pixels there,
// and each shows more than the page's plain ground.
TEST_F(HelpAndKeys, EverySystemTestsPageShowsAnIconOfItsOwn) {
  const std::vector<std::string> tabs = {"All", "Transfer rate", "CD-ROM", "Recorder"};
  std::vector<ExpectedWindow> windows = {e2e::kNoDiscWizardNow};
  for (const std::string& tab : tabs)
    windows.push_back({"System Tests", "", 1,
                       tab == "All" ? std::vector<std::pair<std::string, std::string>>{}
                                    : std::vector<std::pair<std::string, std::string>>{{"All", tab}}});
  windows.push_back({"Halvane Discforge",
                     "File > System Tests...",
                     1,
                     {},
                     {},
                     {"File > System Tests...", "File > System Tests...", "File > System Tests...", "File > Exit"}});
  runner->expect(discforgeStartThen(windows));
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  std::vector<Picture> icons;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    SCOPED_TRACE(tabs[i]);
    ui::testing::DesktopWindow sheet;
    ASSERT_TRUE(ui::testing::waitUntil(
        [&] {
          for (const ui::testing::DesktopWindow& w : ui::testing::stackingList())
            if (w.name == "System Tests" && w.pid == discforge.pid()) {
              sheet = w;
              return true;
            }
          return false;
        },
        std::chrono::seconds(120)));
    // The page as it settles: two grabs alike.
    const ui::testing::ScreenBox column{sheet.box.x + 12, sheet.box.y + 38, 36, 26};
    Picture last = grabBox(column, work), now;
    EXPECT_TRUE(ui::testing::waitUntil(
        [&] {
          now = grabBox(column, work);
          const bool same = !now.rgb.empty() && now.rgb == last.rgb;
          last = now;
          return same;
        },
        std::chrono::seconds(30)));
    // More than the page's ground: the icon's own colours.
    const Picture::Colour ground = now.at(0, now.height - 1);
    EXPECT_LT(now.count(ground), now.width * now.height * 9 / 10) << "no icon in the page's column";
    icons.push_back(now);
    keysInto(sheet.id, {"Escape"});
    ASSERT_TRUE(ui::testing::waitUntil(
        [&] {
          for (const ui::testing::DesktopWindow& w : ui::testing::stackingList())
            if (w.id == sheet.id) return false;
          return true;
        },
        std::chrono::seconds(60)));
  }
  for (std::size_t i = 0; i < icons.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_NE(icons[i].rgb, icons[j].rgb) << "\"" << tabs[j] << "\" and \"" << tabs[i] << "\" show the same icon";
  const int status = discforge.waitEnd(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  discforge.end();
}

// The companions' windows: discdup's wizard and sessionpick's dialog (each the whole program) and
// vcdforge's wizard (asked for by its window switch). Each Help hands the browser the page with the
// program's own section (discdup's wizard offers none, its windows only checked); discdup and
// sessionpick then end on their own.
TEST_F(HelpAndKeys, CompanionWindowsHandTheirSectionToTheBrowser) {
  struct Case {
    std::vector<std::string> command;
    std::vector<ExpectedWindow> windows;
    std::string section;  // none: the window has no Help
    bool endsOnItsOwn;
  };
  const std::vector<Case> cases = {
      {{(kBin / "discdup").string()}, {{"Welcome to Halvane Twinforge", "Cancel", 1}}, "", true},
      {{(kBin / "sessionpick").string(), "sim:CD-ROM"},
       // The simulated drive's blank disc has no session to list: said first, then the dialog.
       {{"cannot read the current disc", "OK", 0}, {"Session Selector", "Help", 1, {}, {}, {"Done"}}},
       "sessionpick",
       true},
      {{(kBin / "vcdforge").string(), "/WINDOW:20,20"},
       {e2e::kNoSoundOutput,
        e2e::kNoSystemTestsNow,
        {"Reelforge Wizard", "Help", 1, {}, {}, {"Cancel"}},
        {"Do you want to exit Reelforge Wizard?", "Yes", 0},
        {" - Halvane Reelforge", "", 0}},
       "vcdforge",
       false},
  };
  std::size_t helps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    runner->expect(c.windows);
    Started program(c.command);
    ASSERT_GT(program.pid(), 0);
    if (!c.section.empty()) {
      ++helps;
      const std::vector<std::string> pages = browsed(helps);
      ASSERT_EQ(pages.size(), helps);
      IsShippedHelpPage(pages.back(), c.section);
    }
    if (c.endsOnItsOwn) {
      EXPECT_NE(program.waitEnd(60), -1) << "still running after its window was closed";
    }
    program.end();
    e2e::failOnProblems(*runner);
  }
}

// A label's Alt key as a user presses it: xdotool's Alt and the label's letter, typed into the
// window the desktop shows, put the keyboard focus into the field the label names, as the dialog
// runner reads the program's focus. Each window is opened once per label from its program's menu.
class AltKeys : public HelpAndKeys {
 protected:
  struct Label {
    std::string keys, label;
  };
  // Opens `window` through `menu` of the main window matched by `main` once per label, types the
  // label's keys into it and reads where the focus went; `program` starts the program (or shows
  // its main window).
  void eachLabelReachesItsField(const std::string& main, const std::string& menu, const std::string& window,
                                const std::string& close, const std::vector<Label>& labels,
                                std::vector<ExpectedWindow> also, const std::function<void()>& program) {
    std::vector<ExpectedWindow> windows = std::move(also);
    std::vector<std::string> menus(labels.size(), menu);
    windows.push_back({main, menus.front(), 1, {}, {}, std::vector<std::string>(menus.begin() + 1, menus.end())});
    for (const Label& l : labels) windows.push_back({window, close, 1, {}, {}, {}, {}, l.label});
    runner->expect(windows);
    program();
    std::vector<SeenWindow> seen;
    const auto count = [&](const std::string& event) {
      for (SeenWindow& w : runner->takeSeen()) seen.push_back(std::move(w));
      return std::count_if(seen.begin(), seen.end(),
                           [&](const SeenWindow& w) { return w.event == event && w.holds(window); });
    };
    for (std::size_t i = 0; i < labels.size(); ++i) {
      SCOPED_TRACE(labels[i].label);
      ASSERT_TRUE(ui::testing::waitUntil([&] { return count("shown") > std::ptrdiff_t(i); }))
          << window << " never shown";
      long long pid = 0;
      for (const SeenWindow& w : seen)
        if (w.event == "shown" && w.holds(window)) pid = w.pid;
      DesktopWindow shown;
      ASSERT_TRUE(ui::testing::waitUntil([&] {
        for (const DesktopWindow& w : ui::testing::stackingList())
          if (w.pid == pid && w.name.find(window) != std::string::npos) shown = w;
        return shown.id != 0;
      })) << window
          << " not on the display";
      ASSERT_NO_FATAL_FAILURE(keysInto(shown.id, {labels[i].keys}));
      // The window closes once the focus is in the field; a press never made leaves it open.
      const bool pressed =
          ui::testing::waitUntil([&] { return count("pressing") > std::ptrdiff_t(i); }, std::chrono::seconds(30));
      std::string focus = "(not read)";
      for (const SeenWindow& w : runner->takeSeen()) seen.push_back(w);
      for (const SeenWindow& w : seen)
        if (w.holds(window)) focus = w.focus;
      ASSERT_TRUE(pressed) << labels[i].keys << " left the focus in " << focus << ", not in \"" << labels[i].label
                           << "\"'s field";
    }
  }
};

TEST_F(AltKeys, TakeTheFocusToTheFieldsTheyName) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "a.txt") << "alt";
  {
    SCOPED_TRACE("discforge's setup sheet");
    ASSERT_NO_FATAL_FAILURE(start());
    addTree(tree);
    eachLabelReachesItsField(
        "Halvane Discforge", "File > Create CD from Layout...", "Disc creation setup", "Close",
        {{"alt+r", "Recording speed:"}, {"alt+n", "Number of copies:"}, {"alt+v", "Volume label:"}},
        discforgeStartThen({}), [&] { BusCall(doc, "ShowWindow", {WireValue::Boolean(true)}); });
    release();
  }
  {
    SCOPED_TRACE("waveedit's Preferences");
    std::unique_ptr<Started> waveedit;
    eachLabelReachesItsField(
        "Tonewright", "File > Preferences...", "Preferences", "Cancel",
        {{"alt+b", "Block Size (Kbytes)"},
         {"alt+n", "Number of Blocks"},
         {"alt+m", "Max Zoom On Startup"},
         {"alt+e", "Effects Preview Length (sec)"}},
        {{"Registering Tonewright", "OK", 0}, e2e::kNoSoundOutput},
        [&] { waveedit = std::make_unique<Started>(std::vector<std::string>{(kBin / "waveedit").string()}); });
    if (waveedit) waveedit->end();
  }
  e2e::failOnProblems(*runner);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_help", true, true});
}
