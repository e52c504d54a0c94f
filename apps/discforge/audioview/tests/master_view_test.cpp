// The Audio Tracks view: its enable rules, the cue card, deleting, merging and splitting, adding
// WAV files, and the list's mouse and key handling.
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <functional>
#include <map>

#include "apps/discforge/audioview/preview_wnd.h"
#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_drop_source.h"
#include "apps/discforge/audioview/track_properties_dlg.h"
#include "apps/discforge/dataview/cue_card.h"
#include "ui/core/dialog.h"
#include "ui/core/strings.h"
#include "ui/core/window_timer.h"

namespace discforge::audioview::testing {
namespace {

// Returns an empty string for a null source and for one that is not an audio resource, since the
// dynamic_cast yields null in both cases.
std::string nameOf(const engine::TrackResource* s) {
  auto* audio = dynamic_cast<const engine::AudioResource*>(s);
  return audio ? audio->GetName() : std::string();
}

// Runs a table of steps and asks after each whether one command is enabled. Steps change the same
// view, document, player and clipboard and nothing is reset between them, so a row depends on
// those above it.
TEST_F(AudioViewTest, EnableRulesFollowSelectionLayoutPlayerAndClipboard) {
  engine::TrackDescriptor* a = addTrack("A");
  addTrack("B");
  engine::TrackDescriptor* c = addTrack("C");
  addCdTrack("CD one", 4);
  addTrack("D");
  // Row 2 ("C") holds two sources: C's and D's.
  doc->MergeTracks(c, doc->GetTrack(4));
  // The merge went straight to the document, so the view has to be told. Five tracks less the
  // merged "D" leave four rows: A, B, C and, at row 3, the CD track.
  doc->UpdateAllViews(nullptr, 1);
  ASSERT_EQ(list->count(), 4);
  (void)a;

  struct Row {
    const char* what;
    std::function<void()> setUp;
    unsigned id;
    bool enabled;
  };
  // Returns a step instead of selecting at once; the rows are captured by value, as the step runs
  // long after the table is built.
  auto sel = [this](std::vector<int> rows) { return [this, rows] { select(rows); }; };
  // Wraps `fill` in a step that puts fresh data on the clipboard. The clipboard takes ownership of
  // the QMimeData, so it is not deleted here.
  auto clip = [](std::function<void(QMimeData&)> fill) {
    return [fill] {
      auto* data = new QMimeData;
      fill(*data);
      QApplication::clipboard()->setMimeData(data);
    };
  };
  // Mind the carry-over when inserting or moving rows: "player without drive" leaves the drive
  // off, and the row after it must turn it on again. Likewise "no drive" for the cache relies on
  // the CD track selected two rows earlier.
  const Row rows[] = {
      {"Merge, one item", sel({0}), 32774, false},
      {"Merge, two items", sel({0, 1}), 32774, true},
      {"Rename, one item", sel({1}), 32821, true},
      {"Rename, two items", sel({0, 1}), 32821, false},
      {"Split, single-source track", sel({0, 1}), 32775, false},
      {"Split, multi-source track", sel({1, 2}), 32775, true},
      {"Delete, nothing selected", sel({}), 32784, false},
      {"Clear (Del), one selected", sel({3}), 57632, true},
      {"Play, one selected", sel({0}), 32780, true},
      {"Copy, nothing selected", sel({}), 57634, false},
      {"Cut, one selected", sel({0}), 57635, true},
      {"Properties, tracks listed", sel({}), 32776, true},
      {"Edit track pause, Disc-At-Once off", [] {}, 32822, false},
      {"Edit track pause, Disc-At-Once on", [this] { doc->disc().SetUseDiscAtOnce(true); }, 32822, true},
      {"CD Plus Info, audio disc", [this] { doc->disc().SetDiscType(3); }, 32819, false},
      {"CD Plus Info, CD Plus disc", [this] { doc->disc().SetDiscType(4); }, 32819, true},
      {"Pre-record to WAV, CD track, no player",
       [this] {
         select({3});
         engine::SetAudioServices({});
       },
       32778, false},
      {"Pre-record to WAV, CD track, player",
       [this] {
         select({3});
         useFakePlayer();
       },
       32778, true},
      {"Pre-record to WAV, player without drive", [this] { player.drive = false; }, 32778, false},
      {"Pre-record to WAV, WAV tracks",
       [this] {
         // The drive is put back first, so that the command is refused because of the selected WAV
         // tracks and not because of the drive.
         player.drive = true;
         select({0, 1});
       },
       32778, false},
      {"Pre-record to cache, no cache",
       [this] {
         select({3});
         useFakePlayer(false);
       },
       32809, false},
      {"Pre-record to cache, not cached yet", [this] { useFakePlayer(true); }, 32809, true},
      {"Pre-record to cache, no drive", [this] { player.drive = false; }, 32809, false},
      {"Edit WAV file, WAV track at the caret", sel({0}), 32779, true},
      {"Edit WAV file, unrecorded CD track", sel({3}), 32779, false},
      {"Unlink, unrecorded CD track", sel({3}), 32797, false},
      {"Paste, text on the clipboard", clip([](QMimeData& d) { d.setText("words"); }), 57637, false},
      {"Paste, a track list", clip([](QMimeData& d) { d.setData(kTrackListFormat, QByteArray("x")); }), 57637, true},
      {"Paste, a uri-list",
       clip([this](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(QString::fromStdString(wav("u.wav")))}); }), 57637,
       true},
      {"Add Tracks", sel({}), 32777, true},
  };
  for (const Row& r : rows) {
    // The step runs directly before the query; doing all steps first would test just the last
    // state.
    r.setUp();
    EXPECT_EQ(enabled(r.id), r.enabled) << r.what;
  }
  // With the list empty, Properties goes too.
  select({0, 1, 2, 3});
  boxes.answer(ui::IDYES);
  view->OnDeleteTracks();
  EXPECT_FALSE(enabled(32776));
  // The clipboard belongs to the application and outlives this test, so its contents are removed.
  QApplication::clipboard()->clear();
}

// Disc tracks 3 and 7 reach the player as 2 and 6, since it counts from 0. The second starts on a
// tick of the preview's timer 5, and the tick after that finds nothing left and closes the
// preview.
TEST_F(AudioViewTest, PlayGoesToTheCdPlayerForACdTrack) {
  // With manual timers the preview advances only when the test ticks it, so the state between the
  // two tracks can be checked.
  ui::ManualWindowTimers timers;
  useFakePlayer();
  addCdTrack("CD three", 3);
  addCdTrack("CD seven", 7);
  select({0, 1});
  ASSERT_TRUE(frame->executeCommand(32780));
  // Each selected track in turn, in the one preview: the next when the drive has ended the first.
  EXPECT_EQ(player.played, (std::vector<int>{2}));
  CPreviewPanel* panel = CPreviewPanel::instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(player.played, (std::vector<int>{2, 6}));
  EXPECT_TRUE(timers.tick(panel, 5));
  EXPECT_EQ(CPreviewPanel::instance(), nullptr);
}

TEST_F(AudioViewTest, CueCardShowsOnlyWhileTheListIsEmpty) {
  ASSERT_NE(view->cueCard(), nullptr);
  EXPECT_EQ(view->cueCard()->text(), ui::loadString(123));
  // The comparison with string 123 would also hold for a wrong text in the table, so the opening
  // words are checked too.
  EXPECT_TRUE(view->cueCard()->text().startsWith("This view is used to add audio tracks"));
  shot("audioview_empty_cue_card");
  addTrack("A");
  EXPECT_EQ(view->cueCard(), nullptr);
  select({0});
  boxes.answer(ui::IDYES);
  ASSERT_TRUE(frame->executeCommand(32784));
  EXPECT_EQ(list->count(), 0);
  // Deleting the last track must bring a card back; the pointer read at the top belongs to the
  // card that went when "A" was added.
  EXPECT_NE(view->cueCard(), nullptr);
}

// Turns cue cards off in the profile through the fixture's prepareProfile() hook, which leaves the
// test body to work on a view without them.
class AudioViewNoCueCards : public AudioViewTest {
  void prepareProfile(preferences::MemoryProfile& p) override { p.writeInt("Settings", "bCueCards", 0); }
};

TEST_F(AudioViewNoCueCards, NeverShowsTheCard) {
  EXPECT_EQ(view->cueCard(), nullptr);
  addTrack("A");
  select({0});
  boxes.answer(ui::IDYES);
  // Emptying the list is the moment at which the default settings would bring the card back, as
  // the previous test shows.
  view->OnDeleteTracks();
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(view->cueCard(), nullptr);
}

// Runs the same deletion twice, answered No and then Yes. No must leave tracks, selection and
// graph lines as they were; Yes removes both tracks after a single question, not one for each
// track.
TEST_F(AudioViewTest, DeleteAsksOnceAndLeavesTheCaretOnTheFirstPlace) {
  for (const char* n : {"one", "two", "three", "four", "five"}) addTrack(n);
  select({1, 3});
  boxes.answer(ui::IDNO);
  ASSERT_TRUE(frame->executeCommand(32784));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(boxes.shown().back().flags, unsigned(ui::MB_YESNO | ui::MB_ICONEXCLAMATION));
  EXPECT_EQ(doc->GetTrackCount(), 5);
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(lines.removed.empty());

  boxes.clear();
  // Cleared so that the IsModified() check at the end can be satisfied only by what follows, not
  // by adding the tracks.
  doc->SetModifiedFlag(false);
  boxes.answer(ui::IDYES);
  ASSERT_TRUE(frame->executeCommand(32784));
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"one", "three", "five"}));
  EXPECT_EQ(doc->GetTrackCount(), 3);
  // Rows 1 and 3 are gone and the caret stays at 1, the lowest of them, where "three" now stands.
  EXPECT_EQ(list->caret(), 1);
  EXPECT_EQ(lines.removed.size(), 2u);
  EXPECT_TRUE(doc->IsModified());
}

// The data track takes document index 0 but has no row, so row r is document track r + 1: "A" is
// row 1 and GetTrack(2).
TEST_F(AudioViewTest, MergeJoinsNamesAndSourcesAndSplitUndoesIt) {
  addDataTrack("data");
  addTrack("first");
  engine::TrackDescriptor* a = addTrack("A");
  engine::TrackDescriptor* b = addTrack("B");
  addTrack("between");
  engine::TrackDescriptor* c = addTrack("C");
  // The source names are read before merging, because the sources then move to "A" and the
  // descriptors of "B" and "C" leave the document.
  const std::string srcA = nameOf(a->GetFirstSource()), srcB = nameOf(b->GetFirstSource()),
                    srcC = nameOf(c->GetFirstSource());
  // Data tracks are not listed.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"first", "A", "B", "between", "C"}));
  select({1, 2, 4});
  ASSERT_TRUE(frame->executeCommand(32774));
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"first", "A / B / C", "between"}));
  // The first selected track survives and collects the others' sources in list order, even across
  // the unselected "between". Six tracks become four.
  ASSERT_EQ(doc->GetTrack(2), a);
  ASSERT_EQ(a->GetSourceCount(), 3);
  EXPECT_EQ(nameOf(a->GetSourceAt(0)), srcA);
  EXPECT_EQ(nameOf(a->GetSourceAt(1)), srcB);
  EXPECT_EQ(nameOf(a->GetSourceAt(2)), srcC);
  EXPECT_EQ(list->caret(), 1);
  EXPECT_EQ(doc->GetTrackCount(), 4);

  lines.added.clear();
  select({1});
  ASSERT_TRUE(frame->executeCommand(32775));
  // After the split the rows carry the names of their sources, not the former track names "A", "B"
  // and "C".
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"first", srcA, srcB, srcC, "between"}));
  EXPECT_EQ(doc->GetTrack(2), a);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(doc->GetTrack(i)->GetSourceCount(), 1);
  // Of the three resulting tracks just two are new: the first source stays in the descriptor that
  // was split.
  EXPECT_EQ(lines.added.size(), 2u);
  EXPECT_FALSE(enabled(32775));
}

// Track > Properties acts on the track at the caret, which a rebuilt list (any change of the
// layout, shown while the list has the focus) keeps: on its track, else on the first.
TEST_F(AudioViewTest, TrackPropertiesFindsATrackAtTheCaretAfterTheListIsRebuilt) {
  // A case names the row given the caret, the track then deleted from the document, and the title
  // that the properties dialog must show after the rebuild.
  struct Case {
    const char* what;
    int caretRow;      // -1: the caret was never put anywhere
    const char* gone;  // a track the document deletes before the rebuild
    const char* shows;
  };
  const Case cases[] = {
      {"a list never clicked", -1, nullptr, "one"},
      {"the caret's track, rebuilt in place", 1, nullptr, "two"},
      {"the caret's track, moved up a row", 2, "one", "three"},
      {"the caret's track deleted", 1, "two", "one"},
  };
  std::vector<std::string> shown;
  // Stands in for the modal loop: notes the title shown and cancels, so no case alters a track.
  // The cast to a reference throws if some other dialog opens.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    shown.push_back(dynamic_cast<CTrackPropertiesDlg&>(d).titleEdit()->text().toStdString());
    return ui::IDCANCEL;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (doc->GetTrackCount() > 0) doc->DeleteTrack(doc->GetTrack(0));
    doc->UpdateAllViews(nullptr, 4);
    std::map<std::string, engine::TrackDescriptor*> tracks;
    for (const char* n : {"one", "two", "three"}) {
      engine::TrackDescriptor* t = nullptr;
      // Tracks are added through the document, because the view's AddWavTrack() selects the new
      // item and would disturb the caret that the case is about.
      ASSERT_EQ(doc->AddWaveTrack(wav(std::string(n) + ".wav"), &t), 0);
      t->SetName(n);
      tracks[n] = t;
    }
    // Without a caret row the list is not built or clicked here at all, which is the "never
    // clicked" case.
    if (c.caretRow >= 0) {
      doc->UpdateAllViews(nullptr, 1);
      select({c.caretRow});
    }
    if (c.gone) doc->DeleteTrack(tracks[c.gone]);
    // Rebuilds the list after the deletion. With the caret on "three" and "one" deleted, "three"
    // moves from row 2 to row 1 and must still be found; with "two" itself deleted, the first
    // track is used.
    doc->UpdateAllViews(nullptr, 0);
    shown.clear();
    ASSERT_TRUE(frame->executeCommand(32776));
    EXPECT_EQ(shown, std::vector<std::string>{c.shows});
  }
}

// AddWavTrack() returns 0 on success. Otherwise it returns the id of the message it has shown,
// here 60, and the document keeps its three tracks.
TEST_F(AudioViewTest, AddWavTrackSelectsOnlyTheNewItemAndRefusesWhatIsNotAWav) {
  addTrack("one");
  addTrack("two");
  select({0, 1});
  lines.added.clear();
  ASSERT_EQ(view->AddWavTrack(wav("three.wav")), 0);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
  EXPECT_EQ(lines.added, std::vector<engine::TrackDescriptor*>{doc->GetTrack(2)});

  const fs::path text = dir.path() / "notes.wav";
  // Five bytes of text under a .wav name: the refusal has to come from the contents, as the
  // extension looks right.
  platform::testing::writeFile(text, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(view->AddWavTrack(text.string()), 60);
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{60});
  EXPECT_TRUE(boxes.shown().back().text.contains(QString::fromStdString(text.string())));
  EXPECT_EQ(doc->GetTrackCount(), 3);
}

// The mark is at 2, so the first file takes row 2 and pushes the mark to 3; the second takes row 3
// and leaves it at 4, in front of "three". The files thus keep their dropped order.
TEST_F(AudioViewTest, DroppedWavGoesBeforeTheMarkAndTheMarkMovesOn) {
  for (const char* n : {"one", "two", "three", "four"}) addTrack(n);
  list->SetInsertionMark(2);
  frame->OnDropFiles({QString::fromStdString(wav("new.wav")), QString::fromStdString(wav("next.wav"))});
  ASSERT_EQ(list->count(), 6);
  EXPECT_EQ(list->trackModel()->item(2)->track->GetName(), wav("new.wav"));
  EXPECT_EQ(list->trackModel()->item(3)->track->GetName(), wav("next.wav"));
  // Of the files dropped together, just the last one added ends up selected.
  EXPECT_EQ(list->selectedRows(), std::vector<int>{3});
  EXPECT_EQ(list->GetInsertionPosition(), 4);
  EXPECT_EQ(listedNames()[4], "three");
}

// A CD session holds at most 99 tracks. AppendTrack() returns 1 when it takes the track and 0 when
// it refuses, and in the latter case the caller still owns the descriptor.
TEST_F(AudioViewTest, AFullSessionRefusesTheWav) {
  for (int i = 0; i < 99; ++i) {
    auto t = std::make_unique<engine::TrackDescriptor>();
    t->SetTrackType(0);
    ASSERT_EQ(doc->AppendTrack(t), 1);
  }
  auto extra = std::make_unique<engine::TrackDescriptor>();
  EXPECT_EQ(doc->AppendTrack(extra), 0);
  EXPECT_NE(extra, nullptr);  // handed back, not destroyed
  // The 99 tracks were appended behind the view's back, so it is refreshed before it is asked to
  // add one more.
  doc->UpdateAllViews(nullptr, 1);
  EXPECT_EQ(view->AddWavTrack(wav("late.wav")), 98);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{98});
  EXPECT_EQ(doc->GetTrackCount(), 99);
}

// ---- the list box

TEST_F(AudioViewTest, SlowClickEditsAfterTimer13AndASecondClickAtOnce) {
  // Replaces real timers, so the half second of the slow click passes exactly when the test ticks
  // it.
  ui::ManualWindowTimers timers;
  for (const char* n : {"one", "two", "three"}) addTrack(n);
  std::vector<int> edits;
  int doubles = 0;
  QObject::connect(view, &CMasterView::inPlaceEditRequested, view, [&](int mode) { edits.push_back(mode); });
  QObject::connect(view, &CMasterView::listDoubleClicked, view, [&] { ++doubles; });
  // The row's centre may fall on the middle line, where an edit becomes Track Properties.
  std::vector<unsigned> dialogs;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    dialogs.push_back(d.templateId());
    return ui::IDCANCEL;
  });
  select({1});
  // The row is already selected, so this click arms the edit timer instead of selecting; no edit
  // may start before the timer fires.
  click(1);
  ASSERT_TRUE(timers.isSet(list, kSlowClickTimer));
  EXPECT_EQ(timers.period(list, kSlowClickTimer), 500u);
  EXPECT_TRUE(edits.empty());
  timers.tick(list, kSlowClickTimer);
  EXPECT_EQ(edits, std::vector<int>{0});
  EXPECT_FALSE(timers.isSet(list, kSlowClickTimer));
  // The edit may or may not have opened an editor, depending on where the click fell. If it did,
  // Return ends it and the pending events are processed, so that the next clicks reach the list.
  if (QWidget* editor = view->InPlaceEditorOpen() ? QApplication::focusWidget() : nullptr) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents();
  }
  list->setFocus();

  // A quick second click on the armed item edits at once.
  edits.clear();
  // The item is armed again, so the second click edits without the wait. The timer must be gone
  // afterwards, or a second edit would follow, and no list double click may be reported.
  doubleClick(1);
  EXPECT_EQ(edits, std::vector<int>{0});
  EXPECT_FALSE(timers.isSet(list, kSlowClickTimer));
  EXPECT_EQ(doubles, 0);

  // A double click on another item is the list's double-click command: Track Properties.
  edits.clear();
  // An edit on the middle line may have recorded a Track Properties dialog above; without this the
  // single 104 expected below could fail.
  dialogs.clear();
  doubleClick(2);
  ui::CDialog::setModalRunner({});
  EXPECT_EQ(dialogs, std::vector<unsigned>{104});
  EXPECT_EQ(doubles, 1);
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
}

// Selecting is split between press and release: a press on an already selected row must keep the
// whole selection, because it may begin a drag of several tracks, and the release narrows it to
// that row when no drag came.
TEST_F(AudioViewTest, ReleasingOnOneOfSeveralSelectedItemsSelectsOnlyIt) {
  for (const char* n : {"one", "two", "three", "four"}) addTrack(n);
  select({0, 1, 3});
  press(1);
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{0, 1, 3}));  // kept for a drag
  release(1);
  EXPECT_EQ(list->selectedRows(), std::vector<int>{1});
  // An unselected item is selected by the press itself.
  press(2);
  EXPECT_EQ(list->selectedRows(), std::vector<int>{2});
  release(2);
}

TEST_F(AudioViewTest, ADragReleasedOutsideTheViewChangesNothing) {
  for (const char* n : {"one", "two", "three"}) addTrack(n);
  select({0, 1});
  int drags = 0;
  // Takes the place of the real drag, which would block waiting for the mouse. The data must offer
  // the track list format and nothing else.
  CTrackDropSource::setDragRunner([&](QDrag& drag, Qt::DropActions) {
    ++drags;
    EXPECT_TRUE(drag.mimeData()->hasFormat(kTrackListFormat));
    EXPECT_EQ(drag.mimeData()->formats().size(), 1);
    return Qt::IgnoreAction;  // released over another window
  });
  doc->SetModifiedFlag(false);
  press(0);
  // Three times the start distance plus 40 pixels is well beyond the point at which a press turns
  // into a drag, whatever the platform's setting.
  const QPoint far = rowPoint(0) + QPoint(0, QApplication::startDragDistance() * 3 + 40);
  mouse(QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, far, Qt::LeftButton, Qt::NoButton);
  CTrackDropSource::setDragRunner(nullptr);
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(list->insertionMarkShown());
}

// After Escape the 80 pixel move must not start a drag. The release must not narrow the selection
// either, unlike a plain click on one of several selected rows: both stay selected.
TEST_F(AudioViewTest, EscapeDuringTheWaitCancelsTheDrag) {
  addTrack("one");
  addTrack("two");
  select({0, 1});
  int drags = 0;
  CTrackDropSource::setDragRunner([&](QDrag&, Qt::DropActions) { return ++drags, Qt::IgnoreAction; });
  press(0);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(list, &esc);
  mouse(QEvent::MouseMove, rowPoint(0) + QPoint(0, 80), Qt::NoButton, Qt::LeftButton);
  release(0);
  CTrackDropSource::setDragRunner(nullptr);
  EXPECT_EQ(drags, 0);
  EXPECT_EQ(list->selectedRows(), (std::vector<int>{0, 1}));
}

// Writes the test parameter as the Disc-At-Once setting, so one body covers the menu with and
// without the pause item.
class ContextMenuTest : public AudioViewTest, public ::testing::WithParamInterface<int> {
  void prepareProfile(preferences::MemoryProfile& p) override { p.writeInt("Settings", "bUseDiscAtOnce", GetParam()); }
};

TEST_P(ContextMenuTest, RightClickOpensAudioMenuWithPauseOnlyForDiscAtOnce) {
  addTrack("one");
  addTrack("two");
  QStringList texts;
  QString name;
  // Replaces the popup's own loop: records name and texts, then returns the action whose data is
  // 32784, as if the user had picked Delete.
  CMasterView::setPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    name = menu.objectName();
    for (QAction* a : menu.actions()) texts << (a->isSeparator() ? QString("-") : a->text());
    for (QAction* a : menu.actions())
      if (a->data().toUInt() == 32784) return a;
    return nullptr;
  });
  // No keeps the tracks; the question appearing is enough to show that the command arrived.
  boxes.answer(ui::IDNO);
  click(1, Qt::RightButton);
  CMasterView::setPopupRunner(nullptr);
  EXPECT_EQ(name, "_audio_");
  EXPECT_EQ(list->selectedRows(), std::vector<int>{1});
  EXPECT_EQ(texts.contains("Ed&it track pause"), GetParam() != 0);
  if (GetParam()) {
    // Separators were recorded as "-" and count too, so this fixes the item's place among all
    // entries of the menu.
    EXPECT_EQ(texts.indexOf("Ed&it track pause"), 10);
  }
  EXPECT_TRUE(texts.contains("&Merge Tracks"));
  // The chosen Delete went through the frame's routing to the view.
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
}

INSTANTIATE_TEST_SUITE_P(DiscAtOnce, ContextMenuTest, ::testing::Values(0, 1));

// The key goes to the list, yet the same question 135 as for the menu command appears before the
// track is removed.
TEST_F(AudioViewTest, DeleteKeyDeletesThroughTheFrame) {
  addTrack("one");
  addTrack("two");
  select({0});
  boxes.answer(ui::IDYES);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(list, &del);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{135});
  EXPECT_EQ(listedNames(), std::vector<std::string>{"two"});
  shot("audioview_tracks");
}

}  // namespace
}  // namespace discforge::audioview::testing
