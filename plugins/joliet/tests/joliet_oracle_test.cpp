// Joliet images judged by outside readers: isoinfo, isovfy, pycdlib and xorriso. The generator
// writes the file-system area; the file data that the tracks stream when the disc is written is
// laid in here at each file's block, as the recorder would.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "joliet_disc.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/tests/generation_fixture.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::joliet;
using fsgen::testing::makeJolietDisc;
using fsgen::testing::SourceLayout;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::writeFile;

namespace {

// Layout paths (UTF-8) and sizes: long names, blanks, lower case, characters beyond ASCII, a
// name without extension, an empty file, several blocks, nested directories.
const std::map<std::string, std::size_t> kFiles = {
    {"\\Annual Report 1996.doc", 3000},
    {"\\README", 129},
    {"\\empty file.txt", 0},
    {"\\A rather long file name that takes up to sixty four chars.text", 70000},
    {"\\Photos 96\\Beach at sunset (edited).jpeg", 20000},
    {"\\Photos 96\\caf\xC3\xA9 \xE2\x82\xAC menu.txt", 2048},
    {"\\Photos 96\\Nested Folder\\x<y> & z.dat", 4097},
    {"\\lower case dir\\UPPER.TXT", 1},
    // Characters beyond U+FFFF: two units each on the disc, so these stay two names.
    {"\\\xF0\x9F\x98\x80.txt", 100},
    {"\\\xF0\x9F\x8E\x89.txt", 200},
};

class JolietOracle : public platform::testing::HomeFixture {
 protected:
  // Generates the layout in Mode 1 with the files' data at their blocks.
  std::filesystem::path build(SourceLayout& layout) {
    for (const auto& [path, size] : kFiles) layout.file(path, size);
    std::unique_ptr<JolietFileSys> fs;
    const auto bytes = makeJolietDisc(layout, {kMode1, 2048, 0, "Joliet Test"}, &fs);
    const auto out = layout.folder() / "disc.iso";
    writeFile(out, bytes);
    return out;
  }
};

// The Joliet path of a layout path: '/' for '\', ".;1" or ";1" after the name as written.
std::string jolietPath(const std::string& layoutPath) {
  std::string p = layoutPath;
  for (char& c : p)
    if (c == '\\') c = '/';
  const std::string name = p.substr(p.rfind('/') + 1);
  return p + (name.find('.') == std::string::npos ? ".;1" : ";1");
}

}  // namespace

TEST_F(JolietOracle, IsoinfoSeesBothHierarchies) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  SourceLayout layout;
  const auto iso = build(layout);

  std::string out;
  ASSERT_EQ(runTool({isoinfo, "-d", "-i", iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("Joliet with UCS level 3 found"), std::string::npos) << out;
  EXPECT_NE(out.find("Volume id: JOLIETTEST"), std::string::npos) << out;
  // The escape-sequence field is zero after "%/E": a blank there draws a warning.
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;

  ASSERT_EQ(runTool({isoinfo, "-J", "-l", "-i", iso.string()}, &out), 0) << out;
  for (const char* name : {"Annual Report 1996.doc", "A rather long file name that takes up to sixty four chars.text",
                           "Beach at sunset (edited).jpeg", "x<y> & z.dat", "Directory listing of /Photos 96/",
                           "Directory listing of /Photos 96/Nested Folder/", "Directory listing of /lower case dir/",
                           "UPPER.TXT", "empty file.txt"})
    EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;

  // Without Joliet only the notice file shows, with the size of its text, which says so.
  const std::string notice =
      "Please Note: This disc was recorded using the Microsoft Joliet File System.  Systems that read Joliet "
      "discs (Linux, macOS, Windows 95 and later) show its files; systems without Joliet support see only "
      "this file.";
  ASSERT_EQ(runTool({isoinfo, "-i", iso.string(), "-x", "/README.TXT"}, &out), 0) << out;
  EXPECT_EQ(out, notice);
  ASSERT_EQ(runTool({isoinfo, "-l", "-i", iso.string()}, &out), 0) << out;
  int entries = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("Directory listing", 0) == 0) continue;
    const bool dot = line.find("]  . ") != std::string::npos || line.find("]  .. ") != std::string::npos;
    if (dot) continue;
    ++entries;
    EXPECT_NE(line.find(" " + std::to_string(notice.size()) + " "), std::string::npos) << line;
    EXPECT_NE(line.find("README.TXT"), std::string::npos) << line;
  }
  EXPECT_EQ(entries, 1) << out;
}

TEST_F(JolietOracle, IsovfyFindsNothing) {
  REQUIRE_TOOL(isovfy, "isovfy");
  SourceLayout layout;
  const auto iso = build(layout);
  std::string out;
  EXPECT_EQ(runTool({isovfy, iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("No errors found"), std::string::npos) << out;
}

TEST_F(JolietOracle, PycdlibFindsEveryFileByItsJolietPath) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  SourceLayout layout;
  const auto iso = build(layout);
  // The script prints one line per path: the path and the bytes it read, in hex of a digest.
  std::string script =
      "import sys, hashlib, io, pycdlib\n"
      "p = pycdlib.PyCdlib()\n"
      "p.open(sys.argv[1])\n"
      "assert p.has_joliet(), 'no joliet'\n"
      "for path in sys.argv[2:]:\n"
      "    b = io.BytesIO()\n"
      "    p.get_file_from_iso_fp(b, joliet_path=path)\n"
      "    print(path, hashlib.sha256(b.getvalue()).hexdigest())\n";
  std::vector<std::string> argv = {python, "-c", script, iso.string()};
  for (const auto& [path, size] : kFiles) argv.push_back(jolietPath(path));
  std::string out;
  ASSERT_EQ(runTool(argv, &out), 0) << out;
  for (const auto& [path, size] : kFiles) {
    std::string digest;
    ASSERT_EQ(runTool({"/usr/bin/sha256sum", layout.sourceOf(path).string()}, &digest), 0);
    EXPECT_NE(out.find(jolietPath(path) + " " + digest.substr(0, 64)), std::string::npos) << path << "\n" << out;
  }
}

// A date of the user's choice dates the files and folders of the Joliet tree. The descriptors and
// the notice tree (the generator's own root and README.TXT) keep the time of writing.
TEST_F(JolietOracle, PycdlibReadsTheChosenDateOnEveryJolietRecord) {
  REQUIRE_TOOL(python, "/usr/bin/python3");
  SourceLayout layout;
  for (const auto& [path, size] : kFiles) layout.file(path, size);
  std::tm chosen{};
  chosen.tm_year = 124;
  chosen.tm_mon = 1;
  chosen.tm_mday = 29;
  chosen.tm_hour = 12;
  chosen.tm_min = 34;
  chosen.tm_sec = 56;
  chosen.tm_isdst = -1;
  const std::time_t date = std::mktime(&chosen);
  const std::time_t before = std::time(nullptr);
  const auto iso = layout.folder() / "dated.iso";
  writeFile(iso, makeJolietDisc(layout, {kMode1, 2048, 0, "Dated", date}));
  const std::time_t after = std::time(nullptr);
  // One line per date: what it belongs to, then year, month, day, hour, minute, second.
  const std::string script =
      "import sys, pycdlib\n"
      "p = pycdlib.PyCdlib()\n"
      "p.open(sys.argv[1])\n"
      "def rec(kind, r):\n"
      "    d = r.date\n"
      "    print(kind, d.years_since_1900 + 1900, d.month, d.day_of_month, d.hour, d.minute, d.second)\n"
      "def vd(kind, d):\n"
      "    print(kind, d.year, d.month, d.dayofmonth, d.hour, d.minute, d.second)\n"
      "vd('pvd', p.pvd.volume_creation_date)\n"
      "vd('pvd', p.pvd.volume_modification_date)\n"
      "vd('svd', p.joliet_vd.volume_creation_date)\n"
      "vd('svd', p.joliet_vd.volume_modification_date)\n"
      "for top, dirs, files in p.walk(joliet_path='/'):\n"
      "    rec('joliet', p.get_record(joliet_path=top))\n"
      "    for f in files:\n"
      "        rec('joliet', p.get_record(joliet_path=(top.rstrip('/') + '/' + f)))\n"
      "for top, dirs, files in p.walk(iso_path='/'):\n"
      "    rec('notice', p.get_record(iso_path=top))\n"
      "    for f in files:\n"
      "        rec('notice', p.get_record(iso_path='/' + f))\n";
  std::string out;
  ASSERT_EQ(runTool({python, "-c", script, iso.string()}, &out), 0) << out;
  std::istringstream lines(out);
  std::string kind;
  std::map<std::string, int> seen;
  std::tm t{};
  while (lines >> kind >> t.tm_year >> t.tm_mon >> t.tm_mday >> t.tm_hour >> t.tm_min >> t.tm_sec) {
    ++seen[kind];
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    if (kind == "joliet") {
      EXPECT_EQ(at, date) << out;
    } else {
      EXPECT_GE(at, before) << kind << "\n" << out;
      EXPECT_LE(at, after) << kind << "\n" << out;
    }
  }
  EXPECT_EQ(seen["pvd"], 2);
  EXPECT_EQ(seen["svd"], 2);
  EXPECT_EQ(seen["notice"], 2);                       // the root and README.TXT
  EXPECT_EQ(seen["joliet"], int(kFiles.size()) + 4);  // the files, the root and three folders
}

TEST_F(JolietOracle, XorrisoExtractsEveryFileByteIdentical) {
  REQUIRE_TOOL(xorriso, "xorriso");
  SourceLayout layout;
  const auto iso = build(layout);
  const auto outDir = layout.folder() / "extracted";
  std::string out;
  ASSERT_EQ(
      runTool({xorriso, "-osirrox", "on", "-joliet", "on", "-indev", iso.string(), "-extract", "/", outDir.string()},
              &out),
      0)
      << out;
  for (const auto& [path, size] : kFiles) {
    std::string rel = path.substr(1);
    for (char& c : rel)
      if (c == '\\') c = '/';
    const auto got = outDir / rel;
    ASSERT_TRUE(std::filesystem::exists(got)) << got << "\n" << out;
    EXPECT_EQ(readFile(got), readFile(layout.sourceOf(path))) << path;
  }
}

// Directories of many blocks and path tables of several blocks: what pass 1 sizes is what the
// writer lays out, record by record.
TEST_F(JolietOracle, LargeDirectoriesAndPathTables) {
  REQUIRE_TOOL(isovfy, "isovfy");
  REQUIRE_TOOL(xorriso, "xorriso");
  SourceLayout layout;
  std::vector<std::string> paths;
  for (int f = 0; f < 150; ++f)
    paths.push_back("\\Many Files\\file number " + std::to_string(f) + " with a long name of its own.txt");
  for (int d = 0; d < 120; ++d) paths.push_back("\\Folder with a long name number " + std::to_string(d) + "\\f.txt");
  for (std::size_t i = 0; i < paths.size(); ++i) layout.file(paths[i], (i * 37) % 3000);
  std::unique_ptr<JolietFileSys> fs;
  const auto bytes = makeJolietDisc(layout, {kMode1, 2048, 0, "BIG"}, &fs);
  EXPECT_GT(fs->exactPathTableSize(), 2 * 2048u);
  EXPECT_GT(layout.db.GetTheNode("\\Many Files")->GetSize(), 4 * 2048);
  const auto iso = layout.folder() / "disc.iso";
  writeFile(iso, bytes);

  std::string out;
  EXPECT_EQ(runTool({isovfy, iso.string()}, &out), 0) << out;
  EXPECT_NE(out.find("No errors found"), std::string::npos) << out;
  // pycdlib checks the Joliet path table against the directories while it opens the image.
  EXPECT_EQ(runTool({"/usr/bin/python3", "-c",
                     "import sys, pycdlib\np = pycdlib.PyCdlib()\np.open(sys.argv[1])\n"
                     "print(len(list(p.walk(joliet_path='/'))))",
                     iso.string()},
                    &out),
            0)
      << out;
  EXPECT_EQ(out, "122\n");  // the root, "Many Files" and 120 folders
  const auto outDir = layout.folder() / "extracted";
  ASSERT_EQ(
      runTool({xorriso, "-osirrox", "on", "-joliet", "on", "-indev", iso.string(), "-extract", "/", outDir.string()},
              &out),
      0)
      << out;
  for (const std::string& path : paths) {
    std::string rel = path.substr(1);
    for (char& c : rel)
      if (c == '\\') c = '/';
    EXPECT_EQ(readFile(outDir / rel), readFile(layout.sourceOf(path))) << path;
  }
}
