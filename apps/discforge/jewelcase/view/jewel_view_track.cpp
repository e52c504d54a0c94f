// The jewel view's editing surface: selection, the tracker that moves and resizes it, the rubber
// band, the origin drag out of the rulers' corner box, automatic scrolling and the zoom tool.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"

namespace discforge::jewel {

// The tracker.

CJewelTracker::CJewelTracker(CJewelView& view) : view_(view), selection_(&view.m_selection) {
  // The tracker works in device pixels. m_rectStart stays the base for every Track call, while
  // m_rectLast follows the drag and is what FinalLogicalRect turns back into logical units.
  Rect r = view.GetSelectionRect();
  view.LogicalToDeviceRect(r);
  m_rect = m_rectStart = m_rectLast = r;
  m_bKeepAspect = view.m_bKeepAspect;
  m_bSnap = view.m_bSnapToGrid;
  if (view.m_selection.size() == 1 && view.m_selection.front()->m_bEditing) m_nStyle |= kHatchInside;
}

// The handles lie inside the rectangle: 0 to 3 are the corners clockwise from the top left, 4 to 7
// the edge centres clockwise from the top. The result is 8 for the rest of the inside and -1
// outside.
int CJewelTracker::HitTest(QPoint p) const {
  const Rect r = normalized(m_rect);
  const QRect box = toQRect(r);
  if (!box.contains(p)) return -1;
  const int s = m_nHandleSize;
  const int cx = r.left + (r.width() - s) / 2, cy = r.top + (r.height() - s) / 2;
  const int rx = r.right - s, by = r.bottom - s;
  const struct {
    int x, y, hit;
  } handles[] = {
      {r.left, r.top, 0}, {rx, r.top, 1}, {rx, by, 2}, {r.left, by, 3},
      {cx, r.top, 4},     {rx, cy, 5},    {cx, by, 6}, {r.left, cy, 7},
  };
  // On a small rectangle the handles overlap and the first match wins, so corners take precedence
  // over edges.
  for (const auto& h : handles)
    if (QRect(h.x, h.y, s, s).contains(p)) return h.hit;
  return 8;
}

// Opposite handles share a shape because they drag along the same axis. A miss (-1) gets the plain
// arrow.
Qt::CursorShape CJewelTracker::CursorFor(int hit) {
  switch (hit) {
    case 0:
    case 2: return Qt::SizeFDiagCursor;
    case 1:
    case 3: return Qt::SizeBDiagCursor;
    case 4:
    case 6: return Qt::SizeVerCursor;
    case 5:
    case 7: return Qt::SizeHorCursor;
    case 8: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// dx and dy are the whole distance since the drag began, not since the last call: each call starts
// again from m_rectStart, so clamping and snapping do not add up. Hit 2 with (10, 5) moves only
// the right and bottom edges.
Rect CJewelTracker::Track(int hit, int dx, int dy) {
  Rect r = m_rectStart;
  const bool left = hit == 0 || hit == 3 || hit == 7, right = hit == 1 || hit == 2 || hit == 5;
  const bool top = hit == 0 || hit == 1 || hit == 4, bottom = hit == 2 || hit == 3 || hit == 6;
  if (hit == 8) r = r.moved({dx, dy});
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  AdjustRect(hit, r);
  m_rect = r;
  return r;
}

// Shifts the rectangle without resizing it, so that a strip stays within reach between the rulers
// and the far edges. With a canvas 800 wide, a left edge at 798 exceeds 796 and goes back to 795.
void CJewelTracker::ClampToPageArea(Rect& r) const {
  const QSize c = view_.canvas()->size();
  const int w = view_.vertRulerWidth(), h = view_.horzRulerHeight();
  auto shiftX = [&](int to, bool byLeft) {
    const int d = to - (byLeft ? r.left : r.right);
    r.left += d, r.right += d;
  };
  auto shiftY = [&](int to, bool byTop) {
    const int d = to - (byTop ? r.top : r.bottom);
    r.top += d, r.bottom += d;
  };
  if (r.left > c.width() - 4) shiftX(c.width() - 5, true);
  if (r.right < w + 4) shiftX(w + 5, false);
  if (r.top > c.height() - 4) shiftY(c.height() - 5, true);
  if (r.bottom < h + 4) shiftY(h + 5, false);
}

void CJewelTracker::AdjustRect(int hit, Rect& r) {
  ClampToPageArea(r);
  // ResizeSelection reads this flag later to tell a move from a resize, so every adjustment sets
  // it afresh.
  view_.m_bTrackMoving = 0;
  if (hit == 8) {
    view_.m_bTrackMoving = 1;
    if (m_bSnap) SnapRect(r);
    view_.pointer().showMovePosition(r);
  } else {
    if (m_bKeepAspect) KeepAspect(hit, r);
    view_.pointer().showResizeSize(r);
  }
  // Stored after snapping or aspect correction, so that FinalLogicalRect commits what the tracker
  // shows.
  m_rectLast = r;
}

// Cuts off what would cover the rulers. It works on a copy, so the tracked rectangle itself is
// unchanged.
Rect CJewelTracker::DrawTrackerRect(Rect r) const {
  r = normalized(r);
  r.top = std::max(r.top, view_.horzRulerHeight());
  r.left = std::max(r.left, view_.vertRulerWidth());
  return r;
}

// Snapping is done in logical units, where the grid is defined. With a step of 50 and a tolerance
// of 10, edges 93 and 193 become 100 and 200, as the right edge is 7 from 200.
void CJewelTracker::SnapRect(Rect& px) {
  Rect r = px;
  view_.DeviceToLogicalRect(r);
  const std::int32_t w = r.width(), h = r.height();
  // A step truncated to nothing (points with many divisions) would divide by zero.
  const int gx = std::max(1, int(view_.GetUnitFactor() / view_.m_dGridDivX));
  const int gy = std::max(1, int(view_.GetUnitFactor() / view_.m_dGridDivY));
  const int t = int(view_.m_dSnapTolerance * gx);
  auto snap = [t](std::int32_t& lo, std::int32_t& hi, std::int32_t size, int g) {
    const std::int32_t lo0 = lo;
    const std::int32_t r0 = hi / g * g;
    if (std::abs(hi - r0) <= t)
      hi = r0, lo = r0 - size;
    else if (std::abs(hi - r0 - g) <= t)
      hi = r0 + g, lo = hi - size;
    // The left or top edge is tested second and so wins when both are near a line. With the same
    // step and tolerance, 48 and 107 first become 41 and 100, then 50 and 109.
    const std::int32_t l0 = lo0 / g * g;
    if (std::abs(lo - l0) <= t)
      lo = l0, hi = l0 + size;
    else if (std::abs(lo - l0 - g) <= t)
      lo = l0 + g, hi = lo + size;
  };
  snap(r.left, r.right, w, gx);
  snap(r.top, r.bottom, h, gy);
  m_rectSnapped = r;
  view_.LogicalToDeviceRect(r);
  // Both forms are kept because converting pixels back to logical units could miss the grid line
  // by rounding.
  px = m_rectSnappedPixels = r;
  m_bSnapped = true;
}

// Returns the exact snapped rectangle only while the last one tracked is still its pixel image.
// Otherwise it converts the pixels, normalized first because a handle may have been dragged past
// the opposite edge.
Rect CJewelTracker::FinalLogicalRect() const {
  if (m_bSnapped && m_rectLast == m_rectSnappedPixels) return m_rectSnapped;
  Rect n = normalized(m_rectLast);
  view_.DeviceToLogicalRect(n);
  return n;
}

// The ratio is height over width of the first selected object, even when several are selected. For
// a 400 by 200 object it is 0.5, so dragging a bottom corner to a width of 300 gives a height of
// 150.
void CJewelTracker::KeepAspect(int hit, Rect& r) const {
  if (!selection_ || selection_->empty()) return;
  const Rect o = selection_->front()->m_rect;
  // A flat or empty object has no aspect to keep.
  if (o.width() == 0 || o.height() == 0) return;
  const float a = float(o.bottom - o.top) / float(o.right - o.left);
  auto W = [&] { return r.right - r.left; };
  auto H = [&] { return r.bottom - r.top; };
  switch (hit) {
    case 0:
    case 1: r.top = r.bottom - int(W() * a); break;
    case 2:
    case 3: r.bottom = r.top + int(W() * a); break;
    case 4:
      // The edge handles hold their dimension at 10 pixels or more, growing from the opposite
      // edge, so the rectangle cannot collapse or turn over.
      if (H() < 10) r.top = r.bottom - 10;
      r.right = r.left + int(H() / a);
      break;
    case 5:
      if (W() < 10) r.right = r.left + 10;
      r.bottom = r.top + int(W() * a);
      break;
    case 6:
      if (H() < 10) r.bottom = r.top + 10;
      r.right = r.left + int(H() / a);
      break;
    case 7:
      if (W() < 10) r.left = r.right - 10;
      r.bottom = r.top + int(W() * a);
      break;
    default: break;
  }
}

// Selection and geometry.

QRect CJewelView::PageArea() const {
  QRect c = canvas()->rect();
  if (m_bVertRuler) c.setLeft(c.left() + kRulerThickness);
  if (m_bHorzRuler) c.setTop(c.top() + kRulerThickness);
  return c;
}

// The search does not stop at a hit, so the last object in list order that contains the point
// wins. Right and bottom edges count as outside.
CJewelObject* CJewelView::ObjectAtPoint(Point p) const {
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list) return nullptr;
  CJewelObject* found = nullptr;
  for (auto& item : *list) {
    auto* o = dynamic_cast<CJewelObject*>(item.get());
    if (!o) continue;
    const Rect r = normalized(o->m_rect);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) found = o;
  }
  return found;
}

void CJewelView::KeepOnlySelected(CJewelObject* obj) {
  std::erase_if(m_selection, [obj](CJewelObject* o) { return o != obj; });
}

void CJewelView::SelectObjectsInRect(QRect rect, bool extend) {
  if (!extend) Deselect(nullptr);
  // QRect::right() and bottom() name the last pixel inside, while Rect ends one past it: a QRect
  // at 10 with width 20 has right() 29 and needs 30 here.
  Rect r{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
  DeviceToLogicalRect(r);
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list) return;
  for (auto& item : *list) {
    auto* o = dynamic_cast<CJewelObject*>(item.get());
    if (!o) continue;
    const Rect n = normalized(o->m_rect);
    // The overlap must have an area, so objects that merely touch the band, or are empty, are not
    // selected.
    if (std::max(n.left, r.left) < std::min(n.right, r.right) && std::max(n.top, r.top) < std::min(n.bottom, r.bottom))
      Select(o);
  }
}

// Pages are 0 front, 1 back and 2 disc; other numbers do nothing. It neither repaints nor marks
// the document modified.
void CJewelView::OffsetPageObjects(int page, std::int32_t dx, std::int32_t dy) {
  if (!doc_) return;
  CJewelDoc::ObjectList* lists[] = {&doc_->m_frontList, &doc_->m_backList, &doc_->m_discList};
  if (page < 0 || page > 2) return;
  for (auto& item : *lists[page])
    if (auto* o = dynamic_cast<CJewelObject*>(item.get())) o->m_rect = o->m_rect.moved({dx, dy});
}

void CJewelView::markModified() {
  if (doc_ && doc_->m_pLayoutDoc) doc_->m_pLayoutDoc->SetModifiedFlag();
  if (GetDocument()) GetDocument()->SetModifiedFlag(true);
}

// Maps each selected object from the old bounding rectangle o to the new one n, both logical.
// Widening 0..200 to 0..400 takes an object at 50..100 to 100..200.
void CJewelView::ResizeSelection(Rect o, Rect n) {
  // A flat old rectangle would divide by zero: that dimension is left unscaled.
  const double sx = o.width() ? double(n.width()) / o.width() : 1.0;
  const double sy = o.height() ? double(n.height()) / o.height() : 1.0;
  Rect oldPx = o;
  LogicalToDeviceRect(oldPx);
  canvas()->update(toQRect(oldPx).adjusted(-1, -1, 1, 1));
  if (m_bTrackMoving) {
    n.right = n.left + o.width();
    n.bottom = n.top + o.height();
  }
  std::unique_ptr<DrawContext> dc;
  for (CJewelObject* obj : m_selection) {
    Rect& r = obj->m_rect;
    // Right and bottom are measured from the far edges, so an object touching the old bounds
    // touches the new ones exactly, whatever the truncation.
    r = {n.left + int((r.left - o.left) * sx), n.top + int((r.top - o.top) * sy),
         n.right - int((o.right - r.right) * sx), n.bottom - int((o.bottom - r.bottom) * sy)};
    if (auto* text = dynamic_cast<CJewelCDObject*>(obj); text && !m_bTrackMoving && m_bAutoFontSize) {
      // The context is created at most once per call, and only when a text object needs refitting.
      if (!dc) dc = CreateMeasuringContext();
      if (dc) text->FitFontToRect(*dc);
    }
  }
  Rect newPx = n;
  LogicalToDeviceRect(newPx);
  canvas()->update(toQRect(newPx).adjusted(-1, -1, 1, 1));
  markModified();
}

// Feedback.

// Mouse.

void CJewelView::OnZoomTool() {
  m_bZoomTool = !m_bZoomTool;
  canvas()->setCursor(m_bZoomTool ? Qt::CrossCursor : Qt::ArrowCursor);
}

// p is in logical units, so it stays valid across the zoom change. The new zoom and scroll range
// must be set before p is converted and the bars are moved.
void CJewelView::ZoomAtPoint(Point p, int percent) {
  SetZoomPercent(percent);
  RecalcScrollSizes();
  delete m_pCueCard;  // clears m_pCueCard
  m_pCueCard = nullptr;
  placeRulers();
  canvas()->update();
  // Centre the point: its pixel with the page unscrolled, less half the client area.
  QScrollBar* hb = area_->horizontalScrollBar();
  QScrollBar* vb = area_->verticalScrollBar();
  hb->setValue(0);
  vb->setValue(0);
  LogicalToDevicePoint(p);
  const QSize c = canvas()->size();
  // A page that fits needs no scrolling. Otherwise a point at pixel 900 in a canvas 600 wide gives
  // 600; setValue limits the result to the bar's range.
  const int tx = scrollSize_.cx <= c.width() ? 0 : std::max(0, p.x - c.width() / 2);
  const int ty = scrollSize_.cy <= c.height() ? 0 : std::max(0, p.y - c.height() / 2);
  hb->setValue(tx);
  vb->setValue(ty);
  redrawRulers();
}

}  // namespace discforge::jewel
