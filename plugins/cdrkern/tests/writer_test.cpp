// The writer thread against a capturing recorder, fed as trackio feeds it.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <string>

#include "plugins/cdrkern/tests/writer_fixture.h"

namespace cdrkern::testing {
namespace {

// Sense key plus 256 x ASC, the form in which the writer reports a failed command: 3 + 256 x 12 =
// 3075.
constexpr std::uint16_t kSense3_0C = 3 + 256 * 0x0C;

// The process's threads by task id. A joined thread can stay listed for a moment (its id is
// released before the kernel takes its task down), so a test names the thread it judges rather
// than counting.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  // Gives an empty set when the directory cannot be opened.
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(d);
  }
  return ids;
}

// The counts and addresses of the WRITE(10)s the recorder saw.
std::vector<std::pair<std::uint32_t, std::uint16_t>> writes(const CaptureDrive& d) {
  // Address from bytes 2 to 5 and count from bytes 7 and 8, both big-endian. This holds only for
  // ten-byte CDBs, such as the fixture's template makes.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> out;
  for (const Bytes& c : d.writeCdbs())
    out.emplace_back(std::uint32_t(c[2]) << 24 | c[3] << 16 | c[4] << 8 | c[5], std::uint16_t(c[7] << 8 | c[8]));
  return out;
}

TEST_F(WriterTest, AnEmptyRingIsAnUnderrunOnlyWhileMoreDataIsExpected) {
  {
    SCOPED_TRACE("more data expected");
    Track t;
    // Set before the resume, so that the thread finds an empty ring with data still promised. The
    // error takes at least the two-second grace to appear.
    t.setShared<std::uint16_t>(twp::kProducing, 1);
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(waitFor([&] { return !t.errors().empty(); }));
    EXPECT_EQ(t.errors()[0], 32744);
    EXPECT_TRUE(t.writing());  // writing goes on
    // 6144 bytes are less than one full write of 8192, so the track also has to end on a short
    // write.
    const Bytes data = pattern(3 * 2048, 1);
    ASSERT_TRUE(feed(t, data));
    // Cleared only after the last piece is in the ring; from then on an empty ring means the end
    // of the track.
    t.setShared<std::uint16_t>(twp::kProducing, 0);
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0; }));
    EXPECT_FALSE(t.writing());
    EXPECT_EQ(recorder_->consumed(), data);
    EXPECT_TRUE(stop(t));
  }
  {
    SCOPED_TRACE("no more data");
    Track t;
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0 && !t.writing(); }));
    EXPECT_TRUE(t.errors().empty());
    EXPECT_TRUE(stop(t));
  }
}

// Nine errors are counted. The tenth is not, but its code still lands in the tenth slot and the
// write fails.
TEST_F(WriterTest, TheTenthErrorFailsTheWrite) {
  CaptureDrive::Options o;
  o.failAfter = 1;  // every write fails with 3/0x0C
  stand(o);
  Track t;
  put32(t.b() + twp::kSizeWriteBuf, 2048);
  ASSERT_TRUE(start(t));
  // All 24576 bytes fit in the ring, so the feed can finish before anything drains it. Twelve
  // writes are ready and the count of ten commands below shows that the last two were never sent.
  ASSERT_TRUE(feed(t, pattern(12 * 2048, 2)));
  ASSERT_TRUE(resume(t));
  ASSERT_TRUE(waitFor([&] { return t.progress() == 0xFFFFFFFFu; }));
  EXPECT_EQ(t.shared<std::uint16_t>(twp::kAbort), 0xFFFF);
  EXPECT_EQ(t.shared<std::uint32_t>(twp::kErrorCount), 9u);
  EXPECT_EQ(t.errors(), std::vector<std::uint16_t>(9, kSense3_0C));
  EXPECT_EQ(get16(t.b() + twp::kErrorList + 9 * 6), kSense3_0C);           // the refused tenth
  // The failed first write is already counted in its own error value: 2048 - 0x80000000 gives
  // 0x80000800.
  EXPECT_EQ(get32(t.b() + twp::kErrorList + 2), 0u - 0x80000000u + 2048);  // bytes written - 0x80000000
  EXPECT_EQ(recorder_->commands(), 10u);
  EXPECT_FALSE(t.writing());
  EXPECT_TRUE(stop(t));
}

TEST_F(WriterTest, TheAbortWordFailsTheNextStep) {
  Track t;
  put32(t.b() + twp::kSizeWriteBuf, 2048);
  ASSERT_TRUE(start(t));
  ASSERT_TRUE(feed(t, pattern(8 * 2048, 3)));
  // The resume must return while the recorder is held, since this same thread lifts the hold
  // afterwards.
  recorder_->hold(true);
  ASSERT_TRUE(resume(t));
  // The drive counts a write before it waits, so this shows the first one stuck in the recorder
  // when the abort word is set.
  ASSERT_TRUE(waitFor([&] { return recorder_->commands() == 1; }));
  t.setShared<std::uint16_t>(twp::kAbort, 1);
  recorder_->hold(false);
  ASSERT_TRUE(waitFor([&] { return t.progress() == 0xFFFFFFFFu; }));
  EXPECT_EQ(t.errors(), std::vector<std::uint16_t>{32740});
  EXPECT_EQ(t.shared<std::uint16_t>(twp::kAbort), 0xFFFF);
  // The write in flight still completes; the abort stops the one after it.
  EXPECT_EQ(recorder_->commands(), 1u);
  EXPECT_TRUE(stop(t));
}

TEST_F(WriterTest, SimulationSendsNoWritesAndAddsTheStep) {
  struct Case {
    std::uint16_t step;
    std::uint32_t expected;
  } cases[] = {{0, 5 * 50}, {7, 5 * 7}};
  // Five blocks make five simulated writes, and each adds the step to the pause time. A step of 0
  // counts as 50, so the sums are 250 and 35.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Track t;
    put16(t.b() + twp::kBitFlags, twp::kSimulate);
    put16(t.b() + twp::kSleepTime, c.step);
    put32(t.b() + twp::kSizeWriteBuf, 2048);
    put32(t.b() + twp::kPauseTime, 12345);  // cleared by the continue
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(feed(t, pattern(5 * 2048, 4)));
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0; }));
    EXPECT_EQ(t.shared<std::uint32_t>(twp::kPauseTime), c.expected);
    EXPECT_EQ(t.shared<std::uint32_t>(twp::kBlocksWritten), 5u);
    EXPECT_EQ(recorder_->commands(), 0u);
    EXPECT_TRUE(stop(t));
  }
}

// Region table: entry 0 Form 1 from 0, entry 1 Form 2 from two Form 1 sectors on, entry 2 marked.
void regionTable(Track& t, std::uint16_t ext, std::uint32_t form1Sectors, std::uint32_t total) {
  // An entry is 5 bytes, a flag byte and a 32-bit start offset, so the three begin at 316, 321 and
  // 326. Offsets count Form 1 sectors as 2056 bytes and Form 2 sectors as 2332 even where the
  // ring's sectors are larger: two Form 1 sectors always put entry 1 at 4112.
  std::uint8_t* b = t.b();
  put16(b + twp::kBitFlags, twp::kXa);
  put16(b + twp::kExtBitFlags, ext);
  b[316] = 0x00;
  put32(b + 317, 0);
  b[321] = 0x20;
  put32(b + 322, form1Sectors * 2056);
  b[326] = 0x21;
  put32(b + 327, total);
  // The cursor is a mapped address, not an index, and must point at the start of an entry.
  put32(b + twp::kFormWriter, t.address() + 316);
}

TEST_F(WriterTest, RegionSectorsFollowTheTableEntryByEntry) {
  struct Case {
    std::uint16_t ext;
    std::uint32_t form1, form2;  // sector sizes in the ring
  } cases[] = {{0x0000, 2056, 2332}, {0x0002, 2332, 2332}, {0x0004, 2060, 2336}, {0x0006, 2336, 2336}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    stand(CaptureDrive::Options{});
    Track t;
    regionTable(t, c.ext, 2, 2 * 2056 + 3 * 2332);
    put32(t.b() + twp::kTrackStart, 1000);
    // Laid out with the ring's sector sizes, which the extended flags change, while the table
    // keeps its own sizes.
    const Bytes data = pattern(2 * c.form1 + 3 * c.form2, 5);
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(feed(t, data));
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0; }));
    EXPECT_TRUE(t.errors().empty());
    EXPECT_EQ(recorder_->consumed(), data);
    // Two Form 1 sectors up to the boundary, then the three Form 2 sectors.
    EXPECT_EQ(writes(*recorder_), (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{1000, 2}, {1002, 3}}));
    // The cursor rests on the Form 2 entry, the last one with data; it does not go on to the
    // marked entry.
    EXPECT_EQ(get32(t.b() + twp::kFormWriter), t.address() + 321);
    EXPECT_TRUE(stop(t));
  }
}

// Eight blocks of 2048 go out as four writes of 4096 in both cases. With headers the progress
// leaves out 8 x 16 = 128 bytes and reads 16256 instead of 16384; without the flag the trailer
// size changes nothing.
TEST_F(WriterTest, HeaderModeCountsPayloadOnly) {
  struct Case {
    std::uint16_t flags;
    std::uint32_t progress;
  } cases[] = {{0, 4 * 4096}, {twp::kHeaderMode, 4 * 4096 - 8 * 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    stand(CaptureDrive::Options{});
    Track t;
    put16(t.b() + twp::kBitFlags, c.flags);
    put32(t.b() + twp::kTrailerSize, 8);  // headers of 16 bytes
    put16(t.b() + twp::kHwCache, 1);      // writes of 4096, a pre-fill of 16384
    ASSERT_TRUE(start(t));
    // Keeps the thread waiting once the ring is empty. Otherwise it would finish the track and set
    // the progress to 0 before the check.
    t.setShared<std::uint16_t>(twp::kProducing, 1);
    ASSERT_TRUE(feed(t, pattern(8 * 2048, 6)));
    ASSERT_TRUE(resume(t));  // the pre-fill takes it all; the thread then waits for more
    EXPECT_EQ(t.progress(), c.progress);
    EXPECT_EQ(recorder_->commands(), 4u);
    t.setShared<std::uint16_t>(twp::kProducing, 0);
    EXPECT_TRUE(stop(t));
  }
}

// About 400 KB pass through a ring of 65536 bytes, so it wraps six times. Plain blocks divide the
// ring evenly, but 2056-byte sectors do not: the 32nd starts at 63736 with only 1800 bytes left
// before the end, and has to be joined from two pieces.
TEST_F(WriterTest, AWrappingRingReachesTheRecorderWhole) {
  struct Case {
    const char* what;
    bool region, bounce;
  } cases[] = {{"region sectors through the set-aside block", true, false},
               {"region sectors through the bounce buffer", true, true},
               {"plain blocks", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand(CaptureDrive::Options{});
    Track t;
    const std::uint32_t sectors = 200, sector = c.region ? 2056 : 2048;
    // All the sectors are Form 1 here, so entry 1 begins right at the track's end.
    if (c.region) regionTable(t, 0, sectors, sectors * 2056);
    Bytes staging(8192);
    ntdoor::MappedRange stagingMap(staging.data(), staging.size());
    if (c.bounce) put32(t.b() + twp::kWriteStaging, stagingMap.base());
    const Bytes data = pattern(sectors * sector, 7);
    ASSERT_TRUE(start(t));
    t.setShared<std::uint16_t>(twp::kProducing, 1);
    // Resumed before the feed, because the data is larger than the ring and the feed would wait
    // for room for ever with no one draining it.
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(feed(t, data));
    t.setShared<std::uint16_t>(twp::kProducing, 0);
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0; }));
    // The ring is fed while the writer drains it; on a loaded machine the feeder can fall behind,
    // and the writer rightly reports that underrun and goes on. Any other error is a fault.
    for (std::uint16_t e : t.errors()) EXPECT_EQ(e, 32744);
    EXPECT_EQ(recorder_->consumed().size(), data.size());
    EXPECT_TRUE(recorder_->consumed() == data);
    EXPECT_EQ(t.shared<std::uint32_t>(twp::kBlocksWritten), sectors);
    EXPECT_TRUE(stop(t));
  }
}

// Each recorder must get its own data and its own block addresses. Both tracks are larger than
// their rings, so both writes have to drain while they are being fed.
TEST_F(WriterTest, TwoRecordersWriteSideBySide) {
  stand(CaptureDrive::Options{}, true);
  Track one(1), three(3);
  const Bytes a = pattern(150 * 2048, 8), b = pattern(90 * 2048, 9);
  ASSERT_TRUE(start(one));
  ASSERT_TRUE(start(three));
  one.setShared<std::uint16_t>(twp::kProducing, 1);
  three.setShared<std::uint16_t>(twp::kProducing, 1);
  ASSERT_TRUE(resume(one));
  ASSERT_TRUE(resume(three));
  // The second feed has its own thread, so neither writer depends on the other's data being handed
  // over first.
  std::thread other([&] {
    EXPECT_TRUE(feed(three, b));
    three.setShared<std::uint16_t>(twp::kProducing, 0);
  });
  EXPECT_TRUE(feed(one, a));
  one.setShared<std::uint16_t>(twp::kProducing, 0);
  other.join();
  ASSERT_TRUE(waitFor([&] { return one.progress() == 0 && three.progress() == 0; }));
  EXPECT_TRUE(recorder_->consumed() == a);
  EXPECT_TRUE(second_->consumed() == b);
  const auto w3 = writes(*second_);  // its own block addresses
  EXPECT_EQ(w3.front().first, 0u);
  // The last address plus its count gives the length of this track alone, 90 blocks.
  EXPECT_EQ(w3.back().first + w3.back().second, 90u);
  EXPECT_TRUE(stop(one));
  EXPECT_TRUE(stop(three));
}

// The starts all succeed; each fault is met only when the writer comes to the data, and it ends
// the write rather than being skipped.
TEST_F(WriterTest, WritesTheTrackCannotHoldFailWithAnError) {
  struct Case {
    const char* what;
    std::function<void(Track&)> set;
    std::uint32_t bytes;
    std::uint16_t error;
  } cases[] = {
      {"a write past the track end", [](Track& t) { put32(t.b() + twp::kTrackSize, 4096); }, 8192, 32703},
      {"less than a block left at the end", [](Track&) {}, 2048 + 100, 32704},
      {"a region write that is not whole sectors", [](Track& t) { regionTable(t, 0, 5, 5 * 2056); }, 2056 + 1000,
       32704},
      {"a cursor between entries",
       [](Track& t) {
         regionTable(t, 0, 5, 5 * 2056);
         // Set after the table, which puts the cursor at 316. Entry 0 covers 316 to 320, so 318 is
         // inside the table but not at the start of an entry.
         put32(t.b() + twp::kFormWriter, t.address() + 318);
       },
       2056, 32705},
      {"a cursor outside the table",
       [](Track& t) {
         regionTable(t, 0, 5, 5 * 2056);
         put32(t.b() + twp::kFormWriter, t.address() + 100);
       },
       2056, 32705},
      {"an entry off the sector grid",
       [](Track& t) {
         regionTable(t, 0, 1, 5 * 2056);
         // Sectors end at 2056 and 4112, so a region starting at 3000 would cut the second one in
         // two.
         put32(t.b() + 322, 3000);
       },
       4 * 2056, 32705},
      {"an uneven header division before the end",
       [](Track& t) {
         put16(t.b() + twp::kBitFlags, twp::kHeaderMode | twp::kHeaderRound);
         put32(t.b() + twp::kTrailerSize, 8);
       },
       4096, 32706},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track t;
    put32(t.b() + twp::kSizeWriteBuf, 2048);
    c.set(t);
    ASSERT_TRUE(start(t));
    ASSERT_TRUE(feed(t, pattern(c.bytes, 10)));
    ASSERT_TRUE(resume(t));
    ASSERT_TRUE(waitFor([&] { return t.progress() == 0xFFFFFFFFu; }));
    ASSERT_FALSE(t.errors().empty());
    // Only the last error is judged; earlier ones in the list would not fail the test.
    EXPECT_EQ(t.errors().back(), c.error);
    EXPECT_EQ(t.shared<std::uint16_t>(twp::kAbort), 0xFFFF);
    EXPECT_TRUE(stop(t));
  }
}

TEST_F(WriterTest, AStopInMidTrackEndsTheThread) {
  CaptureDrive::Options o;
  // At 4 MiB a second the 4 MiB track takes about a second, so the stop after 256 KiB comes well
  // before its end.
  o.bytesPerSecond = 4 << 20;
  stand(o);
  // A sanitizer's runtime starts a helper thread with the process's first thread: one is made
  // and joined before the writer's start is watched.
  std::thread([] {}).join();
  // Taken with the driver already loaded, so its threads, if there are such, are not counted as
  // made by the start.
  const std::set<std::string> before = threadIds();
  Track t;
  ASSERT_TRUE(start(t));
  // The writer is the one thread the start made (one still being taken down may leave meanwhile).
  std::vector<std::string> made;
  // Needs both ranges sorted, which the sets are.
  std::ranges::set_difference(threadIds(), before, std::back_inserter(made));
  ASSERT_EQ(made.size(), 1u) << "threads the start made";
  const std::string writer = made[0];
  // Keeps the writer from taking a ring that is still empty for the end of the track. It is never
  // cleared, so only the stop can end this write.
  t.setShared<std::uint16_t>(twp::kProducing, 1);
  ASSERT_TRUE(resume(t));
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    feed(t, pattern(4 << 20, 11));  // ends when the stop refuses its requests
    fed = true;
  });
  ASSERT_TRUE(waitFor([&] { return recorder_->bytes() >= 256 * 1024; }));
  EXPECT_TRUE(stop(t));
  // The feed returns only when a request is refused or the data runs out, so this join would hang
  // if the stop left the write active with a full ring.
  feeder.join();
  EXPECT_TRUE(fed);
  EXPECT_TRUE(waitFor([&] { return !threadIds().contains(writer); })) << "the writer is gone";
  // Fewer bytes than the track holds, which shows that the stop did not wait for the rest.
  EXPECT_LT(recorder_->bytes(), 4u << 20);
  Status s;
  EXPECT_FALSE(status(t, s));
}

}  // namespace
}  // namespace cdrkern::testing
