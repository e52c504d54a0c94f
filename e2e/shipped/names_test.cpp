// Names as they enter discforge as it ships, on a desktop (Xvfb, openbox, a fresh HOME, the session
// bus starting discforge from its .service file), its windows answered by the dialog runner:
// names made of dots alone, from Add Items, Disc > Create Directory and a script's rename, reach
// the disc corrected (xorriso, isoinfo and pycdlib read every file back), and the rename box for
// a 255-byte name shows it whole and stays on the screen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/testing/disc_oracles.h"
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

constexpr const char* kHomeVariable = "E2E_SHIPPED_NAMES_HOME";
const char* const kMainWindow = " - Halvane Discforge";
const char* const kRenameBox = "must be renamed to be compatible";

// The path components of an isoinfo -f listing that a reader takes for a folder or its parent:
// dots alone, once a file's version is left off.
std::vector<std::string> dotNames(const std::string& listing) {
  std::vector<std::string> found;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '/');) {
      const std::string name = part.substr(0, part.find(';'));
      if (!name.empty() && name.find_first_not_of('.') == std::string::npos) found.push_back(line);
    }
  }
  return found;
}

class ShippedNames : public ShippedDiscTest {
 protected:
  ShippedNames() : ShippedDiscTest(kHomeVariable) {}

  // The windows of the steps so far were just those expected; then the layout is recorded and its
  // progress dialog ends without errors; the disc's data track, exported.
  fs::path recordData(const fs::path& folder) {
    recordWithoutErrors();
    e2e::failOnProblems(*runner);
    EXPECT_EQ(recorded(folder), std::vector<std::string>{"data"});
    return folder / "track01.iso";
  }
};

// Names made of dots alone ("...", "....", a folder "....."), added with Add Items ("Change All"
// at the rename box), a folder ".." made by Disc > Create Directory ("Change" at its rename box),
// a file added into it and renamed "......" by a script ("Change"): on Joliet and on ISO 9660
// under both name conventions every file reaches the disc once with its bytes (xorriso's
// extraction, pycdlib), and no name on the disc is dots alone (isoinfo).
TEST_F(ShippedNames, NamesOfDotsAloneReachTheDiscCorrected) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string out;
  ASSERT_EQ(runTool({"/usr/bin/python3", "-c", "import pycdlib"}, &out), 0) << "pycdlib is not installed: " << out;
  const fs::path tree = work / "dots";
  fs::create_directories(tree / ".....");
  std::vector<fs::path> sources = {tree / "...", tree / "....", tree / "keep.txt", tree / "....." / "inside.txt",
                                   work / "EXTRA.BIN"};
  for (std::size_t i = 0; i < sources.size(); ++i)
    std::ofstream(sources[i], std::ios::binary) << std::string(100 + i * 700, char('a' + i));
  const std::vector<std::string> expected = contentSums(sources);

  struct Run {
    const char* fileSystem;
    int convention;
  };
  const Run runs[] = {{"Joliet", 0}, {"ISO9660", 0}, {"ISO9660", 2}};
  int n = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.fileSystem) + " " + std::to_string(run.convention));
    if (++n > 1) {
      release();
      ASSERT_NO_FATAL_FAILURE(insertBlank("recorder" + std::to_string(n)));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, run.convention);
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    runner->expect({{kRenameBox, "Change All"}});
    addTree(tree);

    // Disc > Create Directory in the root, named "..".
    BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
    runner->expect({{kMainWindow, "Disc > Create Directory..."},
                    {"Create CD Directory", "OK", 1, {}, {{"Directory Name:", ".."}}},
                    {kRenameBox, "Change"}});
    BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
    ASSERT_TRUE(runner->waitSeen(kRenameBox, std::chrono::seconds(60), "pressing"));
    // The folder made is the current one once the command has ended.
    std::string made;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      made = BusCall(view, "GetCurrentDir").text;
      if (made != "\\" && !made.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(made, "\\") << "Create Directory made no folder";
    addTree(work / "EXTRA.BIN");
    CDispatchDriver file = object(BusCall(view, "GetFile", {WireValue::String(made + "\\EXTRA.BIN")}));
    runner->expect({{kRenameBox, "Change"}});
    BusCall(file, "FileName", {WireValue::String("......")}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);

    const fs::path image = recordData(work / ("disc" + std::to_string(n)));
    const fs::path files = work / ("files" + std::to_string(n));
    ASSERT_EQ(runTool({xorriso, "-osirrox", "on", "-indev", image.string(), "-extract", "/", files.string()}, &out), 0)
        << out;
    EXPECT_EQ(contentSums(files), expected) << "xorriso";
    const bool joliet = std::string(run.fileSystem) == "Joliet";
    EXPECT_EQ(pycdlibSums(image, joliet ? "joliet" : "iso", run.convention), expected) << "pycdlib";
    std::vector<std::string> listing = {isoinfo, "-f", "-i", image.string()};
    if (joliet) listing.insert(listing.begin() + 1, "-J");
    ASSERT_EQ(runTool(listing, &out), 0) << out;
    EXPECT_EQ(dotNames(out), std::vector<std::string>{}) << out;
    if (HasFailure()) break;
  }
}

// A file of 255 bytes' name that MS-DOS 8.3 names refuse: its rename box shows the name whole
// (broken over lines) and the rules as characters, and lies wholly on the screen.
TEST_F(ShippedNames, TheRenameBoxOfALongNameStaysOnTheScreen) {
  const std::string name = std::string(251, 'N') + ".TXT";  // as ISO 9660 layouts spell it
  const fs::path file = work / name;
  std::ofstream(file) << "long";
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 0);
  runner->takeSeen();
  runner->expect({{kRenameBox, "Change"}});
  addTree(file);
  e2e::failOnProblems(*runner);
  int boxes = 0;
  for (const SeenWindow& w : runner->takeSeen()) {
    if (w.event != "shown" || !w.holds(kRenameBox)) continue;
    ++boxes;
    EXPECT_TRUE(w.screen.width > 0 && w.screen.holds(w.frame)) << w.frame.describe() << " on " << w.screen.describe();
    EXPECT_LE(w.frame.width, 800) << w.frame.describe();
    EXPECT_TRUE(w.holds(name)) << w.describe();
    EXPECT_TRUE(w.holds("\" * , / : ; < = > ? [ \\ ]")) << w.describe();
  }
  EXPECT_EQ(boxes, 1);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_names", true, true});
}
