// Every file of a folder reaches the disc once through discforge as it ships, whatever the folder
// holds: a tree generated from a seed (names of every kind, links to folders of the tree and
// beyond, names of dots and blanks, NFD, long names), links to folders of the tree itself, and a
// session imported and added again. discforge runs on an X server of the test's own, started by
// the session bus, its windows answered by the dialog runner; every disc is judged by xorriso and
// pycdlib on discimg's export.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/shipped/disc_scenario.h"
#include "e2e/shipped/name_tree.h"
#include "e2e/shipped/shipped_support.h"

namespace e2e::shipped {
namespace {

constexpr const char* kHomeVariable = "E2E_SHIPPED_TREE_HOME";

// A file of the two sessions: its size (0: not in the first session), seed and time in the first,
// then in the second.
struct Change {
  const char* name;
  std::size_t size;
  unsigned seed;
  std::int64_t time;
  std::size_t size2;
  unsigned seed2;
  std::int64_t time2;
};

class ShippedTreeDisc : public ShippedDiscTest {
 protected:
  ShippedTreeDisc() : ShippedDiscTest(kHomeVariable) {}
};

// Whether two sorted lists of sums are one; else the sums missing and those extra, each with the
// source file of that sum where `whose` knows it.
::testing::AssertionResult sameSums(const std::vector<std::string>& found, const std::vector<std::string>& expected,
                                    const std::map<std::string, std::string>& whose) {
  if (found == expected) return ::testing::AssertionSuccess();
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  auto out = ::testing::AssertionFailure();
  const auto name = [&](const std::string& sum) {
    const auto it = whose.find(sum);
    return sum + (it == whose.end() ? std::string() : " " + it->second);
  };
  for (const std::string& sum : missing) out << "\n  missing " << name(sum);
  for (const std::string& sum : extra) out << "\n  extra " << name(sum);
  return out;
}

// The two trees' sums as one sorted list.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// What the adds of a tree with links to folders show besides their questions: the links left out.
const ExpectedWindow kLinksLeftOut{"These links to folders were not added", "OK", 0};
const ExpectedWindow kUpdateAll{"Replace:", "Update directory with new or changed items", 1, {}, {}, {"Yes to All"}};
// Recording onto the disc left open: a new volume is added to it.
const ExpectedWindow kAddVolume{"Would you like to add a new volume to it?", "Yes", 0};

// A tree generated from a seed (name_tree.h: names that differ only in case, every character
// either file system forbids, "~n" and ";1" look-alikes, 8.3 look-alikes, long, deep, empty
// extensions, leading dots and dashes; links to the folder itself, above it, to a sibling, twice
// outside the tree, and into a loop; names of dots and blanks, NFC beside NFD, 64, 65 and 110
// characters alike up to the 64th) added with Add Items as each file system and answer meet it,
// the folder or its items, then recorded: xorriso's extraction and pycdlib (the ISO 9660 tree, or
// the Joliet tree of a Joliet disc) find every file once with its bytes (a folder outside the tree
// once, through one of its links), and every identifier keeps its file system's rules. Adding the
// tree a second time asks only about the folder the layout held before; folders made by name (as
// Create Directory makes them) hold the file added into each. A session recorded open, imported
// and the tree added again with Update: both readers read every file of the last session under
// the path they read it at in the first. E2E_NAME_TREE_SEED and
// E2E_NAME_TREE_FILES choose another tree (README.md).
TEST_F(ShippedTreeDisc, EveryFileOfAGeneratedTreeReachesTheDiscOnce) {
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
  // Each source file by its sum, to name what a disc lost or doubled.
  std::map<std::string, std::string> whose;
  for (const fs::path& root : {tree, outside}) {
    const std::vector<fs::path> files = filesBelow(root);
    const std::vector<std::string> sums = md5Sums(files);
    for (std::size_t i = 0; i < files.size() && i < sums.size(); ++i)
      whose.emplace(sums[i], fs::relative(files[i], work).string());
  }
  ASSERT_EQ(source.size(), std::size_t(made));
  // Chosen as the folder's items ("tree/*", whose "*" takes a name that begins with "." as any
  // other): the files below those.
  std::vector<std::string> items = contentSums(outside);
  for (const auto& e : fs::directory_iterator(tree)) {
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
    // out ("No"): the file then goes into the folder selected before, beside the files of other
    // folders kept out, so each file's name is valid and its own under every convention.
    e2e::failOnProblems(*runner);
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
      const fs::path file = work / ("made" + std::to_string(n)) / ("IN" + std::to_string(++folders) + ".TXT");
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "Added into the folder made as \"" << folder << "\" on disc " << n << ".\n";
      addTree(file);
      expected.push_back(md5Of(file));
      whose.emplace(expected.back(), "into the folder made as \"" + folder + "\"" + (made ? "" : " (not made)"));
    }
    std::sort(expected.begin(), expected.end());
    BusCall(view, "SetCurrentDir1", {WireValue::String("\\")});
    recordWithoutErrors();
    // The first session's files, then (imported) the last session's; what each reader read, path
    // by path.
    struct Read {
      std::multimap<std::string, std::string> extracted, listed;
    };
    const auto judge = [&](const fs::path& image, const fs::path& into) {
      Read read;
      const std::vector<fs::path> files = filesBelow(extractedFrom(image, into));
      const std::vector<std::string> sums = md5Sums(files);
      for (std::size_t i = 0; i < files.size() && i < sums.size(); ++i)
        read.extracted.emplace(fs::relative(files[i], into).string(), sums[i]);
      EXPECT_TRUE(sameSums(contentSums(files), expected, whose)) << "xorriso";
      // The ISO 9660 tree beside a Joliet one holds only the notice file; its names are checked.
      if (joliet) pycdlibSums(image, "iso", 1);
      read.listed = pycdlibFiles(image, joliet ? "joliet" : "iso", joliet ? 0 : run.convention);
      std::vector<std::string> listed;
      for (const auto& [path, sum] : read.listed) listed.push_back(sum);
      std::sort(listed.begin(), listed.end());
      EXPECT_TRUE(sameSums(listed, expected, whose)) << (joliet ? "pycdlib, Joliet" : "pycdlib, ISO 9660");
      return read;
    };
    ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
    const Read first = judge(disc / "track01.iso", disc / "files");
    if (run.imported) {
      release();
      ASSERT_NO_FATAL_FAILURE(start());
      useFileSystem(run.fileSystem, run.convention);
      importLastSession();
      runner->expect({kUpdateAll, {rename.match, run.answer, 0}, kLinksLeftOut});
      addTree(tree);
      e2e::failOnProblems(*runner);
      const std::vector<SeenWindow> asked = runner->takeSeen();
      EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const SeenWindow& w) {
        return w.event == "pressing" && w.holds("Replace:");
      })) << "the imported folder is met and updated";
      recordWithoutErrors({kAddVolume});
      const fs::path last = disc / "last";
      const Read again = judge(lastSessionImage(last), last / "files");
      // Nothing changed in the tree: every file is read under the same path in both sessions.
      EXPECT_EQ(again.extracted, first.extracted) << "xorriso, the paths of both sessions";
      EXPECT_EQ(again.listed, first.listed) << "pycdlib, the paths of both sessions";
    }
    if (HasFailure()) break;
  }
}

// Links to folders of the tree itself, added as the folder and as its items (the folder's list,
// everything chosen): each file reaches the disc once under its own folder's path (xorriso's
// extraction, pycdlib's reading); a link to the tree or above it, to a folder the add takes in
// where it lies, or to a folder another link brought in adds nothing, and the add names each.
TEST_F(ShippedTreeDisc, LinksToFoldersOfTheTreeAddEachFileOnce) {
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
    e2e::failOnProblems(*runner);
    // Left out, each named with where it leads and why: the tree itself, the folder above, the
    // root, a folder taken in where it lies, and the second of the two links to the folder
    // outside, whichever the walk met second.
    const auto named = [&](const fs::path& link, const fs::path& to, const std::string& why) {
      return report.find("\"" + link.string() + "\" leads to \"" + to.string() + "\", " + why) != std::string::npos;
    };
    const std::string holdsIt = "a folder that holds it.";
    EXPECT_TRUE(named(tree / "DIRLOOP", fs::canonical(tree), holdsIt)) << report;
    EXPECT_TRUE(named(tree / "DOCS" / "UP", fs::canonical(tree), holdsIt)) << report;
    EXPECT_TRUE(named(tree / "ROOT", "/", holdsIt)) << report;
    EXPECT_TRUE(named(tree / "DOCS" / "SIB", fs::canonical(tree / "MUSIC" / "LIVE"),
                      "added from \"" + (tree / "MUSIC" / "LIVE").string() + "\"."))
        << report;
    const fs::path out = tree / "OUT", out2 = tree / "DOCS" / "OUT2", far = fs::canonical(outside);
    const bool viaOut = named(out2, far, "added from \"" + out.string() + "\".");
    EXPECT_NE(viaOut, named(out, far, "added from \"" + out2.string() + "\".")) << report;
    const std::string via = viaOut ? "/OUT" : "/DOCS/OUT2";
    recordWithoutErrors();
    ASSERT_EQ(recorded(disc), std::vector<std::string>{"data"});
    const fs::path image = disc / "track01.iso";

    std::multimap<std::string, std::string> expected;
    for (const auto& [path, text] : files) expected.emplace(run.prefix + "/" + path, md5Of(tree / path));
    // The folder outside under the name of the link that brought it in.
    expected.emplace(run.prefix + via + "/FAR.TXT", md5Of(outside / "FAR.TXT"));
    expected.emplace(run.prefix + via + "/DEEP/FARTHER.TXT", md5Of(outside / "DEEP" / "FARTHER.TXT"));
    EXPECT_EQ(pycdlibFiles(image, "iso", 0), expected) << "pycdlib";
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
TEST_F(ShippedTreeDisc, AnImportedSessionAddedAgainHoldsEachFileOnce) {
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
    recordWithoutErrors({kAddVolume});
    const fs::path image = lastSessionImage(disc);
    EXPECT_EQ(pycdlibSums(image, run.tree, 0), now) << "pycdlib";
    EXPECT_EQ(contentSums(extractedFrom(image, disc / "files")), now) << "xorriso";
  }
}

// A session recorded with long names, continued in a layout set to MS-DOS 8.3: Import Session and
// the same folder added with "Update directory" and "Yes to All". The layout continues the
// session's names, so each source meets its file on the disc: every file once in the new session
// with the bytes it has now (xorriso's extraction and pycdlib, which also finds no folder
// identifier ending in '.'). Every time lies on an odd second, which the disc keeps in two-second
// steps.
TEST_F(ShippedTreeDisc, ASessionOfLongNamesContinuedInAnMsDosLayoutHoldsEachFileOnce) {
  REQUIRE_TOOL(xorriso, "xorriso");
  const fs::path tree = work / "tree";
  const std::vector<std::string> names = {
      "Report 1996.doc", "Report 1997.doc", "x .",         "Long Name File.text",       "a+b.txt",
      "readme.txt",      "plain.txt",       "dir./in.txt", "sub folder/inner file.txt",
  };
  // Whole seconds, each odd: 2026-01-01 10:00:01 UTC and on.
  std::time_t when = 1767261601;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    fs::create_directories((tree / name).parent_path());
    std::ofstream(tree / name, std::ios::binary) << bytes;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / name).c_str(), times, 0), 0) << name;
    when += 2;
  };
  unsigned seed = 1;
  for (const std::string& name : names) {
    ASSERT_NO_FATAL_FAILURE(write(name, bytesOf(100 + seed * 37, seed)));
    ++seed;
  }
  ASSERT_NO_FATAL_FAILURE(write("plain.txt", "the first session\n"));

  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 2);
  leaveDiscOpen(true);
  runner->expect({{"must be renamed to be compatible", "Change All", 0}});
  addTree(tree);
  recordWithoutErrors();
  release();

  ASSERT_NO_FATAL_FAILURE(write("plain.txt", "the second session, longer than the first\n"));
  const std::vector<std::string> now = contentSums(tree);
  ASSERT_EQ(now.size(), names.size());
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 0);
  importLastSession();
  runner->expect({kUpdateAll, {"must be renamed to be compatible", "Change All", 0}});
  addTree(tree);
  recordWithoutErrors({kAddVolume});
  const fs::path disc = work / "disc";
  const fs::path image = lastSessionImage(disc);
  EXPECT_EQ(pycdlibSums(image, "iso", 2), now) << "pycdlib";
  EXPECT_EQ(contentSums(extractedFrom(image, disc / "files")), now) << "xorriso";
}

// A session of ISO 9660 8.3 names recorded open; the folder then changes: a twin joins at
// another's size and second ("abcdefghijkl.txt" beside "abcdefghijkm.txt", which shorten alike),
// one file is rewritten at its size a second later, another grows. As a user continues the disc
// in the main window: Disc > Import Session..., Disc > Add Items... and the same folder chosen in
// Add Data Items with "Update directory" and "Yes to All", then File > Create CD from Layout....
// The last session holds each file once with its newest bytes (pycdlib and xorriso).
TEST_F(ShippedTreeDisc, AFolderAddedAgainThroughTheAddDataItemsDialogAfterImportSessionHoldsEachFileOnce) {
  REQUIRE_TOOL(xorriso, "xorriso");
  constexpr std::int64_t t0 = 1767261600;  // 2026-01-01 10:00:00 UTC, an even second
  const Change files[] = {
      {"abcdefghijkm.txt", 300, 1, t0, 300, 1, t0},
      {"abcdefghijkl.txt", 0, 0, 0, 300, 12, t0},  // joins with its twin's size and time
      {"plain.txt", 90, 8, t0 + 60, 90, 108, t0 + 61},
      {"grows.txt", 120, 5, t0 + 30, 170, 105, t0 + 40},
      {"same.txt", 110, 6, t0 + 30, 110, 6, t0 + 30},
  };
  // Where Add Data Items first lists folders: the user's home.
  const std::string folder = "continued";
  const fs::path tree = fs::path(std::getenv("HOME")) / folder;
  fs::remove_all(tree);
  const auto write = [&](const std::string& name, std::size_t size, unsigned seed, std::int64_t time) {
    fs::create_directories((tree / name).parent_path());
    std::ofstream(tree / name, std::ios::binary | std::ios::trunc) << bytesOf(size, seed);
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / name).c_str(), times, 0), 0) << name;
  };
  for (const Change& f : files)
    if (f.size) ASSERT_NO_FATAL_FAILURE(write(f.name, f.size, f.seed, f.time));
  const ExpectedWindow rename{"must be renamed to be compatible", "Change All", 0};
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 1);
  leaveDiscOpen(true);
  runner->expect({rename});
  addTree(tree);
  recordWithoutErrors();
  release();

  for (const Change& f : files) ASSERT_NO_FATAL_FAILURE(write(f.name, f.size2, f.seed2, f.time2));
  const std::vector<std::string> now = contentSums(tree);
  ASSERT_EQ(now.size(), std::size(files));
  ASSERT_NO_FATAL_FAILURE(start());
  useFileSystem("ISO9660", 1);
  e2e::failOnProblems(*runner);
  runner->takeSeen();
  runner->expect({{" - Halvane Discforge",
                   "Disc > Import Session...",
                   1,
                   {},
                   {},
                   {"Disc > Add Items...", "File > Create CD from Layout..."}},
                  {"Select Session to import", "Import"},
                  {"Add Data Items", "Add Now", 1, {{"", folder}}, {}, {"Done"}},
                  {"Adding files to the CD Layout", "", 0},
                  kUpdateAll,
                  rename,
                  {"Disc creation setup - ", "Create"},
                  kAddVolume,
                  kProgressOk});
  BusCall(doc, "ShowWindow", {WireValue::Boolean(true)});
  ASSERT_TRUE(runner->waitSeen(kProgressOk.match, std::chrono::seconds(300), "pressing"));
  EXPECT_NE(answered().find("Completed without errors"), std::string::npos);

  const fs::path disc = work / "disc";
  const fs::path image = lastSessionImage(disc);
  std::map<std::string, std::string> whose;
  for (const Change& f : files) whose[md5Of(tree / f.name)] = f.name;
  EXPECT_TRUE(sameSums(pycdlibSums(image, "iso", 1), now, whose)) << "pycdlib";
  EXPECT_TRUE(sameSums(contentSums(extractedFrom(image, disc / "files")), now, whose)) << "xorriso";
}

// The extent (sector) of each file of a disc image's tree (pycdlib), by the path pycdlibFiles gives.
std::map<std::string, std::uint32_t> extentsOf(const fs::path& image, const std::string& tree,
                                               const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {
      "/usr/bin/python3", "-c",
      "import sys, pycdlib\n"
      "iso = pycdlib.PyCdlib()\n"
      "iso.open(sys.argv[1])\n"
      "joliet = sys.argv[2] == 'joliet'\n"
      "for path in sys.argv[3:]:\n"
      "    for p in ([path] if joliet else [path + ';1', path]):\n"
      "        try:\n"
      "            rec = iso.get_record(**{('joliet_path' if joliet else 'iso_path'): p})\n"
      "        except Exception:\n"
      "            continue\n"
      "        print(rec.extent_location(), path)\n"
      "        break\n",
      image.string(), tree};
  argv.insert(argv.end(), paths.begin(), paths.end());
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << out;
  std::map<std::string, std::uint32_t> extents;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t blank = line.find(' '); blank != std::string::npos)
      extents[line.substr(blank + 1)] = std::uint32_t(std::stoul(line.substr(0, blank)));
  return extents;
}

// Every ordered pair of ISO 9660's three name conventions and Joliet, one discforge for each: a
// session recorded open under the first, Disc > Import Session into a new layout of the second
// and the same folder added with "Update directory" and "Yes to All". The folder holds names that
// shorten alike (twins), long, dotted and case-twin names and a file of 1975; between the sessions
// files change in size, in bytes at the same size and time (a case twin, which no convention
// names apart from its twin), and a second later, and a
// twin joins at another's size and time ("abcdefghijkl.txt" beside "abcdefghijkm.txt",
// "readme.txt" beside "README.TXT"). The last session holds each file once with its newest bytes
// (pycdlib and xorriso), and a file the folder still holds unchanged is not written again: its
// extent lies in the first session. A Joliet layout refuses a disc of ISO 9660 sessions with
// message 1396: a Joliet session cannot follow them.
TEST_F(ShippedTreeDisc, EveryConventionContinuedUnderEveryOtherHoldsEachFileOnceWithItsNewestBytes) {
  REQUIRE_TOOL(xorriso, "xorriso");
  constexpr std::int64_t t0 = 1767261600;  // 2026-01-01 10:00:00 UTC, an even second
  constexpr std::int64_t t1975 = 170000000;
  const Change files[] = {
      {"abcdefghijkm.txt", 300, 1, t0, 300, 1, t0},
      {"abcdefghijkl.txt", 0, 0, 0, 300, 12, t0},                // joins with its twin's size and time
      {"twinfile one.dat", 200, 2, t0 + 10, 200, 102, t0 + 11},  // a second later
      {"twinfile two.dat", 200, 3, t0 + 10, 200, 3, t0 + 10},
      {"Case.dat", 140, 14, t0 + 90, 140, 114, t0 + 90},  // new bytes, the same size and time
      {"case.dat", 140, 15, t0 + 90, 140, 15, t0 + 90},
      {"Long Name File.text", 150, 4, t0 + 20, 170, 104, t0 + 40},
      {"x.y.z.txt", 120, 5, t0 + 30, 120, 105, t0 + 31},  // a second later
      {"my-file.txt", 110, 6, t0 + 30, 110, 6, t0 + 30},
      {"README.TXT", 130, 7, t0 + 50, 130, 7, t0 + 50},
      {"readme.txt", 0, 0, 0, 130, 13, t0 + 50},
      {"plain.txt", 90, 8, t0 + 60, 90, 108, t0 + 61},
      {"dir.name/inner.txt", 80, 9, t0 + 70, 80, 9, t0 + 70},
      {"sub folder/inner file.txt", 70, 10, t0 + 80, 75, 110, t0 + 82},
      {"old1975.txt", 60, 11, t1975, 60, 11, t1975},
  };
  // Unchanged, and no twin of another name: met by name, so not written again.
  const std::vector<std::string> keptWhereTheyAre = {"my-file.txt", "dir.name/inner.txt", "old1975.txt"};
  const fs::path tree = work / "tree";
  const auto write = [&](const std::string& name, std::size_t size, unsigned seed, std::int64_t time) {
    fs::create_directories((tree / name).parent_path());
    std::ofstream(tree / name, std::ios::binary | std::ios::trunc) << bytesOf(size, seed);
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree / name).c_str(), times, 0), 0) << name;
  };

  struct Kind {
    const char* fileSystem;
    int convention;
    const char* name;
  };
  const Kind kinds[] = {{"ISO9660", 0, "MS-DOS 8.3"},
                        {"ISO9660", 1, "ISO 9660 8.3"},
                        {"ISO9660", 2, "long names"},
                        {"Joliet", 0, "Joliet"}};
  // Names of a wider convention hold those of a narrower: ISO 9660 8.3, MS-DOS 8.3, long names.
  const auto width = [](int convention) { return convention == 1 ? 0 : convention == 0 ? 1 : 2; };
  const ExpectedWindow rename{"must be renamed to be compatible", "Change All", 0};
  int n = 0;
  for (const Kind& first : kinds) {
    for (const Kind& second : kinds) {
      const std::string pair = std::string(first.name) + " continued under " + second.name;
      SCOPED_TRACE(pair);
      if (n++) {
        release();
        ASSERT_NO_FATAL_FAILURE(insertBlank("pair" + std::to_string(n)));
      }
      fs::remove_all(tree);
      for (const Change& f : files)
        if (f.size) ASSERT_NO_FATAL_FAILURE(write(f.name, f.size, f.seed, f.time));
      ASSERT_NO_FATAL_FAILURE(start());
      useFileSystem(first.fileSystem, first.convention);
      leaveDiscOpen(true);
      runner->expect({rename});
      addTree(tree);
      recordWithoutErrors();

      for (const Change& f : files) ASSERT_NO_FATAL_FAILURE(write(f.name, f.size2, f.seed2, f.time2));
      const std::vector<std::string> now = contentSums(tree);
      runner->expect({e2e::kNoDiscWizardNow});
      BusCall(doc, "NewLayout", {WireValue::Boolean(true)});
      useFileSystem(second.fileSystem, second.convention);
      const bool firstJoliet = std::string(first.fileSystem) == "Joliet";
      const bool secondJoliet = std::string(second.fileSystem) == "Joliet";
      if (secondJoliet && !firstJoliet) {
        // The disc's ISO 9660 session is not taken in: the message says why.
        CDispatchDriver view = object(BusCall(doc, "GetDataObject"));
        runner->expect(
            {{"Select Session to import", "Import"},
             {"It is not possible to write a \"Joliet\" session on a disc containing a \"ISO9660\" session", "OK"}});
        BusCall(view, "ImportMultisessionLayout");
        const std::vector<SeenWindow> seen = seenUntilPressed("It is not possible to write", 20);
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [](const SeenWindow& w) { return w.holds("It is not possible to write"); }));
        for (const SeenWindow& w : seen) EXPECT_FALSE(w.holds("recognizable file system")) << w.describe();
        e2e::failOnProblems(*runner);
        continue;
      }
      importLastSession();
      runner->expect({kUpdateAll, rename});
      addTree(tree);
      recordWithoutErrors({kAddVolume});

      // A Joliet disc is continued in Joliet: the layout takes the disc's file system.
      const std::string readTree = firstJoliet || secondJoliet ? "joliet" : "iso";
      const int convention = width(first.convention) > width(second.convention) ? first.convention : second.convention;
      const fs::path disc = work / ("disc" + std::to_string(n));
      const fs::path image = lastSessionImage(disc);
      const std::multimap<std::string, std::string> listed = pycdlibFiles(image, readTree, convention);
      std::vector<std::string> sums;
      for (const auto& [path, sum] : listed) sums.push_back(sum);
      std::sort(sums.begin(), sums.end());
      std::map<std::string, std::string> whose;
      for (const Change& f : files) whose[md5Of(tree / f.name)] = f.name;
      EXPECT_TRUE(sameSums(sums, now, whose)) << "pycdlib";
      EXPECT_TRUE(sameSums(contentSums(extractedFrom(image, disc / "files")), now, whose)) << "xorriso";

      // Files kept as they were lie where the first session wrote them.
      scsi::DiscFile recorded;
      ASSERT_TRUE(scsi::DiscFile::open(recorderDisc(), recorded).isOk());
      ASSERT_FALSE(recorded.description().tracks.empty());
      const std::uint32_t lastStart = recorded.description().tracks.back().start;
      std::vector<std::string> paths;
      for (const std::string& name : keptWhereTheyAre) {
        const std::string sum = md5Of(tree / name);
        for (const auto& [path, s] : listed)
          if (s == sum) paths.push_back(path);
      }
      EXPECT_EQ(paths.size(), keptWhereTheyAre.size());
      for (const auto& [path, extent] : extentsOf(image, readTree, paths))
        EXPECT_LT(extent, lastStart) << path << " was written again";
    }
  }
}
}  // namespace
}  // namespace e2e::shipped

int main(int argc, char** argv) {
  return e2e::shipped::ShippedMain(argc, argv, {e2e::shipped::kHomeVariable, "e2e_tree"});
}
