// Scenario "automation": the data disc of the by-hand scenario built and recorded by a script of
// D-Bus calls. The test program runs under a session bus of its own whose .service file starts
// discforge's document server (this program again with "--serve": discforge's application, OK
// pressed in its progress dialog once the run has ended). The same tree is first recorded by hand
// in process; the two recorded discs, exported as BIN/CUE, are equal block for block but for the
// volume descriptors' creation and modification dates, which are the time of writing.
#include <QApplication>

#include <fstream>

#include "common/automation/testing/bus_session.h"
#include "database/database.h"
#include "database/family.h"
#include "datadisc_tree.h"
#include "discforge/automation/tests/serve_discforge.h"
#include "discforge/shell/tests/recording_app_fixture.h"

namespace e2e::datadisc {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;

constexpr const char* kRootVariable = "E2E_DATADISC_BUS_ROOT";

fs::path busRoot() { return std::getenv(kRootVariable); }

class DataDiscByScript : public discforge::shell::testing::RecordingAppTest {
 protected:
  void start() override {
    auto p = std::make_unique<discforge::shell::MemoryProfile>();
    p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
    p->writeString("File System Properties", "DefaultFileSystem", "Joliet");
    profile = p.get();
    app = std::make_unique<discforge::shell::CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
  }
  // The by-hand scenario's layout and recording, in this process.
  fs::path recordByHand(const fs::path& tree) {
    discforge::shell::CCDWriterDoc& doc = *app->document();
    doc.CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    auto* view = app->mainFrame()->dataView();
    std::vector<std::string> normal;
    for (const std::string& e : kNormalEntries) normal.push_back((tree / e).string());
    EXPECT_EQ(view->AddFiles(normal, false, nullptr, false), entriesBelow(normal));
    layoutdb::Database* db = view->GetDatabase();
    EXPECT_TRUE(db->AddFamily("First"));
    layoutdb::Family* first = db->GetFamilyAt(db->GetFamilyCountPositive());
    first->SetPosition(1);
    EXPECT_EQ(view->AddFiles({(tree / kFirstEntry).string()}, false, first, false), 1);
    const fs::path image = home() / "hand.cif";
    dialogs.answer(QString::fromStdString(image.string()));
    app->mainFrame()->executeCommand(32816);
    dialogs.answer(QString::fromStdString(image.string()));
    app->mainFrame()->executeCommand(32817);
    EXPECT_EQ(progressShown, 2);
    const fs::path disc = discOf("Recorder");
    stop();
    return disc;
  }
};

// Block `b` of a plain image is a volume descriptor (from 16 up to and with the terminator).
bool isVolumeDescriptor(const Bytes& iso, std::size_t b) {
  if (b < 16 || (b + 1) * 2048 > iso.size()) return false;
  for (std::size_t d = 16; (d + 1) * 2048 <= iso.size(); ++d) {
    if (std::string(iso.begin() + long(d * 2048 + 1), iso.begin() + long(d * 2048 + 6)) != "CD001") return false;
    if (d == b) return true;
    if (iso[d * 2048] == 255) return false;
  }
  return false;
}

TEST_F(DataDiscByScript, ScriptedDiscEqualsTheDiscMadeByHand) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  const fs::path tree = busRoot() / "tree";
  const auto files = makeTree(tree);
  const fs::path byHand = recordByHand(tree);
  ASSERT_FALSE(HasFailure());
  exportAndCut(byHand, busRoot() / "hand");
  const fs::path handIso = busRoot() / "hand" / "track01.iso";
  judgeImage(handIso, busRoot() / "hand", files);

  std::string out;
  const int status = runTool({python, std::string(DISCFORGE_SOURCE_DIR) + "/e2e/datadisc/build_and_record.py",
                              tree.string(), (busRoot() / "script.cif").string()},
                             &out);
  const Bytes log = readFile(busRoot() / "discforge.log");
  ASSERT_EQ(status, 0) << out << "\ndiscforge:\n" << std::string(log.begin(), log.end());
  std::ifstream recorded(busRoot() / "recorder_disc");
  std::string scriptDisc;
  std::getline(recorded, scriptDisc);
  ASSERT_FALSE(scriptDisc.empty());
  exportAndCut(scriptDisc, busRoot() / "script");
  const fs::path scriptIso = busRoot() / "script" / "track01.iso";
  judgeImage(scriptIso, busRoot() / "script", files);

  // Block for block: the raw sectors, then the plain images with the volume dates set aside.
  const Bytes handBin = readFile(busRoot() / "hand" / "disc.bin"), scriptBin = readFile(busRoot() / "script" / "disc.bin");
  const Bytes a = readFile(handIso), b = readFile(scriptIso);
  ASSERT_EQ(handBin.size(), scriptBin.size());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size() / 2048, handBin.size() / 2352);
  std::vector<std::size_t> differing;
  for (std::size_t blk = 0; blk < a.size() / 2048; ++blk) {
    const bool rawSame = std::equal(handBin.begin() + long(blk * 2352), handBin.begin() + long((blk + 1) * 2352),
                                    scriptBin.begin() + long(blk * 2352));
    if (rawSame) continue;
    if (!isVolumeDescriptor(a, blk)) {
      differing.push_back(blk);
      continue;
    }
    // Creation and modification dates (813 to 846) are the only bytes that may differ.
    for (std::size_t i = 0; i < 2048; ++i)
      if ((i < 813 || i > 846) && a[blk * 2048 + i] != b[blk * 2048 + i]) {
        differing.push_back(blk);
        break;
      }
  }
  EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
}

int serve() {
  return discforge::automation::testing::ServeDiscforge(busRoot() / "discforge.log", [](discforge::shell::CCDWriterApp&) {
    // Where the recorder's disc lies, for the test to judge.
    std::ofstream(busRoot() / "recorder_disc")
        << std::string(platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
                           .subKey("Recorder")
                           .getString("discFile"))
        << "\n";
    return true;
  });
}

}  // namespace
}  // namespace e2e::datadisc

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--serve") {
      QApplication app(argc, argv);
      return e2e::datadisc::serve();
    }
  if (!autoclient::testing::ListingTests(argc, argv) && !std::getenv(e2e::datadisc::kRootVariable)) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    return autoclient::testing::RunTestsUnderSessionBus(argc, argv, e2e::datadisc::kRootVariable,
                                                         {{"Discforge.Document.1", self, {"--serve"}}});
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
