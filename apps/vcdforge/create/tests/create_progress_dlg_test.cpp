// The creation dialog offscreen, its timer ticked by hand and its clock advanced by hand: the
// steps' texts and percentages to the end, an encoding job asked again only once 1,100 ms have
// passed, Stop answered No (the creation goes on) and Yes (it ends, nothing recorded), and a
// failing step's message 158. PNGs of the dialog under build/screenshots.
#include "apps/vcdforge/create/create_progress_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <chrono>
#include <map>
#include <thread>

#include "apps/vcdforge/build/tests/builder_fixture.h"
#include "ui/core/clock.h"
#include "ui/core/control_names.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"
#include "ui/core/window_timer.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;
using testing::BuilderTest;

class CreateDialogTest : public BuilderTest {
 public:
  // Runs the dialog as the user would wait for it: events, then a tick every 50 ms.
  int run(CCreateProgressDlg& d, const std::function<void(CCreateProgressDlg&, int tick)>& each = {}) {
    ui::CDialog::setModalRunner([&](ui::CDialog&) {
      d.show();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (int tick = 0; d.isVisible() && std::chrono::steady_clock::now() < end; ++tick) {
        QApplication::processEvents();
        if (!d.isVisible()) break;
        if (d.state() == CCreateProgressDlg::kWorkerRuns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.advance(CCreateProgressDlg::kTimerPeriodMs);
        statuses.push_back(d.statusText().toStdString());
        percents.push_back(d.progress());
        if (each) each(d, tick);
        if (!timers.tick(&d, CCreateProgressDlg::kTimerId)) break;
      }
      return d.result();
    });
    const int r = d.DoModal();
    ui::CDialog::setModalRunner(nullptr);
    return r;
  }
  int createWithDialog(const std::function<void(CCreateProgressDlg&, int)>& each = {}, bool image = false) {
    return create(image ? (home() / "disc.cif").string() : "", nullptr, [&](CVcdBuilder& b) {
      CCreateProgressDlg d(
          b, ui, [&] { return stopAnswers.empty() ? false : (stopAnswers.pop_front(), lastAnswer()); }, image);
      outcome = run(d, each);
      title = d.windowTitle().toStdString();
      return outcome == ui::IDOK;
    });
  }
  bool lastAnswer() {
    ++stopAsked;
    return nextAnswer;
  }

  ui::ManualWindowTimers timers;
  ui::ManualClock clock;
  std::vector<std::string> statuses;
  std::vector<int> percents;
  std::deque<bool> stopAnswers;
  bool nextAnswer = false;
  int stopAsked = 0, outcome = 0;
  std::string title;
};

bool seen(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(CreateDialogTest, StepsRunToTheEndWithTheirTextsAndPercents) {
  trackAndSegment();
  bool grabbed = false;
  ASSERT_EQ(createWithDialog([&](CCreateProgressDlg& d, int) {
              if (!grabbed && d.statusText().startsWith("Generating Video CD data file")) {
                ui::testing::saveScreenshot(ui::testing::grabImage(&d), "vcdforge_create_progress");
                grabbed = true;
              }
            }),
            1);
  EXPECT_EQ(outcome, ui::IDOK);
  EXPECT_EQ(title, "Creating Video CD from Layout");
  for (int id : {IDS_STEP_PREPARING, IDS_STEP_STILLS, IDS_STEP_INFO_FILES, IDS_STEP_PSD, IDS_STEP_ENCODING,
                 IDS_STEP_DATA_FILES, IDS_STEP_ADDING})
    EXPECT_TRUE(seen(statuses, LoadString(id))) << LoadString(id);
  EXPECT_TRUE(seen(statuses, "Generating Video CD data file from \"MOVIE.MPG\" ..."));
  EXPECT_TRUE(seen(statuses, "Generating Video CD data file from \"STILL.MPG\" ..."));
  EXPECT_TRUE(grabbed);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(called("CreateCD"));
  EXPECT_TRUE(ui.messages.empty());

  EXPECT_EQ(CCreateProgressDlg::FormatSeconds(0), "");
  EXPECT_EQ(CCreateProgressDlg::FormatSeconds(125), "2 min. 5 sec.");
}

// The time left during a conversion: the time so far scaled to what is left, 2 s more for an MPEG
// track (its closing sectors), 2 s more below 20 % and 1 s below 40 %; nothing shown below 5 %.
TEST_F(CreateDialogTest, TheTimeLeftAllowsForAnMpegTrack) {
  struct Case {
    std::int64_t elapsed;
    int percent;
    bool track;
    std::int64_t left;
  } cases[] = {{10, 4, true, 0},    {10, 5, true, 194}, {10, 5, false, 192}, {30, 25, true, 93},
               {30, 25, false, 91}, {10, 50, true, 12}, {10, 50, false, 10}, {0, 100, true, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(ConversionSecondsLeft(c.elapsed, c.percent, c.track), c.left)
        << c.elapsed << " s, " << c.percent << " %, track " << c.track;

  // The dialog's worker knows which kind it converts.
  trackAndSegment();
  std::map<std::string, bool> kinds;
  ASSERT_EQ(create("", nullptr,
                   [&](CVcdBuilder& b) {
                     CCreateProgressDlg d(
                         b, ui, [] { return false; }, false);
                     const int r = run(d, [&](CCreateProgressDlg& dlg, int) {
                       if (dlg.state() == CCreateProgressDlg::kWorkerRuns)
                         kinds[dlg.statusText().toStdString()] = b.Worker().ForMpegTrack();
                     });
                     return r == ui::IDOK;
                   }),
            1);
  EXPECT_EQ(kinds, (std::map<std::string, bool>{{"Generating Video CD data file from \"MOVIE.MPG\" ...", true},
                                                {"Generating Video CD data file from \"STILL.MPG\" ...", false}}));
}

TEST_F(CreateDialogTest, AnImageGetsItsTitle) {
  trackAndSegment();
  ASSERT_EQ(createWithDialog({}, true), 1);
  EXPECT_EQ(title, "Creating Video CD image from Layout");
  EXPECT_TRUE(called("CreateImage " + (home() / "disc.cif").string()));
}

// Help opens vcdforge's section of the help page while the creation goes on to its end.
TEST_F(CreateDialogTest, HelpOpensTheProgramsSectionAndTheCreationGoesOn) {
  trackAndSegment();
  std::vector<QUrl> opened;
  const ui::testing::HelpRecorder recording(opened);
  ASSERT_EQ(createWithDialog([](CCreateProgressDlg& d, int tick) {
              if (tick != 1) return;
              auto* help = ui::FindControl<QPushButton>(d, 57669);
              EXPECT_NE(help, nullptr);
              if (help) help->click();
            }),
            1);
  EXPECT_EQ(outcome, ui::IDOK);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fragment(), "vcdforge");
  EXPECT_EQ(opened[0].fileName(), "discforge.html");
}

TEST_F(CreateDialogTest, AnEncodingJobIsAskedAgainOnlyAfterItsInterval) {
  // An AVI goes through the encoding server; its job waits twice, then is done.
  trackAndSegment();
  auto r = std::make_unique<CAVIRes>();
  r->frameCount = 100;
  r->sourcePath = (clips / "CLIP.AVI").string();
  pt::writeFile(r->sourcePath, Bytes(4096, 7));
  const int res = doc->m_resources.Add(std::move(r));
  auto p = std::make_unique<CPlayItem>();
  p->name = "CLIP";
  p->resourceRef = std::uint16_t(res + 1);
  p->SetOutputFormat(kNtsc);
  p->itemFlags |= 1;
  const int avi = doc->m_playItems.AddItem(std::move(p));
  playList({std::uint16_t(avi)});
  encoder.statuses = {"waiting", "waiting", "finished"};
  std::vector<std::uint64_t> polledAt;
  encoder.onStatus = [&] { polledAt.push_back(clock.tickMs()); };
  // The job's output never appears: the creation stops once the job is done (message 158).
  EXPECT_EQ(createWithDialog(), 0);
  EXPECT_EQ(shown(), std::vector<int>{IDS_BUILD_FAILED});
  ASSERT_GE(polledAt.size(), 3u) << ::testing::PrintToString(polledAt);
  // Asked again at the first tick once 1,100 ms have passed, never sooner.
  EXPECT_EQ(polledAt[1] - polledAt[0], std::uint64_t(kPollIntervalMs));
  EXPECT_EQ(polledAt[2] - polledAt[1], std::uint64_t(kPollIntervalMs));
}

TEST_F(CreateDialogTest, StopAsksAndNoGoesOnWhileYesEndsWithoutRecording) {
  trackAndSegment();
  // No at the first conversion: the creation goes on to the end.
  bool asked = false;
  stopAnswers = {false};
  nextAnswer = false;
  ASSERT_EQ(createWithDialog([&](CCreateProgressDlg& d, int) {
              if (!asked && d.state() == CCreateProgressDlg::kWorkerRuns) {
                asked = true;
                d.stopButton()->click();
              }
            }),
            1);
  EXPECT_EQ(stopAsked, 1);
  EXPECT_TRUE(called("CreateCD"));

  // Yes: the dialog ends with Cancel, the worker is ended and joined, nothing is recorded.
  df.calls.clear();
  asked = false;
  stopAnswers = {true};
  nextAnswer = true;
  EXPECT_EQ(createWithDialog([&](CCreateProgressDlg& d, int) {
              if (!asked && d.state() == CCreateProgressDlg::kWorkerRuns) {
                asked = true;
                d.stopButton()->click();
              }
            }),
            0);
  EXPECT_EQ(stopAsked, 2);
  EXPECT_EQ(outcome, ui::IDCANCEL);
  EXPECT_FALSE(called("CreateCD"));
  EXPECT_TRUE(called("ShowWindow 0"));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CreateDialogTest, AFailingStepShows158AndCancels) {
  trackAndSegment();
  df.refuse = {"INFO.VCD"};
  EXPECT_EQ(createWithDialog(), 0);
  EXPECT_EQ(outcome, ui::IDCANCEL);
  EXPECT_EQ(shown(), (std::vector<int>{IDS_ADD_FILE_FAILED, IDS_BUILD_FAILED}));
  EXPECT_FALSE(called("CreateCD"));
}

}  // namespace
}  // namespace vcdforge
