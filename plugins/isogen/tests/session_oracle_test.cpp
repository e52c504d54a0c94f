// Sessions recorded by genisoimage (one session, a Joliet session, and a second session added with
// -C/-M) read back here: kinds, labels and disc identifiers against isoinfo's descriptor dump, and
// the imported layout against isoinfo's listing of the session. Then a session generated here
// behind an imported one: isoinfo lists both sessions, xorriso extracts the last one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "model/device/image_read_device.h"
#include "model/engine/ui_requests.h"
#include "platform/core/process.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/utf8.h"
#include "plugins/isogen/iso_date.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/oem_text.h"
#include "plugins/isogen/tests/layout_listing.h"
#include "plugins/isogen/tools/flat_image.h"
#include "support/import_fixtures.h"
#include "test_layout.h"

using namespace fsgen;
using namespace fsgen::isogen;
using device::ImageReadDevice;
using fsgen::testing::isoinfoListing;
using fsgen::testing::layoutItems;
using fsgen::testing::Listed;
using fsgen::testing::listedItem;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGeneration;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;
using fsgen::testing::TestLayout;
using fsgen::testing::TestOwner;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;
using platform::testing::ZoneGuard;

namespace {

namespace stdfs = std::filesystem;

// Builds small source trees, has genisoimage or the engine turn them into images, and compares
// what IsoFileSys reads or writes with what independent tools report. The Recorded fixture owns
// the temporary folder and the tool paths, and its helpers run the tools and join sessions into
// one disc image. Since a session's block addresses count from the start of the disc, a second
// session's image must sit at exactly the block it was made for, with zeros filling the gap. Both
// sides of a listing are brought to one map of path to entry, so a plain comparison covers names,
// sizes and blocks.
std::vector<std::uint8_t> bytes(std::size_t n, unsigned seed) { return fsgen::testing::seededBytes(n, seed); }

// Source trees and the images genisoimage makes of them.
class Recorded : public platform::testing::HomeFixture {
 protected:
  // Installs the handler that turns a message into a test failure before any test body runs, then
  // fills the two trees. The sizes are chosen around the 2048-byte block: 0 bytes, a few bytes,
  // 5000 bytes over three blocks and 70000 over thirty-five. SUB is in both trees, so the second
  // session has to merge a directory.
  void SetUp() override {
    HomeFixture::SetUp();
    setUiRequests(&quiet_);
    const stdfs::path a = dir / "first", b = dir / "second";
    stdfs::create_directories(a / "SUB" / "DEEP" / "DEEPER");
    stdfs::create_directories(b / "SUB");
    writeFile(a / "FILE1.TXT", bytes(6, 1));
    writeFile(a / "SECRET.DAT", bytes(300, 2));
    writeFile(a / "SUB" / "DATA.BIN", bytes(5000, 3));
    writeFile(a / "SUB" / "DEEP" / "NOEXT", bytes(2, 4));
    writeFile(a / "SUB" / "DEEP" / "DEEPER" / "EMPTY.TXT", {});
    writeFile(b / "NEW.TXT", bytes(4, 5));
    writeFile(b / "SUB" / "MORE.BIN", bytes(70000, 6));
  }
  // Takes the handler away while quiet_ still exists, since it is a member and goes with the
  // fixture.
  void TearDown() override {
    setUiRequests(nullptr);
    HomeFixture::TearDown();
  }

  // genisoimage with `args` into `image`, in time zone `zone` when given; the image's size in blocks.
  std::uint32_t make(const stdfs::path& image, std::vector<std::string> args, const std::string& zone = {}) {
    platform::ProcessOptions options;
    options.argv = {genisoimage_, "-quiet", "-o", image.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // The zone is set for the child process only; the test's own zone stays as it is.
    if (!zone.empty()) options.environment.push_back("TZ=" + zone);
    // Error output joins the normal output, so a failed run shows the tool's complaint in the test
    // message.
    options.mergeErrors = true;
    platform::ProcessOutcome outcome;
    EXPECT_TRUE(platform::runProcess(options, outcome).isOk());
    EXPECT_TRUE(outcome.succeeded()) << outcome.output;
    // Whole blocks of 2048 bytes; callers use the count to place the next session.
    return static_cast<std::uint32_t>(stdfs::file_size(image) / 2048);
  }

  // A disc of two sessions: the first as `first.iso`, the second from block `second`.
  std::vector<std::uint8_t> twoSessions(std::uint32_t& second) {
    // The block count of the first image fixes where the second may start, so this image has to be
    // made first.
    const std::uint32_t firstBlocks =
        make(dir / "s1.iso", {"-V", "first vol", "-hidden", "SECRET.DAT", (dir / "first").string()});
    second = firstBlocks + 152;  // as behind a lead-out and the next session's lead-in
    // -C names the start of the last session and of the new one, and -M the image to merge with.
    // The output holds only the new session's blocks, but its records already use addresses
    // counted from the start of the disc.
    make(dir / "s2.iso", {"-V", "second", "-C", "0," + std::to_string(second), "-M", (dir / "s1.iso").string(),
                          (dir / "second").string()});
    std::vector<std::uint8_t> disc = readFile(dir / "s1.iso");
    // Zeros fill the gap up to block `second`. Without them the second session would lie too low
    // and its addresses would point at the wrong blocks.
    disc.resize(std::size_t(second) * 2048, 0);
    const std::vector<std::uint8_t> s2 = readFile(dir / "s2.iso");
    disc.insert(disc.end(), s2.begin(), s2.end());
    return disc;
  }

  // Runs isoinfo on the image and returns its text. A failing run is recorded but doesn't end the
  // test here, because a function that returns a value can't use the ASSERT macros.
  std::string isoinfo(const stdfs::path& image, std::vector<std::string> args) {
    std::vector<std::string> argv{isoinfo_, "-i", image.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(runTool(argv, &out), 0) << out;
    return out;
  }

  TempDir dir;
  std::string genisoimage_ = platform::testing::findTool("genisoimage");
  std::string isoinfo_ = platform::testing::findTool("isoinfo");

 private:
  // Any question the engine asks during a test counts as a failure; the OK answer lets the code
  // under test carry on, so later checks still report.
  class Quiet : public engine::VbtQuestions {
   public:
    int Ask(const engine::VbtQuestion& q) override {
      ADD_FAILURE() << "message " << q.id << ": " << q.text;
      return kIdOk;
    }
  } quiet_;
};

// Goes first in a test, before a helper runs either tool. The helpers use the fixture's own paths,
// not the variables named here.
#define REQUIRE_TOOLS()                         \
  REQUIRE_TOOL(genisoimageTool, "genisoimage"); \
  REQUIRE_TOOL(isoinfoTool, "isoinfo")

// What isoinfo's descriptor dump says of a session.
struct Dump {
  // Stays 0 when the dump has no such line, after a failure has been recorded.
  std::uint32_t pathTableSize = 0;
  CDFileTime created;
};

// Picks two fields out of the dump by pattern. The search stops at the first match, so where a
// field is printed more than once the earliest one counts.
Dump dump(const std::string& text) {
  Dump d;
  std::smatch m;
  const std::regex size(R"(Path table size is:\s+(\d+))");
  const std::regex date(R"(Creation Date:\s+(\d+) (\d+) (\d+) (\d+):(\d+):(\d+))");
  EXPECT_TRUE(std::regex_search(text, m, size)) << text;
  // A failed search leaves the match empty, and reading a group from it would make stoul throw;
  // the check keeps the failure to the one expectation above.
  if (!m.empty()) d.pathTableSize = static_cast<std::uint32_t>(std::stoul(m[1]));
  EXPECT_TRUE(std::regex_search(text, m, date)) << text;
  if (!m.empty()) {
    d.created = CDFileTime(static_cast<std::uint16_t>(std::stoi(m[1])), std::uint8_t(std::stoi(m[2])),
                           std::uint8_t(std::stoi(m[3])), std::uint8_t(std::stoi(m[4])), std::uint8_t(std::stoi(m[5])),
                           std::uint8_t(std::stoi(m[6])), 0);
  }
  return d;
}

// Brings the imported layout to the form isoinfoListing returns, keyed by path with backslashes
// and no leading one, so that a single comparison of two maps finds missing, extra and differing
// entries.
std::map<std::string, Listed> imported(layoutdb::Database& db) {
  std::map<std::string, Listed> out;
  for (const auto& [path, item] : layoutItems(db)) {
    out[path] = listedItem(item.type, item.size, item.lbn);
  }
  return out;
}

TEST_F(Recorded, SessionKindsLabelsAndDiscIds) {
  REQUIRE_TOOLS();
  std::uint32_t second = 0;
  writeFile(dir / "disc.img", twoSessions(second));
  make(dir / "joliet.iso", {"-J", "-V", "Photos 96", (dir / "first").string()});

  struct Case {
    const char* image;
    std::uint32_t start;
    FSysType kind;
    const char* label;
    const char* discName;
  };
  // The labels given to genisoimage were "first vol", "second" and "Photos 96"; they are expected
  // back in capitals and without the space. The same disc appears twice, to show that the start
  // block selects the session.
  const Case cases[] = {
      {"disc.img", 0, kFSysIso9660, "FIRSTVOL", "ISO9660"},
      {"disc.img", second, kFSysIso9660, "SECOND", "ISO9660"},
      {"joliet.iso", 0, kFSysJoliet, "PHOTOS96", "JOLIET"},
  };
  IsoFileSys fs;
  for (const Case& c : cases) {
    ImageReadDevice device(dir / c.image, {0, second});
    std::string label;
    CTime created = 0;
    FSysType kind = kFSysNone;
    fs.GetSessionInfo(&device, c.start, label, created, kind);
    EXPECT_EQ(kind, c.kind) << c.image << " " << c.start;
    EXPECT_EQ(label, c.label);

    std::vector<std::string> args{"-d", "-debug"};
    // Without -T isoinfo reads the first session, so the option is added only for a later start.
    if (c.start) args.insert(args.end(), {"-T", std::to_string(c.start)});
    const Dump d = dump(isoinfo(dir / c.image, args));
    const CDFileTime& t = d.created;
    // The dump's date goes through the packed form before the comparison, because the session's
    // time is kept to two seconds: 37 seconds in the dump would compare as 36.
    EXPECT_EQ(created, CDFileTime(t.GetPackedDate(), t.GetPackedTime(), 0).toTime());

    int readResult = 0;
    std::string name;
    const unsigned long id = fs.GetDiscID(&device, readResult, name, c.start);
    EXPECT_EQ(readResult, 1);
    EXPECT_EQ(name, c.discName);
    // The identifier has the low 16 bits of the path table size in its upper half and the packed
    // time of creation in its lower half. A size of 62 (0x3E) and a packed time of 0x6C3A give
    // 0x003E6C3A.
    EXPECT_EQ(id, ((d.pathTableSize & 0xFFFFul) << 16) + t.GetPackedTime()) << c.image << " " << c.start;
  }
}

// Sessions genisoimage recorded in zones east and west of GMT, read here in a third zone: every
// file and directory keeps its modification time, and the session its time of recording.
TEST_F(Recorded, SessionsRecordedInOtherZonesKeepTheirTimes) {
  REQUIRE_TOOLS();
  // The reading zone differs from both recording zones, so a time taken as local without its
  // recorded offset would come out hours wrong.
  ZoneGuard here("Asia/Tokyo");
  constexpr std::time_t modified = 1600000000;  // 2020-09-13 12:26:40 GMT
  const stdfs::path tree = dir / "zoned";
  stdfs::create_directories(tree / "SUB");
  writeFile(tree / "FILE.TXT", bytes(10, 7));
  writeFile(tree / "SUB" / "INNER.BIN", bytes(3000, 8));
  const timespec stamps[2] = {{modified, 0}, {modified, 0}};
  // The stamps are set once both files exist, because creating INNER.BIN changes the modification
  // time of SUB.
  for (const stdfs::path& p : {tree / "FILE.TXT", tree / "SUB" / "INNER.BIN", tree / "SUB"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), stamps, 0), 0) << p;
  }
  // One zone is ahead of GMT by five and a half hours, the other behind it, so the sign of the
  // offset and its half hour both matter.
  for (const char* zone : {"Asia/Kolkata", "America/Sao_Paulo"}) {
    const stdfs::path image = dir / "zoned.iso";
    // Clock readings on either side of the run bracket the time of recording, which the test can't
    // know exactly.
    const std::time_t before = std::time(nullptr);
    make(image, {"-V", "zoned", tree.string()}, zone);
    const std::time_t after = std::time(nullptr);

    ImageReadDevice device(image);
    IsoFileSys fs;
    std::string label;
    CTime created = 0;
    FSysType kind = kFSysNone;
    fs.GetSessionInfo(&device, 0, label, created, kind);
    EXPECT_GE(created, before - 2) << zone;  // kept to two seconds
    EXPECT_LE(created, after) << zone;

    TestLayout layout;
    IsoFileSys reader(&layout.db, nullptr, true, 18);
    ASSERT_EQ(reader.ImportFileSystem(nullptr, 0, &device), kIsoOk);
    const auto items = layoutItems(layout.db);
    for (const char* path : {"FILE.TXT", "SUB", "SUB\\INNER.BIN"}) {
      ASSERT_TRUE(items.count(path)) << path;
      // An exact match is possible because the stamp falls on an even second (12:26:40), which
      // survives a format that keeps two-second steps.
      EXPECT_EQ(items.at(path).time, modified) << zone << " " << path;
    }
  }
}

TEST_F(Recorded, ImportedLayoutIsWhatIsoinfoLists) {
  REQUIRE_TOOLS();
  std::uint32_t second = 0;
  writeFile(dir / "disc.img", twoSessions(second));
  // Each session is imported into a fresh layout, so nothing from the first pass can make the
  // second one match.
  for (std::uint32_t start : {0u, second}) {
    TestLayout layout;
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    ImageReadDevice device(dir / "disc.img", {0, second});
    ASSERT_EQ(fs.ImportFileSystem(nullptr, start, &device), kIsoOk);
    EXPECT_EQ(fs.IsFSysImported(), 1);
    EXPECT_STREQ(fs.GetVolumeLabel(), start ? "SECOND" : "FIRSTVOL");

    std::vector<std::string> args{"-l"};
    if (start) args.insert(args.end(), {"-T", std::to_string(start)});
    const auto listed = isoinfoListing(isoinfo(dir / "disc.img", args));
    // The first tree alone has five files and three directories. The lower bound keeps an empty
    // listing from agreeing with an empty import.
    ASSERT_GE(listed.size(), 7u);
    EXPECT_EQ(imported(layout.db), listed) << "session at " << start;

    const auto items = layoutItems(layout.db);
    for (const auto& [path, item] : items) {
      if (item.type == 'F') {
        EXPECT_EQ(item.onDisc, 1) << path;
      }
    }
    // 0x02 is the hidden attribute, from the -hidden option. Only the first session was made with
    // that option, yet the check runs for both, so the flag must carry over into the merged
    // session.
    EXPECT_EQ(items.at("SECRET.DAT").attributes, 0x02);
    EXPECT_EQ(items.at("FILE1.TXT").attributes, 0);
    if (start) {
      // The second session keeps the first session's files where they were recorded.
      EXPECT_LT(items.at("SUB\\DATA.BIN").lbn, std::int32_t(second));
      // MORE.BIN is new in the second session, so its data lies at or behind that session's first
      // block, although its directory SUB came from the first.
      EXPECT_GE(items.at("SUB\\MORE.BIN").lbn, std::int32_t(second));
    }
  }
}

TEST_F(Recorded, NextSessionGeneratedHereKeepsTheImportedFiles) {
  REQUIRE_TOOLS();
  REQUIRE_TOOL(xorriso, "xorriso");
  const std::uint32_t firstBlocks =
      make(dir / "s1.iso", {"-V", "first vol", "-hidden", "SECRET.DAT", (dir / "first").string()});
  const std::uint32_t second = firstBlocks + 152;

  SourceLayout layout;
  // The ordering is set while the database is still empty, so imported and added entries are all
  // placed by the same rule.
  layout.db.SetCompFunction(CompareIsoNames);
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.container().SetDataMode(kMode1);
  fs.SetFileSysType(kFSysIso9660);
  {
    // The device lives only for the import. The first session's data isn't needed again, because
    // its files are referred to at their old blocks and not copied.
    ImageReadDevice device(dir / "s1.iso");
    ASSERT_EQ(fs.ImportFileSystem(nullptr, 0, &device), kIsoOk);
  }
  // Import sets the label to that of the session it read, so the new label has to come after it.
  fs.SetVolumeLabelA("second");
  layout.file("\\NEW.TXT", bytes(1234, 7));
  layout.file("\\SUB\\MORE.BIN", bytes(70000, 8));  // into a directory of the first session
  layout.file("\\SUB\\DEEP\\LATE.DAT", bytes(2048, 9));
  layout.file("\\FRESH\\INNER\\A.TXT", bytes(1, 10));  // new directories

  RecordingDisc disc;
  // Generation computes addresses from this start; it must equal the block at which the image is
  // appended further down.
  disc.sessionStart = second;
  ScriptedQuestions questions;
  TestOwner owner(layout.folder() / "fsys.img");
  engine::CVbt worker(&owner);
  ASSERT_EQ(runGeneration(worker, fs, disc, questions), 0u);
  // An empty list shows that the merge with the imported directories raised no question.
  EXPECT_TRUE(questions.asked().empty());
  const platform::Result written = writeFlatImage(fs, dir / "s2.iso");
  ASSERT_TRUE(written.isOk()) << written.message();

  std::vector<std::uint8_t> image = readFile(dir / "s1.iso");
  image.resize(std::size_t(second) * 2048, 0);
  const std::vector<std::uint8_t> s2 = readFile(dir / "s2.iso");
  image.insert(image.end(), s2.begin(), s2.end());
  writeFile(dir / "disc.img", image);

  // The first session is as genisoimage wrote it; the second lists it all, the first session's
  // files where they were recorded.
  const auto firstListed = isoinfoListing(isoinfo(dir / "s1.iso", {"-l"}));
  EXPECT_EQ(isoinfoListing(isoinfo(dir / "disc.img", {"-l"})), firstListed);
  const auto secondListed = isoinfoListing(isoinfo(dir / "disc.img", {"-l", "-T", std::to_string(second)}));
  // Only files are held to their old extent. A directory may move, because the new session can
  // write its records anew, as for SUB, which gains an entry.
  for (const auto& [path, entry] : firstListed) {
    ASSERT_TRUE(secondListed.count(path)) << path;
    EXPECT_EQ(secondListed.at(path).size, entry.size) << path;
    if (entry.type == 'F') {
      EXPECT_EQ(secondListed.at(path).extent, entry.extent) << path;
    }
  }
  for (const char* added : {"NEW.TXT", "SUB\\MORE.BIN", "SUB\\DEEP\\LATE.DAT", "FRESH\\INNER\\A.TXT"}) {
    ASSERT_TRUE(secondListed.count(added)) << added;
    EXPECT_GE(secondListed.at(added).extent, std::int32_t(second)) << added;
  }
  EXPECT_EQ(secondListed.size(), firstListed.size() + 6);  // four files, FRESH and FRESH\INNER

  // Every file of the last session, byte for byte.
  const stdfs::path out = dir / "out";
  std::string log;
  // xorriso is pointed at the last session by its start block, and the whole tree is extracted
  // from the root.
  ASSERT_EQ(runTool({xorriso, "-abort_on", "FAILURE", "-load", "sbsector", std::to_string(second), "-indev",
                     (dir / "disc.img").string(), "-osirrox", "on", "-extract", "/", out.string()},
                    &log),
            0)
      << log;
  // Maps each path in the last session to the file its data came from: the first tree on disk plus
  // the files added to the layout.
  std::map<std::string, stdfs::path> sources;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir / "first")) {
    if (!entry.is_regular_file()) continue;
    std::string rel = stdfs::relative(entry.path(), dir / "first").string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    sources[rel] = entry.path();
  }
  // Layout paths start with a backslash and the keys here don't, so the first character is
  // dropped.
  for (const auto& [path, source] : layout.sources()) sources[path.substr(1)] = source;
  std::size_t extracted = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    std::string rel = stdfs::relative(entry.path(), out).string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    // An ISO 9660 name without extension may keep its separating dot: "NOEXT." has to match the
    // source NOEXT.
    if (!rel.empty() && rel.back() == '.') rel.pop_back();
    ASSERT_TRUE(sources.count(rel)) << rel;
    EXPECT_EQ(readFile(entry.path()), readFile(sources.at(rel))) << rel;
    ++extracted;
  }
  // Each extracted file was found among the sources, so equal counts (five recorded plus four
  // added) mean that none was left out.
  EXPECT_EQ(extracted, sources.size());
}

// Generates `layout` as the session at block `start` and writes it as one plain image.
void generateSession(SourceLayout& layout, IsoFileSys& fs, std::uint32_t start, const stdfs::path& image) {
  RecordingDisc disc;
  disc.sessionStart = start;
  ScriptedQuestions questions;
  TestOwner owner(layout.folder() / "fsys.img");
  engine::CVbt worker(&owner);
  // A failed ASSERT only leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(runGeneration(worker, fs, disc, questions), 0u);
  EXPECT_TRUE(questions.asked().empty());
  const platform::Result written = writeFlatImage(fs, image);
  ASSERT_TRUE(written.isOk()) << written.message();
}

// pycdlib parses the session whose descriptors are at block 16 of the image and reads every file
// through its records (by their bytes: its path lookup wants UTF-8); one line per file: the
// path's bytes in hex and a digest of the data.
const char* const kPycdlibEveryFile =
    "import sys, hashlib, pycdlib\n"
    "from pycdlib import inode\n"
    "p = pycdlib.PyCdlib()\n"
    "p.open(sys.argv[1])\n"
    "def walk(rec, prefix):\n"
    "    for c in rec.children:\n"
    "        if c is None or c.is_dot() or c.is_dotdot():\n"
    "            continue\n"
    "        path = prefix + (b'\\\\' if prefix else b'') + c.file_identifier().split(b';')[0].rstrip(b'.')\n"
    "        if c.is_dir():\n"
    "            walk(c, path)\n"
    "            continue\n"
    "        with inode.InodeOpenData(c.inode, p.logical_block_size) as (fp, length):\n"
    "            print(path.hex(), hashlib.sha256(fp.read(length)).hexdigest())\n"
    "walk(p.pvd.root_directory_record(), b'')\n";

// Lower-case hex, two digits a byte, the same as Python's hex(), so the strings can be compared
// with the pycdlib listing. The loop variable is unsigned because a byte above 127 could otherwise
// be negative and index outside the digits.
std::string hexOf(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Names beyond ASCII under each naming convention, in a session generated here and in the next
// session that continues it: the first session's identifiers keep their bytes (code page 437, '_'
// for characters it lacks), xorriso extracts the last session without charset complaints, and
// pycdlib reads every file of both sessions.
TEST_F(Recorded, NamesBeyondAsciiKeepTheirBytesInTheNextSession) {
  REQUIRE_TOOLS();
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(python, "/usr/bin/python3");
  REQUIRE_TOOL(sha256sum, "sha256sum");
  std::string cjk40;  // forty ideographs; the conventions cut it to what their lengths allow
  for (char32_t c = 0x4E00; c < 0x4E00 + 40; ++c) platform::appendUtf8(c, cjk40);
  // Pairs of folder and name, an empty folder meaning the root. Some literals are split because a
  // hex escape takes in every hex digit that follows: the "e" of "e.dat" would become part of
  // \x9F.
  const std::vector<std::pair<std::string, std::string>> tree = {{"", "caf\xC3\xA9.txt"},
                                                                 {"",
                                                                  "Gr\xC3\xBC\xC3\x9F"
                                                                  "e.dat"},
                                                                 {"", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
                                                                 {"", cjk40 + ".doc"},
                                                                 {"M\xC3\xBCll",
                                                                  "\xC3\xBC"
                                                                  "ber.txt"},
                                                                 {"\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9.bin"}};

  for (FSysType convention : {kFSysMsDos, kFSysIso9660, kFSysLongNames}) {
    SCOPED_TRACE("convention " + std::to_string(convention));
    const stdfs::path work = dir / std::to_string(convention);
    stdfs::create_directories(work);
    std::map<std::string, stdfs::path> sources;  // path as the records spell it, without version

    SourceLayout first;
    first.db.SetCompFunction(CompareIsoNames);
    IsoFileSys fs1(&first.db, nullptr, true, 18);
    fs1.container().SetDataMode(kMode1);
    fs1.SetFileSysType(convention);
    unsigned seed = 20;
    // The pair is copied, since the calls below change folder and name in place and the next
    // convention needs the original spelling.
    for (auto [folder, name] : tree) {
      fs1.MakeFileNameValid(name);
      std::string path;
      if (!folder.empty()) {
        fs1.MakeDirNameValid(folder);
        path = "\\" + folder;
      }
      path += "\\" + name;
      // Length and seed both change from file to file (1020 to 1025 bytes), so each has its own
      // content and can be recognised by data alone once xorriso has renamed it.
      first.file(path, bytes(1000 + seed, seed));
      ++seed;
      // The key is the name as recorded, in the OEM code page, while the layout itself is
      // addressed in UTF-8.
      sources[utf8ToOem(path.substr(1))] = first.sourceOf(path);
    }
    ASSERT_NO_FATAL_FAILURE(generateSession(first, fs1, 0, work / "s1.iso"));
    const std::uint32_t second = static_cast<std::uint32_t>(stdfs::file_size(work / "s1.iso") / 2048) + 152;

    SourceLayout next;
    next.db.SetCompFunction(CompareIsoNames);
    IsoFileSys fs2(&next.db, nullptr, true, 18);
    fs2.container().SetDataMode(kMode1);
    fs2.SetFileSysType(convention);
    {
      ImageReadDevice device(work / "s1.iso");
      ASSERT_EQ(fs2.ImportFileSystem(nullptr, 0, &device), kIsoOk);
    }
    next.file("\\NEW.TXT", bytes(77, 99));
    sources["NEW.TXT"] = next.sourceOf("\\NEW.TXT");
    ASSERT_NO_FATAL_FAILURE(generateSession(next, fs2, second, work / "s2.iso"));

    std::vector<std::uint8_t> image = readFile(work / "s1.iso");
    image.resize(std::size_t(second) * 2048, 0);
    const std::vector<std::uint8_t> s2 = readFile(work / "s2.iso");
    image.insert(image.end(), s2.begin(), s2.end());
    writeFile(work / "disc.img", image);
    // The last session as a reader that mounts it sees it: its descriptors at block 16.
    std::copy_n(s2.begin() + 16 * 2048, 2 * 2048, image.begin() + 16 * 2048);
    // Written under a second name, so disc.img keeps the first session's descriptors at block 16
    // and both views can be read below.
    writeFile(work / "last.img", image);

    const auto firstListed = isoinfoListing(isoinfo(work / "disc.img", {"-l"}));
    const auto secondListed = isoinfoListing(isoinfo(work / "disc.img", {"-l", "-T", std::to_string(second)}));
    std::size_t firstFiles = 0;
    for (const auto& [path, entry] : firstListed) {
      if (entry.type == 'F') {
        ++firstFiles;
        EXPECT_TRUE(sources.count(path)) << hexOf(path);
      }
      ASSERT_TRUE(secondListed.count(path)) << hexOf(path);
      // Directories are included here, unlike in the test above: the one new file goes into the
      // root, so no listed folder gains an entry.
      EXPECT_EQ(secondListed.at(path).extent, entry.extent) << hexOf(path);
    }
    EXPECT_EQ(firstFiles, tree.size());
    // The one extra entry is NEW.TXT.
    EXPECT_EQ(secondListed.size(), firstListed.size() + 1);

    // xorriso extracts every file of the last session. It reads plain ISO 9660 identifiers as
    // ASCII whatever charset it is told, so it complains about (and renames) any byte above 127:
    // names must match only where the convention keeps to ASCII.
    const stdfs::path out = work / "out";
    std::string log;
    ASSERT_EQ(runTool({xorriso, "-abort_on", "FAILURE", "-load", "sbsector", std::to_string(second), "-indev",
                       (work / "disc.img").string(), "-osirrox", "on", "-extract", "/", out.string()},
                      &log),
              0)
        << log;
    const bool asciiNames = convention == kFSysIso9660;
    if (asciiNames) {
      // The search leaves out the first letter so that "Charset" and "charset" are both found.
      EXPECT_EQ(log.find("harset"), std::string::npos) << log;
    }
    // The contents still to be found. Each extracted file removes one, so two outputs can't both
    // be matched to the same source.
    std::vector<std::vector<std::uint8_t>> wanted;
    for (const auto& [path, source] : sources) wanted.push_back(readFile(source));
    std::size_t extracted = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(out)) {
      if (!entry.is_regular_file()) continue;
      std::string rel = stdfs::relative(entry.path(), out).string();
      std::replace(rel.begin(), rel.end(), '/', '\\');
      const auto data = readFile(entry.path());
      if (asciiNames) {
        ASSERT_TRUE(sources.count(rel)) << rel;
        EXPECT_EQ(data, readFile(sources.at(rel))) << rel;
      }
      const auto it = std::find(wanted.begin(), wanted.end(), data);
      // Must stop the test on a miss, because erasing the end iterator is undefined.
      ASSERT_NE(it, wanted.end()) << hexOf(rel);
      wanted.erase(it);
      ++extracted;
    }
    EXPECT_EQ(extracted, sources.size());

    // pycdlib, both sessions: every file with the data of its source.
    for (const char* name : {"disc.img", "last.img"}) {
      std::string listing;
      ASSERT_EQ(runTool({python, "-c", kPycdlibEveryFile, (work / name).string()}, &listing), 0) << listing;
      std::size_t read = 0;
      for (const auto& [path, source] : sources) {
        // Read from block 16, disc.img shows the first session, which has six files; NEW.TXT
        // appears only through last.img, which shows seven.
        if (path == "NEW.TXT" && std::string(name) == "disc.img") continue;
        std::string digest;
        ASSERT_EQ(runTool({sha256sum, source.string()}, &digest), 0);
        // sha256sum prints 64 hex digits and then the file name; only the digits are compared,
        // joined to the path as the script prints them.
        EXPECT_NE(listing.find(hexOf(path) + " " + digest.substr(0, 64)), std::string::npos)
            << name << " " << hexOf(path) << "\n"
            << listing;
        ++read;
      }
      // The script prints one line per file, so equal counts rule out files beyond the expected
      // ones.
      EXPECT_EQ(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')), read) << listing;
    }
  }
}

}  // namespace
