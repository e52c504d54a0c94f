// The preview window: a track's WAV and CD sources played in order into the wave output and the
// CD player, then the window closing; an owned source replaced; Pause and Play; a source that
// cannot start; the percentage for very long sources; the display's digit sizes; its picture.
#include <QPushButton>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/audioview/tests/view_fixture.h"
#include "formats/media/wave_out.h"
#include "ui/core/window_timer.h"

namespace discforge::audioview::testing {
namespace {

using platform::testing::findTool;
using platform::testing::runTool;

// A source that plays nothing and tells what was asked of it.
struct FakeSource : engine::AudioResource {
  explicit FakeSource(int* deleted = nullptr, int playResult = 0) : deleted_(deleted), playResult_(playResult) {}
  ~FakeSource() override {
    if (deleted_) ++*deleted_;
  }
  int Play(std::function<void(std::uint32_t)>) override {
    ++plays;
    return playResult_;
  }
  int Pause() override { return ++pauses, 0; }
  int Resume() override { return ++resumes, 0; }
  int Stop() override { return ++stops, 0; }
  std::uint32_t GetPlayPosition() const override { return position; }
  std::uint32_t GetLengthInBlocks() const override { return length; }
  void GetErrorText(int code, std::string& text) const override { text = "cannot play " + std::to_string(code); }
  int IsFromCD() const override { return 0; }
  const std::string& GetWavePath() const override { return path; }
  std::string path = "/music/Sample tone.wav";
  int plays = 0, pauses = 0, resumes = 0, stops = 0;
  std::uint32_t position = 0, length = 0;

 private:
  int* deleted_;
  int playResult_;
};

// The data chunk of a WAV file.
std::vector<std::uint8_t> waveData(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 12; at + 8 <= all.size();) {
    const std::uint32_t size = all[at + 4] | all[at + 5] << 8 | all[at + 6] << 16 | std::uint32_t(all[at + 7]) << 24;
    if (std::memcmp(&all[at], "data", 4) == 0)
      return {all.begin() + long(at + 8), all.begin() + long(std::min<std::size_t>(all.size(), at + 8 + size))};
    at += 8 + size + (size & 1);
  }
  return {};
}

class PreviewTest : public AudioViewTest {
 protected:
  void SetUp() override {
    AudioViewTest::SetUp();
    sinkPath = dir.path() / "sink.wav";
    media::SetSinkFactory([this] { return std::make_unique<media::WavFileSink>(sinkPath); });
  }
  void TearDown() override {
    ClosePreviewWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AudioViewTest::TearDown();
    media::SetSinkFactory(nullptr);
  }
  // Lets queued notifications arrive until `done` holds; false when it never did.
  template <typename Pred>
  bool waitFor(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::string soxWave(const std::string& name, const char* seconds) {
    const std::string sox = findTool("sox");
    EXPECT_FALSE(sox.empty()) << "outside tool 'sox' is not installed";
    const std::string path = (dir.path() / name).string();
    EXPECT_EQ(runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds, "sine", "440"}), 0);
    return path;
  }

  ui::ManualWindowTimers timers;
  ui::ScriptedMessageBoxes boxes;
  fs::path sinkPath;
};

TEST_F(PreviewTest, TrackPlaysItsWaveThenItsCdTrackAndTheWindowCloses) {
  useFakePlayer();
  const std::string wave = soxWave("tone.wav", "0.24");
  engine::TrackDescriptor* track = nullptr;
  ASSERT_EQ(doc->AddWaveTrack(wave, &track), 0);
  engine::TrackDescriptor* cdTrack = addCdTrack("CD five", 5);
  doc->MergeTracks(track, cdTrack);
  doc->UpdateAllViews(nullptr, 1);
  ASSERT_EQ(track->GetSourceCount(), 2);

  select({0});
  view->OnPlay();
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(CMiniPreviewWnd::instance(), nullptr);
  EXPECT_EQ(CMiniPreviewWnd::instance()->windowTitle(), QStringLiteral("Preview"));
  EXPECT_TRUE(CMiniPreviewWnd::instance()->isVisible());
  EXPECT_EQ(timers.period(panel, 5), 500u);
  EXPECT_EQ(panel->current(), track->GetSourceAt(0));
  EXPECT_EQ(panel->Kind(), 0);
  EXPECT_TRUE(player.played.empty());

  // The WAV's end arrives as a queued notification; the CD track starts.
  ASSERT_TRUE(waitFor([&] { return panel->current() != track->GetSourceAt(0); }));
  EXPECT_EQ(panel->current(), track->GetSourceAt(1));
  EXPECT_EQ(panel->Kind(), 1);
  EXPECT_EQ(player.played, std::vector<int>{4});
  EXPECT_EQ(panel->NameText(), QStringLiteral("CD five"));

  // The sink heard the file's samples; sox agrees on their count.
  EXPECT_EQ(waveData(sinkPath), waveData(wave));
  std::string out;
  ASSERT_EQ(runTool({findTool("soxi"), "-s", sinkPath.string()}, &out), 0);
  EXPECT_EQ(std::stoul(out), 44100u * 24 / 100);

  // Timer 5 watches the drive: playing (2) or paused (3) goes on, anything else ends the track.
  player.status = 2;
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(panel->current(), track->GetSourceAt(1));
  player.status = 3;
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(panel->current(), track->GetSourceAt(1));
  player.status = 0;
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(CPreviewPanel::instance(), nullptr);
  EXPECT_EQ(CMiniPreviewWnd::instance(), nullptr);
  EXPECT_FALSE(timers.isSet(panel, 5));
  // The layout's sources stay.
  EXPECT_EQ(track->GetSourceCount(), 2);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PreviewTest, OwnedSourcesAreReplacedPausedResumedAndErrorsSkipped) {
  int deleted = 0;
  auto first = std::make_unique<FakeSource>(&deleted);
  FakeSource* a = first.get();
  PreviewSource(frame, std::move(first));
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->current(), a);
  EXPECT_TRUE(panel->owned());
  EXPECT_EQ(a->plays, 1);

  // Pause, Pause again: resumed. Play while not paused changes nothing.
  struct Step {
    QPushButton* button;
    bool paused;
    int pauses, resumes;
  };
  for (const Step& s : {Step{panel->pauseButton(), true, 1, 0}, Step{panel->pauseButton(), false, 1, 1},
                        Step{panel->playButton(), false, 1, 1}, Step{panel->pauseButton(), true, 2, 1},
                        Step{panel->playButton(), false, 2, 2}}) {
    s.button->click();
    EXPECT_EQ(panel->paused(), s.paused);
    EXPECT_EQ(a->pauses, s.pauses);
    EXPECT_EQ(a->resumes, s.resumes);
  }

  // A new preview stops and deletes the playing owned source and starts at once.
  auto second = std::make_unique<FakeSource>(&deleted);
  FakeSource* b = second.get();
  PreviewSource(frame, std::move(second));
  EXPECT_EQ(CPreviewPanel::instance(), panel);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(panel->current(), b);
  EXPECT_EQ(b->plays, 1);

  // One that cannot start shows its own text, is deleted, and the window closes with nothing left.
  PreviewSource(frame, std::make_unique<FakeSource>(&deleted, 42));
  EXPECT_EQ(deleted, 3);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("cannot play 42"));
  EXPECT_EQ(boxes.shown()[0].flags, unsigned(ui::MB_ICONEXCLAMATION));
  EXPECT_EQ(CPreviewPanel::instance(), nullptr);
}

TEST_F(PreviewTest, ASourceThatCannotStartGivesWayToTheNext) {
  // No CD drive: the CD source answers 136 and the WAV after it plays.
  engine::SetAudioServices({});
  engine::TrackDescriptor* cdTrack = addCdTrack("No drive", 2);
  engine::TrackDescriptor* waveTrack = addTrack("After");
  doc->MergeTracks(cdTrack, waveTrack);
  doc->PreviewTrack(cdTrack);
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->current(), cdTrack->GetSourceAt(1));
  ASSERT_EQ(boxes.shown().size(), 1u);
  std::string text;
  static_cast<engine::CDResource*>(cdTrack->GetSourceAt(0))->GetErrorText(136, text);
  EXPECT_EQ(boxes.shown()[0].text.toStdString(), text);
  EXPECT_FALSE(text.empty());
  // Stop closes the window; the layout's source is stopped, not deleted.
  panel->stopButton()->click();
  EXPECT_EQ(CPreviewPanel::instance(), nullptr);
  EXPECT_EQ(cdTrack->GetSourceCount(), 2);
}

TEST_F(PreviewTest, PercentStaysRightForVeryLongSources) {
  struct Case {
    std::uint32_t position, length, percent;
  };
  for (const Case c : {Case{0, 0, 0}, Case{10, 0, 0}, Case{50, 200, 25}, Case{42949672, 42949672, 100},
                       Case{42949673, 85899346, 50}, Case{42949673, 85899600, 49}, Case{100000000, 200000000, 50},
                       Case{4294967295u, 4294967295u, 100}, Case{300, 100, 300}}) {
    EXPECT_EQ(CPreviewPanel::PercentOf(c.position, c.length), c.percent) << c.position << "/" << c.length;
  }
  auto source = std::make_unique<FakeSource>();
  source->position = 3000000000u;
  source->length = 4000000000u;
  PreviewSource(frame, std::move(source));
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Percent(), 75u);
  // 3,000,000,000 blocks are 666,666 minutes and 40 seconds; the minutes keep their digits.
  EXPECT_EQ(panel->TimeText(), QStringLiteral("666666:40"));
}

TEST_F(PreviewTest, DisplayUsesMediumDigitsWhenLowAndDrawsThePanel) {
  struct Case {
    int height, textHeight;
    CCDDisp::DigitSize size;
    int digitsTop;
  };
  // Large digits need the box's top more than 3 pixels below the inner edge.
  for (const Case c :
       {Case{70, 13, CCDDisp::kMedium, 7}, Case{72, 13, CCDDisp::kMedium, 8}, Case{73, 13, CCDDisp::kLarge, 5},
        Case{100, 13, CCDDisp::kLarge, 18}, Case{40, 13, CCDDisp::kMedium, 3}}) {
    const CCDDisp::Layout l = CCDDisp::LayoutFor(QSize(172, c.height), c.textHeight);
    EXPECT_EQ(l.digitSize, c.size) << c.height;
    EXPECT_EQ(l.digits.top(), c.digitsTop) << c.height;
    EXPECT_EQ(l.digits.width(), c.size == CCDDisp::kLarge ? 117 : 99);
    EXPECT_EQ(l.digits.left(), (170 - l.digits.width()) / 2);
    // The name line always ends 12 pixels above the bottom edge.
    EXPECT_EQ(l.name.bottom() + 1, c.height - 12) << c.height;
    EXPECT_EQ(l.bar, QRect(5, c.height - 8, 160, 4));
  }

  auto source = std::make_unique<FakeSource>();
  source->position = 75 * 83;  // 01:23
  source->length = 75 * 166;
  PreviewSource(frame, std::move(source));
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->TimeText(), QStringLiteral("01:23"));
  EXPECT_EQ(panel->Percent(), 50u);
  EXPECT_EQ(panel->NameText(), QStringLiteral("/music/Sample tone.wav"));
  const QImage shown = panel->display()->Render();
  // The bar: the left half cyan, the right half the pattern.
  const CCDDisp::Layout l = CCDDisp::LayoutFor(panel->display()->size(), panel->display()->fontMetrics().height());
  EXPECT_EQ(shown.pixelColor(l.bar.left() + 2, l.bar.top() + 1), QColor(0, 255, 255));
  const QColor right = shown.pixelColor(l.bar.right() - 2, l.bar.top() + 1);
  const QColor next = shown.pixelColor(l.bar.right() - 3, l.bar.top() + 1);
  EXPECT_NE(right, next);
  EXPECT_TRUE(right == QColor(0, 128, 128) || next == QColor(0, 128, 128));
  ui::testing::saveScreenshot(ui::testing::grabImage(CMiniPreviewWnd::instance()), QStringLiteral("preview_panel"));
  ui::testing::saveScreenshot(shown, QStringLiteral("preview_display"));
}

}  // namespace
}  // namespace discforge::audioview::testing
