// The multisession import on sessions built in memory: block sizes, the Mode 2 refusal, stops,
// and broken sessions, which are refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/device/image_read_device.h"
#include "model/engine/ui_requests.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/tests/layout_listing.h"
#include "plugins/isogen/tests/session_fixture.h"
#include "support/import_fixtures.h"
#include "test_layout.h"

using namespace fsgen;
using namespace fsgen::isogen;
using device::ImageReadDevice;
using fsgen::testing::LayoutItem;
using fsgen::testing::layoutItems;
using fsgen::testing::RecordedMessages;
using fsgen::testing::SessionFixture;
using fsgen::testing::TestLayout;

namespace {

// Answers the status texts from a script (0 once the script is used up) and has a message
// waiting before the first few path-table records.
class Window : public CWnd {
 public:
  // The text is stored first, so the n-th text gets answers[n - 1]. A nonzero answer asks the
  // import to stop: {0, 1} lets the first block pass and stops at the second.
  long OnStatusText(const std::string& text) override {
    texts.push_back(text);
    return texts.size() <= answers.size() ? answers[texts.size() - 1] : 0;
  }
  // Gives the same answer every time; a nonzero one stops the import before it reads any
  // directory.
  long OnProgress(const ProgressRecord&) override {
    ++progressMessages;
    return answerProgress;
  }
  long OnFileDone() override { return 0; }
  long OnSourceVolume(const std::string&) override { return 0; }
  // Stays true until PumpMessage has run `waiting` times, so a loop that pumps while a message
  // waits comes to an end.
  bool MessageWaiting() override { return waiting > 0; }
  void PumpMessage() override {
    --waiting;
    ++pumped;
  }
  std::vector<std::string> texts;
  std::vector<long> answers;
  long answerProgress = 0;
  int progressMessages = 0;
  int waiting = 0;
  int pumped = 0;
};

// Runs imports into one layout and collects the messages shown to the user. The file system and
// the layout last for the whole test, so a test can import again after a refusal and see whether
// anything was left behind.
class Import : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    setUiRequests(&messages);
  }
  // The request handler is a member of this fixture, so the global pointer to it is cleared before
  // the fixture is destroyed.
  void TearDown() override {
    setUiRequests(nullptr);
    HomeFixture::TearDown();
  }

  // Sets the data mode first, because it decides whether a session's block size is accepted. The
  // device exists only for this call, and a null window runs the import without status texts or
  // stops.
  ISORETURN import(const std::vector<std::uint8_t>& disc, std::uint32_t start, DataMode mode, CWnd* window = nullptr) {
    fs.container().SetDataMode(mode);
    ImageReadDevice device(disc);
    return fs.ImportFileSystem(window, start, &device);
  }

  RecordedMessages messages;
  TestLayout layout;
  // Declared after layout, whose database it points to, so it is destroyed first.
  IsoFileSys fs{&layout.db, nullptr, true, 18};
};

std::int32_t fixtureTime() { return 1588748890; }  // the records' 2020-05-06 07:08:10 GMT

// The position of a file's directory record in a built disc (found by its identifier).
std::size_t recordOf(const std::vector<std::uint8_t>& disc, std::size_t from, const std::string& id) {
  // The identifier starts at byte 33 of a directory record, so the record begins 33 bytes before
  // the match. The first match wins, so `from` should be the start of the directory that holds the
  // record.
  auto it = std::search(disc.begin() + static_cast<std::ptrdiff_t>(from), disc.end(), id.begin(), id.end());
  EXPECT_NE(it, disc.end()) << id;
  return static_cast<std::size_t>(it - disc.begin()) - 33;
}

void putLe32At(std::vector<std::uint8_t>& disc, std::size_t at, std::uint32_t v) { putLe32(disc.data() + at, v); }

TEST_F(Import, SessionOf512ByteBlocksInMode1) {
  SessionFixture fx(200, 512);
  fx.volumeId = "backup 7";
  const int a = fx.addDir(1, "A");
  const int b = fx.addDir(a, "B");
  const int c = fx.addDir(b, "C");
  // Each record takes 33 bytes plus an identifier of 11 or 12, over 2600 bytes for all 60, so they
  // can't fit in one 2048-byte block.
  for (int i = 0; i < 60; ++i) fx.addFile(1, "FILE" + std::to_string(i) + ".TXT;1", 100 + i);  // root spans blocks
  fx.addFile(1, "SECRET.DAT;1", 3000, true);
  fx.addFile(a, "X.Y;1", 7);
  fx.addFile(c, "DEEP.;1", 5);
  fx.addFile(c, "PLAIN", 6);
  fx.addFile(c, "G\x81T.TXT;1", 8);  // code page 437
  const std::vector<std::uint8_t> disc = fx.build();
  // Directories of 512-byte blocks need not start or end on a 2048-byte block.
  ASSERT_NE(fx.directoryAt(a) % 2048, 0u);
  ASSERT_GT(fx.directorySize(1), 2048u);

  Window window;
  ASSERT_EQ(import(disc, 200, kMode1, &window), kIsoOk);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(fs.IsFSysImported(), 1);
  EXPECT_EQ(fs.GetLogicalBlockSize(), 512);
  // The recorded name "backup 7" is upper-cased and loses its blank on the way into the label.
  EXPECT_STREQ(fs.GetVolumeLabel(), "BACKUP7");
  EXPECT_STREQ(fs.GetPubId(), "HALVANE");
  EXPECT_EQ(window.progressMessages, 1);

  const auto items = layoutItems(layout.db);
  // Three directories, 61 files in the root (60 numbered ones and SECRET.DAT) and four files below
  // it.
  EXPECT_EQ(items.size(), 3u + 61 + 4);
  // Only the attributes and the time of this pattern are compared below; 0x10 is the directory
  // attribute.
  const LayoutItem dir{'D', 0, 0, fixtureTime(), 0x10, 0};
  for (const char* d : {"A", "A\\B", "A\\B\\C"}) {
    ASSERT_TRUE(items.count(d)) << d;
    EXPECT_EQ(items.at(d).type, 'D');
    EXPECT_EQ(items.at(d).attributes, dir.attributes) << d;
    EXPECT_EQ(items.at(d).time, dir.time) << d;
  }
  const auto file = [&](const char* path) {
    EXPECT_TRUE(items.count(path)) << path;
    // A missing path gives an empty item instead of an exception from at(), so the remaining
    // checks still run.
    return items.count(path) ? items.at(path) : LayoutItem{};
  };
  // The size is 100 + 59, the version ";1" is gone from the name, and the block number counts
  // 512-byte blocks as the session does.
  EXPECT_EQ(file("FILE59.TXT"), (LayoutItem{'F', 159, std::int32_t(fx.fileExtent(1, 59)), fixtureTime(), 0, 1}));
  EXPECT_EQ(file("SECRET.DAT").attributes, 0x02);
  EXPECT_EQ(file("A\\X.Y").size, 7);
  // "DEEP.;1" loses its version and then the dot that ends a name without an extension.
  EXPECT_EQ(file("A\\B\\C\\DEEP"), (LayoutItem{'F', 5, std::int32_t(fx.fileExtent(c, 0)), fixtureTime(), 0, 1}));
  EXPECT_EQ(file("A\\B\\C\\PLAIN").size, 6);
  // Byte 0x81 of code page 437 is a u with diaeresis, which is the two bytes C3 BC in the layout's
  // UTF-8.
  EXPECT_EQ(file("A\\B\\C\\G\xC3\xBCT.TXT").size, 8);

  // One status text per 2048-byte block a directory touches.
  EXPECT_EQ(std::count(window.texts.begin(), window.texts.end(), "Processing \\ for file system generation"),
            std::ptrdiff_t((fx.directoryAt(1) + fx.directorySize(1) - 1) / 2048 - fx.directoryAt(1) / 2048 + 1));
  EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), "Processing \\A\\B\\C for file system generation"),
            window.texts.end());
}

// A session recorded in another zone keeps its times: each record's date is read in its own zone.
TEST_F(Import, RecordDatesKeepTheirRecordedZone) {
  struct Case {
    std::int16_t offset;  // 15-minute units, as recorded
    std::int32_t time;
  };
  // GMT is the recorded time minus the offset. -20 * 15 minutes is -5 hours, so 18000 seconds are
  // added to 1588748890; 36 * 15 minutes is 9 hours, so 32400 are taken away.
  const Case cases[] = {
      {-20, 1588766890},  // -5:00: 2020-05-06 12:08:10 GMT
      {36, 1588716490},   // +9:00: 2020-05-05 22:08:10 GMT
  };
  for (const Case& c : cases) {
    SessionFixture fx(0, 2048);
    fx.date = CDFileTime(2020, 5, 6, 7, 8, 10, c.offset);
    fx.addFile(fx.addDir(1, "DIR"), "F.TXT;1", 3);
    // Every case gets its own layout and reader, so entries of the case before can't satisfy the
    // checks.
    TestLayout into;
    IsoFileSys reader{&into.db, nullptr, true, 18};
    reader.container().SetDataMode(kMode1);
    ImageReadDevice device(fx.build());
    ASSERT_EQ(reader.ImportFileSystem(nullptr, 0, &device), kIsoOk);
    const auto items = layoutItems(into.db);
    ASSERT_TRUE(items.count("DIR") && items.count("DIR\\F.TXT"));
    EXPECT_EQ(items.at("DIR").time, c.time) << c.offset;
    EXPECT_EQ(items.at("DIR\\F.TXT").time, c.time) << c.offset;
  }
}

// A record holds the second and years from 1900: an odd second and a date of 1975 come back as
// they were written, so a source of that time is the file written then.
TEST_F(Import, RecordDatesKeepTheirSecondAndYearsBefore1980) {
  struct Case {
    CDFileTime date;
    std::int32_t time;  // calendar.timegm of the fields
  };
  // MS-DOS file times count in steps of two seconds from 1980. Passed through one, second 11 would
  // become 10 or 12 and the 1975 date could not be held at all.
  const Case cases[] = {
      {CDFileTime(2020, 5, 6, 7, 8, 11, 0), 1588748891},
      {CDFileTime(1975, 5, 22, 3, 33, 21, 0), 169961601},
  };
  for (const Case& c : cases) {
    SessionFixture fx(0, 2048);
    fx.date = c.date;
    fx.addFile(1, "F.TXT;1", 3);
    TestLayout into;
    IsoFileSys reader{&into.db, nullptr, true, 18};
    reader.container().SetDataMode(kMode1);
    ImageReadDevice device(fx.build());
    ASSERT_EQ(reader.ImportFileSystem(nullptr, 0, &device), kIsoOk);
    const auto items = layoutItems(into.db);
    ASSERT_TRUE(items.count("F.TXT")) << c.time;
    EXPECT_EQ(items.at("F.TXT").time, c.time);
    EXPECT_EQ(reader.RecordedTime(c.time), c.time) << "a source of that time is the file written then";
  }
}

TEST_F(Import, Mode2SessionsNeed2048ByteBlocks) {
  SessionFixture fx(0, 1024);
  fx.addFile(1, "F.TXT;1", 10);
  const std::vector<std::uint8_t> disc = fx.build();
  // A label set beforehand shows whether a refused import has already overwritten the container.
  fs.container().SetVolumeLabelA("MINE");
  ASSERT_EQ(import(disc, 0, kMode2Form1), kIsoStopped);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].first, 10027);
  EXPECT_EQ(messages.shown[0].second,
            "The session you selected to import was recorded using Mode 2 with 1024 byte blocks. Discforge can only "
            "import Mode 2 sessions that were written with 2048 byte blocks.");
  EXPECT_TRUE(layoutItems(layout.db).empty());
  EXPECT_EQ(fs.IsFSysImported(), 0);
  // The session's 1024 must not have reached the container: the refusal comes before any setting
  // is taken over.
  EXPECT_EQ(fs.GetLogicalBlockSize(), 2048);
  EXPECT_STREQ(fs.GetVolumeLabel(), "MINE");
  EXPECT_EQ(Database::GetGlobalDataMode(), kMode2Form1);

  // The same session in Mode 1, and a Mode 2 session of 2048-byte blocks, import.
  ASSERT_EQ(import(disc, 0, kMode1), kIsoOk);
  EXPECT_EQ(fs.GetLogicalBlockSize(), 1024);
  // The block number counts the session's 1024-byte blocks, not 2048-byte disc blocks.
  EXPECT_EQ(layoutItems(layout.db).at("F.TXT").lbn, std::int32_t(fx.fileExtent(1, 0)));
  SessionFixture fx2(0, 2048);
  fx2.addFile(1, "G.TXT;1", 10);
  ASSERT_EQ(import(fx2.build(), 0, kMode2Form1), kIsoOk);
  EXPECT_EQ(fs.GetLogicalBlockSize(), 2048);
  // Still the one message from the refusal; neither successful import showed another.
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(Import, BrokenSessionsAreRefusedWhole) {
  SessionFixture fx(100, 2048);
  const int a = fx.addDir(1, "A");
  // Directories are numbered in the order they are added: the root is 1, A is 2 and B is 3. The
  // cases below use these numbers for path table records and directories.
  const int b = fx.addDir(a, "B");
  fx.addFile(1, "ROOT.TXT;1", 10);
  fx.addFile(b, "LEAF.TXT;1", 4000);
  const std::vector<std::uint8_t> good = fx.build();
  // Where the corruptions go: the descriptor, two file records, a block past the session.
  struct Spots {
    std::size_t pvd, leaf, root;
    std::uint32_t beyond;
  };
  const Spots spots{fx.descriptorAt(), recordOf(good, fx.directoryAt(b), "LEAF.TXT;1"),
                    recordOf(good, fx.directoryAt(1), "ROOT.TXT;1"), fx.sessionEnd() / 2048 + 1};
  using Disc = std::vector<std::uint8_t>;
  using F = const SessionFixture&;
  using S = const Spots&;

  // A plain function pointer takes only lambdas without captures, so the disc, the fixture and the
  // spots are passed as arguments.
  struct Case {
    const char* what;
    void (*apply)(Disc&, F, S);
  };
  // Offsets used here: a path table record has its extent at byte 2, parent at 6 and name at 8; a
  // directory record has its own length at 0, extent at 2, data length at 10 and identifier at 33;
  // the descriptor has the volume size at 80, block size at 128, path table size at 132 and type L
  // location at 140. A path table size of 13 ends three bytes into the second record, as the
  // root's takes 10.
  const Case cases[] = {
      {"child before its parent", [](Disc& d, F f, S) { putLe16(d.data() + f.pathTableRecordAt(2) + 6, 3); }},
      {"parent 0", [](Disc& d, F f, S) { putLe16(d.data() + f.pathTableRecordAt(2) + 6, 0); }},
      {"its own parent", [](Disc& d, F f, S) { putLe16(d.data() + f.pathTableRecordAt(3) + 6, 3); }},
      {"root with a parent", [](Disc& d, F f, S) { putLe16(d.data() + f.pathTableRecordAt(1) + 6, 2); }},
      {"root with a name", [](Disc& d, F f, S) { d[f.pathTableRecordAt(1) + 8] = 'R'; }},
      {"directory without a name", [](Disc& d, F f, S) { d[f.pathTableRecordAt(2) + 8] = 0; }},
      {"directory named with a backslash", [](Disc& d, F f, S) { d[f.pathTableRecordAt(2) + 8] = '\\'; }},
      {"directory past the session", [](Disc& d, F f, S s) { putLe32At(d, f.pathTableRecordAt(3) + 2, s.beyond); }},
      {"directory listed twice",
       [](Disc& d, F f, S) { putLe32At(d, f.pathTableRecordAt(3) + 2, f.directoryExtent(2)); }},
      {"directory length past the session", [](Disc& d, F f, S) { putLe32At(d, f.directoryAt(3) + 10, 0x7FFFF000); }},
      {"directory shorter than its own records", [](Disc& d, F f, S) { putLe32At(d, f.directoryAt(3) + 10, 20); }},
      {"directory not starting with its own record", [](Disc& d, F f, S) { d[f.directoryAt(2) + 33] = 'X'; }},
      {"record shorter than 34 bytes", [](Disc& d, F, S s) { d[s.leaf] = 30; }},
      {"record past its block",
       [](Disc& d, F f, S) {
         // B's two leading records take 34 bytes each, so zeros from 68 clear the rest of its
         // 2048-byte block. The length 60 at 2040 then claims a record that would end at 2100,
         // beyond the block.
         std::memset(&d[f.directoryAt(3) + 68], 0, 1980);
         d[f.directoryAt(3) + 2040] = 60;
       }},
      {"file past the session", [](Disc& d, F, S s) { putLe32At(d, s.leaf + 2, s.beyond); }},
      {"file longer than the session", [](Disc& d, F, S s) { putLe32At(d, s.leaf + 10, 1u << 30); }},
      {"file of 2 GiB or more", [](Disc& d, F, S s) { putLe32At(d, s.leaf + 10, 0x80000000u); }},
      {"file named only by its version", [](Disc& d, F, S s) { std::memcpy(&d[s.root + 33], ";1;1;1;1;1", 10); }},
      {"file named with a zero byte", [](Disc& d, F, S s) { d[s.root + 34] = 0; }},
      {"path table past the session", [](Disc& d, F, S s) { putLe32At(d, s.pvd + 140, s.beyond); }},
      {"path table longer than the session",
       [](Disc& d, F, S s) { putBothEndian32(d.data() + s.pvd + 132, 1u << 28); }},
      {"path table cut inside a record", [](Disc& d, F, S s) { putBothEndian32(d.data() + s.pvd + 132, 13); }},
      {"empty path table", [](Disc& d, F, S s) { putBothEndian32(d.data() + s.pvd + 132, 0); }},
      {"no volume space", [](Disc& d, F, S s) { putBothEndian32(d.data() + s.pvd + 80, 0); }},
      {"4096-byte blocks", [](Disc& d, F, S s) { putBothEndian16(d.data() + s.pvd + 128, 4096); }},
      {"no primary descriptor", [](Disc& d, F, S s) { d[s.pvd] = 2; }},
      {"not ISO 9660", [](Disc& d, F, S s) { d[s.pvd + 1] = 'X'; }},
      {"last directory unreadable", [](Disc& d, F f, S) { d.resize(f.directoryAt(3)); }},
      {"directory past the end of the medium",
       [](Disc& d, F f, S s) {
         // The volume is enlarged to 2^20 blocks so that a directory of 8 MiB fits inside it; what
         // it runs past is the end of the image.
         putBothEndian32(d.data() + s.pvd + 80, 1u << 20);
         putLe32At(d, f.directoryAt(3) + 10, 8u << 20);
       }},
      {"directory longer than any directory",
       [](Disc& d, F f, S s) {
         // Here both the volume and the image are large enough for the claimed 16 MiB + 2048
         // bytes, so neither bound can be the reason for the refusal, only the length itself.
         putBothEndian32(d.data() + s.pvd + 80, 1u << 20);
         d.resize(std::size_t(200) << 20);
         putLe32At(d, f.directoryAt(3) + 10, (16u << 20) + 2048);
       }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so exactly one fault is present at a time.
    std::vector<std::uint8_t> disc = good;
    c.apply(disc, fx, spots);
    messages.shown.clear();
    fs.container().SetVolumeLabelA("MINE");
    EXPECT_EQ(import(disc, 100, kMode1), kIsoStopped) << c.what;
    ASSERT_EQ(messages.shown.size(), 1u) << c.what;
    EXPECT_EQ(messages.shown[0].first, 1395) << c.what;
    // The layout is shared by all cases, so an entry left behind by any refused import would show
    // here.
    EXPECT_TRUE(layoutItems(layout.db).empty()) << c.what;
    EXPECT_EQ(fs.IsFSysImported(), 0) << c.what;
    EXPECT_STREQ(fs.GetVolumeLabel(), "MINE") << c.what;
  }
  EXPECT_EQ(messages.shown[0].second,
            "The disc currently in the recorder does not contain a recognizable file system. Please insert another "
            "disc.");

  // The unbroken session imports; a session start whose descriptor would lie past block 2^32 is refused.
  EXPECT_EQ(import(good, 100, kMode1), kIsoOk);
  // Directories A and B and the files ROOT.TXT and LEAF.TXT. This also shows that the refusals
  // above left the file system usable.
  EXPECT_EQ(layoutItems(layout.db).size(), 4u);
  // The descriptor is 16 blocks after the start, and 0xFFFFFFF0 + 16 is 2^32, which would wrap to
  // block 0 in 32 bits.
  EXPECT_EQ(import(good, 0xFFFFFFF0u, kMode1), kIsoStopped);
}

// A sparse image reads zeros anywhere: a root that claims 4 GiB is refused by its length, not
// read block by block.
TEST_F(Import, RootClaimingFourGibibytesInASparseImageIsRefusedAtOnce) {
  SessionFixture fx(0, 2048);
  fx.addFile(1, "A.TXT;1", 10);
  std::vector<std::uint8_t> disc = fx.build();
  // The volume size is raised first, so the root's claimed length still lies inside the volume and
  // the check on it alone is not enough to refuse the session.
  putBothEndian32(disc.data() + fx.descriptorAt() + 80, 0x7FFFFFFF);
  // The root's length is recorded twice, in the descriptor's root record at byte 156 and in the
  // directory's own first record. Both are changed so that they agree.
  putLe32At(disc, fx.descriptorAt() + 156 + 10, 0xFFFFFFFF);
  putLe32At(disc, fx.directoryAt(1) + 10, 0xFFFFFFFF);
  platform::testing::TempDir dir;
  const auto image = dir.path() / "sparse.iso";
  platform::testing::writeFile(image, disc);
  // The image is larger than the 4 GiB claimed, so reads inside the directory would succeed and
  // return zeros instead of failing.
  std::filesystem::resize_file(image, (5ull << 30));
  ImageReadDevice device(image);
  fs.container().SetDataMode(kMode1);
  EXPECT_EQ(fs.ImportFileSystem(nullptr, 0, &device), kIsoStopped);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].first, 1395);
  // Reading the claimed length would take about two million blocks of 2048 bytes; fewer than 64
  // calls shows that it was not attempted.
  EXPECT_LT(device.readCalls(), 64u);
  EXPECT_TRUE(layoutItems(layout.db).empty());
}

TEST_F(Import, StopKeepsWhatWasRead) {
  SessionFixture fx(0, 2048);
  const int a = fx.addDir(1, "A");
  fx.addFile(1, "ROOT.TXT;1", 10);
  fx.addFile(a, "LATER.TXT;1", 10);
  const std::vector<std::uint8_t> disc = fx.build();

  Window stopAtSecondBlock;
  // The first answer lets the root be read and the second stops at A. A stop is no failure: the
  // import returns kIsoOk and counts as imported.
  stopAtSecondBlock.answers = {0, 1};
  stopAtSecondBlock.waiting = 1;
  EXPECT_EQ(import(disc, 0, kMode1, &stopAtSecondBlock), kIsoOk);
  EXPECT_EQ(stopAtSecondBlock.texts, (std::vector<std::string>{"Processing \\ for file system generation",
                                                               "Processing \\A for file system generation"}));
  EXPECT_EQ(stopAtSecondBlock.pumped, 1);
  auto items = layoutItems(layout.db);
  EXPECT_TRUE(items.count("ROOT.TXT"));
  EXPECT_TRUE(items.count("A"));  // its first record had been read
  EXPECT_FALSE(items.count("A\\LATER.TXT"));
  EXPECT_EQ(fs.IsFSysImported(), 1);

  // A separate layout and file system, because the shared ones already hold the partial import
  // from above.
  TestLayout other;
  IsoFileSys fresh(&other.db, nullptr, true, 18);
  fresh.container().SetDataMode(kMode1);
  Window stopAtOnce;
  stopAtOnce.answerProgress = 1;
  ImageReadDevice device(disc);
  EXPECT_EQ(fresh.ImportFileSystem(&stopAtOnce, 0, &device), kIsoOk);
  // Stopped at the progress message, before the first directory, so there are no texts and no
  // entries. The volume label has been taken over all the same.
  EXPECT_TRUE(stopAtOnce.texts.empty());
  EXPECT_TRUE(layoutItems(other.db).empty());
  EXPECT_EQ(fresh.IsFSysImported(), 1);
  EXPECT_STREQ(fresh.GetVolumeLabel(), "FIXTURE");
}

// A session written under a wider name convention than the layout's is continued under that
// one, the narrowest that made its names ("X .;1" is the name "X ." of a long-names session);
// a layout's convention that made them all stays, and a wider one is never narrowed.
TEST_F(Import, TheLayoutTakesTheWiderConventionItsSessionWasWrittenUnder) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs, files;  // identifiers: directories below the root, files in the root
    FSysType layout, expected;
  };
  // From narrow to wide the conventions are ISO 9660, MS-DOS and long names. "A+B.TXT" is too much
  // for ISO 9660 but fits MS-DOS, so it raises the first, while a layout that already uses long
  // names keeps them.
  const Case cases[] = {
      {"long names into MS-DOS", {}, {"REPORT 1996.DOC;1", "PLAIN.TXT;1"}, kFSysMsDos, kFSysLongNames},
      {"a blank before the added dot", {}, {"X .;1", "PLAIN.TXT;1"}, kFSysMsDos, kFSysLongNames},
      {"long names into ISO 9660", {}, {"A LONGER NAME.TEXT;1"}, kFSysIso9660, kFSysLongNames},
      {"a long directory", {"SUB FOLDER"}, {"F.TXT;1"}, kFSysMsDos, kFSysLongNames},
      {"MS-DOS into ISO 9660", {}, {"A+B.TXT;1", "PLAIN.TXT;1"}, kFSysIso9660, kFSysMsDos},
      {"an MS-DOS directory", {"DIR.EXT"}, {}, kFSysIso9660, kFSysMsDos},
      {"8.3 names in MS-DOS", {"DIR"}, {"PLAIN.TXT;1", "NOEXT.;1"}, kFSysMsDos, kFSysMsDos},
      {"8.3 names in ISO 9660", {"DIR"}, {"PLAIN.TXT;1"}, kFSysIso9660, kFSysIso9660},
      {"MS-DOS into long names", {}, {"A+B.TXT;1"}, kFSysLongNames, kFSysLongNames},
      {"ISO 9660 into MS-DOS", {}, {"PLAIN.TXT;1"}, kFSysMsDos, kFSysMsDos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionFixture fx(0, 2048);
    for (const std::string& d : c.dirs) fx.addDir(1, d);
    for (const std::string& f : c.files) fx.addFile(1, f, 3);
    TestLayout into;
    IsoFileSys reader{&into.db, nullptr, true, 18};
    reader.container().SetDataMode(kMode1);
    // Set before the import, since the import compares the session's names with the convention the
    // layout has at that moment.
    reader.SetFileSysType(c.layout);
    ImageReadDevice device(fx.build());
    ASSERT_EQ(reader.ImportFileSystem(nullptr, 0, &device), kIsoOk);
    EXPECT_EQ(int(reader.GetFileSysType()), int(c.expected));
    // Widening the convention must not cost any entry: one directory and one file have to give two
    // items.
    EXPECT_EQ(layoutItems(into.db).size(), c.dirs.size() + c.files.size()) << "every entry imported";
  }
}

}  // namespace
