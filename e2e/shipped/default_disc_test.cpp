// What a new user gets from discforge as it ships, on the defaults: a tree whose long names
// shorten alike on an ISO 9660 disc of MS-DOS 8.3 names keeps every file; a run that leaves a
// file out says so; a disc the program recorded open is named by its real mode; a disc image
// opened from the command line (the desktop's "Record to CD") is recorded from a local disk and
// refused from a network share. discforge runs on an
// X server of the test's own, started by the session bus or as the desktop starts it, its windows
// answered by the dialog runner; every disc is judged by outside tools on discimg's export.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/discforge/automation/tests/session_bus_harness.h"
#include "e2e/shipped/name_tree.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

extern char** environ;

namespace e2e::shipped {
namespace {

namespace fs = std::filesystem;
using discforge::automation::testing::BusCall;
using platform::automation::CDispatchDriver;
using platform::automation::WireValue;
using platform::testing::runTool;
using ui::testing::DialogRunner;
using ui::testing::ExpectedWindow;
using ui::testing::SeenWindow;

constexpr const char* kHomeVariable = "E2E_SHIPPED_DEFAULT_HOME";
constexpr const char* kProgId = "Discforge.Document.1";
const WireValue kNone = WireValue::Path(platform::automation::kNullObjectPath);
const ExpectedWindow kProgressOk{"the composition of the disc currently being created", "OK"};

std::string md5Of(const fs::path& file) {
  std::string out;
  EXPECT_EQ(runTool({"/bin/sh", "-c", "md5sum < \"$1\"", "sh", file.string()}, &out), 0) << out;
  return out.substr(0, 32);
}

// The md5 sums of every file below `root`, sorted: a tree's contents whatever its names. Links to
// folders are not followed; a link that leads nowhere is no file.
std::vector<std::string> contentSums(const fs::path& root) {
  std::vector<std::string> sums;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::error_code ec;
    if (e.is_regular_file(ec)) sums.push_back(md5Of(e.path()));
  }
  std::sort(sums.begin(), sums.end());
  return sums;
}

// The two trees' sums as one sorted list.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

class ShippedDefaultDisc : public ShippedTest {
 protected:
  ShippedDefaultDisc() : ShippedTest(kHomeVariable) {}

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
    const fs::path blank = work / "recorder.disc";
    std::string out;
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  }
  void start() {
    std::string why;
    ASSERT_TRUE(doc.CreateDispatch(kProgId, &why)) << why;
  }
  // The bus's discforge let go of, and gone.
  void release() {
    if (doc.isBound()) doc.ReleaseDispatch();
    const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kProgId));
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         QDBusConnection::sessionBus().interface()->isServiceRegistered(name) &&
         std::chrono::steady_clock::now() < end;)
      QThread::msleep(100);
  }
  void TearDown() override {
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    for (const SeenWindow& w : runner->takeSeen())
      if (HasFailure()) std::fprintf(stderr, "%s %s\n", w.event.c_str(), w.describe().c_str());
    release();
  }

  // The windows of the step: just those expected; the final status of its one progress dialog.
  std::string answered() {
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    std::vector<std::string> ends;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.holds(kProgressOk.match)) ends.push_back(w.describe());
    EXPECT_EQ(ends.size(), 1u) << ::testing::PrintToString(ends);
    return ends.empty() ? std::string() : ends[0];
  }

  CDispatchDriver object(const WireValue& path) {
    EXPECT_EQ(path.type, 'o');
    return doc.Object(path);
  }
  CDispatchDriver recorder() {
    CDispatchDriver recorders = object(BusCall(doc, "GetRecorders"));
    BusCall(recorders, "ScanBus");
    return object(BusCall(recorders, "ItemByID", {WireValue::Int16(0)}));
  }
  WireValue createCd() {
    CDispatchDriver target = recorder();
    return BusCall(doc, "CreateCD", {WireValue::Path(target.path().toStdString())});
  }
  // The windows of the steps so far were just those expected; then the layout is recorded and
  // its progress dialog ends without errors.
  void recordWithoutErrors() {
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    runner->takeSeen();
    runner->expect({kProgressOk});
    EXPECT_TRUE(createCd().integer);
    EXPECT_NE(answered().find("Completed without errors"), std::string::npos);
  }
  // The data layout, and `tree` added to it as Disc > Add Items adds it (a pattern such as
  // "folder/*": the items it matches, as chosen in the folder's list).
  CDispatchDriver addTree(const fs::path& tree) {
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    CDispatchDriver priorities = object(BusCall(view, "GetPriorities"));
    const WireValue normal = BusCall(priorities, "ItemByPriorityID", {WireValue::Int32(0)});
    BusCall(view, "AddItems2", {WireValue::String(tree.string()), WireValue::Boolean(true), normal});
    return view;
  }
  // The layout's file system: "ISO9660" under a name convention (0 MS-DOS 8.3, 1 ISO 9660 8.3,
  // 2 long names), or "Joliet".
  void useFileSystem(const std::string& type, int convention) {
    CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
    BusCall(fileSystems, "SetCurrentFileSystemType", {WireValue::String(type)});
    if (type == "Joliet") return;
    CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String(type)}));
    BusCall(current, "FileSystemType", {WireValue::Int16(std::int16_t(convention))}, nullptr,
            platform::automation::DISPATCH_PROPERTYPUT);
  }
  // The next recording leaves the disc open for another session (or closes it).
  void leaveDiscOpen(bool open) {
    CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
    CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
    BusCall(prefs, "WriteProtect", {WireValue::Boolean(!open)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  }
  // Disc > Import Session on the layout: the recorder's last session, chosen in the dialog.
  void importLastSession() {
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    runner->expect({{"Select Session to import", "Import"}});
    EXPECT_TRUE(BusCall(view, "ImportMultisessionLayout").integer);
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    runner->takeSeen();
  }
  // A fresh blank disc in the recorder.
  void insertBlank(const std::string& name) {
    const fs::path blank = work / (name + ".disc");
    std::string out;
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
  }
  // The recorder's disc as outside readers open its last session: its tracks at their sectors in
  // one image (exported and cut by bchunk), the last session's volume descriptors copied to block
  // 16, where a reader of an image file looks.
  fs::path lastSessionImage(const fs::path& folder) {
    scsi::DiscFile disc;
    EXPECT_TRUE(scsi::DiscFile::open(recorderDisc(), disc).isOk());
    std::vector<std::uint32_t> starts;
    for (const scsi::DiscTrack& t : disc.description().tracks) starts.push_back(t.start);
    const std::vector<std::string> kinds = recorded(folder);
    EXPECT_EQ(kinds.size(), starts.size());
    std::string image;
    for (std::size_t i = 0; i < kinds.size() && i < starts.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "track%02zu.iso", i + 1);
      std::ifstream in(folder / name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::size_t at = std::size_t(starts[i]) * 2048;
      if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), '\0');
      image.replace(at, bytes.size(), bytes);
    }
    if (!starts.empty()) {
      // Descriptors up to the set terminator (type 255).
      const std::size_t from = (std::size_t(starts.back()) + 16) * 2048;
      for (std::size_t b = 0; from + (b + 1) * 2048 <= image.size(); ++b) {
        image.replace((16 + b) * 2048, 2048, image.substr(from + b * 2048, 2048));
        if (static_cast<unsigned char>(image[from + b * 2048]) == 255) break;
      }
    }
    const fs::path out = folder / "last-session.iso";
    std::ofstream(out, std::ios::binary) << image;
    return out;
  }
  // Every file of an image's ISO 9660 tree (or Joliet tree, where the disc has one) as xorriso
  // extracts it.
  fs::path extractedFrom(const fs::path& image, const fs::path& into) {
    std::string out;
    EXPECT_EQ(runTool({"xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", into.string()}, &out), 0)
        << out;
    return into;
  }
  fs::path recorderDisc() {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey)
        .subKey("Recorder")
        .getString("discFile");
  }
  std::vector<std::string> recorded(const fs::path& folder) {
    return scsi::testing::exportAndCut(recorderDisc(), folder);
  }
  // Every file of the data track's ISO 9660 tree as xorriso extracts it.
  fs::path extracted(const fs::path& folder) {
    std::string out;
    EXPECT_EQ(runTool({"xorriso", "-osirrox", "on", "-indev", (folder / "track01.iso").string(), "-extract", "/",
                       (folder / "files").string()},
                      &out),
              0)
        << out;
    return folder / "files";
  }
  // Windows seen until one holding `match` was pressed, or `seconds` passed.
  std::vector<SeenWindow> seenUntilPressed(const std::string& match, int seconds) {
    std::vector<SeenWindow> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (SeenWindow& w : runner->takeSeen()) all.push_back(std::move(w));
      for (const SeenWindow& w : all)
        if (w.event == "pressing" && w.holds(match)) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return all;
  }

  CDispatchDriver doc;
};

std::string bytesOf(std::size_t size, unsigned seed) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = char((i * 131 + seed * 7919 + (i >> 7)) & 0xFF);
  return b;
}

// Pairs of names that shorten alike under 8.3, in several scripts and of 60 characters, in a
// folder and in two folders whose names shorten alike, one file already named as the first
// shortening would name another, and files of 0, 1, 2047, 2048 and 2049 bytes.
fs::path makeCollidingTree(const fs::path& root) {
  const std::vector<std::string> names = {
      "Stra\xC3\x9F"
      "e_191.html",
      "Stra\xC3\x9F"
      "e_14.html",
      "STRA\xC3\x9F"
      "E_1.HTM",
      "\xC3\xB1"
      "and\xC3\xBA_147.py",
      "\xC3\xB1"
      "and\xC3\xBA_252.py",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC_223.h",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC_118.h",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xD0\xBC\xD0\xB8\xD1\x80_1.txt",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xD0\xBC\xD0\xB8\xD1\x80_2.txt",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D_1."
      "txt",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D_2."
      "txt",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x8E\x89\xF0\x9F\x8E\xB5\xF0\x9F\x8C\x8D\xF0\x9F\x8D\x95\xF0\x9F\x9A\x80"
      "\xF0\x9F\x93\x80_a.txt",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x8E\x89\xF0\x9F\x8E\xB5\xF0\x9F\x8C\x8D\xF0\x9F\x8D\x95\xF0\x9F\x9A\x80"
      "\xF0\x9F\x93\x80_b.txt",
      "longname_collision_alpha_" + std::string(31, 'x') + ".txt",
      "longname_collision_beta__" + std::string(31, 'x') + ".txt",
  };
  const std::size_t sizes[] = {0, 1, 2047, 2048, 2049};
  unsigned seed = 1;
  const auto fill = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
      std::ofstream(folder / name, std::ios::binary) << bytesOf(sizes[seed % 5], seed);
      ++seed;
    }
  };
  fill(root);
  fill(root /
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82 "
       "\xCF\x86\xCE\xAC\xCE\xBA\xCE\xB5\xCE\xBB\xCE\xBF\xCF\x82 1");
  fill(root /
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82 "
       "\xCF\x86\xCE\xAC\xCE\xBA\xCE\xB5\xCE\xBB\xCE\xBF\xCF\x82 2");
  return root;
}

// ISO 9660 with MS-DOS 8.3 names, the new layout's file system: Add Items of the tree, "Change
// All" at the first rename box, and no other question; every file reaches the disc.
TEST_F(ShippedDefaultDisc, ATreeWhoseNamesShortenAlikeKeepsEveryFile) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path tree = makeCollidingTree(work / "tree");
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
  EXPECT_EQ(BusCall(fileSystems, "GetCurrentFileSystemType").text, "ISO9660");
  CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String("ISO9660")}));
  EXPECT_EQ(BusCall(current, "FileSystemType").integer, 0) << "MS-DOS 8.3 names";
  runner->expect({{"must be renamed to be compatible", "Change All"}});
  addTree(tree);
  recordWithoutErrors();

  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  std::string volume;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", (work / "disc" / "track01.iso").string()}, &volume), 0) << volume;
  EXPECT_NE(volume.find("NO Joliet present"), std::string::npos) << volume;
  const std::vector<std::string> source = contentSums(tree);
  ASSERT_EQ(source.size(), 3 * 15u);
  EXPECT_EQ(contentSums(extracted(work / "disc")), source);
}

// The files pycdlib finds in one tree of a disc image ("iso" under an ISO 9660 name convention, or
// "joliet"), each path (from the root, without ";1") with the md5 sum of its extent's bytes; every
// identifier that breaks the tree's rules (disc_names.py holds them, written from the file
// systems' terms) is a failure.
std::multimap<std::string, std::string> pycdlibFiles(const fs::path& image, const std::string& tree, int convention) {
  std::string out;
  EXPECT_EQ(runTool({"/usr/bin/python3", E2E_SHIPPED_SOURCE_DIR "/disc_names.py", image.string(), tree,
                     std::to_string(convention)},
                    &out),
            0)
      << out;
  std::multimap<std::string, std::string> files;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("F ", 0) == 0) {
      std::string path = line.substr(2 + 32 + 1);
      if (const std::size_t version = path.rfind(";1"); version != std::string::npos && version + 2 == path.size())
        path.resize(version);
      files.emplace(path, line.substr(2, 32));
    } else if (!line.empty()) {
      ADD_FAILURE() << tree << ": " << line;
    }
  }
  return files;
}

// The md5 sums of those files, sorted.
std::vector<std::string> pycdlibSums(const fs::path& image, const std::string& tree, int convention) {
  std::vector<std::string> sums;
  for (const auto& [path, sum] : pycdlibFiles(image, tree, convention)) sums.push_back(sum);
  std::sort(sums.begin(), sums.end());
  return sums;
}

// What the adds of a tree with links to folders show besides their questions: the links left out.
const ExpectedWindow kLinksLeftOut{"These links to folders were not added", "OK", 0};
const ExpectedWindow kUpdateAll{"Replace:", "Update directory with new or changed items", 1, {}, {}, {"Yes to All"}};

// A tree generated from a seed (name_tree.h: names that differ only in case, every character
// either file system forbids, "~n" and ";1" look-alikes, 8.3 look-alikes, long, deep, empty
// extensions, leading dots and dashes; links to the folder itself, above it, to a sibling, twice
// outside the tree, and into a loop; names of dots and blanks, NFC beside NFD, 64, 65 and 110
// characters alike up to the 64th) added with Add Items as each file system and answer meet it,
// the folder or its items, then recorded: xorriso's extraction and pycdlib (the ISO 9660 tree, or
// the Joliet tree of a Joliet disc) find every file once with its bytes (a folder outside the tree
// once, through one of its links), and every identifier keeps its file system's rules. Adding the
// tree a second time asks only about the folder the layout held before. A session recorded open,
// imported into a new layout and the tree added again with "Update directory" and "Yes to All"
// gives a last session holding every file once. E2E_NAME_TREE_SEED and E2E_NAME_TREE_FILES choose
// another tree (README.md).
TEST_F(ShippedDefaultDisc, EveryFileOfAGeneratedTreeReachesTheDiscOnce) {
  REQUIRE_TOOL(xorriso, "xorriso");
  std::string out;
  ASSERT_EQ(runTool({"/usr/bin/python3", "-c", "import pycdlib"}, &out), 0) << "pycdlib is not installed: " << out;
  const NameTreeSize size = NameTreeSize::fromEnvironment();
  SCOPED_TRACE("E2E_NAME_TREE_SEED=" + std::to_string(size.seed) + " E2E_NAME_TREE_FILES=" +
               std::to_string(size.files) + " E2E_NAME_TREE_DOT_ONLY=" + std::to_string(int(size.dotOnly)));
  const fs::path tree = work / "tree", outside = work / "outside";
  NameTree names(size.seed);
  ASSERT_EQ(names.make(tree, size.files), size.files);
  const int made = size.files + names.makeHard(tree, outside, size.dotOnly);
  const std::vector<std::string> source = joined(contentSums(tree), contentSums(outside));
  ASSERT_EQ(source.size(), std::size_t(made));
  // Chosen as the folder's items ("tree/*", which leaves out the names that begin with "."): the
  // files below those.
  std::vector<std::string> items = contentSums(outside);
  for (const auto& e : fs::directory_iterator(tree)) {
    if (e.path().filename().string()[0] == '.') continue;
    std::error_code ec;
    if (e.is_symlink(ec)) continue;
    if (e.is_regular_file(ec)) items.push_back(md5Of(e.path()));
    if (e.is_directory(ec)) items = joined(items, contentSums(e.path()));
  }
  std::sort(items.begin(), items.end());
  const std::vector<std::string> directoryNames = names.directoryNames(size.dotOnly);

  struct Run {
    const char* fileSystem;
    int convention;      // ISO 9660's names: 0 MS-DOS 8.3, 1 ISO 9660 8.3, 2 long names
    const char* answer;  // at every rename box ("Change All": at the first)
    bool again;          // the tree added a second time
    bool items;          // the folder's items chosen, not the folder
    bool imported;       // recorded open, imported and added again with Update
  };
  const Run runs[] = {
      {"ISO9660", 0, "Change All", true, false, false}, {"ISO9660", 1, "Change All", false, false, false},
      {"ISO9660", 2, "Change", false, false, false},    {"Joliet", 0, "Change All", true, false, false},
      {"Joliet", 0, "Change", false, false, false},     {"ISO9660", 0, "Change All", false, true, false},
      {"Joliet", 0, "Change All", false, true, false},  {"ISO9660", 0, "Change All", false, false, true},
      {"Joliet", 0, "Change All", false, false, true},
  };
  int n = 0;
  for (const Run& run : runs) {
    const std::string name = std::string(run.fileSystem) + " " + std::to_string(run.convention) + " " + run.answer +
                             (run.items ? " items" : "") + (run.imported ? " imported" : "");
    SCOPED_TRACE(name);
    const fs::path disc = work / ("disc" + std::to_string(++n));
    if (n > 1) {
      release();
      ASSERT_NO_FATAL_FAILURE(insertBlank("recorder" + std::to_string(n)));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, run.convention);
    const bool joliet = std::string(run.fileSystem) == "Joliet";
    if (run.imported) leaveDiscOpen(true);
    const bool all = std::string(run.answer) == "Change All";
    const ExpectedWindow rename{"must be renamed to be compatible", run.answer, all ? 1 : 0};
    runner->expect({rename, kLinksLeftOut});
    addTree(run.items ? tree / "*" : tree);
    EXPECT_TRUE(runner->waitSeen(kLinksLeftOut.match, std::chrono::seconds(10), "pressing"))
        << "the links to folders the tree holds are named";
    if (run.again) {
      runner->expect({{"Replace:", "Yes"}, rename, kLinksLeftOut});
      addTree(tree);
    }
    // Folders made in the layout by name (as Disc > Create Directory makes them), a file added
    // into each. A name whose correction meets a folder the layout holds is asked about and kept
    // out ("No"): the file then goes into the folder selected before.
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    runner->takeSeen();
    runner->expect({{rename.match, run.answer, 0}, {"Replace:", "No", 0}});
    CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
    std::vector<std::string> expected = run.items ? items : source;
    int folders = 0;
    for (const std::string& folder : directoryNames) {
      SCOPED_TRACE("Create Directory \"" + folder + "\"");
      const bool made = BusCall(view, "SetCurrentDir1", {WireValue::String("\\" + folder)}).integer;
      const std::vector<SeenWindow> asked = runner->takeSeen();
      EXPECT_TRUE(made || std::any_of(asked.begin(), asked.end(), [](const SeenWindow& w) {
                    return w.event == "pressing" && w.holds("Replace:");
                  }));
      const fs::path file = work / ("made" + std::to_string(n)) / ("in folder " + std::to_string(++folders) + ".txt");
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "Added into the folder made as \"" << folder << "\" on disc " << n << ".\n";
      addTree(file);
      expected.push_back(md5Of(file));
    }
    std::sort(expected.begin(), expected.end());
    BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
    recordWithoutErrors();
    // The first session's files, then (imported) the last session's.
    const auto judge = [&](const fs::path& image, const fs::path& into) {
      EXPECT_EQ(contentSums(extractedFrom(image, into)), expected) << "xorriso";
      if (joliet) {
        // The ISO 9660 tree beside the Joliet one holds only the notice file; its names are checked.
        pycdlibSums(image, "iso", 1);
        EXPECT_EQ(pycdlibSums(image, "joliet", 0), expected) << "pycdlib, Joliet";
      } else {
        EXPECT_EQ(pycdlibSums(image, "iso", run.convention), expected) << "pycdlib, ISO 9660";
      }
    };
    ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
    judge(disc / "track01.iso", disc / "files");
    if (run.imported) {
      release();
      ASSERT_NO_FATAL_FAILURE(start());
      useFileSystem(run.fileSystem, run.convention);
      importLastSession();
      runner->expect({kUpdateAll, {rename.match, run.answer, 0}, kLinksLeftOut});
      addTree(tree);
      for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
      const std::vector<SeenWindow> asked = runner->takeSeen();
      EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const SeenWindow& w) {
        return w.event == "pressing" && w.holds("Replace:");
      })) << "the imported folder is met and updated";
      recordWithoutErrors();
      const fs::path last = disc / "last";
      judge(lastSessionImage(last), last / "files");
    }
    if (HasFailure()) break;
  }
}

// Links to folders of the tree itself, added as the folder and as its items (the folder's list,
// everything chosen): each file reaches the disc once under its own folder's path (xorriso's
// extraction, pycdlib's reading); a link to the tree or above it, to a folder the add takes in
// where it lies, or to a folder another link brought in adds nothing, and the add names each.
TEST_F(ShippedDefaultDisc, LinksToFoldersOfTheTreeAddEachFileOnce) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree", outside = work / "elsewhere";
  const std::map<std::string, std::string> files = {
      {"MUSIC/SONG1.MP3", "first song"}, {"MUSIC/SONG2.MP3", "second song"}, {"MUSIC/LIVE/SONG3.MP3", "live"},
      {"DOCS/NOTE.TXT", "a note"},       {"TOP.TXT", "at the top"},
  };
  for (const auto& [path, text] : files) {
    fs::create_directories((tree / path).parent_path());
    std::ofstream(tree / path) << text << "\n";
  }
  fs::create_directories(outside / "DEEP");
  std::ofstream(outside / "FAR.TXT") << "far away\n";
  std::ofstream(outside / "DEEP" / "FARTHER.TXT") << "farther\n";
  fs::create_directory_symlink(".", tree / "DIRLOOP");
  fs::create_directory_symlink("..", tree / "DOCS" / "UP");
  fs::create_directory_symlink("../MUSIC/LIVE", tree / "DOCS" / "SIB");
  fs::create_directory_symlink("/", tree / "ROOT");
  fs::create_directory_symlink(outside, tree / "OUT");
  fs::create_directory_symlink(outside, tree / "DOCS" / "OUT2");

  struct Run {
    const char* what;
    fs::path chosen;
    std::string prefix;  // of every path on the disc
  } runs[] = {{"the folder", tree, "/TREE"}, {"its items", tree / "*", ""}};
  int n = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    if (n) {
      release();
      ASSERT_NO_FATAL_FAILURE(insertBlank("blank" + std::to_string(n)));
    }
    const fs::path disc = work / ("disc" + std::to_string(++n));
    ASSERT_NO_FATAL_FAILURE(start());
    runner->expect({{kLinksLeftOut.match, "OK"}});
    addTree(run.chosen);
    std::string report;
    for (const SeenWindow& w : runner->takeSeen())
      if (w.event == "pressing" && w.holds(kLinksLeftOut.match)) report = w.describe();
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    // Left out, each named: the tree itself, the folder above, the root, a folder taken in where
    // it lies, and the second link to the folder outside (whichever of the two came second).
    for (const fs::path& link : {tree / "DIRLOOP", tree / "DOCS" / "UP", tree / "ROOT", tree / "DOCS" / "SIB"})
      EXPECT_NE(report.find("\"" + link.string() + "\""), std::string::npos) << link << "\n" << report;
    EXPECT_NE(report.find("\"" + (tree / "OUT").string() + "\"") == std::string::npos,
              report.find("\"" + (tree / "DOCS" / "OUT2").string() + "\"") == std::string::npos)
        << report;
    recordWithoutErrors();
    ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
    const fs::path image = disc / "track01.iso";

    std::multimap<std::string, std::string> expected;
    for (const auto& [path, text] : files) expected.emplace(run.prefix + "/" + path, md5Of(tree / path));
    // The folder outside under the name of the link that brought it in.
    std::multimap<std::string, std::string> found = pycdlibFiles(image, "iso", 0);
    const std::string via = found.count(run.prefix + "/OUT/FAR.TXT") ? "/OUT" : "/DOCS/OUT2";
    expected.emplace(run.prefix + via + "/FAR.TXT", md5Of(outside / "FAR.TXT"));
    expected.emplace(run.prefix + via + "/DEEP/FARTHER.TXT", md5Of(outside / "DEEP" / "FARTHER.TXT"));
    EXPECT_EQ(found, expected) << "pycdlib";
    // xorriso's extraction: the same paths with the same bytes.
    const fs::path into = extractedFrom(image, disc / "files");
    std::multimap<std::string, std::string> extracted;
    for (const auto& e : fs::recursive_directory_iterator(into))
      if (e.is_regular_file()) extracted.emplace("/" + fs::relative(e.path(), into).string(), md5Of(e.path()));
    EXPECT_EQ(extracted, expected) << "xorriso";
  }
}

// A session recorded open holding names the disc numbers ("~n") and corrects, imported into a new
// layout (Disc > Import Session) and the same folder added again with "Update directory" and "Yes
// to All": the new last session holds each file once, with the bytes it has now (xorriso's
// extraction and pycdlib, on ISO 9660 of MS-DOS 8.3 names and on Joliet).
TEST_F(ShippedDefaultDisc, AnImportedSessionAddedAgainHoldsEachFileOnce) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  const std::string first64 = std::string(60, 'n') + "-64-";
  const std::vector<std::string> names = {
      "README.TXT",      "readme.txt",      "ReadMe.txt",      "Report 1996.doc", "Report 1997.doc",
      "Report 1998.doc", "a;b.txt",         "a:b.txt",         "a*b.txt",         "photos/one.jpg",
      "Photos/two.jpg",  first64 + "a.txt", first64 + "b.txt", "plain.txt",
  };
  unsigned seed = 1;
  for (const std::string& name : names) {
    fs::create_directories((tree / name).parent_path());
    std::ofstream(tree / name, std::ios::binary) << bytesOf(100 + seed * 37, seed);
    ++seed;
  }
  const std::vector<std::string> before = contentSums(tree);
  ASSERT_EQ(before.size(), names.size());

  struct Run {
    const char* fileSystem;
    const char* tree;  // pycdlib's
  } runs[] = {{"ISO9660", "iso"}, {"Joliet", "joliet"}};
  int n = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.fileSystem);
    if (n) {
      release();
      ASSERT_NO_FATAL_FAILURE(insertBlank("blank" + std::to_string(n)));
    }
    const fs::path disc = work / ("disc" + std::to_string(++n));
    // plain.txt changes between the sessions: the update takes its new bytes.
    std::ofstream(tree / "plain.txt") << "first session of run " << n << "\n";
    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, 0);
    leaveDiscOpen(true);
    runner->expect({{"must be renamed to be compatible", "Change All", 0}});
    addTree(tree);
    recordWithoutErrors();
    release();

    std::ofstream(tree / "plain.txt") << "second session of run " << n << ", longer than the first\n";
    const std::vector<std::string> now = contentSums(tree);
    ASSERT_NO_FATAL_FAILURE(start());
    useFileSystem(run.fileSystem, 0);
    importLastSession();
    runner->expect({kUpdateAll, {"must be renamed to be compatible", "Change All", 0}});
    addTree(tree);
    recordWithoutErrors();
    const fs::path image = lastSessionImage(disc);
    EXPECT_EQ(pycdlibSums(image, run.tree, 0), now) << "pycdlib";
    EXPECT_EQ(contentSums(extractedFrom(image, disc / "files")), now) << "xorriso";
  }
}

// A file deleted after it was added: the run warns, "Continue" leaves the file out, and the
// progress dialog ends saying that not all of the data was written, the file counted as skipped;
// the disc holds the other files.
TEST_F(ShippedDefaultDisc, AFileLeftOutIsNotCompletedWithoutErrors) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "KEPT");
  std::ofstream(tree / "KEPT" / "README.TXT") << "Stays.\n";
  std::ofstream(tree / "KEPT" / "FILLER.BIN", std::ios::binary) << bytesOf(700001, 3);
  std::ofstream(tree / "GONE.TXT") << "Deleted after it was added.\n";
  ASSERT_NO_FATAL_FAILURE(start());
  // No generation while the layout waits: one that ran before the file went would have read it,
  // and the disc's own generation is the one that meets the file gone.
  BusCall(doc, "StopOptimizerRestart");
  addTree(tree);
  fs::remove(tree / "GONE.TXT");
  runner->expect({{"Some source files have been moved or deleted", "Continue"}, kProgressOk});
  EXPECT_TRUE(createCd().integer);
  const std::string end = answered();
  EXPECT_NE(end.find("| Disc write completed. Not all of the data could be written. |"), std::string::npos) << end;
  EXPECT_EQ(end.find("Completed without errors"), std::string::npos) << end;
  // Tracks: 1 written of 1; files: 3, 2 written, 1 skipped.
  EXPECT_NE(end.find("| Files | 1 | 1 | - | 3 | 2 | 1 |"), std::string::npos) << end;
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  EXPECT_EQ(contentSums(extracted(work / "disc")), contentSums(tree));
}

// A Mode 2 (CD-ROM XA) layout recorded with the disc left open; the recorder gives the disc back.
// Put in again, a Mode 1 layout is refused with the disc's real mode; the Mode 2 layout adds a
// second volume to it.
TEST_F(ShippedDefaultDisc, ADiscRecordedOpenInMode2IsNamedByItsMode) {
  REQUIRE_TOOL(cdinfo, "cd-info");
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "FIRST.TXT") << "The first session.\n";
  std::ofstream(tree / "FILLER.BIN", std::ios::binary) << bytesOf(700001, 3);
  ASSERT_NO_FATAL_FAILURE(start());
  CDispatchDriver fileSystems = object(BusCall(doc, "GetFileSystems"));
  CDispatchDriver current = object(BusCall(fileSystems, "Item", {WireValue::String("ISO9660")}));
  const auto dataMode = [&](int mode) {
    BusCall(current, "DataMode", {WireValue::Int16(std::int16_t(mode))}, nullptr,
            platform::automation::DISPATCH_PROPERTYPUT);
  };
  dataMode(2);
  CDispatchDriver global = object(BusCall(doc, "GetGlobalPreferences"));
  CDispatchDriver prefs = object(BusCall(global, "GetDiscCreationPreferences"));
  BusCall(prefs, "WriteProtect", {WireValue::Boolean(false)}, nullptr, platform::automation::DISPATCH_PROPERTYPUT);
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(createCd().integer);
  EXPECT_NE(answered().find("Completed without errors"), std::string::npos);
  ASSERT_EQ(recorded(work / "first"), std::vector<std::string>{"data"});
  std::string info;
  ASSERT_EQ(
      runTool({cdinfo, "--no-header", "--no-analyze", "--cue-file", (work / "first" / "disc.cue").string()}, &info), 0)
      << info;
  EXPECT_NE(info.find("Disc mode is listed as: CD DATA (Mode 2)"), std::string::npos) << info;
  EXPECT_NE(info.find("  1: 00:02:00  000000 XA "), std::string::npos) << info;

  // A user puts the disc back (Retry at "no disc") for a Mode 1 layout, then gives up.
  const ExpectedWindow putBack{"There is no disc in the CD Recorder", "Retry"};
  dataMode(1);
  runner->expect({putBack,
                  {"has been recorded in Mode", "OK"},
                  {"Check Media", "Cancel"},
                  {"Are you sure you want to abort", "Yes"},
                  kProgressOk});
  EXPECT_FALSE(createCd().integer);
  std::vector<std::string> refusals;
  const std::vector<SeenWindow> seen = runner->takeSeen();
  for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
  for (const SeenWindow& w : seen)
    if (w.event == "shown" && w.holds("has been recorded in Mode")) refusals.push_back(w.describe());
  ASSERT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
  EXPECT_NE(refusals[0].find("The disc in the recorder has been recorded in Mode 2. The mode that has been selected "
                             "for the current layout is Mode 1."),
            std::string::npos)
      << refusals[0];

  // The Mode 2 layout again: the modes agree, the user is asked once whether to add a volume,
  // and a second one goes onto the disc.
  const std::string addVolume = "Would you like to add a new volume to it?";
  dataMode(2);
  runner->expect({putBack, {addVolume, "Yes", 0}, kProgressOk});
  EXPECT_TRUE(createCd().integer);
  const std::vector<SeenWindow> asked = runner->takeSeen();
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [&](const SeenWindow& w) { return w.event == "shown" && w.holds(addVolume); }),
            1);
  int runs = 0;
  for (const SeenWindow& w : asked)
    if (w.event == "pressing" && w.holds(kProgressOk.match)) {
      ++runs;
      EXPECT_TRUE(w.holds("Completed without errors")) << w.describe();
    }
  EXPECT_EQ(runs, 1);
  for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
  ASSERT_EQ(recorded(work / "second"), (std::vector<std::string>{"data", "data"}));
}

// The command line of the desktop's "Record to CD" entry that /REGSERVER wrote, for `file`.
std::vector<std::string> recordToCdCommand(const fs::path& file) {
  const char* data = std::getenv("XDG_DATA_HOME");
  const fs::path applications = fs::path(data ? data : "") / "applications";
  for (const auto& e : fs::directory_iterator(applications)) {
    std::ifstream in(e.path());
    std::string line, exec;
    bool record = false;
    while (std::getline(in, line)) {
      if (line == "Name=Record to CD") record = true;
      if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    if (!record) continue;
    std::vector<std::string> argv = platform::SplitCommandLine(exec);
    for (std::string& a : argv)
      if (a == "%f") a = file.string();
    return argv;
  }
  ADD_FAILURE() << "no \"Record to CD\" entry in " << applications;
  return {};
}

// A layout written into a disc image file, then the file opened as the desktop opens it: discforge
// records it onto the blank disc. A FIFO named as an image is refused with its message at once.
TEST_F(ShippedDefaultDisc, ADiscImageOpenedFromTheCommandLineIsRecorded) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "DOCS");
  std::ofstream(tree / "README.TXT") << "Recorded from the desktop.\n";
  std::ofstream(tree / "DOCS" / "ODD.BIN", std::ios::binary) << bytesOf(2049 * 5 + 3, 7);
  std::ofstream(tree / "DOCS" / "EMPTY.DAT");
  // On a local disk, whatever the test's home is on.
  const fs::path images = fs::path(DISCFORGE_BINARY_DIR) / "e2e_shipped_images";
  fs::create_directories(images);
  const fs::path image = images / "layout.cif";
  fs::remove(image);
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNone}).integer);
  answered();
  ASSERT_TRUE(fs::exists(image));
  release();

  const std::vector<std::string> command = recordToCdCommand(image);
  ASSERT_FALSE(command.empty());
  const ExpectedWindow mainWindow{"Halvane Discforge", "", 0};
  // A machine without a sound card is told so at every start.
  const ExpectedWindow noSound{"no sound output can be opened", "OK", 0};
  const ExpectedWindow splash{"Protected by copyright law", "", 0};
  runner->expect({noSound,
                  splash,
                  {"Since you have just installed", "No", 0},
                  {"Disc creation setup", "Create"},
                  kProgressOk,
                  mainWindow});
  {
    Started discforge(command);
    ASSERT_TRUE(discforge.running());
    const std::vector<SeenWindow> seen = seenUntilPressed(kProgressOk.match, 120);
    std::string end, all;
    for (const SeenWindow& w : seen) {
      all += w.event + " " + w.describe() + "\n";
      if (w.event == "pressing" && w.holds(kProgressOk.match)) end = w.describe();
    }
    EXPECT_NE(end.find("Completed without errors"), std::string::npos) << all;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
  }
  ASSERT_EQ(recorded(work / "disc"), std::vector<std::string>{"data"});
  const fs::path files = extracted(work / "disc");
  EXPECT_EQ(contentSums(files), contentSums(tree));

  // Refused at once: a FIFO that nothing ever writes to.
  const fs::path fifo = work / "pipe.cif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Refusal {
    fs::path file;
    std::string text;
  } refusals[] = {{fifo, "is not a valid Halvane CD Image file"}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.file);
    runner->expect({noSound, splash, {r.text, "OK"}, mainWindow});
    Started discforge(recordToCdCommand(r.file));
    const std::vector<SeenWindow> seen = seenUntilPressed(r.text, 60);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const SeenWindow& w) {
      return w.holds("\"" + r.file.string() + "\"");
    })) << "the message names the file";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
  }
  fs::remove_all(images);
}

// A disc image opened as the desktop opens it from a volume of its own: recorded from a local disk
// (a tmpfs, a ramfs), refused with its message from a network share (a folder mounted from
// "//server/share", as a share reads in the mount table), the recorder's disc left blank. discforge
// runs in a user and mount namespace of its own, where the volume is mounted.
TEST_F(ShippedDefaultDisc, ADiscImageIsRecordedFromALocalDiskOnly) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(unshare, "unshare");
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "no mount namespace of the test's own here: " << out;
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "README.TXT") << "Recorded from a volume of its own.\n";
  std::ofstream(tree / "ODD.BIN", std::ios::binary) << bytesOf(2049 * 3 + 5, 9);
  const fs::path image = work / "layout.cif";
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  runner->expect({kProgressOk});
  EXPECT_TRUE(BusCall(doc, "CreateImage", {WireValue::String(image.string()), kNone}).integer);
  answered();
  release();
  ASSERT_TRUE(fs::exists(image));

  const ExpectedWindow mainWindow{"Halvane Discforge", "", 0};
  const ExpectedWindow noSound{"no sound output can be opened", "OK", 0};
  const ExpectedWindow splash{"Protected by copyright law", "", 0};
  const ExpectedWindow firstStart{"Since you have just installed", "No", 0};
  const std::string refused = "cannot be recorded because it is not located on a local hard disk.";
  struct Volume {
    const char* type;
    const char* source;
    bool local;
  } volumes[] = {{"tmpfs", "tmpfs", true}, {"ramfs", "ramfs", true}, {"tmpfs", "//server/share", false}};
  int n = 0;
  for (const Volume& v : volumes) {
    SCOPED_TRACE(std::string(v.type) + " from " + v.source);
    const fs::path blank = work / ("blank" + std::to_string(++n) + ".disc");
    ASSERT_EQ(runTool({DISCFORGE_BINARY_DIR "/bin/discimg", "blank", blank.string()}, &out), 0) << out;
    ASSERT_TRUE(scsi::insertDisc("sim:Recorder", blank).isOk());
    const fs::path mounted = work / ("volume" + std::to_string(n));
    fs::create_directories(mounted);
    // Mounted as root of the namespace; discforge then runs as the test's own user in a user
    // namespace below it, as the session bus and the X server know it.
    const std::string mountThenRun =
        "mount -t \"$1\" \"$2\" \"$3\" && cp \"$4\" \"$3/\" && u=$5 g=$6 && shift 6 && "
        "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
    std::vector<std::string> command = {unshare, "-rm", "--", "/bin/sh", "-c", mountThenRun, "sh"};
    command.insert(command.end(), {v.type, v.source, mounted.string(), image.string()});
    command.insert(command.end(), {std::to_string(::getuid()), std::to_string(::getgid())});
    const fs::path opened = mounted / image.filename();
    for (const std::string& a : recordToCdCommand(opened)) command.push_back(a);
    if (v.local)
      runner->expect({noSound, splash, firstStart, {"Disc creation setup", "Create"}, kProgressOk, mainWindow});
    else
      runner->expect({noSound, splash, firstStart, {refused, "OK"}, mainWindow});
    {
      Started discforge(command);
      ASSERT_TRUE(discforge.running());
      const std::vector<SeenWindow> seen = seenUntilPressed(v.local ? kProgressOk.match : refused, 120);
      std::string end, all;
      for (const SeenWindow& w : seen) {
        all += w.event + " " + w.describe() + "\n";
        if (w.event == "pressing" && w.holds(v.local ? kProgressOk.match : refused)) end = w.describe();
      }
      if (v.local) {
        EXPECT_NE(end.find("Completed without errors"), std::string::npos) << all;
      } else {
        EXPECT_NE(end.find("The CD Image File \"" + opened.string() + "\" " + refused +
                           "  Please copy the file to your hard disk, then try again."),
                  std::string::npos)
            << all;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    }
    if (v.local) {
      ASSERT_EQ(recorded(work / ("disc" + std::to_string(n))), std::vector<std::string>{"data"});
      EXPECT_EQ(contentSums(extracted(work / ("disc" + std::to_string(n)))), contentSums(tree));
    } else {
      scsi::DiscFile disc;
      ASSERT_TRUE(scsi::DiscFile::open(blank, disc).isOk());
      EXPECT_TRUE(disc.description().sessions.empty()) << "the disc stays blank";
    }
  }
}

// A disc image that cannot be written says why, not only which file: onto a volume too small for
// it (a tmpfs of 1 MB) the message says the drive has no space left; into a folder that is gone,
// that the folder no longer exists. discforge runs for automation in a user and mount namespace of
// its own, where the small volume is mounted; nothing is left in either place.
TEST_F(ShippedDefaultDisc, AnImageThatCannotBeWrittenSaysWhy) {
  REQUIRE_TOOL(unshare, "unshare");
  std::string out;
  if (runTool({unshare, "-rm", "true"}, &out) != 0)
    GTEST_SKIP() << "no mount namespace of the test's own here: " << out;
  const fs::path tree = work / "tree";
  fs::create_directories(tree);
  std::ofstream(tree / "BIG.BIN", std::ios::binary) << bytesOf(3 << 20, 5);
  const fs::path small = work / "small", gone = work / "gone";
  fs::create_directories(small);
  const std::string mountThenRun =
      "mount -t tmpfs -o size=1M tmpfs \"$1\" && u=$2 g=$3 && shift 3 && "
      "exec unshare --map-user=\"$u\" --map-group=\"$g\" -- \"$@\"";
  Started discforge({unshare, "-rm", "--", "/bin/sh", "-c", mountThenRun, "sh", small.string(),
                     std::to_string(::getuid()), std::to_string(::getgid()), DISCFORGE_BINARY_DIR "/bin/discforge",
                     "-Automation"});
  ASSERT_TRUE(discforge.running());
  const QString name = QString::fromStdString(platform::automation::DBusNameFromProgId(kProgId));
  ASSERT_TRUE(ui::testing::waitUntil(
      [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name) || !discforge.running(); }));
  ASSERT_NO_FATAL_FAILURE(start());
  addTree(tree);
  struct Case {
    fs::path image;
    const char* why;
  } cases[] = {
      {small / "layout.cif", "The drive the disc image file is written to has no space left."},
      {gone / "layout.cif", "The folder the disc image file is written to no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const ExpectedWindow why{c.why, "OK", 0};
    runner->expect({why, {"the composition of the disc currently being created", "OK", 0}});
    EXPECT_FALSE(BusCall(doc, "CreateImage", {WireValue::String(c.image.string()), kNone}).integer);
    for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
    int said = 0;
    std::string all;
    for (const SeenWindow& w : runner->takeSeen()) {
      all += w.event + " " + w.describe() + "\n";
      if (w.event == "pressing" && w.holds(c.why)) said += w.holds("\"" + c.image.string() + "\"");
    }
    EXPECT_GE(said, 1) << all;
  }
  // The small volume as discforge sees it, through its process's root: no image, no part of one.
  std::error_code ec;
  const fs::path inside = fs::path("/proc") / std::to_string(discforge.pid()) / "root" / small.relative_path();
  EXPECT_TRUE(fs::is_empty(inside, ec)) << inside << " " << ec.message();
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(gone));
  release();
  EXPECT_NE(discforge.waitEnd(60), -1);
}

// vcdforge's View > Discforge shows discforge's window over the Video CD's layout: its Data Files
// tree names the disc by the layout's title, never by the layout's "\\".
TEST_F(ShippedDefaultDisc, VcdforgesDiscforgeViewShowsTheDiscByItsName) {
  const ExpectedWindow discforgeWindow{" - Halvane Discforge", "", 0};
  runner->expect({{"Reelforge Wizard", "Cancel"}, {"- Halvane Reelforge", "View > Discforge"}, discforgeWindow});
  Started vcdforge({DISCFORGE_BINARY_DIR "/bin/vcdforge"});
  ASSERT_TRUE(vcdforge.running());
  ASSERT_TRUE(runner->waitSeen(discforgeWindow.match, std::chrono::seconds(60), "shown"));
  ASSERT_TRUE(runner->waitSeen("Reelforge Wizard", std::chrono::seconds(60), "pressing"));
  for (const std::string& p : runner->takeProblems()) ADD_FAILURE() << p;
  std::vector<std::vector<std::string>> trees;
  for (const SeenWindow& w : runner->takeSeen())
    if (w.event == "shown" && w.holds(discforgeWindow.match)) trees = w.trees;
  // The folder tree holds the root alone (the file list beside it is empty).
  EXPECT_NE(std::find(trees.begin(), trees.end(), std::vector<std::string>{"Untitled"}), trees.end())
      << ::testing::PrintToString(trees);
}

}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_default"});
}
