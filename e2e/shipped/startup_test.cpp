// Starts, second starts and scripts as a user meets them on a desktop: the programs as they ship on
// an X server of the test's own with a window manager (openbox), so what lies on top and where a
// click lands are the user's; xprop, xwininfo, xdotool and wmctrl read and drive the display, the
// dialog runner answers the questions the steps are not about. A start's message is on top and takes
// the click, and the main window works after it; a running waveedit outlives second starts that hand
// it bad, missing and good files; a save question over a script saves where the user keeps
// documents; texts a script sets are held to their fields; exit statuses say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using discforge::automation::testing::BusCall;
using discforge::automation::testing::BusError;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::DesktopWindow;
using ui::testing::ExpectedWindow;
using ui::testing::ScreenBox;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_STARTUP_HOME";
constexpr std::int32_t kInvalidParameter = 11033;

std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 13);
  return bytes;
}

class ShippedStartup : public ShippedTest {
 protected:
  ShippedStartup() : ShippedTest(kHomeVariable, {"xprop", "xwininfo", "xdotool", "wmctrl"}) {}

  // A window shown since the last look whose title or texts hold `match`, as `event`.
  bool seenWithin(const std::string& match, double seconds, const std::string& event) {
    return runner->waitSeen(match, std::chrono::milliseconds(long(seconds * 1000)), event);
  }
  fs::path tone(const fs::path& wav) {
    const std::string sox = findTool("sox");
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    std::string out;
    EXPECT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "0.5", "sine", "440"}, &out),
        0)
        << out;
    return wav;
  }
};

// discforge started with a file it must refuse, as the desktop's "Record to CD" and a double-click
// start it: the refusal is the topmost window (the splash steps aside), a click on it lands there,
// Enter closes it, and then the main window's File menu opens on a click and its Open command runs.
TEST_F(ShippedStartup, AStartsMessageIsOnTopAndTheMainWindowWorksAfterIt) {
  const fs::path fifo = work / "pipe.cif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::testing::writeFile(work / "noise.cif", noise(4096));
  platform::testing::writeFile(work / "noise.cl2", noise(4096));
  struct Case {
    fs::path file;
    std::string text;
  } cases[] = {{work / "noise.cif", "is not a valid Halvane CD Image file"},
               {fifo, "is not a valid Halvane CD Image file"},
               {work / "noise.cl2", "This file is not a valid CD Layout file."},
               {work / "folder.cl2", "It is a folder, not a CD Layout file."}};
  fs::create_directory(work / "folder.cl2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    runner->takeSeen();
    runner->expect({{c.text, ""},
                    e2e::kNoSystemTestsNow,
                    {"CD Layout Files (*.cl2)", "Cancel"},
                    e2e::kNoSoundOutput,
                    {"Copyright (C) Halvane Corp", "", 0},
                    {"Halvane Discforge", "", 0}});
    Started discforge({DISCFORGE_PROGRAM, c.file.string()});
    ASSERT_GT(discforge.pid(), 0);
    ASSERT_TRUE(seenWithin(c.text, 60, "shown")) << "no message within a minute";
    SeenWindow box;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "shown" && w.holds(c.text)) box = w;
    EXPECT_TRUE(box.holds("\"" + c.file.string() + "\"")) << box.describe();

    const DesktopWindow top = topmostWhen([&](const DesktopWindow& w) { return w.id == box.window; }, 10);
    EXPECT_EQ(top.pid, discforge.pid());
    ASSERT_EQ(top.id, box.window) << "topmost: " << top.describe() << "; the message: " << box.describe();
    click(top.box.x + top.box.width / 2, top.box.y + top.box.height / 3);
    EXPECT_TRUE(activeWithin(top.id, 30)) << "the click did not land on the message";
    ASSERT_NO_FATAL_FAILURE(keysInto(top.id, {"Return"}));

    // The main window, once no message is left over it (a first start's question is answered No).
    const DesktopWindow frame = topmostWhen(
        [&](const DesktopWindow& w) {
          return w.pid == discforge.pid() && w.name.find("Halvane Discforge") != std::string::npos && w.box.width > 400;
        },
        30);
    ASSERT_NE(frame.name.find("Halvane Discforge"), std::string::npos) << frame.name;
    // File > Open as a user does it: once the main window has the focus (a late first-start question
    // or the splash window may still hold it), "File" clicked on the menu bar again while no menu
    // shows (the window did not take input yet), "&Open CD Layout..." by its key once it does.
    // The menu bar is clicked where the window stands at each try: the manager may still place it.
    EXPECT_TRUE(chooseFromMenu(
        [&] {
          const DesktopWindow now = ui::testing::desktopWindow(frame.id);
          click(now.box.x + 18, now.box.y + 10);
        },
        {"o"}, [&] { return activeWithin(frame.id, 30); }))
        << "the main window's File menu did not open";
    EXPECT_TRUE(seenWithin("CD Layout Files (*.cl2)", 60, "pressing")) << "File > Open CD Layout... opened nothing";
    EXPECT_TRUE(discforge.running());
    e2e::failOnProblems(*runner);
  }
}

// discforge's main window as a user starts it: wherever a remembered placement puts it (one left
// at the screen's top left corner, one above the top edge, one beside the screen) or with none, the
// title bar the window manager draws (xwininfo, _NET_FRAME_EXTENTS) lies on the screen; closed and
// started again, the window comes back where it was.
TEST_F(ShippedStartup, DiscforgesTitleBarIsOnTheScreenAndItsPlaceComesBack) {
  const std::vector<ExpectedWindow> startWindows = {e2e::kNoSystemTestsNow,
                                                    e2e::kNoDiscWizardNow,
                                                    e2e::kNoSoundOutput,
                                                    {"Copyright (C) Halvane Corp", "", 0},
                                                    {"Halvane Discforge", "", 0}};
  const std::string root = toolOutput({findTool("xwininfo"), "-root"});
  int screenWidth = 0, screenHeight = 0;
  if (const std::size_t at = root.find("Width:"); at != std::string::npos)
    std::sscanf(root.c_str() + at, "Width: %d", &screenWidth);
  if (const std::size_t at = root.find("Height:"); at != std::string::npos)
    std::sscanf(root.c_str() + at, "Height: %d", &screenHeight);
  ASSERT_GT(screenWidth, 0) << root;
  ASSERT_GT(screenHeight, 0) << root;
  // The main window once the window manager has framed it, and whether its title bar is on the
  // screen: its top edge on it, and 100 pixels of it across.
  const auto mainWindowOf = [](const Started& program) {
    return topmostWhen(
        [&](const DesktopWindow& w) {
          return w.pid == program.pid() && w.name.find("Halvane Discforge") != std::string::npos && w.box.width > 400 &&
                 w.frame.height > w.box.height;
        },
        60);
  };
  const auto titleOnScreen = [&](const ScreenBox& frame) {
    return frame.y >= 0 && frame.y + 20 <= screenHeight && frame.x + frame.width >= 100 && frame.x <= screenWidth - 100;
  };
  const auto close = [](const DesktopWindow& w, Started& program) {
    // Once the main window is the program's only one (the splash gone, which holds it disabled).
    ui::testing::waitUntil(
        [&] {
          int shown = 0;
          for (const DesktopWindow& x : ui::testing::stackingList()) shown += x.pid == program.pid();
          return shown == 1;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(w.id)}), 0);
    const int status = program.waitEnd(60);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  };
  for (const char* stored :
       {"0,1,-1,-1,-1,-1,0,0,760,560", "0,1,-1,-1,-1,-1,200,-400,960,160", "0,1,-1,-1,-1,-1,-2000,100,-1240,660", ""}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(platform::Profile().WriteProfileString("Settings", "WindowPos", stored).isOk());
    runner->expect(startWindows);
    ScreenBox first;
    {
      Started discforge({DISCFORGE_PROGRAM});
      ASSERT_GT(discforge.pid(), 0);
      DesktopWindow w = mainWindowOf(discforge);
      ASSERT_EQ(w.pid, discforge.pid()) << "no main window";
      // Placed, then moved onto the screen where it must be: what stands once it holds.
      ui::testing::waitUntil(
          [&] {
            w = ui::testing::desktopWindow(w.id);
            return titleOnScreen(w.frame);
          },
          std::chrono::seconds(10));
      EXPECT_TRUE(titleOnScreen(w.frame)) << w.describe();
      first = w.frame;
      close(w, discforge);
    }
    runner->expect(startWindows);
    Started again({DISCFORGE_PROGRAM});
    DesktopWindow w = mainWindowOf(again);
    ASSERT_EQ(w.pid, again.pid()) << "no main window";
    ui::testing::waitUntil(
        [&] {
          w = ui::testing::desktopWindow(w.id);
          return w.frame.x == first.x && w.frame.y == first.y;
        },
        std::chrono::seconds(10));
    EXPECT_EQ(w.frame.describe(), first.describe())
        << "stored: " << platform::Profile().GetProfileString("Settings", "WindowPos");
    close(w, again);
    e2e::failOnProblems(*runner);
  }
}

// A second discforge started while the first one's main window has the user's attention (a
// click on it): the second one's message, a file it cannot read, is the topmost window and takes
// the click, not one behind the first instance's window.
TEST_F(ShippedStartup, ASecondDiscforgesMessageIsOnTopOfTheFirst) {
  platform::testing::writeFile(work / "noise.cif", noise(4096));
  const std::string text = "is not a valid Halvane CD Image file";
  runner->expect({{text, ""},
                  e2e::kNoSystemTestsNow,
                  e2e::kNoSoundOutput,
                  {"Copyright (C) Halvane Corp", "", 0},
                  {"Halvane Discforge", "", 0}});
  Started first({DISCFORGE_PROGRAM});
  ASSERT_GT(first.pid(), 0);
  const DesktopWindow frame = topmostWhen(
      [&](const DesktopWindow& w) {
        return w.pid == first.pid() && w.name.find("Halvane Discforge") != std::string::npos && w.box.width > 400;
      },
      60);
  ASSERT_EQ(frame.pid, first.pid());
  // The user works in it: a click in its client area, and it has the focus.
  click(frame.box.x + frame.box.width / 2, frame.box.y + frame.box.height / 2);
  ASSERT_TRUE(activeWithin(frame.id, 20)) << "the first discforge did not take the focus";
  runner->takeSeen();

  Started second({DISCFORGE_PROGRAM, (work / "noise.cif").string()});
  ASSERT_GT(second.pid(), 0);
  ASSERT_TRUE(seenWithin(text, 60, "shown")) << "no message within a minute";
  SeenWindow box;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.holds(text)) box = w;
  const DesktopWindow top = topmostWhen([&](const DesktopWindow& w) { return w.id == box.window; }, 10);
  EXPECT_EQ(top.pid, second.pid()) << "topmost: " << top.describe();
  EXPECT_EQ(top.id, box.window) << "topmost: " << top.describe() << "; the message: " << box.describe();
  EXPECT_TRUE(activeWithin(top.id, 30)) << "the message does not have the focus";
  ASSERT_NO_FATAL_FAILURE(keysInto(top.id, {"Return"}));
  second.end();
  first.end();
  (void)runner->takeSeen();
  (void)runner->takeProblems();
}

// A running waveedit gets what second starts hand it: good files open, a damaged and a missing one
// are refused with a message, also two at once, two named by one start, and a name relative to the
// second start's folder; the editor runs on and ends with status 0 when its window is closed.
TEST_F(ShippedStartup, ARunningWaveeditOutlivesSecondStarts) {
  const fs::path waveedit = kBin / "waveedit";
  tone(work / "first.wav");
  tone(work / "good.wav");
  tone(work / "relative.wav");
  tone(work / "pair one.wav");
  tone(work / "pair two.wav");
  platform::testing::writeFile(work / "noise.wav", noise(5000));
  platform::testing::writeFile(work / "noise2.wav", noise(3000));
  runner->expect({{"Registering Tonewright", "OK", 0}, {"could not be opened", "", 0}, {"Tonewright", "", 0}});
  // Freed memory filled with a pattern, so an object used after it was deleted fails at once.
  ::setenv("MALLOC_PERTURB_", "165", 1);
  Started first({waveedit.string(), (work / "first.wav").string()});
  ::unsetenv("MALLOC_PERTURB_");
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(seenWithin("Tonewright", 60, "shown"));
  const DesktopWindow window =
      topmostWhen([&](const DesktopWindow& w) { return w.pid == first.pid() && w.box.width > 300; }, 30);
  ASSERT_EQ(window.pid, first.pid());
  runner->takeSeen();

  struct Second {
    std::vector<fs::path> files;  // started together
    bool refused;
    bool oneStart = false;  // all named by one start, as a file manager hands several files
  } seconds[] = {{{work / "good.wav"}, false},
                 {{work / "noise.wav"}, true},
                 {{work / "missing.wav"}, true},
                 {{work / "noise2.wav", work / "missing2.wav"}, true},
                 {{work / "pair one.wav", work / "pair two.wav"}, false, true},
                 {{"relative.wav"}, false}};
  for (const Second& s : seconds) {
    SCOPED_TRACE(s.files.front());
    std::vector<std::unique_ptr<Started>> starts;
    if (s.oneStart) {
      std::vector<std::string> argv{waveedit.string()};
      for (const fs::path& f : s.files) argv.push_back(f.string());
      starts.push_back(std::make_unique<Started>(argv));
    } else {
      for (const fs::path& f : s.files)
        starts.push_back(std::make_unique<Started>(std::vector<std::string>{
            "/bin/sh", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "sh", work.string(), waveedit.string(), f.string()}));
    }
    for (auto& started : starts) {
      const int status = started->waitEnd(60);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second start's status " << status;
    }
    if (s.refused) {
      // Each message is read a while, as a user reads it, then closed with Enter: the second
      // start's connection is gone by then. Messages of starts made together come in either order
      // and stack, where the window manager puts them: the one on top is one of the running
      // editor's messages, whichever it is.
      std::vector<std::string> told;
      const auto onAMessage = [&](const DesktopWindow& x) { return x.pid == first.pid() && x.id != window.id; };
      const auto began = Clock::now();
      while (told.size() < s.files.size() && secondsSince(began) < 60) {
        for (const SeenWindow& w : runner->takeSeen()) {
          if (w.event != "shown" || !w.holds(" could not be opened")) continue;
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          const DesktopWindow message = topmostWhen(onAMessage, 30);
          EXPECT_TRUE(onAMessage(message)) << "the message is not on top: \"" << message.name << "\"";
          keysInto(message.id, {"Return"});
          for (const fs::path& f : s.files)
            if (w.holds(f.string() + " could not be opened")) told.push_back(f.string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      for (const fs::path& f : s.files)
        EXPECT_NE(std::find(told.begin(), told.end(), f.string()), told.end()) << "no message for " << f;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(first.running()) << "the running editor ended: wait status " << first.waitEnd(0);
  }
  e2e::failOnProblems(*runner);
  EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(window.id)}), 0);
  const int status = first.waitEnd(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // The files it opened are on its recent-file list.
  std::ifstream hive(fs::path(std::getenv("DISCFORGE_HOME")) / "user.reg");
  const std::string saved((std::istreambuf_iterator<char>(hive)), {});
  for (const char* name : {"good.wav", "relative.wav", "pair one.wav", "pair two.wav"})
    EXPECT_NE(saved.find((work / name).string()), std::string::npos) << name;
}

// A script's layout that the user is asked to save (a new layout asked for over the bus) is saved
// where the user keeps documents, never in the working folder of the discforge the bus started
// ("/"); Save As proposes the documents folder.
TEST_F(ShippedStartup, ASaveQuestionOverAScriptSavesWhereTheUserKeepsDocuments) {
  const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
  fs::create_directories(documents);
  fs::remove(documents / "Untitled.cl2");
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "README.TXT") << "A layout a script made.\n";
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
  CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
  const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  BusCall(view, "AddItems2", {WireValue::String(tree.string()), WireValue::Boolean(true), normal});
  runner->takeSeen();
  runner->expect({{"Save changes to", "Yes"}, {"CD Layout Files (*.cl2)", "Save"}});
  BusCall(doc, "NewLayout", {WireValue::Boolean(false)});
  e2e::failOnProblems(*runner);
  bool proposed = false;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "pressing" && w.holds("CD Layout Files (*.cl2)")) proposed = w.holds(documents.string());
  EXPECT_TRUE(proposed) << "Save As did not start in " << documents;
  EXPECT_TRUE(fs::is_regular_file(documents / "Untitled.cl2"));
  EXPECT_FALSE(fs::exists("/Untitled.cl2"));
}

// Texts a script sets are held to their fields: the disc's title and artist to 40 characters (the
// Disc Properties fields), a priority's name to 128; longer ones, up to megabytes, are refused with
// 11033 at once, and the views answer afterwards.
TEST_F(ShippedStartup, TextsAScriptSetsAreHeldToTheirFields) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string forty(40, 'T'), fortyOne(41, 'T'), huge(8 << 20, 'H');
  const std::string accented = std::string(39, 'a') + "\xc3\xa9";  // 40 characters, 41 bytes
  BusCall(doc, "SetDiscTitle", {WireValue::String(forty), WireValue::String(accented)});
  EXPECT_EQ(BusCall(doc, "GetArtistName").text, forty);
  EXPECT_EQ(BusCall(doc, "GetDiscName").text, accented);
  struct Refused {
    std::string artist, disc;
  } refused[] = {{fortyOne, ""}, {"", fortyOne}, {huge, "x"}, {"x", huge}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.artist.size() * 1000 + r.disc.size());
    const auto began = Clock::now();
    EXPECT_EQ(BusError(doc, "SetDiscTitle", {WireValue::String(r.artist), WireValue::String(r.disc)}),
              kInvalidParameter);
    EXPECT_LT(secondsSince(began), 60.0);
  }
  EXPECT_EQ(BusCall(doc, "GetArtistName").text, forty);
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  for (const char* property : {"ArtistName", "DiscTitle"}) {
    SCOPED_TRACE(property);
    const auto began = Clock::now();
    EXPECT_EQ(BusError(jewel, property, {WireValue::String(huge)}, platform::automation::DISPATCH_PROPERTYPUT),
              kInvalidParameter);
    EXPECT_LT(secondsSince(began), 60.0);
  }
  CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
  CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
  EXPECT_EQ(BusError(priorities, "Add", {WireValue::String(std::string(129, 'p')), WireValue::Int32(1)}),
            kInvalidParameter);
  EXPECT_EQ(BusCall(priorities, "Add", {WireValue::String(std::string(128, 'p')), WireValue::Int32(1)}).type, 'o');
  // A folder's name goes by the disc's naming rules: a name of megabytes is answered at once.
  CDispatchDriver root = object(BusCall(view, "GetDirectory", {WireValue::String("\\")}));
  const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
  fs::create_directories(work / "made");
  CDispatchDriver made = object(BusCall(
      root, "AddSubDirectory", {WireValue::String((work / "made").string()), WireValue::Boolean(false), normal}));
  {
    const auto began = Clock::now();
    std::int32_t code = 0;
    BusCall(made, "Name", {WireValue::String(huge)}, &code, platform::automation::DISPATCH_PROPERTYPUT);
    EXPECT_LT(secondsSince(began), 60.0) << "answered " << code;
    EXPECT_LT(BusCall(made, "Name").text.size(), 4096u);
  }
  const auto began = Clock::now();
  EXPECT_EQ(BusCall(doc, "EstimateFreeSpace").type, 'i');
  EXPECT_LT(secondsSince(began), 60.0);
}

// Exit statuses: discdup's /REGSERVER says when it could not register (1) and when it did (0);
// sessionpick closed by its window's close button or by Escape, its ordinary ways out, ends with 0.
TEST_F(ShippedStartup, ExitStatusesSayWhatHappened) {
  const fs::path blocked = work / "blocked";
  platform::testing::writeFile(blocked, {'x'});
  std::string out;
  EXPECT_EQ(
      runTool({"/usr/bin/env", "XDG_DATA_HOME=" + blocked.string(), (kBin / "discdup").string(), "/REGSERVER"}, &out),
      1)
      << out;
  EXPECT_NE(out.find("could not be registered"), std::string::npos) << out;
  EXPECT_EQ(runTool({(kBin / "discdup").string(), "/REGSERVER"}, &out), 0) << out;

  ASSERT_TRUE(scsi::seedDevices().isOk());
  for (const char* way : {"close button", "Escape"}) {
    SCOPED_TRACE(way);
    runner->takeSeen();
    // The drive holds no multisession disc: its message is answered, the dialog stays.
    runner->expect({{"cannot read the current disc", "OK", 0}, {"Available CD-ROM drives", "", 0}});
    Started sessionpick({(kBin / "sessionpick").string(), "sim:CD-ROM"});
    ASSERT_GT(sessionpick.pid(), 0);
    ASSERT_TRUE(seenWithin("Available CD-ROM drives", 60, "shown"));
    const DesktopWindow dialog =
        topmostWhen([&](const DesktopWindow& w) { return w.pid == sessionpick.pid() && w.box.height > 150; }, 30);
    ASSERT_EQ(dialog.pid, sessionpick.pid()) << "no window of sessionpick";
    if (std::string(way) == "Escape") {
      click(dialog.box.x + dialog.box.width / 2, dialog.box.y + 4);
      ASSERT_NO_FATAL_FAILURE(keysInto(dialog.id, {"Escape"}));
    } else {
      EXPECT_EQ(runTool({findTool("wmctrl"), "-i", "-c", std::to_string(dialog.id)}), 0);
    }
    const int status = sessionpick.waitEnd(30);
    std::string seen;
    for (const SeenWindow& w : runner->takeSeen()) seen += w.event + " " + w.describe() + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status << " after closing \"" << dialog.name << "\"\n"
        << seen;
  }
}

// A discforge the bus starts for a client that never calls it ends on its own, as the encoding
// server does when idle.
TEST_F(ShippedStartup, ADiscforgeNobodyCallsEnds) {
  REQUIRE_TOOL(dbusSend, "dbus-send");
  std::string out;
  ASSERT_EQ(runTool({dbusSend, "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.StartServiceByName", "string:Discforge.Document._1", "uint32:0"},
                    &out),
            0)
      << out;
  ASSERT_EQ(runTool({dbusSend, "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:Discforge.Document._1"},
                    &out),
            0)
      << out;
  const auto at = out.find("uint32 ");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t pid = pid_t(std::atol(out.c_str() + at + 7));
  ASSERT_GT(pid, 0);
  const auto began = Clock::now();
  while (::kill(pid, 0) == 0 && secondsSince(began) < 120) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(::kill(pid, 0), 0) << "discforge still runs after " << secondsSince(began) << " s";
  EXPECT_GT(secondsSince(began), 30.0) << "it must wait for its client a while";
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_startup", false, true});
}
