// The jacket pictures: the Form 2 sector files of the stills, the run that makes the four files
// (with a fake server and renderer, the real image library) and their place in a real layout.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database_layout_view.h"
#include "engine_test_support.h"
#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/node.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/jacket_pictures.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

// Tests the jacket pictures from sector files to layout entries. stream() makes fake MPEG data
// with a known ending, used for direct calls of the sector converter and as the output of
// FakeServer. JacketRun installs that server, a small renderer and a progress counter as global
// services and checks files, messages and clean-up; its tests steer the outcome through the
// server's answers. JacketLayout skips production, writes four plain files itself and checks how
// they enter and leave a real layout database. The services and the global data mode outlive a
// test, so both fixtures put them back in TearDown.
std::vector<std::uint8_t> stream(std::size_t size, std::uint32_t endCode) {
  std::vector<std::uint8_t> s(size);
  for (std::size_t i = 0; i < size; ++i) s[i] = std::uint8_t(i * 7 + 3);
  // A nonzero endCode overwrites the last four bytes with an MPEG start code, 00 00 01 and the
  // code: 0xB9 ends a program stream, 0xB7 a video sequence. The size must then be at least 4.
  if (endCode) {
    s[size - 4] = 0;
    s[size - 3] = 0;
    s[size - 2] = 1;
    s[size - 1] = std::uint8_t(endCode);
  }
  return s;
}

TEST(JacketSectors, UnitsCarrySubheadersClockAndPadding) {
  TempDir dir;
  const std::vector<std::uint8_t> src = stream(5000, 0xB9);
  writeFile(dir / "in.mps", src);
  struct Case {
    int kind;
    std::uint8_t coding;
  } cases[] = {{1, 0x1F}, {2, 0x2F}, {3, 0x3F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string out = (dir / "out.sec").string();
    ASSERT_TRUE(ConvertMpegStillToSectors((dir / "in.mps").string(), out, c.kind));
    const std::vector<std::uint8_t> got = readFile(out);
    ASSERT_EQ(got.size(), 3u * 2332);  // 2324 + 2324 + 352, the last one padded
    for (std::size_t u = 0; u < 3; ++u) {
      SCOPED_TRACE(u);
      const std::uint8_t* unit = got.data() + u * 2332;
      // The last unit of a stream that ends in 0xB9 adds the bits 0x81 to the usual submode: 0x62
      // | 0x81 = 0xE3. In CD-ROM XA these are the end-of-file and end-of-record flags.
      const std::uint8_t submode = u == 2 ? 0xE3 : 0x62;
      // The first unit carries 0x0F whatever the kind; the kind's own coding byte starts with the
      // second unit.
      const std::uint8_t coding = u == 0 ? 0x0F : c.coding;
      const std::vector<std::uint8_t> sub(unit, unit + 8);
      // The four subheader bytes are stored twice, which makes 8 bytes ahead of the 2324 data
      // bytes of a 2332-byte unit.
      EXPECT_EQ(sub, (std::vector<std::uint8_t>{1, 1, submode, coding, 1, 1, submode, coding}));
      const std::uint32_t s = 1200 * std::uint32_t(u);
      // The clock advances by 1200 per unit and is split around marker bits: bit 16 and bit 0 are
      // set to 1, the low 15 clock bits lie between them and the higher ones above. For u = 2, s =
      // 2400 gives 65536 + 4801 = 0x000112C1.
      const std::uint32_t scr = ((s >> 15) * 2 + 1) * 65536 + ((2 * s + 1) % 65536);
      const std::uint8_t* data = unit + 8;
      EXPECT_EQ(std::uint32_t(data[5]) << 24 | data[6] << 16 | data[7] << 8 | data[8], scr);
      // Everything else is the stream's own bytes.
      const std::size_t from = u * 2324, n = std::min<std::size_t>(2324, src.size() - from);
      for (std::size_t i = 0; i < n; ++i) {
        // Bytes 5 to 8 hold the rewritten clock, stored high byte first, so they are left out of
        // the comparison with the source.
        if (i < 5 || i > 8) {
          ASSERT_EQ(data[i], src[from + i]) << i;
        }
      }
      // In the third unit n is 352, so the remaining 1972 bytes must be zero.
      for (std::size_t i = n; i < 2324; ++i) ASSERT_EQ(data[i], 0) << i;
    }
    const std::uint8_t* u2 = got.data() + 2 * 2332 + 8;
    // The same clock as literal bytes, so that a mistake shared by the formula above and the
    // converter would still show.
    EXPECT_EQ((std::vector<std::uint8_t>(u2 + 5, u2 + 9)), (std::vector<std::uint8_t>{0x00, 0x01, 0x12, 0xC1}));
  }
}

TEST(JacketSectors, SequenceEndAndMissingSource) {
  TempDir dir;
  // Exactly two full units, so the end code falls on the last data byte of the second and no
  // padding is involved.
  writeFile(dir / "in.mps", stream(2 * 2324, 0xB7));
  ASSERT_TRUE(ConvertMpegStillToSectors((dir / "in.mps").string(), (dir / "out").string(), 2));
  const std::vector<std::uint8_t> got = readFile(dir / "out");
  ASSERT_EQ(got.size(), 2u * 2332);
  EXPECT_EQ(got[2], 0x62);
  // A stream that ends with a sequence end code adds only bit 0x01 to the last submode, not the
  // 0x80 that the program end code brings.
  EXPECT_EQ(got[2332 + 2], 0x63);
  EXPECT_FALSE(ConvertMpegStillToSectors((dir / "none").string(), (dir / "out2").string(), 1));
  // A source that cannot be read must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir / "out2"));
}

// A picture with a pattern, as the renderer gives it.
std::vector<std::uint8_t> patternPicture(int w, int h) {
  std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = rows.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
      p[0] = std::uint8_t(x * 5), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t((x ^ y) * 11);
    }
  return MakePackedPicture(w, h, 24, {}, rows);
}

class PatternRenderer : public JacketRenderer {
 public:
  std::vector<std::uint8_t> RenderFrontPage() override { return patternPicture(61, 40); }
};

// Writes each result file at once but lets the status lag behind: GetJobStatus hands out the
// queued answers in order, whichever job is asked about, and then repeats final. The other members
// record what the run asked for.
class FakeServer : public MpegServer {
 public:
  // Only successful connections are counted, since && skips the increment for an unreachable
  // server; the count can then be compared with releases.
  bool Connect() override { return reachable && ++connects; }
  std::int32_t SubmitConversion(std::int32_t kind, const std::string& in, const std::string& out) override {
    kinds.push_back(kind);
    inputs.push_back(in);
    writeFile(out, stream(3000, 0xB9));
    return ++job;
  }
  std::int32_t SubmitScript(const std::string& script, const std::string& out) override {
    scripts.push_back(readFile(script));
    // The script's output lies in the run's working folder, so its parent is the path the tests
    // later expect to be gone.
    folder = fs::path(out).parent_path();
    writeFile(out, stream(5000, 0xB9));
    return ++job;
  }
  std::string GetJobStatus(std::int32_t j) override {
    asked = j;
    if (!answers.empty()) {
      const std::string a = answers.front();
      answers.erase(answers.begin());
      return a;
    }
    return final;
  }
  void Release() override { ++releases; }

  bool reachable = true;
  int connects = 0, releases = 0, job = 0, asked = 0;
  std::vector<std::int32_t> kinds;
  std::vector<std::string> inputs;
  std::vector<std::vector<std::uint8_t>> scripts;
  std::vector<std::string> answers{"running", "queued"};
  // A legal member name, because final is special to C++ only in certain places of a class or
  // function declaration.
  std::string final = "finished";
  fs::path folder;
};

class CountingProgress : public JacketProgress {
 public:
  void Create() override { open = true; }
  void Step() override { position += 10; }
  void Destroy() override { open = false; }
  bool open = false;
  int position = 0;
};

class JacketRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
    JacketServices s;
    s.renderer = &renderer;
    s.server = &server;
    s.progress = &progress;
    // The timeout bounds the case whose job never finishes to about 300 ms, and the short poll
    // interval keeps the other runs quick.
    s.timeoutMs = 300;
    s.pollMs = 1;
    SetJacketServices(s);
  }
  void TearDown() override { SetJacketServices({}); }
  // Copies the current services, changes the copy and installs it, so a change stays in force for
  // the rest of the test. The parameter is a plain function pointer, which takes only lambdas
  // without captures.
  void with(void (*change)(JacketServices&)) {
    JacketServices s = CurrentJacketServices();
    change(s);
    SetJacketServices(s);
  }

  ScopedEnvironment env;
  PatternRenderer renderer;
  FakeServer server;
  CountingProgress progress;
  DiscDescriptor disc;
};

TEST_F(JacketRun, MakesFourFilesAndRewritesThemOnTheNextRun) {
  ASSERT_TRUE(disc.MakeJacketPictures());
  // Seven steps of 10 each.
  EXPECT_EQ(progress.position, 70);
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(server.kinds, (std::vector<std::int32_t>{6, 8, 4}));
  // Three conversions and three scripts share one job counter, so the last job asked about is
  // number 6.
  EXPECT_EQ(server.asked, 6);
  EXPECT_EQ(server.releases, 1);
  ASSERT_EQ(server.scripts.size(), 3u);
  const std::string script(server.scripts[0].begin(), server.scripts[0].end());
  EXPECT_EQ(script, (server.folder / "JACKET_N.MPG").string() + "\n");
  EXPECT_EQ(fs::path(server.inputs[0]).filename(), "JACKET.AVI");
  // The working folder is private and gone afterwards.
  EXPECT_FALSE(fs::exists(server.folder));
  const std::array<std::string, 4> first = disc.jacketPaths;
  // The order of jacketPaths is fixed: the JPEG first, then the N, T and S stills.
  const char* prefixes[] = {"JPG", "MPN", "MPT", "MPS"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(first[i]);
    EXPECT_EQ(fs::path(first[i]).filename().string().rfind(prefixes[i], 0), 0u);
    ASSERT_TRUE(fs::exists(first[i]));
  }
  const std::vector<std::uint8_t> jpeg = readFile(first[0]);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // The script's 5000 bytes fill three units; the 3000 bytes a conversion writes would fill only
  // two.
  EXPECT_EQ(fs::file_size(first[1]), 3u * 2332);

  // Even with one file missing, the second run must keep the four paths and create the missing
  // file again under its old name.
  fs::remove(first[2]);
  ASSERT_TRUE(disc.MakeJacketPictures());
  EXPECT_EQ(disc.jacketPaths, first);
  EXPECT_TRUE(fs::exists(first[2]));
  for (const std::string& p : first) fs::remove(p);
}

TEST_F(JacketRun, FailuresCloseTheWindowAndRemoveTheWorkingFolder) {
  struct Case {
    const char* name;
    std::string final;
    std::vector<std::string> answers;
  } cases[] = {{"unknown", "unknown", {"running"}}, {"none", "none", {}}, {"never finishes", "converting", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.final = c.final;
    server.answers = c.answers;
    EXPECT_FALSE(disc.MakeJacketPictures());
    EXPECT_FALSE(progress.open);
    // Both counters run on through the loop, so equality means that failed runs give their
    // connection back too.
    EXPECT_EQ(server.releases, server.connects);
    EXPECT_FALSE(fs::exists(server.folder));
    for (const std::string& p : disc.jacketPaths) EXPECT_TRUE(p.empty());
  }
  // Nothing of the failed runs is left in the temporary folder.
  const fs::path temp = fs::path(server.folder).parent_path();
  for (const auto& e : fs::directory_iterator(temp)) {
    const std::string name = e.path().filename().string();
    // The prefix MP covers the MPN, MPT and MPS files together.
    EXPECT_TRUE(name.rfind("JACKET", 0) != 0 && name.rfind("MP", 0) != 0 && name.rfind("JPG", 0) != 0) << name;
  }
}

TEST_F(JacketRun, MissingServerOrImageLibraryShowItsMessage) {
  RecordingMessages messages;
  Environment e = CurrentEnvironment();
  e.messages = &messages;
  SetEnvironment(e);
  server.reachable = false;
  EXPECT_FALSE(disc.MakeJacketPictures());
  EXPECT_EQ(messages.ids(), (std::vector<int>{1397}));
  with([](JacketServices& s) { s.server = nullptr; });
  EXPECT_FALSE(disc.MakeJacketPictures());
  // A server that is not configured is reported with the same message as one that cannot be
  // reached.
  EXPECT_EQ(messages.ids(), (std::vector<int>{1397, 1397}));
  with([](JacketServices& s) { s.imageLibrary = "nosuchimagekit"; });
  EXPECT_FALSE(disc.MakeJacketPictures());
  // The server is still null here, yet 1394 comes and not another 1397: the image library is
  // checked before the server.
  EXPECT_EQ(messages.ids(), (std::vector<int>{1397, 1397, 1394}));
  EXPECT_EQ(EngineStrings().Text(1394),
            "The file \"libimagekit.so\", required for creating CD Plus discs, cannot be found.\n\nPlease re-install "
            "Discforge.");
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(server.kinds.size(), 0u);
}

// The front page comes from the jewel-case view the program installs; a program that installed
// none is told so, and nothing is made.
TEST_F(JacketRun, NoFrontPageRendererIsReportedNotAnswered) {
  with([](JacketServices& s) { s.renderer = nullptr; });
  EXPECT_FALSE(disc.MakeJacketPictures());
  ASSERT_EQ(env.messages.shown.size(), 1u);
  EXPECT_EQ(env.messages.shown[0],
            (std::pair<int, std::string>{kMissingServiceMessage,
                                         "No service configured for the CD Plus jacket picture (the jewel case's "
                                         "front page)."}));
  EXPECT_FALSE(progress.open);
  EXPECT_TRUE(server.kinds.empty());
}

TEST_F(JacketRun, ImageCreationAsksWhenThePicturesFail) {
  RecordingMessages messages;
  Environment e = CurrentEnvironment();
  e.messages = &messages;
  SetEnvironment(e);
  server.final = "unknown";
  // The answers are used up in order: 0 cancels the first call, 1 accepts the second.
  messages.answers = {0, 1};
  EXPECT_FALSE(disc.PrepareJacketPicturesForImage());  // Cancel
  EXPECT_TRUE(disc.PrepareJacketPicturesForImage());   // OK: goes on without them
  EXPECT_EQ(messages.ids(), (std::vector<int>{256, 256}));
  EXPECT_EQ(EngineStrings().Text(256).rfind("A problem has occurred while generating some files required for a CD Plus "
                                            "disc.  You may continue creating the disc anyway by clicking OK",
                                            0),
            0u);
  server.final = "finished";
  server.answers.clear();
  EXPECT_TRUE(disc.PrepareJacketPicturesForImage());
  // Still two messages, so a successful run asks nothing.
  EXPECT_EQ(messages.ids().size(), 2u);
  for (const std::string& p : disc.jacketPaths) fs::remove(p);
}

// The declaration order matters: db takes result in its constructor, view points to db, and disc
// is given the view. Members are destroyed in reverse, so disc goes before the view and the view
// before the database.
class JacketLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    layoutdb::Database::SetGlobalDataMode(layoutdb::kMode2Form1);
    disc.SetLayoutView(&view);
    const char* prefixes[] = {"JPG1.TMP", "MPN2.TMP", "MPT3.TMP", "MPS4.TMP"};
    for (std::size_t i = 0; i < 4; ++i) {
      disc.jacketPaths[i] = (dir / prefixes[i]).string();
      // The JPEG has an arbitrary size, while the stills have 6996 bytes, three whole units of
      // 2332 with their subheaders included.
      writeFile(disc.jacketPaths[i], std::vector<std::uint8_t>(i == 0 ? 1000 : 3 * 2332, std::uint8_t(i)));
    }
  }
  void TearDown() override { layoutdb::Database::SetGlobalDataMode(layoutdb::kMode1); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    layoutdb::DNode* d = db.GetTheNode("PICTURES");
    if (!d) return out;
    // The file list is read between CacheFiles(1) and CacheFiles(0), so the cache is held just for
    // the loop and released again.
    d->CacheFiles(1);
    for (int i = 0; i < d->GetFileCount(); ++i) out.push_back(d->GetFileAt(i)->GetName());
    d->CacheFiles(0);
    return out;
  }

  ScopedEnvironment env;
  TempDir dir;
  int result = 0;
  layoutdb::Database db{"LAYOUT.TMP", result, 1};
  DatabaseLayoutView view{&db};
  DiscDescriptor disc;
};

TEST_F(JacketLayout, StillsAreForm2WithOwnSubheadersAndTheJpegForm1) {
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());
  const std::vector<std::string> want{"JACKET01.00J", "JACKET01.00N", "JACKET01.00S", "JACKET01.00T"};
  std::vector<std::string> got = names();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  for (std::size_t i = 0; i < 4; ++i) {
    // jacketPaths has the T still before the S still, whereas the sorted list of names above has S
    // before T.
    const char* name = i == 0 ? "JACKET01.00J" : i == 1 ? "JACKET01.00N" : i == 2 ? "JACKET01.00T" : "JACKET01.00S";
    SCOPED_TRACE(name);
    layoutdb::FNode* f = db.GetFile(std::string("PICTURES\\") + name);
    ASSERT_NE(f, nullptr);
    std::string source;
    EXPECT_EQ(f->GetSourcePath(source), disc.jacketPaths[i]);
    EXPECT_EQ(f->IsCDPlus(), 1);
    EXPECT_EQ(f->IsNotDeletable(), 1);
    EXPECT_EQ(f->GetDataMode(), i == 0 ? layoutdb::kMode2Form1 : layoutdb::kMode2Form2);
    EXPECT_EQ(f->HasEmbeddedSubheaders() != 0, i != 0);
  }
  // Again: refreshed in place, nothing added twice.
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());
  got = names();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // Adding the pictures, even twice, does not mark the layout as changed by the user.
  EXPECT_FALSE(view.modified);
}

TEST_F(JacketLayout, RemovingKeepsAPicturesFolderWithUserFiles) {
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());
  writeFile(dir / "MINE.JPG", {1, 2, 3});
  // AddFiles puts files into the selected directory, so PICTURES is selected first.
  view.SelectDirectory(db.GetTheNode("PICTURES"));
  ASSERT_EQ(view.AddFiles({(dir / "MINE.JPG").string()}), 1);
  disc.RemoveJacketPictures();
  EXPECT_EQ(names(), (std::vector<std::string>{"MINE.JPG"}));
  EXPECT_TRUE(view.modified);
  // Removal takes the entries out of the layout but leaves the source files on disk, which is why
  // they can be added again below.
  for (const std::string& p : disc.jacketPaths) EXPECT_TRUE(fs::exists(p));

  layoutdb::FNode* mine = db.GetFile("PICTURES\\MINE.JPG");
  ASSERT_NE(mine, nullptr);
  view.RemoveNode(mine, false, false);
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());
  disc.RemoveJacketPictures();
  // With the user's file gone nothing else is left in the folder, so it goes along with the
  // pictures.
  EXPECT_EQ(db.GetTheNode("PICTURES"), nullptr);
}

// With nobody else holding the folder's file cache, each picture is still found and taken out.
TEST_F(JacketLayout, RemovingFromAnUncachedFolderTakesEveryPictureOut) {
  ASSERT_TRUE(disc.AddJacketPicturesToLayout());
  layoutdb::DNode* pictures = db.GetTheNode("PICTURES");
  ASSERT_NE(pictures, nullptr);
  for (int i = 0; i < 16; ++i) pictures->CacheFiles(0);  // what the adding left held
  view.removed.clear();
  disc.RemoveJacketPictures();
  // The entries go in the order of jacketPaths and the folder last, once it is empty.
  EXPECT_EQ(view.removed,
            (std::vector<std::string>{"JACKET01.00J", "JACKET01.00N", "JACKET01.00T", "JACKET01.00S", "PICTURES"}));
  EXPECT_EQ(db.GetTheNode("PICTURES"), nullptr);
}

}  // namespace
}  // namespace engine::testing
