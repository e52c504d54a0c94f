// The overview pyramid and its builder thread, beside a thread that writes blocks.
#include "apps/waveedit/model/low_res.h"
#include "apps/waveedit/model/wave_view_state.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/blocked_waits.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

struct Owner : OverviewOwner {
  explicit Owner(CAudioSequence& s) : seq(s) {}
  bool IsNewDocument() override { return isNew.load(); }
  std::uint32_t FitZoom() override {
    ++asked;
    return fitZoom;
  }
  CAudioSequence& Sequence() override { return seq; }
  CAudioSequence& seq;
  std::atomic<bool> isNew{false};
  std::atomic<int> asked{0};
  std::uint32_t fitZoom = 4096;
};

class OverviewTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
    data = testing::writeWave(files / "o.wav", 2, 2, 44100, 10000);
    seq = std::make_unique<CAudioSequence>((files / "o.wav").string(), 4096, 4, settings);
    ASSERT_TRUE(seq->OpenExisting());
    seq->CreateCopy(settings.m_workingDirectory + "o.WRK", 0, seq->CurrentFormat());
  }
  void TearDown() override {
    stopWriting();  // also after a failed assertion
    seq->DeleteCopy(0);
    seq->Close();
    seq.reset();
    HomeFixture::TearDown();
  }
  // Rewrites blocks with their own bytes until told to stop, as an effect would.
  void startWriter() {
    writer = std::thread([this] {
      CDataBlock b(0, {}, 4096);
      for (std::uint32_t i = 0; !stopWriter; i = (i + 1) % 10) {
        b.m_index = i;
        if (seq->ReadBlock(b)) seq->WriteBlock(b);
        std::this_thread::yield();
      }
    });
  }
  void stopWriting() {
    stopWriter = true;
    if (writer.joinable()) writer.join();
  }
  // The builder runs at idle priority: on a busy machine it gets the processor only now and then.
  bool waitFor(const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         !done() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  platform::testing::TempDir work, files;
  CWAVESettings settings;
  std::vector<std::uint8_t> data;
  std::unique_ptr<CAudioSequence> seq;
  std::thread writer;
  std::atomic<bool> stopWriter{false};
};

TEST_F(OverviewTest, TenThousandFramesAtFitZoom4096) {
  CLowResPyramid pyramid;
  Owner owner(*seq);
  startWriter();
  StartOverview(pyramid, owner, true);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::recursive_mutex> hold(seq->Mutex());
    return pyramid.LevelCount() == 2 && pyramid.Filled(0) == 4 && pyramid.Filled(1) == 2 && seq->WorkPresence().Test(9);
  }));
  EXPECT_EQ(pyramid.EntryCount(0), 5u);
  EXPECT_EQ(pyramid.EntryCount(1), 3u);
  for (std::uint32_t level = 0; level < 2; ++level)
    for (std::uint32_t i = 0; i < pyramid.EntryCount(level); ++i) {
      const std::size_t frame = std::size_t{i} * (2048u << level);
      EXPECT_TRUE(std::equal(pyramid.Entry(level, i), pyramid.Entry(level, i) + 4, data.begin() + frame * 4))
          << level << "/" << i;
    }
  // The build read every block, so the work copy holds the whole document.
  {
    std::lock_guard<std::recursive_mutex> hold(seq->Mutex());
    for (std::uint32_t i = 0; i <= seq->GetLastBlockIndex(); ++i) EXPECT_TRUE(seq->WorkPresence().Test(i)) << i;
  }
  StopOverview(pyramid);
  stopWriting();
  EXPECT_EQ(pyramid.LevelCount(), 0u);
}

// An Undo that saved nothing, a block read back (as the view does), then the rebuild: it covers the
// whole file with its frames.
TEST_F(OverviewTest, RebuildAfterAnUndoThatSavedNothing) {
  CLowResPyramid pyramid;
  Owner owner(*seq);
  StartOverview(pyramid, owner, true);
  ASSERT_TRUE(waitFor([&] { return pyramid.LevelCount() == 2 && pyramid.Filled(0) == 4; }));
  StopOverview(pyramid);
  seq->BeginUndo();
  CDataBlock edit(1, {44100, 2, 2}, 4096);
  std::fill(edit.data(), edit.data() + 4096, 0x21);
  edit.length_ = 4096;
  seq->WriteBlock(edit);
  seq->EndUndo();
  seq->Undo();
  CDataBlock shown(2, {}, 4096);
  ASSERT_TRUE(seq->ReadBlock(shown));
  StartOverview(pyramid, owner, true);
  EXPECT_TRUE(waitFor([&] { return pyramid.LevelCount() == 2 && pyramid.Filled(0) == 4 && pyramid.Filled(1) == 2; }));
  if (pyramid.LevelCount() == 2 && pyramid.EntryCount(0) == 5) {
    for (std::uint32_t i = 0; i < 5; ++i) {
      EXPECT_TRUE(std::equal(pyramid.Entry(0, i), pyramid.Entry(0, i) + 4, data.begin() + std::size_t{i} * 2048 * 4))
          << i;
    }
  }
  StopOverview(pyramid);
  EXPECT_EQ(seq->GetFrameCount(), 10000u);
}

TEST_F(OverviewTest, FitZoomBelowTheFinestStepBuildsNothing) {
  CLowResPyramid pyramid;
  Owner owner(*seq);
  owner.fitZoom = 2047;
  platform::testing::BlockedWaits waits;
  StartOverview(pyramid, owner, true);
  // The builder has made up its mind once it waits for the next start.
  ASSERT_TRUE(waits.awaitMoreThan("waveedit lowres", 0));
  EXPECT_GT(owner.asked, 0);
  EXPECT_FALSE(pyramid.IsValid());
  EXPECT_EQ(pyramid.LevelCount(), 0u);
  StopOverview(pyramid);
}

TEST_F(OverviewTest, StopReturnsWhileTheThreadWaitsAndWithoutAThread) {
  CLowResPyramid waiting;
  Owner owner(*seq);
  owner.isNew = true;  // a new document gets no pyramid: the builder waits
  platform::testing::BlockedWaits waits;
  startWriter();
  StartOverview(waiting, owner, true);
  ASSERT_TRUE(waits.awaitMoreThan("waveedit lowres", 0));  // asleep until the next start
  StopOverview(waiting);
  stopWriting();
  CLowResPyramid off;
  StartOverview(off, owner, false);
  StopOverview(off);
  EXPECT_EQ(off.LevelCount(), 0u);
}

// Silence with a frame at +16384 (5000) and one at -16384 (7001), built at fit zoom 8192: the
// entries keep one frame in 2048 (all silent), while each entry's extremes reach the peaks its
// frames hold, at every level; the view shows them at zoom 4096 from the pyramid.
TEST_F(OverviewTest, ExtremesKeepOneFramePeaksAtEveryLevel) {
  const auto p = files / "impulse.wav";
  testing::writeTwoPeaksWave(p);
  CAudioSequence impulse(p.string(), 4096, 4, settings);
  ASSERT_TRUE(impulse.OpenExisting());
  CLowResPyramid pyramid;
  Owner owner(impulse);
  owner.fitZoom = 8192;
  StartOverview(pyramid, owner, true);
  ASSERT_TRUE(waitFor([&] {
    return pyramid.LevelCount() == 3 && pyramid.Filled(0) == 4 && pyramid.Filled(1) == 2 && pyramid.Filled(2) == 1;
  }));
  struct Row {
    std::size_t level;
    std::vector<std::int8_t> extremes;  // lowest, highest per entry below the filled mark
  } rows[] = {
      {0, {0, 0, 0, 0, 0, 64, -64, 0}},  // 0-2047, 2048-4095, 4096-6143, 6144-8191
      {1, {0, 0, -64, 64}},              // 0-4095, 4096-8191
      {2, {-64, 64}},                    // 0-8191
  };
  for (const Row& r : rows) {
    pyramid.SetCurrentLevel(r.level);
    const std::uint32_t n = pyramid.Filled(r.level);
    std::vector<std::int8_t> got(2 * n), first(n, 1);
    pyramid.GetLevelExtremes(0, n, got.data());
    pyramid.GetLevelData(0, n, first.data());
    EXPECT_EQ(got, r.extremes) << r.level;
    EXPECT_EQ(first, std::vector<std::int8_t>(n, 0)) << r.level;
  }
  WaveViewState view(impulse, pyramid);
  view.RecomputeZoom(3, 4096);
  view.zoom = 4096;
  view.RecomputeDisplay(false);
  ASSERT_GE(view.extremes.size(), 4u);
  EXPECT_EQ(view.extremes[2], -64);
  EXPECT_EQ(view.extremes[3], 64);
  StopOverview(pyramid);
}

TEST(LowResPyramid, LevelDataKeepsTheHighBytes) {
  CLowResPyramid p;
  p.SetFormat(4, true);
  p.Size(2048, 2048, 4 * 4096);
  const std::int16_t s[2] = {4660, -292};
  std::uint8_t frame[4];
  std::memcpy(frame, s, 4);
  p.Store(2048, 1, frame);
  p.SetCurrentLevel(0);
  std::int8_t out[4] = {};
  p.GetLevelData(0, 2, out);
  EXPECT_EQ(out[2], 18);
  EXPECT_EQ(out[3], -2);
  EXPECT_EQ(p.Filled(0), 1u);
  CLowResPyramid q;
  q.SetFormat(1, false);
  q.Size(2048, 2048, 2048);
  const std::uint8_t b = 0x90;
  q.Store(2048, 0, &b);
  q.SetCurrentLevel(0);
  std::int8_t o = 0;
  q.GetLevelData(0, 1, &o);
  EXPECT_EQ(o, 16);
}

}  // namespace
}  // namespace waveedit
