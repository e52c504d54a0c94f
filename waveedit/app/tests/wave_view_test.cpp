// The waveform view drawn offscreen: a sox stereo sine, a selection made with the mouse.
#include "waveedit/app/wave_view.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"
#include "platform/ui/testing/ui_testing.h"

namespace waveedit {
namespace {

class ViewTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  CLowResPyramid pyramid;
};

TEST_F(ViewTest, AStereoSineWithASelection) {
  REQUIRE_TOOL(sox, "sox");
  for (int ch : {2, 1}) {
    const auto p = files / ("sine" + std::to_string(ch) + ".wav");
    ASSERT_EQ(platform::testing::runTool({sox, "-D", "-n", "-r", "44100", "-c", std::to_string(ch), "-b", "16", p.string(),
                                          "synth", "0.5", "sine", "300", "sine", "700", "vol", "0.9"}),
              0);
    CAudioSequence seq(p.string(), settings.m_blockSize, 16, settings);
    ASSERT_TRUE(seq.OpenExisting());
    WaveViewState state(seq, pyramid);
    state.RecomputeZoom(800, 512);
    state.RecomputeDisplay(false);
    CWAVEView view(state);
    view.resize(800, 300);
    view.show();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(500, 100));
    QTest::mouseMove(&view, QPoint(300, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_TRUE(state.selection);
    EXPECT_LT(state.selStart, state.selEnd);
    QImage img = platform::ui::testing::grabImage(&view);
    platform::ui::testing::saveScreenshot(img, QString("waveedit_view_%1").arg(ch == 2 ? "stereo" : "mono"));
    const QColor base = view.palette().color(QPalette::Base);
    if (ch == 2) {
      // Stereo draws no line at H/2: outside the selection that row is the background.
      EXPECT_EQ(img.pixelColor(700, 150), base);
    } else {
      EXPECT_NE(img.pixelColor(700, 150), base);  // the mono grid's middle line
    }
    // Inside the selection the background is inverted.
    EXPECT_NE(img.pixelColor(400, 5), base);
    EXPECT_EQ(img.pixelColor(700, 5), base);
  }
}

}  // namespace
}  // namespace waveedit
