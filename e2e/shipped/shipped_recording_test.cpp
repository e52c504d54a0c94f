// A client records through discforge's automation against the program as it ships: /REGSERVER
// writes discforge's .service file, the session bus of the test's own starts discforge from it, and
// discforge shows its real windows on an X server of the test's own (Xvfb). The dialog runner reads
// each window: the progress dialog gets its OK once the run has ended, the questions a flow is meant
// to ask get their answers, and any other window fails the test with its title and texts. Each
// recording method writes onto a fresh blank disc in the simulated recorder, and every disc is
// judged by outside tools on discimg's BIN/CUE export: bchunk and cd-info, isoinfo, xorriso's
// extraction and md5sum against the sources, sox's samples for audio.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "model/common/desktop_registration.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::findTool;
using platform::testing::runTool;
using ui::testing::DialogRunner;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_HOME";
// The main window, looked at and left open (message boxes are titled without the layout's name).
const ExpectedWindow kMainWindow{" - Halvane Discforge", ""};

// The user's home folder, where Qt's print dialog puts its PDF and the transfer-rate test starts.
fs::path userHome() { return std::getenv("HOME"); }

// A listing of a folder's tree: every entry's relative path, and each file's md5sum.
std::string treeDigest(const fs::path& root) {
  std::string out;
  EXPECT_EQ(runTool({"/bin/sh", "-c",
                     "cd \"$1\" && find . -mindepth 1 | LC_ALL=C sort && find . -type f -print0 | "
                     "LC_ALL=C sort -z | xargs -0 -r md5sum",
                     "sh", root.string()},
                    &out),
            0)
      << out;
  return out;
}

class ShippedDiscforge : public ShippedDiscTest {
 protected:
  ShippedDiscforge() : ShippedDiscTest(kHomeVariable) {}

  // A blank disc file of the test's own, made by discimg.
  fs::path blankDisc() {
    const fs::path blank = work / ("blank" + std::to_string(++blanks) + ".disc");
    std::string out;
    EXPECT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    return blank;
  }
  void TearDown() override {
    whollyOnScreen(windowsSeen());
    ShippedTest::TearDown();
  }

  // Every window opened wholly on its screen, its buttons within reach.
  static void whollyOnScreen(const std::vector<SeenWindow>& seen) {
    for (const SeenWindow& w : seen) {
      if (w.event != "shown") continue;
      EXPECT_TRUE(w.screen.width > 0 && w.screen.holds(w.frame))
          << w.frame.describe() << " on " << w.screen.describe() << ": " << w.describe();
    }
  }

  // The main window shown, as the program reports it.
  SeenWindow mainWindow() {
    runner->expect({kMainWindow});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    EXPECT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60)));
    e2e::failOnProblems(*runner);
    const std::vector<SeenWindow> seen = runner->takeSeen();
    whollyOnScreen(seen);
    for (const SeenWindow& w : seen)
      if (w.holds(kMainWindow.match)) return w;
    return {};
  }

  // The Audio Tracks view made the main window's view (its Disc menu is the one pressed next), the
  // window hidden again for the next step's expectations.
  void showAudioTracks() {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    runner->expect({{kMainWindow.match, "View > Audio Tracks"}});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    ASSERT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60), "pressing"));
    runner->takeSeen();
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  }

  // The step showed just the windows expected, and its progress dialog ended without errors.
  std::vector<SeenWindow> answered() {
    e2e::failOnProblems(*runner);
    int runs = 0;
    const std::vector<SeenWindow> seen = runner->takeSeen();
    whollyOnScreen(seen);
    for (const SeenWindow& w : seen) {
      if (w.event != "pressing" || !w.holds(kProgressOk.match)) continue;
      ++runs;
      EXPECT_TRUE(w.holds("Completed without errors")) << w.describe();
    }
    EXPECT_EQ(runs, 1);
    return seen;
  }

  // The files and folders of `tree` added to the data layout under the normal priority, Joliet.
  void layOut(const fs::path& tree) {
    CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
    BusCall(fileSystems, "SetCurrentFileSystemType", {WireValue::String("Joliet")});
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    for (const auto& entry : fs::directory_iterator(tree))
      BusCall(view, "AddItems2", {WireValue::String(entry.path().string()), WireValue::Boolean(true), normal});
  }
  // The recorder's disc as outside tools read it: exported and cut into `folder`; the tracks' kinds.
  std::vector<std::string> recorded(const fs::path& folder) {
    const std::string disc =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
    return scsi::testing::exportAndCut(disc, folder);
  }
  // A data disc's one track holds `tree`: Joliet names, every folder, every file's bytes.
  void judgeDataTrack(const fs::path& folder, const fs::path& tree) {
    REQUIRE_TOOL(xorriso, "xorriso");
    REQUIRE_TOOL(isoinfo, "isoinfo");
    const fs::path iso = folder / "track01.iso";
    std::string volume;
    ASSERT_EQ(runTool({isoinfo, "-d", "-i", iso.string()}, &volume), 0) << volume;
    EXPECT_NE(volume.find("Joliet with UCS level 3 found"), std::string::npos) << volume;
    std::string out;
    ASSERT_EQ(runTool({xorriso, "-osirrox", "on", "-indev", iso.string(), "-extract", "/", (folder / "files").string()},
                      &out),
              0)
        << out;
    EXPECT_EQ(treeDigest(folder / "files"), treeDigest(tree));
  }

  // A small tree: nested and empty folders, an empty file, a name outside ASCII, odd sizes.
  fs::path makeTree() {
    const fs::path tree = work / "tree";
    fs::create_directories(tree / "Photos" / "2024 Spring");
    fs::create_directories(tree / "Empty folder");
    std::ofstream(tree / "Read me first.txt") << "A disc recorded by the shipped program.\n";
    std::ofstream(tree / "Photos" / "empty.dat");
    std::vector<std::uint8_t> odd(2049 * 3 + 7);
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = std::uint8_t(i * 31 + (i >> 8));
    platform::testing::writeFile(tree / "Photos" / "2024 Spring" / "Ünïcødé bloom.bin", odd);
    return tree;
  }

  int blanks = 0;
};

TEST_F(ShippedDiscforge, DataDiscOntoTheRecorder) {
  const fs::path tree = makeTree();
  ASSERT_NO_FATAL_FAILURE(start());
  layOut(tree);
  CDispatchDriver target = recorder();
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer);
  answered();
  EXPECT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  judgeDataTrack(work / "disc", tree);
}

// The desktop's AutoRun (GNOME's setting, read with gsettings on the session's dconf) left off by a
// discforge that died while recording is switched back on when discforge next starts; a recording
// then leaves it as it found it, with no note.
TEST_F(ShippedDiscforge, AutorunLeftOffByARunThatDiedIsBackOnAtTheNextStart) {
  REQUIRE_TOOL(gsettings, "gsettings");
  const auto autorunNever = [&] {
    std::string out;
    EXPECT_EQ(runTool({gsettings, "get", "org.gnome.desktop.media-handling", "autorun-never"}, &out), 0) << out;
    return out.substr(0, out.find('\n'));
  };
  const auto noted = [] { return platform::Profile().section("Settings").hasValue("resetAutorunState"); };
  std::string out;
  ASSERT_EQ(runTool({gsettings, "set", "org.gnome.desktop.media-handling", "autorun-never", "true"}, &out), 0) << out;
  ASSERT_TRUE(platform::Profile().WriteProfileString("Settings", "resetAutorunState", "Yes"));
  ASSERT_EQ(autorunNever(), "true");
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(autorunNever(), "false");
  EXPECT_FALSE(noted());

  layOut(makeTree());
  CDispatchDriver target = recorder();
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer);
  answered();
  EXPECT_EQ(autorunNever(), "false");
  EXPECT_FALSE(noted());
}

// Edit > Object on a picture embedded in the insert: the desktop's program for its type (a
// .desktop file the user's mimeapps.list names, run by the real xdg-open) gets a copy, repaints it
// 30 x 10 pixels, and the insert takes the new picture back at its size.
TEST_F(ShippedDiscforge, TheObjectVerbOpensAnEmbeddedPictureWithTheDesktopsProgram) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(xdgopen, "xdg-open");
  const fs::path picture = work / "cover.png";
  std::string out;
  ASSERT_EQ(runTool({convert, "-size", "48x24", "xc:red", picture.string()}, &out), 0) << out;
  // The program: ImageMagick paints the file it is given, as an editor saves it.
  const fs::path painter = work / "paint-blue";
  {
    std::ofstream script(painter);
    script << "#!/bin/sh\nexec " << convert << " -size 30x10 xc:blue \"png:$1\"\n";
  }
  fs::permissions(painter, fs::perms::owner_all);
  // Where xdg-mime looks, and where discforge asks for the type's program.
  InstallDefaultProgram("paint-blue.desktop", painter.string() + " %f", "image/png",
                        {fs::path(std::getenv("HOME")) / ".config", fs::path(common::registrationConfigHome())});

  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  BusCall(jewel, "Units", {WireValue::Int16(1)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  CDispatchDriver front = object(BusCall(jewel, "GetFrontObjects"));
  runner->expect({{"Insert Object", "Open", 1, {}, {{"File name:", picture.string()}}}});
  BusCall(front, "AddOLEObject", {WireValue::String("cover")});
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  CDispatchDriver cover = object(BusCall(front, "Item", {WireValue::String("cover")}));
  const auto size = [&] {
    std::vector<WireValue> rect;
    BusCall(cover, "GetRect", {WireValue::Double(0), WireValue::Double(0), WireValue::Double(0), WireValue::Double(0)},
            nullptr, platform::automation::DISPATCH_METHOD, &rect);
    return rect.size() == 4 ? std::make_pair(rect[2].real, rect[3].real) : std::make_pair(-1.0, -1.0);
  };
  // 48 x 24 pixels at 96 per inch: 1.27 x 0.635 cm, in whole tenths of a millimetre.
  EXPECT_EQ(size(), std::make_pair(1.27, 0.63));

  // Edit > Object, as the user chooses it from the menu bar with the picture selected.
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  runner->expect({{kMainWindow.match, "Edit > Open PNG image Object"}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60), "pressing"));
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  // 30 x 10 pixels: 0.79 x 0.26 cm. The user's own file is as it was.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       size().first != 0.79 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(size(), std::make_pair(0.79, 0.26));
  ASSERT_EQ(runTool({"identify", "-format", "%wx%h", picture.string()}, &out), 0) << out;
  EXPECT_EQ(out, "48x24");
}

// Embedded files as a user meets them on the insert. A file of a type nothing on the desktop opens
// is refused, saying so. A file without a picture of its own shows as a page of 48 x 60 pixels
// that can be seen and clicked; a right click on it offers the file's verb after the editing
// commands, and a program that cannot open the file is reported. Judged on the screen (ImageMagick:
// where the page's outline appeared) and by the program's windows and its answers.
TEST_F(ShippedDiscforge, EmbeddedFilesOfferTheirVerbAndSayWhyTheyFail) {
  REQUIRE_TOOL(import, "import");
  REQUIRE_TOOL(xdotool, "xdotool");
  const fs::path notes = work / "notes.txt", blob = work / "blob.bin";
  std::ofstream(notes) << "Liner notes\n";
  platform::testing::writeFile(blob, std::vector<std::uint8_t>{0, 1, 2, 0xFF, 0xFE, 0, 7, 0x80});
  // Text opens with a program that fails at once; nothing opens application/octet-stream.
  InstallDefaultProgram("fail-open.desktop", "/bin/false %f", "text/plain",
                        {fs::path(std::getenv("HOME")) / ".config", fs::path(common::registrationConfigHome())});

  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  BusCall(jewel, "Units", {WireValue::Int16(1)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  CDispatchDriver front = object(BusCall(jewel, "GetFrontObjects"));
  const auto problems = [&] {
    e2e::failOnProblems(*runner);
    return runner->takeSeen();
  };

  // The refusal says why, and the client learns that nothing was inserted.
  const std::string noProgram = "No program on this desktop opens files of the type ";
  runner->expect({{"Insert Object", "Open", 1, {}, {{"File name:", blob.string()}}}, {noProgram, "OK"}});
  std::int32_t code = 0;
  BusCall(front, "AddOLEObject", {WireValue::String("blob")}, &code);
  EXPECT_EQ(code, 11029);
  int refusals = 0;
  for (const SeenWindow& w : problems())
    if (w.event == "pressing" && w.holds(noProgram)) {
      ++refusals;
      EXPECT_TRUE(w.holds("(application/octet-stream)")) << w.describe();
      EXPECT_FALSE(w.holds("exists and can be read")) << w.describe();
    }
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(BusCall(front, "Count").integer, 0);

  // The text file has no picture: a page, 48 x 60 pixels at 96 per inch, 1.27 x 1.58 cm.
  constexpr Picture::Colour kOutline{0x60, 0x60, 0x60};
  const Picture before = settledScreen(work);
  ASSERT_FALSE(before.rgb.empty());
  runner->expect({{"Insert Object", "Open", 1, {}, {{"File name:", notes.string()}}}});
  BusCall(front, "AddOLEObject", {WireValue::String("notes")});
  problems();
  CDispatchDriver item = object(BusCall(front, "Item", {WireValue::String("notes")}));
  std::vector<WireValue> rect;
  BusCall(item, "GetRect", {WireValue::Double(0), WireValue::Double(0), WireValue::Double(0), WireValue::Double(0)},
          nullptr, platform::automation::DISPATCH_METHOD, &rect);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_EQ(std::make_pair(rect[2].real, rect[3].real), std::make_pair(1.27, 1.58));
  // Where the page shows: the pixels of its outline that were not there before, taken apart into
  // pieces (pixels within 3 of each other); the page is the largest piece 4 wide to 5 high, found
  // at one place in two grabs in a row. Other changes in that grey (a caption, a status text)
  // would otherwise move the click off the page.
  int left = 0, top = 0, right = 0, bottom = 0;
  std::array<int, 4> lastFound{-1, -1, -1, -1};
  const auto outlineShown = [&] {
    const Picture after = grabScreen(work);
    if (after.width != before.width || after.height != before.height) return false;
    const int w = after.width, h = after.height;
    std::vector<std::uint8_t> mark(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Picture::Colour a = after.at(x, y), b = before.at(x, y);
        const bool outline = a.r == kOutline.r && a.g == kOutline.g && a.b == kOutline.b;
        if (outline && !(b.r == a.r && b.g == a.g && b.b == a.b)) mark[std::size_t(y) * std::size_t(w) + x] = 1;
      }
    std::array<int, 4> best{-1, -1, -1, -1};
    long bestArea = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < h; ++y0)
      for (int x0 = 0; x0 < w; ++x0) {
        if (mark[std::size_t(y0) * std::size_t(w) + x0] != 1) continue;
        std::array<int, 4> box{x0, y0, x0, y0};
        mark[std::size_t(y0) * std::size_t(w) + x0] = 2;
        stack.assign(1, {x0, y0});
        while (!stack.empty()) {
          const auto [x, y] = stack.back();
          stack.pop_back();
          box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
          for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              std::uint8_t& m = mark[std::size_t(ny) * std::size_t(w) + nx];
              if (m != 1) continue;
              m = 2;
              stack.emplace_back(nx, ny);
            }
        }
        const int bw = box[2] - box[0] + 1, bh = box[3] - box[1] + 1;
        const bool page = bw > 10 && bh > 10 && std::abs(bw * 5 - bh * 4) * 5 <= bw * 5;
        if (page && long(bw) * bh > bestArea) {
          bestArea = long(bw) * bh;
          best = box;
        }
      }
    const bool steady = best[0] >= 0 && best == lastFound;
    lastFound = best;
    if (steady) std::tie(left, top, right, bottom) = std::tie(best[0], best[1], best[2], best[3]);
    return steady;
  };
  ASSERT_TRUE(ui::testing::waitUntil(outlineShown)) << left << "," << top << " " << right << "," << bottom;

  // A right click on it; the menu's last entry, chosen by keys, is the file's verb: its program
  // fails, and discforge says so.
  const std::string failed = "Failed to create object.";
  runner->expect({{failed, "OK"}});
  const int x = (left + right) / 2, y = (top + bottom) / 2;
  const auto rightClick = [&] {
    EXPECT_EQ(runTool({findTool("xdotool"), "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"}),
              0);
  };
  ASSERT_TRUE(chooseFromMenu(rightClick, {"Up", "Return"})) << "the popup menu's last entry was not chosen";
  EXPECT_TRUE(runner->waitSeen(failed, std::chrono::seconds(60), "pressing"));
  problems();
  EXPECT_EQ(BusCall(front, "Count").integer, 1);
}

// The bytes of a file, as a string to look for inside another.
std::string fileBytes(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = platform::testing::readFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// Edit > Paste Link with a picture file another program offers on the X clipboard (xclip, as a
// file manager's Copy offers a file: text/uri-list): the insert shows the file's picture. The file
// changed on disk, Edit > Links... > Update Now shows its new picture; Break Link leaves the insert
// a copy that no longer follows the file. Judged on the screen (ImageMagick on the root window: the
// pictures' colours) and in the layout saved after each step (the linked file named in it, or not,
// and which picture's bytes it keeps).
TEST_F(ShippedDiscforge, PasteLinkFollowsTheFileUntilTheLinkIsBroken) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(xclip, "xclip");
  REQUIRE_TOOL(import, "import");
  const fs::path picture = work / "linked picture.png";
  const auto paint = [&](const char* colour, const char* size) {
    const fs::path part = work / "painting.png";
    std::string out;
    EXPECT_EQ(runTool({convert, "-size", size, std::string("xc:") + colour, part.string()}, &out), 0) << out;
    fs::rename(part, picture);
    return fileBytes(picture);
  };
  const char *first = "#12AB34", *second = "#C0147E", *third = "#3F7FBF";
  const std::string firstBytes = paint(first, "64x32");
  // A desktop program for the type, as Paste Link links files that have one.
  InstallDefaultProgram("look-at.desktop", "/bin/true %f", "image/png",
                        {fs::path(std::getenv("HOME")) / ".config", fs::path(common::registrationConfigHome())});
  // The file on the clipboard, as long as xclip runs; read back before the program looks.
  const fs::path uris = work / "uris";
  const std::string uri = QUrl::fromLocalFile(QString::fromStdString(picture.string())).toEncoded().toStdString();
  std::ofstream(uris) << uri << "\r\n";
  // In the foreground (-quiet), so the test ends it; its notes on each request go nowhere.
  Started offer({"/bin/sh", "-c", "exec \"$0\" -quiet -selection clipboard -t text/uri-list -i \"$1\" > /dev/null 2>&1",
                 xclip, uris.string()});
  ASSERT_TRUE(ui::testing::waitUntil([&] {
    std::string out;
    return runTool({xclip, "-o", "-selection", "clipboard", "-t", "text/uri-list"}, &out) == 0 &&
           out.find(uri) != std::string::npos;
  }));

  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  // A command of the main window's menu bar, chosen as the user chooses it, and what it opens answered.
  const auto choose = [&](const std::string& command, std::vector<ExpectedWindow> answers,
                          const std::string& event = "pressing") {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    answers.insert(answers.begin(), {kMainWindow.match, command});
    runner->expect(answers);
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    EXPECT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60), event)) << command;
  };
  // What the screen shows: pixels of a picture's colour.
  const fs::path shot = work / "screen.png";
  const auto shown = [&](const char* colour) {
    return ui::testing::screenPicture({}, shot) ? ui::testing::pixelsOfColour(shot, colour) : -1;
  };
  // The layout saved now: the whole file.
  const fs::path layout = work / "insert.cl2";
  const auto saved = [&] {
    EXPECT_TRUE(BusCall(doc, "SaveLayout", {WireValue::String(layout.string()), WireValue::Boolean(false)}).integer);
    return fileBytes(layout);
  };
  const auto problems = [&] {
    e2e::failOnProblems(*runner);
    runner->takeSeen();
  };

  choose("Edit > Paste Link", {});
  EXPECT_TRUE(ui::testing::waitUntil([&] { return shown(first) > 200; })) << shown(first);
  std::string bytes = saved();
  EXPECT_NE(bytes.find(picture.string()), std::string::npos);
  EXPECT_NE(bytes.find(firstBytes), std::string::npos);
  problems();

  // The file changed as another program saves it: the insert shows it once the user updates the link.
  const std::string secondBytes = paint(second, "96x40");
  choose("Edit > Links...", {{"Links", "Update Now", 1, {}, {}, {"Close"}}});
  EXPECT_TRUE(ui::testing::waitUntil([&] { return shown(second) > 200 && shown(first) == 0; }))
      << shown(second) << " " << shown(first);
  EXPECT_TRUE(ui::testing::waitUntil([&] { return saved().find(secondBytes) != std::string::npos; }));
  bytes = saved();
  EXPECT_NE(bytes.find(picture.string()), std::string::npos);
  EXPECT_EQ(bytes.find(firstBytes), std::string::npos);
  problems();

  // The link broken: the insert keeps the picture it has, and the layout names the file no more.
  choose("Edit > Links...", {{"Links", "Break Link", 1, {}, {}, {"Close"}}});
  EXPECT_TRUE(ui::testing::waitUntil([&] { return saved().find(picture.string()) == std::string::npos; }));
  problems();
  const std::string thirdBytes = paint(third, "32x32");
  bytes = saved();
  EXPECT_NE(bytes.find(secondBytes), std::string::npos);
  EXPECT_EQ(bytes.find(thirdBytes), std::string::npos);
  // Nothing is linked any more: Links... is not there to choose, and the screen shows the copy.
  choose("Edit > Links...", {}, "no button");
  const std::vector<std::string> left = runner->takeProblems();
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_NE(left[0].find("no button \"Edit > Links...\""), std::string::npos) << left[0];
  runner->takeSeen();
  EXPECT_TRUE(ui::testing::waitUntil([&] { return shown(second) > 200; })) << shown(second);
  EXPECT_EQ(shown(third), 0);
}

// Disc > Add Tracks... with an audio CD the title database does not know: Add Now asks for the
// disc's name in a dialog centred on the sheet, not on the page inside it.
TEST_F(ShippedDiscforge, AddTracksAsksTheDiscsNameCentredOnTheSheet) {
  REQUIRE_TOOL(sox, "sox");
  // One five-second tone (375 whole blocks) as an audio CD in the CD-ROM drive.
  const fs::path raw = work / "tone.raw";
  std::string out;
  ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", "-e", "signed", "-t", "raw", raw.string(),
                     "synth", "5", "sine", "440"},
                    &out),
            0)
      << out;
  platform::testing::writeFile(work / "audio.bin", platform::testing::readFile(raw));
  std::ofstream(work / "audio.cue") << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  ASSERT_TRUE(scsi::loadCue(work / "audio.cue", work / "audio.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", work / "audio.disc").isOk());
  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  ASSERT_NO_FATAL_FAILURE(showAudioTracks());
  // Add Now once the CD's track is listed; the name dialog cancelled; then Done. The disc's last
  // track runs to the lead-out: all 375 blocks, listed as 00:05.
  runner->expect({{kMainWindow.match, "Disc > Add Tracks..."},
                  {"Add Tracks", "Add Now", 1, {}, {}, {"Done"}, "01   00:05"},
                  {"Disc Name Required", "Cancel"}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ui::testing::ScreenBox sheet, asked;
  bool done = false;
  std::string seen;
  EXPECT_TRUE(ui::testing::waitUntil([&] {
    for (const SeenWindow& w : runner->takeSeen()) {
      seen += w.describe() + "\n";
      if (w.title == "Add Tracks") sheet = w.frame;
      if (w.title == "Disc Name Required") asked = w.frame;
      done = done || (w.title == "Add Tracks" && w.event == "pressing" && w.pressed == "Done");
    }
    return done;
  })) << seen;
  e2e::failOnProblems(*runner);
  ASSERT_GT(sheet.width, 0);
  ASSERT_GT(asked.width, 0);
  EXPECT_NEAR(asked.x + asked.width / 2.0, sheet.x + sheet.width / 2.0, 2.0)
      << asked.describe() << " on " << sheet.describe();
  EXPECT_NEAR(asked.y + asked.height / 2.0, sheet.y + sheet.height / 2.0, 2.0)
      << asked.describe() << " on " << sheet.describe();
}

// The last track of an audio CD copied into a WAV file as a user pre-records it: the CD listed in
// Disc > Add Tracks..., the track added to the layout and copied ("Copying CD Track"). The disc's
// last track runs up to the lead-out cd-info reads: listed as 00:05, and the file holds all its
// 375 blocks, sample for sample as sox made them (soxi, sox).
TEST_F(ShippedDiscforge, TheLastTrackOfACdIsCopiedUpToTheLeadOut) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(soxi, "soxi");
  REQUIRE_TOOL(cdInfo, "cd-info");
  const std::string discimg = DISCFORGE_BINARY_DIR "/bin/discimg";
  std::string out;
  // A four-second tone, then one of 375 blocks (220,500 sample frames) as the disc's last track.
  const std::vector<std::pair<std::string, std::string>> tones = {{"first.raw", "4"}, {"last.raw", "220500s"}};
  for (const auto& [name, length] : tones)
    ASSERT_EQ(runTool({sox,     "-r",    "44100", "-n",
                       "-r",    "44100", "-b",    "16",
                       "-c",    "2",     "-e",    "signed",
                       "-L",    "-t",    "raw",   (work / name).string(),
                       "synth", length,  "sine",  name == "last.raw" ? "660" : "440"},
                      &out),
              0)
        << out;
  ASSERT_EQ(fs::file_size(work / "last.raw"), 375u * 2352);
  std::ofstream(work / "audio.cue") << "FILE \"first.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                       "FILE \"last.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  const fs::path disc = work / "audio.disc";
  ASSERT_EQ(runTool({discimg, "load-cue", disc.string(), (work / "audio.cue").string()}, &out), 0) << out;
  ASSERT_EQ(runTool({discimg, "export", disc.string(), (work / "out.bin").string(), (work / "out.cue").string()}, &out),
            0)
      << out;
  const std::vector<scsi::testing::CdInfoTrack> listed = scsi::testing::cdInfoTracks(
      runTool({cdInfo, "--no-header", "--cue-file", (work / "out.cue").string()}, &out) == 0 ? out : std::string());
  ASSERT_EQ(listed.size(), 3u) << out;
  const std::uint32_t blocks = listed[2].start - listed[1].start;
  ASSERT_EQ(blocks, 375u);
  ASSERT_EQ(runTool({discimg, "insert", "sim:CD-ROM", disc.string()}, &out), 0) << out;

  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  ASSERT_NO_FATAL_FAILURE(showAudioTracks());
  runner->expect({{kMainWindow.match, "Disc > Add Tracks..."}, {"Add Tracks", "Done", 1, {}, {}, {}, "02   00:05"}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  EXPECT_TRUE(runner->waitSeen("Add Tracks", std::chrono::seconds(90), "pressing"));
  e2e::failOnProblems(*runner);
  runner->takeSeen();

  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  EXPECT_TRUE(BusCall(audio, "SetPlayerProperties", {WireValue::String("Artist"), WireValue::String("Album")}).integer);
  CDispatchDriver last = object(BusCall(audio, "AddCDTrack", {WireValue::Int16(2), WireValue::String("Last")}));
  const fs::path wav = work / "last.wav";
  runner->expect({{"Copying CD Track", "", 0}});
  EXPECT_TRUE(BusCall(last, "PreRecordToWAV", {WireValue::String(wav.string())}).integer);
  e2e::failOnProblems(*runner);
  ASSERT_TRUE(fs::exists(wav));
  ASSERT_EQ(runTool({soxi, "-s", wav.string()}, &out), 0) << out;
  EXPECT_EQ(std::atol(out.c_str()), long(blocks) * 588);
  EXPECT_EQ(samplesDigest({wav.string()}), samplesDigest({"-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r",
                                                          "44100", "-L", (work / "last.raw").string()}));
}

// The layout written into a disc image file, and that file recorded.
TEST_F(ShippedDiscforge, DiscImageFileThenTheImageOntoTheRecorder) {
  const fs::path tree = makeTree();
  ASSERT_NO_FATAL_FAILURE(start());
  layOut(tree);
  const fs::path image = work / "layout.cif";
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNoObject}).integer);
  // The progress dialog names the image it writes, in brackets, and counts no copies.
  int named = 0;
  for (const SeenWindow& w : answered()) {
    if (!w.holds(kProgressOk.match)) continue;
    EXPECT_FALSE(w.holds("[Copy ")) << w.describe();
    for (const std::string& t : w.texts) named += t.starts_with("[") && t.ends_with("/layout.cif]");
  }
  EXPECT_GT(named, 0);
  ASSERT_TRUE(fs::exists(image));
  CDispatchDriver target = recorder();
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateCDFromDiscImage",
                      {WireValue::String(image.string()), WireValue::Path(target.path().toStdString()), kNoObject})
                  .integer);
  answered();
  EXPECT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  judgeDataTrack(work / "disc", tree);

  // A file that is no disc image: discforge says so, and a window nobody expected is the runner's
  // problem, with its title and text.
  const fs::path notAnImage = tree / "Read me first.txt";
  EXPECT_FALSE(
      BusCall(doc, "CreateCDFromDiscImage",
              {WireValue::String(notAnImage.string()), WireValue::Path(target.path().toStdString()), kNoObject})
          .integer);
  const std::vector<std::string> problems = runner->takeProblems();
  ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("unexpected window \"Halvane Discforge\" (QMessageBox, process "), std::string::npos)
      << problems[0];
  const std::string said = "The file, \"" + notAnImage.string() + "\" is not a valid disc image file.  [buttons OK]";
  EXPECT_NE(problems[0].find("): " + said), std::string::npos) << problems[0];
}

// Two sox tones as an audio disc: discforge asks whether a disc this short should be recorded.
TEST_F(ShippedDiscforge, ShortAudioDiscOntoTheRecorder) {
  REQUIRE_TOOL(sox, "sox");
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  std::vector<fs::path> tones;
  // Five seconds are 375 whole blocks: a track holds exactly the tone's samples.
  for (const char* freq : {"440", "660"}) {
    const fs::path wav = work / (std::string(freq) + ".wav");
    std::string out;
    ASSERT_EQ(
        runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "5", "sine", freq}, &out), 0)
        << out;
    EXPECT_EQ(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())}).type, 'o');
    tones.push_back(wav);
  }
  CDispatchDriver target = recorder();
  runner->expect({{"less than 20 minutes long", "Yes"}, kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer);
  answered();
  ASSERT_EQ(recorded(work / "disc"), (std::vector<std::string>{"audio", "audio"}));
  for (std::size_t i = 0; i < tones.size(); ++i)
    EXPECT_EQ(samplesDigest({(work / "disc" / ("track0" + std::to_string(i + 1) + ".wav")).string()}),
              samplesDigest({tones[i].string()}))
        << i;
}

// Two copies of a data disc, with blank discs put in as README says: when discforge asks for a
// blank disc for the next copy, a new disc file is made and put into the recorder by discimg while
// discforge runs; the recorder reports the change and discforge records the second copy onto it.
// Both discs hold the layout (isoinfo, xorriso's extraction, md5sum).
TEST_F(ShippedDiscforge, TwoCopiesOntoBlankDiscsPutInWithDiscimg) {
  const fs::path tree = makeTree();
  ASSERT_NO_FATAL_FAILURE(start());
  layOut(tree);
  CDispatchDriver target = recorder();
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
  BusCall(prefs, "NumberOfCopies", {WireValue::Int16(2)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  const fs::path first = work / "recorder.disc", second = work / "second.disc";
  constexpr const char* kNextCopy = "for the next copy";
  runner->expect({kProgressOk, {kNextCopy, "", 0}});
  // The user, at the question: a new blank disc into the recorder with discimg, nothing else.
  int userStatus = -1;
  std::string userLog;
  std::thread user([&] {
    if (!runner->waitSeen(kNextCopy, std::chrono::seconds(180))) {
      ADD_FAILURE() << "discforge never asked for the disc of the next copy";
      for (const SeenWindow& w : runner->takeSeen())
        std::fprintf(stderr, "%s %s\n", w.event.c_str(), w.describe().c_str());
      return;
    }
    userStatus = runTool({"/bin/sh", "-c", "\"$1\" blank \"$2\" && \"$1\" insert sim:Recorder \"$2\"", "sh",
                          DISCFORGE_BINARY_DIR "/bin/discimg", second.string()},
                         &userLog);
  });
  const bool created = BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer;
  user.join();
  EXPECT_TRUE(created);
  ASSERT_EQ(userStatus, 0) << "the question for the next copy never came: " << userLog;
  const std::vector<SeenWindow> seen = answered();
  // Asked once, and never told that the disc put in is not blank.
  int asked = 0;
  for (const SeenWindow& w : seen) {
    if (w.event == "shown" && w.holds(kNextCopy)) ++asked;
    EXPECT_FALSE(w.holds("is not blank")) << w.describe();
  }
  EXPECT_EQ(asked, 1);
  int n = 0;
  for (const fs::path& disc : {first, second}) {
    const fs::path folder = work / ("copy" + std::to_string(++n));
    ASSERT_EQ(scsi::testing::exportAndCut(disc, folder), std::vector<std::string>{"data"}) << disc;
    judgeDataTrack(folder, tree);
  }
}

// A data disc in the CD-ROM drive copied onto the recorder.
TEST_F(ShippedDiscforge, DiscCopyOntoTheRecorder) {
  REQUIRE_TOOL(genisoimage, "genisoimage");
  const fs::path tree = makeTree();
  // A data track of at least four seconds (300 blocks), as a disc must hold.
  std::vector<std::uint8_t> filler(700001);
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = std::uint8_t(i * 13 + (i >> 9));
  platform::testing::writeFile(tree / "Photos" / "filler.bin", filler);
  const fs::path iso = work / "source.iso";
  std::string out;
  ASSERT_EQ(runTool({genisoimage, "-quiet", "-J", "-V", "COPYME", "-o", iso.string(), tree.string()}, &out), 0) << out;
  ASSERT_TRUE(scsi::loadIso(iso, work / "source.disc").isOk());
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", work / "source.disc").isOk());
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver target = recorder();
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "DuplicateDisc",
                      {WireValue::String("sim:CD-ROM"), WireValue::String("COPYME"),
                       WireValue::Path(target.path().toStdString()), WireValue::Path(prefs.path().toStdString())})
                  .integer);
  answered();
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  // The copy's track holds the source's image; a recorded track may run on in zeros.
  std::string sourceSum, copySum;
  const auto size = std::to_string(fs::file_size(iso));
  ASSERT_EQ(runTool({"/bin/sh", "-c", "md5sum < \"$1\"", "sh", iso.string()}, &sourceSum), 0);
  ASSERT_EQ(
      runTool({"/bin/sh", "-c", "head -c \"$1\" \"$2\" | md5sum", "sh", size, (work / "disc" / "track01.iso").string()},
              &copySum),
      0);
  EXPECT_EQ(copySum, sourceSum);
  judgeDataTrack(work / "disc", tree);
}

// A placement remembered from a larger screen puts the main window past this one's lower right
// corner; it opens on the screen all the same, and so does the progress dialog centred over it.
TEST_F(ShippedDiscforge, WindowsOpenWhollyOnTheScreen) {
  ASSERT_TRUE(
      platform::Profile().WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,900,700,1700,1300").isOk());
  const fs::path tree = makeTree();
  ASSERT_NO_FATAL_FAILURE(start());
  layOut(tree);
  const SeenWindow frame = mainWindow();
  EXPECT_EQ(frame.frame.width, 800) << frame.describe();
  CDispatchDriver target = recorder();
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer);
  answered();
}

// The speed chosen in the setup sheet (File > Create CD from Layout...) is the one it offers after
// discforge has been started anew, and the recording runs at it.
TEST_F(ShippedDiscforge, TheSpeedChosenInTheSetupSheetOutlastsARestart) {
  const fs::path tree = makeTree();
  const std::string sheet = "Disc creation setup - ", slow = "1X  150KB/sec", usual = "2X  300KB/sec";
  // Creates from the menu; `choose` picks a speed first. The sheet as it was shown, and the
  // progress dialog as it ended.
  const auto createFromMenu = [&](std::vector<std::pair<std::string, std::string>> choose) {
    ASSERT_NO_FATAL_FAILURE(start());
    layOut(tree);
    runner->expect(
        {{kMainWindow.match, "File > Create CD from Layout..."}, {sheet, "Create", 1, std::move(choose)}, kProgressOk});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    ASSERT_TRUE(runner->waitSeen(kProgressOk.match, std::chrono::seconds(120), "pressing"));
  };
  // The speed the sheet shows, and the one the progress dialog says it records at.
  const auto speeds = [&] {
    std::string shown, recording;
    for (const SeenWindow& w : answered()) {
      if (w.event == "shown" && w.holds(sheet)) shown = w.describe();
      if (w.event == "pressing" && w.holds(kProgressOk.match)) recording = w.describe();
    }
    for (std::string* text : {&shown, &recording})
      for (const std::string& speed : {slow, usual})
        if (text->find("| " + speed + " |") != std::string::npos) *text = speed;
    return std::pair{shown, recording};
  };
  ASSERT_NO_FATAL_FAILURE(createFromMenu({{usual, slow}}));
  EXPECT_EQ(speeds(), std::pair(usual, slow)) << "the recorder's own speed first";
  release();
  // Kept as the recorder's default speed code, in the configuration key its driver reads.
  EXPECT_EQ(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                .subKey("Recorder")
                .getDword("DefaultSpeed", 0),
            1u);

  ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blankDisc()).isOk());
  ASSERT_NO_FATAL_FAILURE(createFromMenu({}));
  EXPECT_EQ(speeds(), std::pair(slow, slow));
}

// The Data Files tree shows the disc by what the user calls it, never the layout's "\\": the
// layout's title on a new layout, the volume label once there is one.
TEST_F(ShippedDiscforge, TheDataFilesTreeShowsTheDiscByItsName) {
  const fs::path tree = makeTree();
  ASSERT_NO_FATAL_FAILURE(start());
  layOut(tree);
  // The directory tree of the main window as shown: the one whose first item has the folders
  // below it.
  const auto folders = [&] {
    for (const std::vector<std::string>& items : mainWindow().trees)
      if (items.size() > 1 && items[1].rfind("  ", 0) == 0) return items;
    return std::vector<std::string>{};
  };
  const std::vector<std::string> below = {"  Empty folder", "  Photos", "    2024 Spring"};
  const auto withRoot = [&](const std::string& root) {
    std::vector<std::string> items = {root};
    items.insert(items.end(), below.begin(), below.end());
    return items;
  };
  EXPECT_EQ(folders(), withRoot("Untitled"));

  CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
  CDispatchDriver joliet = object(BusCall(fileSystems, "Item", {WireValue::String("Joliet")}));
  BusCall(joliet, "VolumeLabel", {WireValue::String("Holiday 2024")}, nullptr,
          platform::automation::DISPATCH_PROPERTYPUT);
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  EXPECT_EQ(folders(), withRoot("Holiday 2024"));
}

// The System Tests' transfer-rate test on the home folder, where the picker starts: the picker's
// buttons say what they do ("Test" again and again, then "Done"), the messages name the folder
// chosen, and two texts shown as one message read as two sentences.
TEST_F(ShippedDiscforge, TransferRateTestNamesTheFolderChosenInWholeSentences) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string picker = "Select drive for transfer rate test";
  runner->expect({{"check a variety of aspects of your system", "Do Test", 1, {{"All", "Transfer rate"}}},
                  {picker, "Test"},
                  {"could not find enough small files", "OK", 0},
                  {"could not find a test file", "OK", 0},
                  {"Drive Transfer Rate", "OK", 0},
                  {picker, "Done"},
                  {"The speed at which a CD can be safely created", "Close"},
                  {"System Tests", "", 0}});
  BusCall(doc, "PerformSystemTests");
  e2e::failOnProblems(*runner);
  int messages = 0;
  for (const SeenWindow& w : runner->takeSeen()) {
    if (w.event != "shown") continue;
    for (const std::string& text : w.texts)
      for (std::size_t i = 1; i + 1 < text.size(); ++i)
        EXPECT_FALSE(text[i] == '.' && std::islower((unsigned char)text[i - 1]) &&
                     std::isupper((unsigned char)text[i + 1]))
            << "sentences run together: " << text;
    if (!w.holds("could not find")) continue;
    ++messages;
    EXPECT_TRUE(w.holds(" on " + userHome().string() + " to measure")) << w.describe();
  }
  EXPECT_GE(messages, 1);
}

// The System Tests' recorder test without a test file of its own ("Advanced"/"CreateTestFile" 0)
// asks for one in a file dialog that says, before the user chooses, what size the file must have.
TEST_F(ShippedDiscforge, RecorderTestAsksForATestFileOfTheSizeItNames) {
  const fs::path temp = work / "temp";
  ASSERT_NO_FATAL_FAILURE(prepareRecorderTest(temp, 7));
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string prompt =
      "Select a file of size greater than or equal to 7MB. This will be used as the test "
      "file for determining the safest recording speed for your recorder.";
  runner->expect({{"check a variety of aspects of your system", "Do Test", 1, {{"All", "Recorder"}}},
                  {"Select test file", "Cancel"},
                  {"This test ensures that a CD recorder is accessible", "Close"},
                  {"System Tests", "", 0}});
  BusCall(doc, "PerformSystemTests");
  e2e::failOnProblems(*runner);
  int asked = 0;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.title == "Select test file") {
      ++asked;
      EXPECT_TRUE(w.holds(prompt)) << w.describe();
    }
  EXPECT_EQ(asked, 1);
}

// The insert printed through Qt's print dialog, as File > Print does: the dialog's own choice on
// a machine without printers is a PDF file in the home folder. The PDF's text as pdftotext lays it
// out.
std::string printedInsert(DialogRunner& runner, CDispatchDriver& jewel) {
  const std::string pdftotext = platform::testing::findTool("pdftotext");
  const fs::path pdf = userHome() / "print.pdf";
  std::error_code ec;
  fs::remove(pdf, ec);
  // Coming back from the print dialog the view may ask again about a change it asked about.
  runner.expect({{"Print", "Print"}, {"reposition the track objects", "No", 0}});
  BusCall(jewel, "Print");
  e2e::failOnProblems(runner);
  runner.takeSeen();
  std::string text;
  EXPECT_EQ(runTool({pdftotext, "-layout", pdf.string(), "-"}, &text), 0) << text;
  return text;
}

// The line of the text holding `first`, or "".
std::string lineWith(const std::string& text, const std::string& first) {
  std::size_t at = text.find(first);
  if (at == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

// The paper chosen in File > Print Setup... is the paper the insert prints on: A5 chosen, the printed
// front insert is an A5 sheet on its side, as pdfinfo reads the printed PDF.
TEST_F(ShippedDiscforge, TheInsertPrintsOnThePaperChosenInPrintSetup) {
  REQUIRE_TOOL(pdfinfo, "pdfinfo");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  ASSERT_NO_FATAL_FAILURE(start());
  mainWindow();
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  runner->expect({{kMainWindow.match, "File > Print Setup..."}, {"Page Setup", "OK", 1, {{"A4", "A5"}}}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  EXPECT_TRUE(runner->waitSeen("Page Setup", std::chrono::seconds(60), "pressing"));
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  printedInsert(*runner, jewel);
  std::string info;
  ASSERT_EQ(runTool({pdfinfo, (userHome() / "print.pdf").string()}, &info), 0) << info;
  // A5 is 148 x 210 mm: 419.53 x 595.28 points, the long side across for the front insert.
  const std::string size = lineWith(info, "Page size:");
  double width = 0, height = 0;
  ASSERT_EQ(std::sscanf(size.c_str(), "Page size: %lf x %lf", &width, &height), 2) << info;
  EXPECT_NEAR(width, 595.28, 1.0) << size;
  EXPECT_NEAR(height, 419.53, 1.0) << size;
}

// After a layout change the jewel view offers to lay the track lines out anew: with two tracks
// left each line gets a row of half the panel, and its type fits the panel's width too, so the
// printed insert shows every line whole, its time included. Edit > Undo gives the lines back as
// they were.
TEST_F(ShippedDiscforge, JewelTrackLinesLaidOutAnewStayWholeAndUndo) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver audio = object(BusCall(doc, "GetAudioObject"));
  const std::vector<std::string> titles = {"t1_sine_440", "t2_sine_660", "t3_sine_880"};
  std::vector<CDispatchDriver> tracks;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const fs::path wav = work / (titles[i] + ".wav");
    std::string out;
    ASSERT_EQ(runTool({sox, "-n", "-r", "44100", "-b", "16", "-c", "2", wav.string(), "synth", "5", "sine",
                       std::to_string(440 + 220 * i)},
                      &out),
              0)
        << out;
    tracks.push_back(object(BusCall(audio, "AddWavTrack", {WireValue::String(wav.string())})));
  }
  const SeenWindow shown = mainWindow();
  ASSERT_GT(shown.pid, 0) << "no main window";
  // The tracks just added are a change too: the first look at the insert may ask. The view asks
  // as it takes the focus, which it takes once its window has the keyboard; a call made after that
  // returns once it has asked, if it asks.
  runner->expect({{"reposition the track objects", "No", 0}});
  ASSERT_TRUE(ui::testing::waitUntil([&] { return focusedProcess() == shown.pid; }, std::chrono::seconds(60)))
      << "the main window never got the keyboard";
  CDispatchDriver jewel = object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  // A layout changed while another tab is in front: coming back, the view asks.
  const auto changedElsewhere = [&](const std::function<void()>& change, const char* answer) {
    BusCall(doc, "ActivateAudioTab");
    change();
    runner->expect({{"reposition the track objects", answer}});
    BusCall(doc, "ActivateJewelCaseTab");
    EXPECT_TRUE(runner->waitSeen("reposition the track objects", std::chrono::seconds(60), "pressing")) << answer;
    e2e::failOnProblems(*runner);
    runner->takeSeen();
  };
  // The third track goes; the lines stay where they were.
  changedElsewhere([&] { BusCall(audio, "DeleteTrack1", {WireValue::Int16(3)}); }, "No");
  const std::string before = printedInsert(*runner, jewel);
  EXPECT_EQ(before.find(titles[2]), std::string::npos) << before;
  // A track renamed as it was: the lines are laid out anew, two rows sharing the panel.
  const WireValue name = BusCall(tracks[1], "TrackName");
  changedElsewhere(
      [&] { BusCall(tracks[1], "TrackName", {name}, nullptr, platform::automation::DISPATCH_PROPERTYPUT); }, "Yes");

  const std::string after = printedInsert(*runner, jewel);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string line = lineWith(after, titles[i]);
    EXPECT_NE(line.find(std::to_string(i + 1) + "."), std::string::npos) << after;
    EXPECT_NE(line.find("00:05.00"), std::string::npos) << after;
  }
  EXPECT_EQ(after.find(titles[2]), std::string::npos) << after;
  EXPECT_NE(after, before);

  // Edit > Undo, as the user chooses it from the menu bar of the window in front.
  BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
  runner->expect({{kMainWindow.match, "Edit > Undo"}});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60), "pressing"));
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  EXPECT_EQ(printedInsert(*runner, jewel), before);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_shipped", true});
}
