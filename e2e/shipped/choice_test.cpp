// What a row or a control shows follows the user's choice however it was made, in the programs as
// they ship, on an X server of the test's own with a window manager (openbox) and a fresh HOME:
// clicks and typing come from xdotool into the window that has the focus, the dialog runner reads
// the windows (their rows as a screen reader reads them, the buttons shown greyed) and presses a
// button only once the window shows what the choice should have made of it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

using platform::testing::findTool;

constexpr const char* kHomeVariable = "E2E_SHIPPED_CHOICE_HOME";

class ShippedChoice : public ShippedDiscTest {
 protected:
  ShippedChoice() : ShippedDiscTest(kHomeVariable, {"xdotool", "import", "sox"}) {}

  void SetUp() override {
    ShippedDiscTest::SetUp();
    if (HasFatalFailure()) return;
    runner->takeProblems();
  }
  // The window titled `title` on top with the focus; its id.
  unsigned long onTop(const std::string& title) {
    const DesktopWindow w = topmostWhen([&](const DesktopWindow& x) { return x.name == title; }, 60);
    EXPECT_EQ(w.name, title) << "\"" << title << "\" is not on top";
    EXPECT_TRUE(activeWithin(w.id, 30)) << "\"" << title << "\" does not get the focus";
    return w.name == title ? w.id : 0;
  }

  // A window holding `match` seen with `event` within `seconds`, or an empty one.
  SeenWindow seenWithin(const std::string& match, const std::string& event, double seconds) {
    const auto until = DesktopClock::now() + std::chrono::duration<double>(seconds);
    do {
      for (SeenWindow& w : runner->takeSeen()) {
        seen.push_back(w);
        if (w.event == event && w.holds(match)) return w;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (DesktopClock::now() < until);
    return {};
  }
  std::string described() const {
    std::string out;
    for (const SeenWindow& w : seen) out += w.event + " " + w.describe() + "\n";
    return out;
  }
  // discforge started as a user starts it, without its disc wizard (the user's setting), so that
  // the window the test acts on is the one in front.
  static void withoutTheWizard() {
    ASSERT_TRUE(platform::Profile().WriteProfileInt("Disc Wizard", "bLoadOnLaunch", 0).isOk());
  }
  std::vector<SeenWindow> seen;
};

// The first row of the list box in window `id`: the first white (the list's base) run of at least
// 40 rows down the column a quarter across the window is the list's empty part, and the row is the
// line of dark text nearest its top, inside the run or just above it (a row the pointer lies over
// is tinted).
bool firstListRow(unsigned long id, const fs::path& scratch, int* x, int* y) {
  const ui::testing::ScreenBox box = ui::testing::desktopWindow(id).box;
  const Picture p = grabWindow(id, scratch);
  if (p.width == 0) return false;
  const int column = p.width / 4;
  auto texted = [&](int row) {
    if (row < 0 || row >= p.height) return false;
    for (int at = p.width / 20; at < p.width / 2; ++at) {
      const Picture::Colour c = p.at(at, row);
      if (c.r < 120 && c.g < 120 && c.b < 120) return true;
    }
    return false;
  };
  int run = 0;
  for (int row = 0; row < p.height; ++row) {
    const Picture::Colour c = p.at(column, row);
    run = c.r == 255 && c.g == 255 && c.b == 255 ? run + 1 : 0;
    if (run < 40) continue;
    const int top = row - 39;
    for (int down = top; down < top + 24; ++down)
      if (texted(down)) {
        *x = box.x + column, *y = box.y + down + 2;
        return true;
      }
    for (int up = top - 1; up > top - 24; --up)
      if (texted(up)) {
        *x = box.x + column, *y = box.y + up - 2;
        return true;
      }
    return false;
  }
  return false;
}

// CD Recorder Setup with no default recorder: nothing is chosen and Properties is greyed; a click
// on the first recorder chooses it, and Properties follows at once (the runner presses it as soon
// as it is enabled, which opens the recorder's sheet).
TEST_F(ShippedChoice, PropertiesFollowsARecorderClickedInCdRecorderSetup) {
  runner->expect(
      discforgeFirstStartThen({{"Recorder Properties", "Cancel"},
                               {"CD Recorder Setup", "Properties", 1, {}, {}, {"Cancel"}},
                               {"Halvane Discforge", "File > CD Recorder Setup...", 1, {}, {}, {"File > Exit"}}}));
  ASSERT_NO_FATAL_FAILURE(withoutTheWizard());
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow setup = seenWithin("CD Recorder Setup", "shown", 120);
  ASSERT_EQ(setup.event, "shown") << described();
  ASSERT_TRUE(setup.holds("No default recorder selected.")) << setup.describe();
  ASSERT_TRUE(contains(setup.greyed, "Properties")) << setup.describe();
  const unsigned long id = onTop("CD Recorder Setup");
  ASSERT_NE(id, 0u);
  int x = 0, y = 0;
  ASSERT_TRUE(ui::testing::waitUntil([&] { return firstListRow(id, work, &x, &y); }, std::chrono::seconds(30)))
      << "no list in the window";
  click(x, y);
  const SeenWindow sheet = seenWithin("Recorder Properties", "shown", 30);
  EXPECT_EQ(sheet.event, "shown") << "Properties stayed greyed after a click chose a recorder\n" << described();
  EXPECT_NE(discforge.waitEnd(120), -1) << "discforge did not end at File > Exit";
  discforge.end();
}

// A name typed by the user into New Priority's "Name:" shows in the new family's row as it is typed:
// the runner presses Cancel once a row of the list reads it.
TEST_F(ShippedChoice, ANameTypedIntoNewPriorityShowsInItsRow) {
  runner->expect(discforgeFirstStartThen(
      {{"New Priority", "Cancel", 1, {}, {}, {}, "Typed Fast"},
       {"Halvane Discforge", "View > File Ordering", 1, {}, {}, {"Item > New Priority...", "File > Exit"}}}));
  ASSERT_NO_FATAL_FAILURE(withoutTheWizard());
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  const SeenWindow opened = seenWithin("New Priority", "shown", 120);
  ASSERT_EQ(opened.event, "shown") << described();
  const unsigned long id = onTop("New Priority");
  ASSERT_NE(id, 0u);
  // The dialog opens with its name field chosen whole: typing replaces it.
  ASSERT_NO_FATAL_FAILURE(keysInto(id, {"ctrl+a"}));
  EXPECT_EQ(runTool({findTool("xdotool"), "type", "--delay", "50", "Typed Fast"}), 0);
  const SeenWindow pressed = seenWithin("New Priority", "pressing", 30);
  ASSERT_EQ(pressed.event, "pressing") << "the row did not show the name typed\n" << described();
  // The new family's row reads the name, and no row the name it had before.
  const auto& rows = pressed.texts;
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Typed Fast"), rows.end()) << pressed.describe();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "New Priority"), rows.end()) << pressed.describe();
  EXPECT_NE(discforge.waitEnd(120), -1) << "discforge did not end at File > Exit";
  discforge.end();
}

// waveedit's Open dialog: a file's path typed into its name field chooses the file's row, and the
// Information lines show the file as sox made it (the runner presses Cancel once they do).
TEST_F(ShippedChoice, WaveeditsOpenShowsTheInformationOfATypedName) {
  const fs::path tone = work / "tone.wav";
  std::string out;
  ASSERT_EQ(runTool({findTool("sox"), "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "0.5",
                     "sine", "440"},
                    &out),
            0)
      << out;
  runner->expect({{"Registering Tonewright", "OK", 0},
                  e2e::kNoSoundOutput,
                  {"WAVE Files", "Cancel", 1, {}, {}, {}, "Audio Data: 88,200 bytes"},
                  {"Tonewright", "File > Open...", 1, {}, {}, {"File > Exit"}}});
  Started waveedit({(kBin / "waveedit").string()});
  ASSERT_GT(waveedit.pid(), 0);
  const SeenWindow opened = seenWithin("WAVE Files", "shown", 120);
  ASSERT_EQ(opened.event, "shown") << described();
  const DesktopWindow dialog = topmostWhen([&](const DesktopWindow& w) { return w.pid == waveedit.pid(); }, 60);
  ASSERT_EQ(dialog.pid, waveedit.pid());
  ASSERT_TRUE(activeWithin(dialog.id, 30)) << "the Open dialog does not get the focus";
  ASSERT_NO_FATAL_FAILURE(keysInto(dialog.id, {"ctrl+a"}));
  EXPECT_EQ(runTool({findTool("xdotool"), "type", "--delay", "20", tone.string()}), 0);
  const SeenWindow pressed = seenWithin("WAVE Files", "pressing", 30);
  ASSERT_EQ(pressed.event, "pressing") << "the Information lines did not show the typed file\n" << described();
  for (const char* line : {"Sampling Rate: 44,100 Hz", "Sampling Size: 16 bits ", "Channels: Stereo",
                           "Audio Data: 88,200 bytes", "Duration: .50 sec"})
    EXPECT_TRUE(pressed.holds(line)) << line << ": " << pressed.describe();
  EXPECT_NE(waveedit.waitEnd(120), -1) << "waveedit did not end at File > Exit";
  waveedit.end();
}

// Track Properties of a track a script added: its one source is chosen when the dialog opens, and
// its row shows both lines on the selection's colour, the second (the WAV format) in the selection's
// text colour: read from ImageMagick's grab of the dialog.
TEST_F(ShippedChoice, TrackPropertiesShowsBothLinesOfTheChosenSource) {
  const fs::path tone = work / "tone.wav";
  std::string out;
  ASSERT_EQ(runTool({findTool("sox"), "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "3",
                     "sine", "440"},
                    &out),
            0)
      << out;
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  BusCall(audio, "AddWavTrack", {WireValue::String(tone.string())});
  runner->expect({e2e::kNoSoundOutput,
                  {"Track Properties", ""},
                  {" - Halvane Discforge", "View > Audio Tracks", 1, {}, {}, {"Track > Properties"}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  const SeenWindow shown = seenWithin("Track Properties", "shown", 120);
  ASSERT_EQ(shown.event, "shown") << described();
  const unsigned long id = onTop("Track Properties");
  ASSERT_NE(id, 0u);
  // The selection's rows: at least 100 pixels of its colour across (the source's row, not a field's
  // chosen text); the white of its text in the lower half of them.
  constexpr Picture::Colour kHighlight{48, 140, 198};
  int rows = 0, lowerText = 0;
  ui::testing::waitUntil(
      [&] {
        const Picture p = grabWindow(id, work);
        std::vector<int> chosen;
        for (int y = 0; y < p.height; ++y) {
          int n = 0;
          for (int x = 0; x < p.width; ++x) {
            const Picture::Colour c = p.at(x, y);
            n += c.r == kHighlight.r && c.g == kHighlight.g && c.b == kHighlight.b;
          }
          if (n >= 100) chosen.push_back(y);
        }
        rows = int(chosen.size());
        lowerText = 0;
        for (std::size_t i = chosen.size() / 2; i < chosen.size(); ++i)
          for (int x = 0; x < p.width; ++x) {
            const Picture::Colour c = p.at(x, chosen[i]);
            lowerText += c.r == 255 && c.g == 255 && c.b == 255;
          }
        return rows >= 28 && lowerText >= 10;
      },
      std::chrono::seconds(20));
  EXPECT_GE(rows, 28) << "the chosen source's row is coloured only " << rows << " pixels high";
  EXPECT_GE(lowerText, 10) << "no second line on the chosen source's row";
  ASSERT_NO_FATAL_FAILURE(keysInto(id, {"Escape"}));
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_choice", true, true});
}
