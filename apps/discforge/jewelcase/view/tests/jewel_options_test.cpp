// The jewel view's preference sheet: its three pages filled from the view and the insert, Apply,
// OK and Cancel, units, origins, colours and fonts, the profile defaults and the page preview.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/jewel_options.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "ui/core/common_dialogs.h"
#include "ui/core/testing/ui_testing.h"

namespace discforge::jewel::testing {
namespace {

using ui::testing::saveScreenshot;

// Works the preference sheet without a modal loop: a scripted function takes the loop's place,
// operates the pages' controls and hands back the dialog result. Each test installs that function
// with withSheet, sends the view the command or ruler double click that opens the sheet, then
// checks what the document, the view or the profile holds. Document lengths are tenths of a
// millimetre while the pages show the view's unit, so many expected numbers are conversions. The
// function runs inside the opening call and uses the test's locals by reference, so those must
// still be alive then.
class JewelOptionsTest : public ViewFixture {
 protected:
  void TearDown() override {
    // The runner belongs to the dialog class, not to one sheet, and its lambda holds this fixture
    // and references to a finished test's locals. Left installed, it would dangle into the next
    // test.
    ui::CDialog::setModalRunner(nullptr);
    ViewFixture::TearDown();
  }
  // Runs the sheet with `f`, which answers its result.
  void withSheet(std::function<int(CJewelPreferenceSheet&)> f) {
    // The runner keeps its own copy of f and stays installed until replaced, so one withSheet call
    // serves several openings. A dialog of another type fails the test and is answered with
    // IDCANCEL, so f is not run on it.
    ui::CDialog::setModalRunner([this, f](ui::CDialog& d) {
      ++opened;
      auto* sheet = dynamic_cast<CJewelPreferenceSheet*>(&d);
      EXPECT_NE(sheet, nullptr);
      return sheet ? f(*sheet) : ui::IDCANCEL;
    });
  }
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent by
  // hand to reach handlers that listen for it.
  static void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  // As with choose, setText alone does not emit textEdited; sending it makes the change count as
  // typing, which the modified state may depend on.
  static void type(QLineEdit* e, const QString& text) {
    e->setText(text);
    emit e->textEdited(text);
  }
  ui::ScriptedCommonDialogs common;
  int opened = 0;
};

TEST_F(JewelOptionsTest, RulerDoubleClickOpensUnitsAndTheMenuOpensMargins) {
  int page = -1;
  withSheet([&](CJewelPreferenceSheet& s) {
    page = s.GetActiveIndex();
    EXPECT_EQ(s.windowTitle(), "Jewel case preferences");
    EXPECT_EQ(s.GetPageCount(), 3);
    return ui::IDCANCEL;
  });
  // The same scripted function answers all three openings in this test and overwrites page each
  // time, so each check must directly follow its own opening.
  QTest::mouseDClick(view->horzRuler(), Qt::LeftButton, {}, {200, 10});
  EXPECT_EQ(page, 1);
  view->OnCmdMsg(42041, nullptr);
  EXPECT_EQ(page, 0);
  QTest::mouseDClick(view->vertRuler(), Qt::LeftButton, {}, {10, 200});
  EXPECT_EQ(page, 1);
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(view->m_pPrefSheet, nullptr);
}

TEST_F(JewelOptionsTest, PagesPicturedAndFilledInTheViewsUnit) {
  // With centimetres as the unit, 150 and 250 tenths of a millimetre must read "1.50" and "2.50"
  // on the margins page.
  doc.m_ptFrontOrigin = {150, 250};
  view->m_dGridDivX = 4;
  view->m_bGrid = 1;
  addText("Title", {300, 300, 900, 500});
  withSheet([&](CJewelPreferenceSheet& s) {
    CViewPrefs& m = s.margins;
    EXPECT_EQ(m.edit(4066)->text(), "1.50");
    EXPECT_EQ(m.edit(4067)->text(), "2.50");
    EXPECT_EQ(m.button(4099)->text(), "Inside Jacket Color");
    EXPECT_FALSE(m.discControls()->isVisibleTo(&m));
    s.resize(640, 480);
    saveScreenshot(s.grab().toImage(), QStringLiteral("jewel_options_margins"));
    EXPECT_TRUE(s.SetActivePage(1));
    CPrefsUnits& u = s.units;
    EXPECT_EQ(u.unitCombo()->currentIndex(), 1);
    EXPECT_EQ(u.edit(4080)->text(), "4");
    EXPECT_EQ(u.unitLabel(4082)->text(), QString::fromStdString(GetUnitName(1, false, false)));
    EXPECT_TRUE(u.box(4096)->isChecked());
    saveScreenshot(s.grab().toImage(), QStringLiteral("jewel_options_units"));
    EXPECT_TRUE(s.SetActivePage(2));
    EXPECT_EQ(s.fonts.description(CFontPrefs::kTrack)->text(), DescribeFont(doc.m_lfTrack));
    saveScreenshot(s.grab().toImage(), QStringLiteral("jewel_options_fonts"));
    // The disc page shows its own controls and no front colour.
    EXPECT_TRUE(s.SetActivePage(0));
    // Choosing the disc relabels button 4099 and hides 4030, so the same control stands for
    // different colours depending on the page chosen in the combo.
    choose(m.pageCombo(), CViewPrefs::kDisc);
    EXPECT_TRUE(m.discControls()->isVisibleTo(&m));
    EXPECT_FALSE(m.button(4030)->isVisibleTo(&m));
    EXPECT_EQ(m.button(4099)->text(), "Background Color");
    EXPECT_EQ(m.edit(4109)->text(), "5.90");
    return ui::IDCANCEL;
  });
  view->OnCmdMsg(42041, nullptr);
  EXPECT_EQ(opened, 1);
}

TEST_F(JewelOptionsTest, ApplyInInchesShowsConvertedValuesAndAFrontOriginMovesItsObjects) {
  CJewelObject* front = addText("F", {300, 300, 900, 500});
  // The current page is switched only while B is added, to put it on the back. B shares F's
  // rectangle, so a move that wrongly reached the back would show in its coordinates.
  doc.m_nCurrentPage = CJewelDoc::kBack;
  CJewelObject* back = addText("B", {300, 300, 900, 500});
  doc.m_nCurrentPage = CJewelDoc::kFront;
  withSheet([&](CJewelPreferenceSheet& s) {
    CViewPrefs& m = s.margins;
    // The 6 is typed while the unit is still centimetres and the unit changes to inches before
    // Apply. It must be taken as 6 cm, giving 600 units, and not as 6 inches.
    type(m.edit(4066), "6");  // 1 cm to 6 cm
    EXPECT_TRUE(m.isModified());
    EXPECT_TRUE(s.SetActivePage(1));
    choose(s.units.unitCombo(), 0);
    EXPECT_EQ(s.units.unitLabel(4082)->text(), QString::fromStdString(GetUnitName(0, false, false)));
    s.OnApplyNow();
    EXPECT_FALSE(m.isModified());
    EXPECT_EQ(view->m_nUnits, 0);
    // Apply refills the page in the new unit: 600 / 254 is 2.362, shown as "2.36", and the
    // untouched 100 / 254 is 0.394, shown as "0.39".
    EXPECT_DOUBLE_EQ(m.m_dFrontX, 600 / 254.0);
    EXPECT_DOUBLE_EQ(m.m_dBackY, 100 / 254.0);
    EXPECT_DOUBLE_EQ(m.m_dOuterRadius, kDiscOuterRadius / 254.0);
    EXPECT_EQ(m.edit(4066)->text(), "2.36");
    EXPECT_EQ(m.edit(4067)->text(), "0.39");
    // The origin went from 100 to 600, so the front object shifts right by 500: left 300 to 800,
    // right 900 to 1400. Its vertical place is unchanged because only X was edited.
    EXPECT_EQ(front->m_rect, (Rect{800, 300, 1400, 500}));
    return ui::IDCANCEL;
  });
  view->OnCmdMsg(42041, nullptr);
  // What Apply applied stays after Cancel.
  EXPECT_EQ(doc.m_ptFrontOrigin, (Point{600, 100}));
  EXPECT_EQ(front->m_rect, (Rect{800, 300, 1400, 500}));
  EXPECT_EQ(back->m_rect, (Rect{300, 300, 900, 500}));
  EXPECT_EQ(view->m_nUnits, 0);
  EXPECT_TRUE(layout.IsModified());
}

TEST_F(JewelOptionsTest, CancelKeepsWhatWasNotAppliedAndOkAppliesEverything) {
  CJewelObject* front = addText("F", {300, 300, 900, 500});
  struct Case {
    int result;
    bool applied;
  };
  // Cancel has to run first: it must leave the starting values in place, and the OK pass then
  // begins from those same values.
  for (const Case c : {Case{ui::IDCANCEL, false}, Case{ui::IDOK, true}}) {
    // Colour answers are used in the order queued: red goes to the click on 4099 and green to the
    // click on 4030. Both passes make the same clicks, so no answer is left over for the second
    // one.
    common.answerColor(QColor(255, 0, 0));
    common.answerColor(QColor(0, 255, 0));
    QFont f("Liberation Mono");
    f.setPixelSize(30);
    common.answerFont(ui::FontChoice{f, {}});
    withSheet([&](CJewelPreferenceSheet& s) {
      CViewPrefs& m = s.margins;
      m.button(4099)->click();
      m.button(4030)->click();
      type(m.edit(4066), "2");
      EXPECT_TRUE(s.SetActivePage(1));
      choose(s.units.unitCombo(), 3);
      s.units.box(4098)->click();
      EXPECT_TRUE(s.SetActivePage(2));
      s.fonts.button(4088)->click();
      EXPECT_EQ(s.fonts.description(CFontPrefs::kTrack)->text().left(15), "Liberation Mono");
      // The scripted function plays the user, so it presses OK itself before returning; the Cancel
      // pass returns without calling any handler that applies.
      if (c.result == ui::IDOK) s.OnOK();
      return c.result;
    });
    view->OnCmdMsg(42041, nullptr);
    // Stored colours keep red in the lowest byte, so QColor(255, 0, 0) becomes 0x0000FF. Green
    // reads the same in either byte order.
    EXPECT_EQ(doc.m_crInsideJacket, c.applied ? 0x0000FFu : 0xFFFFFFu);
    EXPECT_EQ(doc.m_crFrontCover, c.applied ? 0x00FF00u : 0xFFFFFFu);
    // 2 cm is 200 units, 100 more than the starting origin, which carries the object's left edge
    // from 300 to 400.
    EXPECT_EQ(doc.m_ptFrontOrigin.x, c.applied ? 200 : 100);
    EXPECT_EQ(front->m_rect.left, c.applied ? 400 : 300);
    EXPECT_EQ(view->m_nUnits, c.applied ? 3 : 1);
    EXPECT_EQ(view->m_bSnapToGrid, c.applied ? 1 : 0);
    EXPECT_EQ(doc.m_lfTrack.faceName() == "Liberation Mono", c.applied);
  }
}

TEST_F(JewelOptionsTest, OutOfRangeValuesAreRefusedAndTheSheetStays) {
  struct Case {
    int page;
    unsigned id;
    const char* text;
    const char* message;
  };
  // The values lie just outside the limits, above and below, for both pages that check numbers.
  const Case cases[] = {
      {0, 4066, "801", "Please enter a number between 0 and 800."},
      {0, 4067, "-1", "Please enter a number between 0 and 800."},
      {1, 4080, "21", "Please enter a number between 1 and 20."},
      {1, 4083, "0.5", "Please enter a number between 1 and 20."},
  };
  for (const Case& c : cases) {
    // The list of shown boxes grows over the whole loop, so each case compares against the count
    // taken before it.
    const std::size_t before = boxes.shown().size();
    bool stayed = false;
    withSheet([&](CJewelPreferenceSheet& s) {
      EXPECT_TRUE(s.SetActivePage(c.page));
      QLineEdit* e = c.page == 0 ? s.margins.edit(c.id) : s.units.edit(c.id);
      // Here the text is set without the textEdited signal, so the refusal has to come from OnOK
      // reading the fields, not from a handler for typing.
      e->setText(QString::fromLatin1(c.text));
      s.OnOK();
      // A sheet that accepted OK would have ended with a nonzero result; 0 shows that it is still
      // open.
      stayed = s.result() == 0;
      return ui::IDCANCEL;
    });
    view->OnCmdMsg(42041, nullptr);
    EXPECT_TRUE(stayed) << c.text;
    ASSERT_EQ(boxes.shown().size(), before + 1) << c.text;
    EXPECT_EQ(boxes.shown().back().text, c.message);
  }
}

TEST_F(JewelOptionsTest, PointUnitSurvivesTheUnitsPage) {
  view->SetUnits(4);
  withSheet([&](CJewelPreferenceSheet& s) {
    EXPECT_TRUE(s.SetActivePage(1));
    // Unit 4 has no entry in the combo, hence index -1. Writing that index back would destroy the
    // view's unit, so both Apply and OK must leave it alone while still applying the grid box.
    EXPECT_EQ(s.units.unitCombo()->currentIndex(), -1);
    s.units.box(4096)->click();
    s.OnApplyNow();
    s.OnOK();
    return ui::IDOK;
  });
  EXPECT_NO_THROW(view->OnCmdMsg(42041, nullptr));
  EXPECT_EQ(view->m_nUnits, 4);
  EXPECT_EQ(view->m_bGrid, 1);
}

TEST_F(JewelOptionsTest, SaveAsDefaultsWritesHundredthsAndGetDefaultsReadsThemBack) {
  withSheet([&](CJewelPreferenceSheet& s) {
    CViewPrefs& m = s.margins;
    type(m.edit(4066), "1.5");
    type(m.edit(4067), "2.25");
    common.answerColor(QColor(0x12, 0x34, 0x56));
    m.button(4030)->click();
    // Saving is done per page shown: once for the front, then again for the disc after its inner
    // radius is typed.
    m.button(4087)->click();
    choose(m.pageCombo(), CViewPrefs::kDisc);
    type(m.edit(4108), "2");
    m.button(4087)->click();
    choose(m.pageCombo(), CViewPrefs::kFront);
    // The field and the colour are spoiled on purpose, so the values seen after 4086 can only have
    // come from the profile.
    type(m.edit(4066), "7");
    m.m_crFrontCover = 0;
    m.button(4086)->click();
    EXPECT_EQ(m.edit(4066)->text(), "1.50");
    EXPECT_EQ(m.m_crFrontCover, 0x563412u);
    // Fonts: saved and read back through the profile.
    EXPECT_TRUE(s.SetActivePage(2));
    s.fonts.m_lf[CFontPrefs::kArtist].setFaceName("Liberation Serif");
    s.fonts.m_lf[CFontPrefs::kArtist].lfHeight = 100;
    s.fonts.button(4131)->click();
    s.fonts.m_lf[CFontPrefs::kArtist] = LogFont{};
    s.fonts.button(4132)->click();
    EXPECT_EQ(s.fonts.m_lf[CFontPrefs::kArtist].faceName(), "Liberation Serif");
    // A height of 100 is 10 mm, and 100 / 254 * 72 gives 28.3 points, shown as 28.
    EXPECT_EQ(s.fonts.description(CFontPrefs::kArtist)->text(), "Liberation Serif Regular 28pts");
    return ui::IDCANCEL;
  });
  view->OnCmdMsg(42041, nullptr);
  // The profile holds hundredths of a document unit: 1.5 cm is 150 units, stored as 15000, and
  // 2.25 cm is stored as 22500. Defaults are written at once, so they survive the Cancel.
  EXPECT_EQ(profile.getInt("Margin", "Margin\\FrontX", 0), 15000);
  EXPECT_EQ(profile.getInt("Margin", "Margin\\FrontY", 0), 22500);
  EXPECT_EQ(profile.getInt("Margin", "Margin\\InnerRadius", 0), 20000);
  EXPECT_EQ(profile.getInt("Margin", "Margin\\OuterRadius", 0), 59000);
  EXPECT_EQ(profile.getInt("Color", "Color\\FrontCover", 0), 0x563412);
  EXPECT_EQ(profile.getString("Font\\Artist", "FaceName", ""), "Liberation Serif");
  // Cancel: the insert kept its values.
  EXPECT_EQ(doc.m_ptFrontOrigin, (Point{100, 100}));
}

TEST_F(JewelOptionsTest, PreviewDrawsUnappliedColoursWithoutGridOrHandles) {
  CJewelObject* a = addText("Preview", {300, 300, 1500, 700});
  QImage plain, decorated;
  // The first pass has neither grid nor selection, the second has both. Equal images prove that
  // neither reaches the preview.
  for (int pass = 0; pass < 2; ++pass) {
    view->m_bGrid = pass;
    if (pass)
      view->Select(a);
    else
      view->Deselect(nullptr);
    withSheet([&](CJewelPreferenceSheet& s) {
      CViewPrefs& m = s.margins;
      common.answerColor(QColor(255, 0, 0));
      m.button(4030)->click();
      CPagePreviewWnd* p = m.preview();
      // A fixed size and one pixel format make the two grabs comparable, since QImage equality
      // also covers dimensions.
      p->resize(300, 240);
      (pass ? decorated : plain) = p->grab().toImage().convertToFormat(QImage::Format_RGB32);
      return ui::IDCANCEL;
    });
    view->OnCmdMsg(42041, nullptr);
  }
  ASSERT_FALSE(plain.isNull());
  EXPECT_EQ(plain, decorated);
  int red = 0, white = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb c = plain.pixel(x, y);
      red += c == qRgb(255, 0, 0);
      white += c == qRgb(255, 255, 255);
    }
  EXPECT_GT(red, 200);    // the unapplied front colour
  EXPECT_GT(white, 200);  // the sheet round it
  saveScreenshot(plain, QStringLiteral("jewel_options_preview"));
  // Drawing the preview must leave no trace: the document keeps its white cover, and the view
  // keeps the grid, selection and zoom it had.
  EXPECT_EQ(doc.m_crFrontCover, 0xFFFFFFu);
  EXPECT_EQ(view->m_bGrid, 1);
  EXPECT_EQ(view->selection().size(), 1u);
  EXPECT_EQ(view->GetZoomPercent(), 75);
}

}  // namespace
}  // namespace discforge::jewel::testing
