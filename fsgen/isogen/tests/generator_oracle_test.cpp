// Whole images made by the generator from source trees that the tests build, judged by outside
// readers: isoinfo (descriptor, listing with sizes and extents), isovfy, xorriso (extraction,
// compared byte for byte with the sources) and pycdlib (every file found). Mode 2 images are read
// through their 2048 data bytes per block, and their subheaders are checked where they belong.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/iterators.h"
#include "fsgen/isogen/iso_file_sys.h"
#include "fsgen/isogen/name_rules.h"
#include "fsgen/isogen/tools/flat_image.h"
#include "fsgen/isogen/xa_subheader.h"
#include "generation_fixture.h"
#include "platform/core/testing/test_env.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGeneration;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;
using fsgen::testing::TestOwner;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;

namespace {

constexpr int kManyFiles = 180;  // "MANY": 48-byte records, 42 to a block: 5 blocks

// The layout a user would compose from awkward sources: names the generator corrects, nested
// directories to the deepest level allowed, empty files, files of exactly one block and one byte
// more, and a directory whose directory file spans several blocks.
void buildTree(SourceLayout& layout, IsoFileSys& fs) {
  const auto add = [&](const std::string& dir, const std::string& sourceName, std::size_t size) {
    std::string name = sourceName;
    fs.MakeFileNameValid(name);
    layout.file(dir + "\\" + name, fsgen::testing::patternBytes(size, static_cast<std::uint32_t>(size * 31 + name.size())),
                sourceName);
  };
  std::string folder = "Some Folder";
  fs.MakeDirNameValid(folder);
  const std::string odd = "\\" + folder;
  add(odd, "my report (final).txt", 3000);
  add(odd, "data-2023.csv", 777);
  add("", "README", 12);
  add("", "EMPTY.TXT", 0);
  add("", "ONE.BIN", 2048);
  add("", "ONEPLUS.BIN", 2049);
  add("\\SUB", "EMPTY2", 0);
  add("\\SUB", "BIG.DAT", 100000);
  std::string deep;
  for (int level = 1; level <= 7; ++level) deep += "\\L" + std::to_string(level);
  add(deep, "DEEP.TXT", 4097);
  for (int i = 0; i < kManyFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
    add("\\MANY", name, static_cast<std::size_t>(i * 37 % 3000));
  }
}

struct Generated {
  std::unique_ptr<SourceLayout> layout;
  std::unique_ptr<IsoFileSys> fs;
  std::filesystem::path image;  // the complete image
};

Generated generate(DataMode mode) {
  Generated g;
  g.layout = std::make_unique<SourceLayout>();
  g.layout->db.SetCompFunction(CompareIsoNames);
  g.fs = std::make_unique<IsoFileSys>(&g.layout->db, nullptr, true, 18);
  g.fs->container().SetDataMode(mode);
  layoutdb::Database::SetGlobalDataMode(mode);
  g.fs->SetFileSysType(kFSysIso9660);
  g.fs->SetVolumeLabelA("Oracle test");
  buildTree(*g.layout, *g.fs);

  RecordingDisc disc;
  ScriptedQuestions questions;
  TestOwner owner(g.layout->folder() / "fsys.img");
  engine::CVbt worker(&owner);
  EXPECT_EQ(runGeneration(worker, *g.fs, disc, questions), 0u);
  EXPECT_TRUE(questions.asked().empty());
  g.image = g.layout->folder() / (mode == kMode1 ? "disc.iso" : "disc.img");
  const platform::Result r = writeFlatImage(*g.fs, g.image);
  EXPECT_TRUE(r.isOk()) << r.message();
  return g;
}

// The 2048 data bytes of every 2056-byte block.
std::filesystem::path stripSubheaders(const std::filesystem::path& from) {
  const auto in = readFile(from);
  std::vector<std::uint8_t> out;
  for (std::size_t b = 0; b + kMode2ImageBlock <= in.size(); b += kMode2ImageBlock)
    out.insert(out.end(), in.begin() + long(b + 8), in.begin() + long(b + kMode2ImageBlock));
  auto to = from;
  to.replace_extension(".iso");
  writeFile(to, out);
  return to;
}

std::string run(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(runTool(argv, &out), 0) << out;
  return out;
}

// Layout files: ISO path ("/MANY/FILE0001.DAT") -> node facts and source.
struct Expected {
  std::int64_t size;
  std::uint32_t extent;
  std::filesystem::path source;
};
std::map<std::string, Expected> expectedFiles(SourceLayout& layout) {
  std::map<std::string, Expected> out;
  BFAllIterator it(layout.db.GetRootNode());
  AllNode* node = nullptr;
  while (it.GetNext(node)) {
    if (!node || node->GetType() != 'F') continue;
    auto* f = static_cast<FNode*>(node);
    std::string path, source;
    f->GetCompletePathInLayout(path);
    f->GetSourcePath(source);
    std::replace(path.begin(), path.end(), '\\', '/');
    out["/" + path] = {f->GetSize(), static_cast<std::uint32_t>(f->GetLBN()), source};
  }
  return out;
}

// isoinfo -l: path ("/MANY/FILE0001.DAT", version and a trailing '.' dropped) -> size, extent.
std::map<std::string, std::pair<std::int64_t, std::uint32_t>> listing(const std::string& text) {
  std::map<std::string, std::pair<std::int64_t, std::uint32_t>> out;
  const std::regex dirLine(R"(^Directory listing of (/.*)$)");
  const std::regex entry(R"(^-\S{9}\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s+(\S+)\s*$)");
  std::istringstream in(text);
  std::string line, dir;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, dirLine)) dir = m[1];
    else if (std::regex_match(line, m, entry)) {
      std::string name = m[3].str();
      name = name.substr(0, name.find(';'));
      if (!name.empty() && name.back() == '.') name.pop_back();
      out[dir + name] = {std::stoll(m[1]), static_cast<std::uint32_t>(std::stoul(m[2]))};
    }
  }
  return out;
}

std::string withoutTrailingDot(std::string p) {
  if (!p.empty() && p.back() == '.') p.pop_back();
  return p;
}

// Every outside reader on one plain ISO 9660 image of `g`. isovfy takes the 14-byte CD-XA field
// of a Mode 2 image's records for a Rock Ridge area and says "BAD SUSP" for each record, as it
// does on images that genisoimage -XA makes; only those lines are allowed in that case.
void judge(Generated& g, const std::filesystem::path& iso, bool xaRecords) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(isovfy, "isovfy");
  REQUIRE_TOOL(xorriso, "xorriso");
  const auto expected = expectedFiles(*g.layout);
  ASSERT_EQ(expected.size(), std::size_t(kManyFiles + 9));

  const std::string d = run({isoinfo, "-d", "-i", iso.string()});
  EXPECT_NE(d.find("Volume id: ORACLETEST\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Logical block size is: 2048\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Volume size is: " + std::to_string(g.fs->sessionEndBlock()) + "\n"), std::string::npos) << d;

  const auto listed = listing(run({isoinfo, "-l", "-i", iso.string()}));
  EXPECT_EQ(listed.size(), expected.size());
  for (const auto& [path, e] : expected) {
    auto it = listed.find(withoutTrailingDot(path));
    ASSERT_NE(it, listed.end()) << path;
    EXPECT_EQ(it->second.first, e.size) << path;
    EXPECT_EQ(it->second.second, e.extent) << path;
  }

  const std::string v = run({isovfy, iso.string()});
  std::istringstream lines(v);
  std::string line;
  while (std::getline(lines, line)) {
    static const std::regex xaField(R"(^\s*[0-9a-f]+:\s+\d+\s+[0-9a-f]+\s+\d+ .*RRlen=14 \[\*\*BAD SUSP 0 0\]$)");
    const bool fine = line.rfind("Root at extent", 0) == 0 || line == "[0 0]" || line == "No errors found" ||
                      line.empty() || (xaRecords && std::regex_match(line, xaField));
    EXPECT_TRUE(fine) << "isovfy: " << line;
  }
  // (It counts those lines as errors, so it gives no summary for such an image.)
  if (!xaRecords) {
    EXPECT_NE(v.find("No errors found"), std::string::npos) << v;
  }

  TempDir out;
  run({xorriso, "-indev", iso.string(), "-osirrox", "on", "-extract", "/", (out.path() / "x").string()});
  for (const auto& [path, e] : expected) {
    const auto extracted = out.path() / ("x" + withoutTrailingDot(path));
    ASSERT_TRUE(std::filesystem::exists(extracted)) << path;
    EXPECT_EQ(readFile(extracted), readFile(e.source)) << path;
  }

  const std::string script =
      "import pycdlib, sys\n"
      "iso = pycdlib.PyCdlib()\n"
      "iso.open(sys.argv[1])\n"
      "for path, dirs, files in iso.walk(iso_path='/'):\n"
      "    for f in files:\n"
      "        p = path.rstrip('/') + '/' + f\n"
      "        print(p.split(';')[0].rstrip('.'), iso.get_record(iso_path=p).get_data_length())\n"
      "iso.close()\n";
  const std::string py = run({"/usr/bin/python3", "-c", script, iso.string()});
  std::set<std::string> found;
  std::istringstream pl(py);
  std::string p;
  std::int64_t size = 0;
  while (pl >> p >> size) {
    found.insert(p);
    auto it = expected.find(p);
    if (it == expected.end()) it = expected.find(p + ".");
    ASSERT_NE(it, expected.end()) << p;
    EXPECT_EQ(size, it->second.size) << p;
  }
  EXPECT_EQ(found.size(), expected.size()) << py;
}

class GeneratorOracle : public platform::testing::HomeFixture {};

}  // namespace

TEST_F(GeneratorOracle, Mode1ImageReadsBackWhole) {
  Generated g = generate(kMode1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  // The MANY directory spans several blocks.
  EXPECT_GT(g.layout->db.GetTheNode("\\MANY")->GetSize(), 4 * 2048);
  judge(g, g.image, false);
}

TEST_F(GeneratorOracle, Mode2ImageReadsBackThroughItsDataBytes) {
  Generated g = generate(kMode2Form1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const auto raw = readFile(g.image);
  ASSERT_EQ(raw.size(), std::size_t(g.fs->sessionEndBlock()) * kMode2ImageBlock);
  const auto submodeAt = [&](std::uint32_t block) {
    const std::uint8_t* s = raw.data() + std::size_t(block) * kMode2ImageBlock;
    EXPECT_EQ(s[2], s[6]) << block;  // both halves agree
    return s[2];
  };
  EXPECT_EQ(submodeAt(16), kSubmodeDescriptor);
  EXPECT_EQ(submodeAt(17), kSubmodeEndOfFile);
  EXPECT_EQ(submodeAt(18), kSubmodeEndOfFile);  // the type L table: one block
  EXPECT_EQ(submodeAt(19), kSubmodeEndOfFile);  // the type M table
  // Every block of a directory file but its last is 0x08.
  const std::uint32_t dirArea = 20;
  DNode* many = g.layout->db.GetTheNode("\\MANY");
  const std::uint32_t first = dirArea + static_cast<std::uint32_t>(many->GetLBN());
  const std::uint32_t blocks = (static_cast<std::uint32_t>(many->GetSize()) + 2047) / 2048;
  ASSERT_GT(blocks, 3u);
  for (std::uint32_t b = 0; b < blocks; ++b)
    EXPECT_EQ(submodeAt(first + b), b + 1 == blocks ? kSubmodeEndOfFile : kSubmodeData) << b;
  judge(g, stripSubheaders(g.image), true);
}

TEST_F(GeneratorOracle, AChangedSourceNeverGivesAShortImage) {
  Generated g = generate(kMode1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const auto before = readFile(g.image);
  const auto source = g.layout->sourceOf("\\ONE.BIN");
  for (std::size_t size : {std::size_t(100), std::size_t(5000)}) {
    writeFile(source, std::vector<std::uint8_t>(size, 9));
    const platform::Result r = writeFlatImage(*g.fs, g.image);
    EXPECT_FALSE(r.isOk());
    EXPECT_NE(r.message().find(source.string()), std::string::npos) << r.message();
    EXPECT_EQ(readFile(g.image), before);  // the complete image stays as it was
  }
  std::filesystem::remove(source);
  EXPECT_FALSE(writeFlatImage(*g.fs, g.image).isOk());
  EXPECT_EQ(readFile(g.image), before);
}
