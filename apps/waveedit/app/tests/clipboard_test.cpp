// The clipboard commands of the document windows, driven offscreen: a paste across two documents,
// records this process must refuse, and a source window that closes.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>

#include <gtest/gtest.h>

#include "apps/waveedit/app/main_frame.h"
#include "apps/waveedit/app/tests/doc_fixture.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/command_bars.h"
#include "ui/core/message_box.h"

namespace waveedit {
namespace {

using testing::documentBytes;

void putRecord(const ClipRecord& r) {
  const auto bytes = EncodeClipRecord(r);
  auto* data = new QMimeData;
  data->setData(kSamplesMimeType, QByteArray(reinterpret_cast<const char*>(bytes.data()), 20));
  QGuiApplication::clipboard()->setMimeData(data);
}

class ClipboardTest : public testing::DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    settings.m_blockSize = 1024;
  }
  CWAVEMDIChildWnd* open(CMainFrame& frame, const std::string& name, int channels, int bytes, std::uint32_t frames,
                         int seed) {
    testing::writeWave(files / name, channels, bytes, 8000, frames, {"fmt", "data"}, seed);
    return DocFixture::open(frame, files / name);
  }
  bool enabled(CMainFrame& frame, unsigned id) { return frame.commandBars().updateCommand(id).enabled(); }
  void activate(CMainFrame& frame, CWAVEMDIChildWnd* child) {
    frame.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
  }
  ui::ScriptedMessageBoxes boxes;
};

TEST_F(ClipboardTest, PasteAcrossDocumentsRefusalsAndClosingTheSource) {
  CMainFrame frame(settings);
  frame.SetDisplayWidth(200);
  frame.show();
  CWAVEMDIChildWnd* a = open(frame, "a.wav", 2, 2, 6000, 1);
  CWAVEMDIChildWnd* b = open(frame, "b.wav", 2, 2, 5000, 5);
  CWAVEMDIChildWnd* mono = open(frame, "m.wav", 1, 1, 3000, 3);
  const auto aBytes = documentBytes(*a->document().GetSequence());
  const auto bBytes = documentBytes(*b->document().GetSequence());

  // Copy needs a selection; with one it enables Paste everywhere.
  activate(frame, a);
  EXPECT_FALSE(enabled(frame, 57634));
  a->OnEditCopy();
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{132});
  a->state().selection = true;
  a->state().selStart = 100;
  a->state().selEnd = 3099;
  ASSERT_TRUE(enabled(frame, 57634));
  frame.commandBars().findAction(57634)->trigger();
  activate(frame, b);
  ASSERT_TRUE(enabled(frame, 57637));
  EXPECT_TRUE(enabled(frame, 32792));

  // Paste over b at frame 700: b's bytes with a's frames 100..3099 spliced in; Undo takes it back.
  b->state().cursor = 700;
  frame.commandBars().findAction(57637)->trigger();
  std::vector<std::uint8_t> expected = bBytes;
  std::copy(aBytes.begin() + 100 * 4, aBytes.begin() + 3100 * 4, expected.begin() + 700 * 4);
  EXPECT_EQ(documentBytes(*b->document().GetSequence()), expected);
  EXPECT_TRUE(b->document().IsModified());
  frame.RefreshCommands();
  ASSERT_TRUE(enabled(frame, 57643));
  frame.commandBars().findAction(57643)->trigger();
  EXPECT_EQ(documentBytes(*b->document().GetSequence()), bBytes);

  // Refused with 126, nothing changed: another format, another process, a handle that names no
  // window, and the wrong size of record (122).
  boxes.clear();
  EXPECT_EQ(mono->OnEditPaste(PasteMode::over), 126);
  putRecord({1, static_cast<std::uint32_t>(::getpid()) + 1, 0, 10});
  EXPECT_EQ(b->OnEditPaste(PasteMode::over), 126);
  putRecord({0xFFFFF, static_cast<std::uint32_t>(::getpid()), 0, 10});
  EXPECT_EQ(b->OnEditPaste(PasteMode::mix), 126);
  auto* shortRecord = new QMimeData;
  shortRecord->setData(kSamplesMimeType, QByteArray(12, '\0'));
  QGuiApplication::clipboard()->setMimeData(shortRecord);
  EXPECT_EQ(b->OnEditPaste(PasteMode::over), 122);
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(b->OnEditPaste(PasteMode::over), 126);
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{126, 126, 126, 122, 126}));
  EXPECT_EQ(documentBytes(*b->document().GetSequence()), bBytes);
  EXPECT_EQ(documentBytes(*mono->document().GetSequence()).size(), 3000u);

  // Closing the window a record names takes the record back: Paste is disabled.
  activate(frame, a);
  frame.commandBars().findAction(57634)->trigger();
  activate(frame, b);
  ASSERT_TRUE(enabled(frame, 57637));
  qobject_cast<QMdiSubWindow*>(a->parentWidget())->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  activate(frame, b);
  EXPECT_FALSE(SamplesCopied());
  EXPECT_FALSE(enabled(frame, 57637));
  EXPECT_FALSE(enabled(frame, 32792));
  const QMimeData* left = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(!left || !left->hasFormat(kSamplesMimeType));
}

}  // namespace
}  // namespace waveedit
