// The steps every output shares, against a recording progress window: what each sends or posts.
#include "model/recording/disc_output.h"

#include <gtest/gtest.h>

#include "model/engine/disc_descriptor.h"
#include "model/recording/program_log.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// The progress window and the run in one, logging what reaches each in order.
class Window : public engine::ProgressWindow, public RunStepSink {
 public:
  long Send(engine::ProgressMessage message, std::span<const std::uint32_t> values) override {
    const bool state = message == engine::ProgressMessage::kWriterState && values.size() == 1;
    log.push_back(state ? "window state " + std::to_string(values[0]) : "other message");
    return 0;
  }
  void WriterStateChanged(WriterState state) override {
    log.push_back("run state " + std::to_string(static_cast<std::uint32_t>(state)));
  }
  void Post(RunStep step) override {
    switch (step) {
      case RunStep::kTrackDone: log.push_back("post track done"); break;
      case RunStep::kNextTrack: log.push_back("post next track"); break;
      case RunStep::kComplete: log.push_back("post complete"); break;
      default: log.push_back("post other"); break;
    }
  }
  std::vector<std::string> log;
};

class DiscOutputTest : public platform::testing::HomeFixture {};

TEST_F(DiscOutputTest, TheBaseStepsWalkTheSessionsAndTracksThroughTheWindow) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  disc.GetFirstSession()->AddTrack(std::make_unique<engine::TrackDescriptor>());
  disc.AddSession();  // a session without tracks
  platform::testing::TempDir logDir;
  CProgramDiscCreationLog& log = GetDiscCreationLog();
  log.Load();
  log.SetFileName((logDir / "creation.log").string());
  log.Enable(true);
  log.SetClock([] {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 12, t.tm_hour = 23, t.tm_min = 5, t.tm_sec = 9;
    return t;
  });

  CDiscOutput out(&disc, "layout");
  Window window;
  out.progressWindow = &window;
  out.run = &window;
  EXPECT_EQ(out.PrepareTarget(), 1);
  EXPECT_EQ(out.currentSession, disc.GetFirstSession());
  out.NextSession();  // session 1: state 1, state 2, next track
  out.currentTrack = disc.GetFirstSession()->GetTrack(0);
  out.TrackDone();
  out.TrackEnded();   // states 7 and 9, next track
  out.NextSession();  // session 2 has no tracks: state 1, state 2, EndSession (nothing)
  out.NextSession();  // none left: complete
  // The run hears each writer state before the window shows it.
  EXPECT_EQ(window.log, (std::vector<std::string>{"run state 1", "window state 1", "run state 2", "window state 2",
                                                  "post next track", "post track done", "run state 7", "window state 7",
                                                  "run state 9", "window state 9", "post next track", "run state 1",
                                                  "window state 1", "run state 2", "window state 2", "post complete"}));
  EXPECT_EQ(out.currentTrack, nullptr);
  EXPECT_EQ(out.sessionIndex, 2);
  const auto bytes = platform::testing::readFile(logDir / "creation.log");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "11:05:09 PM,December 12, 2026\nEnd disc creation\n");

  // A failed run skips the sessions that remain.
  window.log.clear();
  out.PrepareTarget();
  out.result = kOutputAborted;
  out.NextSession();
  EXPECT_EQ(window.log, std::vector<std::string>{"post complete"});
  log.Enable(false);
  log.SetFileName("");
  log.SetClock(nullptr);
}

TEST_F(DiscOutputTest, TrackMarks) {
  engine::TrackDescriptor track;
  EXPECT_FALSE(HasWrittenMark(track));
  EXPECT_FALSE(HasSkipMark(track));
  SetWrittenMark(track, true);
  SetSkipMark(track, true);
  EXPECT_TRUE(HasWrittenMark(track));
  EXPECT_TRUE(HasSkipMark(track));
  SetWrittenMark(track, false);
  EXPECT_FALSE(HasWrittenMark(track));
  EXPECT_TRUE(HasSkipMark(track));
}

}  // namespace
}  // namespace recording
