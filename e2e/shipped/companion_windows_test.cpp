// The companions' windows a user reaches only from a page, a popup or a tab: vcdforge's import
// sheet turned to its Video and Audio pages, its wizard's Remove Play Items and Edit Sequence Name,
// the menu page sheet's Background page; pcdforge's Image Properties and Source Image Properties;
// the scanner's About. Each program started from the build tree on an X server of the test's own
// with a window manager (openbox), a fresh HOME and a session bus that starts discforge from its
// .service file. The dialog runner answers the windows and reads them as their buttons are
// pressed; xdotool clicks and types where a user does; what the windows tell is judged by ffprobe,
// stat and xclip, what their answers make by vcd-info and isoinfo on the recorded discs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/photo_cd.h"
#include "e2e/shipped/shipped_support.h"
#include "e2e/shipped/start_windows.h"
#include "e2e/shipped/vcdforge_support.h"
#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_COMPANION_WINDOWS_HOME";
// The window titled `title` as it stood at the first press of `press` after a press of `after` in it.
SeenWindow pressedAfter(const std::vector<SeenWindow>& seen, const std::string& title, const std::string& after,
                        const std::string& press) {
  bool past = false;
  for (const SeenWindow& w : seen) {
    if (w.event != "pressing" || w.title.find(title) == std::string::npos) continue;
    if (past && w.pressed == press) return w;
    past = past || w.pressed == after;
  }
  return {};
}

// The one output line of `argv` (an outside tool's), without its line end.
std::string lineOf(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class CompanionWindows : public VcdforgeScenario {
 protected:
  CompanionWindows() : VcdforgeScenario(kHomeVariable, {"xdotool", "import", "convert"}) {}

  void TearDown() override {
    (void)allSeen();
    ShippedTest::TearDown();
  }

  // A fresh blank disc in the simulated recorder; its disc file.
  fs::path blankInRecorder() {
    const fs::path blank = work / "recorder.disc";
    std::string log;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "blank", blank.string()}, &log), 0) << log;
    EXPECT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    return blank;
  }
  // What vcd-info reads of the Video CD on `disc` (a disc file), exported as BIN/CUE.
  std::string vcdInfo(const fs::path& disc, const std::vector<std::string>& options) {
    const fs::path bin = work / "videocd.bin", cue = work / "videocd.cue";
    std::string log, info;
    EXPECT_EQ(runTool({(kBin / "discimg").string(), "export", disc.string(), bin.string(), cue.string()}, &log), 0)
        << log;
    std::vector<std::string> argv = {findTool("vcd-info")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--cue-file", cue.string()});
    EXPECT_EQ(runTool(argv, &info), 0) << info;
    return info;
  }
};

// vcdforge's windows at a start with nothing to open: the wizard left from its first page.
const std::vector<ExpectedWindow> kVcdforgeStart = {e2e::kNoSoundOutput,
                                                    e2e::kNoSystemTestsNow,
                                                    {"Protected by copyright law", "", 0},
                                                    {"Reelforge Wizard", "Cancel", 1},
                                                    {"stores its temporary files in the folder", "No", 0},
                                                    {"Save changes to", "No", 0}};

// A clip of ffmpeg's in an AVI file (Motion JPEG pictures of a Video CD's NTSC size and rate, a
// 16-bit stereo tone), added by Edit > Add Item...: its Edit > Properties... sheet turned to its
// Video page tells the clip's frames, size and rate, and to its Audio page the tone's channels,
// rate and sample size, each as ffprobe reads them from the file.
TEST_F(CompanionWindows, VcdforgeImportPagesTellAClipAsFfprobeDoes) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(ffprobe, "ffprobe");
  const fs::path clip = work / "clip.avi";
  std::string log;
  ASSERT_EQ(runTool({ffmpeg,
                     "-loglevel",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=352x240:rate=30000/1001",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=44100",
                     "-ac",
                     "2",
                     "-t",
                     "2",
                     "-c:v",
                     "mjpeg",
                     "-q:v",
                     "5",
                     "-c:a",
                     "pcm_s16le",
                     clip.string()},
                    &log),
            0)
      << log;
  const auto probe = [&](const char* stream, const char* entries) {
    return lineOf({ffprobe, "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                   std::string("stream=") + entries, "-of", "csv=p=0", clip.string()});
  };
  int width = 0, height = 0, frames = 0, rateNum = 0, rateDen = 1;
  ASSERT_EQ(std::sscanf(probe("v:0", "width,height,r_frame_rate,nb_read_frames").c_str(), "%d,%d,%d/%d,%d", &width,
                        &height, &rateNum, &rateDen, &frames),
            5);
  int sampleRate = 0, channels = 0, bits = 0;
  ASSERT_EQ(std::sscanf(probe("a:0", "sample_rate,channels,bits_per_sample").c_str(), "%d,%d,%d", &sampleRate,
                        &channels, &bits),
            3);

  std::vector<ExpectedWindow> windows = {
      // The General page first, until the preview has opened the clip (OK waits for it): the name
      // typed there, then the tab.
      {"Play Item Properties", "Item name: := Clip", 1, {}, {}, {"General => Video", "OK"}},
      {"Play Item Properties", "Item name: := Clip", 1, {}, {}, {"General => Audio", "Cancel"}},
      {"Add Play Items", "Open", 1, {}, {{"File name:", clip.string()}}},
      {"Add New Play Item", "OK", 1},
  };
  windows.insert(windows.end(), kVcdforgeStart.begin(), kVcdforgeStart.end());
  windows.push_back({" - Halvane Reelforge",
                     "Edit > Add Item...",
                     1,
                     {},
                     {},
                     {"Edit > Properties...", "Edit > Properties...", "File > Exit"}});
  runner->expect(windows);
  run("vcdforge", {});
  const std::vector<SeenWindow> seen = allSeen();

  const SeenWindow video = pressing(seen, "Play Item Properties", "OK");
  ASSERT_EQ(video.pages.size(), 1u) << video.describe();
  EXPECT_EQ(video.pages[0], (std::pair<std::string, std::string>{"vcdforge::CImportVideo", "Video"}));
  char rate[16];
  std::snprintf(rate, sizeof rate, "%.2f", double(rateNum) / rateDen);
  for (const std::string& text :
       {std::string("clip.avi"), std::string("AVI File"), std::string("NTSC"),
        std::to_string(width) + " x " + std::to_string(height), std::to_string(frames) + " frames", std::string(rate)})
    EXPECT_TRUE(std::any_of(video.texts.begin(), video.texts.end(),
                            [&](const std::string& t) { return t.find(text) != std::string::npos; }))
        << text << " not in " << video.describe();

  const SeenWindow audio = pressing(seen, "Play Item Properties", "Cancel");
  ASSERT_EQ(audio.pages.size(), 1u) << audio.describe();
  EXPECT_EQ(audio.pages[0], (std::pair<std::string, std::string>{"vcdforge::CImportAudio", "Audio"}));
  const std::string heard = std::string(channels == 1 ? "Mono" : "Stereo") + " " + std::to_string(sampleRate) + "Hz " +
                            std::to_string(bits) + "bit";
  EXPECT_TRUE(contains(audio.texts, heard)) << heard << " not in " << audio.describe();
  EXPECT_TRUE(contains(audio.texts, "AVI File")) << audio.describe();
}

// The creation recorded: discforge, started by the bus, records; the creation window closes itself.
const std::vector<ExpectedWindow> kRecorded = {{"Creating Video CD from Layout", "", 0},
                                               {"Disc creation setup", "Create"},
                                               {"the composition of the disc currently being created", "OK"},
                                               {" - Halvane Discforge", "", 0}};

// A one-level menu disc made with vcdforge's wizard as a user changes their mind on its way: of
// three stills added on the play items page, "Remove..." takes the green one away again (Remove
// Play Items lists all three, each with its number and file); the start sequence gets the red one;
// the menu page's choice is given, through "Edit" and Edit Sequence Name's list of play sequences,
// the start sequence in place of a new one. From the main window the menu page's popup
// "Properties..." opens Menu Page Properties, whose Background page takes the blue still for the
// page's picture. Video CD > Create CD from Layout... records the disc, which vcd-info reads: two
// stills (no green one), the menu page showing the blue still, its one choice leading back to the
// start sequence's play list.
TEST_F(CompanionWindows, VcdforgeMenuDiscKeepsWhatTheWizardsDialogsAndTheBackgroundPageChose) {
  REQUIRE_TOOL(vcdinfo, "vcd-info");
  const fs::path red = still("red"), blue = still("blue"), green = still("green");
  const fs::path disc = blankInRecorder();
  const std::vector<std::string> presses = {"One Level Menu Structure",
                                            "Next >",
                                            "Add...",
                                            "Remove...",
                                            "Next >",
                                            "Next >",
                                            " => PLAY_ITEM1",
                                            "Add >>",
                                            "Next >",
                                            "Next >",
                                            "Next >",
                                            "Next >",
                                            "Edit",
                                            "Next >",
                                            "Next >",
                                            "Next >",
                                            "Next >",
                                            "Make changes before creating the CD.",
                                            "Finish"};
  const fs::path layout = work / "menu.vcl";
  runner->expect({{"Reelforge Wizard", "Next >", 1, {}, {}, presses},
                  {"Add Play Items",
                   "Open",
                   1,
                   {},
                   {{"File name:", "\"" + red.string() + "\" \"" + blue.string() + "\" \"" + green.string() + "\""}}},
                  {"Add New Play Item", "OK", 3, {}, {{"Play time:", "5"}}},
                  {"Remove Play Items", "Remove", 1, {{"", "03   PLAY_ITEM3    green.jpg"}}},
                  {"Edit Sequence Name", "OK", 1, {{"PLAY_SEQUENCE1", "START_SEQUENCE"}}},
                  {"Save As", "Save", 1, {}, {{"File name:", layout.string()}}},
                  e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Protected by copyright law", "", 0},
                  {"stores its temporary files in the folder", "No", 0},
                  {"Untitled - Halvane Reelforge", "File > Save As...", 1, {}, {}, {"File > Exit"}}});
  run("vcdforge", {});
  std::vector<SeenWindow> seen = allSeen();
  ASSERT_TRUE(fs::exists(layout));

  // Started again on the layout (its menu page in front on the right), the menu page's popup.
  std::vector<ExpectedWindow> windows = {
      {"Menu Page Properties", "OK", 1, {{"General", "Background"}, {"PLAY_ITEM1", "PLAY_ITEM2"}}},
      e2e::kNoSoundOutput,
      e2e::kNoSystemTestsNow,
      {"Reelforge Wizard", "Cancel", 0},
      {"Protected by copyright law", "", 0},
      {"stores its temporary files in the folder", "No", 0},
      {"Save changes to", "No", 0}};
  windows.insert(windows.end(), kRecorded.begin(), kRecorded.end());
  windows.push_back({"menu.vcl - Halvane Reelforge", ""});
  runner->expect(windows);
  Started vcdforge({(kBin / "vcdforge").string(), layout.string()});
  ASSERT_GT(vcdforge.pid(), 0);
  seenUntil("menu.vcl - Halvane Reelforge", "shown", 120);
  // The menu page's picture (the red still) in the right-hand pane: its Properties...
  const DesktopWindow window = openMenuPageProperties("menu.vcl - Halvane Reelforge", work, isRed);
  ASSERT_FALSE(window.name.empty());
  seenUntil("Menu Page Properties", "pressing", 60);
  ASSERT_TRUE(activeWithin(window.id, 30));
  ASSERT_TRUE(chooseFromMenu([] { key("alt+c"); }, {"c"}, [&] { return keysReach(window.id); }))
      << "Video CD > Create CD from Layout... was not chosen";
  EXPECT_TRUE(seenUntil("Completed without errors", "pressing", 240).holds("Completed without errors"));
  vcdforge.end();
  for (SeenWindow& w : allSeen()) seen.push_back(std::move(w));

  const SeenWindow removing = pressing(seen, "Remove Play Items", "Remove");
  for (const char* row : {"01   PLAY_ITEM1    red.jpg", "02   PLAY_ITEM2    blue.jpg", "03   PLAY_ITEM3    green.jpg"})
    EXPECT_TRUE(contains(removing.texts, row)) << row << " not in " << removing.describe();
  // The sequence page's list of play items, after the removal: red and blue.
  const SeenWindow adding = pressing(seen, "Reelforge Wizard", "Add >>");
  EXPECT_TRUE(contains(adding.texts, "PLAY_ITEM1") && contains(adding.texts, "PLAY_ITEM2")) << adding.describe();
  EXPECT_FALSE(contains(adding.texts, "PLAY_ITEM3")) << adding.describe();
  const SeenWindow naming = pressing(seen, "Edit Sequence Name", "OK");
  EXPECT_TRUE(naming.holds("Available play sequences:")) << naming.describe();
  const SeenWindow choices = pressing(seen, "Reelforge Wizard", "Edit");
  EXPECT_TRUE(contains(choices.texts, "PLAY_SEQUENCE1")) << choices.describe();
  // The choice's row, as Next leaves the page: the start sequence.
  const SeenWindow chosen = pressedAfter(seen, "Reelforge Wizard", "Edit", "Next >");
  EXPECT_TRUE(contains(chosen.texts, "START_SEQUENCE")) << chosen.describe();
  EXPECT_FALSE(contains(chosen.texts, "PLAY_SEQUENCE1")) << chosen.describe();
  const SeenWindow background = pressing(seen, "Menu Page Properties", "OK");
  ASSERT_EQ(background.pages.size(), 1u) << background.describe();
  EXPECT_EQ(background.pages[0], (std::pair<std::string, std::string>{"vcdforge::panes::CMenuPropBkg", "Background"}));
  EXPECT_TRUE(contains(background.texts, "PLAY_ITEM2")) << background.describe();

  // The disc's play sequence descriptors: the start sequence's list of the red still (the first
  // segment), and the menu page's selection list showing the blue one, its one choice leading to
  // that list; no third segment, no second play list.
  const std::string info = vcdInfo(disc, {"-p"});
  const std::size_t menu = info.find("selection list descriptor");
  ASSERT_NE(menu, std::string::npos) << info;
  const std::string page = info.substr(menu, info.find("\n\n", menu) - menu);
  EXPECT_NE(page.find("play-item: SEGMENT[1]"), std::string::npos) << info;
  const std::size_t start = info.find("(LID[1] @");
  ASSERT_NE(start, std::string::npos) << info;
  EXPECT_NE(info.find("play list descriptor", start), std::string::npos) << info;
  EXPECT_NE(info.find("play-item[0]: SEGMENT[0]", start), std::string::npos) << info;
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(ofs\[0\]: LID\[1\] )"))) << info;
  EXPECT_EQ(page.find("ofs[1]"), std::string::npos) << info;
  EXPECT_EQ(info.find("SEGMENT[2]"), std::string::npos) << info;
  EXPECT_EQ(info.find("play list descriptor", info.find("play list descriptor") + 1), std::string::npos) << info;
}

// The middle of what shows in clear colour (a thumbnail) between `fromX` and `toX` (fractions of
// the width) below the window's bars, in screen coordinates, once it shows (up to a minute);
// {-1, -1} when nothing does.
std::pair<int, int> colouredIn(const DesktopWindow& window, double fromX, double toX, const fs::path& scratch) {
  long sx = 0, sy = 0, n = 0;
  ui::testing::waitUntil([&] {
    const Picture grab = grabWindow(window.id, scratch);
    sx = sy = n = 0;
    for (int y = std::min(120, grab.height / 4); y < grab.height * 9 / 10; ++y)
      for (int x = int(grab.width * fromX); x < int(grab.width * toX); ++x) {
        const Picture::Colour c = grab.at(x, y);
        if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 80) sx += x, sy += y, ++n;
      }
    return n >= 100;
  });
  if (n < 100) return {-1, -1};
  return {window.box.x + int(sx / n), window.box.y + int(sy / n)};
}

// pcdforge with a Photo CD of one picture in the CD-ROM drive (genisoimage, discimg): the source
// view's popup "Properties..." (the picture clicked, then a right click on it) shows Source Image
// Properties with the picture's file and its size as stat reads it; Edit > Add All puts it into
// the layout, where a double click on it opens Image Properties: the original file named, a new
// name typed. File > Create CD From Layout... records the layout, and isoinfo finds the picture on
// the disc under the new name.
TEST_F(CompanionWindows, PcdforgeImagePropertiesShowThePictureAndRenameItOnTheDisc) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(stat, "stat");
  const fs::path disc = blankInRecorder();
  insertPhotoCd(work, 1);
  ASSERT_FALSE(HasFailure());
  const fs::path picture = work / "photocd" / "photo_cd" / "images" / "img0001.pcd";
  const std::string size = lineOf({stat, "-c", "%s", picture.string()});
  runner->expect({{"Source Image Properties", "OK"},
                  {"Image Properties", "OK", 1, {}, {{"New Filename:", "SUNSET.PCD"}}},
                  {"Catalog Filename:", "OK"},
                  {"Disc creation setup", "Create"},
                  {"the composition of the disc currently being created", "OK"},
                  e2e::kNoSoundOutput,
                  e2e::kNoSystemTestsNow,
                  {"Protected by copyright law", "", 0},
                  {" - Halvane Discforge", "", 0},
                  {"Save changes to", "No", 0},
                  {"Untitled - Halvane Photoforge", "Edit > Add All"}});
  Started pcdforge({(kBin / "pcdforge").string()});
  ASSERT_GT(pcdforge.pid(), 0);
  seenUntil("Untitled - Halvane Photoforge", "pressing", 120);
  // The layout changed by Add All: its title marks it.
  const DesktopWindow window =
      topmostWhen([](const DesktopWindow& w) { return w.name == "Untitled* - Halvane Photoforge"; }, 60);
  ASSERT_EQ(window.name, "Untitled* - Halvane Photoforge");

  // The source view, the left two thirds: the picture chosen, then its popup's last entry.
  const auto [sourceX, sourceY] = colouredIn(window, 0.0, 0.6, work);
  ASSERT_GE(sourceX, 0) << "no picture in the source view";
  click(sourceX, sourceY);
  const auto rightClick = [&, x = sourceX, y = sourceY] {
    EXPECT_EQ(runTool({findTool("xdotool"), "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
  };
  ASSERT_TRUE(chooseFromMenu(rightClick, {"Up", "Return"})) << "no Properties... from the source view's popup";
  const SeenWindow source = seenUntil("Source Image Properties", "pressing", 60);
  EXPECT_TRUE(contains(source.texts, size)) << size << " not in " << source.describe();
  EXPECT_TRUE(source.holds("IMG0001.PCD") || source.holds("img0001.pcd")) << source.describe();

  // The layout view, the right third: a double click on the picture added.
  const auto [layoutX, layoutY] = colouredIn(window, 0.7, 1.0, work);
  ASSERT_GE(layoutX, 0) << "no picture in the layout view";
  ASSERT_EQ(runTool({findTool("xdotool"), "mousemove", "--sync", std::to_string(layoutX), std::to_string(layoutY),
                     "click", "--repeat", "2", "1"}),
            0);
  const SeenWindow image = seenUntil("New Filename:", "pressing", 60);
  EXPECT_TRUE(image.holds("Original Filename:")) << image.describe();
  EXPECT_TRUE(image.holds("PHOTOS")) << image.describe();
  ASSERT_TRUE(activeWithin(window.id, 30));
  ASSERT_TRUE(chooseFromMenu([] { key("alt+f"); }, {"c"}, [&] { return keysReach(window.id); }))
      << "File > Create CD From Layout... was not chosen";
  EXPECT_TRUE(seenUntil("Completed without errors", "pressing", 240).holds("Completed without errors"));
  pcdforge.end();
  (void)allSeen();

  ASSERT_EQ(scsi::testing::exportAndCut(disc, work / "disc"), std::vector<std::string>{"data"});
  std::string listing;
  ASSERT_EQ(runTool({isoinfo, "-f", "-i", (work / "disc" / "track01.iso").string()}, &listing), 0) << listing;
  EXPECT_NE(listing.find("/HALVANE/SUNSET.PCD;1"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("/HALVANE/IMG0001.PCD"), std::string::npos) << listing;
}

// The scanner's dialog, opened by discforge's File > Acquire Image > Acquire... on the simulated
// scanner, on the About page the user left it at the last time (kept in the scanner's settings):
// its "About" button opens the source's About box, which names the source and its maker and is
// closed by OK; Cancel then leaves the dialog without a scan, and the insert stays as it was.
TEST_F(CompanionWindows, ScannerAboutOpensFromTheAboutPage) {
  using discforge::automation::testing::BusCall;
  using platform::automation::CDispatchDriver;
  using platform::automation::WireValue;
  {
    const fs::path ini = platform::configurationRoot() / "scansrc.ini";
    fs::create_directories(ini.parent_path());
    std::ofstream(ini) << "[simscan]\nActivePage=3\n";
  }
  const ExpectedWindow mainWindow{" - Halvane Discforge", ""};
  CDispatchDriver doc;
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
  runner->expect({mainWindow});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(mainWindow.match, std::chrono::seconds(60)));
  runner->expect({{"reposition the track objects", "No", 0}});
  BusCall(doc, "ActivateJewelCaseTab");
  CDispatchDriver jewel = doc.Object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  const std::int64_t before = BusCall(front, "Count").integer;
  // The main window's menu command, chosen as a user chooses it, and the windows it opens.
  const auto choose = [&](const std::string& command, std::vector<ExpectedWindow> answers) {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    std::vector<std::string> awaited;
    for (const ExpectedWindow& w : answers) awaited.push_back(w.match);
    answers.insert(answers.begin(), {mainWindow.match, command});
    runner->expect(std::move(answers));
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    for (const std::string& match : awaited)
      EXPECT_TRUE(runner->waitSeen(match, std::chrono::seconds(60), "pressing")) << command << ": " << match;
  };
  const bool patternSource =
      fs::exists(fs::path(platform::DynamicLibrary::libraryFolder()) / "twain" / "libtwaintestsrc.so");
  std::vector<std::pair<std::string, std::string>> pick;
  if (patternSource) pick.push_back({"Pattern Source", "Halvane Simulated Scanner"});
  choose("File > Acquire Image > Select Source...", {{"Select Source", "Select", 1, pick}});
  seenUntil("Select Source", "pressing", 10);
  choose("File > Acquire Image > Acquire...",
         {{"Halvane TWAIN Version 2.5", "About", 1, {}, {}, {"Cancel"}}, {"About Halvane TWAIN", "OK"}});
  const SeenWindow about = seenUntil("About Halvane TWAIN", "pressing", 60);
  EXPECT_EQ(about.type, "scansrc::ui::CAboutDlg") << about.describe();
  EXPECT_TRUE(about.holds("Halvane TWAIN Data Source")) << about.describe();
  EXPECT_TRUE(about.holds("All rights reserved.")) << about.describe();
  EXPECT_EQ(about.buttons, std::vector<std::string>{"OK"}) << about.describe();
  const SeenWindow dialog = seenUntil("Halvane TWAIN Version 2.5", "pressing", 10);
  EXPECT_TRUE(dialog.holds("System Resources") && dialog.holds("Temp Directory:")) << dialog.describe();
  EXPECT_TRUE(goneAfterPress(pressedUntil("Halvane TWAIN Version 2.5", "Cancel", 60)))
      << "the scanner's dialog stayed after Cancel";
  EXPECT_EQ(BusCall(front, "Count").integer, before);
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  doc.ReleaseDispatch();
}

// What the clipboard holds as text (xclip), once it differs from `before` (up to `seconds`).
std::string clipboardAfter(const std::string& xclip, const std::string& before, double seconds = 30) {
  std::string now;
  ui::testing::waitUntil(
      [&] {
        now.clear();
        runTool({"timeout", "5", xclip, "-selection", "clipboard", "-o"}, &now);
        return now != before;
      },
      std::chrono::seconds(int(seconds)));
  return now;
}

// The clipboard given `text` by xclip, which serves it from the background until a program takes it.
void putOnClipboard(const std::string& xclip, const std::string& text) {
  std::string out;
  EXPECT_EQ(
      runTool({"/bin/sh", "-c", "printf %s \"$2\" | \"$1\" -selection clipboard -i >/dev/null 2>&1", "sh", xclip, text},
              &out),
      0)
      << out;
}

// vcdforge's drive window, its path field taken by the keyboard (a click into its folder list,
// then Shift+Tab, which selects the field's text): Ctrl+C puts the path on the clipboard, and so
// does Edit > Copy, chosen by its Alt keys while the field has the focus (xclip reads both).
TEST_F(CompanionWindows, VcdforgeCopiesAFocusedFieldsTextFromTheKeyAndTheMenu) {
  REQUIRE_TOOL(xclip, "xclip");
  std::vector<ExpectedWindow> windows = kVcdforgeStart;
  windows.push_back({"Untitled - Halvane Reelforge", ""});
  runner->expect(windows);
  Started vcdforge({(kBin / "vcdforge").string()});
  ASSERT_GT(vcdforge.pid(), 0);
  seenUntil("Untitled - Halvane Reelforge", "shown", 120);
  const DesktopWindow window =
      topmostWhen([](const DesktopWindow& w) { return w.name == "Untitled - Halvane Reelforge"; }, 60);
  ASSERT_EQ(window.name, "Untitled - Halvane Reelforge");
  const std::string home = fs::weakly_canonical(std::getenv("HOME")).string();
  // The drive window lies along the bottom, above the status bar: its folder list on the left.
  ASSERT_TRUE(activeWithin(window.id, 30) || keysReach(window.id));
  click(window.box.x + window.box.width / 8, window.box.y + window.box.height - 70);
  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"shift+Tab"}));

  putOnClipboard(xclip, "before");
  ASSERT_EQ(clipboardAfter(xclip, ""), "before");
  ASSERT_NO_FATAL_FAILURE(keysInto(window.id, {"ctrl+c"}));
  EXPECT_EQ(clipboardAfter(xclip, "before"), home) << "Ctrl+C";

  putOnClipboard(xclip, "before");
  ASSERT_EQ(clipboardAfter(xclip, home), "before");
  ASSERT_TRUE(chooseFromMenu([] { key("alt+e"); }, {"c"}, [&] { return keysReach(window.id); }))
      << "Edit > Copy was not chosen";
  EXPECT_EQ(clipboardAfter(xclip, "before"), home) << "Edit > Copy";
  vcdforge.end();
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_companion_windows", true, true});
}
