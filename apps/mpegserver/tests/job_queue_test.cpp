// The server's job queue (one worker, submission order, owners) and its ffmpeg adapter's requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/mpegserver/encoder.h"
#include "apps/mpegserver/job_queue.h"
#include "platform/core/testing/test_env.h"

namespace mpegserver {
namespace {

// Polls until the job leaves the waiting and encoding states, and gives up after 30 seconds so
// that a stuck worker fails the test instead of hanging it. "none" is returned at once too.
std::string waitFor(const JobQueue& q, const std::string& owner, std::int32_t job) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    const std::string s = q.Status(owner, job);
    if (s != "waiting" && s.rfind("encoding", 0) != 0) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "timeout";
}

TEST(JobQueue, RunsJobsOneAtATimeInSubmissionOrderForTheirOwner) {
  JobQueue q;
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> running{0}, most{0};
  std::vector<std::int32_t> jobs;
  for (int i = 0; i < 6; ++i)
    jobs.push_back(q.Submit(i % 2 ? ":1.7" : ":1.8", [&, i] {
      // Were two jobs to overlap, the increment would return 2 and stay recorded in most; the
      // sleep below widens the window for that.
      most = std::max(most.load(), ++running);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      {
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(i);
      }
      --running;
      // Only i = 3 fails, which is job 4 because numbering starts at 1; being odd, it belongs to
      // ":1.7".
      return i != 3;
    }));
  EXPECT_EQ(jobs, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  // Job 6 is the last in order, so once it has finished the other five have ended as well.
  EXPECT_EQ(waitFor(q, ":1.7", 6), "finished");
  // No wait is needed: the worker clears its running flag and stores the final state under the
  // same lock.
  EXPECT_FALSE(q.Busy());
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(q.Status(":1.7", 4), "unknown");  // the job that failed
  EXPECT_EQ(q.Status(":1.8", 1), "finished");
  // The answer matches that for a number never issued, so an owner learns nothing of other owners'
  // jobs.
  EXPECT_EQ(q.Status(":1.7", 1), "none");  // another connection's job
  EXPECT_EQ(q.Status(":1.7", 99), "none");
}

TEST(Encoder, RequestsBecomeArgumentVectorsOrAreRefused) {
  EXPECT_EQ(SizeOfKind(6)->width, 352);
  EXPECT_EQ(SizeOfKind(8)->height, 480);
  EXPECT_EQ(SizeOfKind(4)->height, 288);
  EXPECT_FALSE(SizeOfKind(5));
  const auto argv = ConversionArguments(6, "/t/a b;rm -rf ~.avi", "/t/N.MPG");
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv.front(), "ffmpeg");
  // The spaces and the semicolon stay inside a single argument.
  EXPECT_NE(std::find(argv.begin(), argv.end(), "file:/t/a b;rm -rf ~.avi"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "scale=352:240,setsar=1"), argv.end());
  // One refusal each: an unlisted kind, an input that is not an absolute path, and a relative
  // output.
  EXPECT_TRUE(ConversionArguments(7, "/a", "/b").empty());
  EXPECT_TRUE(ConversionArguments(6, "-i", "/b").empty());
  EXPECT_TRUE(ConversionArguments(6, "/a", "out.mpg").empty());
  const auto script = ScriptArguments("/t/N.MPG", "/t/N.MPS");
  EXPECT_NE(std::find(script.begin(), script.end(), "2324"), script.end());
  EXPECT_TRUE(ScriptArguments("", "/t/N.MPS").empty());
}

TEST(Encoder, ScriptsAreReadWithinBounds) {
  platform::testing::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& text) {
    platform::testing::writeFile(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    return (dir / name).string();
  };
  EXPECT_EQ(ReadScript(write("a", "/t/N.MPG\n")), "/t/N.MPG");
  // The carriage return is stripped and the second line ignored.
  EXPECT_EQ(ReadScript(write("b", "/t/N.MPG\r\n/other\n")), "/t/N.MPG");
  EXPECT_EQ(ReadScript(write("c", "relative.mpg\n")), "");
  // This path is absolute, but its 5001 characters exceed the 4096-byte limit, so the length alone
  // refuses it.
  EXPECT_EQ(ReadScript(write("d", "/" + std::string(5000, 'x'))), "");
  EXPECT_EQ(ReadScript((dir / "missing").string()), "");
  // A program that cannot be started counts as a failure, just like a nonzero exit.
  EXPECT_FALSE(mpegserver::Run({"/nonexistent/program"}));
  EXPECT_TRUE(mpegserver::Run({"true"}));
  EXPECT_FALSE(mpegserver::Run({"false"}));
  EXPECT_FALSE(mpegserver::Run({"sleep", "5"}, 1));  // killed at its time limit
}

}  // namespace
}  // namespace mpegserver
