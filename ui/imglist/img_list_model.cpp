/*
 * Turns a count of items and a picture size into rows and columns, then maps clicks, keys and drag
 * points to items and scroll positions. Items count from 1 and 0 stands for none; an image size of
 * 0 marks an empty list, which most handlers leave at once. The client size has to be set before
 * the layout is computed, as the column count, the page and the scroll limits come from it.
 * Selection changes repaint only the rows they touch where they can, through the host. Losing the
 * focus moves the selection into a kept pair, and gaining it brings the pair back.
 */
#include "ui/imglist/img_list_model.h"

#include <algorithm>
#include <climits>

namespace imglist {

ImgListModel::ImgListModel(ImgListHost& host, Variant variant) : host_(host), variant_(variant) {}

// Clamps first, so callers may pass negative or too large positions. A position that stays the
// same after clamping does not reach the host.
void ImgListModel::setScroll(int x, int y) {
  x = std::clamp(x, 0, maxScrollX());
  y = std::clamp(y, 0, maxScrollY());
  if (x == scroll_.x && y == scroll_.y) return;
  scroll_ = {x, y};
  host_.scrolled();
}

void ImgListModel::scrollTo(Point p) { setScroll(p.x, p.y); }

void ImgListModel::setEmptyScrollSizes() {
  total_ = {1, 1};
  page_ = {2, 2};
  line_ = {};
  setScroll(scroll_.x, scroll_.y);
  // The extents changed even if the position did not, and setScroll stays silent in that case.
  host_.scrolled();
}

void ImgListModel::setZeroScrollSizes() {
  total_ = page_ = line_ = {};
  scroll_ = {};
  host_.scrolled();
}

// Column count, row height and anchor keep their old values, and the host is not told; the caller
// repaints or lays out again.
void ImgListModel::resetList(bool keepScroll) {
  count_ = 0;
  imageSize_ = 0;
  first_ = last_ = keptFirst_ = keptLast_ = 0;
  if (!keepScroll) scroll_ = {};
}

bool ImgListModel::setList(int count, int imageSize, std::uint32_t style) {
  // The reset comes before the check, so a refused call still leaves the list empty.
  resetList((style & ILS_KEEPSCROLL) != 0);
  if (count <= 0 || imageSize <= 0) return false;
  count_ = count;
  imageSize_ = imageSize;
  style_ = style;
  int oldY = scroll_.y;
  computeLayout(0, 0);
  // A shorter list may end above the old position; the view then moves to its bottom. A negative
  // difference is clamped to 0.
  if ((style & ILS_KEEPSCROLL) && oldY + client_.cy > total_.cy) setScroll(scroll_.x, total_.cy - client_.cy);
  if (focused_) {
    first_ = last_ = 1;
  } else {
    // Without the focus nothing shows as selected; item 1 is kept aside for focusIn to select.
    first_ = last_ = 0;
    keptFirst_ = keptLast_ = 1;
  }
  host_.invalidateAll();
  return true;
}

// A cx of 0 means the current client size. Afterwards the scroll position is clamped to the new
// extent.
void ImgListModel::computeLayout(int cx, int cy) {
  if (imageSize_ == 0) return;
  if (cx == 0) {
    cx = std::max(client_.cx, 0);
    cy = std::max(client_.cy, 0);
  }
  int cell = imageSize_ + 1;
  bool details = (style_ & ILS_DETAILROWS) != 0;
  if (!details) {
    // Room for the bar is set aside until it shows, so its appearance does not change the column
    // count. With cx 500, pictures of 96 and a hidden bar of 16, (500 - 16 - 1) / 97 gives 4
    // columns, and the spacing is (500 - 384) / 5 = 23.
    int reserved = vbarShown_ ? 0 : vbarWidth_;
    columns_ = std::max((cx - reserved - 1) / cell, 1);
    spacing_ = (cx - imageSize_ * columns_) / (columns_ + 1);
  } else if (variant_ == Variant::Photo) {
    columns_ = 1;
    spacing_ = 4;
  }
  // Rows cut off at the bottom count here, while the page height below takes whole rows only. A
  // height of 400 with cells of 97 gives 5 visible rows but a page of 4.
  visibleRows_ = cy / cell + (cy % cell ? 1 : 0);
  rows_ = (count_ + columns_ - 1) / columns_;
  rowHeight_ = imageSize_ + 4;
  int pageHeight = (cy / cell) * rowHeight_;
  // Computed in 64 bits and capped at INT_MAX below, since a long list of large pictures could
  // overflow an int.
  long long totalHeight = static_cast<long long>(rows_) * rowHeight_;
  // An extent of 0 leaves all horizontal sizes at 0, so there is no sideways scrolling.
  int extent = details ? host_.extentWidth() : 0;
  int totalWidth = 0, pageWidth = 0, lineWidth = 0;
  if (extent != 0) {
    totalWidth = extent;
    pageWidth = cx;
    lineWidth = cx * 2 / 3;
  }
  total_ = {totalWidth, static_cast<int>(std::min<long long>(totalHeight, INT_MAX))};
  page_ = {pageWidth, pageHeight};
  line_ = {lineWidth, rowHeight_};
  setScroll(scroll_.x, scroll_.y);
  // Two rows beyond the visible ones: 5 visible rows of 4 columns give a limit of 28 pictures.
  cacheLimit_ = (style_ & ILS_NOCACHE) ? 0 : (visibleRows_ + 2) * columns_;
  host_.scrolled();
}

// A first of 0 is ignored and a last of 0 means a single item. The anchor stays where it was and
// itemSelected is not called.
void ImgListModel::setSelection(int first, int last) {
  if (first == 0) return;
  if (last == 0) last = first;
  if (focused_) {
    // The old range has to be repainted before its ends are overwritten.
    invalidateItems(first_, last_, false);
    first_ = first;
    last_ = last;
    invalidateItems(first_, last_, false);
  } else {
    keptFirst_ = first;
    keptLast_ = last;
  }
}

void ImgListModel::scrollToItem(int item, bool alignBottom) {
  int top = rowTop(item);
  // Brings the row's lower edge to the view's bottom: a row at 200 of height 100 in a view of 250
  // scrolls to 200 - 250 + 99 = 49.
  if (alignBottom) top = top - clientBottom() + rowHeight_ - 1;
  setScroll(scroll_.x, top);
}

// With 4 columns, rows of 100, a scroll of 150 and a view of 250, whole rows give items 9 to 16,
// while rows partly in view give 5 to 16. The cap at the count comes last, as the final row may be
// short.
void ImgListModel::visibleItems(int& first, int& last, bool fullRowsOnly) const {
  int bottom = std::min(rows_ * rowHeight_, clientBottom());
  if (fullRowsOnly) {
    first = ((scroll_.y - 1) / rowHeight_ + 1) * columns_ + 1;
    last = ((bottom + scroll_.y) / rowHeight_) * columns_;
  } else {
    first = (scroll_.y / rowHeight_) * columns_ + 1;
    last = ((bottom + scroll_.y - 1) / rowHeight_ + 1) * columns_;
  }
  last = std::min(last, count_);
}

void ImgListModel::invalidateItems(int first, int last, bool cellsOnly) {
  if (first == 0 || first > count_ || imageSize_ == 0) return;
  if (last == 0) last = first;
  if (last < first) std::swap(first, last);
  last = std::min(last, count_);
  int firstRow = (first - 1) / columns_, lastRow = (last - 1) / columns_;
  int viewTop = scroll_.y / rowHeight_, viewBottom = (scroll_.y + clientBottom()) / rowHeight_;
  // Only rows in view are repainted; a range wholly outside it makes no call to the host.
  int from = std::max(firstRow, viewTop), to = std::min(lastRow, viewBottom);
  if (from > to) return;
  Rect r{0, from * rowHeight_ - scroll_.y, client_.cx, (to + 1) * rowHeight_ - scroll_.y};
  if (firstRow == lastRow || cellsOnly) {
    // Within one row the rectangle narrows to the cells and takes in the gap on their left. With
    // spacing 23, pictures of 96 and 4 columns, item 6 gives 120 to 238, while its picture spans
    // 142 to 238.
    r.left = (spacing_ + imageSize_) * ((first - 1) % columns_) + 1 - scroll_.x;
    // One past the formula's right edge: a rectangle's right side is exclusive here.
    r.right = (spacing_ + imageSize_) * ((last - 1) % columns_ + 1) - scroll_.x;
  }
  host_.invalidate(r);
}

// Counts the cells passed by the lower right corner of the dragged picture, so the answer is a
// place between items: 0 lies before the first and the count after the last.
int ImgListModel::itemAtDropPoint(Point p, Size s) const {
  int b = p.y + s.cy;
  if (b < 2) return 0;
  int item;
  if (p.y > clientBottom()) {
    item = count_;
  } else if (columns_ == 1) {
    item = (scroll_.y + b - 1) / rowHeight_;
  } else {
    // With a pitch of 119 and rows of 100, a corner at 300, 150 in an unscrolled list of 4 columns
    // gives 2 + 4 = 6, between items 6 and 7.
    item = (p.x + s.cx + scroll_.x) / (spacing_ + imageSize_) + columns_ * ((b + scroll_.y) / rowHeight_);
  }
  return std::clamp(item, 0, count_);
}

int ImgListModel::dropScrollRows(Point p, Size s) const {
  if (count_ == 0 || imageSize_ == 0) return 0;
  int item = itemAtDropPoint(p, s);
  if (item == 0 && scroll_.y > 0) return (s.cy + p.y) / 20 - 1;
  // Another row for each 20 pixels past the edge: a point 45 below the view gives 45 / 20 + 1 = 3
  // rows.
  if (item == count_ && scroll_.y < maxScrollY()) return (p.y - clientBottom()) / 20 + 1;
  return 0;
}

// Item 0 clears the selection. The host is told even when the item was already selected, and the
// anchor does not move.
void ImgListModel::selectItem(int item) {
  if (item > count_) return;
  int vf, vl;
  visibleItems(vf, vl, true);
  if (item != 0 && (item < vf || item > vl)) scrollToItem(item, false);
  if (first_ != item || last_ != item) invalidateItems(first_, last_, false);
  first_ = last_ = item;
  invalidateItems(item, item, false);
  host_.itemSelected(item);
}

void ImgListModel::scrollRows(int rows) {
  if (rows == 0 || imageSize_ == 0) return;
  if (rows < 0 && scroll_.y == 0) return;
  if (rows > 0 && scroll_.y + client_.cy >= total_.cy) return;
  setScroll(scroll_.x, scroll_.y + rows * rowHeight_);
}

bool ImgListModel::selectAt(bool shift, int x, int y) {
  if (imageSize_ == 0) return false;
  int pitch = spacing_ + imageSize_;
  int xp = x + scroll_.x - spacing_;
  // Points in the gaps hit nothing. A negative xp has to be refused first, because the remainder
  // of a negative number is no position within a cell; a very narrow window can make the spacing
  // negative, hence the check of the pitch.
  if (xp < 0 || pitch <= 0 || xp % pitch > imageSize_) return false;
  int yp = y + scroll_.y;
  if (yp < 0 || yp % rowHeight_ > imageSize_) return false;
  int column = xp / pitch;
  if (style_ & ILS_DETAILROWS) column = std::min(column, columns_ - 1);
  if (column >= columns_) return false;
  // With spacing 23, pitch 119, rows of 100 and 4 columns, a click at 150, 110 gives column 127 /
  // 119 = 1 and row 1, so item 6.
  int item = (yp / rowHeight_) * columns_ + column + 1;
  if (item > count_) return false;
  if (shift) {
    int a = anchor_ ? anchor_ : item;
    int nf = std::min(item, a), nl = std::max(item, a);
    // One call covers both the old and the new range, since either may reach further.
    invalidateItems(first_ ? std::min(first_, nf) : nf, std::max(last_, nl), false);
    first_ = nf;
    last_ = nl;
    return true;
  }
  if (!(first_ == item && last_ == item)) {
    invalidateItems(first_, last_, false);
    first_ = last_ = item;
    invalidateItems(item, item, false);
    host_.itemSelected(item);
  }
  // Set even when the click changed nothing: later Shift clicks, Shift keys and range drags extend
  // from here.
  anchor_ = first_;
  return true;
}

// Qt tells a popup's opening as a focus change without moving the focus, then the menu bar's real
// one: only the first of two changes the same way counts, or the second would drop what the first
// kept aside (or bring back a selection made since).
void ImgListModel::focusOut() {
  if (!focused_) return;
  focused_ = false;
  if (first_ == 0) {
    // Clears any older kept range, or focusIn would select something that was no longer selected.
    keptFirst_ = keptLast_ = 0;
    return;
  }
  keptFirst_ = first_;
  keptLast_ = last_;
  first_ = last_ = 0;
  invalidateItems(keptFirst_, keptLast_, false);
  host_.itemSelected(0);
}

void ImgListModel::focusIn() {
  if (focused_) return;
  focused_ = true;
  if (imageSize_ == 0 || keptFirst_ == 0) return;
  first_ = keptFirst_;
  last_ = keptLast_;
  invalidateItems(first_, last_, false);
  // A restored range of several items is not reported, only a single one.
  if (first_ == last_) host_.itemSelected(first_);
}

// Does nothing if the whole row is in view. Otherwise it aligns the row to the top for moves
// backwards and to the bottom for moves forwards, so the view moves as little as possible.
void ImgListModel::scrollRowIntoView(int item, bool toTop) {
  int top = rowTop(item);
  int bottom = top + rowHeight_ - 1;
  if (top >= scroll_.y && bottom <= scroll_.y + std::min(rows_ * rowHeight_, clientBottom())) return;
  setScroll(scroll_.x, toTop ? top : top + rowHeight_ - 1 - clientBottom());
}

void ImgListModel::invalidateRange(int a, int b) { invalidateItems(std::min(a, b), std::max(a, b), false); }

// True even when the key changes nothing, such as Home on the first item, so the default handling
// does not see it. Without a selection the key is not used.
bool ImgListModel::keyDown(Key key, bool shift, bool dragging) {
  if (imageSize_ == 0 || first_ == 0 || dragging) return false;
  if (shift)
    moveEnd(key);
  else
    moveSingle(key);
  return true;
}

// Without Shift: the selection collapses to one item.
void ImgListModel::moveSingle(Key key) {
  int oldFirst = first_, oldLast = last_;
  int T, B;
  visibleItems(T, B, false);
  // A page is one row less than the visible ones: 5 rows of 4 columns move by 16 items.
  int P = columns_ * (visibleRows_ - 1);
  int item = first_;
  switch (key) {
    case Key::PageUp:
      if (single() && first_ == 1 && scroll_.y == 0) return;
      // The first press goes to the first item in view, and only a press from there goes back a
      // page. A selection outside the view stays and is scrolled to.
      if (first_ > T && first_ <= B)
        item = T;
      else if (first_ == T)
        item = std::max(1, first_ - P);
      setScroll(scroll_.x, rowTop(item));
      break;
    case Key::PageDown:
      if (single() && first_ == count_) return;
      if (first_ >= T && first_ < B)
        item = B;
      else if (first_ == B)
        item = std::min(count_, first_ + P);
      setScroll(scroll_.x, std::max(0, rowTop(item) + rowHeight_ - 1 - clientBottom()));
      break;
    case Key::End:
      if (single() && first_ == count_ && scroll_.y == maxScrollY() && scroll_.x == 0) return;
      item = count_;
      setScroll(0, total_.cy - client_.cy);
      break;
    case Key::Home:
      if (single() && first_ == 1 && scroll_ == Point{}) return;
      item = 1;
      setScroll(0, 0);
      break;
    case Key::Left:
      // When the content is wider than the window, Left and Right scroll sideways and leave the
      // selection alone.
      if (client_.cx < total_.cx) {
        setScroll(scroll_.x - line_.cx, scroll_.y);
        return;
      }
      if (first_ == 1 && single()) return;
      item = std::max(1, first_ - 1);
      if (!single() && first_ == 1) item = 1;
      scrollRowIntoView(item, true);
      break;
    case Key::Up:
      if (first_ > columns_)
        item = first_ - columns_;
      else if (single() && scroll_.y == 0)
        return;
      scrollRowIntoView(item, true);
      break;
    case Key::Right:
      if (client_.cx < total_.cx) {
        setScroll(scroll_.x + line_.cx, scroll_.y);
        return;
      }
      if (first_ == count_ && single()) return;
      item = std::min(count_, first_ + 1);
      scrollRowIntoView(item, false);
      break;
    case Key::Down:
      // With no item straight below, a range still collapses to its first item, while a single
      // item stays put.
      if (first_ + columns_ <= count_)
        item = first_ + columns_;
      else if (single())
        return;
      scrollRowIntoView(item, false);
      break;
  }
  first_ = last_ = item;
  // Collapsing a range may change many rows, so everything is repainted; a move from one item to
  // another repaints just those two.
  if (oldFirst != oldLast) {
    host_.invalidateAll();
  } else if (oldFirst != item) {
    invalidateItems(oldFirst, oldFirst, false);
    invalidateItems(item, item, false);
  }
  if (oldFirst != item) host_.itemSelected(item);
  anchor_ = first_;
}

// With Shift: the end away from the anchor moves; the anchor stays.
void ImgListModel::moveEnd(Key key) {
  if (anchor_ == 0) anchor_ = first_;
  int T, B;
  visibleItems(T, B, false);
  int P = columns_ * (visibleRows_ - 1);
  int oldFirst = first_, oldLast = last_;
  switch (key) {
    case Key::PageUp:
      // An anchor before last_ means last_ is the moving end; otherwise first_ is.
      if (anchor_ < last_) {
        int n = last_ - P;
        // The moving end stops at the anchor instead of crossing it: with last 20, a page of 16
        // and anchor 6, n is 4, so last becomes 6.
        if (P >= last_ || n < anchor_) {
          last_ = anchor_;
        } else {
          last_ = n;
          setScroll(scroll_.x, std::max(0, rowTop(n) + rowHeight_ - 1 - clientBottom()));
        }
      } else {
        if (first_ == 1 && scroll_.y == 0) return;
        if (first_ > T && first_ <= B)
          first_ = T;
        else if (first_ == T)
          first_ = std::max(1, first_ - P);
        setScroll(scroll_.x, rowTop(first_));
      }
      break;
    case Key::PageDown:
      if (first_ < anchor_) {
        int n = first_ + P;
        if (n > anchor_) {
          first_ = anchor_;
        } else {
          first_ = n;
          setScroll(scroll_.x, rowTop(n));
        }
      } else {
        if (last_ == count_ && scroll_.y == maxScrollY()) return;
        if (last_ >= T && last_ < B)
          last_ = B;
        else if (last_ == B)
          last_ = std::min(count_, last_ + P);
        setScroll(scroll_.x, std::max(0, rowTop(last_) + rowHeight_ - 1 - clientBottom()));
      }
      break;
    case Key::End:
      if (single() && (first_ - 1) / columns_ == rows_ - 1 && scroll_.y == maxScrollY()) return;
      // Whatever was selected before the anchor is dropped, so both ends may change; hence the
      // full repaint and the return past the partial one below.
      first_ = anchor_;
      last_ = count_;
      setScroll(0, total_.cy - client_.cy);
      host_.invalidateAll();
      return;
    case Key::Home:
      if (single() && first_ <= columns_ && scroll_ == Point{}) return;
      first_ = 1;
      last_ = anchor_;
      setScroll(0, 0);
      host_.invalidateAll();
      return;
    case Key::Left:
      if (anchor_ < last_) {
        --last_;
        scrollRowIntoView(last_, true);
      } else {
        if (first_ == 1) return;
        --first_;
        scrollRowIntoView(first_, true);
      }
      break;
    case Key::Up:
      if (anchor_ < last_) {
        // Going up a row must not cross the anchor: last 7 with anchor 5 and 4 columns gives
        // max(5, 3) = 5.
        last_ = last_ <= columns_ ? anchor_ : std::max(anchor_, last_ - columns_);
        scrollRowIntoView(last_, true);
      } else {
        if (first_ == 1) return;
        first_ = std::max(1, first_ - columns_);
        scrollRowIntoView(first_, true);
      }
      break;
    case Key::Right:
      if (first_ < anchor_) {
        ++first_;
        scrollRowIntoView(first_, false);
      } else {
        if (last_ == count_) return;
        ++last_;
        scrollRowIntoView(last_, false);
      }
      break;
    case Key::Down:
      if (first_ < anchor_) {
        first_ = std::min(first_ + columns_, anchor_);
        scrollRowIntoView(first_, false);
      } else {
        if (last_ == count_) return;
        last_ = std::min(count_, last_ + columns_);
        scrollRowIntoView(last_, false);
      }
      break;
  }
  // Only the stretch between an end's old and new place changed its look.
  if (oldFirst != first_) invalidateRange(oldFirst, first_);
  if (oldLast != last_) invalidateRange(oldLast, last_);
}

// Gaps count as part of a cell here, unlike in selectAt, so the range follows the pointer without
// breaks.
void ImgListModel::rangeDragTick(Point cur, Point prev) {
  if (imageSize_ == 0) return;
  int item = (cur.x + scroll_.x) / (imageSize_ + spacing_) + ((cur.y + scroll_.y) / rowHeight_) * columns_ + 1;
  if (item <= 0) {
    if (first_ == 0) return;
    item = 1;
  } else if (item > count_) {
    if (last_ == count_) return;
    item = count_;
  }
  if ((first_ == anchor_ && last_ == item) || (first_ == item && last_ == anchor_)) return;
  // The further the pointer is outside, the larger the step: with rows of 100, 45 pixels below the
  // view scrolls by 144.
  if (cur.y < 0)
    setScroll(scroll_.x, scroll_.y + cur.y - rowHeight_ - 1);
  else if (cur.y > clientBottom())
    setScroll(scroll_.x, scroll_.y + rowHeight_ + cur.y - clientBottom() - 1);
  int oldFirst = first_, oldLast = last_;
  // A pointer outside the range extends the nearer end; one inside it pulls an end in towards the
  // anchor.
  if (item < first_) {
    first_ = item;
  } else if (item > last_) {
    last_ = item;
  } else if (anchor_ >= item && item > first_) {
    first_ = item;
  } else if (anchor_ <= item && item < last_) {
    last_ = item;
  } else if (cur.y > prev.y) {
    first_ = anchor_;
  } else if (cur.y < prev.y) {
    last_ = anchor_;
  }
  // setSelection and selectItem leave the anchor alone, so it can lie outside the range and the
  // ends can cross.
  if (first_ > last_) std::swap(first_, last_);
  if (oldFirst != first_) invalidateRange(oldFirst, first_);
  if (oldLast != last_) invalidateRange(oldLast, last_);
}

// The picture's square without the gaps; the 4 spare pixels of a row lie below it. The item must
// be at least 1.
Rect ImgListModel::cellRect(int item) const {
  int column = (item - 1) % columns_;
  int left = cellLeft(column) - scroll_.x;
  int top = rowTop(item) - scroll_.y;
  return {left, top, left + imageSize_, top + imageSize_};
}

// Sizes up to 87 give 1, -1, sizes from 88 to 98 give 2, 1 and larger ones 2, 2.
Point ImgListModel::labelOffset() const {
  int x = imageSize_ > 87 ? 2 : 1;
  int y = imageSize_ < 88 ? -1 : imageSize_ > 98 ? 2 : 1;
  return {x, y};
}

// Takes the first selected item's cell, centres the bitmap in it and subtracts the cursor. With
// item 6 at 142, a cell of 96, a bitmap 80 wide and the cursor at 170, x is 142 + 8 - 170 = -20.
Size ImgListModel::dragOffset(Point cursor, Size bitmap, bool& clamped) const {
  clamped = false;
  int ox = spacing_ + (spacing_ + imageSize_) * ((first_ - 1) % columns_) + (imageSize_ - bitmap.cx) / 2 - cursor.x -
           scroll_.x;
  int oy = rowHeight_ * ((first_ - 1) / columns_) + (imageSize_ - bitmap.cy) / 2 - cursor.y - scroll_.y;
  // Keeps the offset between 1 - extent and 0, so the cursor stays over the bitmap: for a width of
  // 80, 5 becomes 0 and -85 becomes -79. This happens when the drag starts on another item of the
  // range.
  auto clamp = [&](int& o, int extent) {
    if (o >= 1) {
      o = 0;
      clamped = true;
    } else if (o <= -extent) {
      o = 1 - extent;
      clamped = true;
    }
  };
  clamp(ox, bitmap.cx);
  clamp(oy, bitmap.cy);
  return {ox, oy};
}

}  // namespace imglist
