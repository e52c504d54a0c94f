// The frames and places of discforge's dialogs as a user meets them, on a desktop (Xvfb, openbox, a
// fresh HOME, the session bus): each window left open by the dialog runner is read from outside,
// what its frame lets the user do by the window manager's _NET_WM_ALLOWED_ACTIONS (xprop; openbox
// leaves out Maximize and Resize where the window asks for neither) and the Minimize it asks for by
// its _MOTIF_WM_HINTS (openbox gives a dialog Minimize whatever it asks), its place against the
// main window's by xwininfo and _NET_FRAME_EXTENTS, then closed by its frame's Close (wmctrl).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

constexpr const char* kHomeVariable = "E2E_SHIPPED_FRAMES_HOME";
const char* const kMainTitle = " - Halvane Discforge";

// What the window manager lets the user do with a window: xprop's _NET_WM_ALLOWED_ACTIONS.
std::string allowedActions(unsigned long id) {
  return toolOutput({platform::testing::findTool("xprop"), "-id", std::to_string(id), "_NET_WM_ALLOWED_ACTIONS"});
}

// Whether the window asks its frame for Minimize, as its _MOTIF_WM_HINTS read by xprop say (flags,
// functions, decorations; a window without them takes what the manager gives). openbox offers a
// dialog Minimize whatever it asks, so the asking is what a dialog answers for.
bool asksForMinimize(unsigned long id) {
  const std::string out =
      toolOutput({platform::testing::findTool("xprop"), "-id", std::to_string(id), "_MOTIF_WM_HINTS"});
  const std::size_t at = out.find(" = ");
  if (at == std::string::npos) return true;
  std::vector<unsigned long> v;
  for (const char* p = out.c_str() + at + 3; *p;) {
    char* end = nullptr;
    v.push_back(std::strtoul(p, &end, 0));
    if (end == p) break;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  if (v.size() < 3) return true;
  constexpr unsigned long kFunctions = 1, kDecorations = 2, kAll = 1, kMinimizeFunction = 8, kMinimizeButton = 32;
  const auto offers = [](unsigned long bits, unsigned long one) {
    return bits & kAll ? !(bits & one) : (bits & one) != 0;
  };
  return !(v[0] & kFunctions) || offers(v[1], kMinimizeFunction) || !(v[0] & kDecorations) ||
         offers(v[2], kMinimizeButton);
}

class ShippedFrames : public ShippedDiscTest {
 protected:
  ShippedFrames() : ShippedDiscTest(kHomeVariable, {"xprop", "xwininfo", "wmctrl", "xdotool"}) {}

  // The window titled `title`, once it is the topmost on the display.
  static DesktopWindow shownOnTop(const std::string& title) {
    const DesktopWindow top =
        topmostWhen([&](const DesktopWindow& w) { return w.viewable && w.frame.width > 0 && w.name == title; }, 120);
    EXPECT_EQ(top.name, title) << "on top instead: " << top.describe();
    return top;
  }
  static DesktopWindow mainWindow() {
    for (const DesktopWindow& w : ui::testing::stackingList())
      if (w.name.find(kMainTitle) != std::string::npos) return w;
    ADD_FAILURE() << "no main window on the display";
    return {};
  }

  // The window titled `title`, left open by the runner: its frame offers Move and Close, neither
  // Maximize nor Resize, and asks for no Minimize, and it lies centred on the main window (moved onto the screen no
  // further than it must); then closed by its frame's Close.
  void judgeAndClose(const std::string& title) {
    SCOPED_TRACE(title);
    const DesktopWindow dialog = shownOnTop(title);
    const DesktopWindow owner = mainWindow();
    ASSERT_GT(dialog.id, 0u);
    const std::string actions = allowedActions(dialog.id);
    EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    EXPECT_FALSE(asksForMinimize(dialog.id))
        << toolOutput({platform::testing::findTool("xprop"), "-id", std::to_string(dialog.id), "_MOTIF_WM_HINTS"});
    for (const char* offered :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_EQ(actions.find(offered), std::string::npos) << offered << " in " << actions;
    if (owner.frame.width > 0) {
      const ui::testing::ScreenBox screen{0, 0, 1280, 1024};
      // Centred on the owner, then moved back onto the screen where centring would put it past an edge.
      int left = owner.frame.x + owner.frame.width / 2 - dialog.frame.width / 2;
      int top = owner.frame.y + owner.frame.height / 2 - dialog.frame.height / 2;
      left = std::max(screen.x, std::min(left, screen.x + screen.width - dialog.frame.width));
      top = std::max(screen.y, std::min(top, screen.y + screen.height - dialog.frame.height));
      // The frame the manager adds round a window centred before it was framed: half a title bar.
      constexpr int kSlack = 16;
      EXPECT_LE(std::abs(dialog.frame.x - left), kSlack)
          << dialog.describe() << " over " << owner.describe() << ": left edge wanted at " << left;
      EXPECT_LE(std::abs(dialog.frame.y - top), kSlack)
          << dialog.describe() << " over " << owner.describe() << ": top edge wanted at " << top;
    }
    EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("wmctrl"), "-i", "-c",
                                          "0x" +
                                              [&] {
                                                char hex[32];
                                                std::snprintf(hex, sizeof hex, "%lx", dialog.id);
                                                return std::string(hex);
                                              }()}),
              0);
    EXPECT_TRUE(ui::testing::waitUntil([&] {
      const auto windows = ui::testing::stackingList();
      return ui::testing::stackingPlace(windows, dialog.id) < 0;
    })) << title
        << " stayed after its Close";
  }
};

// discforge started as a user starts it: its disc wizard, Disc > Add Items... (a dialog),
// Disc > Properties and File > Preferences... (property sheets) over the main window.
TEST_F(ShippedFrames, TheWizardADialogAndSheetsKeepMoveAndCloseCentredOnTheMainWindow) {
  runner->expect({e2e::kNoSoundOutput,
                  e2e::kSplash,
                  e2e::kNoSystemTestsNow,
                  {"Discforge Disc Wizard", ""},
                  {"Add Data Items", ""},
                  {"Disc Properties", ""},
                  {"Halvane Discforge Preferences", ""},
                  // The view first: discforge opens on the view it was left in, which another case may have changed.
                  {kMainTitle,
                   "View > Data Files",
                   1,
                   {},
                   {},
                   {"Disc > Add Items...", "Disc > Properties", "File > Preferences...", "File > Exit"}}});
  Started discforge({DISCFORGE_PROGRAM});
  ASSERT_GT(discforge.pid(), 0);
  for (const char* title :
       {"Discforge Disc Wizard", "Add Data Items", "Disc Properties", "Halvane Discforge Preferences"})
    judgeAndClose(title);
  const int status = discforge.waitEnd(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  discforge.end();
}

// A layout of one sox tone, its main window shown over the bus: Track > Properties (a dialog made
// without a parent) and File > New's question whether to save the changed layout (a message box).
TEST_F(ShippedFrames, TrackPropertiesAndTheSaveQuestionKeepMoveAndCloseCentredOnTheMainWindow) {
  REQUIRE_TOOL(sox, "sox");
  const fs::path wav = work / "tone.wav";
  std::string out;
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "5", "sine", "440"}, &out),
            0)
      << out;
  runner->expect({e2e::kNoSoundOutput});
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  ASSERT_EQ(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())}).type, 'o');
  runner->expect({{"Track Properties", ""},
                  {"Save changes to", ""},
                  {kMainTitle, "View > Audio Tracks", 1, {}, {}, {"Track > Properties", "File > New CD Layout..."}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  judgeAndClose("Track Properties");
  judgeAndClose("Halvane Discforge");  // the message box's title
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_frames", true, true});
}
