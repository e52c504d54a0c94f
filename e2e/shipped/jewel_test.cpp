// The jewel-case insert as a user lays it out and prints it in the shipped discforge: the paper
// chosen in File > Print Setup..., File > Print... through Qt's print dialog into a PDF file, and
// Layout > Options... ("Jewel case preferences"): its refusals of values out of range, the origins
// it applies and those it saves as defaults, which a new start of discforge keeps. discforge is
// started by the session bus from its .service file on an X server of the test's own with a window
// manager (openbox), its windows answered by the dialog runner. The printed sheets are judged by
// pdfinfo (paper, pages) and by pdftoppm's rendering at 254 dots per inch (one pixel is 0.1 mm),
// measured by ImageMagick.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::runTool;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_JEWEL_HOME";
const ExpectedWindow kMainWindow{" - Halvane Discforge", ""};
constexpr const char* kSheet = "Jewel case preferences";
// The insert may ask about its track objects when it first shows or comes back from a dialog; a
// layout without tracks has none to move.
const ExpectedWindow kReposition{"reposition the track objects", "No", 0};

// A rectangle of a rendered sheet, in pixels (0.1 mm).
struct Box {
  int width = 0, height = 0, x = 0, y = 0;
};

// A printed PDF as the outside tools read it.
struct Printed {
  fs::path pdf;
  int pages = 0;
  double width = 0, height = 0;  // points
  std::string info;
};

class ShippedJewel : public ShippedTest {
 protected:
  ShippedJewel() : ShippedTest(kHomeVariable) {}

  // discforge started by the bus, its main window shown on the insert's front.
  void start() {
    ASSERT_NO_FATAL_FAILURE(ShippedTest::start());
    runner->expect({kMainWindow, kReposition});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    ASSERT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60)));
    // Where the window manager put the window once it framed it (the runner reads the window as Qt
    // shows it, before the manager has placed it): the same frame read twice in a row.
    DesktopWindow placed;
    const bool settled = ui::testing::waitUntil(
        [&] {
          for (const DesktopWindow& d : ui::testing::stackingList()) {
            if (d.name.find(kMainWindow.match) == std::string::npos || d.frame.width <= 0) continue;
            const bool same = d.frame.x == placed.frame.x && d.frame.y == placed.frame.y &&
                              d.frame.width == placed.frame.width && d.frame.height == placed.frame.height;
            placed = d;
            return same;
          }
          return false;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(settled) << "the main window was never framed";
    frame = placed.frame;
    BusCall(doc, "ActivateJewelCaseTab");
    jewel = doc.Object(BusCall(doc, "GetJewelCaseObject"));
    BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});
    e2e::failOnProblems(*runner);
    runner->takeSeen();
  }
  // discforge let go of, and gone from the bus.
  void end() {
    if (jewel.isBound()) jewel.ReleaseDispatch();
    if (doc.isBound()) doc.ReleaseDispatch();
    const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QDBusConnection::sessionBus().interface()->isServiceRegistered(name) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(name)) << "discforge did not end";
  }

  // Waits until each of `presses` (a window's text and the button it is pressed at) was pressed, in
  // turn; every window seen meanwhile.
  std::vector<SeenWindow> awaitPresses(const std::vector<std::pair<std::string, std::string>>& presses,
                                       const std::string& command) {
    std::vector<SeenWindow> seen;
    std::size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (next < presses.size() && std::chrono::steady_clock::now() < deadline) {
      runner->waitSeen(presses[next].first, std::chrono::milliseconds(500), "pressing");
      for (SeenWindow& w : runner->takeSeen()) {
        if (next < presses.size() && w.event == "pressing" && w.holds(presses[next].first) &&
            w.pressed == presses[next].second)
          ++next;
        seen.push_back(std::move(w));
      }
    }
    EXPECT_EQ(next, presses.size()) << command << ": never pressed "
                                    << (next < presses.size() ? presses[next].second + " in " + presses[next].first
                                                              : std::string());
    return seen;
  }

  // The main window's menu command `command`, chosen as the user chooses it, with `answers` for the
  // windows it opens; returns once each of `presses` (a window's text and the button it is
  // pressed at, in turn) was pressed, with every window seen meanwhile.
  std::vector<SeenWindow> choose(const std::string& command, std::vector<ExpectedWindow> answers,
                                 const std::vector<std::pair<std::string, std::string>>& presses) {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    answers.insert(answers.begin(), {kMainWindow.match, command});
    answers.push_back(kReposition);
    runner->expect(std::move(answers));
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    std::vector<SeenWindow> seen = awaitPresses(presses, command);
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << command << ": " << p;
    // The command has run to its end once discforge answers the bus again.
    BusCall(jewel, "Units");
    return seen;
  }

  // File > Print... answered at Qt's print dialog, which prints into a PDF file in the home folder
  // on a machine without printers.
  // From File > Print Preview the preview window's Print leads to the same print dialog.
  Printed print(bool fromPreview = false) {
    Printed out;
    out.pdf = fs::path(std::getenv("HOME")) / "print.pdf";
    std::error_code ec;
    fs::remove(out.pdf, ec);
    if (fromPreview)
      choose("File > Print Preview", {{"Print Preview", "Print"}, {"Print", "Print"}},
             {{"Print Preview", "Print"}, {"Print", "Print"}});
    else
      choose("File > Print...", {{"Print", "Print"}}, {{"Print", "Print"}});
    const std::string pdfinfo = platform::testing::findTool("pdfinfo");
    EXPECT_FALSE(pdfinfo.empty()) << "outside tool 'pdfinfo' is not installed";
    // The file is whole once pdfinfo reads it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runTool({pdfinfo, out.pdf.string()}, &out.info) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::size_t at = 0; at < out.info.size();) {
      const std::size_t end = std::min(out.info.find('\n', at), out.info.size());
      const std::string line = out.info.substr(at, end - at);
      std::sscanf(line.c_str(), "Pages: %d", &out.pages);
      std::sscanf(line.c_str(), "Page size: %lf x %lf", &out.width, &out.height);
      at = end + 1;
    }
    return out;
  }

  // Sheet `page` of `printed` rendered at 254 dots per inch without smoothing.
  fs::path render(const Printed& printed, int page) {
    const std::string pdftoppm = platform::testing::findTool("pdftoppm");
    EXPECT_FALSE(pdftoppm.empty()) << "outside tool 'pdftoppm' is not installed";
    const fs::path prefix = work / ("sheet" + std::to_string(++renders) + "_" + std::to_string(page));
    std::string out;
    EXPECT_EQ(runTool({pdftoppm, "-r", "254", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", "-f",
                       std::to_string(page), "-l", std::to_string(page), printed.pdf.string(), prefix.string()},
                      &out),
              0)
        << out;
    return prefix.string() + ".png";
  }

  // What is printed on a rendered sheet: the box around every pixel that is not white.
  static Box inked(const fs::path& png) {
    std::string out;
    EXPECT_EQ(runTool({"convert", png.string(), "-fuzz", "10%", "-format", "%@", "info:"}, &out), 0) << out;
    Box b;
    EXPECT_EQ(std::sscanf(out.c_str(), "%dx%d+%d+%d", &b.width, &b.height, &b.x, &b.y), 4) << out;
    return b;
  }

  // The darkest of the pixels of `png` in the box, 0 (black) to 1 (white).
  static double darkest(const fs::path& png, const Box& b) {
    std::string out;
    const std::string crop = std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) +
                             "+" + std::to_string(b.y);
    EXPECT_EQ(runTool({"convert", png.string(), "-crop", crop, "+repage", "-colorspace", "Gray", "-format",
                       "%[fx:minima]", "info:"},
                      &out),
              0)
        << out;
    return std::atof(out.c_str());
  }
  // The colour of one pixel as ImageMagick names it ("srgb(0,0,255)").
  static std::string colourAt(const fs::path& png, int x, int y) {
    std::string out;
    EXPECT_EQ(runTool({"convert", png.string() + "[1x1+" + std::to_string(x) + "+" + std::to_string(y) + "]", "-format",
                       "%[pixel:u]", "info:"},
                      &out),
              0)
        << out;
    return out;
  }

  CDispatchDriver jewel;
  ui::testing::ScreenBox frame;  // the main window on the screen
  int renders = 0;
};

// Printing the front insert: two landscape sheets of the paper chosen last in Print Setup, the
// front (booklet 244 x 120.9 mm, its fold in the middle) and the back (tray card 150.5 x 118 mm,
// spine lines 6 mm in from each side), each 10 mm from the sheet's top-left corner; the disc label
// one portrait sheet, its face a 118 mm circle with the hole white and no outline.
TEST_F(ShippedJewel, TheInsertPrintsOnThePaperChosenAtTrueSize) {
  REQUIRE_TOOL(pdfinfo, "pdfinfo");
  REQUIRE_TOOL(pdftoppm, "pdftoppm");
  REQUIRE_TOOL(convert, "convert");
  ASSERT_NO_FATAL_FAILURE(start());
  // A5 chosen, then A4: the later choice is the paper (A4 is 841.89 x 595.28 points).
  for (const auto& [from, to] : {std::pair{"A4", "A5"}, std::pair{"A5", "A4"}})
    choose("File > Print Setup...", {{"Page Setup", "OK", 1, {{from, to}}}}, {{"Page Setup", "OK"}});
  const Printed front = print();
  EXPECT_EQ(front.pages, 2) << front.info;
  EXPECT_NEAR(front.width, 841.89, 1.0) << front.info;
  EXPECT_NEAR(front.height, 595.28, 1.0) << front.info;
  struct Sheet {
    int page;
    Box box;
    std::vector<int> lines;  // x of the fold or spine lines from the box's left edge
  };
  for (const Sheet& s : {Sheet{1, {2440, 1209, 100, 100}, {1220}}, Sheet{2, {1505, 1180, 100, 100}, {60, 1445}}}) {
    const fs::path png = render(front, s.page);
    const Box b = inked(png);
    // The outline is a line about a pixel wide: the box holds it.
    EXPECT_NEAR(b.width, s.box.width, 3) << "sheet " << s.page;
    EXPECT_NEAR(b.height, s.box.height, 3) << "sheet " << s.page;
    EXPECT_NEAR(b.x, s.box.x, 2) << "sheet " << s.page;
    EXPECT_NEAR(b.y, s.box.y, 2) << "sheet " << s.page;
    for (int line : s.lines) {
      EXPECT_LT(darkest(png, {5, 1, b.x + line - 2, b.y + b.height / 2}), 0.3) << "sheet " << s.page << " at " << line;
      EXPECT_GT(darkest(png, {5, 1, b.x + line + 20, b.y + b.height / 2}), 0.9) << "sheet " << s.page << " at " << line;
    }
  }

  // The disc label, its face in yellow (the script's colour value is 0x00BBGGRR): one portrait
  // sheet.
  BusCall(jewel, "DiscColor", {WireValue::Int32(0x00FFFF)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  choose("Page > Disc Printer", {}, {{kMainWindow.match, "Page > Disc Printer"}});
  // Printed from File > Print... and from the print preview's own Print alike.
  for (const bool fromPreview : {false, true}) {
    SCOPED_TRACE(fromPreview ? "from the print preview" : "from File > Print...");
    const Printed disc = print(fromPreview);
    EXPECT_EQ(disc.pages, 1) << disc.info;
    EXPECT_NEAR(disc.width, 595.28, 1.0) << disc.info;
    EXPECT_NEAR(disc.height, 841.89, 1.0) << disc.info;
    const fs::path png = render(disc, 1);
    const Box b = inked(png);
    // Outer radius 59 mm, hole radius 22.5 mm.
    EXPECT_NEAR(b.width, 1180, 3);
    EXPECT_NEAR(b.height, 1180, 3);
    EXPECT_NEAR(b.x, 100, 2);
    EXPECT_NEAR(b.y, 100, 2);
    EXPECT_EQ(colourAt(png, 100 + 590, 100 + 590), "srgb(255,255,255)");      // the hole
    EXPECT_EQ(colourAt(png, 100 + 590, 100 + 590 - 400), "srgb(255,255,0)");  // the face
    EXPECT_EQ(colourAt(png, 100 + 20, 100 + 20), "srgb(255,255,255)");        // outside the circle
    // On paper neither the label's edge nor the hole's has a dark outline.
    EXPECT_GT(darkest(png, {9, 7, 100 + 590 - 4, 100 - 3}), 0.8);
    EXPECT_GT(darkest(png, {9, 7, 100 + 590 - 4, 100 + 590 - 225 - 3}), 0.8);
  }
}

// Where the sheet's outline has its top-left corner in the picture: the top-most, then left-most
// black pixel from which black runs on 100 pixels to the right and 100 down. {-1, -1} when none.
std::pair<int, int> sheetCorner(const Picture& p) {
  const auto black = [&](int x, int y) {
    const Picture::Colour c = p.at(x, y);
    return c.r == 0 && c.g == 0 && c.b == 0;
  };
  for (int y = 0; y + 100 < p.height; ++y)
    for (int x = 0; x + 100 < p.width; ++x) {
      if (!black(x, y)) continue;
      int run = 1;
      while (run < 100 && black(x + run, y) && black(x, y + run)) ++run;
      if (run == 100) return {x, y};
    }
  return {-1, -1};
}

// A double click on a ruler opens the options at their Units page. View > Ruler hides both rulers and the corner box,
// 20 pixels each: the sheet moves up and left by as much, to the view's top-left corner, and comes back when they
// show again; Layout > Grid dots the sheet with blue (0, 0, 255) points. All read from ImageMagick's grab of the main
// window.
TEST_F(ShippedJewel, HiddenRulersLeaveTheSheetAtTheViewsCorner) {
  REQUIRE_TOOL(import, "import");
  REQUIRE_TOOL(xdotool, "xdotool");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_GT(frame.width, 0);
  // The window as it stands once two grabs agree, within a deadline, until `done` holds of it.
  const auto seenWhen = [&](const std::function<bool(const Picture&)>& done) {
    Picture last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const Picture now = grabBox(frame, work);
      if (!now.rgb.empty() && now.rgb == last.rgb && done(now)) return now;
      last = now;
    }
    return last;
  };
  const Picture shown = seenWhen([](const Picture& p) { return sheetCorner(p).first >= 0; });
  // Plain names, not a structured binding: the lambdas below capture them.
  const std::pair<int, int> corner = sheetCorner(shown);
  const int x = corner.first, y = corner.second;
  ASSERT_GE(x, 0) << "no sheet outline in the window";
  EXPECT_EQ(shown.count({0, 0, 255}), 0) << "a grid before Layout > Grid";
  // A double click on the horizontal ruler, 20 pixels above the sheet's top edge, opens the options
  // at their Units page.
  runner->expect({{kSheet, "Cancel"}});
  std::string out;
  EXPECT_EQ(runTool({xdotool, "mousemove", std::to_string(frame.x + x + 150), std::to_string(frame.y + y - 10), "click",
                     "--repeat", "2", "--delay", "80", "1"},
                    &out),
            0)
      << out;
  EXPECT_TRUE(runner->waitSeen(kSheet, std::chrono::seconds(30), "pressing")) << "no options from the ruler";
  e2e::failOnProblems(*runner);
  bool opened = false;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.title == kSheet) {
      opened = true;
      for (const char* text : {"Horizontal", "Vertical", "Centimeter"}) EXPECT_TRUE(w.holds(text)) << w.describe();
      EXPECT_FALSE(w.holds("X- Margin")) << "the Margins page first: " << w.describe();
    }
  EXPECT_TRUE(opened);
  BusCall(jewel, "Units");
  choose("View > Ruler", {}, {{kMainWindow.match, "View > Ruler"}});
  const std::pair<int, int> hidden = sheetCorner(seenWhen([&](const Picture& p) {
    return sheetCorner(p) != std::pair{x, y};
  }));
  EXPECT_EQ(hidden, (std::pair{x - 20, y - 20})) << "rulers hidden";
  choose("View > Ruler", {}, {{kMainWindow.match, "View > Ruler"}});
  const std::pair<int, int> again = sheetCorner(seenWhen([&](const Picture& p) { return sheetCorner(p) != hidden; }));
  EXPECT_EQ(again, (std::pair{x, y})) << "rulers shown again";
  choose("Layout > Grid", {}, {{kMainWindow.match, "Layout > Grid"}});
  const Picture grid = seenWhen([](const Picture& p) { return p.count({0, 0, 255}) > 0; });
  EXPECT_GT(grid.count({0, 0, 255}), 50) << "no grid points";
}

// Properties... (Alt+Return on the object a click selected) refuses a size over 1000 with the
// standard message, keeping the dialog open, and places the object where the user typed it: the
// script reads those values back, and pdftotext finds the object's word there on the printed front.
TEST_F(ShippedJewel, PropertiesPlaceTheObjectAClickSelected) {
  REQUIRE_TOOL(import, "import");
  REQUIRE_TOOL(xdotool, "xdotool");
  REQUIRE_TOOL(pdftotext, "pdftotext");
  ASSERT_NO_FATAL_FAILURE(start());
  const auto settled = [&](const std::function<bool(const Picture&)>& done) {
    Picture last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const Picture now = grabBox(frame, work);
      if (!now.rgb.empty() && now.rgb == last.rgb && done(now)) return now;
      last = now;
    }
    return last;
  };
  const Picture before = settled([](const Picture& p) { return sheetCorner(p).first >= 0; });
  const std::pair<int, int> sheet = sheetCorner(before);
  const int left = sheet.first, top = sheet.second;
  ASSERT_GE(left, 0) << "no sheet outline in the window";
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  CDispatchDriver font = doc.Object(BusCall(jewel, "GetNewFont"));
  BusCall(front, "AddText",
          {WireValue::String("PLACED"), WireValue::Path(font.path().toStdString()), WireValue::String("placed")});
  CDispatchDriver placed = doc.Object(BusCall(front, "Item", {WireValue::String("placed")}));
  // On the front cover's panel, in centimetres.
  BusCall(placed, "SetRect", {WireValue::Double(14), WireValue::Double(2), WireValue::Double(6), WireValue::Double(2)});
  // The object is where the sheet's pixels changed.
  const auto changed = [&](const Picture& p) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = top + 1; y < p.height; ++y)
      for (int x = left + 1; x < p.width; ++x) {
        const Picture::Colour a = p.at(x, y), b = before.at(x, y);
        if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    return std::array<int, 4>{x0, y0, x1, y1};
  };
  const std::array<int, 4> at =
      changed(settled([&](const Picture& p) { return p.width == before.width && changed(p)[2] >= 0; }));
  ASSERT_GE(at[2], 0) << "the new object never showed";
  const std::string x = std::to_string(frame.x + (at[0] + at[2]) / 2),
                    y = std::to_string(frame.y + (at[1] + at[3]) / 2);
  // The horizontal ruler, 10 pixels above the sheet: a click there brings the window back to the
  // keyboard without touching the selection (a second click on the object would be a double click).
  const std::string rulerX = std::to_string(frame.x + left + 150), rulerY = std::to_string(frame.y + top - 10);
  const auto properties = [&](std::vector<ExpectedWindow> answers, const std::string& clickX, const std::string& clickY,
                              const std::vector<std::pair<std::string, std::string>>& presses) {
    runner->expect(std::move(answers));
    // The main window on top again (the last Properties gone), clicked once: a second click on the
    // object would be a double click. Alt+Return is typed again while no Properties shows, as a
    // user whose key a busy program dropped types it again.
    const DesktopWindow main =
        topmostWhen([](const DesktopWindow& w) { return w.name.find(kMainWindow.match) != std::string::npos; }, 30);
    if (main.name.find(kMainWindow.match) == std::string::npos) {
      ADD_FAILURE() << "the main window is not on top: " << main.name;
      return std::vector<SeenWindow>{};
    }
    click(std::stoi(clickX), std::stoi(clickY));
    EXPECT_TRUE(pressUntil([&] { keysInto(main.id, {"alt+Return"}); },
                           [&] { return runner->waitSeen("Properties", std::chrono::milliseconds(0), "shown"); }, 60))
        << "Alt+Return showed no Properties";
    std::vector<SeenWindow> seen = awaitPresses(presses, "Alt+Return");
    e2e::failOnProblems(*runner);
    BusCall(jewel, "Units");
    return seen;
  };
  bool refused = false;
  for (const SeenWindow& w : properties(
           {{"Properties", "OK", 1, {}, {{"Width:", "1000.5"}}, {"Cancel"}},
            {"Please enter a number between 0 and 1000.", "OK"}},
           x, y, {{"Properties", "OK"}, {"Please enter a number between 0 and 1000.", "OK"}, {"Properties", "Cancel"}}))
    refused = refused || (w.event == "pressing" && w.holds("Please enter a number between 0 and 1000."));
  EXPECT_TRUE(refused);
  properties({{"Properties", "OK", 1, {}, {{"Left:", "15"}, {"Top:", "3.5"}}}}, rulerX, rulerY, {{"Properties", "OK"}});
  std::vector<WireValue> rect;
  BusCall(placed, "GetRect", {WireValue::Double(0), WireValue::Double(0), WireValue::Double(0), WireValue::Double(0)},
          nullptr, platform::automation::DISPATCH_METHOD, &rect);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_DOUBLE_EQ(rect[0].real, 15);
  EXPECT_DOUBLE_EQ(rect[1].real, 3.5);
  EXPECT_DOUBLE_EQ(rect[2].real, 6);
  EXPECT_DOUBLE_EQ(rect[3].real, 2);

  // On paper, where the sheet's corner is the corner of the paper: the word starts 150 mm in (425.2
  // points) and 35 mm down (99.2 points), and stays within the object's 20 mm height.
  const Printed printed = print();
  std::string words;
  ASSERT_EQ(runTool({pdftotext, "-bbox", "-f", "1", "-l", "1", printed.pdf.string(), "-"}, &words), 0) << words;
  const std::size_t word = words.find(">PLACED<");
  ASSERT_NE(word, std::string::npos) << words;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // xMax: pdftotext's advance widths, not the ink
  const std::size_t open = words.rfind("<word", word);
  ASSERT_EQ(std::sscanf(words.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                        &xMax, &yMax),
            4)
      << words.substr(open, 120);
  EXPECT_GE(xMin, 425.2 - 1);
  EXPECT_GE(yMin, 99.2 - 1);
  EXPECT_LE(yMax, 99.2 + 56.7 + 1);
}

// The clipboard between the insert and other programs (xclip): Edit > Paste Special... with a PNG
// picture another program copied lists what can be pasted and none of the X selection's own
// targets ("TARGETS Object"); Edit > Copy puts the page's picture on the clipboard as a PDF file
// that pdfinfo (and qpdf --check, where installed) reads without repairing it.
TEST_F(ShippedJewel, PasteSpecialOffersWhatPastesAndCopyGivesAWholePdf) {
  REQUIRE_TOOL(xclip, "xclip");
  REQUIRE_TOOL(pdfinfo, "pdfinfo");
  REQUIRE_TOOL(convert, "convert");
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  CDispatchDriver font = doc.Object(BusCall(jewel, "GetNewFont"));
  BusCall(front, "AddText",
          {WireValue::String("COPIED"), WireValue::Path(font.path().toStdString()), WireValue::String("copied")});
  BusCall(front, "DeselectAll");

  const fs::path png = work / "red.png";
  std::string out;
  ASSERT_EQ(runTool({convert, "-size", "40x30", "xc:red", png.string()}, &out), 0) << out;
  // xclip serves the selection from the background until another program takes it.
  ASSERT_EQ(runTool({"/bin/sh", "-c", "\"$1\" -selection clipboard -t image/png -i \"$2\" >/dev/null 2>&1", "sh", xclip,
                     png.string()},
                    &out),
            0)
      << out;
  std::vector<std::string> offered;
  for (const SeenWindow& w :
       choose("Edit > Paste Special...", {{"Paste Special", "Cancel"}}, {{"Paste Special", "Cancel"}}))
    if (w.event == "pressing" && w.title == "Paste Special") offered = w.texts;
  EXPECT_TRUE(contains(offered, "Device Independent Bitmap")) << ::testing::PrintToString(offered);
  for (const std::string& t : offered) EXPECT_EQ(t.find("TARGETS"), std::string::npos) << t;

  choose("Edit > Copy", {}, {{kMainWindow.match, "Edit > Copy"}});
  const fs::path pdf = work / "clipboard.pdf";
  ASSERT_EQ(runTool({"/bin/sh", "-c", "\"$1\" -selection clipboard -t application/pdf -o > \"$2\"", "sh", xclip,
                     pdf.string()},
                    &out),
            0)
      << out;
  ASSERT_GT(fs::file_size(pdf), 0u);
  EXPECT_EQ(runTool({pdfinfo, pdf.string()}, &out), 0) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_NE(out.find("Pages:           1\n"), std::string::npos) << out;
  if (const std::string qpdf = platform::testing::findTool("qpdf"); !qpdf.empty())
    EXPECT_EQ(runTool({qpdf, "--check", pdf.string()}, &out), 0) << out;
}

// A page scanned at 600 dots per inch in colour (5100 x 7016 pixels, 24 bits) on the front insert
// is printed: Qt's print dialog's PDF holds it whole (pdfimages -list), and nothing is said.
TEST_F(ShippedJewel, AScannedPageOnTheInsertIsPrinted) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(pdfimages, "pdfimages");
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path scan = work / "scan.bmp";
  std::string out;
  ASSERT_EQ(runTool({convert, "-size", "5100x7016", "gradient:#2040C0-#C04020", "-density", "600", "-units",
                     "PixelsPerInch", "-type", "TrueColor", "BMP3:" + scan.string()},
                    &out),
            0)
      << out;
  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  BusCall(front, "AddBitmap",
          {WireValue::String(scan.string()), WireValue::String("scan"), WireValue::Double(1), WireValue::Double(1)});
  const Printed printed = print();
  ASSERT_EQ(printed.pages, 2) << printed.info;
  ASSERT_EQ(runTool({pdfimages, "-f", "1", "-l", "1", "-list", printed.pdf.string()}, &out), 0) << out;
  // "page num type width height color comp bpc ...": the scan's row.
  bool whole = false;
  std::istringstream rows(out);
  for (std::string row; std::getline(rows, row);) {
    int page = 0, num = 0, width = 0, height = 0;
    char type[16] = {};
    if (std::sscanf(row.c_str(), "%d %d %15s %d %d", &page, &num, type, &width, &height) == 5 && width == 5100 &&
        height == 7016)
      whole = true;
  }
  EXPECT_TRUE(whole) << out;
}

// Layout > Options...: a value out of its range is refused with the standard message and the sheet
// stays open; origins typed on the Margins page move the printed front, and "Save as defaults"
// keeps them for the layouts of a new start of discforge; a unit applied outlasts a Cancel.
TEST_F(ShippedJewel, OptionsRefuseOutOfRangeAndTheirDefaultsOutlastARestart) {
  REQUIRE_TOOL(pdfinfo, "pdfinfo");
  REQUIRE_TOOL(pdftoppm, "pdftoppm");
  REQUIRE_TOOL(convert, "convert");
  ASSERT_NO_FATAL_FAILURE(start());
  // What the sheet shows as OK is pressed, after the pick: its texts and buttons, and buttons hidden.
  struct Shows {
    std::vector<std::string> texts, buttons, hidden;
  };
  const Shows front{{"Page Selection:", "Front Cover", "X- Margin", "Y-Margin"},
                    {"Inside Jacket Color", "Front Cover Color", "Get defaults", "Save as defaults"},
                    {"Background Color"}};
  const Shows disc{{"Disc Printer", "Inner radius", "Outer radius"}, {"Background Color"}, {"Front Cover Color"}};
  // The unit's singular name beside each division count; the point is not offered.
  const Shows units{{"cm", "Horizontal", "Vertical", "Per", "Centimeter"}, {"Show grid", "Snap to grid"}, {}};
  struct Refused {
    std::vector<std::pair<std::string, std::string>> pick;  // tab or page selection first
    std::string field, value, message;
    const Shows& shows;
    // A number the page reads as it is typed is refused then already, and again at OK.
    bool whileTyping = true;
  };
  const Refused refusals[] = {
      {{}, "X- Margin", "800.5", "Please enter a number between 0 and 800.", front},
      {{}, "Y-Margin", "-1", "Please enter a number between 0 and 800.", front},
      {{{"Front Cover", "Disc Printer"}}, "Outer radius", "400.5", "Please enter a number between 0 and 400.", disc},
      {{{"Front Cover", "Disc Printer"}}, "Inner radius", "abc", "Please enter a number.", disc, false},
      {{{"Margins", "Units"}}, "Horizontal", "21", "Please enter a number between 1 and 20.", units},
      {{{"Margins", "Units"}}, "Vertical", "0.5", "Please enter a number between 1 and 20.", units},
  };
  // A text as drawn: a caption's Alt key ("&X- Margin") is underlined, not written.
  const auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::any_of(list.begin(), list.end(), [&](std::string shown) {
      if (const std::size_t amp = shown.find('&');
          amp != std::string::npos && amp + 1 < shown.size() && shown[amp + 1] != '&' && shown[amp + 1] != ' ')
        shown.erase(amp, 1);
      return shown == text;
    });
  };
  for (const Refused& r : refusals) {
    std::vector<std::pair<std::string, std::string>> presses = {{kSheet, "OK"}, {r.message, "OK"}, {kSheet, "Cancel"}};
    if (r.whileTyping) presses.insert(presses.begin(), {r.message, "OK"});
    const std::vector<SeenWindow> seen =
        choose("Layout > Options...",
               {{kSheet, "OK", 1, r.pick, {{r.field, r.value}}, {"Cancel"}}, {r.message, "OK", r.whileTyping ? 2 : 1}},
               presses);
    bool opened = false, pressed = false;
    for (const SeenWindow& w : seen) {
      if (w.title != kSheet) continue;
      // It opens on the Margins page, on the front shown, its colour button as the front names it.
      if (w.event == "shown") {
        opened = true;
        for (const std::string& text : front.texts) EXPECT_TRUE(has(w.texts, text)) << text << " in " << w.describe();
        for (const std::string& b : front.buttons) EXPECT_TRUE(has(w.buttons, b)) << b << " in " << w.describe();
        // Nothing to apply before a change.
        EXPECT_TRUE(has(w.greyed, "Apply")) << w.describe();
      }
      if (w.event == "pressing" && w.pressed == "OK") {
        pressed = true;
        for (const std::string& text : r.shows.texts)
          EXPECT_TRUE(has(w.texts, text)) << r.field << ": " << text << " in " << w.describe();
        for (const std::string& b : r.shows.buttons)
          EXPECT_TRUE(has(w.buttons, b)) << r.field << ": " << b << " in " << w.describe();
        for (const std::string& b : r.shows.hidden)
          EXPECT_FALSE(has(w.buttons, b)) << r.field << ": " << b << " in " << w.describe();
      }
    }
    EXPECT_TRUE(opened && pressed) << r.field;
  }

  // 3 cm across and 2 cm down (the unit is the centimetre at first), saved as defaults.
  choose("Layout > Options...", {{kSheet, "Save as defaults", 1, {}, {{"X- Margin", "3"}, {"Y-Margin", "2"}}, {"OK"}}},
         {{kSheet, "Save as defaults"}, {kSheet, "OK"}});
  const auto frontAt = [&](const char* when) {
    const Printed printed = print();
    const Box b = inked(render(printed, 1));
    EXPECT_NEAR(b.x, 300, 2) << when;
    EXPECT_NEAR(b.y, 200, 2) << when;
    EXPECT_NEAR(b.width, 2440, 3) << when;
  };
  frontAt("applied");
  ASSERT_NO_FATAL_FAILURE(end());
  ASSERT_NO_FATAL_FAILURE(start());
  frontAt("after a new start");

  // A unit chosen and applied stays when the sheet is then cancelled: the next opening's Units page
  // shows the inch.
  choose("Layout > Options...", {{kSheet, "Apply", 1, {{"Margins", "Units"}, {"cm", "inch"}}, {}, {"Cancel"}}},
         {{kSheet, "Apply"}, {kSheet, "Cancel"}});
  bool inches = false;
  for (const SeenWindow& w :
       choose("Layout > Options...", {{kSheet, "Cancel", 1, {{"Margins", "Units"}}}}, {{kSheet, "Cancel"}}))
    if (w.event == "pressing" && w.title == kSheet) {
      inches = true;
      for (const char* text : {"inch", "Inch"}) EXPECT_TRUE(has(w.texts, text)) << text << " in " << w.describe();
      EXPECT_FALSE(has(w.texts, "cm")) << w.describe();
    }
  EXPECT_TRUE(inches);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_jewel", true, true});
}
