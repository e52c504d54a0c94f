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
const ExpectedWindow kProgressOk{"the composition of the disc currently being created", "OK"};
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

class ShippedNames : public ShippedTest {
 protected:
  ShippedNames() : ShippedTest(kHomeVariable) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
    ASSERT_NO_FATAL_FAILURE(blankInRecorder("recorder.disc"));
  }
  void TearDown() override {
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    for (const SeenWindow& w : runner->takeSeen())
      if (HasFailure()) std::fprintf(stderr, "%s %s\n", w.event.c_str(), w.describe().c_str());
    release();
  }
  void blankInRecorder(const std::string& name) {
    const fs::path blank = work / name;
    std::string out;
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  }
  void start() {
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kDiscforgeProgId, &why)) << why;
  }
  // The bus's discforge let go of, and gone.
  void release() {
    if (doc.isBound()) doc.ReleaseDispatch();
    const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kDiscforgeProgId));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QDBusConnection::sessionBus().interface()->isServiceRegistered(name) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  CDispatchDriver object(const WireValue& path) {
    EXPECT_EQ(path.type, 'o');
    return doc.Object(path);
  }
  // The file system of the new layout; ISO 9660 under `convention` (0 MS-DOS 8.3, 2 long names).
  void useFileSystem(const std::string& fileSystem, int convention) {
    CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
    BusCall(fileSystems, "SetCurrentFileSystemType", {WireValue::String(fileSystem)});
    if (fileSystem == "Joliet") return;
    CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String(fileSystem)}));
    BusCall(current, "FileSystemType", {WireValue::Int16(std::int16_t(convention))}, nullptr,
            platform::automation::DISPATCH_PROPERTYPUT);
  }
  // `source` added to the current directory as Disc > Add Items adds it.
  void addItems(CDispatchDriver& view, const fs::path& source) {
    CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    BusCall(view, "AddItems2", {WireValue::String(source.string()), WireValue::Boolean(true), normal});
  }
  // The windows of the steps so far were just those expected; then the layout is recorded and its
  // progress dialog ends without errors; the disc's data track, exported.
  fs::path recordWithoutErrors(const fs::path& folder) {
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    runner->takeSeen();
    runner->expect({kProgressOk});
    CDispatchDriver recorders = object(BusCall(doc, "GetRecorders"));
    BusCall(recorders, "ScanBus");
    CDispatchDriver target = object(BusCall(recorders, "ItemByID", {WireValue::Int16(0)}));
    EXPECT_TRUE(BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())}).integer);
    int runs = 0;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.holds(kProgressOk.match)) {
        ++runs;
        EXPECT_TRUE(w.holds("Completed without errors")) << w.describe();
      }
    EXPECT_EQ(runs, 1);
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    const std::string disc =
        platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
    EXPECT_EQ(scsi::testing::exportAndCut(disc, folder), std::vector<std::string>{"data"});
    return folder / "track01.iso";
  }

  CDispatchDriver doc;
};

// The md5 sums of the files pycdlib reads in one tree of `image` ("iso" with its convention, or
// "joliet"); an identifier that breaks the tree's rules (disc_names.py) is a failure.
std::vector<std::string> pycdlibSums(const fs::path& image, const std::string& tree, int convention) {
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", E2E_SHIPPED_SOURCE_DIR "/disc_names.py", image.string(), tree,
                     std::to_string(convention)},
                    &out),
            0)
      << out;
  std::vector<std::string> sums;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("F ", 0) == 0)
      sums.push_back(line.substr(2, 32));
    else if (!line.empty())
      ADD_FAILURE() << tree << ": " << line;
  }
  std::sort(sums.begin(), sums.end());
  return sums;
}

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
      ASSERT_NO_FATAL_FAILURE(blankInRecorder("recorder" + std::to_string(n) + ".disc"));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, run.convention);
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    runner->expect({{kRenameBox, "Change All"}});
    addItems(view, tree);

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
    addItems(view, work / "EXTRA.BIN");
    CDispatchDriver file = object(BusCall(view, "GetFile", {WireValue::String(made + "\\EXTRA.BIN")}));
    runner->expect({{kRenameBox, "Change"}});
    BusCall(file, "FileName", {WireValue::String("......")}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);

    const fs::path image = recordWithoutErrors(work / ("disc" + std::to_string(n)));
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
  CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
  runner->takeSeen();
  runner->expect({{kRenameBox, "Change"}});
  addItems(view, file);
  for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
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
