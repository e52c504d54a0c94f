// The Audio Tracks list's items: their texts and pixels, the in-place title and pause editors, the
// Track Properties dialog and the audio source dialog.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "apps/discforge/audioview/tests/view_fixture.h"
#include "apps/discforge/audioview/track_item_delegate.h"
#include "apps/discforge/audioview/track_properties_dlg.h"
#include "apps/discforge/audioview/track_title_edit.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_signatures.h"
#include "model/preferences/track_pattern.h"
#include "ui/core/command.h"
#include "ui/core/dialog.h"
#include "ui/core/standard_commands.h"
#include "ui/core/strings.h"

namespace discforge::audioview::testing {
namespace {

// Drives the track list as a user would and checks what comes out: pixels, editor state, message
// boxes and the tracks' stored fields. A test adds tracks through the base fixture, then sends
// events to the list or to the open editor, or hands a request to the view or the document.
// Dialogs do not block: a runner installed with setModalRunner plays the user inside DoModal and
// answers a result. Painting is part of the flow, because an item's pause position is known only
// after the item has been drawn, so openEditor paints before it asks for an editor.
class TrackItemsTest : public AudioViewTest {
 protected:
  void TearDown() override {
    // The runner and the beeper outlive a test, and the lambdas installed here capture a test's
    // locals by reference. Clearing them keeps a later test from calling into a stack frame that
    // is gone.
    ui::CDialog::setModalRunner({});
    SetTrackDialogBeeper({});
    AudioViewTest::TearDown();
  }
  // Pending events run first, so layout and document updates are in the picture. The grab paints
  // at once, which also refreshes what painting stores in the items, so some callers drop the
  // image. The tests index the image with widget coordinates, which agree with its pixels at a
  // device pixel ratio of 1.
  QImage paintedList() {
    QApplication::processEvents();
    return list->viewport()->grab().toImage();
  }
  // In viewport coordinates, so the result depends on the scroll position and must be asked for
  // again after a scroll.
  QRect itemRect(int row) const { return list->visualRect(list->trackModel()->index(row)); }
  // Sends a press without a release. The handler has finished when this returns, but anything it
  // posts waits for the next processEvents().
  void key(QWidget* w, int k, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &e);
  }
  // Qt's key codes for letters are the upper-case character codes, so 'e' goes out as Key_E with
  // the text "e"; the text is what a line edit inserts.
  void type(QWidget* w, const QString& text) {
    for (QChar c : text) key(w, c.toUpper().unicode(), QString(c));
    QApplication::processEvents();
  }
  // The mouse seen last by the list, in its client coordinates.
  void hover(const QPoint& at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
  // Selects the row, leaves the mouse over its text area and asks for the editor, mode 1 for the
  // title and 2 for the pause. The order matters: the view looks at the selection and the last
  // mouse position when the edit begins. Answers null when the request led to a dialog instead.
  CTrackTitleEdit* openEditor(int row, int mode) {
    select({row});
    hover(QPoint(itemRect(row).right() - 40, itemRect(row).center().y()));
    paintedList();  // the pause text's position comes from drawing the item
    view->BeginInPlaceEdit(mode);
    return view->inPlaceEditor();
  }
  // The pause between two tracks is stored twice: as the first word of the later track and as the
  // second word of the earlier one. These two read either side, so a test can check that both
  // agree.
  std::uint16_t pauseBefore(int row) const { return list->trackModel()->item(row)->track->reservedWord1(); }
  std::uint16_t pauseAfter(int row) const { return list->trackModel()->item(row)->track->reservedWord2(); }
};

// Lengths are in blocks of 1/75 second. 735 blocks are 9 seconds and 60 blocks, and 60/75 is .80;
// 749 leave 74 blocks, 98.67 hundredths, shown as .99. 750 is exactly ten seconds and loses the
// fraction. The trailing blanks belong to the text and are compared too.
TEST(TrackItemTexts, LengthsDropTheHundredthsFromTenSeconds) {
  struct Case {
    std::uint32_t blocks;
    const char* text;
  } cases[] = {{735, "00:09.80  "},
               {9 * 75 + 74, "00:09.99  "},
               {65 * 75, "01:05    "},
               {10 * 75, "00:10    "},
               {0, "00:00.00  "}};
  for (const Case& c : cases) EXPECT_EQ(ItemLengthText(c.blocks), c.text) << c.blocks;
}

TEST_F(TrackItemsTest, SourceLinesSwatchesAndThePause) {
  engine::RegisterDiscSignature(0x5150, "Band", "Record");
  for (int i = 0; i < 6; ++i) addTrack("w" + std::to_string(i));
  addCdTrack("Fifth", 5, 735, 0x5150);
  engine::TrackDescriptor* a = addTrack("A");
  addTrack("B");
  // Nine tracks exist here, so index 8 is "B". Merging it into "A" leaves eight, with the
  // composite in row 7.
  doc->MergeTracks(a, doc->GetTrack(8));
  // MergeTracks was called on the document directly, so the views are told before the list is
  // counted.
  doc->UpdateAllViews(nullptr, 1);
  ASSERT_EQ(list->count(), 8);
  const engine::TrackDescriptor& cd = *list->trackModel()->item(6)->track;
  EXPECT_EQ(ItemSourceLine(cd, false), QStringLiteral("Track 05 from:  Band - Record"));
  EXPECT_EQ(ItemSourceLine(*list->trackModel()->item(7)->track, false), QStringLiteral("Composite Track"));
  EXPECT_EQ(ItemSourceLine(cd, true), QStringLiteral("Track 05 from:  Band - Record   Pause in seconds: 2"));

  // Without Disc-At-Once no pause is drawn, so no pause position is kept.
  QImage img = paintedList();
  EXPECT_EQ(list->trackModel()->item(0)->pauseTextX, 0);
  shot(QStringLiteral("track_items_plain"));

  // Track 7's swatch is track 1's checkerboard: its colour and the window's.
  const TrackItemMetrics& m = view->itemMetrics();
  // Neighbouring pixels of a checkerboard differ, so the centre and the pixel to its right give
  // both colours. A set makes the check independent of which of the two comes first.
  auto swatch = [&](int row) {
    const TrackItemGeometry g = TrackItemGeometry::Of(itemRect(row), m);
    const QPoint c = g.swatch.center();
    return std::set<QRgb>{img.pixel(c), img.pixel(c + QPoint(1, 0))};
  };
  // The pattern value keeps red in its lowest byte and blue in its third, so 0x0000FF is pure red.
  // The parts are taken out one by one to build a QRgb that compares with image pixels.
  auto colour = [](int n) {
    const std::uint32_t bgr = preferences::GetTrackPattern(n);
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF).rgb();
  };
  const QRgb window = list->palette().color(QPalette::Base).rgb();
  EXPECT_EQ(swatch(0), (std::set<QRgb>{colour(1), window}));
  EXPECT_EQ(swatch(6), swatch(0));
  EXPECT_EQ(swatch(1), (std::set<QRgb>{colour(2), window}));
  // The number and time columns stay unhighlighted on a selected item; the text area does not.
  select({0});
  img = paintedList();
  const TrackItemGeometry g0 = TrackItemGeometry::Of(itemRect(0), m);
  // One pixel in from the corner is background, clear of the digits. The next check stays near the
  // right edge of the text area for the same reason.
  EXPECT_EQ(img.pixel(g0.number.left() + 1, g0.number.top() + 1), window);
  EXPECT_EQ(img.pixel(g0.text.right() - 3, g0.text.center().y()), list->palette().color(QPalette::Highlight).rgb());

  doc->disc().SetUseDiscAtOnce(true);
  // The position is worked out while drawing, so the switch to Disc-At-Once shows in pauseTextX
  // only after another paint.
  paintedList();
  const TrackItemGeometry g6 = TrackItemGeometry::Of(itemRect(6), m);
  const QFontMetrics fn(m.normal);
  // The pause number starts right after the source line and the pause label: the text area's left
  // edge, a margin of 2, and the width of both strings measured together in the normal font.
  EXPECT_EQ(
      list->trackModel()->item(6)->pauseTextX,
      g6.text.left() + 2 + fn.horizontalAdvance(QStringLiteral("Track 05 from:  Band - Record") + ItemPauseLabel()));
  shot(QStringLiteral("track_items_selected_focused_pause"));
}

// Editing the pause of row 2 has to write two tracks: the first word of row 2 and the second word
// of row 1. Row 1's own first word belongs to the gap before it and keeps its 2.
TEST_F(TrackItemsTest, PauseEditorSetsTheNeighboursPauseAndRefusesOutOfRange) {
  for (const char* n : {"one", "two", "three"}) addTrack(n);
  doc->disc().SetUseDiscAtOnce(true);
  // Adding tracks may have marked the document, so the flag is cleared to let the later check
  // speak for the pause edit alone.
  doc->SetModifiedFlag(false);

  CTrackTitleEdit* e = openEditor(2, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mode(), CTrackTitleEdit::pause);
  EXPECT_EQ(e->text(), QStringLiteral("2  "));
  shot(QStringLiteral("track_items_pause_editor"));
  // A refused value shows box 4038, leaves the editor open and leaves the stored pause at 2, so
  // the same editor can be used for the next value.
  for (const char* bad : {"-1", "100"}) {
    boxes.clear();
    e->setText(QString::fromLatin1(bad));
    key(e, Qt::Key_Return);
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{4038}) << bad;
    EXPECT_TRUE(view->InPlaceEditorOpen()) << bad;
    EXPECT_EQ(pauseBefore(2), 2) << bad;
  }
  e->setText(QStringLiteral("4"));
  key(e, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(view->InPlaceEditorOpen());
  EXPECT_EQ(pauseBefore(2), 4);
  EXPECT_EQ(pauseAfter(1), 4);
  EXPECT_EQ(pauseBefore(1), 2);
  EXPECT_TRUE(doc->IsModified());

  // The first item has no neighbour before it; a text that is no number is 0.
  e = openEditor(0, 2);
  ASSERT_NE(e, nullptr);
  e->setText(QStringLiteral("x"));
  key(e, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(pauseBefore(0), 0);
  // Row 0's second word describes the gap after it, so a commit on row 0 must leave it at 2.
  EXPECT_EQ(pauseAfter(0), 2);

  // Without Disc-At-Once the lower half is Track Properties.
  doc->disc().SetUseDiscAtOnce(false);
  std::vector<unsigned> dialogs;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    dialogs.push_back(d.templateId());
    return ui::IDCANCEL;
  });
  // The same request that opened the pause editor above now runs dialog 104, so no editor exists
  // afterwards.
  EXPECT_EQ(openEditor(1, 2), nullptr);
  EXPECT_EQ(dialogs, std::vector<unsigned>{104});
}

TEST_F(TrackItemsTest, TitleEditorCommitsOnAClickOutsideAndNeverTakesABlankName) {
  for (const char* n : {"one", "two", "three"}) addTrack(n);
  doc->SetModifiedFlag(false);
  // F2 with the mouse last over the number column is Track Properties.
  std::vector<unsigned> dialogs;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    dialogs.push_back(d.templateId());
    return ui::IDCANCEL;
  });
  select({1});
  hover(QPoint(itemRect(1).left() + 3, itemRect(1).top() + 4));
  view->BeginInPlaceEdit(1);
  EXPECT_EQ(dialogs, std::vector<unsigned>{104});
  EXPECT_FALSE(view->InPlaceEditorOpen());

  CTrackTitleEdit* e = openEditor(1, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), QStringLiteral("two"));
  // The track's name is emptied as soon as the editor opens. Closing therefore has to write a name
  // back, and this is why a blank must be refused: the track would otherwise be left without one.
  EXPECT_EQ(list->trackModel()->item(1)->track->GetName(), "");  // while it is open
  shot(QStringLiteral("track_items_title_editor"));

  // Erased: 228 and the editor stays; Escape does not cancel.
  e->setText(QString());
  key(e, Qt::Key_Return);
  EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{228});
  EXPECT_TRUE(view->InPlaceEditorOpen());
  key(e, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(view->InPlaceEditorOpen());

  // Typing widens it to the text + 25, never past the item.
  const QRect item = itemRect(1);
  // The editor's geometry is in the view's coordinates, so the item's edge is mapped there as
  // well. The sum uses width() because QRect::right() lies one pixel short of left + width.
  const int right = list->viewport()->mapTo(view, item.topLeft()).x() + item.width();
  type(e, QStringLiteral("Deux"));
  EXPECT_EQ(e->width(), e->fontMetrics().horizontalAdvance(QStringLiteral("Deux")) + 25);
  // Two hundred wide letters are meant to overrun the item, so the width stops at the item's right
  // edge instead of following the text.
  type(e, QString(200, QLatin1Char('w')));
  EXPECT_EQ(e->geometry().x() + e->width(), right);
  e->setText(QStringLiteral("Deux"));

  // A click on another item commits and selects it.
  const QPoint at = list->viewport()->mapToGlobal(rowPoint(0));
  // The press goes to the editor although the point lies on row 0, as it would for a widget that
  // has grabbed the mouse. The local position is then outside the editor, which is what makes it a
  // click elsewhere.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(e->mapFromGlobal(at)), QPointF(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(e, &press);
  // A release reports no button as still held, so the buttons argument is NoButton while the
  // button that changed is the left one.
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(e->mapFromGlobal(at)), QPointF(at), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(e, &up);
  QApplication::processEvents();
  EXPECT_FALSE(view->InPlaceEditorOpen());
  EXPECT_EQ(list->trackModel()->item(1)->track->GetName(), "Deux");
  EXPECT_TRUE(list->isItemSelected(0));
  EXPECT_FALSE(list->isItemSelected(1));
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(TrackItemsTest, TrackPropertiesChecksTheNumberAndTitleThenMovesAndRenames) {
  for (const char* n : {"one", "two", "three"}) addTrack(n);
  engine::TrackDescriptor* three = list->trackModel()->item(2)->track;
  int beeps = 0;
  SetTrackDialogBeeper([&] { ++beeps; });
  // Numbers 1 and 99 pass while 0 and 100 do not, although the disc has just three tracks: the
  // dialog checks the fixed range and leaves positions past the end to the document. Text without
  // a number and an empty field count as out of range. A title of blanks has its own message,
  // 4037.
  struct Case {
    const char* number;
    const char* title;
    std::vector<unsigned> messages;
    bool closes;
  } cases[] = {{"0", "t", {202}, false}, {"100", "t", {202}, false}, {"abc", "t", {202}, false},
               {"", "t", {202}, false},  {"1", "  ", {4037}, false}, {"99", "t", {}, true},
               {"1", "t", {}, true}};
  bool cdPlusEnabled = true;
  for (const Case& c : cases) {
    boxes.clear();
    beeps = 0;
    int result = 0;
    bool focusOnNumber = false;
    // The runner answers IDCANCEL even in the cases that should close. An IDOK from DoModal can
    // then come only from OnOK having ended the dialog itself. The cast to a reference throws if
    // some other dialog turns up.
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto& dlg = dynamic_cast<CTrackPropertiesDlg&>(d);
      cdPlusEnabled = dlg.cdPlusButton()->isEnabled();
      EXPECT_EQ(dlg.numberEdit()->text(), QStringLiteral("3"));
      EXPECT_EQ(dlg.titleEdit()->text(), QStringLiteral("three"));
      EXPECT_EQ(dlg.sourceList()->count(), 1);
      dlg.numberEdit()->setText(QString::fromLatin1(c.number));
      dlg.titleEdit()->setText(QString::fromLatin1(c.title));
      dlg.show();
      dlg.OnOK();
      // focusWidget() is the dialog's own record of its focused child, so this holds even if the
      // window is not the active one. It is read here, while the dialog is still up.
      focusOnNumber = dlg.focusWidget() == dlg.numberEdit();
      result = dlg.result();
      return ui::IDCANCEL;
    });
    auto* dlg = new CTrackPropertiesDlg(doc->disc(), *three);
    // Set before DoModal, since the number field must already show 3 when the runner looks at it.
    dlg->trackNumber = 3;
    const int r = dlg->DoModal();
    delete dlg;
    EXPECT_EQ(boxes.shownIds(), c.messages) << c.number;
    EXPECT_EQ(r == ui::IDOK, c.closes) << c.number;
    if (!c.messages.empty() && c.messages[0] == 202) {
      EXPECT_EQ(beeps, 1) << c.number;
      EXPECT_TRUE(focusOnNumber) << c.number;
    }
    (void)result;
  }
  // The flag started as true, so false was read from the dialog. Disc type 4, set next, is what
  // enables the button.
  EXPECT_FALSE(cdPlusEnabled);

  // Through the document: a new number moves, a new title renames.
  doc->disc().SetDiscType(4);
  doc->SetModifiedFlag(false);
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CTrackPropertiesDlg&>(d);
    cdPlusEnabled = dlg.cdPlusButton()->isEnabled();
    dlg.numberEdit()->setText(QStringLiteral("1"));
    dlg.titleEdit()->setText(QStringLiteral("Drei"));
    ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("track_properties_dialog"));
    dlg.OnOK();
    return ui::IDOK;
  });
  doc->ShowTrackProperties(three);
  EXPECT_TRUE(cdPlusEnabled);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Drei", "one", "two"}));
  EXPECT_TRUE(doc->IsModified());

  // Past the last position appends; the title alone renames in place.
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CTrackPropertiesDlg&>(d);
    dlg.numberEdit()->setText(QStringLiteral("99"));
    dlg.OnOK();
    return ui::IDOK;
  });
  // The descriptor pointer from before the first move is used again, so moving a track must keep
  // its descriptor and not replace it by a copy.
  doc->ShowTrackProperties(three);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"one", "two", "Drei"}));
}

// The dialog lists the offered sources in the order given and preselects the first. chosen() is
// null until OK and then answers one of the caller's own pointers. Picking 0 covers accepting the
// preselection, picking 1 a changed row.
TEST_F(TrackItemsTest, AudioSourceDialogAnswersTheChosenSource) {
  engine::RegisterDiscSignature(0x5151, "Band", "Record");
  addTrack("wave");
  addCdTrack("Fifth", 5, 735, 0x5151);
  std::vector<engine::TrackResource*> offered{list->trackModel()->item(0)->track->GetFirstSource(),
                                              list->trackModel()->item(1)->track->GetFirstSource()};
  for (int pick : {0, 1}) {
    ui::CDialog::setModalRunner([&](ui::CDialog& d) {
      auto& dlg = dynamic_cast<CAudioSourceDlg&>(d);
      EXPECT_EQ(dlg.sourceList()->count(), 2);
      EXPECT_EQ(dlg.sourceList()->currentRow(), 0);
      dlg.sourceList()->setCurrentRow(pick);
      if (pick == 1) ui::testing::saveScreenshot(ui::testing::grabImage(&dlg), QStringLiteral("audio_source_dialog"));
      dlg.OnOK();
      return ui::IDOK;
    });
    CAudioSourceDlg dlg(offered);
    EXPECT_EQ(dlg.chosen(), nullptr);
    ASSERT_EQ(dlg.DoModal(), ui::IDOK);
    EXPECT_EQ(dlg.chosen(), offered[size_t(pick)]);
  }
}

// The chosen source's row shows both its lines on the selection's colour: the name and length, and
// under it the WAV format, in the selection's text colour over the selection's background.
TEST_F(TrackItemsTest, TheChosenSourceShowsItsSecondLineOnTheSelection) {
  engine::TrackDescriptor& track = *addTrack("wave");
  // Pixels are sorted into background, text colour and the rest. Smoothed glyph edges are blends
  // of the two colours and land in the rest.
  int backs = 0, texts = 0, others = 0;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = dynamic_cast<CTrackPropertiesDlg&>(d);
    dlg.show();
    QApplication::processEvents();
    // Hides the fixture's track list inside the runner; from here on the name means the dialog's
    // source list.
    CFontListBox& list = *dlg.sourceList();
    EXPECT_EQ(list.currentRow(), 0);
    const QRect row = list.visualItemRect(list.item(0));
    const QImage picture = list.viewport()->grab().toImage();
    const QColor back = list.palette().color(QPalette::Highlight);
    const QColor fore = list.palette().color(QPalette::HighlightedText);
    // The second line's band: from 16 pixels down to the row's foot, right of the icon.
    for (int y = row.top() + 17; y < row.bottom() - 1; ++y)
      for (int x = row.left() + 24; x < row.right() - 1; ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c == back)
          ++backs;
        else if (c == fore)
          ++texts;
        else
          ++others;
      }
    return ui::IDCANCEL;
  });
  CTrackPropertiesDlg dlg(doc->disc(), track);
  dlg.DoModal();
  ui::CDialog::setModalRunner(nullptr);
  // Most of the band must be the selection's background. Text may be mostly blended pixels, so the
  // next check counts both other groups together.
  EXPECT_GT(backs, (backs + texts + others) / 2) << backs << " " << texts << " " << others;
  EXPECT_GT(texts + others, 20) << "no text on the second line";
}

// Both dialogs' Help goes where the window that owns them sends Help.
TEST_F(TrackItemsTest, TheDialogsHelpIsTheOwnersHelp) {
  addTrack("wave");
  // Stands in for the program's main window: a widget that also answers the targets a command is
  // routed to. The dialogs get it as their owner and reach the handler through it.
  struct ProgramWindow : QWidget, ui::CommandRoute {
    std::vector<ui::CCmdTarget*> commandTargets() override { return {&app}; }
    ui::CCmdTarget app;
  } program;
  int shown = 0;
  program.app.onCommand(ui::ID_HELP, [&] { ++shown; });
  program.app.onUpdate(ui::ID_HELP, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  engine::TrackDescriptor& track = *list->trackModel()->item(0)->track;
  // Declared after the window, so both dialogs are destroyed before their owner.
  CTrackPropertiesDlg properties(doc->disc(), track, &program);
  CAudioSourceDlg source({track.GetFirstSource()}, &program);
  for (QWidget* dlg : std::initializer_list<QWidget*>{&properties, &source}) {
    // The Help button is found by its object name. click() does nothing on a disabled button, so
    // the enabled state is checked first; the dialogs need not be shown or run.
    auto* help = dlg->findChild<QPushButton*>(QStringLiteral("57669"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isEnabled());
    help->click();
  }
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace discforge::audioview::testing
