// Whole images made by the generator from source trees that the tests build, judged by outside
// readers: isoinfo (descriptor, listing with sizes and extents), isovfy, xorriso (extraction,
// compared byte for byte with the sources) and pycdlib (every file found). Mode 2 images are read
// through their 2048 data bytes per block, and their subheaders are checked where they belong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "model/database/iterators.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/generation_worker.h"
#include "model/engine/sesn_descriptor.h"
#include "platform/core/testing/checked_run.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/tools/flat_image.h"
#include "plugins/isogen/xa_subheader.h"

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
using platform::testing::ZoneGuard;

namespace {

constexpr int kManyFiles = 180;  // "MANY": 48-byte records, 42 to a block: 5 blocks

// The layout a user would compose from awkward sources: names the generator corrects, nested
// directories to the deepest level allowed, empty files, files of exactly one block and one byte
// more, and a directory whose directory file spans several blocks.
void buildTree(SourceLayout& layout, IsoFileSys& fs) {
  const auto add = [&](const std::string& dir, const std::string& sourceName, std::size_t size) {
    std::string name = sourceName;
    fs.MakeFileNameValid(name);
    layout.file(dir + "\\" + name,
                fsgen::testing::patternBytes(size, static_cast<std::uint32_t>(size * 31 + name.size())), sourceName);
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
    std::string number = std::to_string(i);
    number.insert(0, 4 - number.size(), '0');
    add("\\MANY", "FILE" + number + ".DAT", static_cast<std::size_t>(i * 37 % 3000));
  }
}

struct Generated {
  std::unique_ptr<SourceLayout> layout;
  std::unique_ptr<IsoFileSys> fs;
  std::filesystem::path image;  // the complete image
};

Generated prepare(DataMode mode) {
  Generated g;
  g.layout = std::make_unique<SourceLayout>();
  g.layout->db.SetCompFunction(CompareIsoNames);
  g.fs = std::make_unique<IsoFileSys>(&g.layout->db, nullptr, true, 18);
  g.fs->container().SetDataMode(mode);
  layoutdb::Database::SetGlobalDataMode(mode);
  g.fs->SetFileSysType(kFSysIso9660);
  g.fs->SetVolumeLabelA("Oracle test");
  buildTree(*g.layout, *g.fs);
  return g;
}

// The generated file-system image, with no question asked; `first` runs on the prepared layout.
Generated generateFileSystem(DataMode mode, const std::function<void(Generated&)>& first = {}) {
  Generated g = prepare(mode);
  if (first) first(g);
  RecordingDisc disc;
  ScriptedQuestions questions;
  TestOwner owner(g.layout->folder() / "fsys.img");
  engine::CVbt worker(&owner);
  EXPECT_EQ(runGeneration(worker, *g.fs, disc, questions), 0u);
  EXPECT_TRUE(questions.asked().empty());
  g.image = g.layout->folder() / (mode == kMode1 ? "disc.iso" : "disc.img");
  return g;
}

// The generated file-system image and the files put together into one plain image file.
Generated generate(DataMode mode) {
  Generated g = generateFileSystem(mode);
  const platform::Result r = writeFlatImage(*g.fs, g.image);
  EXPECT_TRUE(r.isOk()) << r.message();
  return g;
}

// The main frame's side of the hand-over: tracks queued on the worker, added on this thread.
class QueuedWindow : public engine::MainWindowLink {
 public:
  bool PostAddTrack(engine::DataMode mode, std::unique_ptr<engine::tagTRACK_N_RESOURCE>& record) override {
    std::scoped_lock g(lock);
    queued.emplace_back(mode, std::move(record));
    return true;
  }
  std::mutex lock;
  std::vector<std::pair<engine::DataMode, std::unique_ptr<engine::tagTRACK_N_RESOURCE>>> queued;
};

// The disc model's view of the worker, as the program adapts it.
class WorkerLink : public engine::GenerationWorker {
 public:
  explicit WorkerLink(engine::CVbt& vbt) : vbt_(vbt) {}
  void SetDisc(engine::DiscDescriptor* disc) override { vbt_.SetDisc(disc); }
  bool TracksReady() const override { return vbt_.TracksReady(); }
  void StopThread() override { vbt_.StopThread(); }
  void EnableGeneration(bool enable) override { vbt_.EnableGeneration(enable); }

 private:
  engine::CVbt& vbt_;
};

// The path a disc takes into a disc image: generation into the layout's disc model, the tracks
// handed over to its first session, every track written into a ".cif" by its file-system data
// source. `beforeWrite` runs between the generation and the write (to change sources).
struct CifRun {
  Generated g;
  std::filesystem::path cif;
  bool written = false;
};
CifRun generateIntoCif(DataMode mode, const std::function<void(Generated&)>& beforeWrite = {}) {
  CifRun run{prepare(mode), {}, false};
  Generated& g = run.g;
  ScriptedQuestions questions;
  TestOwner owner(g.layout->folder() / "fsys.img");
  engine::CVbt worker(&owner);
  engine::DiscDescriptor disc;  // the layout's disc; the worker hands it the tracks
  EXPECT_EQ(disc.AddSession(), 1);
  disc.SetDiscType(engine::kDiscData);
  QueuedWindow window;
  disc.SetMainWindow(&window);
  EXPECT_EQ(runGeneration(worker, *g.fs, disc, questions), 0u);
  EXPECT_TRUE(questions.asked().empty());
  for (auto& [m, record] : window.queued) EXPECT_EQ(disc.OnAddTrack(m, std::move(record)), 1);
  disc.SetMainWindow(nullptr);
  engine::SesnDescriptor* session = disc.GetFirstSession();
  EXPECT_TRUE(session && session->GetTrackCount() == 1);
  if (!session || session->GetTrackCount() != 1) return run;
  engine::FileSysDataResource::SetSharedDatabase(&g.layout->db);
  if (beforeWrite) beforeWrite(g);

  run.cif = g.layout->folder() / "disc.cif";
  engine::CDiscImageFile cif(run.cif.string());
  EXPECT_TRUE(cif.OpenForWrite());
  EXPECT_TRUE(cif.WriteHeader(disc));
  run.written = session->GetTrack(0)->WriteToImage(&cif, nullptr, nullptr) == engine::kDelivered;
  if (run.written) {
    EXPECT_TRUE(cif.Close(true));
  } else {
    cif.Close(false);  // nothing replaces the target
  }
  return run;
}

// The data of the image's first track as the recorder would get it: each run of data with the
// padding that follows it.
std::vector<std::uint8_t> firstTrackData(const std::filesystem::path& cifPath) {
  engine::CDiscImageFile cif(cifPath.string());
  EXPECT_TRUE(cif.OpenForRead());
  engine::DiscDescriptor back;
  EXPECT_TRUE(cif.ReadDisc(back));
  const engine::ImageTrackEntry* entry = cif.GetEntry(0);
  EXPECT_NE(entry, nullptr);
  if (!entry) return {};
  const auto raw = readFile(cifPath);
  std::vector<std::uint8_t> out;
  for (const engine::FormTransition& run : entry->records) {
    out.insert(out.end(), raw.begin() + run.start, raw.begin() + run.end);
    out.resize(out.size() + (run.padTo - run.end), 0);
  }
  return out;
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

using platform::testing::runChecked;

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
// An entry reads "----------   0    0    0   2049 Dec 25 2022 [     23 00]  C.DAT;1".
std::map<std::string, std::pair<std::int64_t, std::uint32_t>> listing(const std::string& text) {
  std::map<std::string, std::pair<std::int64_t, std::uint32_t>> out;
  const std::string dirPrefix = "Directory listing of ";
  std::istringstream in(text);
  std::string line, dir;
  while (std::getline(in, line)) {
    if (line.rfind(dirPrefix, 0) == 0) {
      dir = line.substr(dirPrefix.size());
      continue;
    }
    if (line.empty() || line[0] != '-') continue;
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream head(line.substr(0, open)), bracket(line.substr(open + 1, close - open - 1));
    std::string perms, links, uid, gid, month, day, year, name;
    std::int64_t size = 0;
    std::uint32_t extent = 0;
    head >> perms >> links >> uid >> gid >> size >> month >> day >> year;
    bracket >> extent;
    std::istringstream(line.substr(close + 1)) >> name;
    name = name.substr(0, name.find(';'));
    if (!name.empty() && name.back() == '.') name.pop_back();
    out[dir + name] = {size, extent};
  }
  return out;
}

// isovfy's report on a record with a CD-XA field: "14:  48    14     2048 *.   RRlen=14 [**BAD SUSP 0 0]".
bool isXaFieldReport(const std::string& line) {
  const std::string tail = "RRlen=14 [**BAD SUSP 0 0]";
  const auto colon = line.find(':');
  return colon != std::string::npos && colon > 0 && line.find_first_not_of("0123456789abcdef") == colon &&
         line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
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

  const std::string d = runChecked({isoinfo, "-d", "-i", iso.string()});
  EXPECT_NE(d.find("Volume id: ORACLETEST\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Logical block size is: 2048\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Volume size is: " + std::to_string(g.fs->sessionEndBlock()) + "\n"), std::string::npos) << d;

  const auto listed = listing(runChecked({isoinfo, "-l", "-i", iso.string()}));
  EXPECT_EQ(listed.size(), expected.size());
  for (const auto& [path, e] : expected) {
    auto it = listed.find(withoutTrailingDot(path));
    ASSERT_NE(it, listed.end()) << path;
    EXPECT_EQ(it->second.first, e.size) << path;
    EXPECT_EQ(it->second.second, e.extent) << path;
  }

  const std::string v = runChecked({isovfy, iso.string()});
  std::istringstream lines(v);
  std::string line;
  while (std::getline(lines, line)) {
    const bool fine = line.rfind("Root at extent", 0) == 0 || line == "[0 0]" || line == "No errors found" ||
                      line.empty() || (xaRecords && isXaFieldReport(line));
    EXPECT_TRUE(fine) << "isovfy: " << line;
  }
  // (It counts those lines as errors, so it gives no summary for such an image.)
  if (!xaRecords) {
    EXPECT_NE(v.find("No errors found"), std::string::npos) << v;
  }

  TempDir out;
  runChecked({xorriso, "-indev", iso.string(), "-osirrox", "on", "-extract", "/", (out.path() / "x").string()});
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
  const std::string py = runChecked({"/usr/bin/python3", "-c", script, iso.string()});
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

// The subheaders of a Mode 2 image: descriptors, tables, and every block of a directory file.
void checkSubheaders(Generated& g, const std::vector<std::uint8_t>& raw) {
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
}

TEST_F(GeneratorOracle, Mode2ImageReadsBackThroughItsDataBytes) {
  Generated g = generate(kMode2Form1);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const auto raw = readFile(g.image);
  ASSERT_EQ(raw.size(), std::size_t(g.fs->sessionEndBlock()) * kMode2ImageBlock);
  checkSubheaders(g, raw);
  judge(g, stripSubheaders(g.image), true);
}

// The same trees through the disc model and its file-system data source into a disc image.
TEST_F(GeneratorOracle, DiscImageTracksReadBackWhole) {
  for (DataMode mode : {kMode1, kMode2Form1}) {
    CifRun run = generateIntoCif(mode);
    ASSERT_TRUE(run.written) << mode;
    const auto data = firstTrackData(run.cif);
    const std::size_t unit = mode == kMode1 ? 2048 : kMode2ImageBlock;
    // The track: the session's blocks, at least 300 of them.
    ASSERT_EQ(data.size(), std::size_t(std::max(run.g.fs->sessionEndBlock(), 300u)) * unit) << mode;
    run.g.image = run.g.layout->folder() / (mode == kMode1 ? "track.iso" : "track.img");
    writeFile(run.g.image, data);
    if (mode == kMode1) {
      judge(run.g, run.g.image, false);
    } else {
      checkSubheaders(run.g, data);
      judge(run.g, stripSubheaders(run.g.image), true);
    }
  }
}

// A source that changed size or vanished after generation stops the track with the file error
// of the data source; the disc image is never committed, so no short or shifted image exists.
TEST_F(GeneratorOracle, DiscImageRefusesChangedSources) {
  std::vector<std::unique_ptr<engine::CFileError>> errors;
  engine::FileSysDeliveryServices services;
  services.addError = [&](device::CErrorList*, std::unique_ptr<engine::CFileError> e) {
    errors.push_back(std::move(e));
  };
  engine::FileSysDataResource::SetServices(services);
  std::string changed;
  CifRun grown = generateIntoCif(kMode1, [&](Generated& g) {
    changed = g.layout->sourceOf("\\ONE.BIN").string();
    writeFile(changed, std::vector<std::uint8_t>(5000, 9));
  });
  EXPECT_FALSE(grown.written);
  EXPECT_FALSE(std::filesystem::exists(grown.cif));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->path, changed);
  EXPECT_EQ(engine::CFileError::MessageForCode(257), 1266);

  CifRun gone =
      generateIntoCif(kMode1, [&](Generated& g) { std::filesystem::remove(g.layout->sourceOf("\\ONE.BIN")); });
  EXPECT_FALSE(gone.written);
  EXPECT_FALSE(std::filesystem::exists(gone.cif));
  engine::FileSysDataResource::SetServices({});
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

// A layout made from its sources just now is generated without looking at them again: a source
// that changed since all the same is refused by the write, which leaves no image behind.
TEST_F(GeneratorOracle, SourcesJustReadAreCheckedByTheWrite) {
  std::filesystem::path source;
  std::vector<std::uint8_t> bytes;
  Generated g = generateFileSystem(kMode1, [&](Generated& fresh) {
    fresh.fs->SetSourcesJustRead(true);
    source = fresh.layout->sourceOf("\\ONE.BIN");
    bytes = readFile(source);
    writeFile(source, std::vector<std::uint8_t>(5000, 9));
  });
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_EQ(g.layout->db.GetFile("\\ONE.BIN")->GetSize(), 2048);
  const platform::Result r = writeFlatImage(*g.fs, g.image);
  ASSERT_FALSE(r.isOk());
  EXPECT_NE(r.message().find(source.string() + ": the file changed size"), std::string::npos) << r.message();
  // Neither the image nor its temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(g.image.parent_path()))
    EXPECT_NE(entry.path().filename().string().rfind(g.image.filename().string(), 0), 0u) << entry.path();
  writeFile(source, bytes);
  const platform::Result again = writeFlatImage(*g.fs, g.image);
  ASSERT_TRUE(again.isOk()) << again.message();
  judge(g, g.image, false);
}

// Generated in Tokyo (nine hours ahead of GMT, written as offset 36): readers in another zone
// give every file its true modification time. One of the times falls on the next day in Tokyo.
TEST_F(GeneratorOracle, FileTimesCarryTheirOffsetFromGmt) {
  REQUIRE_TOOL(isoInfo, "iso-info");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  ZoneGuard tokyo("Asia/Tokyo");
  SourceLayout layout;
  layout.db.SetCompFunction(CompareIsoNames);
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.container().SetDataMode(kMode1);
  fs.SetFileSysType(kFSysIso9660);
  const std::map<std::string, std::time_t> times = {{"A.TXT", 1614834367},   // 2021-03-04 05:06:07 GMT
                                                    {"B.TXT", 1700000000}};  // 2023-11-14 22:13:20 GMT
  for (const auto& [name, t] : times) {
    FNode* node = layout.file("\\" + name, 100);
    const timespec stamps[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, layout.sourceOf("\\" + name).c_str(), stamps, 0), 0);
    node->SetTime(static_cast<std::int32_t>(t));
  }
  RecordingDisc disc;
  ScriptedQuestions questions;
  TestOwner owner(layout.folder() / "fsys.img");
  engine::CVbt worker(&owner);
  ASSERT_EQ(runGeneration(worker, fs, disc, questions), 0u);
  const auto image = layout.folder() / "disc.iso";
  ASSERT_TRUE(writeFlatImage(fs, image).isOk());
  ZoneGuard::set("UTC");

  std::string listing;
  ASSERT_EQ(runTool({isoInfo, "-l", image.string()}, &listing), 0) << listing;
  for (const auto& [name, t] : times) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char expected[64];
    std::strftime(expected, sizeof expected, "%b %d %Y %H:%M:%S", &utc);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(listing.find(std::string(expected) + "  " + lower), std::string::npos) << expected << "\n" << listing;
  }

  // pycdlib gives the recorded fields and the offset; their true time is the modification time.
  const char* script =
      "import sys, calendar, pycdlib\n"
      "p = pycdlib.PyCdlib()\n"
      "p.open(sys.argv[1])\n"
      "for c in p.list_children(iso_path='/'):\n"
      "    if c.is_dot() or c.is_dotdot():\n"
      "        continue\n"
      "    d = c.date\n"
      "    t = calendar.timegm((1900 + d.years_since_1900, d.month, d.day_of_month, d.hour, d.minute, d.second))\n"
      "    print(c.file_identifier().decode(), t - d.gmtoffset * 900)\n";
  std::string out;
  ASSERT_EQ(runTool({python, "-c", script, image.string()}, &out), 0) << out;
  for (const auto& [name, t] : times) {
    EXPECT_NE(out.find(name + ";1 " + std::to_string(t) + "\n"), std::string::npos) << out;
  }
}

// Layout names the code page cannot spell ('_' for each letter it lacks) and names cut to the
// convention's length: each is still its own entry on the disc, so every file comes back. Judged
// by the multiset of the extracted files' digests and by isoinfo's count of entries.
TEST_F(GeneratorOracle, NamesThatSpellAlikeOnTheDiscStayDistinct) {
  REQUIRE_TOOL(isoinfo, "isoinfo");
  REQUIRE_TOOL(xorriso, "xorriso");
  struct Case {
    FSysType convention;
    std::vector<std::string> paths;  // layout paths
  };
  const Case cases[] = {
      {kFSysLongNames,
       {"\\\xE6\x97\xA5\xE6\x9C\xAC.TXT", "\\\xE4\xB8\xAD\xE5\x9B\xBD.TXT", "\\\xE9\x9F\x93\xE5\x9B\xBD.TXT",
        "\\__.TXT", "\\\xD0\x9C\xD0\x98\xD0\xA0\\A.TXT", "\\\xD0\xA1\xD0\x90\xD0\x94\\A.TXT",
        "\\\xD0\xA1\xD0\x90\xD0\x94\\B", "\\\xD0\xA1\xD0\x90\xD0\x94\\B."}},
      {kFSysMsDos,
       {"\\\xE6\x97\xA5.TXT", "\\\xE4\xB8\xAD.TXT", "\\ABCDEFG\xE6\x97\xA5.TXT", "\\ABCDEFG\xE4\xB8\xAD.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.convention);
    SourceLayout layout;
    layout.db.SetCompFunction(CompareIsoNames);
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    fs.container().SetDataMode(kMode1);
    layoutdb::Database::SetGlobalDataMode(kMode1);
    fs.SetFileSysType(c.convention);
    std::multiset<std::string> sources;
    std::uint32_t seed = 3;
    for (const std::string& path : c.paths) {
      const auto bytes = fsgen::testing::patternBytes(100 + seed, seed);
      ++seed;
      ASSERT_NE(layout.file(path, bytes), nullptr) << path;
      sources.insert(std::string(bytes.begin(), bytes.end()));
    }
    RecordingDisc disc;
    ScriptedQuestions questions;
    TestOwner owner(layout.folder() / "fsys.img");
    engine::CVbt worker(&owner);
    ASSERT_EQ(runGeneration(worker, fs, disc, questions), 0u);
    const auto iso = layout.folder() / "disc.iso";
    const platform::Result r = writeFlatImage(fs, iso);
    ASSERT_TRUE(r.isOk()) << r.message();

    const std::string l = runChecked({isoinfo, "-l", "-i", iso.string()});
    EXPECT_EQ(listing(l).size(), c.paths.size()) << l;
    TempDir out;
    runChecked({xorriso, "-indev", iso.string(), "-osirrox", "on", "-extract", "/", (out.path() / "x").string()});
    std::multiset<std::string> extracted;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path() / "x"))
      if (e.is_regular_file()) {
        const auto bytes = readFile(e.path());
        extracted.insert(std::string(bytes.begin(), bytes.end()));
      }
    EXPECT_EQ(extracted, sources) << l;
  }
}
