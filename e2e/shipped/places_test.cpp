// Main windows as a user leaves them and finds them again on a desktop (openbox): the programs that
// remember their window's place (discforge, vcdforge, pcdforge) left maximised come back maximised
// with panes a user can work in, and places stored taller than the screen or far off it open with
// the whole frame, title bar and all, on the screen; after Save As the window title of discforge,
// vcdforge, pcdforge and waveedit names the new file, and a sound waveedit saved so is neither
// offered for undo nor left behind as an empty untitled file. Read from outside: xprop, xwininfo
// and wmctrl through the window manager, ImageMagick's import, sox and find.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::DesktopWindow;
using ui::testing::ExpectedWindow;
using ui::testing::ScreenBox;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_PLACES_HOME";

// A program as a user starts it: where its place is kept, what its main window's title holds, the
// windows a start shows before it, and the file type of its Save As.
struct Program {
  std::string name;
  std::string path;
  std::string profileKey;  // empty: discforge's own settings
  std::string title;
  std::vector<ExpectedWindow> startWindows;
  std::string filter;
  std::string extension;
};

std::vector<Program> programs() {
  return {
      {"discforge",
       DISCFORGE_PROGRAM,
       "",
       "Halvane Discforge",
       {e2e::kNoSystemTestsNow, e2e::kNoDiscWizardNow, e2e::kNoSoundOutput, {"Copyright (C) Halvane Corp", "", 0}},
       "CD Layout Files (*.cl2)",
       ".cl2"},
      {"vcdforge",
       (kBin / "vcdforge").string(),
       "Software\\Halvane Corp\\Halvane Reelforge",
       "Halvane Reelforge",
       {e2e::kNoSoundOutput, e2e::kNoSystemTestsNow, {"Reelforge Wizard", "Cancel", 0}},
       "VCD Layout Files (*.vcl)",
       ".vcl"},
      {"pcdforge",
       (kBin / "pcdforge").string(),
       "Software\\Halvane Corp\\Halvane Photoforge",
       "Halvane Photoforge",
       {e2e::kNoSoundOutput, e2e::kNoSystemTestsNow},
       "PCD Layout Files (*.pcl)",
       ".pcl"},
  };
}

platform::Profile profileOf(const Program& p) {
  return p.profileKey.empty() ? platform::Profile() : platform::Profile(p.profileKey);
}

class ShippedPlaces : public ShippedTest {
 protected:
  ShippedPlaces() : ShippedTest(kHomeVariable, {"xprop", "xwininfo", "wmctrl", "import", "find"}) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
    const std::string root = toolOutput({findTool("xwininfo"), "-root"});
    if (const std::size_t at = root.find("Width:"); at != std::string::npos)
      std::sscanf(root.c_str() + at, "Width: %d", &screenWidth);
    if (const std::size_t at = root.find("Height:"); at != std::string::npos)
      std::sscanf(root.c_str() + at, "Height: %d", &screenHeight);
    ASSERT_GT(screenWidth, 0) << root;
    ASSERT_GT(screenHeight, 0) << root;
  }
  void TearDown() override { (void)runner->takeProblems(); }

  // The program's main window once the window manager has framed it.
  static DesktopWindow mainWindow(const Started& program, const std::string& title) {
    DesktopWindow found;
    ui::testing::waitUntil([&] {
      for (const DesktopWindow& w : ui::testing::stackingList())
        if (w.pid == program.pid() && w.name.find(title) != std::string::npos && w.box.width > 400 &&
            w.frame.height > w.box.height) {
          found = w;
          return true;
        }
      return false;
    });
    return found;
  }
  static bool maximised(unsigned long id) {
    const std::string state = toolOutput({findTool("xprop"), "-id", std::to_string(id), "_NET_WM_STATE"});
    return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }
  bool whollyOnScreen(const ScreenBox& frame) const {
    return frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= screenWidth &&
           frame.y + frame.height <= screenHeight;
  }
  // Closed through the window manager, as its close button does, once no splash holds it; it ends
  // with status 0.
  static void close(Started& program, unsigned long id) {
    ui::testing::waitUntil([&] {
      int shown = 0;
      for (const DesktopWindow& w : ui::testing::stackingList()) shown += w.pid == program.pid();
      return shown == 1;
    });
    int status = -1;
    ui::testing::waitUntil([&] {
      EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(id)}), 0);
      status = program.waitEnd(10);
      return status != -1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }

  int screenWidth = 0, screenHeight = 0;
};

// The width of the narrower of vcdforge's two panes as the window shows them: each pane draws a
// black line under its title band across its whole width, so the two lie side by side in one row,
// split by the bar between the panes, the right one reaching the window's right edge. 0 when no
// row shows both.
int narrowerPane(const Picture& grab) {
  const auto black = [&](int x, int y) {
    const Picture::Colour c = grab.at(x, y);
    return c.r == 0 && c.g == 0 && c.b == 0;
  };
  int best = 0;
  for (int y = 0; y < grab.height; ++y) {
    struct Run {
      int from, to;  // to: one past the last
    };
    std::vector<Run> runs;
    for (int x = 0; x < grab.width;) {
      if (!black(x, y)) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < grab.width && black(x, y)) ++x;
      runs.push_back({from, x});
    }
    if (runs.size() < 2) continue;
    const Run& right = runs.back();
    const Run& left = runs[runs.size() - 2];
    if (grab.width - right.to > 8 || right.from - left.to > 16) continue;
    best = std::max(best, std::min(right.to - right.from, left.to - left.from));
  }
  return best;
}

// A value as the settings file (REGEDIT4 text under the configuration root) holds it: `name` of
// the current user's key `key` (compared without regard to case, as the registry does); "" when
// there is none.
std::string settingsValue(const std::string& key, const std::string& name) {
  const auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return t;
  };
  std::ifstream in(platform::configurationRoot() / "user.reg");
  const std::string section = lower("[HKEY_CURRENT_USER\\" + key + "]"), entry = lower("\"" + name + "\"=");
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inSection = lower(line) == section;
      continue;
    }
    if (inSection && lower(line.substr(0, entry.size())) == entry) return line.substr(entry.size());
  }
  return {};
}

// Five starts in a row, each left by the window manager's close: every size and place a program
// keeps in "Settings" (its window's place, vcdforge's left pane) reads the same in the settings
// file after each as after the first.
TEST_F(ShippedPlaces, EverySavedSizeAndPlaceComesBackEqualAfterFiveStarts) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const std::string key =
        (program.profileKey.empty() ? std::string(platform::kDiscforgeProductKey) : program.profileKey) + "\\Settings";
    std::vector<std::string> names = {"WindowPos"};
    if (program.name == "vcdforge") names.push_back("LeftPaneSize");
    std::vector<ExpectedWindow> windows = program.startWindows;
    windows.push_back({program.title, "", 0});
    std::vector<std::string> first;
    for (int start = 1; start <= 5; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      runner->expect(windows);
      Started started({program.path});
      ASSERT_GT(started.pid(), 0);
      const DesktopWindow w = mainWindow(started, program.title);
      ASSERT_EQ(w.pid, started.pid()) << "no main window";
      close(started, w.id);
      std::vector<std::string> values;
      for (const std::string& name : names) values.push_back(settingsValue(key, name));
      for (std::size_t i = 0; i < names.size(); ++i) EXPECT_NE(values[i], "") << names[i] << " not stored";
      if (start == 1)
        first = values;
      else
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(values[i], first[i]) << names[i];
    }
  }
}

// Each program left maximised comes back maximised, its frame on the screen; vcdforge's two panes
// both keep a width a user can work in (its left pane's width was stored from the maximised
// window, wider than the window it is restored to). Then places stored taller than the screen, as
// tall with the top above it, and far off it: the window opens with its whole frame, title bar
// and all, on the screen, as xwininfo and _NET_FRAME_EXTENTS read it.
TEST_F(ShippedPlaces, MaximisedAndOffScreenPlacesOpenOnTheScreen) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    std::vector<ExpectedWindow> windows = program.startWindows;
    windows.push_back({program.title, "", 0});
    ASSERT_TRUE(
        profileOf(program).WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,100,100,900,700").isOk());
    {
      runner->expect(windows);
      Started first({program.path});
      ASSERT_GT(first.pid(), 0);
      const DesktopWindow w = mainWindow(first, program.title);
      ASSERT_EQ(w.pid, first.pid()) << "no main window";
      ASSERT_FALSE(maximised(w.id));
      EXPECT_EQ(
          runTool({findTool("wmctrl"), "-i", "-r", std::to_string(w.id), "-b", "add,maximized_vert,maximized_horz"}),
          0);
      EXPECT_TRUE(ui::testing::waitUntil([&] { return maximised(w.id); })) << "the window manager did not maximise it";
      close(first, w.id);
    }
    {
      runner->expect(windows);
      Started again({program.path});
      ASSERT_GT(again.pid(), 0);
      DesktopWindow w = mainWindow(again, program.title);
      ASSERT_EQ(w.pid, again.pid()) << "no main window";
      EXPECT_TRUE(ui::testing::waitUntil([&] { return maximised(w.id); }, std::chrono::seconds(30)))
          << "not maximised again; stored: " << profileOf(program).GetProfileString("Settings", "WindowPos");
      w = ui::testing::desktopWindow(w.id);
      EXPECT_TRUE(whollyOnScreen(w.frame)) << w.describe();
      if (program.name == "vcdforge") {
        int narrower = 0;
        ui::testing::waitUntil(
            [&] {
              narrower = narrowerPane(grabWindow(w.id, work));
              return narrower >= 100;
            },
            std::chrono::seconds(30));
        EXPECT_GE(narrower, 100) << "a pane too narrow to use; stored: "
                                 << profileOf(program).GetProfileString("Settings", "LeftPaneSize");
      }
      close(again, w.id);
    }
    for (const char* stored : {"0,1,-1,-1,-1,-1,100,100,900,1500", "0,1,-1,-1,-1,-1,100,-50,900,995",
                               "0,1,-1,-1,-1,-1,-5000,-5000,5000,5000"}) {
      SCOPED_TRACE(stored);
      ASSERT_TRUE(profileOf(program).WriteProfileString("Settings", "WindowPos", stored).isOk());
      runner->expect(windows);
      Started started({program.path});
      ASSERT_GT(started.pid(), 0);
      DesktopWindow w = mainWindow(started, program.title);
      ASSERT_EQ(w.pid, started.pid()) << "no main window";
      ui::testing::waitUntil(
          [&] {
            w = ui::testing::desktopWindow(w.id);
            return whollyOnScreen(w.frame);
          },
          std::chrono::seconds(30));
      EXPECT_TRUE(whollyOnScreen(w.frame)) << w.describe() << " on a screen of " << screenWidth << "x" << screenHeight;
      EXPECT_LT(w.frame.y, w.box.y) << "no title bar above the window: " << w.describe();
      close(started, w.id);
    }
    e2e::failOnProblems(*runner);
  }
}

// Save As under a new name: the main window's title, as the window manager shows it, names the new
// file, and the file is there.
TEST_F(ShippedPlaces, TheTitleNamesTheFileSavedAs) {
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    const fs::path target = work / (program.name + " kept as" + program.extension);
    std::vector<ExpectedWindow> windows = program.startWindows;
    windows.push_back({program.filter, "Save", 1, {}, {{"File name:", target.string()}}});
    windows.push_back({program.title, "File > Save As..."});
    runner->expect(windows);
    Started started({program.path});
    ASSERT_GT(started.pid(), 0);
    const DesktopWindow w = mainWindow(started, program.title);
    ASSERT_EQ(w.pid, started.pid()) << "no main window";
    std::string title;
    ui::testing::waitUntil([&] {
      title = ui::testing::desktopWindow(w.id).name;
      return title.find(program.name + " kept as") != std::string::npos;
    });
    EXPECT_NE(title.find(program.name + " kept as"), std::string::npos) << title;
    EXPECT_TRUE(fs::exists(target));
    close(started, w.id);
    e2e::failOnProblems(*runner);
  }
}

// waveedit's sound saved under a new name, a new one recorded and one it was started with: its
// title names the new file; Edit > Undo is greyed after it (the sound is what the file holds), so
// leaving asks nothing and the file stays as saved (md5sum); the new sound's empty "Untitled Wave
// N.wav" is not left in the working folder (find).
TEST_F(ShippedPlaces, WaveeditsTitleFollowsSaveAsAndNothingIsLeftToUndo) {
  const std::string sox = findTool("sox");
  ASSERT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
  std::string out;
  // The sound card's input: ALSA's default device reads a tone from a file (the user's ~/.asoundrc).
  const fs::path tone = work / "input.raw";
  ASSERT_EQ(runTool({sox, "-n", "-r", "22050", "-b", "32", "-c", "2", "-e", "signed", "-t", "raw", tone.string(),
                     "synth", "20", "sine", "440", "gain", "-3"},
                    &out),
            0)
      << out;
  const fs::path rc = fs::path(std::getenv("HOME")) / ".asoundrc";
  std::ofstream(rc) << "pcm.tonefile { type file slave.pcm null format raw file \"/dev/null\" infile \""
                    << tone.string() << "\" }\npcm.!default { type plug slave { pcm tonefile format S32_LE } }\n";
  const fs::path opened = work / "opened.wav";
  ASSERT_EQ(
      runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", opened.string(), "synth", "1", "sine", "440"}, &out), 0)
      << out;
  const std::string openedSum = md5Of(opened);
  // The editor's working folder, as Preferences sets it: this test's own.
  const fs::path folder = work / "scratch";
  fs::create_directories(folder);
  ASSERT_TRUE(platform::Profile("Software\\Halvane Corp\\Tonewright 1.0")
                  .WriteProfileString("Directories", "WorkingDirectory", folder.string() + "/")
                  .isOk());
  struct Case {
    const char* how;
    std::vector<std::string> arguments;
    std::string first;  // the main window's first command
    std::vector<std::string> then;
    fs::path saved;
  };
  const std::vector<Case> cases = {
      {"recorded into a new sound",
       {},
       "File > New",
       {"Transport > Record", "Transport > Stop", "File > Save As...", "Edit > Undo"},
       work / "recorded.wav"},
      {"started with a file", {opened.string()}, "File > Save As...", {"Edit > Undo"}, work / "renamed.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    runner->expect({{"Registering Tonewright", "OK", 0},
                    e2e::kNoSoundOutput,
                    {"Save changes", "No", 0},
                    {"WAVE Files", "Save", 1, {}, {{"File name:", c.saved.string()}}},
                    {"Tonewright", c.first, 1, {}, {}, c.then}});
    std::vector<std::string> argv = {(kBin / "waveedit").string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Started waveedit(argv);
    ASSERT_GT(waveedit.pid(), 0);
    // Edit > Undo, the last command, pressed or found greyed.
    std::vector<SeenWindow> seen;
    const SeenWindow* undo = nullptr;
    ui::testing::waitUntil([&] {
      for (SeenWindow& w : runner->takeSeen()) seen.push_back(std::move(w));
      for (const SeenWindow& w : seen)
        if (w.pressed == "Edit > Undo" && (w.event == "pressing" || w.event == "no button")) undo = &w;
      return undo != nullptr;
    });
    if (!undo)
      for (const SeenWindow& w : seen) ADD_FAILURE() << "seen: " << w.describe();
    ASSERT_NE(undo, nullptr) << "the commands before Edit > Undo did not run";
    EXPECT_EQ(undo->event, "no button") << "Edit > Undo offered after Save As";
    ASSERT_TRUE(fs::exists(c.saved));
    const std::string savedSum = md5Of(c.saved);

    const DesktopWindow w = mainWindow(waveedit, "Tonewright");
    ASSERT_EQ(w.pid, waveedit.pid()) << "no main window";
    const std::string name = c.saved.filename().string();
    std::string title;
    ui::testing::waitUntil([&] {
      title = ui::testing::desktopWindow(w.id).name;
      return title.find(name) != std::string::npos;
    });
    EXPECT_NE(title.find(name), std::string::npos) << title;
    close(waveedit, w.id);
    for (SeenWindow& s : runner->takeSeen()) seen.push_back(std::move(s));
    for (const SeenWindow& s : seen) EXPECT_FALSE(s.holds("Save changes")) << "asked on leaving: " << s.describe();
    EXPECT_EQ(md5Of(c.saved), savedSum);
    EXPECT_EQ(md5Of(opened), openedSum);
    const std::string left = toolOutput({findTool("find"), folder.string(), "-name", "Untitled Wave *"});
    EXPECT_EQ(left, "") << "left in the working folder";
    (void)runner->takeProblems();  // the greyed Edit > Undo is judged above
  }
  fs::remove(rc);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_places", true, true});
}
