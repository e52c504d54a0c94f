// Playback from the document windows into a WAV-file sink, judged by python3 slices (cmp).
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"
#include "platform/ui/command_bars.h"
#include "platform/ui/message_box.h"
#include "waveedit/app/main_frame.h"
#include "waveedit/tests/wave_test_util.h"

namespace waveedit {
namespace {

using platform::testing::runTool;

struct Prompts : DocPrompts {
  bool ConfirmSave(const std::string&) override { return true; }
  std::optional<std::string> AskSaveAsPath(const std::string&) override { return std::nullopt; }
};

class TransportTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
    settings.m_blockSize = 4096;
    settings.m_backgroundProcessing = 0;
    platform::media::SetSinkFactory([this] { return std::make_unique<platform::media::WavFileSink>(played()); });
  }
  void TearDown() override {
    platform::media::SetSinkFactory(nullptr);
    HomeFixture::TearDown();
  }
  std::filesystem::path played() const { return files.path() / ("played" + std::to_string(take) + ".wav"); }
  CWAVEMDIChildWnd* open(CMainFrame& frame, const std::filesystem::path& p) {
    auto doc = std::make_unique<CWAVEDoc>(settings, frame, prompts);
    EXPECT_TRUE(doc->OnOpenDocument(p.string()));
    return frame.AddDocument(std::move(doc));
  }
  // Frames first..end-1 of `source` against everything the sink got, as raw bytes through cmp.
  void expectPlayed(const std::filesystem::path& source, std::uint32_t first, std::uint32_t end) {
    REQUIRE_TOOL(cmp, "cmp");
    const auto want = files / "want.raw", got = files / "got.raw";
    testing::runPython(
        "import sys, wave\n"
        "s = wave.open(sys.argv[1], 'rb'); s.setpos(int(sys.argv[2]))\n"
        "open(sys.argv[4], 'wb').write(s.readframes(int(sys.argv[3]) - int(sys.argv[2])))\n"
        "p = wave.open(sys.argv[5], 'rb')\n"
        "open(sys.argv[6], 'wb').write(p.readframes(p.getnframes()))\n",
        {source.string(), std::to_string(first), std::to_string(end), want.string(), played().string(), got.string()});
    EXPECT_EQ(runTool({cmp, want.string(), got.string()}), 0);
  }
  platform::testing::TempDir work, files;
  CWAVESettings settings;
  Prompts prompts;
  int take = 0;
};

TEST_F(TransportTest, SelectionsWholeFilesAndTheEnd) {
  CMainFrame frame(settings);
  frame.show();
  // Three blocks and a bit of 16-bit stereo: 1024 frames a block.
  const auto p = files / "three.wav";
  testing::writeWave(p, 2, 2, 8000, 3 * 1024 + 100);
  CWAVEMDIChildWnd* child = open(frame, p);
  // As the idle refresh would before a click: a stale disabled action ignores its trigger.
  auto command = [&](unsigned id) {
    frame.RefreshCommands();
    frame.commandBars().findAction(id)->trigger();
  };
  auto idle = [&] { return QTest::qWaitFor([&] { return child->TransportIdle() && !Transport().busy; }, 10000); };

  // A selection inside one block: exactly its frames, one buffer.
  child->state().selection = true;
  child->state().selStart = 10;
  child->state().selEnd = 20;
  command(32772);
  ASSERT_TRUE(idle());
  EXPECT_EQ(child->BuffersQueued(), 1);
  expectPlayed(p, 10, 20);

  // The whole file from the cursor: two buffers circulate over the four blocks.
  ++take;
  child->state().selection = false;
  child->state().cursor = 0;
  command(32772);
  ASSERT_TRUE(idle());
  EXPECT_EQ(child->BuffersQueued(), 1 + 4);
  expectPlayed(p, 0, 3 * 1024 + 100);

  // At the length nothing plays and the transport stays idle.
  ++take;
  child->state().cursor = 3 * 1024 + 100;
  command(32772);
  EXPECT_TRUE(child->TransportIdle());
  EXPECT_FALSE(Transport().busy);
  EXPECT_EQ(child->BuffersQueued(), 5);

  // Paused, Stop is disabled; Pause again and Stop ends it.
  child->state().cursor = 0;
  command(32772);
  child->OnPause();
  EXPECT_FALSE(frame.commandBars().updateCommand(102).enabled());
  EXPECT_FALSE(frame.commandBars().updateCommand(32772).enabled());
  child->OnPause();
  EXPECT_TRUE(frame.commandBars().updateCommand(102).enabled());
  command(102);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(frame.commandBars().updateCommand(32772).enabled());
}

// Play Clipboard plays the copied range of its source document; its refusals are messages.
TEST_F(TransportTest, PlayClipboard) {
  platform::ui::ScriptedMessageBoxes boxes;
  CMainFrame frame(settings);
  frame.show();
  const auto p = files / "clip.wav";
  testing::writeWave(p, 1, 2, 8000, 5000, {"fmt", "data"}, 3);
  CWAVEMDIChildWnd* child = open(frame, p);
  ASSERT_FALSE(SamplesCopied());
  child->OnPlayClipboard();
  child->state().selection = true;
  child->state().selStart = 100;
  child->state().selEnd = 4100;
  child->OnEditCopy();
  // The range stays the copied one when the window's selection moves on.
  child->state().selStart = 0;
  child->state().selEnd = 5;
  child->OnPlayClipboard();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle() && !Transport().busy; }, 10000));
  expectPlayed(p, 100, 4100);
  ++take;
  child->OnPlay();
  child->OnPlayClipboard();
  child->OnStopTransport();
  ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle(); }, 10000));
  const auto bytes = EncodeClipRecord({0xFFFFE, static_cast<std::uint32_t>(::getpid()), 0, 10});
  auto* data = new QMimeData;
  data->setData(kSamplesMimeType, QByteArray(reinterpret_cast<const char*>(bytes.data()), 20));
  QGuiApplication::clipboard()->setMimeData(data);
  child->OnPlayClipboard();
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{124, 123, 122}));
}

}  // namespace
}  // namespace waveedit
