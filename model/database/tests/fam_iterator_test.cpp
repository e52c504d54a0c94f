// The file-order iterator: family and goal orders, buffer model, copies, track breaks, fixed files.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/database/fam_iterator.h"
#include "platform/core/testing/test_env.h"
#include "test_support.h"

using namespace layoutdb;

namespace {

struct Planned {
  std::string name;
  int code;
  int trackBreak;
  int status;
  std::int64_t level;
};

class Order : public dbtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    db->SetVBTPrefsPtr(&prefs);
    prefs.Goal = 0;
    host->host.volumes = {{"/a", "/a"}, {"/b", "/b"}, {"/cd", "/cd"}};
  }
  FNode* add(const std::string& name, int size, const std::string& source = "/a/", bool removable = false,
             const std::string& label = "VOL") {
    return file(root(), name, size, removable, source, label);
  }
  void rates(const std::string& drive, std::map<std::string, std::uint32_t> values) {
    host->host.rates[drive].values = std::move(values);
  }
  // Plays a generator: every file that is not on the disc yet gets the next free block (a fixed
  // file keeps its own) before the next call.
  std::vector<Planned> run(int startBlock = 0, FamIterator** keep = nullptr) {
    auto* it = new FamIterator(db.get(), startBlock, 0, 0);
    std::vector<Planned> out;
    std::int64_t next = startBlock;
    while (FNode* f = it->GetNext()) {
      out.push_back({f->GetName(), it->GetLastReturnCode(), it->IsTrackBreak(), f->GetCopyStatus(), it->BufferLevel()});
      if (f->IsAlreadyOnFSys()) continue;
      if (f->IsFixed())
        next = f->GetLBN();
      else
        f->SetLBN(static_cast<std::int32_t>(next));
      next += (f->GetSize() + 2047) / 2048;
    }
    if (keep)
      *keep = it;
    else
      delete it;
    return out;
  }
  static std::vector<std::string> names(const std::vector<Planned>& p) {
    std::vector<std::string> out;
    for (const Planned& x : p) out.push_back(x.name);
    return out;
  }
  CVBTPrefs prefs;
};

}  // namespace

TEST_F(Order, EmptyLayout) {
  FamIterator* it = nullptr;
  EXPECT_TRUE(run(0, &it).empty());
  EXPECT_EQ(it->GetNext(), nullptr);
  EXPECT_EQ(it->GetMaxTempSpaceUsed(), 0);
  EXPECT_EQ(it->GetPrev(), nullptr);
  delete it;
}

TEST_F(Order, FamiliesByPositionAndGoal) {
  ASSERT_TRUE(db->AddFamily("P1"));
  ASSERT_TRUE(db->AddFamily("P2"));
  ASSERT_TRUE(db->AddFamily("M1"));
  ASSERT_EQ(db->GetFamilyAt(3)->SetPosition(-1), 1);
  for (auto [name, pos] :
       std::vector<std::pair<std::string, int>>{{"N1", 0}, {"M", -1}, {"Q", 2}, {"P", 1}, {"N2", 0}}) {
    FNode* f = add(name, 100000);
    if (pos != 0) {
      ASSERT_TRUE(f->SetFamily(db->GetFamilyAt(pos)));
    }
  }
  EXPECT_EQ(names(run()), (std::vector<std::string>{"P", "Q", "N1", "N2", "M"}));
  prefs.Goal = 7;  // out of range: read as the user's order, never an empty disc
  EXPECT_EQ(names(run()), (std::vector<std::string>{"P", "Q", "N1", "N2", "M"}));
}

TEST_F(Order, OrdersWithinAFamily) {
  rates("/a", {{"LargeTestFileSizeInMB", 1}});
  for (int size : {2, 4, 1, 5, 3}) add("S" + std::to_string(size), size * 100000, "/a/", false, "A");
  struct Case {
    int goal, swap;
    std::vector<std::string> order;
  } cases[] = {
      {0, 0, {"S2", "S4", "S1", "S5", "S3"}},
      {1, 0, {"S5", "S1", "S4", "S2", "S3"}},
      {2, 0, {"S5", "S1", "S4", "S2", "S3"}},
  };
  for (const Case& c : cases) {
    prefs.Goal = c.goal;
    prefs.MinimizeSwap = c.swap;
    EXPECT_EQ(names(run()), c.order) << "goal " << c.goal;
  }
}

TEST_F(Order, MinimizeSwapKeepsVolumesTogether) {
  for (auto [name, size, label] : std::vector<std::tuple<std::string, int, std::string>>{
           {"A1", 100000, "A"}, {"B5", 500000, "B"}, {"A3", 300000, "A"}, {"B4", 400000, "B"}, {"A2", 200000, "A"}})
    add(name, size, "/a/", false, label);
  prefs.Goal = 1;
  prefs.MinimizeSwap = 1;
  EXPECT_EQ(names(run()), (std::vector<std::string>{"A3", "A1", "A2", "B5", "B4"}));
}

TEST_F(Order, BufferModelWorkedExample) {
  db->SetRecordingSpeed(2);  // 307,200 bytes a second
  rates("/a", {{"Rate", 1000}, {"LargeTestFileSizeInMB", 1}});
  rates("/b", {{"Rate", 200}, {"LargeTestFileSizeInMB", 1}});
  add("F1", 3145728, "/a/");
  add("F2", 2097152, "/b/");
  add("F3", 2097152, "/b/");
  const auto p = run();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].code, kPlaced);
  EXPECT_EQ(p[0].level, 1782579);
  EXPECT_EQ(p[1].code, kPlaced);
  EXPECT_EQ(p[1].level, 734003);
  EXPECT_EQ(p[2].code, kCopied);  // would drain to -314,573; the track holds 5 MiB, under 7 MiB
  EXPECT_EQ(p[2].status, kCopyToTemp);
  EXPECT_EQ(p[2].level, 2097152);
  for (const Planned& x : p) EXPECT_EQ(x.trackBreak, 0);
}

TEST_F(Order, UnsafeFilesByGoal) {
  db->SetRecordingSpeed(2);
  rates("/a", {{"Rate", 1000}, {"LargeTestFileSizeInMB", 1}});
  rates("/b", {{"Rate", 200}, {"LargeTestFileSizeInMB", 1}});
  add("BIG", 8 * 1048576, "/a/");  // the track passes the 7 MiB threshold
  add("SLOW", 4 * 1048576, "/b/");
  struct Case {
    int goal;
    int limitMB;  // 0: no limit
    int code;
    int trackBreak;
  } cases[] = {
      {0, 0, kTrackBreak, 1},  // past the threshold: a new track
      {1, 0, kTrackBreak, 1},
      {2, 0, kCopied, 0},      // copy first
      {2, 4, kTrackBreak, 1},  // the copy does not fit: then the break
  };
  for (const Case& c : cases) {
    prefs.Goal = c.goal;
    host->host.ints["DiscCreationPrefs/bLimitTempSpace"] = c.limitMB != 0;
    host->host.ints["DiscCreationPrefs/TempSpaceLimitInMB"] = c.limitMB;
    const auto p = run();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].code, c.code) << "goal " << c.goal << " limit " << c.limitMB;
    EXPECT_EQ(p[1].trackBreak, c.trackBreak) << "goal " << c.goal;
  }
  // Under the threshold with no room to copy: placed all the same, with code 5.
  prefs.Goal = 0;
  host->host.ints["DiscCreationPrefs/bLimitTempSpace"] = 1;
  host->host.ints["DiscCreationPrefs/TempSpaceLimitInMB"] = 2;
  ASSERT_TRUE(db->GetFile("BIG")->RemoveFile());
  add("FAST", 3145728, "/a/");
  add("SLOW2", 2097152, "/b/");
  add("SLOW3", 2097152, "/b/");
  ASSERT_TRUE(db->GetFile("SLOW")->RemoveFile());
  const auto p = run();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[2].code, kBufferMayRunLow);
  EXPECT_EQ(p[2].trackBreak, 0);
}

TEST_F(Order, CopyDecisions) {
  rates("/cd", {{"Rate", 2000}});
  add("EMPTY", 0);
  add("TINY", 1000, "/a/");           // below 32 KiB: read back from the temporary drive
  add("ROM", 5000000, "/cd/", true);  // removable, no "Enable Caching": copied
  const auto p = run();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].code, kPlaced);
  EXPECT_EQ(p[0].status, kNothingToCopy);
  EXPECT_EQ(p[1].status, kCopyToTemp);
  EXPECT_EQ(p[2].status, kCopyToTemp);
  rates("/cd", {{"Rate", 2000}, {"Enable Caching", 0}});
  const auto q = run();
  EXPECT_EQ(q[2].status, kReadDirect);  // its rate beats the recorder's
  db->AddMultiVolumeDrive("/cd");
  rates("/cd", {{"Rate", 2000}, {"Enable Caching", 0}});
  db->GetFile("ROM")->SetRealTimeFlag(1);
  const auto r = run();
  EXPECT_EQ(r[2].status, kRealTime);
}

// A volume measured as slow (50 KB/s, below any recording speed) is found by the mount point that
// holds a source file however its path reaches it: through a symbolic link or a ".." the file is
// still copied to the temporary folder, and a file of the unmeasured volume is read directly.
TEST_F(Order, ASlowVolumeIsFoundByTheMountThatHoldsTheFile) {
  REQUIRE_TOOL(findmnt, "findmnt");
  const auto mountOf = [&](const std::string& path) {
    std::string out;
    EXPECT_EQ(platform::testing::runTool({findmnt, "-n", "-f", "-o", "TARGET", "-T", path}, &out), 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  platform::testing::TempDir work;
  std::filesystem::create_directory_symlink("/dev/shm", work / "slow");
  const std::string slow = mountOf("/dev/shm"), here = mountOf(work.path().string());
  ASSERT_EQ(slow, "/dev/shm") << "the test needs /dev/shm mounted as a volume of its own";
  ASSERT_NE(here, slow);
  host->host.realVolumes = true;
  rates(slow, {{"Rate", 50}});
  const struct {
    std::string folder;
    int status;
  } cases[] = {{(work / "slow").string() + "/music/", kCopyToTemp},
               {"/dev/shm/", kCopyToTemp},
               {"/tmp/../dev/shm/x/", kCopyToTemp},
               {work.path().string() + "/", kReadDirect}};
  for (const auto& c : cases) {
    FNode* big = add("BIG", 8 * 1048576, c.folder);
    const auto p = run();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].status, c.status) << c.folder;
    ASSERT_TRUE(big->RemoveFile());
  }
}

TEST_F(Order, EachFileIsJudgedByItsOwnSourceDrive) {
  // 10,000 bytes: a small file on /a, below /b's (the defaults') smallest measured size.
  rates("/a", {{"MinSmallFileSizeInKB", 1}});
  const struct {
    const char* source;
    eCopyType status;
  } cases[] = {{"/a/x/", kReadDirect}, {"/b/", kCopyToTemp},   {"/a/x/", kReadDirect}, {"/a/y/", kReadDirect},
               {"/b/z/", kCopyToTemp}, {"/b/z/", kCopyToTemp}, {"/a/", kReadDirect}};
  for (std::size_t i = 0; i < std::size(cases); ++i) add("F" + std::to_string(i), 10000, cases[i].source);
  const auto p = run();
  ASSERT_EQ(p.size(), std::size(cases));
  for (std::size_t i = 0; i < p.size(); ++i)
    EXPECT_EQ(p[i].status, cases[i].status) << p[i].name << " " << cases[i].source;
}

TEST_F(Order, TransferRatesAtTheLimits) {
  FamIterator it(db.get(), 0, 0, 0);
  // The temporary drive's defaults: 32 KiB, 100 KiB, 6 MiB; 1000 KiB/s; 800 KiB/s halved.
  struct Case {
    std::int32_t size;
    std::int32_t rate;
  } cases[] = {{32767, -1},        {32768, 409600},    {102399, 409600},     {102400, 409600},
               {6291455, 1023999}, {6291456, 1024000}, {0x7FFFFFFF, 1024000}};
  for (const Case& c : cases) EXPECT_EQ(it.TransferRate(c.size, "/nowhere"), c.rate) << c.size;
  // Stored zeros and sizes out of order take the defaults: nothing divides by zero.
  rates("/z", {{"Rate", 0},
               {"Small Files Rate", 0},
               {"MinSmallFileSizeInKB", 500},
               {"MaxSmallFileSizeInKB", 100},
               {"LargeTestFileSizeInMB", 0}});
  EXPECT_EQ(it.TransferRate(32768, "/z"), 409600);
  EXPECT_EQ(it.TransferRate(7000000, "/z"), 1024000);
  rates("/", {{"Rate", 0}, {"MaxSmallFileSizeInKB", 9000}});  // the temporary drive itself
  FamIterator it2(db.get(), 0, 0, 0);
  EXPECT_EQ(it2.TransferRate(7000000, "/elsewhere"), 1024000);
  EXPECT_EQ(it2.TransferRate(102400, "/elsewhere"), it.TransferRate(102400, "/nowhere"));
}

TEST_F(Order, TemporarySpaceLimit) {
  host->host.strings["Settings/TempDir"] = "/scratch";
  struct Case {
    std::uint64_t freeBytes;
    std::int64_t limit;
  } cases[] = {
      {10ull << 40, 0x7FFFFFFF - 2048},  // 10 TiB free: 64-bit arithmetic, capped
      {1ull << 30, (1ll << 30) / 10 * 8 - 2048},
      {0, 0},
  };
  for (const Case& c : cases) {
    host->host.space = VolumeSpace{4096, c.freeBytes};
    FamIterator it(db.get(), 0, 0, 0);
    EXPECT_EQ(it.TempSpaceLimit(), c.limit) << c.freeBytes;
  }
  db->SetMaxAudioTrackSize(1000);
  host->host.space.reset();
  FamIterator it(db.get(), 9, 0, 0);
  EXPECT_EQ(it.TempSpaceLimit(), 0x7FFFFFFF - 10 * 2048 - 1000);
}

TEST_F(Order, FixedLocationsAndFixedTracks) {
  FNode* x = add("X", 10 * 2048);
  add("A", 150 * 2048);
  FNode* t2 = add("T2", 100);
  FNode* t1 = add("T1", 100);
  add("B", 2048);
  ASSERT_EQ(x->SetFixedLBN(100), 0);
  t2->SetFixedTrackNumber(5);
  t1->SetFixedTrackNumber(3);
  const auto p = run();
  // A would run past X's block 100: X comes first; fixed-track files come last, by track.
  EXPECT_EQ(names(p), (std::vector<std::string>{"X", "A", "B", "T1", "T2"}));
  EXPECT_EQ(p[3].trackBreak, 1);
  EXPECT_EQ(p[3].status, kReadDirect);
  EXPECT_EQ(p[4].trackBreak, 1);
  EXPECT_EQ(db->GetFile("A")->GetLBN(), 110);
}

TEST_F(Order, GapsBeforeFixedFilesPadThePreviousFile) {
  db->SetRecordingSpeed(2);
  rates("/a", {{"Rate", 1000}, {"LargeTestFileSizeInMB", 1}});
  FNode* a = add("A", 3 * 2048);
  FNode* x = add("X", 2048);
  ASSERT_EQ(x->SetFixedLBN(20), 0);
  run();
  EXPECT_EQ(a->GetPadding(), (20 - 3) * 2056);  // Mode 2 Form 1 blocks

  // A fixed file that lies before the end of the previous file leaves the padding alone.
  rates("/slow", {{"Rate", 1}, {"LargeTestFileSizeInMB", 1}});
  host->host.volumes["/slow"] = "/slow";
  ASSERT_TRUE(db->GetFile("A")->RemoveFile());
  FNode* big = add("BIG", 8 * 1048576, "/slow/");  // unsafe from the start: placed without the check
  EXPECT_EQ(x->GetLBN(), 20);                      // inside BIG's 4096 blocks
  const auto p = run();
  EXPECT_EQ(names(p), (std::vector<std::string>{"BIG", "X"}));
  EXPECT_EQ(big->GetPadding(), 0);
}

TEST_F(Order, TrackBreaksOnlyWhenAllowed) {
  host->host.ints["DiscCreationPrefs/bLimitTempSpace"] = 1;
  host->host.ints["DiscCreationPrefs/TempSpaceLimitInMB"] = 1;
  for (const char* n : {"R1", "R2", "R3"}) add(n, 600000, "/cd/", true);  // copied: fills the temp space
  struct Case {
    int goal, master, image, single;
    int breaks;
  } cases[] = {{0, 0, 0, 0, 2}, {1, 1, 0, 0, 2}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
  for (const Case& c : cases) {
    prefs.Goal = c.goal;
    prefs.MasterDisc = c.master;
    prefs.ImageOutput = c.image;
    prefs.SingleTrackFormat = c.single;
    FamIterator* it = nullptr;
    const auto p = run(0, &it);
    int breaks = 0;
    for (const Planned& x : p) breaks += x.trackBreak;
    EXPECT_EQ(breaks, c.breaks) << c.goal << c.master << c.image << c.single;
    EXPECT_EQ(it->GetMaxTempSpaceUsed(), c.breaks ? 600000 + 8 * 293 : 3 * (600000 + 8 * 293));
    delete it;
  }
}
