// Editing as a user does it on a desktop: waveedit and discforge as they ship, on an X server of the
// test's own with a window manager (openbox); keys go through xdotool into the window with the
// focus, and what the window shows is read from ImageMagick's grab of it. waveedit's level meter
// lights while a tone plays and is dark once the sound card has taken the last of it; discforge's
// keyboard split moves the bar between the panes by arrow keys, Enter keeps it there and Escape
// puts it back; Enter at waveedit's save question answers Cancel and leaves the file as it was, and
// leaving waveedit with an edited wave asks first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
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

constexpr const char* kHomeVariable = "E2E_SHIPPED_EDITING_HOME";

// The level meter's segments as the meter paints them: green lit and unlit.
constexpr Picture::Colour kLitGreen{0, 255, 0};
constexpr Picture::Colour kUnlitGreen{0, 128, 0};

// Where the bar between two panes stands: the right edge of the left pane's white, the one most
// rows agree on among those that show two white stretches of 40 pixels or more side by side (the
// panes' text and notes break a row's stretches, never most rows'); -1 when fewer than 100 agree.
int splitBarX(const Picture& p) {
  constexpr Picture::Colour kWhite{255, 255, 255};
  std::map<int, int> votes;
  for (int y = 0; y < p.height; ++y) {
    std::vector<std::pair<int, int>> runs;  // [begin, end) of each white stretch of 40 or more
    for (int x = 0; x < p.width;) {
      int end = x;
      while (end < p.width) {
        const Picture::Colour c = p.at(end, y);
        if (c.r != kWhite.r || c.g != kWhite.g || c.b != kWhite.b) break;
        ++end;
      }
      if (end - x >= 40) runs.emplace_back(x, end);
      x = end + 1;
    }
    if (runs.size() >= 2) ++votes[runs.front().second];
  }
  int best = -1, most = 99;
  for (const auto& [x, n] : votes)
    if (n > most) {
      best = x;
      most = n;
    }
  return best;
}

class ShippedEditing : public ShippedTest {
 protected:
  ShippedEditing()
      : ShippedTest(kHomeVariable, {"xprop", "xwininfo", "xdotool", "wmctrl", "import", "sox", "md5sum", "python3"}) {}

  // A tone of `seconds` at 44.1 kHz, 16-bit stereo, a little below full scale, made by sox.
  fs::path tone(const fs::path& wav, double seconds) {
    std::string out;
    EXPECT_EQ(runTool({findTool("sox"), "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth",
                       std::to_string(seconds), "sine", "440", "gain", "-1"},
                      &out),
              0)
        << out;
    return wav;
  }
  static std::string md5(const fs::path& file) { return toolOutput({findTool("md5sum"), file.string()}).substr(0, 32); }

  // The program's main window once the window manager shows it on top (wider than `width`).
  DesktopWindow mainWindow(const Started& program, int width) {
    const DesktopWindow w =
        topmostWhen([&](const DesktopWindow& x) { return x.pid == program.pid() && x.box.width > width; }, 60);
    EXPECT_EQ(w.pid, program.pid()) << "no main window; topmost: \"" << w.name << "\"";
    return w;
  }
  // Gives `w` the focus as a user does, by activating it, unless it has it already.
  static bool focus(const DesktopWindow& w) {
    if (activeWithin(w.id, 5)) return true;
    EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-a", std::to_string(w.id)}), 0);
    return activeWithin(w.id, 20);
  }
  // The window grabbed again until `wanted` holds for it (up to `seconds`); the last grab.
  template <class Wanted>
  Picture grabWhen(const DesktopWindow& w, Wanted wanted, double seconds) {
    const auto began = DesktopClock::now();
    Picture p;
    do {
      p = grabWindow(w.id, work);
      if (!p.rgb.empty() && wanted(p)) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(began) < seconds);
    return p;
  }
  // Whether the runner pressed `press` (a button or "Menu > Item") within `seconds`; the windows
  // seen meanwhile go.
  static bool pressedWithin(const std::string& press, double seconds) {
    const auto began = DesktopClock::now();
    do {
      for (const SeenWindow& w : runner->takeSeen())
        if (w.event == "pressing" && w.pressed == press) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(began) < seconds);
    return false;
  }
  // Closes the window as its close button does and waits for the program to end with status 0.
  static void closeAndWait(const DesktopWindow& w, Started& program) {
    EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(w.id)}), 0);
    const int status = program.waitEnd(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    program.end();
  }
};

// A six-second tone played from the Transport menu lights the meter's segments while the card
// takes it, and the meter is dark again, its segments unlit, once the card has had all of it.
TEST_F(ShippedEditing, TheLevelMeterLightsWhileATonePlaysAndIsDarkAfterIt) {
  const SoundCard card(work, work / "played");
  const fs::path wav = tone(work / "tone.wav", 6);
  runner->expect({{"Registering Tonewright", "OK", 0}, {"Tonewright", "Transport > Play"}});
  Started waveedit({(kBin / "waveedit").string(), wav.string()});
  ASSERT_GT(waveedit.pid(), 0);
  ASSERT_TRUE(pressedWithin("Transport > Play", 60)) << "Play was never chosen";
  const DesktopWindow window = mainWindow(waveedit, 300);
  ASSERT_EQ(window.pid, waveedit.pid());

  // Whether the card still takes sound is read before each grab: a grab that shows the meter lit
  // then shows it while the tone plays.
  long playedBefore = 0;
  Picture lit;
  for (const auto began = DesktopClock::now(); lit.count(kLitGreen) == 0 && secondsSince(began) < 30;) {
    playedBefore = card.played();
    lit = grabWindow(window.id, work);
  }
  EXPECT_GT(lit.count(kLitGreen), 0) << "the meter never lit";
  EXPECT_EQ(playedBefore, -1) << "the meter lit only after the sound had ended";

  const auto began = DesktopClock::now();
  while (card.played() < 0 && secondsSince(began) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(card.played(), 6 * 176400) << "the card did not get the whole tone";
  const Picture dark = grabWhen(
      window, [](const Picture& p) { return p.count(kLitGreen) == 0 && p.count(kUnlitGreen) > 0; }, 10);
  EXPECT_EQ(dark.count(kLitGreen), 0) << "the meter stayed lit after the sound ended";
  EXPECT_GT(dark.count(kUnlitGreen), 0) << "no meter shown";
  closeAndWait(window, waveedit);
}

// discforge's "S&plit" (Data Files) and "Sp&lit" (File Ordering), chosen from the View menu by
// its keys: three Rights move the bar 48 pixels and Enter leaves it there; split again, two Lefts
// move it back 32 and Escape puts it where this split found it. The tab a run ends on is the next
// start's, so each view is met as the window first shows it.
TEST_F(ShippedEditing, TheKeyboardSplitMovesTheBarEnterKeepsItAndEscapePutsItBack) {
  struct View {
    const char* tab;    // "View > ..."
    const char* split;  // the key of the View menu's split item
    const char* next;   // the key of the View menu's tab item the run ends on
  } views[] = {{"View > Data Files", "p", "o"}, {"View > File Ordering", "l", "f"}};
  for (const View& v : views) {
    SCOPED_TRACE(v.tab);
    runner->takeSeen();
    // The start's windows as a first start shows them, the main window's tab chosen once it is free.
    runner->expect({e2e::kNoSoundOutput,
                    e2e::kSplash,
                    e2e::kNoSystemTestsNow,
                    e2e::kNoDiscWizardNow,
                    {"Halvane Discforge", v.tab}});
    Started discforge({DISCFORGE_PROGRAM});
    ASSERT_GT(discforge.pid(), 0);
    ASSERT_TRUE(pressedWithin(v.tab, 120)) << "the main window never took its menu";
    const DesktopWindow window = mainWindow(discforge, 400);
    ASSERT_EQ(window.pid, discforge.pid());
    ASSERT_TRUE(focus(window)) << "the main window does not get the focus";
    // Where the bar stands once two grabs in a row agree.
    int start = -1;
    grabWhen(
        window,
        [&](const Picture& p) {
          const int x = splitBarX(p);
          const bool same = x >= 0 && x == start;
          start = x;
          return same;
        },
        30);
    ASSERT_GE(start, 0) << "no two panes side by side";
    auto barAt = [&](int x) {
      int seen = -1;
      grabWhen(
          window,
          [&](const Picture& p) {
            seen = splitBarX(p);
            return seen == x;
          },
          30);
      return seen;
    };
    // The View menu opened by its Alt key and its item chosen by its key, each again where it was
    // lost.
    auto fromViewMenu = [&](const char* item) {
      ASSERT_TRUE(chooseFromMenu([] { key("alt+v"); }, {item}, [&] { return keysReach(window.id); }))
          << "View > " << item << " was not chosen";
    };

    ASSERT_NO_FATAL_FAILURE(fromViewMenu(v.split));
    ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"Right", "Right", "Right"}));
    EXPECT_EQ(barAt(start + 48), start + 48) << "the arrows did not move the bar";
    ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"Return"}));
    ASSERT_NO_FATAL_FAILURE(fromViewMenu(v.split));
    ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"Left", "Left"}));
    EXPECT_EQ(barAt(start + 16), start + 16) << "a second split did not move the bar from where Enter left it";
    ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"Escape"}));
    EXPECT_EQ(barAt(start + 48), start + 48) << "Escape did not put the bar back where Enter left it";

    ASSERT_NO_FATAL_FAILURE(fromViewMenu(v.next));
    closeAndWait(window, discforge);
    e2e::failOnProblems(*runner);
  }
}

// The save question of an edited wave ("Save changes to <path> ?", from File > Save) takes the focus,
// and Enter there answers Cancel: waveedit runs on and the file keeps its bytes (md5sum). OK at the
// same question, asked again by Ctrl+S, writes the edit.
TEST_F(ShippedEditing, EnterAtTheSaveQuestionKeepsTheFileAsItWas) {
  const fs::path wav = tone(work / "take.wav", 3);  // longer than Echo's delay
  const std::string before = md5(wav);
  ASSERT_EQ(before.size(), 32u);
  runner->expect({{"Registering Tonewright", "OK", 0},
                  {"Echo settings", "OK"},
                  {"Save changes to", ""},
                  {"Tonewright", "Effects > Echo...", 1, {}, {}, {"File > Save"}}});
  Started waveedit({(kBin / "waveedit").string(), wav.string()});
  ASSERT_GT(waveedit.pid(), 0);
  ASSERT_TRUE(runner->waitSeen("Save changes to " + wav.string() + " ?", std::chrono::seconds(60), "shown"))
      << "no save question";
  SeenWindow question;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.holds("Save changes to")) question = w;
  const DesktopWindow shown = topmostWhen([&](const DesktopWindow& w) { return w.id == question.window; }, 30);
  ASSERT_EQ(shown.id, question.window) << "the question is not on top: " << shown.describe();
  EXPECT_EQ(shown.pid, waveedit.pid());
  ASSERT_TRUE(activeWithin(shown.id, 30)) << "the question does not have the focus";
  ASSERT_NO_FATAL_FAILURE(keysInto(shown.id, {"Return"}));
  const auto began = DesktopClock::now();
  auto questionShown = [&] {
    for (const DesktopWindow& w : ui::testing::stackingList())
      if (w.id == shown.id) return true;
    return false;
  };
  while (questionShown() && secondsSince(began) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(questionShown()) << "Enter did not answer the question";
  EXPECT_TRUE(waveedit.running());
  EXPECT_EQ(md5(wav), before) << "Enter saved the file";

  runner->expect({{"Save changes to", "OK"}});
  const DesktopWindow window = mainWindow(waveedit, 300);
  ASSERT_TRUE(focus(window));
  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"ctrl+s"}));
  ASSERT_TRUE(pressedWithin("OK", 60)) << "Ctrl+S asked nothing";
  const auto saving = DesktopClock::now();
  while (md5(wav) == before && secondsSince(saving) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(md5(wav), before) << "OK did not save the edit";
  closeAndWait(window, waveedit);
}

// Save As under the open wave's name in other letter case ("Take.wav" beside "take.wav") writes a
// file of its own: the opened wave keeps its bytes (md5sum) and the new one holds the edit, as long
// as the tone (sox).
TEST_F(ShippedEditing, SaveAsInOtherLetterCaseWritesAFileOfItsOwn) {
  const fs::path wav = tone(work / "take.wav", 3);  // longer than Echo's delay
  const fs::path other = work / "Take.wav";
  const std::string before = md5(wav);
  ASSERT_EQ(before.size(), 32u);
  runner->expect({{"Registering Tonewright", "OK", 0},
                  {"Echo settings", "OK"},
                  {"WAVE Files", "Save", 1, {}, {{"File name:", other.string()}}},
                  {"Tonewright", "Effects > Echo...", 1, {}, {}, {"File > Save As...", "File > Exit"}}});
  Started waveedit({(kBin / "waveedit").string(), wav.string()});
  ASSERT_GT(waveedit.pid(), 0);
  const int status = waveedit.waitEnd(180);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(md5(wav), before) << "Save As wrote over the opened wave";
  ASSERT_TRUE(fs::exists(other)) << "Save As did not write " << other;
  EXPECT_NE(md5(other), before) << "the edit is not in " << other;
  EXPECT_EQ(toolOutput({findTool("sox"), "--i", "-D", other.string()}).substr(0, 5), "3.000");
}

// Leaving waveedit with an edited wave asks "Save changes to take.wav?" (Yes, No, Cancel) first:
// File > Exit answered Cancel keeps the program and the file as they were, the window's close
// button answered Yes saves the edit and ends the program; edited again, Exit answered No ends it
// and leaves the file as saved (md5sum).
TEST_F(ShippedEditing, LeavingWithAnEditedWaveAsksFirst) {
  const fs::path wav = tone(work / "take.wav", 3);  // longer than Echo's delay
  const std::string question = "Save changes to take.wav?";
  const std::vector<ExpectedWindow> edit = {{"Registering Tonewright", "OK", 0},
                                            {"Echo settings", "OK"},
                                            {"Tonewright", "Effects > Echo...", 1, {}, {}, {"File > Exit"}}};
  auto editAndExit = [&](const char* answer) {
    std::vector<ExpectedWindow> windows = {{question, answer}};
    windows.insert(windows.end(), edit.begin(), edit.end());
    runner->expect(windows);
    return std::make_unique<Started>(std::vector<std::string>{(kBin / "waveedit").string(), wav.string()});
  };

  std::string before = md5(wav);
  std::unique_ptr<Started> waveedit = editAndExit("Cancel");
  ASSERT_TRUE(pressedWithin("Cancel", 60)) << "File > Exit asked nothing";
  EXPECT_EQ(md5(wav), before);
  runner->expect({{question, "Yes"}});
  const DesktopWindow window = mainWindow(*waveedit, 300);
  ASSERT_EQ(window.pid, waveedit->pid()) << "Cancel did not keep waveedit open";
  EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(window.id)}), 0);
  ASSERT_TRUE(pressedWithin("Yes", 60)) << "the close button asked nothing";
  int status = waveedit->waitEnd(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_NE(md5(wav), before) << "Yes did not save the edit";

  before = md5(wav);
  waveedit = editAndExit("No");
  ASSERT_TRUE(pressedWithin("No", 60)) << "File > Exit asked nothing";
  status = waveedit->waitEnd(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(md5(wav), before) << "No saved the edit";
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_editing", false, true});
}
