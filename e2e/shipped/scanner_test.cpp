// Scanning a picture into the jewel-case insert as a user does it in the shipped discforge: File >
// Acquire Image > Select Source... picks the simulated scanner from the sources the scanner manager
// lists, File > Acquire Image > Acquire... opens the scanner's own dialog, whose Scan hands the
// picture to the insert. discforge is started by the session bus from its .service file, on an X
// server of the test's own, its windows answered by the dialog runner. The picture is judged on the
// printed insert: pdfimages takes it out of the PDF and ImageMagick's compare sets it beside the
// simulated scanner's pattern, computed here.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "apps/scansrc/simscan/sim_pattern.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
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

constexpr const char* kHomeVariable = "E2E_SHIPPED_SCANNER_HOME";
const ExpectedWindow kMainWindow{" - Halvane Discforge", ""};
constexpr const char* kScanner = "Halvane Simulated Scanner";
constexpr const char* kScanDialog = "Halvane TWAIN Version 2.5";

class ShippedScanner : public ShippedTest {
 protected:
  ShippedScanner() : ShippedTest(kHomeVariable) {}
  // The main window's menu command `command`, chosen as the user chooses it, with `answers` for
  // the windows it opens; true once the runner has pressed each of them.
  void choose(const std::string& command, std::vector<ExpectedWindow> answers) {
    BusCall(doc, "ShowWindow", {WireValue::Boolean(false)});
    answers.insert(answers.begin(), {kMainWindow.match, command});
    const std::vector<std::string> awaited = [&] {
      std::vector<std::string> out;
      for (const ExpectedWindow& w : answers) out.push_back(w.match);
      return out;
    }();
    runner->expect(std::move(answers));
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    for (const std::string& match : awaited)
      EXPECT_TRUE(runner->waitSeen(match, std::chrono::seconds(60), "pressing")) << command << ": " << match;
    e2e::failOnProblems(*runner);
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "shown") {
        EXPECT_TRUE(w.screen.width > 0 && w.screen.holds(w.frame))
            << w.frame.describe() << " on " << w.screen.describe() << ": " << w.describe();
        seen.push_back(w);
      }
  }
  std::vector<SeenWindow> seen;
};

// The picture lands on the front insert as the scanner read it: a scan of about 12 x 8 pixels at 75
// dots per inch (the part of the bed the user set the last time, kept in the scanner's settings)
// prints as those pixels, each colour within JPEG's error of the pattern.
TEST_F(ShippedScanner, AcquireScansThePictureIntoTheInsert) {
  REQUIRE_TOOL(pdfimages, "pdfimages");
  REQUIRE_TOOL(compare, "compare");
  REQUIRE_TOOL(xdgOpen, "xdg-open");
  constexpr std::uint32_t width = 12, height = 8;
  {
    const fs::path ini = platform::configurationRoot() / "scansrc.ini";
    fs::create_directories(ini.parent_path());
    // 1/1200 inch: 16 of them a pixel at 75 dots per inch.
    std::ofstream(ini) << "[simscan]\nFINALXResolution=75\nFINALYResolution=75\nFINALXOrigin=0\nFINALYOrigin=0\n"
                       << "FINALImageWidth=" << width * 16 << "\nFINALImageHeight=" << height * 16
                       << "\nFINALPixelType=2\nFINALBitsPerPix=24\nFINALRotation=0\n";
  }
  // The user's browser for web pages: a program in this HOME that notes what it was given.
  const fs::path noted = work / "opened";
  ASSERT_EQ(InstallNotingBrowser(work, noted), "");
  // The sources the manager lists: the simulated scanner, after the pattern source where a test
  // build installed it.
  const bool patternSource =
      fs::exists(fs::path(platform::DynamicLibrary::libraryFolder()) / "twain" / "libtwaintestsrc.so");
  std::string why;
  ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
  runner->expect({kMainWindow});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(kMainWindow.match, std::chrono::seconds(60)));
  runner->takeSeen();
  // The insert's view may ask about track objects when it first shows; no tracks here, no matter.
  runner->expect({{"reposition the track objects", "No", 0}});
  BusCall(doc, "ActivateJewelCaseTab");
  CDispatchDriver jewel = doc.Object(BusCall(doc, "GetJewelCaseObject"));
  BusCall(jewel, "SwitchCover", {WireValue::Int16(0)});

  CDispatchDriver front = doc.Object(BusCall(jewel, "GetFrontObjects"));
  const std::int64_t before = BusCall(front, "Count").integer;

  std::vector<std::pair<std::string, std::string>> pick;
  if (patternSource) pick.push_back({"Pattern Source", kScanner});
  choose("File > Acquire Image > Select Source...", {{"Select Source", "Select", 1, pick}});
  // The dialog's Help first: the scanner's page, shipped beside its driver, in the user's browser.
  // The insert asks how to keep the picture: as a picture of its own (Yes), not an embedded file.
  choose("File > Acquire Image > Acquire...",
         {{kScanDialog, "Help", 1, {}, {}, {"Scan"}}, {"Would you like a static bitmap to be created?", "Yes"}});
  bool dialogSeen = false;
  for (const SeenWindow& w : seen)
    if (w.title == kScanDialog) {
      dialogSeen = true;
      for (const char* text : {"Vendor:", "Product:", "Available Memory:", "Crop Size", "Halftone/Dither"})
        EXPECT_TRUE(w.holds(text)) << text << " in " << w.describe();
    }
  EXPECT_TRUE(dialogSeen);
  // The picture arrives once the scan has run and the dialog has handed it over.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       BusCall(front, "Count").integer == before && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(BusCall(front, "Count").integer, before + 1) << "no picture was put on the front insert";
  const auto [page, section] = Browsed(noted);
  ASSERT_FALSE(page.empty()) << "no browser was started for the scanner's help";
  EXPECT_EQ(fs::weakly_canonical(page),
            fs::weakly_canonical(fs::path(platform::DynamicLibrary::libraryFolder()) / "help" / "simscan.html"))
      << section;

  // Printed to a PDF file in the home folder (Qt's print dialog on a machine without printers).
  const fs::path pdf = fs::path(std::getenv("HOME")) / "print.pdf";
  std::error_code ec;
  fs::remove(pdf, ec);
  runner->expect({{"Print", "Print"}, {"reposition the track objects", "No", 0}});
  BusCall(jewel, "Print");
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  ASSERT_TRUE(fs::exists(pdf));
  const fs::path images = work / "images";
  fs::create_directories(images);
  std::string out;
  ASSERT_EQ(runTool({pdfimages, "-png", pdf.string(), (images / "img").string()}, &out), 0) << out;
  // The picture as the PDF holds it. The dialog keeps the scanned part on its 1/24-inch steps, so
  // the 12 x 8 pixels set before come back a line or two taller: the pattern is computed for the
  // size that arrived.
  fs::path picture;
  unsigned got = 0, gotHeight = 0;
  std::string sizes;
  for (const auto& e : fs::directory_iterator(images)) {
    std::string size;
    unsigned w = 0, h = 0;
    if (runTool({"identify", "-format", "%w %h", e.path().string()}, &size) != 0 ||
        std::sscanf(size.c_str(), "%u %u", &w, &h) != 2)
      continue;
    sizes += " " + size;
    if (w == width && h >= height && h <= height + 2) {
      picture = e.path();
      got = w;
      gotHeight = h;
    }
  }
  ASSERT_FALSE(picture.empty()) << "no picture of " << width << " x " << height << " in the printed insert:" << sizes;
  const fs::path expected = work / "expected.ppm";
  {
    std::ofstream ppm(expected, std::ios::binary);
    ppm << "P6\n" << got << " " << gotHeight << "\n255\n";
    for (std::uint32_t y = 0; y < gotHeight; ++y)
      for (std::uint32_t x = 0; x < got; ++x)
        for (std::uint32_t c = 0; c < 3; ++c) ppm.put(static_cast<char>(scansrc::simscan::PatternByte(x, y, c)));
  }
  // The lines of the 12 x 8 asked for, where no component of the pattern wraps past 255 (a wrap is
  // an edge JPEG blurs). compare prints the error as "absolute (normalised)".
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
  const fs::path pictureCut = work / "picture_cut.png", expectedCut = work / "expected_cut.png";
  ASSERT_EQ(runTool({"convert", picture.string(), "-crop", crop, "+repage", pictureCut.string()}, &out), 0) << out;
  ASSERT_EQ(runTool({"convert", expected.string(), "-crop", crop, "+repage", expectedCut.string()}, &out), 0) << out;
  runTool({compare, "-metric", "RMSE", pictureCut.string(), expectedCut.string(), "null:"}, &out);
  const std::size_t open = out.find('(');
  ASSERT_NE(open, std::string::npos) << out;
  EXPECT_LT(std::stod(out.substr(open + 1)), 0.03) << out;
  if (HasFailure()) {
    std::string a, b;
    runTool({"convert", picture.string(), "txt:-"}, &a);
    runTool({"convert", expected.string(), "txt:-"}, &b);
    std::fprintf(stderr, "got:\n%s\nexpected:\n%s\n", a.substr(0, 3000).c_str(), b.substr(0, 3000).c_str());
  }
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_scanner", true});
}
