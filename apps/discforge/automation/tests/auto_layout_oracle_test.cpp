// Layouts filled through the data view object, generated with the ISO 9660 plug-in and judged by
// isoinfo: what AddItems2 takes from a source tree, and where the priority families put files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "apps/discforge/dataview/tests/image_oracle.h"
#include "layout_fixture.h"

namespace {

using namespace discforge;
using namespace discforge::automation;
using namespace discforge::automation::testing;
namespace fs = std::filesystem;
using discforge::dataview::testing::LayoutFiles;
using platform::testing::runTool;

// The first extent of each file of an isoinfo listing, by layout path.
std::map<std::string, long> extents(const std::string& listing) {
  std::map<std::string, long> out;
  std::istringstream in(listing);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("Directory listing of ", 0) == 0) {
      current = line.substr(21);
      continue;
    }
    const std::size_t open = line.find('['), close = line.find(']');
    if (line.empty() || line[0] == 'd' || open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(close + 1);
    name.erase(0, name.find_first_not_of(' '));
    if (const std::size_t semi = name.rfind(";1"); semi != std::string::npos) name.erase(semi);
    out[current + name] = std::stol(line.substr(open + 1));
  }
  return out;
}

class AutoLayoutOracleTest : public AutoLayoutTest {
 protected:
  // dir/: A.TXT, b.txt, Mixed.TXT, a FIFO and a 3 GiB file that match *.TXT, Sub/C.TXT and
  // Sub/Deeper/d.bin.
  fs::path buildTree() {
    const fs::path root = dir / "tree" / "dir";
    makeFile(root / "A.TXT", 3000);
    makeFile(root / "b.txt", 10);
    makeFile(root / "Mixed.TXT", 5000);
    makeFile(root / "Sub" / "C.TXT", 70000);
    makeFile(root / "Sub" / "Deeper" / "d.bin", 1);
    EXPECT_EQ(::mkfifo((root / "fifo.TXT").c_str(), 0600), 0);
    const int fd = ::open((root / "big.TXT").c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, 3LL << 30), 0);  // sparse
    ::close(fd);
    return root;
  }
  std::set<std::string> layoutPaths() {
    LayoutFiles files;
    std::set<std::string> dirs;
    if (db()) dataview::testing::collect(db()->GetRootNode(), "", files, dirs);
    std::set<std::string> out(dirs);
    for (const auto& [path, facts] : files) out.insert(path);
    return out;
  }
  std::string isoListing(const fs::path& iso) {
    std::string listing;
    EXPECT_EQ(runTool({platform::testing::findTool("isoinfo"), "-l", "-i", iso.string()}, &listing), 0) << listing;
    return listing;
  }
};

TEST_F(AutoLayoutOracleTest, AddItems2TakesWhatThePatternMatchesAndTheImageHoldsTheTree) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(find, "find");
  const fs::path tree = buildTree();
  const std::string source = tree.string();
  struct Case {
    std::string source;
    bool subfolders;
    std::int32_t added;
    std::set<std::string> paths;
  };
  // The pattern is matched as the file names are spelled (source paths keep their case); the
  // FIFO and the file the layout cannot hold are left out without a question.
  const Case cases[] = {
      {source + "/*.TXT", false, 2, {"/A.TXT", "/MIXED.TXT"}},
      {source + "/*", false, 3, {"/A.TXT", "/B.TXT", "/MIXED.TXT"}},
      {source + "/*",
       true,
       7,
       {"/A.TXT", "/B.TXT", "/MIXED.TXT", "/SUB", "/SUB/C.TXT", "/SUB/DEEPER", "/SUB/DEEPER/D.BIN"}},
      {source + "/*.txt", false, 1, {"/B.TXT"}},
      {source + "/nothing*", false, 0, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
    EXPECT_EQ(addItems(c.source, c.subfolders), c.added) << c.source;
    EXPECT_EQ(layoutPaths(), c.paths) << c.source;
    EXPECT_TRUE(boxes.shown().empty()) << c.source;
    if (FNode* a = fileAt("\\A.TXT")) {
      std::string kept;
      EXPECT_EQ(a->GetSourcePath(kept), source + "/A.TXT");
    }
    call(*auto_, "RemoveDirectory", {Variant::Bstr("\\")});
  }

  // The folder itself with its subfolders: the whole tree; the 3 GiB file is refused by the view
  // with its message, the FIFO skipped.
  ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
  EXPECT_EQ(addItems(source, true), 8);  // DIR, SUB, DEEPER and five files
  const fs::path iso = dataview::testing::generateImage(*app, *doc, db(), dir.path());
  ASSERT_FALSE(iso.empty());
  std::set<std::string> listedDirs;
  const LayoutFiles listed = dataview::testing::parseListing(isoListing(iso), listedDirs);
  // find's regular files below 2 GiB, named as the disc's rules name them.
  std::string found;
  ASSERT_EQ(runTool({platform::testing::findTool("find"), source, "-type", "f", "-size", "-2G", "-printf", "%P %s\\n"},
                    &found),
            0);
  std::istringstream in(found);
  LayoutFiles expected;
  for (std::string name, size; in >> name >> size;) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    expected["/DIR/" + name] = {std::stoi(size), ""};
  }
  EXPECT_EQ(expected.size(), 5u);
  ASSERT_EQ(listed.size(), expected.size());
  for (const auto& [path, facts] : expected) {
    auto it = listed.find(path);
    ASSERT_NE(it, listed.end()) << path;
    EXPECT_EQ(it->second.first, facts.first) << path;
  }
  EXPECT_EQ(listedDirs, (std::set<std::string>{"/DIR", "/DIR/SUB", "/DIR/SUB/DEEPER"}));
}

TEST_F(AutoLayoutOracleTest, FilesOfTheFirstFamilyComeFirstOnTheDisc) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  const fs::path src = dir / "src";
  for (const char* name : {"a.dat", "b.dat", "y.dat", "z.dat"}) makeFile(src / name, 5000);
  ASSERT_TRUE(call(*auto_, "SetCurrentDir1", {Variant::Bstr("\\")}).boolVal());
  ASSERT_EQ(addItems((src / "*.dat").string(), false), 4);
  Ref<CAutoObject> all = priorities();
  Ref<CAutoObject> first = object(call(*all, "Add", {Variant::Bstr("First"), Variant::I4(1)}));
  Ref<CAutoObject> later = object(call(*all, "Add", {Variant::Bstr("Later"), Variant::I4(2)}));
  ASSERT_TRUE(first && later);
  // Names late in the alphabet go first, early ones later.
  for (const char* name : {"\\Y.DAT", "\\Z.DAT"}) put(*file(name), "FilePriority", Variant::Dispatch(first));
  put(*file("\\A.DAT"), "FilePriority", Variant::Dispatch(later));
  EXPECT_EQ(call(*first, "GetFileCount").i4(), 2);
  EXPECT_EQ(call(*first, "GetFileAt", {Variant::I4(2)}).dispatch(), nullptr);
  const std::string firstFile = call(*object(call(*first, "GetFileAt", {Variant::I4(0)})), "FileName").bstr();
  EXPECT_TRUE(firstFile == "\\Y.DAT" || firstFile == "\\Z.DAT") << firstFile;

  const fs::path iso = dataview::testing::generateImage(*app, *doc, db(), dir.path());
  ASSERT_FALSE(iso.empty());
  const std::map<std::string, long> at = extents(isoListing(iso));
  ASSERT_EQ(at.size(), 4u);
  const long y = at.at("/Y.DAT"), z = at.at("/Z.DAT"), a = at.at("/A.DAT"), b = at.at("/B.DAT");
  EXPECT_LT(std::max(y, z), std::min(a, b));
}

}  // namespace
