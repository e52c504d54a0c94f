// The main frame's command routing, long operations that pump events, and the bar controls,
// driven offscreen.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "ui/core/testing/command_paths.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "apps/waveedit/app/bars.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/tests/doc_fixture.h"
#include "apps/waveedit/app/wave_view.h"
#include "apps/waveedit/model/data_block.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/command_bars.h"
#include "ui/core/testing/ui_testing.h"

namespace waveedit {
namespace {
using testing::writeWave;

std::vector<char> readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The builder keeps running after a pass: complete once the last finest entry is stored. It runs at
// the lowest priority, so a busy machine can hold it back for long.
bool waitFull(const CLowResPyramid& pyramid) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       std::chrono::steady_clock::now() < end;) {
    if (pyramid.IsValid() && pyramid.EntryCount(0) > 0 && pyramid.Filled(0) + 1 == pyramid.EntryCount(0)) return true;
    QTest::qWait(10);
  }
  ADD_FAILURE() << pyramid.IsValid() << " levels " << pyramid.LevelCount() << " entries " << pyramid.EntryCount(0)
                << " filled " << pyramid.Filled(0);
  return false;
}

class FrameTest : public testing::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    settings.m_blockSize = 1024;
  }
  // A mono 16-bit document long enough for an overview at a 100-pixel display, with block 4
  // (from frame 2048) edited and an undo copy, so Save, Undo and the effects are all enabled.
  CWAVEMDIChildWnd* openEdited(CMainFrame& frame) {
    writeWave(files / "long.wav", 1, 2, 8000, 500000);
    auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
    EXPECT_TRUE(doc->OnOpenDocument((files / "long.wav").string()));
    frame.SetDisplayWidth(100);
    CWAVEMDIChildWnd* child = frame.AddDocument(std::move(doc));
    if (settings.m_backgroundProcessing) {
      EXPECT_TRUE(waitFull(child->pyramid()));
    }
    CAudioSequence& seq = *child->document().GetSequence();
    seq.BeginUndo();
    CDataBlock b(4, {8000, 2, 1}, 1024);
    std::fill(b.data(), b.data() + 1024, 0x21);
    b.length_ = 1024;
    seq.WriteBlock(b);
    seq.EndUndo();
    child->document().SetModifiedFlag();
    EXPECT_EQ(seq.GetFrameCount(), 500000u);
    return child;
  }
};

bool enabled(CMainFrame& frame, unsigned id) { return frame.commandBars().updateCommand(id).enabled(); }

// Save runs from its tool bar button and pumps events; a nested Undo, Close or effect is refused
// while it runs and Stop stays; Stop ends it; the next Save starts with the continue flag set.
TEST_F(FrameTest, AScriptedSaveThatPumpsEvents) {
  // Without the builder the work copy holds only the edited block, so the Save copies in several
  // runs and pumps between them.
  settings.m_backgroundProcessing = 0;
  CMainFrame frame(settings);
  frame.show();
  CWAVEMDIChildWnd* child = openEdited(frame);
  const auto before = readAll(files / "long.wav");
  for (unsigned id : {57603u, 57643u, 57602u, 32779u, 32800u}) EXPECT_TRUE(enabled(frame, id)) << id;
  bool nestedRan = false;
  QMetaObject::invokeMethod(
      &frame,
      [&] {
        nestedRan = true;
        EXPECT_TRUE(frame.Busy());
        for (unsigned id : {57603u, 57604u, 57643u, 57602u, 32779u, 32786u, 32800u})
          EXPECT_FALSE(enabled(frame, id)) << id;
        EXPECT_FALSE(frame.commandBars().findAction(57643)->isEnabled());
        frame.commandBars().findAction(57643)->trigger();
        frame.commandBars().findAction(57602)->trigger();
        frame.mdiArea()->subWindowList().front()->close();
        EXPECT_EQ(frame.mdiArea()->subWindowList().size(), 1);
        EXPECT_TRUE(child->document().CanUndo() == false && child->document().IsModified());
        auto* stop = frame.findChild<QPushButton*>("59395");
        ASSERT_TRUE(stop->isVisible() && stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
        EXPECT_FALSE(frame.ContinueFlag());
      },
      Qt::QueuedConnection);
  frame.commandBars().findAction(57603)->trigger();
  EXPECT_TRUE(nestedRan);
  EXPECT_FALSE(frame.Busy());
  EXPECT_EQ(readAll(files / "long.wav"), before);
  EXPECT_FALSE(frame.findChild<QPushButton*>("59395")->isVisible());
  EXPECT_TRUE(enabled(frame, 57643));
  EXPECT_TRUE(enabled(frame, 57602));
  bool flagSet = false;
  QMetaObject::invokeMethod(
      &frame, [&] { flagSet = frame.Busy() && frame.ContinueFlag(); }, Qt::QueuedConnection);
  frame.RefreshCommands();
  frame.commandBars().findAction(57603)->trigger();
  EXPECT_TRUE(flagSet);
  EXPECT_NE(readAll(files / "long.wav"), before);
  EXPECT_FALSE(child->document().IsModified());
}

// A quit that arrives during a long operation ends the pump and stays for afterwards.
TEST_F(FrameTest, PumpMessagesReportsAQuit) {
  CMainFrame frame(settings);
  EXPECT_TRUE(frame.PumpMessages());
  frame.BeginProgress(4);
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  EXPECT_FALSE(frame.PumpMessages());
  EXPECT_FALSE(frame.PumpMessages());
  frame.EndProgress();
  EXPECT_FALSE(frame.QuitRequested());
  // Handed on: take it back so the test program goes on.
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
  EXPECT_TRUE(frame.PumpMessages());
}

// Undo from the tool bar stops the overview builder, undoes, and builds the overview again.
TEST_F(FrameTest, UndoRebuildsTheOverview) {
  CMainFrame frame(settings);
  frame.show();
  CWAVEMDIChildWnd* child = openEdited(frame);
  CLowResPyramid& pyramid = child->pyramid();
  CAudioSequence& seq = *child->document().GetSequence();
  auto frame2048 = [&] {
    CDataBlock b(4, {8000, 2, 1}, 1024);
    EXPECT_TRUE(seq.ReadBlock(b));
    return b.data()[1];
  };
  ASSERT_EQ(frame2048(), 0x21);
  ASSERT_TRUE(enabled(frame, 57643));  // also what the idle refresh would have done
  frame.commandBars().findAction(57643)->trigger();
  EXPECT_EQ(frame2048(), 8);  // the file's pattern: byte 4097 is (4097 * 7 + 1) & 0xFF
  // Stopped for the Undo (or Undo would wait for the mutex the builder holds), then built again
  // from the restored samples: every entry is its frame of the file.
  ASSERT_TRUE(waitFull(pyramid));
  EXPECT_EQ(pyramid.EntryCount(0), (500000u + 2047) / 2048);
  for (std::size_t level = 0; level < pyramid.LevelCount(); ++level)
    for (std::uint32_t i = 0; i < pyramid.EntryCount(level); ++i) {
      const std::uint32_t at = i * (4096u << level);  // frame i * 2048 * 2^level, two bytes a frame
      EXPECT_EQ(pyramid.Entry(level, i)[0], (at * 7 + 1) & 0xFF) << level << "/" << i;
      EXPECT_EQ(pyramid.Entry(level, i)[1], (at * 7 + 8) & 0xFF) << level << "/" << i;
    }
  // Close from the tool bar closes the window and its document.
  frame.RefreshCommands();
  frame.commandBars().findAction(57602)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(frame.mdiArea()->subWindowList().empty());
  EXPECT_FALSE(enabled(frame, 57643));
}

// Without a document the frame's own menu; with one the document menu, whose items carry the
// commands' ids and texts and share their actions with the tool bar buttons.
// Every command leads to one state and one handler from its menu (opened by its Alt key), its
// tool-bar button and its key, with no document and with an edited one.
TEST_F(FrameTest, EachCommandsMenuButtonAndKeyAgree) {
  CMainFrame frame(settings);
  frame.show();
  for (const QString& fault : ui::testing::CommandPathFaults(frame, frame.commandBars(), frame))
    ADD_FAILURE() << "no document: " << fault.toStdString();
  openEdited(frame);
  QApplication::processEvents();
  for (const QString& fault : ui::testing::CommandPathFaults(frame, frame.commandBars(), frame))
    ADD_FAILURE() << "an edited document: " << fault.toStdString();
}

TEST_F(FrameTest, MenusFollowTheActiveDocument) {
  CMainFrame frame(settings);
  frame.show();
  auto titles = [&] {
    QStringList t;
    for (QAction* a : frame.commandBars().menuBar()->actions()) t << a->text();
    return t;
  };
  EXPECT_EQ(titles(), (QStringList{"&File", "&View", "&Help"}));
  EXPECT_EQ(frame.windowTitle(), "Tonewright 1.0");
  CWAVEMDIChildWnd* child = openEdited(frame);
  QApplication::processEvents();
  EXPECT_EQ(titles(), (QStringList{"&File", "&Edit", "&View", "&Transport", "Effe&cts", "&Window", "&Help"}));
  struct Item {
    int popup;
    unsigned id;
    const char* text;
  };
  const Item items[] = {{0, 57603, "&Save\tCtrl+S"},
                        {0, 57604, "Save &As..."},
                        {0, 32782, "P&references..."},
                        {1, 57643, "&Undo\tCtrl+Z"},
                        {1, 57634, "&Copy\tCtrl+C"},
                        {1, 32792, "&Mix Paste"},
                        {3, 32772, "&Play"},
                        {3, 101, "P&ause"},
                        {3, 32799, "Cursor to End"},
                        {4, 32800, "Amplify..."},
                        {4, 32790, "Format Conversion..."}};
  for (const Item& it : items) {
    QAction* a = frame.commandBars().findAction(it.id);
    ASSERT_TRUE(a) << it.id;
    EXPECT_EQ(a->text(), it.text) << it.id;
    EXPECT_TRUE(frame.commandBars().popup(it.popup)->actions().contains(a)) << it.id;
  }
  // Opening the Edit menu runs the update handlers: Undo follows the document.
  QMenu* edit = frame.commandBars().popup(1);
  emit edit->aboutToShow();
  EXPECT_TRUE(frame.commandBars().findAction(57643)->isEnabled());
  // The shortcut reaches the same command.
  EXPECT_TRUE(frame.commandBars().findAction(57643)->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
  frame.commandBars().findAction(57643)->trigger();
  EXPECT_TRUE(waitFull(child->pyramid()));
  emit edit->aboutToShow();
  EXPECT_FALSE(frame.commandBars().findAction(57643)->isEnabled());
  frame.RefreshCommands();
  frame.commandBars().findAction(57602)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(titles(), (QStringList{"&File", "&View", "&Help"}));
}

TEST_F(FrameTest, ToolBarsHaveDrawnImagesAndTheLayoutIsKept) {
  {
    CMainFrame frame(settings);
    for (const char* bar : {"61226", "61224"})
      for (QAction* a : frame.findChild<QToolBar*>(bar)->actions()) {
        if (a->isSeparator()) continue;
        const QImage img = a->icon().pixmap(16, 15).toImage();
        bool drawn = false;
        for (int y = 0; y < img.height() && !drawn; ++y)
          for (int x = 0; x < img.width() && !drawn; ++x) drawn = img.pixelColor(x, y).alpha() > 0;
        EXPECT_TRUE(drawn) << a->objectName().toStdString();
      }
    ui::testing::saveScreenshot(ToolBarStrip({57600, 57601, 57603, 57604, 57643, 57634, 57637, 32792, 32793, 57664,
                                              57668, 32773, 32772, 101, 102, 32798, 32799})
                                    .toImage()
                                    .scaled(17 * 16 * 3, 45),
                                "waveedit_toolbar_images");
    frame.addToolBar(Qt::BottomToolBarArea, frame.findChild<QToolBar*>("61224"));
    frame.close();  // closing keeps the layout
  }
  platform::Profile profile{std::string(kProductKey)};
  EXPECT_FALSE(profile.GetProfileBinary("General", CMainFrame::kBarLayoutEntry).empty());
  CMainFrame again(settings);
  EXPECT_EQ(again.toolBarArea(again.findChild<QToolBar*>("61224")), Qt::BottomToolBarArea);
  EXPECT_EQ(again.toolBarArea(again.findChild<QToolBar*>("61226")), Qt::TopToolBarArea);
}

// Dragging the zoom slider sets the zoom at each step and recomputes the display only when the
// drag ends; a step that arrives while the view updates is dropped.
TEST_F(FrameTest, ZoomSliderStepsAndEndScroll) {
  CMainFrame frame(settings);
  frame.show();
  CWAVEMDIChildWnd* child = openEdited(frame);
  CZoomSlider& slider = child->zoomSlider();
  EXPECT_EQ(slider.Bound(), &child->state().zoom);
  ASSERT_GE(slider.maximum(), 3);
  const std::uint32_t startZoom = child->state().zoom;
  const auto display = child->state().display;
  slider.setSliderDown(true);
  for (int step : {slider.maximum() - 1, slider.maximum() - 2, slider.maximum() - 3}) {
    slider.setSliderPosition(step);
    EXPECT_EQ(child->state().zoom, 1u << step);
    EXPECT_EQ(child->state().display, display);
  }
  child->state().updating = true;
  slider.setSliderPosition(slider.maximum());
  EXPECT_EQ(child->state().zoom, 1u << (slider.maximum() - 3));
  child->state().updating = false;
  slider.setSliderPosition(1);
  slider.setSliderDown(false);  // the end of the drag
  QApplication::processEvents();
  EXPECT_EQ(child->state().zoom, 2u);
  EXPECT_NE(child->state().zoom, startZoom);
  EXPECT_NE(child->state().display, display);
}

TEST(FxSlider, TheMaximumStandsAtTheTop) {
  struct Row {
    int value, maximum, minimum, position;
  } rows[] = {{0, 100, 0, 100}, {100, 100, 0, 0}, {30, 100, 0, 70}, {-5, 10, -10, 5}, {10, 10, -10, -10}};
  for (const Row& r : rows) {
    CFxSlider s;
    s.Setup(r.value, r.maximum, r.minimum, 10);
    EXPECT_EQ(s.sliderPosition(), r.position) << r.value;
    EXPECT_EQ(s.Value(), r.value);
    EXPECT_EQ(s.tickInterval(), (r.maximum - r.minimum) / 10);
  }
}

TEST(ProgressStatusBar, KeepsItsMessagePaneDuringProgress) {
  CProgressStatusBar bar;
  bar.BeginProgressMode();
  bar.showMessage(QStringLiteral("Ready"));
  EXPECT_TRUE(bar.currentMessage().isEmpty());
  bar.EndProgressMode();
  bar.showMessage(QStringLiteral("Ready"));
  EXPECT_EQ(bar.currentMessage(), "Ready");
}

// An empty document scrolls, zooms and paints; the play line inverts its column.
TEST_F(FrameTest, AnEmptyDocumentAndThePlayLine) {
  CMainFrame frame(settings);
  frame.SetDisplayWidth(800);
  frame.show();
  auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(doc->OnNewDocument());
  CWAVEMDIChildWnd* child = frame.AddDocument(std::move(doc));
  ASSERT_EQ(child->state().Length(), 0u);
  for (auto code : {WaveViewState::kLineRight, WaveViewState::kPageRight, WaveViewState::kLineLeft,
                    WaveViewState::kPageLeft, WaveViewState::kEndScroll})
    child->OnHScroll(code, 0);
  child->OnHScroll(WaveViewState::kThumbTrack, 100);
  child->OnHScroll(WaveViewState::kEndScroll, 0);
  EXPECT_EQ(child->state().firstShown, 0u);
  EXPECT_EQ(child->state().ScrollPosition(), 0);
  child->zoomSlider().setValue(0);
  child->OnZoomEnd();
  QTest::mousePress(&child->view(), Qt::LeftButton, {}, QPoint(-5, 10));
  QTest::mouseMove(&child->view(), QPoint(50, 10));
  QTest::mouseRelease(&child->view(), Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_EQ(child->state().selStart, 0u);
  EXPECT_EQ(child->state().selEnd, 0u);
  const QImage empty = ui::testing::grabImage(&child->view());
  EXPECT_FALSE(empty.isNull());
  // The play line over a real document.
  writeWave(files / "short.wav", 2, 2, 8000, 8000);
  auto sound = std::make_unique<CWAVEDoc>(settings, frame, prompts);
  ASSERT_TRUE(sound->OnOpenDocument((files / "short.wav").string()));
  CWAVEMDIChildWnd* other = frame.AddDocument(std::move(sound));
  CWAVEView& view = other->view();
  QApplication::processEvents();
  const int x = 20;
  const QImage without = ui::testing::grabImage(&view);
  view.SetPlayPosition(other->state().PixelToSample(x));
  const QImage with = ui::testing::grabImage(&view);
  const int y = view.height() / 2;
  EXPECT_NE(with.pixelColor(x, y), without.pixelColor(x, y));
  EXPECT_EQ(with.pixelColor(x + 5, y), without.pixelColor(x + 5, y));
  view.SetPlayPosition(std::nullopt);
  EXPECT_EQ(ui::testing::grabImage(&view).pixelColor(x, y), without.pixelColor(x, y));
}

}  // namespace
}  // namespace waveedit
