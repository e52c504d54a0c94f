// The jewel view's state, coordinates, update hints and commands.
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "apps/discforge/jewelcase/view/tests/view_fixture.h"
#include "platform/automation/auto_errors.h"
#include "ui/core/dialog.h"

namespace discforge::jewel::testing {
namespace {

// Passing a CCmdUI makes the view report the command's state instead of carrying it out.
bool checked(CJewelView& v, unsigned id) {
  ui::CCmdUI cmd(id);
  v.OnCmdMsg(id, &cmd);
  return cmd.checked();
}

QString paneText(CJewelView& v, unsigned id) {
  ui::CCmdUI cmd(id);
  v.OnCmdMsg(id, &cmd);
  return cmd.text().value_or(QStringLiteral("<none>"));
}

using JewelViewTest = ViewFixture;

// Fixes the state of a fresh view: 75 %, centimetres, rulers shown, grid and snapping off. Then it
// checks that page commands change the page, the check mark and the sheet width together.
TEST_F(JewelViewTest, NewViewShowsTheFrontAtThreeQuartersAndPageCommandsMoveTheCheck) {
  EXPECT_EQ(view->GetZoomPercent(), 75);
  EXPECT_EQ(view->GetUnitFactor(), 100);
  EXPECT_TRUE(view->m_bHorzRuler && view->m_bVertRuler);
  EXPECT_FALSE(view->m_bGrid || view->m_bSnapToGrid);
  EXPECT_TRUE(view->m_bAutoFontSize);
  EXPECT_EQ(paneText(*view, 57874), "Zoom: 75%");
  EXPECT_EQ(paneText(*view, 4011), "");

  struct Case {
    unsigned command;
    int page;
    std::int32_t sheetWidth;
  };
  // The view starts on page 0, so the order 2, 1, 0 makes each command a real change; one that did
  // nothing would be noticed.
  for (const Case& c : {Case{42040, 2, 2160}, Case{42039, 1, 2797}, Case{42038, 0, 2797}}) {
    ASSERT_TRUE(view->OnCmdMsg(c.command, nullptr));
    EXPECT_EQ(doc.m_nCurrentPage, c.page);
    // Only the command just sent may be checked; the other two must have lost their mark.
    for (unsigned id : {42038u, 42039u, 42040u}) EXPECT_EQ(checked(*view, id), id == c.command) << id;
    EXPECT_EQ(view->RecalcScrollSizes().right, c.sheetWidth);
  }
}

// Checks the conversion between page units of 0.1 mm and pixels in both directions, with the
// rulers' 20 pixels as origin, and then the scroll sizes that result from it.
TEST_F(JewelViewTest, MappingAtNinetySixDotsPerInchBothWays) {
  struct Case {
    const char* name;
    JewelMapping m;
    Point logical;
    Point device;
  };
  // At 100 %, 1000 units are 377 pixels, so (1000, 2000) becomes 377 + 20 and 754 + 20. At 75 %
  // the same 377 pixels cover 1333 units: 2440 * 377 / 1333 is 690, plus 20 gives 710.
  const Case cases[] = {
      {"100%", JewelMapping::Screen(96, 96, 1.0, 20, 20), {1000, 2000}, {397, 774}},
      {"75%", JewelMapping::Screen(96, 96, 4.0 / 3.0, 20, 20), {2440, 1209}, {710, 362}},
      {"200%", JewelMapping::Screen(96, 96, 0.5, 20, 20), {500, 1000}, {397, 774}},
      {"true size", JewelMapping::TrueSize(96, 96), {10000, 2540}, {3779, 960}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.m.LogicalToDevice(c.logical), c.device) << c.name;
    EXPECT_EQ(c.m.DeviceToLogical(c.device), c.logical) << c.name;
  }
  // Zoom changes only the window extent, 1000 * 4 / 3 cut to 1333. The viewport extent stays at
  // the pixels of 100 mm, 377.95 cut to 377.
  EXPECT_EQ(JewelMapping::Screen(96, 96, 4.0 / 3.0, 0, 0).windowExtX, 1333);
  EXPECT_EQ(JewelMapping::Screen(96, 96, 4.0 / 3.0, 0, 0).viewportExtX, 377);

  // Scroll sizes: the sheet in pixels at the zoom plus the rulers.
  ASSERT_EQ(view->canvas()->logicalDpiX(), 96);
  view->RecalcScrollSizes();
  // The front sheet is 2797 units wide: 2797 * 96 / 254 * 0.75 is 792.8, cut to 792, plus 20 for
  // the ruler. The disc sheet has the two sides swapped.
  EXPECT_EQ(view->scrollSize(), (Size{792 + 20, 612 + 20}));
  view->OnPageDiscPrinter();
  EXPECT_EQ(view->scrollSize(), (Size{612 + 20, 792 + 20}));
  // A page command has just updated the sizes by itself; after SetZoomPercent the test asks for it
  // explicitly. At 100 % the width is 2160 * 96 / 254, 816 after cutting.
  view->SetZoomPercent(100);
  view->RecalcScrollSizes();
  EXPECT_EQ(view->scrollSize(), (Size{816 + 20, 1057 + 20}));
}

TEST_F(JewelViewTest, ScrollingMovesThePageUnderRulersThatStayAndThePointerReadsInTheUnit) {
  // The sheet's corner lies just past the 20-pixel rulers, so this point reads as zero.
  EXPECT_EQ(view->positionText({20, 20}), "Position:(0.00, 0.00)");
  EXPECT_EQ(view->positionText({20 + 377, 20}), "Position:(13.33, 0.00)");  // 1333 units at 75 %
  // In inches the same 377 pixels read 1333 / 254 = 5.248, shown as 5.25.
  view->SetUnits(0);
  EXPECT_EQ(view->positionText({20, 20 + 377}), "Position:(0.00, 5.25)");

  // The zoom is raised so that the horizontal bar has more than the 100 pixels of travel used
  // below.
  view->SetZoomPercent(200);
  view->RecalcScrollSizes();
  QScrollBar* h = view->scrollArea()->horizontalScrollBar();
  ASSERT_GT(h->maximum(), 100);
  const QRect ruler = view->horzRuler()->geometry();
  h->setValue(100);
  EXPECT_EQ(at({0, 0}), QPoint(20 - 100, 20));
  EXPECT_EQ(view->horzRuler()->geometry(), ruler);
  // The scale follows: the first major tick is no longer at the sheet's corner.
  EXPECT_NE(view->horzRuler()->renderScale().pixel(0, 14), view->palette().color(QPalette::Dark).rgb());
}

TEST_F(JewelViewTest, ZoomPercentIsTruncatedFromTheScale) {
  // SetZoomPercent returns the percentage that was in force before the call.
  EXPECT_EQ(view->SetZoomPercent(33), 75);
  EXPECT_EQ(view->GetZoomPercent(), 33);
  EXPECT_EQ(view->SetZoomPercent(11), 33);
  // The percentage is worked out again from the stored scale and cut, so 11 can come back as 10.
  EXPECT_EQ(view->GetZoomPercent(), 10);
}

TEST_F(JewelViewTest, UnitsFactorsNamesAndRange) {
  // Page units of 0.1 mm per unit, cut to whole numbers: a pica is 254 / 6 = 42.3 and becomes 42,
  // a point is 254 / 72 = 3.5 and becomes 3.
  const int factors[] = {254, 100, 42, 10, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(UnitFactor(i), factors[i]) << i;
  // The free function treats an unknown unit as centimetres, while SetUnits below refuses one with
  // an error.
  EXPECT_EQ(UnitFactor(7), 100);
  EXPECT_EQ(UnitFactor(-1), 100);
  struct Names {
    int unit;
    const char *shortName, *plural, *singular;
  };
  for (const Names& n : {Names{0, "inch", "inches", "Inch"}, Names{1, "cm", "centimeters", "Centimeter"},
                         Names{2, "pica", "picas", "Pica"}, Names{3, "mm", "millimeters", "Millimeter"},
                         Names{4, "point", "points", "Point"}, Names{9, "cm", "centimeters", "Centimeter"}}) {
    EXPECT_EQ(GetUnitName(n.unit, true, true), n.shortName);  // short wins
    EXPECT_EQ(GetUnitName(n.unit, false, true), n.plural);
    EXPECT_EQ(GetUnitName(n.unit, false, false), n.singular);
  }
  view->SetUnits(3);
  EXPECT_EQ(view->GetUnitFactor(), 10);
  try {
    view->SetUnits(5);
    ADD_FAILURE() << "no error";
  } catch (const platform::automation::AutomationException& e) {
    EXPECT_EQ(e.code(), 11018);
  }
  // The refused call must leave the millimetres set before it.
  EXPECT_EQ(view->m_nUnits, 3);
}

// Values are entered straight into the open dialog. A refused one shows a message and keeps the
// dialog open, and a valid one is then accepted in the same run.
TEST_F(JewelViewTest, ZoomDialogRefusesValuesOutsideItsRangeAndStaysOpen) {
  int refusedOpen = 0;
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = static_cast<CJewelZoomDialog&>(d);
    EXPECT_TRUE(dlg.radio(CJewelZoomDialog::k75)->isChecked());
    // The nearest values outside the allowed range of 24 to 1600.
    for (const char* bad : {"23", "1601"}) {
      dlg.customEdit()->setText(QString::fromLatin1(bad));
      dlg.OnOK();
      // A result of 0 means that OnOK has not ended the dialog.
      if (dlg.result() == 0) ++refusedOpen;
    }
    dlg.customEdit()->setText(QStringLiteral("150"));
    dlg.OnOK();
    return ui::IDCANCEL;  // what ending the dialog answered wins
  });
  view->OnCmdMsg(42025, nullptr);
  // The runner captures locals of this test by reference, so it must not stay installed after the
  // test returns.
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(refusedOpen, 2);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Please enter an integer between 24 and 1600.");
  EXPECT_EQ(view->GetZoomPercent(), 150);
  EXPECT_EQ(paneText(*view, 57874), "Zoom: 150%");
}

TEST_F(JewelViewTest, WholePageOnASmallWindowIsAtLeastTheLowestZoom) {
  // So small that fitting the whole page would need less than 24 %. The events are processed so
  // that the new size is in effect before the dialog works out its value.
  view->resize(60, 50);
  QApplication::processEvents();
  ui::CDialog::setModalRunner([&](ui::CDialog& d) {
    auto& dlg = static_cast<CJewelZoomDialog&>(d);
    EXPECT_LT(dlg.wholePage(), 24);
    dlg.radio(CJewelZoomDialog::kWholePage)->click();
    // The computed value is raised to the lowest allowed one as soon as the choice is clicked, so
    // OK does not refuse it.
    EXPECT_EQ(dlg.customEdit()->text(), "24");
    dlg.OnOK();
    return ui::IDOK;
  });
  view->OnPageZoom();
  ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(view->GetZoomPercent(), 24);
}

// Goes through the hints one after another on the same document, so each step starts from what the
// one before left behind.
TEST_F(JewelViewTest, UpdateHints) {
  owner.artist = "Artist";
  owner.title = "Title";
  owner.files = 3;
  owner.sizeBytes = 10 * 2048;
  view->OnUpdate(nullptr, kHintDiscInfo, nullptr);
  // Counts across all three pages, so a leftover on a page that is not shown is found too.
  auto count = [&](int kind) {
    int n = 0;
    for (auto* list : {&doc.m_frontList, &doc.m_backList, &doc.m_discList})
      for (auto& o : *list)
        if (auto* d = dynamic_cast<CJewelDiscInfo*>(o.get()); d && d->m_nKind == kind) ++n;
    return n;
  };
  // Looks only at the front page and returns the first object of the kind.
  auto textOf = [&](int kind) {
    for (auto& o : doc.m_frontList)
      if (auto* d = dynamic_cast<CJewelDiscInfo*>(o.get()); d && d->m_nKind == kind) return d->m_text;
    return std::string("<none>");
  };
  EXPECT_EQ(textOf(5), "Total files: 3");
  // 10 * 2048 bytes are 20480, which is 20 KB at 1024 bytes each.
  EXPECT_EQ(textOf(6), "File size: 20KB");

  // 8: new texts; a count of 0 removes kinds 5 and 6 and their creation flags.
  owner.title = "Other";
  owner.files = 0;
  owner.sizeBytes = 0;
  view->OnUpdate(nullptr, kHintDiscInfo, nullptr);
  EXPECT_EQ(textOf(1), "Other");
  EXPECT_EQ(count(5), 0);
  EXPECT_EQ(count(6), 0);
  EXPECT_EQ(doc.m_bCreated[CJewelDoc::kTotalFiles], 0);
  EXPECT_EQ(doc.m_bCreated[CJewelDoc::kFileSize], 0);

  // 1: the page counts are remembered, an emptied list as 0.
  view->m_nBackCount = 99;
  view->OnUpdate(nullptr, kHintLayoutChanged, nullptr);
  EXPECT_EQ(view->m_nFrontCount, int(doc.m_frontList.size()));
  // The 99 set above is deliberately wrong, so the right number proves that the hint counted
  // again.
  EXPECT_EQ(view->m_nBackCount, int(doc.m_backList.size()));
  EXPECT_TRUE(view->m_bLayoutChanged);
  doc.m_frontList.clear();
  view->OnUpdate(nullptr, kHintLayoutChanged, nullptr);
  EXPECT_EQ(view->m_nFrontCount, 0);

  // 256: overflow of the track lists.
  doc.m_nCurrentPage = CJewelDoc::kFront;
  auto line = std::make_unique<CJewelTrackLine>();
  line->m_rect = {100, 1200, 500, 1400};  // below the inside jacket's bottom (1309)
  doc.AddFrontObject(std::move(line));
  // The line ends at 1400, beyond 1309, so the front overflows while the back does not.
  view->OnUpdate(nullptr, kHintOverflow, nullptr);
  EXPECT_TRUE(view->m_bFrontOverflow);
  EXPECT_FALSE(view->m_bBackOverflow);
  EXPECT_FALSE(view->m_bLayoutChanged);  // an overflowing shown page drops the question

  // 4: a blank insert keeps only the disc colour.
  doc.m_crInsideJacket = doc.m_crFrontCover = doc.m_crBackCover = doc.m_crDiscPrinter = 0x123456;
  view->OnUpdate(nullptr, kHintBlankInsert, nullptr);
  EXPECT_TRUE(doc.m_frontList.empty() && doc.m_backList.empty() && doc.m_discList.empty());
  // A value-initialised array is all zeros: no object is marked as created any more.
  EXPECT_EQ(doc.m_bCreated, (std::array<int, CJewelDoc::kCreatedCount>{}));
  EXPECT_EQ(doc.m_crInsideJacket, 0xFFFFFFu);
  EXPECT_EQ(doc.m_crFrontCover, 0xFFFFFFu);
  EXPECT_EQ(doc.m_crBackCover, 0xFFFFFFu);
  EXPECT_EQ(doc.m_crDiscPrinter, 0x123456u);
}

// A loaded or new layout deletes the objects without asking the view: the next update drops them
// from the selection before anything draws their handles.
TEST_F(JewelViewTest, ObjectsTheDocumentDeletedLeaveTheSelection) {
  view->Select(addText("Gone", {200, 200, 800, 300}));
  CJewelTextObject* kept = addText("Kept", {200, 400, 800, 500});
  view->Select(kept);
  // Erasing destroys the first text while the view still holds its pointer. OnUpdate has to run
  // before anything paints or reads the selection.
  doc.m_frontList.erase(doc.m_frontList.begin());
  view->OnUpdate(nullptr, 0, nullptr);
  EXPECT_EQ(view->selection(), std::vector<CJewelObject*>{kept});
  EXPECT_EQ(view->GetSelectionRect(), (Rect{200, 400, 800, 500}));
  view->grab();  // paints the handles of what is left
}

TEST_F(JewelViewTest, EmptyPageShowsTheCueCardUnlessSwitchedOff) {
  ASSERT_NE(view->cueCard(), nullptr);
  EXPECT_TRUE(view->cueCard()->text().startsWith("This view is used to create and print inserts"));
  addText("Hello", {200, 200, 800, 300});
  // The card goes away at the next update once the page has an object.
  view->OnUpdate(nullptr, kHintRepaint, nullptr);
  EXPECT_EQ(view->cueCard(), nullptr);

  profile.writeInt("Settings", "bCueCards", 0);
  // The back page is empty and would show the card, so its absence here comes from the setting.
  view->OnPageJewelBack();
  EXPECT_EQ(view->cueCard(), nullptr);
  profile.writeInt("Settings", "bCueCards", 1);
  // The setting is read again on an update, so switching it back on needs this hint to take
  // effect.
  view->OnUpdate(nullptr, kHintRepaint, nullptr);
  EXPECT_NE(view->cueCard(), nullptr);
}

TEST_F(JewelViewTest, GridOffClearsSnappingAndRulerCommandHidesBoth) {
  view->OnCmdMsg(42030, nullptr);
  view->OnCmdMsg(42029, nullptr);
  EXPECT_TRUE(view->m_bGrid && view->m_bSnapToGrid);
  // The first call switches the grid off and snapping with it; the second brings back only the
  // grid.
  view->OnCmdMsg(42027, nullptr);
  view->OnCmdMsg(42027, nullptr);
  EXPECT_TRUE(view->m_bGrid);
  EXPECT_FALSE(view->m_bSnapToGrid);

  // Taken while the rulers are visible, to measure how far the page moves when they go.
  const QPoint before = at(doc.m_ptFrontOrigin);
  view->OnCmdMsg(42049, nullptr);
  EXPECT_FALSE(checked(*view, 42049));
  EXPECT_TRUE(view->horzRuler()->isHidden() && view->vertRuler()->isHidden() && view->cornerBox()->isHidden());
  EXPECT_EQ(at({0, 0}), QPoint(0, 0));
  // Without the rulers the page starts at the canvas corner, 20 pixels further left and up.
  EXPECT_EQ(at(doc.m_ptFrontOrigin), before - QPoint(20, 20));
  view->OnCmdMsg(42049, nullptr);
  EXPECT_TRUE(checked(*view, 42049));
  EXPECT_FALSE(view->cornerBox()->isHidden());
}

}  // namespace
}  // namespace discforge::jewel::testing
