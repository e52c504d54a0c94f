// The thumbnail list's model without a window: layout, clicks, every navigation key with and
// without Shift, the picture cache, drop geometry and the range that follows the mouse.
#include "ui/imglist/img_list_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imglist {
namespace {

struct FakeHost : ImgListHost {
  std::vector<Rect> invalidated;
  int invalidatedAll = 0;
  std::vector<int> selected;
  int extent = 0;
  void invalidate(const Rect& r) override { invalidated.push_back(r); }
  void invalidateAll() override { ++invalidatedAll; }
  void scrolled() override {}
  void itemSelected(int item) override { selected.push_back(item); }
  bool itemMarked(int, int) override { return false; }
  int extentWidth() override { return extent; }
};

// 20 items of 60 pixels in a 300 x 200 client with the vertical bar shown: 4 columns, spacing 12,
// rows of 64 pixels, 5 rows, 4 partly visible rows, scrolling 0 .. 120.
struct Grid {
  FakeHost host;
  ImgListModel model{host, Variant::Video};
  explicit Grid(bool focused = true, int count = 20, Size client = {300, 200}) {
    model.setClientSize(client);
    model.setVerticalBar(true, 16);
    model.setFocus(focused);
    model.setList(count, 60, 0);
  }
  // A selection made by clicks (the anchor at `anchor`, else at first) and a scroll position.
  void start(int first, int last, int scrollY, int anchor = 0) {
    if (!anchor) anchor = first;
    Rect a = model.cellRect(anchor);
    model.selectAt(false, a.left + 1, a.top + 1);
    int other = anchor == first ? last : first;
    if (other != anchor) {
      Rect o = model.cellRect(other);
      model.selectAt(true, o.left + 1, o.top + 1);
    }
    model.scrollTo({0, scrollY});
    host.selected.clear();
    host.invalidatedAll = 0;
  }
};

TEST(ImgListModel, LayoutFollowsTheClientWidth) {
  struct Case {
    int width;
    bool barShown;
    int columns, spacing;
  } cases[] = {
      {300, true, 4, 12}, {260, true, 4, 4},  {260, false, 3, 20},  // room kept for a bar that is not shown yet
      {61, true, 1, 0},   {40, true, 1, -10},  // below one cell: one column, the cell starts at a negative spacing
  };
  for (const Case& c : cases) {
    FakeHost host;
    ImgListModel m(host, Variant::Video);
    m.setClientSize({c.width, 200});
    m.setVerticalBar(c.barShown, 16);
    ASSERT_TRUE(m.setList(20, 60, 0));
    EXPECT_EQ(m.columns(), c.columns) << c.width;
    EXPECT_EQ(m.spacing(), c.spacing) << c.width;
    EXPECT_EQ(m.cellRect(1).left, c.spacing) << c.width;
    EXPECT_EQ(m.rowHeight(), 64);
    EXPECT_EQ(m.rows(), (20 + c.columns - 1) / c.columns);
    EXPECT_EQ(m.totalSize().cy, m.rows() * 64);
    EXPECT_EQ(m.visibleRows(), 4);
    EXPECT_EQ(m.cacheLimit(), 6 * c.columns);
  }
  FakeHost host;
  ImgListModel m(host, Variant::Video);
  EXPECT_FALSE(m.setList(0, 60, 0));
  EXPECT_FALSE(m.setList(5, 0, 0));
  EXPECT_EQ(m.imageSize(), 0);
  EXPECT_FALSE(m.selectAt(false, 20, 20));
  EXPECT_FALSE(m.keyDown(Key::Down, false, false));
}

TEST(ImgListModel, DetailRowsKeepOneColumnAndTakeTheExtentWidth) {
  for (Variant v : {Variant::Video, Variant::Photo}) {
    FakeHost host;
    host.extent = 900;
    ImgListModel m(host, v);
    m.setClientSize({300, 200});
    m.setVerticalBar(true, 16);
    ASSERT_TRUE(m.setList(10, 40, ILS_DETAILROWS | ILS_NOCACHE));
    EXPECT_EQ(m.columns(), 1);
    EXPECT_EQ(m.spacing(), 4);
    EXPECT_EQ(m.totalSize(), (Size{900, 440}));
    EXPECT_EQ(m.lineSize(), (Size{200, 44}));
    EXPECT_EQ(m.cacheLimit(), 0);
    // A click right of the picture, in the detail text, still picks the row.
    m.setFocus(true);
    EXPECT_TRUE(m.selectAt(false, 44 + 2 * 44 - 4, 50));
    EXPECT_EQ(m.first(), 2);
  }
}

TEST(ImgListModel, ClicksInTheGapsSelectNothing) {
  struct Case {
    int x, y, item;  // item 0: a miss
  } cases[] = {
      {11, 10, 0},                                      // left of the first column
      {12, 10, 1},         {72, 10, 1},                 // the cell's last column
      {73, 10, 0},                                      // between two cells
      {84, 10, 2},         {12, 60, 1},  {12, 61, 0},   // the gap under a row
      {12, 64, 5},         {288, 10, 4}, {289, 10, 0},  // right of the last column
      {12, 5 * 64 + 5, 0},                              // below the last row
  };
  for (const Case& c : cases) {
    Grid g;
    g.start(7, 7, 0);
    EXPECT_EQ(g.model.selectAt(false, c.x, c.y), c.item != 0) << c.x << "," << c.y;
    EXPECT_EQ(g.model.first(), c.item ? c.item : 7) << c.x << "," << c.y;
    EXPECT_EQ(g.model.last(), c.item ? c.item : 7);
    if (c.item && c.item != 7)
      EXPECT_EQ(g.host.selected, std::vector<int>{c.item});
    else
      EXPECT_TRUE(g.host.selected.empty());
  }
  // Shift stretches from the anchor and leaves it; a click on the single selection reports nothing.
  Grid g;
  g.start(6, 6, 0);
  EXPECT_TRUE(g.model.selectAt(true, 12 + 1, 64 * 2 + 1));  // item 9
  EXPECT_EQ(g.model.first(), 6);
  EXPECT_EQ(g.model.last(), 9);
  EXPECT_TRUE(g.model.selectAt(true, 12 + 1, 1));  // item 1
  EXPECT_EQ(g.model.first(), 1);
  EXPECT_EQ(g.model.last(), 6);
  EXPECT_EQ(g.model.anchor(), 6);
  EXPECT_TRUE(g.host.selected.empty());
}

struct KeyCase {
  const char* name;
  int first, last, anchor, scrollY;
  Key key;
  bool shift;
  int wantFirst, wantLast, wantScrollY;
  int reported;  // OnItemSelected's item, -1 for none
};

TEST(ImgListModel, NavigationKeys) {
  const KeyCase cases[] = {
      {"PageUp at 1 unscrolled", 1, 1, 1, 0, Key::PageUp, false, 1, 1, 0, -1},
      {"PageUp inside the view", 6, 6, 6, 0, Key::PageUp, false, 1, 1, 0, 1},
      {"PageUp to the top row", 13, 13, 13, 120, Key::PageUp, false, 5, 5, 64, 5},
      {"PageUp from the top row", 5, 5, 5, 64, Key::PageUp, false, 1, 1, 0, 1},
      {"PageDown to the bottom row", 1, 1, 1, 0, Key::PageDown, false, 16, 16, 55, 16},
      {"PageDown from the bottom row", 16, 16, 16, 55, Key::PageDown, false, 20, 20, 119, 20},
      {"PageDown on the last item", 20, 20, 20, 120, Key::PageDown, false, 20, 20, 120, -1},
      {"End", 1, 1, 1, 0, Key::End, false, 20, 20, 120, 20},
      {"End at the end", 20, 20, 20, 120, Key::End, false, 20, 20, 120, -1},
      {"Home", 20, 20, 20, 120, Key::Home, false, 1, 1, 0, 1},
      {"Home at home", 1, 1, 1, 0, Key::Home, false, 1, 1, 0, -1},
      {"Left at 1", 1, 1, 1, 0, Key::Left, false, 1, 1, 0, -1},
      {"Left", 6, 6, 6, 0, Key::Left, false, 5, 5, 0, 5},
      {"Left collapses a range", 1, 3, 1, 0, Key::Left, false, 1, 1, 0, -1},
      {"Up in the first row", 3, 3, 3, 0, Key::Up, false, 3, 3, 0, -1},
      {"Up in the first row scrolled", 3, 3, 3, 120, Key::Up, false, 3, 3, 0, -1},
      {"Up scrolls to the top", 9, 9, 9, 120, Key::Up, false, 5, 5, 64, 5},
      {"Right at count", 20, 20, 20, 120, Key::Right, false, 20, 20, 120, -1},
      {"Right scrolls to the bottom", 16, 16, 16, 0, Key::Right, false, 17, 17, 119, 17},
      {"Down past count", 17, 17, 17, 120, Key::Down, false, 17, 17, 120, -1},
      {"Down", 14, 14, 14, 0, Key::Down, false, 18, 18, 119, 18},
      {"Down collapses a range", 17, 18, 17, 120, Key::Down, false, 17, 17, 120, -1},

      {"Shift Right grows down", 5, 5, 5, 0, Key::Right, true, 5, 6, 0, -1},
      {"Shift Left grows up", 5, 5, 5, 0, Key::Left, true, 4, 5, 0, -1},
      {"Shift Down grows down", 5, 5, 5, 0, Key::Down, true, 5, 9, 0, -1},
      {"Shift Up grows up", 5, 5, 5, 0, Key::Up, true, 1, 5, 0, -1},
      {"Shift Up stops at 1", 3, 3, 3, 0, Key::Up, true, 1, 3, 0, -1},
      {"Shift Left at 1", 1, 1, 1, 0, Key::Left, true, 1, 1, 0, -1},
      {"Shift Right at count", 20, 20, 20, 120, Key::Right, true, 20, 20, 120, -1},
      {"Shift Up shrinks to the anchor", 5, 9, 5, 0, Key::Up, true, 5, 5, 0, -1},
      {"Shift Left shrinks the far end", 5, 9, 5, 0, Key::Left, true, 5, 8, 0, -1},
      {"Shift Down shrinks to the anchor", 5, 9, 9, 0, Key::Down, true, 9, 9, 0, -1},
      {"Shift Right shrinks the near end", 5, 9, 9, 0, Key::Right, true, 6, 9, 0, -1},
      {"Shift End", 5, 5, 5, 0, Key::End, true, 5, 20, 120, -1},
      {"Shift Home", 10, 10, 10, 0, Key::Home, true, 1, 10, 0, -1},
      {"Shift PageDown", 1, 1, 1, 0, Key::PageDown, true, 1, 16, 55, -1},
      {"Shift PageUp back", 1, 16, 1, 0, Key::PageUp, true, 1, 4, 0, -1},
      {"Shift PageUp grows up", 6, 6, 6, 0, Key::PageUp, true, 1, 6, 0, -1},
      {"Shift PageDown at the end", 20, 20, 20, 120, Key::PageDown, true, 20, 20, 120, -1},
  };
  for (const KeyCase& c : cases) {
    Grid g;
    g.start(c.first, c.last, c.scrollY, c.anchor);
    ASSERT_EQ(g.model.first(), c.first) << c.name;
    ASSERT_EQ(g.model.last(), c.last) << c.name;
    ASSERT_EQ(g.model.anchor(), c.anchor) << c.name;
    ASSERT_EQ(g.model.scrollPos().y, c.scrollY) << c.name;
    EXPECT_TRUE(g.model.keyDown(c.key, c.shift, false)) << c.name;
    EXPECT_EQ(g.model.first(), c.wantFirst) << c.name;
    EXPECT_EQ(g.model.last(), c.wantLast) << c.name;
    EXPECT_EQ(g.model.scrollPos().y, c.wantScrollY) << c.name;
    EXPECT_EQ(g.host.selected, c.reported < 0 ? std::vector<int>{} : std::vector<int>{c.reported}) << c.name;
    EXPECT_EQ(g.model.anchor(), c.shift ? c.anchor : c.wantFirst) << c.name;
  }
  // No selection, or a drag under way: the key goes on to the default handling.
  Grid unfocused(false);
  EXPECT_FALSE(unfocused.model.keyDown(Key::Down, false, false));
  Grid dragging;
  EXPECT_FALSE(dragging.model.keyDown(Key::Down, false, true));
}

TEST(ImgListModel, HorizontalKeysScrollWideDetailRows) {
  FakeHost host;
  host.extent = 900;
  ImgListModel m(host, Variant::Video);
  m.setClientSize({300, 200});
  m.setFocus(true);
  m.setList(10, 40, ILS_DETAILROWS);
  EXPECT_TRUE(m.keyDown(Key::Right, false, false));
  EXPECT_EQ(m.scrollPos().x, 200);
  EXPECT_EQ(m.first(), 1);
  EXPECT_TRUE(m.keyDown(Key::Left, false, false));
  EXPECT_EQ(m.scrollPos().x, 0);
}

TEST(ImgListModel, FocusKeepsTheSelectionAside) {
  Grid g(false);
  EXPECT_EQ(g.model.first(), 0);
  EXPECT_EQ(g.model.keptFirst(), 1);
  g.model.setSelection(4, 0);
  EXPECT_EQ(g.model.first(), 0);
  EXPECT_EQ(g.model.keptFirst(), 4);
  EXPECT_EQ(g.model.keptLast(), 4);
  EXPECT_TRUE(g.host.invalidated.empty());
  g.model.focusIn();
  EXPECT_EQ(g.model.first(), 4);
  EXPECT_EQ(g.host.selected, std::vector<int>{4});
  g.model.setSelection(2, 3);
  g.model.focusOut();
  EXPECT_EQ(g.model.first(), 0);
  EXPECT_EQ(g.model.keptLast(), 3);
  EXPECT_EQ(g.host.selected, (std::vector<int>{4, 0}));
  g.model.focusIn();  // a range is shown but not reported
  EXPECT_EQ(g.model.last(), 3);
  EXPECT_EQ(g.host.selected, (std::vector<int>{4, 0}));
}

// A menu opened by its Alt key: Qt tells the popup as a focus loss, then the menu bar takes the
// focus; closed, it gives the focus back twice alike. The selection comes back as it was, and one
// made in between stays.
TEST(ImgListModel, ASecondFocusChangeTheSameWayKeepsTheSelection) {
  Grid g;
  g.model.setSelection(3, 3);
  g.model.focusOut();
  g.model.focusOut();
  EXPECT_EQ(g.model.keptFirst(), 3);
  g.model.focusIn();
  g.model.focusIn();
  EXPECT_EQ(g.model.first(), 3);
  g.model.setSelection(5, 5);
  g.model.focusIn();
  EXPECT_EQ(g.model.first(), 5);
}

TEST(ImgListModel, InvalidatesOnlyTheCellsInView) {
  Grid g;
  g.host.invalidated.clear();
  g.model.invalidateItems(2, 3, false);  // one row: narrowed to the two cells
  ASSERT_EQ(g.host.invalidated.size(), 1u);
  EXPECT_EQ(g.host.invalidated[0], (Rect{73, 0, 216, 64}));
  g.host.invalidated.clear();
  g.model.invalidateItems(2, 7, false);  // two rows: whole rows
  EXPECT_EQ(g.host.invalidated.at(0), (Rect{0, 0, 300, 128}));
  g.host.invalidated.clear();
  g.model.invalidateItems(0, 3, false);
  g.model.invalidateItems(21, 0, false);
  EXPECT_TRUE(g.host.invalidated.empty());
}

TEST(ImgListModel, PictureCacheFreesTheFarthestLowerSideFirst) {
  struct Case {
    const char* name;
    std::vector<int> cached;
    int item;
    int freed;  // 0: nothing freed
  } cases[] = {
      {"room left", {4, 5}, 6, 0},
      {"farthest below", {4, 5, 6}, 7, 4},
      {"farther above wins", {3, 7, 9}, 5, 9},
      {"equal distance: lower side", {3, 7, 6}, 5, 3},
      {"the last item too", {9, 4, 5}, 6, 9},
  };
  for (const Case& c : cases) {
    ThumbnailCache<std::string> cache;
    cache.resize(9);
    for (int i : c.cached) EXPECT_FALSE(cache.store(i, std::to_string(i), 2)) << c.name;
    auto freed = cache.store(c.item, "new", 2);
    EXPECT_EQ(freed.value_or(0), c.freed) << c.name;
    EXPECT_EQ(cache.cached(), std::min<int>(c.cached.size() + 1, 3)) << c.name;
    EXPECT_EQ(*cache.find(c.item), "new");
    if (c.freed) {
      EXPECT_EQ(cache.find(c.freed), nullptr) << c.name;
    }
  }
  ThumbnailCache<std::string> cache;
  cache.resize(3);
  EXPECT_FALSE(cache.store(4, "out of range", 2));
  EXPECT_EQ(cache.find(4), nullptr);
  cache.store(1, "a", 0);
  cache.clear();
  EXPECT_EQ(cache.cached(), 0);
  EXPECT_EQ(cache.find(1), nullptr);
}

TEST(ImgListModel, DropGeometry) {
  struct Case {
    int columnsWidth, scrollY;
    Point p;
    int item, rows;
  } cases[] = {
      {300, 0, {0, -39}, 0, 0},  // above the list, not scrolled: no scrolling
      {300, 0, {0, -38}, 0, 0},    {300, 0, {100, 30}, 5, 0},  {300, 0, {280, 190}, 16, 0},
      {300, 0, {0, 201}, 20, 1},    // below the client: the last item, scroll one row down
      {300, 60, {0, -100}, 0, -4},  // above a scrolled list: faster the farther above
      {300, 60, {0, -50}, 0, -1},  {300, 60, {0, 250}, 20, 3}, {300, 120, {0, 250}, 20, 0},  // at the end already
      {100, 0, {0, 100}, 2, 0},                                                              // one column
  };
  for (const Case& c : cases) {
    Grid g(true, 20, {c.columnsWidth, 200});
    g.model.scrollTo({0, c.scrollY});
    EXPECT_EQ(g.model.itemAtDropPoint(c.p, {40, 40}), c.item) << c.p.x << "," << c.p.y;
    EXPECT_EQ(g.model.dropScrollRows(c.p, {40, 40}), c.rows) << c.p.x << "," << c.p.y;
  }
  FakeHost host;
  ImgListModel empty(host, Variant::Video);
  EXPECT_EQ(empty.dropScrollRows({0, -100}, {40, 40}), 0);
}

TEST(ImgListModel, ScrollRowsStaysInsideTheExtent) {
  Grid g;
  g.model.scrollRows(-1);
  EXPECT_EQ(g.model.scrollPos().y, 0);
  g.model.scrollRows(1);
  EXPECT_EQ(g.model.scrollPos().y, 64);
  g.model.scrollRows(5);
  EXPECT_EQ(g.model.scrollPos().y, 120);
  g.model.scrollRows(1);
  EXPECT_EQ(g.model.scrollPos().y, 120);
  g.model.scrollRows(-9);
  EXPECT_EQ(g.model.scrollPos().y, 0);
}

TEST(ImgListModel, SelectItemMessage) {
  Grid g;
  g.model.selectItem(21);
  EXPECT_EQ(g.model.first(), 1);
  EXPECT_TRUE(g.host.selected.empty());
  g.model.selectItem(18);  // outside the fully visible rows: scrolled to the top
  EXPECT_EQ(g.model.first(), 18);
  EXPECT_EQ(g.model.scrollPos().y, 120);
  EXPECT_EQ(g.host.selected, std::vector<int>{18});
}

TEST(ImgListModel, KeepScrollClampsToTheNewExtent) {
  Grid g;
  g.model.scrollTo({0, 120});
  g.model.setList(10, 60, ILS_KEEPSCROLL);  // 3 rows: 192 pixels, nothing to scroll
  EXPECT_EQ(g.model.scrollPos().y, 0);
  g.model.setList(40, 60, 0);
  g.model.scrollTo({0, 200});
  g.model.setList(30, 60, ILS_KEEPSCROLL);  // 8 rows, 512 pixels
  EXPECT_EQ(g.model.scrollPos().y, 200);
  g.model.setList(30, 60, 0);
  EXPECT_EQ(g.model.scrollPos().y, 0);
}

TEST(ImgListModel, RangeDragFollowsTheMouse) {
  // Above the first row: the range reaches item 1.
  Grid g;
  g.start(6, 6, 0);
  g.model.rangeDragTick({20, -200}, {20, 10});
  EXPECT_EQ(g.model.first(), 1);
  EXPECT_EQ(g.model.last(), 6);
  // Below the last item: count; then back to the anchor's side shrinks the range.
  g.model.rangeDragTick({20, 400}, {20, 10});
  EXPECT_EQ(g.model.first(), 1);
  EXPECT_EQ(g.model.last(), 20);
  EXPECT_EQ(g.model.scrollPos().y, 120);
  g.model.scrollTo({0, 0});
  // Item 6, the anchor, lies inside the range past first: first moves to it.
  g.model.rangeDragTick({100, 70}, {100, 400});
  EXPECT_EQ(g.model.first(), 6);
  EXPECT_EQ(g.model.last(), 20);
  // The anchor again, now first: last comes back to it.
  g.model.rangeDragTick({100, 70}, {100, 70});
  EXPECT_EQ(g.model.first(), 6);
  EXPECT_EQ(g.model.last(), 6);
  EXPECT_EQ(g.model.anchor(), 6);
  EXPECT_TRUE(g.host.selected.empty());
}

TEST(ImgListModel, DragOffsetKeepsTheCursorOnThePicture) {
  Grid g;
  g.start(6, 6, 0);  // column 1, row 1: cell at (84, 64)
  bool clamped = true;
  // Cursor at the cell's centre, a 50 x 40 bitmap centred in the cell.
  Size o = g.model.dragOffset({114, 94}, {50, 40}, clamped);
  EXPECT_EQ(o, (Size{-25, -20}));
  EXPECT_FALSE(clamped);
  // Cursor left of the bitmap (on its cell's margin): moved so that the cursor is on the image.
  o = g.model.dragOffset({86, 66}, {50, 40}, clamped);
  EXPECT_EQ(o, (Size{0, 0}));
  EXPECT_TRUE(clamped);
  o = g.model.dragOffset({143, 123}, {50, 40}, clamped);
  EXPECT_EQ(o, (Size{-49, -39}));
  EXPECT_TRUE(clamped);
}

TEST(ImgListModel, LabelOffsetsBySize) {
  struct Case {
    int size;
    Point offset;
  } cases[] = {{60, {1, -1}}, {87, {1, -1}}, {88, {2, 1}}, {98, {2, 1}}, {99, {2, 2}}};
  for (const Case& c : cases) {
    FakeHost host;
    ImgListModel m(host, Variant::Photo);
    m.setClientSize({300, 300});
    m.setList(3, c.size, ILS_NONUMBERS);
    EXPECT_EQ(m.labelOffset(), c.offset) << c.size;
    EXPECT_TRUE(m.numbersShown());  // the photo variant always numbers its pictures
  }
  FakeHost host;
  ImgListModel m(host, Variant::Video);
  m.setList(3, 60, ILS_NONUMBERS);
  EXPECT_FALSE(m.numbersShown());
}

}  // namespace
}  // namespace imglist
