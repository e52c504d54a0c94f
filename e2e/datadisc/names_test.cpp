// Scenario "names": a tree whose names collide once a disc's rules are applied (accented, Greek,
// Cyrillic, Japanese and emoji names, two names that 8.3 makes one, Straße, deep accented folders)
// added as a user adds it, written by "Create Disc image from Layout", recorded, and judged by
// xorriso and isoinfo: no file is lost without the user being asked.
#include <QFile>
#include <QRadioButton>

#include <algorithm>
#include <set>
#include <sstream>

#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/automation/tests/auto_invoke.h"
#include "apps/discforge/dataview/dialogs.h"
#include "apps/discforge/shell/tests/recording_app_fixture.h"
#include "datadisc_tree.h"
#include "model/database/database.h"
#include "model/database/iterators.h"
#include "model/engine/fs_types.h"

namespace e2e::datadisc {
namespace {

using discforge::shell::testing::RecordingAppTest;
using platform::testing::readFile;
using platform::testing::runTool;
namespace dv = discforge::dataview;

constexpr unsigned kCreateImageFromLayout = 32816, kCreateCdFromImage = 32817;

// Below the tree's root; each file's bytes differ from every other's.
const std::vector<std::string> kNamedFiles = {
    "Stra\xC3\x9F"
    "e.txt",
    "\xE6\x97\xA5\xE6\x9C\xAC.txt",  // 日本
    "\xE4\xB8\xAD\xE5\x9B\xBD.txt",  // 中国
    "\xE9\x9F\x93\xE5\x9B\xBD.txt",  // 韓国
    "\xC3\xB1"
    "and\xC3\xBA_39.html",  // ñandú_39
    "\xC3\xB1"
    "and\xC3\xBA_178.html",
    "\xC3\x9C"
    "n\xC3\xAF"
    "c\xC3\xB8"
    "d\xC3\xA9/deep/nested/lvl3/\xC3\xB1"
    "and\xC3\xBA.dat",
    // Ελληνικά/αλφα
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1.txt",
    "\xD0\x9A\xD0\xB8\xD1\x80/\xD0\xBC\xD0\xB8\xD1\x80.txt",  // Кир/мир
    "\xD0\x9A\xD0\xB8\xD1\x80/\xD1\x81\xD0\xB0\xD0\xB4.txt",  // Кир/сад
    "\xC3\xB1"
    "and\xC3\xBA carpeta A/uno.txt",
    "\xC3\xB1"
    "and\xC3\xBA carpeta B/dos.txt",
    "\xF0\x9F\x98\x80 party.txt",  // emoji
    "\xF0\x9F\x8E\x89 party.txt",
    "readme.txt",
};

struct Source {
  fs::path path;
  std::string digest;
};

std::string md5(const fs::path& file) {
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/md5sum", file.string()}, &out), 0) << out;
  return out.substr(0, 32);
}

class DataDiscNames : public RecordingAppTest {
 protected:
  void start() override {
    auto p = std::make_unique<discforge::preferences::MemoryProfile>();
    p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
    p->writeString("File System Properties", "DefaultFileSystem", "ISO9660");
    profile = p.get();
    app = std::make_unique<discforge::shell::CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
  }

  std::vector<Source> makeNamedTree(const fs::path& root) {
    std::vector<Source> out;
    unsigned seed = 3;
    for (const std::string& f : kNamedFiles) {
      const fs::path p = root / f;
      fs::create_directories(p.parent_path());
      platform::testing::writeFile(p, pattern(1000 + seed * 37, seed));
      ++seed;
      out.push_back({p, md5(p)});
    }
    return out;
  }
  std::vector<std::string> topEntries(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The layout written into an image, recorded, and the recorded track as a plain image.
  fs::path recordLayout() {
    const fs::path image = home() / "layout.cif";
    dialogs.answer(QString::fromStdString(image.string()));
    app->mainFrame()->executeCommand(kCreateImageFromLayout);
    EXPECT_TRUE(fs::exists(image));
    dialogs.answer(QString::fromStdString(image.string()));
    app->mainFrame()->executeCommand(kCreateCdFromImage);
    const fs::path disc = discOf("Recorder");
    stop();
    exportAndCut(disc, home() / "out");
    return home() / "out" / "track01.iso";
  }

  // The digests of every file xorriso extracts ("-joliet on" reads the Joliet tree).
  static std::multiset<std::string> extracted(const fs::path& iso, bool joliet, const fs::path& to) {
    const std::string xorriso = platform::testing::findTool("xorriso");
    EXPECT_FALSE(xorriso.empty()) << "outside tool 'xorriso' is not installed";
    std::string log;
    EXPECT_EQ(runTool({xorriso, "-osirrox", "on", "-joliet", joliet ? "on" : "off", "-indev", iso.string(), "-extract",
                       "/", to.string()},
                      &log),
              0)
        << log;
    std::multiset<std::string> out;
    if (!fs::exists(to)) return out;
    for (const auto& e : fs::recursive_directory_iterator(to))
      if (e.is_regular_file()) out.insert(md5(e.path()));
    return out;
  }

  // The layout's file paths, "/" separated.
  std::set<std::string> layoutPaths() {
    std::set<std::string> out;
    layoutdb::Database* db = app->mainFrame()->dataView()->GetDatabase();
    BFAllIterator it(db->GetRootNode());
    for (AllNode* n = nullptr; it.GetNext(n);) {
      if (!n || n->GetType() != 'F') continue;
      std::string path;
      n->GetCompletePathInLayout(path);
      std::replace(path.begin(), path.end(), '\\', '/');
      out.insert("/" + path);
    }
    return out;
  }
};

// The long-name convention, added by hand: every file comes back, though the code page spells
// 日本, 中国 and 韓国 alike.
TEST_F(DataDiscNames, LongNamesKeepEveryFile) {
  const fs::path tree = home() / "tree";
  const auto files = makeNamedTree(tree);
  discforge::shell::CCDWriterDoc& doc = *app->document();
  doc.CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  auto* view = app->mainFrame()->dataView();
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysLongNames);
  answerDialog = [](ui::CDialog& d) {
    return d.templateId() == 6013 || d.templateId() == 6014 ? int(dv::kIdChangeAll) : -1;
  };
  view->AddFiles(topEntries(tree), false, nullptr, false);
  ASSERT_EQ(view->GetDatabase()->GetTotalFileCount(), long(files.size()));
  const fs::path iso = recordLayout();
  std::multiset<std::string> want;
  for (const Source& s : files) want.insert(s.digest);
  EXPECT_EQ(extracted(iso, false, home() / "x"), want);
}

// Joliet chosen through automation before the items are added, with the Data Files view opened
// first (its layout then bound to the default file system) or not: the Joliet tree holds the
// layout's names, which are the source's names with their case and characters.
class DataDiscJolietByAutomation : public DataDiscNames, public ::testing::WithParamInterface<bool> {};

TEST_P(DataDiscJolietByAutomation, KeepsTheNames) {
  using namespace discforge::automation::testing;
  const fs::path tree = home() / "tree";
  const auto files = makeNamedTree(tree);
  if (GetParam()) app->mainFrame()->executeCommand(32799);
  auto document = platform::automation::Ref<discforge::automation::CAutoDocument>::Adopt(
      new discforge::automation::CAutoDocument(*app));
  auto systems = ObjectOf(Call(*document, "GetFileSystems"));
  ASSERT_NE(systems.get(), nullptr);
  EXPECT_TRUE(Call(*systems, "SetDefaultFileSystemType", {Variant::Bstr("Joliet")}).boolVal());
  Call(*systems, "SetCurrentFileSystemType", {Variant::Bstr("Joliet")});
  auto data = ObjectOf(Call(*document, "GetDataObject"));
  ASSERT_NE(data.get(), nullptr);
  {
    auto priorities = ObjectOf(Call(*data, "GetPriorities"));
    ASSERT_NE(priorities.get(), nullptr);
    const Variant normal = Call(*priorities, "ItemByPriorityID", {Variant::I4(0)});
    for (const std::string& top : topEntries(tree))
      Call(*data, "AddItems2", {Variant::Bstr(top), Variant::Bool(true), normal});
  }
  std::set<std::string> want;
  for (const std::string& f : kNamedFiles) want.insert("/" + f);
  EXPECT_EQ(layoutPaths(), want);
  // The client lets its objects go before the program ends.
  data = nullptr;
  systems = nullptr;
  document = nullptr;

  const fs::path iso = recordLayout();
  std::multiset<std::string> digests;
  for (const Source& s : files) digests.insert(s.digest);
  EXPECT_EQ(extracted(iso, true, home() / "x"), digests);
  // The names as xorriso reads them from the Joliet tree.
  std::set<std::string> onDisc;
  for (const auto& e : fs::recursive_directory_iterator(home() / "x"))
    if (e.is_regular_file()) onDisc.insert("/" + fs::relative(e.path(), home() / "x").string());
  EXPECT_EQ(onDisc, want);
  // isoinfo reads the same names, each with its version; it knows no UTF-8, so the names Latin-1
  // spells are asked in Latin-1 (Straße among them).
  REQUIRE_TOOL(isoinfo, "isoinfo");
  std::string listed;
  ASSERT_EQ(runTool({isoinfo, "-J", "-j", "iso8859-1", "-f", "-i", iso.string()}, &listed), 0) << listed;
  int asked = 0;
  for (const std::string& f : kNamedFiles) {
    const QString name = QString::fromStdString(f);
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 0xFF; })) continue;
    ++asked;
    EXPECT_NE(listed.find("/" + name.toLatin1().toStdString() + ";1\n"), std::string::npos) << f << "\n" << listed;
  }
  EXPECT_GE(asked, 5);
}

INSTANTIATE_TEST_SUITE_P(DataTab, DataDiscJolietByAutomation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "OpenedFirst" : "NotOpened"; });

// 8.3 names with "Change All": names the correction makes alike are numbered apart in their folder,
// so no replace question comes and every file reaches the disc.
TEST_F(DataDiscNames, ChangeAllKeepsEveryFileWhoseNamesShortenAlike) {
  const fs::path tree = home() / "tree";
  const auto files = makeNamedTree(tree);
  discforge::shell::CCDWriterDoc& doc = *app->document();
  doc.CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  auto* view = app->mainFrame()->dataView();
  ASSERT_NE(view->OpenLayoutDatabase(), nullptr);
  view->GetFileSystem()->SetFileSysType(fsgen::kFSysIso9660);
  std::vector<QString> asked;
  answerDialog = [&](ui::CDialog& d) -> int {
    if (d.templateId() == 6013 || d.templateId() == 6014) return dv::kIdChangeAll;
    if (auto* q = dynamic_cast<dv::CReplaceItemDlg*>(&d)) asked.push_back(q->incomingText());
    return ui::IDCANCEL;
  };
  view->AddFiles(topEntries(tree), false, nullptr, false);
  answerDialog = nullptr;
  EXPECT_TRUE(asked.empty()) << asked.size() << " replace questions, the first for " << asked.front().toStdString();
  const fs::path iso = recordLayout();
  std::multiset<std::string> want;
  for (const Source& s : files) want.insert(s.digest);
  EXPECT_EQ(extracted(iso, false, home() / "x"), want);
}

}  // namespace
}  // namespace e2e::datadisc
