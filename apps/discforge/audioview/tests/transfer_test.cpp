// Moving audio tracks through the clipboard and by drag and drop inside the view.
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_drop_source.h"
#include "apps/discforge/audioview/track_transfer.h"
#include "model/engine/disc_signatures.h"
#include "platform/core/archive.h"
#include "ui/core/clock.h"

namespace discforge::audioview::testing {
namespace {

// Checks that tracks survive a trip through the clipboard or a drag, and that a refused, cancelled
// or damaged transfer leaves the layout alone. Both routes carry the bytes of WriteTrackTransfer
// in one private format. For a drag, drag() sends the mouse events and a runner takes the place of
// the system's drag loop, in which dropAt() plays enter, move and drop over the view. Disc
// signatures live in one shared table; signatureCount() serializes it and reads back the leading
// count, after the storing archive's scope has ended.
std::size_t signatureCount() {
  platform::MemoryArchiveStream out;
  {
    platform::CArchive ar(out, platform::CArchive::store);
    engine::SerializeDiscSignatures(ar);
  }
  platform::MemoryArchiveStream in(out.take());
  platform::CArchive ar(in, platform::CArchive::load);
  return ar.ReadCount();
}

class TransferTest : public AudioViewTest {
 protected:
  void TearDown() override {
    // The clipboard, both runners and the signature table are shared by all tests in the process,
    // so each is reset here before the fixture goes.
    QApplication::clipboard()->clear();
    CTrackDropSource::setDragRunner(nullptr);
    CMasterView::setPopupRunner(nullptr);
    engine::ClearDiscSignatures();
    AudioViewTest::TearDown();
  }
  std::vector<std::string> five() {
    for (const char* n : {"1", "2", "3", "4", "5"}) addTrack(n);
    return listedNames();
  }
  void fill(int n) {
    for (int i = 0; i < n; ++i) {
      auto t = std::make_unique<engine::TrackDescriptor>();
      t->SetTrackType(0);
      t->SetName("filler");
      // A failed ASSERT leaves fill() but not the test that called it. The views are refreshed
      // once after the loop instead of for each track.
      ASSERT_EQ(doc->AppendTrack(t), 1);
    }
    doc->UpdateAllViews(nullptr, 1);
  }
  // Drags rows by pressing on the first of them; `play` plays the user's part over the view.
  Qt::DropAction drag(int pressRow, std::function<Qt::DropAction(QDrag&)> play,
                      Qt::MouseButton button = Qt::LeftButton) {
    // Stays IgnoreAction if the mouse movement never starts a drag, so a test can tell that its
    // runner was not reached.
    Qt::DropAction result = Qt::IgnoreAction;
    CTrackDropSource::setDragRunner([&](QDrag& d, Qt::DropActions) { return result = play(d); });
    press(pressRow, button);
    // Qt asks for a minimum distance between press and move before a drag counts; 30 pixels more
    // put the move well past it.
    const QPoint far = rowPoint(pressRow) + QPoint(0, QApplication::startDragDistance() + 30);
    mouse(QEvent::MouseMove, far, Qt::NoButton, button);
    mouse(QEvent::MouseButtonRelease, far, button, Qt::NoButton);
    // The runner refers to locals of this call, so it must not stay installed after the return.
    CTrackDropSource::setDragRunner(nullptr);
    return result;
  }
  // Drag events are sent to the view, not to the list, so a row's point is translated from the
  // list's viewport.
  QPoint inView(int row) const { return list->viewport()->mapTo(view, rowPoint(row)); }
  // Enter, move and drop over row `row` of the view.
  Qt::DropAction dropAt(QDrag& d, int row, Qt::KeyboardModifiers mods = Qt::NoModifier,
                        Qt::MouseButtons buttons = Qt::LeftButton, const char* shotName = nullptr) {
    const QPoint at = inView(row);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, d.mimeData(), buttons, mods);
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, d.mimeData(), buttons, mods);
    QApplication::sendEvent(view, &move);
    EXPECT_TRUE(list->insertionMarkShown());
    if (shotName) shot(shotName);
    // The drop carries the action the view settled on during the move, as Qt does it, so Ctrl has
    // its effect through the move event.
    QDropEvent drop(QPointF(at), move.dropAction(), d.mimeData(), buttons, mods);
    QApplication::sendEvent(view, &drop);
    // A drop nobody accepted counts as no action, which is what the drag's source would be told.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }
};

TEST_F(TransferTest, CopyPutsTextLinesAndLeavesTheLayout) {
  addCdTrack("Intro", 1, 675);
  addCdTrack("Minute", 2, 4500);
  // Three minutes, 25 seconds and 74 blocks. From ten seconds on the fraction is dropped and not
  // rounded up, so the copied text says 03:25.
  addCdTrack("Long", 3, 4500 * 3 + 75 * 25 + 74);
  select({0, 1, 2});
  doc->SetModifiedFlag(false);
  ASSERT_TRUE(frame->executeCommand(57634));
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "Intro\t00:09.00\nMinute\t01:00\nLong\t03:25\n");
  EXPECT_EQ(data->data("text/plain").right(1), "\n");  // no trailing zero byte
  EXPECT_TRUE(data->hasFormat(kTrackListFormat));
  EXPECT_EQ(doc->GetTrackCount(), 3);
  EXPECT_FALSE(doc->IsModified());
}

// The copied bytes bring their disc signature along. Reading them back where that signature is
// already known must not enter it a second time.
TEST_F(TransferTest, CopyThenPasteAppendsSelectedCopiesAndSignaturesOnce) {
  engine::RegisterDiscSignature(0x1234, "Artist", "Album");
  addTrack("wave");
  addCdTrack("Song", 3, 900, 0x1234);
  addTrack("other");
  ASSERT_EQ(signatureCount(), 1u);
  select({0, 1});
  ASSERT_TRUE(frame->executeCommand(57634));
  ASSERT_TRUE(frame->executeCommand(57637));
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"wave", "Song", "other", "wave", "Song"}));
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{3, 4}));
  EXPECT_EQ(signatureCount(), 1u);
  auto* copy = dynamic_cast<engine::CDResource*>(doc->GetTrack(4)->GetFirstSource());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDiscSignature(), 0x1234u);
  EXPECT_EQ(copy->GetTrackNumber(), 3);
  EXPECT_EQ(doc->GetTrack(4)->GetLength(), 900u);
  EXPECT_EQ(doc->GetTrack(3)->GetFirstSource()->GetLengthInBlocks(),
            doc->GetTrack(0)->GetFirstSource()->GetLengthInBlocks());
  // A pasted track owns a source of its own. Sharing the original's would tie the two tracks
  // together.
  EXPECT_NE(doc->GetTrack(3)->GetFirstSource(), doc->GetTrack(0)->GetFirstSource());
  // Three from adding the tracks and two from the paste.
  EXPECT_EQ(lines.added.size(), 5u);
}

TEST_F(TransferTest, PasteIntoANearlyFullSessionKeepsWhatFits) {
  for (const char* n : {"a", "b", "c", "d", "e"}) addCdTrack(n, 1);
  select({0, 1, 2, 3, 4});
  view->OnEditCopy();
  // Five and 92 make 97, which leaves two places below the limit of 99 for the five copied tracks.
  fill(92);  // 97 tracks
  lines.added.clear();
  view->OnEditPaste();
  EXPECT_EQ(doc->GetTrackCount(), 99);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{94});
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{97, 98}));
  EXPECT_EQ(lines.added.size(), 2u);  // the discarded ones never reach the insert
  boxes.clear();
  // With no place left the paste adds nothing, but still tells the user with the same box.
  view->OnEditPaste();
  EXPECT_EQ(doc->GetTrackCount(), 99);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{94});
}

// Cut fills the clipboard first and asks afterwards. Answering No therefore keeps the track in the
// layout while its copy is already on the clipboard.
TEST_F(TransferTest, CutAnsweredNoKeepsLayoutAndClipboard) {
  addCdTrack("Intro", 1, 675);
  addCdTrack("Next", 2, 750);
  select({1});
  boxes.answer(ui::IDNO);
  ASSERT_TRUE(frame->executeCommand(57635));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Intro", "Next"}));
  // 750 blocks are exactly ten seconds, so the time has no fraction.
  EXPECT_EQ(QApplication::clipboard()->text(), "Next\t00:10\n");
  boxes.answer(ui::IDYES);
  ASSERT_TRUE(frame->executeCommand(57635));
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Intro"});
  ASSERT_TRUE(frame->executeCommand(57637));
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Intro", "Next"}));
}

TEST_F(TransferTest, BadTransferDataAddNothing) {
  addTrack("one");
  const std::vector<engine::TrackDescriptor*> tracks{doc->GetTrack(0)};
  std::vector<std::uint8_t> bytes = WriteTrackTransfer(tracks);
  std::vector<std::unique_ptr<engine::TrackDescriptor>> back;
  ASSERT_TRUE(ReadTrackTransfer(bytes, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->GetName(), "one");
  // Cut short anywhere, or a count far beyond the bytes: no data.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    EXPECT_FALSE(ReadTrackTransfer(std::span(bytes.data(), n), back)) << n;
    // The first round starts with the track from the good read still in the vector, so a failed
    // read has to empty it and not just leave it alone.
    EXPECT_TRUE(back.empty());
  }
  std::vector<std::uint8_t> huge = bytes;
  // The count sits in the first two bytes. With both at 0xFF it reads 65535 in either byte order,
  // while the data hold a single track.
  huge[0] = 0xFF;
  huge[1] = 0xFF;
  EXPECT_FALSE(ReadTrackTransfer(huge, back));

  auto* data = new QMimeData;
  // Nine bytes under the right format name: the paste is offered something it cannot read and must
  // end without a box. The clipboard takes over the QMimeData object.
  data->setData(kTrackListFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), 9));
  QApplication::clipboard()->setMimeData(data);
  view->OnEditPaste();
  EXPECT_EQ(doc->GetTrackCount(), 1);
  EXPECT_TRUE(boxes.shownIds().empty());
}

TEST_F(TransferTest, PastedFileListStopsAtTheFirstNonWav) {
  REQUIRE_TOOL(sox, "sox");
  // Has sox write one second of silence as 16-bit stereo at 44100 Hz, so the files are real WAV
  // files and not just named like them.
  auto soxWav = [&](const char* name) {
    const std::string p = (dir.path() / name).string();
    EXPECT_EQ(platform::testing::runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", p, "trim", "0", "1"}), 0);
    return p;
  };
  // The upper-case extension is for the second paste: the name check must not depend on case.
  const std::string a = soxWav("a.wav"), c = soxWav("c.wav"), song = soxWav("Song.WAV");
  const fs::path b = dir.path() / "b.txt";
  platform::testing::writeFile(b, {'t'});
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                 QUrl::fromLocalFile(QString::fromStdString(b.string())),
                 QUrl::fromLocalFile(QString::fromStdString(c))});
  QApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(frame->executeCommand(57637));
  // c.wav is a good file but comes after the text file, so it is not added. What came before the
  // stop stays.
  EXPECT_EQ(listedNames(), std::vector<std::string>{a});
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{139});
  EXPECT_TRUE(boxes.shown().back().text.contains("\"" + QString::fromStdString(b.string()) + "\""));

  auto* more = new QMimeData;
  more->setUrls({QUrl::fromLocalFile(QString::fromStdString(song))});
  QApplication::clipboard()->setMimeData(more);
  view->OnEditPaste();
  EXPECT_EQ(listedNames(), (std::vector<std::string>{a, song}));
}

TEST_F(TransferTest, MovingTwoBeforeTheFifth) {
  five();
  select({0, 1});
  doc->SetModifiedFlag(false);
  const Qt::DropAction effect =
      drag(0, [&](QDrag& d) { return dropAt(d, 4, Qt::NoModifier, Qt::LeftButton, "audioview_drag_mark"); });
  EXPECT_EQ(effect, Qt::MoveAction);
  // The mark is before row 4. Taking away the two dragged tracks ahead of it shifts that place up
  // by two, so they end in rows 2 and 3.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"3", "4", "1", "2", "5"}));
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{2, 3}));
  EXPECT_EQ(doc->GetTrackCount(), 5);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_FALSE(list->insertionMarkShown());
  // The track count is still five, so no renumbering is reported; the copying test below gets one
  // for its seven tracks.
  EXPECT_TRUE(lines.renumbered.empty());
}

TEST_F(TransferTest, CopyingTwoBeforeTheFifthWithCtrl) {
  five();
  doc->GetTrack(0)->SetGuid("guid-1");
  select({0, 1});
  const Qt::DropAction effect = drag(0, [&](QDrag& d) { return dropAt(d, 4, Qt::ControlModifier); });
  EXPECT_EQ(effect, Qt::CopyAction);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"1", "2", "3", "4", "1", "2", "5"}));
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{4, 5}));
  EXPECT_EQ(doc->GetTrack(0)->GetGuid(), "guid-1");
  // A GUID identifies one track, so the copy starts without it while the original keeps its own.
  EXPECT_EQ(doc->GetTrack(4)->GetGuid(), "");
  EXPECT_EQ(lines.renumbered, std::vector<int>{7});
}

// A right-button drop asks with a menu before anything is done. The popup runner answers in the
// user's place, first with the last entry and then with the second.
TEST_F(TransferTest, RightButtonDropOffersTheMenuAndCancelChangesNothing) {
  const auto before = five();
  select({0, 1});
  QStringList texts;
  QString defaultText;
  CMasterView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* a : menu.actions()) texts << a->text();
    defaultText = menu.defaultAction() ? menu.defaultAction()->text() : QString();
    EXPECT_EQ(menu.objectName(), "_dragdrop_");
    return menu.actions().back();  // Cancel
  });
  doc->SetModifiedFlag(false);
  const Qt::DropAction effect = drag(
      0, [&](QDrag& d) { return dropAt(d, 4, Qt::NoModifier, Qt::RightButton); }, Qt::RightButton);
  EXPECT_EQ(texts, (QStringList{"&Move Here", "&Copy Here", "&Cancel"}));
  EXPECT_EQ(defaultText, "&Move Here");
  // Cancel has to reach the drag's source as no action; answering a move would make the source
  // take its tracks away.
  EXPECT_EQ(effect, Qt::IgnoreAction);
  EXPECT_EQ(listedNames(), before);
  EXPECT_FALSE(doc->IsModified());

  // Copy Here copies.
  CMasterView::setPopupRunner([&](QMenu& menu, const QPoint&) { return menu.actions()[1]; });
  select({0});
  drag(
      0, [&](QDrag& d) { return dropAt(d, 4, Qt::NoModifier, Qt::RightButton); }, Qt::RightButton);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"1", "2", "3", "4", "1", "5"}));
}

TEST_F(TransferTest, AMoveInsideAFullSessionLosesNoTrack) {
  five();
  // Five and 94 fill the session to its limit of 99.
  fill(94);
  select({0, 1});
  drag(0, [&](QDrag& d) { return dropAt(d, 4); });
  EXPECT_EQ(doc->GetTrackCount(), 99);
  const auto names = listedNames();
  // There is no room to insert the two tracks at the new place, so the originals must not be
  // removed either and the order stays as it was.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(TransferTest, AHoldInTheTopZoneScrollsOnceAtOnceThenEvery40Ms) {
  // The test moves the time by hand, so the 40 ms limit can be checked to the millisecond without
  // waiting.
  ui::ManualClock clock;
  fill(60);
  QApplication::processEvents();
  QScrollBar* bar = list->verticalScrollBar();
  // The test scrolls up three steps, so the list has to be long enough to do that.
  ASSERT_GT(bar->maximum(), 5);
  bar->setValue(bar->maximum());
  const int start = bar->value();
  addTrack("x");  // a track-list drag of its own
  select({0});
  const std::vector<std::uint8_t> bytes = WriteTrackTransfer({doc->GetTrack(0)});
  QMimeData data;
  data.setData(kTrackListFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  // Adding and selecting a track may have scrolled the list, so the position the checks count from
  // is put back.
  bar->setValue(start);
  const QPoint top = list->viewport()->mapTo(view, QPoint(5, 1));
  auto moveTo = [&](const QPoint& p) {
    QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  };
  QDragEnterEvent enter(top, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  EXPECT_EQ(bar->value(), start - 1);  // at once
  moveTo(top);
  // Exactly 40 ms is not enough; the next step needs more than that, which the single extra
  // millisecond provides.
  clock.advance(40);
  moveTo(top);
  EXPECT_EQ(bar->value(), start - 1);  // not more than 40 ms yet
  clock.advance(1);
  moveTo(top);
  EXPECT_EQ(bar->value(), start - 2);
  // Leaving the zone stops it; coming back scrolls at once again.
  moveTo(list->viewport()->mapTo(view, list->viewport()->rect().center()));
  moveTo(top);
  // The clock has not moved since the last step, so this scroll comes from entering the zone anew
  // and not from the time passed.
  EXPECT_EQ(bar->value(), start - 3);
  QDragLeaveEvent leave;
  QApplication::sendEvent(view, &leave);
  EXPECT_FALSE(list->insertionMarkShown());
}

TEST_F(TransferTest, AMoveDropFromAnotherDragRemovesNothingHere) {
  five();
  select({0});
  // A cancelled drag must leave nothing behind in the view. If it still took itself for the
  // source, the drop below would be handled as its own move and delete the selected track.
  drag(0, [](QDrag&) { return Qt::IgnoreAction; });  // an earlier drag of this view, cancelled
  QDrag foreign(view);
  auto* data = new QMimeData;
  const std::vector<std::uint8_t> bytes = WriteTrackTransfer({doc->GetTrack(0)});
  data->setData(kTrackListFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  foreign.setMimeData(data);
  // The drop reports a move, but deleting the original is up to the drag's source. This drag is
  // not the view's, so track 1 stays and a copy lands before "3".
  EXPECT_EQ(dropAt(foreign, 2), Qt::MoveAction);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"1", "2", "1", "3", "4", "5"}));
}

TEST_F(TransferTest, FilesDraggedFromTheDesktopAreLeftToTheFrame) {
  addTrack("one");
  QMimeData data;
  const std::string d = wav("d.wav");
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(d))});
  const QPoint at = list->viewport()->mapTo(view, rowPoint(0));
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  // The data hold file addresses but no track list, so the view shows no mark and does not take
  // the drag for itself.
  EXPECT_FALSE(list->insertionMarkShown());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  QApplication::processEvents();
  // The frame added it, through the view's InsertWavTrack (no mark: at the end).
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"one", d}));
}

}  // namespace
}  // namespace discforge::audioview::testing
