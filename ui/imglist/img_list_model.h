#pragma once
// The thumbnail list without its window: cells laid out in a grid (or one per row with details),
// a contiguous selection driven by keys and clicks, the range that follows the mouse, the scroll
// position of a scroll view, and the geometry of drags and drops. The window (CImgList) feeds it
// sizes, keys and mouse points and carries out what it asks of its host. UI thread only; the host
// must outlive the model.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace imglist {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
  bool empty() const { return right <= left || bottom <= top; }
};

// Style flags.
constexpr std::uint32_t ILS_DETAILROWS = 0x1;  // one picture per row, details beside it
constexpr std::uint32_t ILS_NOCACHE = 0x2;     // pictures asked at every paint, owned by the subclass
constexpr std::uint32_t ILS_KEEPSCROLL = 0x4;  // SetList keeps the scroll position
constexpr std::uint32_t ILS_NONUMBERS = 0x8;   // no item number on the pictures (video variant only)

// The two programs' lists differ in a few points; everything else is shared.
enum class Variant { Video, Photo };

// What the model asks of its window.
class ImgListHost {
 public:
  virtual ~ImgListHost() = default;
  virtual void invalidate(const Rect& client) = 0;  // repaint without erasing
  virtual void invalidateAll() = 0;
  virtual void scrolled() = 0;  // the scroll position or extent changed
  virtual void itemSelected(int item) = 0;
  virtual bool itemMarked(int item, int purpose) = 0;
  virtual int extentWidth() = 0;
};

enum class Key { PageUp, PageDown, End, Home, Left, Up, Right, Down };

class ImgListModel {
 public:
  ImgListModel(ImgListHost& host, Variant variant);

  Variant variant() const { return variant_; }

  // The window's state the layout depends on.
  void setClientSize(Size s) { client_ = s; }
  Size clientSize() const { return client_; }
  void setVerticalBar(bool shown, int width) {
    vbarShown_ = shown;
    vbarWidth_ = width;
  }
  void setFocus(bool focused) { focused_ = focused; }
  bool hasFocus() const { return focused_; }

  // False (and empty) for no items or a zero size.
  bool setList(int count, int imageSize, std::uint32_t style);
  void resetList(bool keepScroll);
  void computeLayout(int cx, int cy);
  void setSelection(int first, int last);
  void scrollToItem(int item, bool alignBottom);
  void visibleItems(int& first, int& last, bool fullRowsOnly) const;
  void invalidateItems(int first, int last, bool cellsOnly);
  int itemAtDropPoint(Point p, Size s) const;
  int dropScrollRows(Point p, Size s) const;
  // The private messages: select one item, scroll by rows.
  void selectItem(int item);
  void scrollRows(int rows);

  // Mouse and keyboard. selectAt answers whether the point lies on an item (then selected).
  bool selectAt(bool shift, int x, int y);
  // Whether the key was used; false sends it on to the default handling.
  bool keyDown(Key key, bool shift, bool dragging);
  void focusIn();
  void focusOut();
  // A range-drag tick (every 100 ms while the range follows the mouse).
  void rangeDragTick(Point current, Point previous);

  // The cell the picture of `item` is drawn in (client coordinates).
  Rect cellRect(int item) const;
  int cellLeft(int column) const { return spacing_ + column * (spacing_ + imageSize_); }
  Point labelOffset() const;
  // Where a dragged picture of `bitmap` size sits relative to the cursor so that it covers its cell;
  // `clamped` when it had to be moved under the cursor.
  Size dragOffset(Point cursor, Size bitmap, bool& clamped) const;

  // Scroll view.
  Point scrollPos() const { return scroll_; }
  void scrollTo(Point p);  // clamped to the extent
  Size totalSize() const { return total_; }
  Size pageSize() const { return page_; }
  Size lineSize() const { return line_; }
  int maxScrollY() const { return total_.cy > client_.cy ? total_.cy - client_.cy : 0; }
  int maxScrollX() const { return total_.cx > client_.cx ? total_.cx - client_.cx : 0; }
  // Initial scroll sizes of an empty list.
  void setEmptyScrollSizes();
  // No scrolling at all (a subclass's empty list).
  void setZeroScrollSizes();

  std::uint32_t style() const { return style_; }
  int count() const { return count_; }
  int imageSize() const { return imageSize_; }
  int first() const { return first_; }
  int last() const { return last_; }
  int keptFirst() const { return keptFirst_; }
  int keptLast() const { return keptLast_; }
  int anchor() const { return anchor_; }
  int spacing() const { return spacing_; }
  int rowHeight() const { return rowHeight_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int visibleRows() const { return visibleRows_; }
  int cacheLimit() const { return cacheLimit_; }
  bool numbersShown() const { return variant_ == Variant::Photo || !(style_ & ILS_NONUMBERS); }

 private:
  bool single() const { return first_ == last_; }
  int rowTop(int item) const { return ((item - 1) / columns_) * rowHeight_; }
  void setScroll(int x, int y);
  void scrollRowIntoView(int item, bool toTop);
  void invalidateRange(int a, int b);
  void moveSingle(Key key);
  void moveEnd(Key key);
  int clientBottom() const { return client_.cy; }

  ImgListHost& host_;
  Variant variant_;
  std::uint32_t style_ = 0;
  int keptFirst_ = 0, keptLast_ = 0;
  int anchor_ = 1;
  int count_ = 0;
  int imageSize_ = 0;
  int first_ = 0, last_ = 0;
  int spacing_ = 4;
  int rowHeight_ = 1;
  int rows_ = 0;
  int columns_ = 1;
  int visibleRows_ = 0;
  int cacheLimit_ = 0;
  Size total_, page_, line_;
  Point scroll_;
  Size client_;
  bool vbarShown_ = false;
  int vbarWidth_ = 16;
  bool focused_ = false;
};

// Pictures by item number, bounded: it grows to one picture more than the limit, then each new
// picture frees the cached one farthest from it, the lower side first at equal distance.
template <typename Picture>
class ThumbnailCache {
 public:
  void resize(int count) {
    entries_.clear();
    entries_.resize(static_cast<std::size_t>(count) + 1);
    cached_ = 0;
  }
  void clear() {
    for (auto i = entries_.size(); i-- > 0;) entries_[i].reset();
    entries_.clear();
    cached_ = 0;
  }
  const Picture* find(int item) const {
    if (item < 1 || item >= static_cast<int>(entries_.size()) || !entries_[item]) return nullptr;
    return &*entries_[item];
  }
  // Stores the picture of `item` and answers the item whose picture made room, if any.
  std::optional<int> store(int item, Picture picture, int limit) {
    if (item < 1 || item >= static_cast<int>(entries_.size())) return std::nullopt;
    std::optional<int> freed;
    if (cached_ > limit) {
      int count = static_cast<int>(entries_.size()) - 1;
      int d = std::max(count - item, item - 1);
      for (int lo = item - d, hi = item + d; lo <= hi; ++lo, --hi) {
        if (lo >= 1 && entries_[lo]) {
          freed = lo;
          break;
        }
        if (hi <= count && entries_[hi]) {
          freed = hi;
          break;
        }
      }
      if (freed)
        entries_[*freed].reset();
      else
        ++cached_;
    } else {
      ++cached_;
    }
    if (entries_[item]) --cached_;  // replaced, not added
    entries_[item] = std::move(picture);
    return freed;
  }
  int cached() const { return cached_; }

 private:
  std::vector<std::optional<Picture>> entries_;
  int cached_ = 0;
};

}  // namespace imglist
