// The jewel view's editing commands: enable and check rules, stacking order, alignment,
// justification, track-line columns and the selection commands.
#include <gtest/gtest.h>

#include "apps/discforge/jewelcase/view/tests/view_fixture.h"

namespace discforge::jewel::testing {
namespace {

struct CmdState {
  bool enabled, checked;
  bool operator==(const CmdState&) const = default;
};

// Passing a CCmdUI asks for the command's state. The tests below pass nullptr instead to carry the
// command out.
CmdState state(CJewelView& v, unsigned id) {
  ui::CCmdUI cmd(id);
  v.OnCmdMsg(id, &cmd);
  return {cmd.enabled(), cmd.checked()};
}

class JewelCommandsTest : public ViewFixture {
 protected:
  // An item of another class would show up as null rather than be left out, so an unexpected one
  // fails the comparison.
  std::vector<CJewelObject*> order() {
    std::vector<CJewelObject*> out;
    for (auto& item : *doc.GetCurrentPageList()) out.push_back(dynamic_cast<CJewelObject*>(item.get()));
    return out;
  }
  // The line starts with an escapement of 900, a quarter turn, so the column test can see that the
  // layout sets it back to 0.
  CJewelTrackLine* addLine(int number, int area) {
    auto line = std::make_unique<CJewelTrackLine>();
    line->m_nNumber = number;
    line->m_nArea = area;
    line->m_title = "Track " + std::to_string(number);
    line->m_attr.m_lf.lfHeight = 50;
    line->m_attr.m_lf.lfEscapement = 900;
    line->m_attr.m_lf.setFaceName("Arial");
    return static_cast<CJewelTrackLine*>(doc.AddObjectToCurrentPage(std::move(line)));
  }
};

TEST_F(JewelCommandsTest, EnableAndCheckStatesFollowTheSelectionAndThePage) {
  // Each row gives one command's expected state in four situations: nothing selected, one object,
  // two objects, and the disc page.
  struct Row {
    unsigned id;
    CmdState empty, one, two, disc;
  };
  const CmdState off{false, false}, on{true, false}, onChecked{true, true};
  const Row rows[] = {
      {42010, off, on, off, off},
      {42011, off, on, off, off},
      {42012, off, on, off, off},
      {42014, off, on, off, off},
      {42017, off, on, on, off},
      {42018, off, on, on, off},
      {42019, off, on, on, off},
      {42022, off, off, on, off},
      {42015, off, on, on, off},
      {42020, off, on, on, off},
      {42021, off, on, on, off},
      {42033, off, on, on, off},
      {42034, off, on, on, off},
      {42005, onChecked, onChecked, onChecked, off},
      {42006, on, on, on, off},
      {42031, onChecked, onChecked, onChecked, onChecked},
      {42016, on, on, on, on},
      {42028, on, on, on, on},
      {42007, onChecked, onChecked, onChecked, onChecked},
      {42008, onChecked, onChecked, onChecked, onChecked},
  };
  // pick chooses the column to compare. The stages build on one another: the second Select adds b
  // to the selection that already holds a.
  auto check = [&](const char* name, auto pick) {
    for (const Row& r : rows) EXPECT_EQ(state(*view, r.id), pick(r)) << name << " " << r.id;
  };
  check("empty page", [](const Row& r) { return r.empty; });
  CJewelObject* a = addText("A", {300, 300, 700, 500});
  CJewelObject* b = addText("B", {900, 300, 1300, 600});
  view->Select(a);
  check("one selected", [](const Row& r) { return r.one; });
  view->Select(b);
  check("two selected", [](const Row& r) { return r.two; });
  view->OnPageDiscPrinter();
  check("disc page", [](const Row& r) { return r.disc; });
}

TEST_F(JewelCommandsTest, OrderCommandsMoveTheFirstSelectedObjectWithinItsPageOnly) {
  CJewelObject* a = addText("A", {100, 100, 200, 200});
  CJewelObject* b = addText("B", {100, 100, 200, 200});
  CJewelObject* c = addText("C", {100, 100, 200, 200});
  using V = std::vector<CJewelObject*>;
  struct Case {
    CJewelObject* obj;
    unsigned command;
    V after;
  };
  // The cases run in sequence, each starting from the order the one before it left, beginning with
  // a, b, c. 42010 moves to the end and 42011 to the start; 42012 goes one place later and 42014
  // one earlier. A move that is already at its limit must change nothing, as when a is sent to the
  // end twice.
  const Case cases[] = {
      {a, 42010, {b, c, a}}, {a, 42010, {b, c, a}}, {c, 42011, {c, b, a}}, {c, 42011, {c, b, a}},
      {c, 42012, {b, c, a}}, {a, 42012, {b, c, a}}, {a, 42014, {b, a, c}}, {b, 42014, {b, a, c}},
  };
  for (const Case& k : cases) {
    view->Deselect(nullptr);
    view->Select(k.obj);
    ASSERT_TRUE(view->OnCmdMsg(k.command, nullptr));
    EXPECT_EQ(order(), k.after) << k.command;
  }
  // The selection kept while the page changed does not reach into the page shown.
  view->Deselect(nullptr);
  view->Select(a);
  // The page is switched on the document directly, not through the view, so a stays selected
  // although it is not on the page shown. Reordering must then neither bring it into the back
  // page's list nor disturb the front one.
  doc.m_nCurrentPage = CJewelDoc::kBack;
  CJewelObject* back = addText("back", {100, 100, 200, 200});
  view->Reorder(42011);
  EXPECT_EQ(order(), V{back});
  doc.m_nCurrentPage = CJewelDoc::kFront;
  EXPECT_EQ(order(), (V{b, a, c}));
}

TEST_F(JewelCommandsTest, AlignLeftThenTopAndTheJustifyTable) {
  CJewelObject* a = addText("A", {300, 310, 700, 500});
  CJewelObject* b = addText("B", {900, 200, 1300, 600});
  // Passing nullptr selects both objects. They end at the smaller left, 300, and the smaller top,
  // 200, with their sizes kept: a is 190 high and so runs from 200 to 390.
  view->Select(nullptr);
  view->AlignSelection(3);
  view->AlignSelection(0);
  EXPECT_EQ(a->m_rect, (Rect{300, 200, 700, 390}));
  EXPECT_EQ(b->m_rect, (Rect{300, 200, 700, 600}));
  // Both already share their left and top edges, and a must stay exactly where it is.
  view->AlignSelection(6);
  EXPECT_EQ(a->m_rect, (Rect{300, 200, 700, 390}));

  const Rect jacket = doc.GetInsideJacketRect(), panel = doc.GetFrontRightPanelRect();
  const Rect back = doc.GetBackRect(), leftSpine = doc.GetLeftSpineRect(), rightSpine = doc.GetRightSpineRect();
  // The area is stored on the object and decides which rectangle it is justified against, so each
  // case names its page and area explicitly.
  struct Case {
    const char* name;
    int page;
    int area;
    Rect start;
    unsigned command;
    Rect after;
  };
  // Expected values keep the object's size. On the back, left and right leave an inset of 60, so
  // an object 200 wide runs from back.left + 60 to back.left + 260, while centring ignores the
  // inset. On the spines, left and right act along the height: left means the top and right the
  // bottom.
  const Case cases[] = {
      {"front left panel, left",
       CJewelDoc::kFront,
       kAreaFrontLeft,
       {300, 300, 500, 400},
       42017,
       {jacket.left, 300, jacket.left + 200, 400}},
      {"front right panel, right",
       CJewelDoc::kFront,
       kAreaFrontRight,
       {1500, 300, 1700, 400},
       42019,
       {panel.right - 200, 300, panel.right, 400}},
      {"front right panel, centre",
       CJewelDoc::kFront,
       kAreaFrontRight,
       {1500, 300, 1700, 400},
       42018,
       {panel.left + (panel.width() - 200) / 2, 300, panel.left + (panel.width() - 200) / 2 + 200, 400}},
      {"back, left with the inset",
       CJewelDoc::kBack,
       kAreaBack,
       {400, 400, 600, 500},
       42017,
       {back.left + 60, 400, back.left + 260, 500}},
      {"back, right with the inset",
       CJewelDoc::kBack,
       kAreaBack,
       {400, 400, 600, 500},
       42019,
       {back.right - 260, 400, back.right - 60, 500}},
      {"back, centre without it",
       CJewelDoc::kBack,
       kAreaBack,
       {400, 400, 600, 500},
       42018,
       {back.left + (back.width() - 200) / 2, 400, back.left + (back.width() - 200) / 2 + 200, 500}},
      {"left spine, left is the top",
       CJewelDoc::kBack,
       kAreaLeftSpine,
       {110, 500, 150, 900},
       42017,
       {110, leftSpine.top, 150, leftSpine.top + 400}},
      {"right spine, right is the bottom",
       CJewelDoc::kBack,
       kAreaRightSpine,
       {1550, 500, 1590, 900},
       42019,
       {1550, rightSpine.bottom - 400, 1590, rightSpine.bottom}},
      {"disc, right",
       CJewelDoc::kDisc,
       kAreaDisc,
       {400, 400, 600, 500},
       42019,
       {doc.GetDiscRect().right - 200, 400, doc.GetDiscRect().right, 500}},
  };
  for (const Case& c : cases) {
    // The page is changed through the view's own commands here, unlike in the reorder test, so
    // view and document switch together.
    c.page == CJewelDoc::kFront  ? view->OnPageJewelFront()
    : c.page == CJewelDoc::kBack ? view->OnPageJewelBack()
                                 : view->OnPageDiscPrinter();
    CJewelObject* o = addText("j", c.start);
    o->m_nArea = c.area;
    view->Select(o);
    ASSERT_TRUE(view->OnCmdMsg(c.command, nullptr));
    EXPECT_EQ(o->m_rect, c.after) << c.name;
    // Justifying the selected object must leave the document's own three justify flags clear.
    EXPECT_FALSE(doc.m_bJustifyLeft || doc.m_bJustifyCenter || doc.m_bJustifyRight);
  }
}

TEST_F(JewelCommandsTest, TwoColumnsOfFiveTracksAndOneColumnBackAgain) {
  // The owner needs as many tracks as there are lines, which are numbered 1 to 5.
  owner.tracks.resize(5);
  std::vector<CJewelTrackLine*> lines;
  for (int k = 1; k <= 5; ++k) lines.push_back(addLine(k, kAreaFrontLeft));
  const Rect a = doc.GetInsideJacketRect();
  ASSERT_TRUE(view->OnCmdMsg(42006, nullptr));
  EXPECT_EQ(doc.m_bFrontOneColumn, 0);
  // The row height depends on the font, so it is read from the first line and expected of the
  // others. Zero would make the position checks below meaningless.
  const std::int32_t row = lines[0]->m_rect.height();
  ASSERT_GT(row, 0);
  for (int k = 1; k <= 5; ++k) {
    const Rect& r = lines[k - 1]->m_rect;
    SCOPED_TRACE(k);
    EXPECT_EQ(lines[k - 1]->m_attr.m_lf.lfEscapement, 0);
    EXPECT_EQ(r.top, a.top + 400 + (k <= 3 ? k - 1 : k - 4) * row);
    if (k <= 3)
      EXPECT_EQ(r.left, a.left);
    else
      EXPECT_EQ(r.right, a.right);
    // A left line must end before the middle of the area, and a right line must start beyond the
    // area's left edge.
    EXPECT_LT(k <= 3 ? r.right : a.left, k <= 3 ? a.left + a.width() / 2 : r.left);
  }
  ASSERT_TRUE(view->OnCmdMsg(42005, nullptr));
  // In one column the fifth line lies four rows below the first, with 100 units free on either
  // side.
  EXPECT_EQ(lines[4]->m_rect, (Rect{a.left + 100, a.top + 400 + 4 * row, a.right - 100, a.top + 400 + 5 * row}));

  // The selection commands pick by class.
  CJewelObject* text = addText("free", {100, 100, 200, 200});
  // 42021 must pick the five track lines without the free text, 42034 must empty the selection,
  // and 42020 must reach the text.
  ASSERT_TRUE(view->OnCmdMsg(42021, nullptr));
  EXPECT_EQ(view->selection().size(), 5u);
  ASSERT_TRUE(view->OnCmdMsg(42034, nullptr));
  EXPECT_TRUE(view->selection().empty());
  ASSERT_TRUE(view->OnCmdMsg(42020, nullptr));
  EXPECT_EQ(view->selection().back(), text);
}

}  // namespace
}  // namespace discforge::jewel::testing
