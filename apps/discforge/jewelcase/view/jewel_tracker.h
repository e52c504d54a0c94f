#pragma once
// CJewelTracker: the rectangle tracker the jewel view moves and resizes its selection with. Built
// for one operation from the view's selection; works in client pixels. Hit codes: 0 top-left,
// 1 top-right, 2 bottom-right, 3 bottom-left, 4 top, 5 right, 6 bottom, 7 left, 8 middle, -1 none.
// UI thread only.
#include <QRect>
#include <Qt>

#include <utility>
#include <vector>

#include "model/jewel/jewel_types.h"

namespace discforge::jewel {

// A rectangle with left <= right and top <= bottom.
inline Rect normalized(Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}
// The pixels a rectangle covers, right and bottom exclusive.
inline QRect toQRect(Rect r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

class CJewelObject;
class CJewelView;

class CJewelTracker {
 public:
  enum Style { kHatchInside = 0x20, kResizeInside = 8 };
  static constexpr int kHandleSize = 6;

  // The view's InitTracker: the selection rectangle in pixels, handles inside it.
  explicit CJewelTracker(CJewelView& view);

  int HitTest(QPoint p) const;
  // The cursor for a hit code (Qt::ArrowCursor for none).
  static Qt::CursorShape CursorFor(int hit);
  // The tracking loop's own step: the start rectangle with the handle (or all of it) moved by
  // (dx, dy), then AdjustRect.
  Rect Track(int hit, int dx, int dy);

  void AdjustRect(int hit, Rect& r);
  // The feedback rectangle kept off the rulers.
  Rect DrawTrackerRect(Rect r) const;
  void ClampToPageArea(Rect& r) const;
  void SnapRect(Rect& r);
  void KeepAspect(int hit, Rect& r) const;

  Rect m_rect;       // pixels
  Rect m_rectStart;  // when tracking began
  Rect m_rectLast;   // after the last adjustment
  int m_nStyle = kResizeInside;
  int m_nHandleSize = kHandleSize;
  int m_bKeepAspect = 0;
  int m_bSnap = 0;
  // The last snapped rectangle in logical units and in pixels: the pixels' way back to logical
  // units may round it off the grid.
  Rect m_rectSnapped, m_rectSnappedPixels;
  bool m_bSnapped = false;
  // The final rectangle in logical units.
  Rect FinalLogicalRect() const;

 private:
  CJewelView& view_;
  const std::vector<CJewelObject*>* selection_;
};

}  // namespace discforge::jewel
