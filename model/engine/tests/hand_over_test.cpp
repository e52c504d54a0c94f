// Generated data tracks: made on the worker, posted to the main window, added on the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"

namespace engine::testing {
namespace {

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    DiscDescriptor::SetFileSysSourceFactory([this](std::uint8_t number, const std::string& image, DiscDescriptor&) {
      auto s = std::make_unique<FakeFileSysSource>();
      s->image = image;
      numbers.push_back(number);
      return s;
    });
  }
  void TearDown() override { DiscDescriptor::SetFileSysSourceFactory(nullptr); }

  // A layout disc of the given type whose first session has a file system and `audio` tracks.
  void makeLayout(std::uint32_t type, int audio) {
    disc.SetMainWindow(&window);
    auto s = std::make_unique<SesnDescriptor>();
    s->SetFileSystem(std::make_unique<FakeFileSystem>());
    for (int i = 0; i < audio; ++i) {
      auto t = std::make_unique<TrackDescriptor>();
      t->SetTrackType(0);
      s->AddTrack(std::move(t));
    }
    disc.AppendSession(std::move(s));
    disc.SetDiscType(type);
  }

  // What the generator does for one track: begin it, hand it over. The answer of AddTrack.
  int generate(std::uint8_t number, DataMode mode = 1) {
    tagTRACK_N_RESOURCE rec;
    if (!disc.BeginFileSysTrack(rec, number, "/tmp/fs.img")) return -1;
    const int answer = disc.AddTrack(rec, mode);
    if (!answer) kept += rec.track != nullptr && rec.source != nullptr;
    return answer;
  }

  ScopedEnvironment env;
  FakeWorker worker;
  DiscDescriptor disc{worker};
  QueueWindow window;
  std::vector<std::uint8_t> numbers;
  int kept = 0;
};

TEST_F(HandOver, TracksJoinTheirSessionByDiscType) {
  makeLayout(2, 2);  // mixed: data before audio
  ASSERT_EQ(generate(1, 1), 1);
  EXPECT_EQ(disc.GetFirstSession()->GetTrackCount(), 2) << "nothing changes before the UI thread runs";
  EXPECT_EQ(window.deliver(disc), (std::vector<int>{1}));
  const SesnDescriptor& s = *disc.GetFirstSession();
  ASSERT_EQ(s.GetTrackCount(), 3);
  EXPECT_EQ(s.GetFirstTrack()->trackType(), 1u);
  auto* source = dynamic_cast<FakeFileSysSource*>(s.GetFirstTrack()->GetFirstSource());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->image, "/tmp/fs.img") << "track 1 carries the image";
  EXPECT_EQ(source->mode, kMode1);
  EXPECT_EQ(generate(2, 4), 1);
  window.deliver(disc);
  EXPECT_EQ(static_cast<FakeFileSysSource*>(s.GetFirstTrack()->GetFirstSource())->image, "") << "only track 1";
  EXPECT_EQ(numbers, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(HandOver, DataDiscAppendsCdPlusMakesSecondSessionAudioDiscDrops) {
  makeLayout(1, 0);
  generate(1, 2);
  window.deliver(disc);
  EXPECT_EQ(disc.GetFirstSession()->GetFirstTrack()->trackType(), 2u);
  EXPECT_EQ(static_cast<FakeFileSysSource*>(disc.GetFirstSession()->GetFirstTrack()->GetFirstSource())->mode,
            kMode2Form1);

  DiscDescriptor plus(worker);
  plus.SetMainWindow(&window);
  plus.AppendSession(std::make_unique<SesnDescriptor>());
  plus.SetDiscType(4);
  tagTRACK_N_RESOURCE rec;
  ASSERT_EQ(plus.BeginFileSysTrack(rec, 1, "/tmp/fs.img"), 1);
  ASSERT_EQ(plus.AddTrack(rec, 2), 1);
  EXPECT_EQ(window.deliver(plus), (std::vector<int>{1}));
  ASSERT_EQ(plus.GetSessionCount(), 2);
  EXPECT_EQ(plus.GetSession(1)->GetTrackCount(), 1);
  EXPECT_EQ(plus.GetSession(1)->GetDataMode(), kMode2Form1);

  DiscDescriptor audio;
  audio.SetMainWindow(&window);
  auto s = std::make_unique<SesnDescriptor>();
  auto t = std::make_unique<TrackDescriptor>();
  t->SetTrackType(0);
  s->AddTrack(std::move(t));
  audio.AppendSession(std::move(s));
  ASSERT_EQ(audio.BeginFileSysTrack(rec, 1, "/tmp/fs.img"), 1);
  ASSERT_EQ(audio.AddTrack(rec, 1), 1);
  EXPECT_EQ(window.deliver(audio), (std::vector<int>{1}));
  EXPECT_EQ(audio.GetFirstSession()->GetTrackCount(), 1) << "the data track is freed, not added";
  EXPECT_FALSE(audio.HandOverFailed());
}

// The session with a file system takes 98 tracks. The generator's 99th track is refused by
// AddTrack itself, although the 98 before it are still waiting in the main window's queue.
TEST_F(HandOver, NinetyNinthTrackRefusalReachesTheGenerator) {
  makeLayout(1, 0);
  for (int n = 1; n <= 98; ++n) ASSERT_EQ(generate(static_cast<std::uint8_t>(n)), 1) << n;
  EXPECT_EQ(generate(99), 0);
  EXPECT_EQ(kept, 1) << "the refused record still holds its track";
  EXPECT_EQ(window.queue.size(), 98u);
  const std::vector<int> answers = window.deliver(disc);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), 98);
  EXPECT_EQ(disc.GetFirstSession()->GetTrackCount(), 98);
  EXPECT_EQ(generate(99), 0) << "still full once added";
  EXPECT_FALSE(disc.HandOverFailed());
}

TEST_F(HandOver, MixedSessionCountsItsAudioTracks) {
  makeLayout(2, 95);
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(generate(static_cast<std::uint8_t>(n)), 1);
  EXPECT_EQ(generate(4), 0);
}

TEST_F(HandOver, RefusalsWithoutWindowOrAfterAFailedAdd) {
  makeLayout(1, 0);
  window.refuse = true;
  EXPECT_EQ(generate(1), 0);
  EXPECT_EQ(kept, 1);
  window.refuse = false;
  disc.SetMainWindow(nullptr);
  EXPECT_EQ(generate(1), 0);
  disc.SetMainWindow(&window);

  // A track that the UI thread could not add stops the rest of the generation's hand-overs.
  ASSERT_EQ(generate(1), 1);
  disc.SetDiscType(2);  // mixed, but its first session is empty: the insertion is refused
  EXPECT_EQ(window.deliver(disc), (std::vector<int>{0}));
  EXPECT_TRUE(disc.HandOverFailed());
  EXPECT_EQ(generate(2), 0);
  disc.OnGenerationEnd();
  EXPECT_FALSE(disc.HandOverFailed());
}

// A stop ends a run whose track is still queued for the UI thread: it arrives after the stop has
// removed the generated tracks and must neither join the session nor use up the next run's room.
TEST_F(HandOver, TrackQueuedByAStoppedRunIsDroppedOnArrival) {
  makeLayout(2, 95);  // mixed, room for three data tracks
  ASSERT_EQ(generate(1), 1);
  disc.OnGenerationEnd();
  for (int n = 1; n <= 3; ++n) ASSERT_EQ(generate(static_cast<std::uint8_t>(n)), 1) << n;
  EXPECT_EQ(generate(4), 0);
  EXPECT_EQ(window.deliver(disc), (std::vector<int>{0, 1, 1, 1}));
  EXPECT_FALSE(disc.HandOverFailed());
  EXPECT_EQ(disc.GetFirstSession()->GetTrackCount(), 98);
}

TEST_F(HandOver, WorkerAndUiThreadsTogether) {
  makeLayout(1, 0);
  // The UI thread adds what the worker posts while the worker goes on generating.
  struct ThreadWindow : MainWindowLink {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<tagTRACK_N_RESOURCE>> q;
    bool PostAddTrack(DataMode, std::unique_ptr<tagTRACK_N_RESOURCE>& r) override {
      std::scoped_lock g(m);
      q.push_back(std::move(r));
      cv.notify_one();
      return true;
    }
  } tw;
  disc.SetMainWindow(&tw);
  std::atomic<int> accepted{0}, refused{0};
  std::thread workerThread([&] {
    for (int n = 1; n <= 120; ++n) (generate(static_cast<std::uint8_t>(n)) == 1 ? accepted : refused)++;
  });
  int added = 0;
  while (added < 98) {
    std::unique_lock g(tw.m);
    if (!tw.cv.wait_for(g, std::chrono::seconds(10), [&] { return !tw.q.empty(); })) break;
    auto r = std::move(tw.q.front());
    tw.q.pop_front();
    g.unlock();
    added += disc.OnAddTrack(1, std::move(r));
  }
  workerThread.join();
  EXPECT_EQ(added, 98);
  EXPECT_EQ(accepted.load(), 98);
  EXPECT_EQ(refused.load(), 22);
  EXPECT_EQ(disc.GetFirstSession()->GetTrackCount(), 98);
  disc.SetMainWindow(nullptr);
}

}  // namespace
}  // namespace engine::testing
