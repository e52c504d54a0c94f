// The waveform view drawn offscreen: a sox stereo sine, a selection made with the mouse; the
// overview strip's play line.
#include "apps/waveedit/app/wave_view.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "apps/waveedit/app/overview_ruler.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {

// Gives the view tests two temporary folders, one for the editor's working files and one for the
// sound files a test makes, with the settings pointing at the first.
class ViewTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Appending an empty name to a filesystem path leaves it ending in a separator, so the setting
    // holds a folder in the "dir/" form.
    settings.m_workingDirectory = (work.path() / "").string();
  }
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  CLowResPyramid pyramid;
};

TEST_F(ViewTest, AStereoSineWithASelection) {
  REQUIRE_TOOL(sox, "sox");
  // Both layouts go through the same steps and probes, and differ just in what the middle row has
  // to show.
  for (int ch : {2, 1}) {
    const auto p = files / ("sine" + std::to_string(ch) + ".wav");
    // Half a second at 44100 Hz makes 22050 frames; -D turns dithering off, so the samples do not
    // vary between runs.
    ASSERT_EQ(platform::testing::runTool({sox, "-D", "-n", "-r", "44100", "-c", std::to_string(ch), "-b", "16",
                                          p.string(), "synth", "0.5", "sine", "300", "sine", "700", "vol", "0.9"}),
              0);
    CAudioSequence seq(p.string(), settings.m_blockSize, 16, settings);
    ASSERT_TRUE(seq.OpenExisting());
    WaveViewState state(seq, pyramid);
    // The width given here has to agree with the view's resize below, because the mouse positions
    // and pixel probes are columns of an 800 pixel view.
    state.RecomputeZoom(800, 512);
    state.RecomputeDisplay(false);
    CWAVEView view(state);
    view.resize(800, 300);
    view.show();
    // The drag runs from right to left, 500 down to 300, so the later check that selStart is below
    // selEnd also shows that the ends come out in ascending order.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(500, 100));
    QTest::mouseMove(&view, QPoint(300, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_TRUE(state.selection);
    EXPECT_LT(state.selStart, state.selEnd);
    // Column 400 lies inside the dragged range of 300 to 500 and column 700 outside it; row 150 is
    // half of the height of 300.
    QImage img = ui::testing::grabImage(&view);
    ui::testing::saveScreenshot(img, QString("waveedit_view_%1").arg(ch == 2 ? "stereo" : "mono"));
    const QColor base = view.palette().color(QPalette::Base);
    if (ch == 2) {
      // Stereo draws no line at H/2: outside the selection that row is the background.
      EXPECT_EQ(img.pixelColor(700, 150), base);
    } else {
      EXPECT_NE(img.pixelColor(700, 150), base);  // the mono grid's middle line
    }
    // Inside the selection the background is inverted.
    EXPECT_NE(img.pixelColor(400, 5), base);
    // Same row, outside the range: together with the probe before it, this shows that the
    // inversion stops at the selection.
    EXPECT_EQ(img.pixelColor(700, 5), base);
  }
}

// The overview strip over the whole document: the part the view shows outlined, the play line in
// the window's text colour over the full height, and inside the selection band in the band's
// text colour, two pixels shorter at both ends.
TEST_F(ViewTest, TheOverviewStripShowsThePlayLine) {
  // The document's 8000 frames over a strip 400 pixels wide make 20 frames a pixel, so the
  // positions used below fall on whole columns.
  testing::writeWave(files / "o.wav", 1, 2, 8000, 8000);
  CAudioSequence seq((files / "o.wav").string(), settings.m_blockSize, 16, settings);
  ASSERT_TRUE(seq.OpenExisting());
  WaveViewState state(seq, pyramid);
  state.RecomputeZoom(400, 4);
  COverviewWnd strip(state, [] { return 400; });
  strip.resize(400, 14);
  strip.show();
  // The expected colours come from the strip's own palette, so the test does not depend on the
  // desktop's colour scheme.
  const QColor text = strip.palette().color(QPalette::WindowText);
  const QColor band = strip.palette().color(QPalette::Highlight);
  const QColor bandText = strip.palette().color(QPalette::HighlightedText);
  strip.SetPlayPosition(6000);  // x = 6000 / 8000 x 400 = 300
  QImage img = ui::testing::grabImage(&strip);
  // Top, middle and bottom row of a strip 14 pixels high: without a selection the line has no gap
  // at either end.
  for (int y : {0, 6, 13}) EXPECT_EQ(img.pixelColor(300, y), text) << y;
  EXPECT_NE(img.pixelColor(310, 6), text);

  // The selection is written straight into the shared state, which bypasses the mouse handling, so
  // the strip has to be told to repaint.
  state.selection = true;
  state.selStart = 5000;  // x 250 to 350
  state.selEnd = 7000;
  strip.update();
  img = ui::testing::grabImage(&strip);
  // With 14 rows, two left free at each end are 0, 1 and 12, 13; the line itself then runs from
  // row 2 to row 11.
  for (int y : {0, 1, 12, 13}) EXPECT_EQ(img.pixelColor(300, y), band) << y;
  for (int y : {2, 6, 11}) EXPECT_EQ(img.pixelColor(300, y), bandText) << y;

  // An empty position removes the line, while the selection stays: column 300 goes back to the
  // band's colour and not to the plain background.
  strip.SetPlayPosition(std::nullopt);
  img = ui::testing::grabImage(&strip);
  EXPECT_EQ(img.pixelColor(300, 6), band);
}

}  // namespace
}  // namespace waveedit

#include "apps/waveedit/app/level_meter.h"

namespace waveedit {
namespace {

// Checks the lit count through the segment objects and the colours through the drawn pixels, with
// one meter set to two ranges in turn.
TEST(LevelMeter, NoneAtZeroAllFifteenAtTheMaximum) {
  std::unique_ptr<CLevelMeterBar> bar(CLevelMeterBar::MakeFrameMeter(nullptr));
  bar->resize(400, 40);
  bar->show();
  for (int maximum : {127, 32767}) {
    bar->SetRange(0, maximum);
    struct Row {
      // Half the maximum falls just short of half of fifteen segments: 127 / 2 is 63, and 63 x 15
      // / 127 is 7.4, so seven are lit; 16383 of 32767 also stays just below 7.5.
      int value, lit;
    } rows[] = {{0, 0}, {maximum, 15}, {maximum / 2, 7}};
    for (const Row& r : rows) {
      // Both channels get the level because the count below reads channel 1 and the pixel probes
      // read channel 0.
      bar->SetLevel(r.value, 0);
      bar->SetLevel(r.value, 1);
      int lit = 0;
      for (auto* s : bar->Segments(1)) lit += s->IsLit();
      EXPECT_EQ(lit, r.lit) << r.value << "/" << maximum;
      QImage img = ui::testing::grabImage(bar.get());
      // Pixel probes in the middle of the first (green) and the last (red) segment of channel 0.
      const QRect first = bar->Segments(0).front()->geometry(), last = bar->Segments(0).back()->geometry();
      // An unlit segment keeps a dark shade of its own colour, so the probe tells lit from unlit;
      // at half level the first is bright and the last is dark.
      EXPECT_EQ(img.pixelColor(first.center()), r.lit > 0 ? QColor(0, 255, 0) : QColor(0, 128, 0)) << r.value;
      EXPECT_EQ(img.pixelColor(last.center()), r.lit == 15 ? QColor(255, 0, 0) : QColor(128, 0, 0)) << r.value;
    }
  }
  // The last row left seven segments lit, so the reset has something to clear.
  bar->Reset();
  for (auto* s : bar->Segments(0)) EXPECT_FALSE(s->IsLit());
}

}  // namespace
}  // namespace waveedit

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QToolBar>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/overview_ruler.h"

namespace waveedit {
namespace {

// The bar holds the command's action and a button widget named by its id.
bool onBar(CMainFrame& frame, const char* bar, unsigned id) {
  // The frame must own a toolbar with this object name, since the pointer is used at once.
  auto* tb = frame.findChild<QToolBar*>(bar);
  // The action alone is not enough: a command counts as present when its button widget is found as
  // well.
  for (QAction* a : tb->actions())
    if (a->objectName() == QString("cmd_%1").arg(id))
      return tb->findChild<QWidget*>(QString("button_%1").arg(id)) != nullptr;
  return false;
}

// Walks one frame through its life: empty, with a stereo document, with a mono one added, then
// through long operations. The steps build on each other, so their order matters.
TEST_F(ViewTest, TheMainFrameWithAStereoDocument) {
  REQUIRE_TOOL(sox, "sox");
  const auto p = files / "frame.wav";
  ASSERT_EQ(platform::testing::runTool({sox, "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth", "1",
                                        "sine", "440", "sine", "660", "vol", "0.8"}),
            0);
  // Fixed answers in place of message boxes, which would wait for a user. The object is declared
  // before the frame and so is destroyed after it.
  struct Prompts : DocPrompts {
    bool ConfirmSave(const std::string&) override { return true; }
    std::optional<std::string> AskSaveAsPath(const std::string&) override { return std::nullopt; }
  } prompts;
  CMainFrame frame(settings);
  frame.SetDisplayWidth(800);
  frame.show();
  auto pane = [&](unsigned id) { return frame.commandBars().pane(id)->text(); };
  EXPECT_EQ(frame.commandBars().statusPanes(), (std::vector<unsigned>{0, 59147, 59144, 59143, 59155, 59145}));
  // With no document open the format panes are blank, which makes the texts checked after opening
  // proof that the document filled them.
  for (unsigned id : {59147u, 59144u, 59143u, 59155u, 59145u}) EXPECT_TRUE(pane(id).isEmpty()) << id;
  auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(doc->OnOpenDocument(p.string()));
  // The frame takes over the document; child is a plain pointer for use while the window exists.
  CWAVEMDIChildWnd* child = frame.AddDocument(std::move(doc));
  QApplication::processEvents();
  EXPECT_EQ(pane(59147), "44100 Hz");
  EXPECT_EQ(pane(59144), "16 BIT");
  EXPECT_EQ(pane(59143), "STEREO");
  // One second of 44100 frames at 2 channels x 2 bytes is 176400 bytes, shown in thousands.
  EXPECT_EQ(pane(59155), "176.400 kB");
  // A right-to-left drag shows a positive size.
  QTest::mousePress(&child->view(), Qt::LeftButton, {}, QPoint(400, 40));
  QTest::mouseMove(&child->view(), QPoint(200, 40));
  QTest::mouseRelease(&child->view(), Qt::LeftButton, {}, QPoint(200, 40));
  // The drag covers 200 pixels, each standing for zoom frames; at a zoom of 50 that would be 10000
  // frames or 0.23 s. The zoom is read from the state because it depends on the window.
  const double seconds = 200.0 * child->state().zoom / 44100;
  EXPECT_EQ(child->findChild<QLabel*>("59153")->text(), QString::asprintf("Size %6.2lfs", seconds));
  // A document window takes a third of the area's height; the tolerance of one pixel covers
  // rounding.
  const int third = frame.mdiArea()->viewport()->height() / 3;
  EXPECT_NEAR(frame.mdiArea()->subWindowList().front()->height(), third, 1);
  for (unsigned id : {57600u, 57601u, 57603u, 57604u, 57643u, 57634u, 57637u, 32792u, 32793u, 57664u, 57668u})
    EXPECT_TRUE(onBar(frame, "61226", id)) << id;
  for (unsigned id : {32773u, 32772u, 101u, 102u, 32798u, 32799u}) EXPECT_TRUE(onBar(frame, "61224", id)) << id;
  child->state().selStart = 100 * child->state().zoom;
  child->state().selEnd = 300 * child->state().zoom;
  child->state().selection = true;
  child->view().update();
  QApplication::processEvents();
  // Scrolling by pages stops at the document's length.
  for (int i = 0; i < 5; ++i) child->OnHScroll(WaveViewState::kPageRight, 0);
  // The first shown frame may reach the length itself, not merely the last full page, and the
  // slider then stands at its maximum.
  EXPECT_EQ(child->state().firstShown, child->state().Length());
  EXPECT_EQ(child->scrollBar().sliderPosition(), WaveViewState::kScrollMax);
  for (int i = 0; i < 5; ++i) child->OnHScroll(WaveViewState::kPageLeft, 0);
  EXPECT_EQ(child->state().firstShown, 0u);
  EXPECT_EQ(child->ruler().Labels().size(), 4u);
  EXPECT_EQ(child->ruler().Labels().front(), "0.00s");
  // The document's end maps to the strip's full width, one past its last column.
  EXPECT_EQ(child->overview().XOf(child->state().Length()), child->overview().width());
  ui::testing::saveScreenshot(ui::testing::grabImage(&frame), "waveedit_main_frame_stereo");
  // The zoom-ratio pane grows to its widest text rather than cutting it.
  auto* ratio = child->findChild<QLabel*>("59148");
  EXPECT_EQ(ratio->text(), QString("1:%1").arg(child->state().zoom));
  const std::uint32_t zoomWas = child->state().zoom;
  // A large zoom is forced in to get a long text, and put back afterwards so that the following
  // steps see the real value.
  child->state().zoom = 1048576;
  child->UpdatePanes();
  QApplication::processEvents();
  EXPECT_EQ(ratio->text(), "1:1048576");
  EXPECT_GE(ratio->contentsRect().width(), ratio->fontMetrics().horizontalAdvance(ratio->text()));
  child->state().zoom = zoomWas;
  child->UpdatePanes();
  // A mono document beside it.
  const auto m = files / "mono.wav";
  ASSERT_EQ(platform::testing::runTool({sox, "-D", "-n", "-r", "22050", "-c", "1", "-b", "8", m.string(), "synth", "2",
                                        "sine", "220", "vol", "0.7"}),
            0);
  auto mono = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(mono->OnOpenDocument(m.string()));
  CWAVEMDIChildWnd* monoChild = frame.AddDocument(std::move(mono));
  monoChild->state().selStart = 50 * monoChild->state().zoom;
  monoChild->state().selEnd = 150 * monoChild->state().zoom;
  monoChild->state().cursor = 100 * monoChild->state().zoom;
  QApplication::processEvents();
  // Both texts are padded on the left to six characters, the length of "16 BIT" and "STEREO".
  EXPECT_EQ(pane(59144), " 8 BIT");
  EXPECT_EQ(pane(59143), "  MONO");
  ui::testing::saveScreenshot(ui::testing::grabImage(&frame), "waveedit_main_frame_mono");
  // Stop during a long operation: the next one starts with the continue flag set.
  frame.BeginProgress(10);
  // The stop button shows between BeginProgress and EndProgress; OnStop clears the flag but leaves
  // the ending to the operation itself.
  EXPECT_TRUE(frame.findChild<QPushButton*>("59395")->isVisible());
  frame.OnStop();
  EXPECT_FALSE(frame.ContinueFlag());
  frame.EndProgress();
  EXPECT_FALSE(frame.findChild<QPushButton*>("59395")->isVisible());
  frame.BeginProgress(3);
  EXPECT_TRUE(frame.ContinueFlag());
  frame.EndProgress();
}

}  // namespace
}  // namespace waveedit
