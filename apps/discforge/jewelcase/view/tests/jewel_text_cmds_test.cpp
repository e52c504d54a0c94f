// The text dialogs (Text Edit's colours and font, Fonts Selection, Align), the property dialogs of
// disc information and track lines, the Fonts command, the data tree's picture, keys and cursor.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_options.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "model/jewel/jewel_picture.h"
#include "ui/core/common_dialogs.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::jewel::testing {
namespace {

using ui::testing::saveScreenshot;

// What a command reports about itself. The defaulted comparison lets a table row be checked
// against the view with a single EXPECT_EQ.
struct TextCmdState {
  bool enabled, checked;
  bool operator==(const TextCmdState&) const = default;
};

// Runs modal dialogs without a user: a test installs its answer, then sends a command id through
// OnCmdMsg or calls EditProperties. The dialog is handed to the installed runner inside that call,
// so its effects can be checked as soon as the call returns.
class JewelTextCommandsTest : public ViewFixture {
 protected:
  // The runner is static in CDialog and its lambda captures this fixture, so it has to be cleared
  // before the fixture goes away; otherwise a later dialog would call into a dead object.
  void TearDown() override {
    ui::CDialog::setModalRunner(nullptr);
    ViewFixture::TearDown();
  }
  // Installs a runner that passes the next dialogs to f as type D and returns f's result as the
  // dialog's answer. A dialog of another type fails the test and is cancelled, so the command can
  // still finish. The runner stays in place until the next answer() or TearDown.
  template <class D>
  void answer(std::function<int(D&)> f) {
    ui::CDialog::setModalRunner([this, f](ui::CDialog& d) {
      ++opened;
      auto* dlg = dynamic_cast<D*>(&d);
      EXPECT_NE(dlg, nullptr) << d.metaObject()->className();
      return dlg ? f(*dlg) : ui::IDCANCEL;
    });
  }
  // grab() renders a widget at its current size, so the widget is first sized to its contents.
  static void shoot(QWidget& w, const char* name) {
    w.adjustSize();
    saveScreenshot(w.grab().toImage(), QString::fromLatin1(name));
  }
  // The list takes ownership; the returned pointer is good only while the list keeps the object.
  // Rotation is in tenths of a degree, as in a Windows LOGFONT, so 900 is a quarter turn. Text
  // height is in 0.1 mm: 50 is about 14 points.
  CJewelDiscInfo* addInfo(CJewelDoc::ObjectList& list, int kind, const std::string& text, Rect r, int rotation = 0) {
    auto info = std::make_unique<CJewelDiscInfo>();
    info->m_nKind = kind;
    info->m_text = text;
    info->m_rect = r;
    info->m_attr.m_lf.lfHeight = 50;
    info->m_attr.m_lf.lfEscapement = rotation;
    info->m_attr.m_lf.setFaceName("Arial");
    info->m_pDocument = &owner;
    auto* raw = info.get();
    list.push_back(std::move(info));
    return raw;
  }
  // Puts the line on the page shown at the time of the call, so a test that wants another page has
  // to switch first. The title is made from the number, for example "Track 2".
  CJewelTrackLine* addLine(int number, Rect r) {
    auto line = std::make_unique<CJewelTrackLine>();
    line->m_nNumber = number;
    line->m_title = "Track " + std::to_string(number);
    line->m_rect = r;
    line->m_attr.m_lf.lfHeight = 50;
    line->m_attr.m_lf.setFaceName("Arial");
    line->m_pDocument = &owner;
    auto* raw = line.get();
    doc.GetCurrentPageList()->push_back(std::move(line));
    return raw;
  }
  // Passing a CCmdUI makes OnCmdMsg fill in the command's state; the tests pass nullptr when they
  // want the command carried out.
  TextCmdState state(unsigned id) {
    ui::CCmdUI cmd(id);
    view->OnCmdMsg(id, &cmd);
    return {cmd.enabled(), cmd.checked()};
  }
  // Stands in for the system colour and font dialogs: it hands out prepared answers and records
  // the fonts it was asked to start with.
  ui::ScriptedCommonDialogs common;
  // Raised by the runner before the type check, so a dialog of the wrong type is counted too.
  int opened = 0;
};

// Points come from the height in 0.1 mm as height * 72 / 254, rounded: 70 gives 19.84 and so 20.
// The sign is dropped, so -35 reads as 10.
TEST_F(JewelTextCommandsTest, DescribeFontNamesWeightStyleAndPoints) {
  struct Case {
    const char* face;
    int weight;
    int italic;
    int height;
    const char* text;
  };
  // Bold begins at weight 600, which is why 600 and 599 are both here. Bold comes before Italic,
  // and Regular appears only when the text is neither.
  const Case cases[] = {
      {"Arial", 400, 0, 42, "Arial Regular 12pts"},
      {"Arial", 400, 1, 42, "Arial Italic 12pts"},
      {"Times New Roman", 700, 1, 70, "Times New Roman Bold Italic 20pts"},
      {"Times New Roman", 600, 0, -35, "Times New Roman Bold 10pts"},
      {"Courier New", 599, 0, 28, "Courier New Regular 8pts"},
  };
  for (const Case& c : cases) {
    LogFont lf;
    lf.setFaceName(c.face);
    lf.lfWeight = c.weight;
    lf.lfItalic = std::uint8_t(c.italic);
    lf.lfHeight = c.height;
    EXPECT_EQ(DescribeFont(lf).toStdString(), c.text);
  }
  // 42 * 72 / 254 is 11.9, so this result shows rounding to nearest, not truncation.
  EXPECT_EQ(MulDiv(42, 72, 254), 12);
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);  // half away from zero
  // A zero divisor is answered with -1 instead of a division.
  EXPECT_EQ(MulDiv(1, 2, 0), -1);
}

// Colours are stored with red in the low byte: pure red is 0x0000FF and pure blue 0xFF0000. The
// answers are prepared in the order in which the buttons are clicked below.
TEST_F(JewelTextCommandsTest, TextEditColoursAndFontComeBackIntoTheAttribute) {
  CJewelTextObject* t = addText("Colours", {500, 500, 1200, 700});
  t->m_attr.m_lf.lfEscapement = 900;
  const int height = t->m_attr.m_lf.lfHeight;
  view->Select(t);
  QFont answered("Liberation Serif");
  answered.setPixelSize(40);
  answered.setWeight(QFont::Bold);
  common.answerColor(QColor(255, 0, 0));  // fill
  common.answerColor(QColor(0, 0, 255));  // text
  common.answerFont(ui::FontChoice{answered, QColor(0, 128, 0)});
  answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
    d.findChild<QPushButton*>("4005")->click();
    // Choosing a fill colour unticks Transparent by itself, since a fill would not show otherwise.
    EXPECT_FALSE(d.transparentBox()->isChecked());
    EXPECT_EQ(d.m_attr.m_bTransparent, 0);
    // Transparent again keeps the fill colour for later.
    d.transparentBox()->setChecked(true);
    EXPECT_EQ(d.m_attr.m_crBackground, 0x0000FFu);
    d.findChild<QPushButton*>("4006")->click();
    EXPECT_EQ(d.m_attr.m_crText, 0xFF0000u);
    // The font answer carries a colour of its own, green, which replaces the blue just chosen.
    // That is why 0x008000 is expected in the end.
    d.findChild<QPushButton*>("4010")->click();
    shoot(d, "jewel_text_edit_dialog");
    d.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42048, nullptr));
  ASSERT_EQ(common.fontsAsked().size(), 1u);
  const int dpi = view->logicalDpiY();
  // The dialog is given pixels of the window and gives them back in 0.1 mm, rotation kept.
  EXPECT_EQ(common.fontsAsked()[0].font.pixelSize(), MulDiv(height, dpi, 254));
  // The way back cuts instead of rounding: at 96 dpi 40 * 254 / 96 is 105.8 and becomes 105, where
  // MulDiv would give 106. The expectation has to use plain integer division for that reason.
  EXPECT_EQ(t->m_attr.m_lf.lfHeight, 40 * 254 / dpi);
  EXPECT_EQ(t->m_attr.m_lf.lfWeight, 700);
  EXPECT_EQ(t->m_attr.m_lf.faceName(), "Liberation Serif");
  EXPECT_EQ(t->m_attr.m_lf.lfEscapement, 900);
  EXPECT_EQ(t->m_attr.m_crText, 0x008000u);
  EXPECT_EQ(t->m_attr.m_bTransparent, 1);
  EXPECT_EQ(t->m_attr.m_crBackground, 0x0000FFu);
}

// One page holds an artist, both box edges, a volume label and a free text. Ticking titles reaches
// the four disc information objects, box edge only kinds 2 and 3, and selected only the selected
// text.
TEST_F(JewelTextCommandsTest, FontsOnTitlesKeepRotationAndOnTheBoxEdgeTouchOnlyItsTwoTexts) {
  // The dialog works on the current page only, so the back has to be shown before the command is
  // sent.
  view->OnPageJewelBack();
  CJewelDoc::ObjectList& back = doc.m_backList;
  CJewelDiscInfo* artist = addInfo(back, 0, "Artist", {200, 200, 600, 260});
  CJewelDiscInfo* left = addInfo(back, 2, "Left edge", {110, 200, 160, 900}, 900);
  CJewelDiscInfo* right = addInfo(back, 3, "Right edge", {1500, 200, 1550, 900}, 2700);
  CJewelDiscInfo* label = addInfo(back, 4, "VOL", {200, 400, 500, 460});
  CJewelTextObject* free = addText("free", {200, 600, 500, 660});
  // The objects in changed must take the new colour, and the others on the page must keep theirs.
  struct Case {
    const char* choice;
    std::vector<CJewelCDObject*> changed;
  };
  const Case cases[] = {
      {"titles", {artist, left, right, label}},
      {"box edge", {left, right}},
      {"selected", {free}},
  };
  for (const Case& c : cases) {
    // Clears the colour left by the round before; without this an object changed earlier would
    // pass for one changed now. The cast holds because the test put only text-bearing objects on
    // this page.
    for (auto& item : back) static_cast<CJewelCDObject*>(item.get())->m_attr.m_crText = 0;
    view->Deselect(nullptr);
    if (std::string(c.choice) == "selected") view->Select(free);
    answer<CJewelFontsDialog>([&](CJewelFontsDialog& d) {
      EXPECT_TRUE(d.box(4051)->isEnabled());
      EXPECT_TRUE(d.box(4053)->isEnabled());
      EXPECT_FALSE(d.box(4052)->isEnabled());  // no track lines here
      EXPECT_EQ(d.box(4054)->isEnabled(), !view->selection().empty());
      EXPECT_EQ(d.findChild<QLabel*>("4055")->text().trimmed(),
                "Font selections are applied to text objects on the curent page only.");
      // A marker colour that differs from the 0 set above, so comparing with it tells which
      // objects the dialog reached.
      d.m_attr.m_crText = 0x123456;
      // The three boxes are set outright in each round, so the result does not depend on what the
      // dialog ticks when it opens.
      d.box(4054)->setChecked(std::string(c.choice) == "selected");
      d.box(4051)->setChecked(std::string(c.choice) == "titles");
      d.box(4053)->setChecked(std::string(c.choice) == "box edge");
      d.OnOK();
      return ui::IDOK;
    });
    ASSERT_TRUE(view->OnCmdMsg(42004, nullptr));
    for (auto& item : back) {
      auto* o = static_cast<CJewelCDObject*>(item.get());
      // Compares in both directions: a listed object that was missed fails, and so does an
      // unlisted one that was touched.
      const bool want = std::find(c.changed.begin(), c.changed.end(), o) != c.changed.end();
      EXPECT_EQ(o->m_attr.m_crText == 0x123456, want) << c.choice << " " << o->m_text;
    }
  }
  // Each text kept its own rotation.
  EXPECT_EQ(left->m_attr.m_lf.lfEscapement, 900);
  EXPECT_EQ(right->m_attr.m_lf.lfEscapement, 2700);
  EXPECT_EQ(artist->m_attr.m_lf.lfEscapement, 0);
  EXPECT_GT(left->m_rect.height(), left->m_rect.width());  // sized along its rotation
}

// Best fit (4030) is available only while updating tracks (4052) is ticked. Unticking 4052 also
// clears 4030, so the test has to tick both again before OK.
TEST_F(JewelTextCommandsTest, FontsDialogBestFitFollowsUpdateTracksAndRunsTheLayout) {
  // A tiny rectangle at the origin, far from any track row, so the position checked at the end can
  // only come from the layout.
  CJewelTrackLine* one = addLine(1, {0, 0, 10, 10});
  one->m_nArea = kAreaFrontLeft;
  owner.tracks = {{0, "Track 1", 750}};
  answer<CJewelFontsDialog>([&](CJewelFontsDialog& d) {
    EXPECT_FALSE(d.box(4030)->isEnabled());
    d.box(4052)->click();
    EXPECT_TRUE(d.box(4030)->isEnabled());
    d.box(4030)->setChecked(true);
    d.box(4052)->click();
    EXPECT_FALSE(d.box(4030)->isChecked());
    EXPECT_FALSE(d.box(4030)->isEnabled());
    d.box(4052)->click();
    d.box(4030)->setChecked(true);
    shoot(d, "jewel_fonts_selection_dialog");
    d.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42004, nullptr));
  // The choice is kept in the view after the dialog has closed.
  EXPECT_EQ(view->m_bBestFitAfterFonts, 1);
  // Laid out in its row of one column on the inside jacket.
  EXPECT_EQ(one->m_rect.left, doc.GetInsideJacketRect().left + 100);
  // Offsets are in 0.1 mm: the first row starts 10 mm from the jacket's left edge and 40 mm below
  // its top.
  EXPECT_EQ(one->m_rect.top, doc.GetInsideJacketRect().top + 400);
}

// The boxes form one group per direction, and ticking one unticks the others of its group. A box
// from each group can be active together, which is how left and top are applied in one go.
TEST_F(JewelTextCommandsTest, AlignDialogGroupsActLikeRadiosAndLeftWithTopAligns) {
  // A reaches furthest left (300) and B furthest up (250), so each has to move in one direction
  // and neither can serve as the fixed reference for both.
  CJewelObject* a = addText("A", {300, 310, 700, 500});
  CJewelObject* b = addText("B", {900, 250, 1200, 600});
  view->Select(a);
  view->Select(b);
  answer<CJewelAlignDialog>([&](CJewelAlignDialog& d) {
    for (unsigned id : {4021u, 1051u, 1052u, 1053u, 1054u, 1055u}) EXPECT_FALSE(d.box(id)->isChecked());
    d.box(1055)->click();
    // Ticking 1054 after 1055 must release 1055, while 4021 below belongs to the other group. On
    // OK 4021 and 1054 are the ticked ones.
    d.box(1054)->click();
    EXPECT_FALSE(d.box(1055)->isChecked());
    d.box(4021)->click();
    EXPECT_FALSE(d.box(1051)->isChecked());
    shoot(d, "jewel_align_dialog");
    d.OnOK();
    return ui::IDOK;
  });
  ASSERT_TRUE(view->OnCmdMsg(42022, nullptr));
  // Sizes are kept: A moves up by 60, so its bottom goes from 500 to 440. B moves left by 600, so
  // its right side goes from 1200 to 600.
  EXPECT_EQ(a->m_rect, (Rect{300, 250, 700, 440}));
  EXPECT_EQ(b->m_rect, (Rect{300, 250, 600, 600}));
  // Cancel changes nothing.
  answer<CJewelAlignDialog>([](CJewelAlignDialog& d) {
    d.box(1055)->click();
    return ui::IDCANCEL;
  });
  view->OnCmdMsg(42022, nullptr);
  EXPECT_EQ(a->m_rect, (Rect{300, 250, 700, 440}));
}

// An edit to one disc information object spreads to the objects of the same kind on the front,
// back and disc pages and to the owner's data. The two box edges are separate kinds, so changing
// the left one leaves the right one alone.
TEST_F(JewelTextCommandsTest, DiscInformationEditsReachTheirKindEverywhere) {
  CJewelDiscInfo* frontArtist = addInfo(doc.m_frontList, 0, "Old", {200, 200, 600, 260});
  CJewelDiscInfo* backArtist = addInfo(doc.m_backList, 0, "Old", {200, 200, 600, 260});
  CJewelDiscInfo* discArtist = addInfo(doc.m_discList, 0, "Old", {200, 200, 600, 260});
  CJewelDiscInfo* left = addInfo(doc.m_frontList, 2, "Left", {110, 300, 160, 900}, 900);
  CJewelDiscInfo* right = addInfo(doc.m_frontList, 3, "Right", {1500, 300, 1550, 900}, 2700);
  CJewelDiscInfo* label = addInfo(doc.m_frontList, 4, "OLDVOL", {1400, 1000, 1800, 1060});
  CJewelDiscInfo* otherLabel = addInfo(doc.m_backList, 4, "OLDVOL", {200, 1000, 600, 1060});
  owner.hasProperties = true;
  owner.volumeLabel = "OLDVOL";
  // The volume column is the owner's label expected after the round, which shows whether the edit
  // was let through.
  struct Case {
    CJewelDiscInfo* obj;
    const char* text;
    bool session;
    int limit;
    const char* header;
    const char* volume;
  };
  // The rows build on each other: the label typed without a session must leave "OLDVOL" in place,
  // and the same object is then renamed with a session. 32767 is QLineEdit's own default length,
  // so the edge text has no limit of its own.
  const Case cases[] = {
      {frontArtist, "New Artist", true, 40, "When the Artist Name is edited", "OLDVOL"},
      {left, "Crease", true, 32767, "When the left box edge text", "OLDVOL"},
      {label, "NOSESSION", false, 30, "When an attribute of the CD", "OLDVOL"},
      {label, "NEWVOL", true, 30, "When an attribute of the CD", "NEWVOL"},
  };
  for (const Case& c : cases) {
    owner.hasSession = c.session;
    answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
      EXPECT_TRUE(d.findChild<QLabel*>("4036")->text().startsWith(QString::fromLatin1(c.header))) << c.text;
      EXPECT_EQ(d.textEdit()->maxLength(), c.limit) << c.text;
      d.textEdit()->setText(QString::fromLatin1(c.text));
      d.OnOK();
      return ui::IDOK;
    });
    view->Deselect(nullptr);
    view->Select(c.obj);
    view->EditProperties(c.obj);
    // Checked after each round, because the last row overwrites the label and would hide a change
    // wrongly made in an earlier one.
    EXPECT_EQ(owner.volumeLabel, c.volume) << c.text;
  }
  for (CJewelDiscInfo* a : {frontArtist, backArtist, discArtist}) EXPECT_EQ(a->m_text, "New Artist");
  EXPECT_EQ(owner.artist, "New Artist");
  EXPECT_EQ(left->m_text, "Crease");
  EXPECT_EQ(right->m_text, "Right");
  // At a quarter turn the text runs upwards, so the rectangle measured for the new text has to be
  // taller than wide.
  EXPECT_GT(left->m_rect.height(), left->m_rect.width());
  // Every label object follows; without a session the layout was left alone (above).
  EXPECT_EQ(label->m_text, "NEWVOL");
  EXPECT_EQ(otherLabel->m_text, "NEWVOL");
  EXPECT_EQ(owner.volumeLabel, "NEWVOL");
  EXPECT_GT(owner.modified, 0);
}

// The background worker is paused before the dialog opens and resumed after it closes, on Cancel
// as well as on OK. Two objects with the same track number show how a new title reaches the
// others.
TEST_F(JewelTextCommandsTest, TrackLineDialogPausesTheWorkerAndTitlesTheTrack) {
  // The leading 1 marks a data track, which the line numbers skip. Line number 2 therefore means
  // index 2, "Second"; without the data track it would be index 1.
  owner.tracks = {{1, "data", 1000}, {0, "First", 750}, {0, "Second", 900}};
  CJewelTrackLine* line = addLine(2, {200, 400, 1000, 450});
  CJewelTrackLine* twin = addLine(2, {200, 800, 1000, 850});
  answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
    // Checked while the dialog is open: the worker is paused and not yet resumed.
    EXPECT_EQ(owner.workerEvents, (std::vector<std::string>{"pause"}));
    EXPECT_TRUE(d.findChild<QLabel*>("4036")->text().startsWith("When the Track Name is edited"));
    // Text is typed before Cancel so that the check on "Second" proves the typed title was thrown
    // away.
    d.textEdit()->setText("Renamed");
    return ui::IDCANCEL;
  });
  view->EditProperties(line);
  EXPECT_EQ(owner.workerEvents, (std::vector<std::string>{"pause", "resume"}));
  EXPECT_EQ(owner.tracks[2].title, "Second");
  answer<CJewelTextEditDialog>([&](CJewelTextEditDialog& d) {
    d.textEdit()->setText("Renamed");
    d.rotation(1)->click();
    d.OnOK();
    return ui::IDOK;
  });
  view->EditProperties(line);
  EXPECT_EQ(owner.workerEvents, (std::vector<std::string>{"pause", "resume", "pause", "resume"}));
  // The track after the leading data track takes the title; the twin reads it when drawn.
  EXPECT_EQ(owner.tracks[2].title, "Renamed");
  EXPECT_EQ(line->m_title, "Renamed");
  EXPECT_EQ(line->m_attr.m_lf.lfEscapement, 900);
  // The line began 800 wide and 50 high; rotation has to turn the rectangle with the text.
  EXPECT_GT(line->m_rect.height(), line->m_rect.width());
  // The twin picks up its title from the track list in Draw, so a measuring context is enough to
  // refresh it without a screen.
  auto dc = CreateMeasuringContext();
  twin->Draw(*dc, twin->m_rect);
  EXPECT_EQ(twin->m_title, "Renamed");
}

// An inch is 254 units. Left 1000 / 254 is 3.93700 and shows as 3.937, and width (1635 - 1000) /
// 254 is 2.5. Trailing zeros are dropped, so 508 shows as 2.
TEST_F(JewelTextCommandsTest, PropertiesShowTheRectangleInInchesCutToThreeDecimals) {
  CJewelTextObject* t = addText("Inches", {1000, 508, 1635, 762});
  view->SetUnits(0);
  view->Select(t);
  answer<CObjectPropertiesDialog>([&](CObjectPropertiesDialog& d) {
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kLeft)->text(), "3.937");
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kTop)->text(), "2");
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kWidth)->text(), "2.5");
    EXPECT_EQ(d.edit(CObjectPropertiesDialog::kHeight)->text(), "1");
    shoot(d, "jewel_properties_dialog");
    return ui::IDCANCEL;
  });
  ASSERT_TRUE(view->OnCmdMsg(42047, nullptr));
  // The text checks sit inside the runner and would be skipped silently if no dialog opened; this
  // count makes sure they ran.
  EXPECT_EQ(opened, 1);
  // Cancel must not write the shown figures back: 3.937 inches is 999.998 units, not the exact
  // 1000.
  EXPECT_EQ(t->m_rect, (Rect{1000, 508, 1635, 762}));
}

TEST_F(JewelTextCommandsTest, BitmapDoubleClickSaysItCannotBeModified) {
  const std::uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  CJewelObject* bmp = doc.InsertBitmap(pixels, 2, 2, 2, {400, 400});
  ASSERT_NE(bmp, nullptr);
  // Enlarged so that the clicks at (600, 600) land in the middle of the picture.
  bmp->m_rect = {400, 400, 800, 800};
  QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, at({600, 600}));
  QTest::mouseDClick(view->canvas(), Qt::LeftButton, {}, at({600, 600}));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "The object you have selected cannot be modified from this program.  ");
  // The double click must not leave the object marked as being edited.
  EXPECT_EQ(bmp->m_bEditing, 0);
}

// The command counts as handled although it only shows a message, and the page stays empty.
TEST_F(JewelTextCommandsTest, TreePictureWithoutAPaintedDataViewSaysSoAndAddsNothing) {
  QTest::mouseMove(view->canvas(), at({500, 500}));
  ASSERT_TRUE(view->OnCmdMsg(42053, nullptr));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.startsWith("Please refresh the data view by selecting the 'Data Files' tab."));
  EXPECT_TRUE(doc.m_frontList.empty());
}

TEST_F(JewelTextCommandsTest, CommandStatesOfTextOptionsPagesAndTools) {
  struct Row {
    unsigned id;
    // Expected states on the empty front page, with one text selected there, and after changing to
    // the disc page.
    TextCmdState empty, one, disc;
  };
  const TextCmdState on{true, false}, off{false, false}, onChecked{true, true};
  const Row rows[] = {
      {42004, on, on, on},
      {42041, on, on, on},
      {42053, on, on, on},
      {42054, on, on, on},
      {42024, on, on, on},
      {42047, off, on, off},
      {42048, off, on, off},
      {42025, on, on, on},
      {42026, on, on, on},
      {42027, on, on, on},
      {42030, on, on, on},
      {42029, off, off, off},
      {42038, onChecked, onChecked, on},
      {42039, on, on, on},
      {42040, on, on, onChecked},
      {42049, onChecked, onChecked, onChecked},
  };
  // The passes depend on their order, since each one changes the view for the next. On the disc
  // page 42047 and 42048 are disabled again, so the front page's selection does not count there.
  for (const Row& r : rows) EXPECT_EQ(state(r.id), r.empty) << "empty " << r.id;
  view->Select(addText("A", {300, 300, 700, 500}));
  for (const Row& r : rows) EXPECT_EQ(state(r.id), r.one) << "one " << r.id;
  view->OnPageDiscPrinter();
  for (const Row& r : rows) EXPECT_EQ(state(r.id), r.disc) << "disc " << r.id;
}

TEST_F(JewelTextCommandsTest, KeysScrollAndInsertOpensTheTextDialog) {
  // At 400 % the page is larger than the window by more than one page step. Without that room the
  // bars would stop at their ends and the distances below would be wrong.
  view->SetZoomPercent(400);
  view->RecalcScrollSizes();
  QScrollBar* h = view->scrollArea()->horizontalScrollBar();
  QScrollBar* v = view->scrollArea()->verticalScrollBar();
  ASSERT_GT(h->maximum(), h->pageStep());
  ASSERT_GT(v->maximum(), v->pageStep());
  view->setFocus();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int dx, dy;
  };
  // Moves forward come before the moves back that undo them, so starting from 100 no step runs
  // into the start of a bar.
  const Case cases[] = {
      {Qt::Key_PageDown, {}, 0, v->pageStep()}, {Qt::Key_Down, {}, 0, v->singleStep()},
      {Qt::Key_Right, {}, h->singleStep(), 0},  {Qt::Key_Left, {}, -h->singleStep(), 0},
      {Qt::Key_Up, {}, 0, -v->singleStep()},    {Qt::Key_PageUp, {}, 0, -v->pageStep()},
  };
  h->setValue(100);
  v->setValue(100);
  for (const Case& c : cases) {
    const int x = h->value(), y = v->value();
    QTest::keyClick(view.get(), c.key, c.mods);
    EXPECT_EQ(h->value() - x, c.dx) << c.key;
    EXPECT_EQ(v->value() - y, c.dy) << c.key;
  }
  QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(std::pair(h->value(), v->value()), std::pair(h->maximum(), v->maximum()));
  QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(std::pair(h->value(), v->value()), std::pair(0, 0));
  // Cancelling the dialog that Insert opens must leave no empty text object on the page.
  answer<CJewelTextEditDialog>([](CJewelTextEditDialog&) { return ui::IDCANCEL; });
  QTest::keyClick(view.get(), Qt::Key_Insert);
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(doc.m_frontList.empty());
}

TEST_F(JewelTextCommandsTest, CursorShowsTheTrackerHandlesAndTheZoomTool) {
  CJewelObject* a = addText("A", {400, 400, 1000, 800});
  view->Select(a);
  // A copy, because LogicalToDeviceRect converts its argument in place and the object has to keep
  // its page coordinates.
  Rect r = a->m_rect;
  view->LogicalToDeviceRect(r);
  struct Case {
    QPoint p;
    Qt::CursorShape shape;
  };
  // The points fall inside the corner and edge handles. Right and bottom lie just past the last
  // pixel, so 3 in from them mirrors 2 in from the left and top. The centre offers moving, and a
  // point 30 pixels outside has no special cursor.
  const Case cases[] = {
      {{r.left + 2, r.top + 2}, Qt::SizeFDiagCursor},
      {{r.right - 3, r.top + 2}, Qt::SizeBDiagCursor},
      {{(r.left + r.right) / 2, r.bottom - 3}, Qt::SizeVerCursor},
      {{r.right - 3, (r.top + r.bottom) / 2}, Qt::SizeHorCursor},
      {{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, Qt::SizeAllCursor},
      {{r.right + 30, r.bottom + 30}, Qt::ArrowCursor},
  };
  for (const Case& c : cases) {
    QTest::mouseMove(view->canvas(), c.p);
    EXPECT_EQ(view->canvas()->cursor().shape(), c.shape) << c.p.x() << "," << c.p.y();
  }
  // With the zoom tool active, a point on a handle must no longer offer resizing.
  view->OnCmdMsg(42026, nullptr);
  QTest::mouseMove(view->canvas(), {r.left + 2, r.top + 2});
  EXPECT_NE(view->canvas()->cursor().shape(), Qt::SizeFDiagCursor);
  EXPECT_EQ(view->pointer().m_bZoomToolOutside, 0);
  // With false as its second argument the call declines to set a cursor and raises the flag that
  // the pointer has left the zoom tool's area.
  EXPECT_FALSE(view->OnSetCursor({}, false));
  EXPECT_EQ(view->pointer().m_bZoomToolOutside, 1);
}

TEST_F(JewelTextCommandsTest, PopupItemsSendTheirCommands) {
  CJewelTextObject* t = addText("Popup", {400, 400, 1000, 800});
  std::vector<unsigned> sent;
  // Takes the place of the real popup: it notes the id stored in each action and returns null, so
  // nothing is carried out. An action without an id would show up as 0.
  view->pointer().setPopupRunner([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) sent.push_back(a->data().toUInt());
    return nullptr;
  });
  // This point lies outside the text, so the page's own menu is expected; the second click hits
  // the middle of the text and gets the object's menu.
  QTest::mouseClick(view->canvas(), Qt::RightButton, {}, at({2000, 1100}));
  EXPECT_EQ(sent, (std::vector<unsigned>{57634, 57637, 42004, 42041}));
  sent.clear();
  QTest::mouseClick(view->canvas(), Qt::RightButton, {}, at({700, 600}));
  EXPECT_EQ(sent, (std::vector<unsigned>{42047, 57635, 57634, 57637, 57632, 42048}));
  (void)t;
}

}  // namespace
}  // namespace discforge::jewel::testing
