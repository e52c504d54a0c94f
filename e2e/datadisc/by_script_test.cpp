// Scenario "automation": the data disc of the by-hand scenario built and recorded by a script of
// D-Bus calls. The test program runs under a session bus of its own whose .service file starts
// discforge's document server (this program again with "--serve": discforge's application, OK
// pressed in its progress dialog once the run has ended). The same tree is first recorded by hand
// in process; the two recorded discs, exported as BIN/CUE, are equal block for block but for the
// volume descriptors' creation and modification dates, which are the time of writing whatever the
// file system's date setting; both runs date the records by the same date of their choice.
#include <QApplication>

#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "apps/discforge/automation/tests/serve_discforge.h"
#include "apps/discforge/shell/tests/recording_app_fixture.h"
#include "datadisc_tree.h"
#include "model/database/database.h"
#include "model/database/family.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/session_binding.h"
#include "ui/autoclient/testing/bus_session.h"

namespace e2e::datadisc {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;

constexpr const char* kRootVariable = "E2E_DATADISC_BUS_ROOT";

fs::path busRoot() { return std::getenv(kRootVariable); }

class DataDiscByScript : public discforge::shell::testing::RecordingAppTest {
 protected:
  void start() override {
    auto p = std::make_unique<discforge::preferences::MemoryProfile>();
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
    // Records dated 2024-02-29 12:00 local time, as the script chooses through the file system's
    // properties.
    std::tm fixed{};
    fixed.tm_year = 124;
    fixed.tm_mon = 1;
    fixed.tm_mday = 29;
    fixed.tm_hour = 12;
    fixed.tm_isdst = -1;
    fsgen::CFileSystemProperties* props =
        ::engine::GeneratorFileSystem::Of(*doc.disc().GetFirstSession()).GetFileSystemProperties();
    EXPECT_NE(props, nullptr);
    if (!props) return {};
    props->SetSpecificDateType(fsgen::kUseSpecificDate);
    props->SetDateToUse(std::mktime(&fixed));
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

// The bytes of a plain image that hold the time of writing: the volume descriptors' creation and
// modification dates and their root records' dates, and the record dates of the primary volume's
// root folder (it holds only the Joliet notice, dated when written). Block -> offsets.
std::map<std::size_t, std::set<std::size_t>> writeTimeBytes(const Bytes& iso) {
  std::map<std::size_t, std::set<std::size_t>> out;
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(iso[at]) | std::uint32_t(iso[at + 1]) << 8 | std::uint32_t(iso[at + 2]) << 16 |
           std::uint32_t(iso[at + 3]) << 24;
  };
  for (std::size_t d = 16; (d + 1) * 2048 <= iso.size(); ++d) {
    const std::size_t at = d * 2048;
    if (std::string(iso.begin() + long(at + 1), iso.begin() + long(at + 6)) != "CD001" || iso[at] == 255) break;
    for (std::size_t i = 813; i <= 846; ++i) out[d].insert(i);
    for (std::size_t i = 156 + 18; i < 156 + 25; ++i) out[d].insert(i);
    if (iso[at] != 1) continue;
    const std::size_t root = u32(at + 156 + 2);
    for (std::size_t r = 0; root * 2048 + r < iso.size() && r < 2048 && iso[root * 2048 + r] != 0;
         r += iso[root * 2048 + r])
      for (std::size_t i = r + 18; i < r + 25; ++i) out[root].insert(i);
  }
  return out;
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
  const Bytes handBin = readFile(busRoot() / "hand" / "disc.bin"),
              scriptBin = readFile(busRoot() / "script" / "disc.bin");
  const Bytes a = readFile(handIso), b = readFile(scriptIso);
  ASSERT_EQ(handBin.size(), scriptBin.size());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size() / 2048, handBin.size() / 2352);
  const auto dated = writeTimeBytes(a);
  EXPECT_EQ(dated, writeTimeBytes(b));
  std::vector<std::size_t> differing;
  for (std::size_t blk = 0; blk < a.size() / 2048; ++blk) {
    const bool rawSame = std::equal(handBin.begin() + long(blk * 2352), handBin.begin() + long((blk + 1) * 2352),
                                    scriptBin.begin() + long(blk * 2352));
    if (rawSame) continue;
    // A block holding a time of writing may differ there (and so in its EDC and ECC), nowhere else.
    const auto it = dated.find(blk);
    bool same = it != dated.end();
    for (std::size_t i = 0; same && i < 2048; ++i) same = a[blk * 2048 + i] == b[blk * 2048 + i] || it->second.count(i);
    if (!same) differing.push_back(blk);
  }
  EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing);
  EXPECT_LE(dated.size(), 3u);
}

// README's example of a script, as it stands there: it makes an image of a folder through the
// bus-started discforge; the image, recorded here, holds the folder as isoinfo reads it.
TEST_F(DataDiscByScript, ReadmeExampleMakesAnImageOfAFolder) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const Bytes readme = readFile(fs::path(DISCFORGE_SOURCE_DIR) / "README.md");
  const std::string text(readme.begin(), readme.end());
  const std::size_t section = text.find("## Driving discforge from a script");
  ASSERT_NE(section, std::string::npos);
  const std::size_t begin = text.find("```python\n", section), end = text.find("\n```\n", begin);
  ASSERT_NE(end, std::string::npos);
  const fs::path script = busRoot() / "make_image.py";
  { std::ofstream(script) << text.substr(begin + 10, end + 1 - (begin + 10)); }
  const fs::path folder = busRoot() / "readme_source" / "photos";
  const Bytes letter = pattern(3000, 5), data = pattern(5000, 9);
  fs::create_directories(folder / "inner");
  platform::testing::writeFile(folder / "letter.txt", letter);
  platform::testing::writeFile(folder / "inner" / "data.bin", data);
  const fs::path image = busRoot() / "readme.cif";
  std::string out;
  const int status = runTool({python, script.string(), folder.string(), image.string()}, &out);
  const Bytes log = readFile(busRoot() / "discforge.log");
  ASSERT_EQ(status, 0) << out << "\ndiscforge:\n" << std::string(log.begin(), log.end());
  EXPECT_NE(out.find("entries added: 4"), std::string::npos) << out;  // the folder, its folder and files

  dialogs.answer(QString::fromStdString(image.string()));
  app->mainFrame()->executeCommand(32817);
  const fs::path disc = discOf("Recorder");
  stop();
  exportAndCut(disc, busRoot() / "readme");
  const fs::path iso = busRoot() / "readme" / "track01.iso";
  std::string listing;
  ASSERT_EQ(runTool({isoinfo, "-f", "-i", iso.string()}, &listing), 0) << listing;
  EXPECT_NE(listing.find("/PHOTOS/LETTER.TXT;1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("/PHOTOS/INNER/DATA.BIN;1"), std::string::npos) << listing;
  std::string extracted;
  ASSERT_EQ(runTool({isoinfo, "-i", iso.string(), "-x", "/PHOTOS/INNER/DATA.BIN;1"}, &extracted), 0);
  EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), data);
  ASSERT_EQ(runTool({isoinfo, "-i", iso.string(), "-x", "/PHOTOS/LETTER.TXT;1"}, &extracted), 0);
  EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), letter);
}

int serve() {
  return discforge::automation::testing::ServeDiscforge(
      busRoot() / "discforge.log", [](discforge::shell::CCDWriterApp&) {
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
