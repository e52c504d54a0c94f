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
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"

namespace discforge::jewel {

namespace {

Rect normalized(Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

QRect toQRect(Rect r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }


}  // namespace

// The tracker.

CJewelTracker::CJewelTracker(CJewelView& view) : view_(view), selection_(&view.m_selection) {
  Rect r = view.GetSelectionRect();
  view.LogicalToDeviceRect(r);
  m_rect = m_rectStart = m_rectLast = r;
  m_bKeepAspect = view.m_bKeepAspect;
  m_bSnap = view.m_bSnapToGrid;
  if (view.m_selection.size() == 1 && view.m_selection.front()->m_bEditing) m_nStyle |= kHatchInside;
}

int CJewelTracker::HitTest(QPoint p) const {
  const Rect r = normalized(m_rect);
  const QRect box = toQRect(r);
  if (!box.contains(p)) return -1;
  const int s = m_nHandleSize;
  const int cx = r.left + (r.width() - s) / 2, cy = r.top + (r.height() - s) / 2;
  const int rx = r.right - s, by = r.bottom - s;
  const struct { int x, y, hit; } handles[] = {
      {r.left, r.top, 0}, {rx, r.top, 1}, {rx, by, 2}, {r.left, by, 3},
      {cx, r.top, 4},     {rx, cy, 5},    {cx, by, 6}, {r.left, cy, 7},
  };
  for (const auto& h : handles)
    if (QRect(h.x, h.y, s, s).contains(p)) return h.hit;
  return 8;
}

Qt::CursorShape CJewelTracker::CursorFor(int hit) {
  switch (hit) {
    case 0: case 2: return Qt::SizeFDiagCursor;
    case 1: case 3: return Qt::SizeBDiagCursor;
    case 4: case 6: return Qt::SizeVerCursor;
    case 5: case 7: return Qt::SizeHorCursor;
    case 8: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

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
  view_.m_bTrackMoving = 0;
  if (hit == 8) {
    view_.m_bTrackMoving = 1;
    if (m_bSnap) SnapRect(r);
    view_.showMovePosition(r);
  } else {
    if (m_bKeepAspect) KeepAspect(hit, r);
    view_.showResizeSize(r);
  }
  m_rectLast = r;
}

Rect CJewelTracker::DrawTrackerRect(Rect r) const {
  r = normalized(r);
  r.top = std::max(r.top, view_.horzRulerHeight());
  r.left = std::max(r.left, view_.vertRulerWidth());
  return r;
}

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
    if (std::abs(hi - r0) <= t) hi = r0, lo = r0 - size;
    else if (std::abs(hi - r0 - g) <= t) hi = r0 + g, lo = hi - size;
    const std::int32_t l0 = lo0 / g * g;
    if (std::abs(lo - l0) <= t) lo = l0, hi = l0 + size;
    else if (std::abs(lo - l0 - g) <= t) lo = l0 + g, hi = lo + size;
  };
  snap(r.left, r.right, w, gx);
  snap(r.top, r.bottom, h, gy);
  m_rectSnapped = r;
  view_.LogicalToDeviceRect(r);
  px = m_rectSnappedPixels = r;
  m_bSnapped = true;
}

Rect CJewelTracker::FinalLogicalRect() const {
  if (m_bSnapped && m_rectLast == m_rectSnappedPixels) return m_rectSnapped;
  Rect n = normalized(m_rectLast);
  view_.DeviceToLogicalRect(n);
  return n;
}

void CJewelTracker::KeepAspect(int hit, Rect& r) const {
  if (!selection_ || selection_->empty()) return;
  const Rect o = selection_->front()->m_rect;
  // A flat or empty object has no aspect to keep.
  if (o.width() == 0 || o.height() == 0) return;
  const float a = float(o.bottom - o.top) / float(o.right - o.left);
  auto W = [&] { return r.right - r.left; };
  auto H = [&] { return r.bottom - r.top; };
  switch (hit) {
    case 0: case 1: r.top = r.bottom - int(W() * a); break;
    case 2: case 3: r.bottom = r.top + int(W() * a); break;
    case 4:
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
  Rect r{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
  DeviceToLogicalRect(r);
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list) return;
  for (auto& item : *list) {
    auto* o = dynamic_cast<CJewelObject*>(item.get());
    if (!o) continue;
    const Rect n = normalized(o->m_rect);
    if (std::max(n.left, r.left) < std::min(n.right, r.right) && std::max(n.top, r.top) < std::min(n.bottom, r.bottom))
      Select(o);
  }
}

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
    r = {n.left + int((r.left - o.left) * sx), n.top + int((r.top - o.top) * sy),
         n.right - int((o.right - r.right) * sx), n.bottom - int((o.bottom - r.bottom) * sy)};
    if (auto* text = dynamic_cast<CJewelCDObject*>(obj); text && !m_bTrackMoving && m_bAutoFontSize) {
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

void CJewelView::showMovePosition(Rect px) {
  DeviceToLogicalRect(px);
  const double f = GetUnitFactor();
  const double x = std::max(0.0, px.left / f), y = std::max(0.0, px.top / f);
  if (statusSink_) statusSink_(QString::asprintf("%s:%.2f,%s:%.2f", "Top", y, "Left", x));
}

void CJewelView::showResizeSize(Rect px) {
  Rect l = normalized(px);
  DeviceToLogicalRect(l);
  const double f = GetUnitFactor();
  if (statusSink_) statusSink_(QString::asprintf("%s:%.2f  %s:%.2f", "Width", l.width() / f, "Height", l.height() / f));
  if (m_horzRuler) m_horzRuler->TrackCursor(px.left, px.top);
  if (m_vertRuler) m_vertRuler->TrackCursor(px.left, px.top);
}

void CJewelView::drawFeedback(QPainter& painter) {
  if (m_nScrollRedraws > 0) --m_nScrollRedraws;
  if (!m_bRubberBand && !m_bOriginDrag && !tracker_) return;
  painter.save();
  painter.resetTransform();
  const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
  if (raster) painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  QPen pen(raster ? Qt::white : Qt::black, 0, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (m_bRubberBand) painter.drawRect(QRect(m_ptAnchor, m_ptCurrent).normalized());
  if (m_bOriginDrag) {
    const QSize c = canvas()->size();
    painter.drawRect(QRect(QPoint(0, 0), m_ptCurrent));
    painter.drawRect(QRect(m_ptCurrent, QPoint(c.width(), c.height())));
  }
  if (tracker_ && tracker_->m_rectLast != tracker_->m_rectStart) {
    const Rect r = tracker_->DrawTrackerRect(tracker_->m_rectLast);
    painter.drawRect(toQRect(r));
  }
  painter.restore();
}

// Mouse.

bool CJewelView::mouseEvent(QEvent* e) {
  auto* m = static_cast<QMouseEvent*>(e);
  const QPoint p = m->position().toPoint();
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      if (m->button() == Qt::LeftButton) OnLButtonDown(m->modifiers(), p);
      else if (m->button() == Qt::RightButton) OnRButtonDown(p);
      return true;
    case QEvent::MouseMove: OnMouseMove(p); return false;
    case QEvent::MouseButtonRelease:
      if (m->button() == Qt::LeftButton) OnLButtonUp(p);
      else if (m->button() == Qt::RightButton) OnRButtonUp(p);
      return true;
    case QEvent::MouseButtonDblClick:
      if (m->button() == Qt::LeftButton) OnLButtonDblClk(m->modifiers(), p);
      return true;
    default: return false;
  }
}

void CJewelView::killScrollTimer() {
  if (scrollTimer_) scrollTimer_->stop();
  m_bAutoScrollTimer = 0;
}

void CJewelView::OnLButtonDown(Qt::KeyboardModifiers mods, QPoint p) {
  if (m_bZoomTool) return;
  m_bRubberBand = 0;
  killScrollTimer();
  Point lp{p.x(), p.y()};
  DeviceToLogicalPoint(lp);
  CJewelObject* obj = ObjectAtPoint(lp);
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  Rect sel = GetSelectionRect();
  LogicalToDeviceRect(sel);
  const bool inside = !m_selection.empty() && toQRect(sel).contains(p);
  const bool shift = mods & Qt::ShiftModifier;
  if (!inside && !obj) {
    Deselect(nullptr);
    m_bRubberBand = 1;
    canvas()->grabMouse();
    m_ptAnchor = m_ptCurrent = p;
    canvas()->update();
    return;
  }
  if (!shift) {
    if (obj && std::find(m_selection.begin(), m_selection.end(), obj) == m_selection.end()) {
      Deselect(nullptr);
      Select(obj);
    }
    StartTracking(p);
  } else if (obj) {
    Select(obj);
  }
}

void CJewelView::StartTracking(QPoint p) {
  if (StartObjectDrag(p)) return;
  tracker_ = std::make_unique<CJewelTracker>(*this);
  trackHit_ = tracker_->HitTest(p);
  if (trackHit_ < 0) trackHit_ = 8;
  trackPress_ = p;
  canvas()->grabMouse();
}

void CJewelView::OnMouseMove(QPoint p) {
  m_ptLastMouse = p;
  if (tracker_) {
    tracker_->Track(trackHit_, p.x() - trackPress_.x(), p.y() - trackPress_.y());
    canvas()->update();
    return;
  }
  if (m_bRubberBand || m_bOriginDrag) {
    if (!PageArea().contains(p)) {
      if ((m_bRubberBand || (m_bOriginDrag && m_bOriginDragEntered)) && !m_bAutoScrollTimer) {
        m_bAutoScrollTimer = 1;
        if (!scrollTimer_) {
          scrollTimer_ = new QTimer(this);
          connect(scrollTimer_, &QTimer::timeout, this, &CJewelView::OnTimer);
        }
        scrollTimer_->start(100);
      }
    } else {
      m_bOriginDragEntered = 1;
      killScrollTimer();
    }
    if (m_nScrollRedraws == 0) {
      m_ptCurrent = p;
      canvas()->update();
    }
  }
}

void CJewelView::endRubberBand() {
  const QRect band = QRect(m_ptAnchor, m_ptCurrent).normalized();
  SelectObjectsInRect(band, true);
  canvas()->update(band.adjusted(-1, -1, 1, 1));
  canvas()->releaseMouse();
  m_bRubberBand = 0;
  killScrollTimer();
  m_ptCurrent = {};
  canvas()->update();
}

void CJewelView::endOriginDrag() {
  m_bOriginDrag = 0;
  killScrollTimer();
  if (doc_) {
    const Point old = doc_->GetCurrentOrigin();
    Point p{m_ptCurrent.x(), m_ptCurrent.y()};
    DeviceToLogicalPoint(p);
    if (p.x >= 0 || p.y >= 0) {
      p.x = std::max(p.x, 0);
      p.y = std::max(p.y, 0);
      doc_->SetCurrentOrigin(p.x, p.y);
      OffsetPageObjects(doc_->m_nCurrentPage, p.x - old.x, p.y - old.y);
      markModified();
    }
  }
  m_ptCurrent = {};
  canvas()->releaseMouse();
  canvas()->update();
}

void CJewelView::OnLButtonUp(QPoint p) {
  if (m_bZoomTool) {
    if (!m_bZoomToolOutside) {
      Point lp{p.x(), p.y()};
      DeviceToLogicalPoint(lp);
      ZoomAtPoint(lp, std::min(2 * GetZoomPercent(), kZoomMax));
    }
    return;
  }
  if (tracker_) {
    std::unique_ptr<CJewelTracker> t = std::move(tracker_);
    canvas()->releaseMouse();
    if (p != trackPress_) t->Track(trackHit_, p.x() - trackPress_.x(), p.y() - trackPress_.y());
    if (t->m_rectLast != t->m_rectStart) ResizeSelection(GetSelectionRect(), t->FinalLogicalRect());
    canvas()->update();
    return;
  }
  if (m_bRubberBand) endRubberBand();
  else if (m_bOriginDrag) endOriginDrag();
}

void CJewelView::OnLButtonDblClk(Qt::KeyboardModifiers mods, QPoint p) {
  if (m_bZoomTool) return;
  CloseInPlaceItem();
  if (mods & Qt::ShiftModifier && doc_) {
    Point lp{p.x(), p.y()};
    DeviceToLogicalPoint(lp);
    if (CJewelObject* o = doc_->FindObjectAt(lp)) Deselect(o);
  }
  if (m_selection.size() != 1) return;
  CJewelObject* o = m_selection.front();
  o->m_bEditing = 1;
  o->Invalidate();
  EditProperties(o);
  o->Invalidate();
  redrawRulers();
  o->m_bEditing = 0;
  canvas()->update();
}

void CJewelView::OnRButtonDown(QPoint p) {
  if (m_bZoomTool) return;
  Point lp{p.x(), p.y()};
  DeviceToLogicalPoint(lp);
  CJewelObject* obj = ObjectAtPoint(lp);
  QMenu menu(this);
  auto add = [&](const char* text, unsigned id, bool enabled = true) {
    QAction* a = menu.addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setEnabled(enabled);
  };
  if (!obj) {
    menu.setObjectName(QStringLiteral("_BackgroundPopup_"));
    add("&Copy", 57634);
    add("&Paste", 57637);
    add("&Fonts...", 42004);
    add("&Options...", 42041);
  } else {
    if (std::find(m_selection.begin(), m_selection.end(), obj) == m_selection.end()) Deselect(nullptr);
    else KeepOnlySelected(obj);
    Select(obj);
    const bool bitmap = dynamic_cast<CJewelDIBObject*>(obj) != nullptr;
    menu.setObjectName(QString::fromLatin1(bitmap ? "_BitmapPopup_" : "_TextObjectPopup_"));
    add("Properties...", 42047);
    add("Cu&t", 57635);
    add("&Copy", 57634);
    add("&Paste", 57637);
    add("&Delete", 57632);
    if (bitmap) {
      add("Save To File...", 42052);
      add("Open Bitmap...", 0, false);
    } else {
      add("Open Text...", 42048);
    }
  }
  lastPopup_ = menu.objectName();
  const QPoint global = canvas()->mapToGlobal(p);
  QAction* chosen = popupRunner_ ? popupRunner_(menu, global) : menu.exec(global);
  if (chosen && chosen->data().toUInt()) OnCmdMsg(chosen->data().toUInt(), nullptr);
}

void CJewelView::OnRButtonUp(QPoint p) {
  if (!m_bZoomTool) return;
  Point lp{p.x(), p.y()};
  DeviceToLogicalPoint(lp);
  ZoomAtPoint(lp, std::max(GetZoomPercent() / 2, kZoomMin));
}

void CJewelView::OnTimer() {
  const QRect P = PageArea();
  QScrollBar* hb = area_->horizontalScrollBar();
  QScrollBar* vb = area_->verticalScrollBar();
  const QPoint m = m_ptLastMouse;
  const int sx = hb->value(), sy = vb->value();
  int nx = sx, ny = sy;
  if (m.x() > P.right() && sx < hb->maximum()) {
    nx = std::min(sx + (m.x() - P.right()), hb->maximum());
    m_ptCurrent.setX(P.right());
  } else if (m.x() < P.left() && sx > 0) {
    nx = std::max(0, sx + (m.x() - P.left()));
    m_ptCurrent.setX(P.left());
  }
  if (m.y() > P.bottom() && sy < vb->maximum()) {
    ny = std::min(sy + (m.y() - P.bottom()), vb->maximum());
    m_ptCurrent.setY(P.bottom());
  } else if (m.y() < P.top() && sy > 0) {
    ny = std::max(0, sy + (m.y() - P.top()));
    m_ptCurrent.setY(P.top());
  }
  if (nx == sx && ny == sy) return;
  if (m_bRubberBand) m_ptAnchor += QPoint(sx - nx, sy - ny);
  hb->setValue(nx);
  vb->setValue(ny);
  ++m_nScrollRedraws;
  canvas()->update();
}

void CJewelView::OnZoomTool() {
  m_bZoomTool = !m_bZoomTool;
  canvas()->setCursor(m_bZoomTool ? Qt::CrossCursor : Qt::ArrowCursor);
}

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
  const int tx = scrollSize_.cx <= c.width() ? 0 : std::max(0, p.x - c.width() / 2);
  const int ty = scrollSize_.cy <= c.height() ? 0 : std::max(0, p.y - c.height() / 2);
  hb->setValue(tx);
  vb->setValue(ty);
  redrawRulers();
}

void CJewelView::OnRulerOriginStart() {
  if (m_bZoomTool) return;
  m_bOriginDrag = 1;
  m_bOriginDragEntered = 0;
  canvas()->grabMouse();
}

void CJewelView::OnRulerOriginCancel() {
  m_bOriginDrag = 0;
  killScrollTimer();
  m_ptCurrent = {};
  canvas()->releaseMouse();
  canvas()->update();
}

}  // namespace discforge::jewel
