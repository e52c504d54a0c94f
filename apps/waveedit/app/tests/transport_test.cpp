// Playback from the document windows into a WAV-file sink, judged by python3 slices (cmp).
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "formats/media/wave_in.h"

#include "apps/waveedit/app/command_ids.h"
#include "apps/waveedit/app/level_meter.h"
#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/tests/doc_fixture.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/command_bars.h"
#include "ui/core/message_box.h"

namespace waveedit {
namespace {

using platform::testing::runTool;

class TransportTest : public testing::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    settings.m_blockSize = 4096;
    settings.m_backgroundProcessing = 0;
    playInto([this] { return played(); });
  }
  std::filesystem::path played() const { return files.path() / ("played" + std::to_string(take) + ".wav"); }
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
// While a document plays, the frame's meter shows each channel's mean level over 25 frames, in
// segments of (maximum / 15): 16-bit at 16384 lights 16384 / 2184 = 7, at 4096 one; 8-bit at 96
// lights 96 / 8 = 12, in both rows for a mono sound. Pause and Stop leave it dark.
TEST_F(TransportTest, TheMeterShowsWhatPlaysAndGoesDarkOnPauseAndStop) {
  playInto([this] { return played(); }, true);
  CMainFrame frame(settings);
  frame.show();
  CLevelMeterBar& meter = *frame.GetLevelMeter();
  auto lit = [&](int channel) {
    int n = 0;
    for (const CLevelSegment* s : meter.Segments(channel)) n += s->IsLit() ? 1 : 0;
    return n;
  };
  struct Row {
    const char* name;
    int channels, width, left, right, litLeft, litRight;
  } rows[] = {{"stereo16.wav", 2, 2, 16384, 4096, 7, 1}, {"mono8.wav", 1, 1, 96, 96, 12, 12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ++take;
    // Three seconds whose samples swing between +level and -level, written by python3's wave.
    const auto p = files / r.name;
    testing::runPython(
        "import sys, wave, struct\n"
        "c, w, l, r = (int(a) for a in sys.argv[2:6])\n"
        "out = wave.open(sys.argv[1], 'wb'); out.setnchannels(c); out.setsampwidth(w); out.setframerate(8000)\n"
        "def s(v): return struct.pack('<h', v) if w == 2 else bytes([128 + v])\n"
        "frame = lambda sign: b''.join(s(sign * x) for x in ([l, r] if c == 2 else [l]))\n"
        "out.writeframes((frame(1) + frame(-1)) * 12000)\n",
        {p.string(), std::to_string(r.channels), std::to_string(r.width), std::to_string(r.left),
         std::to_string(r.right)});
    CWAVEMDIChildWnd* child = open(frame, p);
    EXPECT_EQ(lit(0) + lit(1), 0);
    frame.RefreshCommands();
    frame.commandBars().findAction(32772)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(0) == r.litLeft && lit(1) == r.litRight; }, 2500))
        << lit(0) << " " << lit(1);
    // Paused it is dark; playing on, it shows the levels again.
    child->OnPause();
    EXPECT_EQ(lit(0) + lit(1), 0);
    child->OnPause();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit(0) == r.litLeft && lit(1) == r.litRight; }, 1000))
        << lit(0) << " " << lit(1);
    frame.RefreshCommands();
    frame.commandBars().findAction(102)->trigger();
    EXPECT_EQ(lit(0) + lit(1), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle() && !Transport().busy; }, 10000));
    EXPECT_EQ(lit(0) + lit(1), 0);
  }
}

TEST_F(TransportTest, PlayClipboard) {
  ui::ScriptedMessageBoxes boxes;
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

// A source over a WAV file that tells when it has given everything.
struct FileSource : media::WavFileSource {
  FileSource(std::filesystem::path p, std::atomic<bool>& dry) : WavFileSource(std::move(p)), dry_(dry) {}
  std::size_t Read(std::span<std::uint8_t> out) override {
    const std::size_t got = WavFileSource::Read(out);
    if (got < out.size()) dry_ = true;
    return got;
  }
  std::atomic<bool>& dry_;
};

using testing::documentBytes;

// Recording from a sox-made input over a longer document: its start becomes the input (cmp), the
// rest stays, a stop inside a block keeps the older bytes behind, and Undo restores it all; a long
// input ends by itself after 499 blocks.
TEST_F(TransportTest, RecordOverADocument) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cmp, "cmp");
  std::atomic<bool> dry{false};
  std::filesystem::path input;
  media::SetSourceFactory([&] { return std::make_unique<FileSource>(input, dry); });
  CMainFrame frame(settings);
  frame.show();
  struct Case {
    double seconds;
    std::uint32_t docFrames;
    bool stop;
  } cases[] = {{0.3, 6000, true}, {64.0, 1000, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    input = files / ("in" + std::to_string(n) + ".wav");
    ASSERT_EQ(runTool({sox, "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", input.string(), "synth",
                       std::to_string(c.seconds), "sine", "300", "sine", "450", "vol", "0.6"}),
              0);
    const auto doc = files / ("doc" + std::to_string(n) + ".wav");
    testing::writeWave(doc, 2, 2, 8000, c.docFrames, {"fmt", "data"}, 7);
    CWAVEMDIChildWnd* child = open(frame, doc);
    CAudioSequence& seq = *child->document().GetSequence();
    const auto before = documentBytes(seq);
    dry = false;
    frame.RefreshCommands();
    frame.commandBars().findAction(32773)->trigger();
    ASSERT_FALSE(child->TransportIdle());
    EXPECT_FALSE(frame.commandBars().updateCommand(101).enabled());  // no Pause while recording
    if (c.stop) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return dry.load(); }, 10000));
      child->OnStopTransport();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle() && !Transport().busy; }, 20000));
    const auto recorded = documentBytes(seq);
    // The input's frames as python reads them, against the document's first bytes.
    const auto want = files / "want.raw", got = files / "got.raw";
    const std::size_t inputBytes = static_cast<std::size_t>(c.seconds * 8000) * 4;
    const std::size_t kept = c.stop ? inputBytes : std::size_t{499} * 4096;
    testing::runPython(
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "open(sys.argv[2], 'wb').write(w.readframes(w.getnframes())[:int(sys.argv[3])])\n",
        {input.string(), want.string(), std::to_string(kept)});
    ASSERT_GE(recorded.size(), kept);
    std::ofstream(got, std::ios::binary)
        .write(reinterpret_cast<const char*>(recorded.data()), static_cast<std::streamsize>(kept));
    EXPECT_EQ(runTool({cmp, want.string(), got.string()}), 0);
    EXPECT_EQ(recorded.size(), std::max<std::size_t>(before.size(), kept));
    if (before.size() > kept) {
      EXPECT_TRUE(std::equal(before.begin() + kept, before.end(), recorded.begin() + kept));
    }
    EXPECT_TRUE(child->document().IsModified());
    frame.RefreshCommands();
    ASSERT_TRUE(frame.commandBars().updateCommand(57643).enabled());
    frame.commandBars().findAction(57643)->trigger();
    EXPECT_EQ(documentBytes(seq), before);
    ++n;
  }
  media::SetSourceFactory(nullptr);
}

struct SaveAsPrompts : DocPrompts {
  bool ConfirmSave(const std::string&) override { return true; }
  std::optional<std::string> AskSaveAsPath(const std::string&) override { return path; }
  std::string path;
};

// Stop ends a recording at once, but its last buffers come back afterwards and are written then:
// until they have, every command that reads or rewrites the storage (or starts the device again)
// stays greyed, and Save As tried then saves nothing. Once the device is gone, Save As saves the
// whole take over the document's older tail (python's wave module and cmp judge).
TEST_F(TransportTest, StorageCommandsWaitForARecordingsLastBuffers) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cmp, "cmp");
  std::atomic<bool> dry{false};
  const auto input = files / "take.wav", doc = files / "doc.wav", saved = files / "saved.wav";
  ASSERT_EQ(runTool({sox, "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", input.string(), "synth", "0.5", "sine",
                     "300", "vol", "0.6"}),
            0);
  testing::writeWave(doc, 2, 2, 8000, 16000, {"fmt", "data"}, 5);
  media::SetSourceFactory([&] { return std::make_unique<FileSource>(input, dry); });
  SaveAsPrompts asking;
  CMainFrame frame(settings);
  frame.show();
  auto document = std::make_unique<CWAVEDoc>(settings, frame, asking);
  ASSERT_TRUE(document->OnOpenDocument(doc.string()));
  CWAVEMDIChildWnd* child = frame.AddDocument(std::move(document));
  child->state().selection = true;
  child->state().selStart = 0;
  child->state().selEnd = 800;
  child->OnEditCopy();  // Paste and Mix Paste have something to paste
  const struct {
    unsigned id;
    const char* name;
  } commands[] = {
      {ID_FILE_SAVE, "Save"},      {ID_FILE_SAVE_AS, "Save As"}, {ID_EDIT_UNDO, "Undo"}, {ID_EDIT_PASTE, "Paste"},
      {ID_MIX_PASTE, "Mix Paste"}, {ID_AMPLIFY, "Amplify"},      {ID_RECORD, "Record"},  {ID_PLAY, "Play"}};
  auto expectAll = [&](bool enabled, const char* when) {
    for (const auto& c : commands)
      EXPECT_EQ(frame.commandBars().updateCommand(c.id).enabled(), enabled) << c.name << " " << when;
  };
  frame.RefreshCommands();
  frame.commandBars().findAction(ID_RECORD)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dry.load(); }, 10000));
  expectAll(false, "while recording");
  child->OnStopTransport();
  // No event has run since Stop: the device still holds buffers this window has not written.
  ASSERT_TRUE(Transport().device != nullptr);
  expectAll(false, "after Stop, before the last buffers are written");
  asking.path = saved.string();
  frame.commandBars().findAction(ID_FILE_SAVE_AS)->trigger();
  EXPECT_FALSE(std::filesystem::exists(saved));
  ASSERT_TRUE(QTest::qWaitFor([&] { return child->TransportIdle() && Transport().device == nullptr; }, 20000));
  expectAll(true, "once the recording has ended");
  frame.commandBars().findAction(ID_FILE_SAVE_AS)->trigger();
  ASSERT_TRUE(std::filesystem::exists(saved));
  const auto want = files / "want.raw", got = files / "got.raw";
  testing::runPython(
      "import sys, wave\n"
      "take = wave.open(sys.argv[1], 'rb').readframes(1 << 30)\n"
      "old = wave.open(sys.argv[2], 'rb').readframes(1 << 30)\n"
      "open(sys.argv[4], 'wb').write(take + old[len(take):])\n"
      "open(sys.argv[5], 'wb').write(wave.open(sys.argv[3], 'rb').readframes(1 << 30))\n",
      {input.string(), doc.string(), saved.string(), want.string(), got.string()});
  EXPECT_EQ(runTool({cmp, want.string(), got.string()}), 0);
  media::SetSourceFactory(nullptr);
}

}  // namespace
}  // namespace waveedit
