// The jewel view's pointer: clicks and drags on the page select objects, move and resize the
// selection with the tracker, draw the rubber band and drag the rulers' origin out of the corner
// box; the zoom tool, automatic scrolling near the edges and the right-click menus.
#include "apps/discforge/jewelcase/view/jewel_pointer.h"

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

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"

namespace discforge::jewel {

JewelPointer::JewelPointer(CJewelView& view) : view_(view) {}

// Defined here because deleting the tracker held by tracker_ needs the complete CJewelTracker
// type, which this file includes.
JewelPointer::~JewelPointer() = default;

// Takes device pixels and reports them in the user's unit. The rectangle is a copy, so the
// conversion leaves the caller's untouched, and positions left of or above zero are shown as 0.00.
void JewelPointer::showMovePosition(Rect px) {
  view_.DeviceToLogicalRect(px);
  const double f = view_.GetUnitFactor();
  const double x = std::max(0.0, px.left / f), y = std::max(0.0, px.top / f);
  if (view_.statusSink_) view_.statusSink_(QString::asprintf("%s:%.2f,%s:%.2f", "Top", y, "Left", x));
}

// The size comes from a normalized copy, so it stays positive when an edge is dragged past its
// opposite one. The rulers get the raw device edges, not the converted ones.
void JewelPointer::showResizeSize(Rect px) {
  Rect l = normalized(px);
  view_.DeviceToLogicalRect(l);
  const double f = view_.GetUnitFactor();
  if (view_.statusSink_)
    view_.statusSink_(QString::asprintf("%s:%.2f  %s:%.2f", "Width", l.width() / f, "Height", l.height() / f));
  if (view_.m_horzRuler) view_.m_horzRuler->TrackCursor(px.left, px.top);
  if (view_.m_vertRuler) view_.m_vertRuler->TrackCursor(px.left, px.top);
}

void JewelPointer::drawFeedback(QPainter& painter) {
  // Each paint settles one scroll step counted by OnTimer. This must come before the early return,
  // because OnMouseMove holds m_ptCurrent still while the count is above zero.
  if (m_nScrollRedraws > 0) --m_nScrollRedraws;
  if (!m_bRubberBand && !m_bOriginDrag && !tracker_) return;
  painter.save();
  // The band, the origin lines and the tracker rectangle are kept in canvas pixels, so the
  // transform in force has to be dropped before drawing them.
  painter.resetTransform();
  const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
  // Inverting the pixels underneath keeps the dotted lines visible on any colour. Paint engines
  // other than raster get a plain black pen instead.
  if (raster) painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  QPen pen(raster ? Qt::white : Qt::black, 0, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (m_bRubberBand) painter.drawRect(QRect(m_ptAnchor, m_ptCurrent).normalized());
  if (m_bOriginDrag) {
    const QSize c = view_.canvas()->size();
    // The two rectangles meet at m_ptCurrent, so their edges form a cross through the pointer that
    // spans the whole canvas.
    painter.drawRect(QRect(QPoint(0, 0), m_ptCurrent));
    painter.drawRect(QRect(m_ptCurrent, QPoint(c.width(), c.height())));
  }
  if (tracker_ && tracker_->m_rectLast != tracker_->m_rectStart) {
    const Rect r = tracker_->DrawTrackerRect(tracker_->m_rectLast);
    painter.drawRect(toQRect(r));
  }
  painter.restore();
}

// Presses, releases and double clicks are consumed for every button, even one without a handler.
// Moves are handled too, but return false so that their normal processing continues.
bool JewelPointer::mouseEvent(QEvent* e) {
  auto* m = static_cast<QMouseEvent*>(e);
  const QPoint p = m->position().toPoint();
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      if (m->button() == Qt::LeftButton)
        OnLButtonDown(m->modifiers(), p);
      else if (m->button() == Qt::RightButton)
        OnRButtonDown(p);
      return true;
    case QEvent::MouseMove: OnMouseMove(p); return false;
    case QEvent::MouseButtonRelease:
      if (m->button() == Qt::LeftButton)
        OnLButtonUp(p);
      else if (m->button() == Qt::RightButton)
        OnRButtonUp(p);
      return true;
    case QEvent::MouseButtonDblClick:
      // Qt sends the double click in place of the second press, so no new tracker is started and
      // the release that follows finds no drag to finish.
      if (m->button() == Qt::LeftButton) OnLButtonDblClk(m->modifiers(), p);
      return true;
    default: return false;
  }
}

// The timer object is kept for reuse. Clearing the flag is what lets OnMouseMove start it again.
void JewelPointer::killScrollTimer() {
  if (scrollTimer_) scrollTimer_->stop();
  m_bAutoScrollTimer = 0;
}

void JewelPointer::OnLButtonDown(Qt::KeyboardModifiers mods, QPoint p) {
  if (view_.m_bZoomTool) return;
  m_bRubberBand = 0;
  killScrollTimer();
  Point lp{p.x(), p.y()};
  view_.DeviceToLogicalPoint(lp);
  CJewelObject* obj = view_.ObjectAtPoint(lp);
  if (!view_.hasFocus()) view_.setFocus(Qt::MouseFocusReason);
  Rect sel = view_.GetSelectionRect();
  view_.LogicalToDeviceRect(sel);
  // Being inside the selection's bounding rectangle is enough: a press in a gap between selected
  // objects still drags them all.
  const bool inside = !view_.m_selection.empty() && toQRect(sel).contains(p);
  const bool shift = mods & Qt::ShiftModifier;
  if (!inside && !obj) {
    view_.Deselect(nullptr);
    m_bRubberBand = 1;
    // With the mouse grabbed, moves and the release reach the canvas even outside it.
    // endRubberBand releases it.
    view_.canvas()->grabMouse();
    m_ptAnchor = m_ptCurrent = p;
    view_.canvas()->update();
    return;
  }
  if (!shift) {
    // Pressing an unselected object makes it the whole selection; pressing one already selected
    // keeps the others, so that a group can be dragged together.
    if (obj && std::find(view_.m_selection.begin(), view_.m_selection.end(), obj) == view_.m_selection.end()) {
      view_.Deselect(nullptr);
      view_.Select(obj);
    }
    StartTracking(p);
  } else if (obj) {
    // Shift extends the selection and starts no drag.
    view_.Select(obj);
  }
}

void JewelPointer::StartTracking(QPoint p) {
  // The exchange gets the first chance at the press. If it takes the drag over, no tracker is
  // created and the mouse is not grabbed.
  if (view_.exchange_->StartObjectDrag(p)) return;
  tracker_ = std::make_unique<CJewelTracker>(view_);
  trackHit_ = tracker_->HitTest(p);
  // A negative hit is replaced by 8, and this value stays fixed for the whole drag, as does
  // trackPress_.
  if (trackHit_ < 0) trackHit_ = 8;
  trackPress_ = p;
  view_.canvas()->grabMouse();
}

void JewelPointer::OnMouseMove(QPoint p) {
  // Stored before any branch because OnTimer needs the position while the pointer rests outside
  // the page area and sends no moves.
  m_ptLastMouse = p;
  if (tracker_) {
    // The offset is the total distance from the press, not from the previous move, so skipped
    // moves do no harm.
    tracker_->Track(trackHit_, p.x() - trackPress_.x(), p.y() - trackPress_.y());
    view_.canvas()->update();
    return;
  }
  if (m_bRubberBand || m_bOriginDrag) {
    if (!view_.PageArea().contains(p)) {
      // An origin drag starts in the corner box, outside the page area, so it may scroll only
      // after the pointer has been inside once. A rubber band may scroll straight away.
      if ((m_bRubberBand || (m_bOriginDrag && m_bOriginDragEntered)) && !m_bAutoScrollTimer) {
        m_bAutoScrollTimer = 1;
        if (!scrollTimer_) {
          scrollTimer_ = new QTimer(&view_);
          QObject::connect(scrollTimer_, &QTimer::timeout, &view_, [this] { OnTimer(); });
        }
        scrollTimer_->start(100);
      }
    } else {
      m_bOriginDragEntered = 1;
      killScrollTimer();
    }
    // After a scroll step m_ptCurrent holds the edge position set by OnTimer, and it is left alone
    // until that step has been painted.
    if (m_nScrollRedraws == 0) {
      m_ptCurrent = p;
      view_.canvas()->update();
    }
  }
}

void JewelPointer::endRubberBand() {
  // The band must be taken before m_ptCurrent is cleared below.
  const QRect band = QRect(m_ptAnchor, m_ptCurrent).normalized();
  view_.SelectObjectsInRect(band, true);
  view_.canvas()->update(band.adjusted(-1, -1, 1, 1));
  view_.canvas()->releaseMouse();
  m_bRubberBand = 0;
  killScrollTimer();
  m_ptCurrent = {};
  view_.canvas()->update();
}

void JewelPointer::endOriginDrag() {
  m_bOriginDrag = 0;
  killScrollTimer();
  if (view_.doc_) {
    const Point old = view_.doc_->GetCurrentOrigin();
    Point p{m_ptCurrent.x(), m_ptCurrent.y()};
    view_.DeviceToLogicalPoint(p);
    // A drop with both coordinates negative leaves the origin alone; a single negative one is
    // raised to 0, so (-5, 40) gives (0, 40).
    if (p.x >= 0 || p.y >= 0) {
      p.x = std::max(p.x, 0);
      p.y = std::max(p.y, 0);
      view_.doc_->SetCurrentOrigin(p.x, p.y);
      // The page's objects are offset by the same difference as the origin: from (100, 100) to (0,
      // 40) that is -100 and -60. This is why the old origin is read before the new one is set.
      view_.OffsetPageObjects(view_.doc_->m_nCurrentPage, p.x - old.x, p.y - old.y);
      view_.markModified();
    }
  }
  m_ptCurrent = {};
  view_.canvas()->releaseMouse();
  view_.canvas()->update();
}

void JewelPointer::OnLButtonUp(QPoint p) {
  if (view_.m_bZoomTool) {
    if (!m_bZoomToolOutside) {
      Point lp{p.x(), p.y()};
      view_.DeviceToLogicalPoint(lp);
      // The left button doubles the zoom, 100 to 200 percent, up to kZoomMax; OnRButtonUp halves
      // it.
      view_.ZoomAtPoint(lp, std::min(2 * view_.GetZoomPercent(), kZoomMax));
    }
    return;
  }
  if (tracker_) {
    // Moving the tracker out clears tracker_ first, so a paint or mouse move during the resize
    // below no longer sees a drag.
    std::unique_ptr<CJewelTracker> t = std::move(tracker_);
    view_.canvas()->releaseMouse();
    if (p != trackPress_) t->Track(trackHit_, p.x() - trackPress_.x(), p.y() - trackPress_.y());
    // Moves and resizes both end here, as a mapping from the selection's old bounds to the new
    // ones. A plain click leaves the two rectangles equal and changes nothing.
    if (t->m_rectLast != t->m_rectStart) view_.ResizeSelection(view_.GetSelectionRect(), t->FinalLogicalRect());
    view_.canvas()->update();
    return;
  }
  if (m_bRubberBand)
    endRubberBand();
  else if (m_bOriginDrag)
    endOriginDrag();
}

void JewelPointer::OnLButtonDblClk(Qt::KeyboardModifiers mods, QPoint p) {
  if (view_.m_bZoomTool) return;
  view_.CloseInPlaceItem();
  if (mods & Qt::ShiftModifier && view_.doc_) {
    Point lp{p.x(), p.y()};
    view_.DeviceToLogicalPoint(lp);
    // The first click with Shift has already added the object under the pointer, so it is taken
    // out again. With A selected, Shift and a double click on B opens the properties of A.
    if (CJewelObject* o = view_.doc_->FindObjectAt(lp)) view_.Deselect(o);
  }
  if (view_.m_selection.size() != 1) return;
  CJewelObject* o = view_.m_selection.front();
  // The flag marks the object for as long as EditProperties runs. The object is used again
  // afterwards, so that call must leave it alive.
  o->m_bEditing = 1;
  o->Invalidate();
  view_.EditProperties(o);
  o->Invalidate();
  view_.redrawRulers();
  o->m_bEditing = 0;
  view_.canvas()->update();
}

void JewelPointer::OnRButtonDown(QPoint p) {
  if (view_.m_bZoomTool) return;
  Point lp{p.x(), p.y()};
  view_.DeviceToLogicalPoint(lp);
  CJewelObject* obj = view_.ObjectAtPoint(lp);
  QMenu menu(&view_);
  auto addText = [&](const QString& text, unsigned id, bool enabled) {
    QAction* a = menu.addAction(text);
    // The command id travels in the action's data and is read back after the menu closes; 0 stands
    // for no command.
    a->setData(id);
    a->setEnabled(enabled);
  };
  auto add = [&](const char* text, unsigned id, bool enabled = true) {
    addText(QString::fromLatin1(text), id, enabled);
  };
  if (!obj) {
    menu.setObjectName(QStringLiteral("_BackgroundPopup_"));
    add("&Copy", ID_EDIT_COPY);
    add("&Paste", ID_EDIT_PASTE);
    add("&Fonts...", ID_FONTS);
    add("&Options...", ID_LAYOUT_OPTIONS);
  } else {
    // Either way the pressed object ends up as the only one selected, so the menu's commands apply
    // to what was clicked.
    if (std::find(view_.m_selection.begin(), view_.m_selection.end(), obj) == view_.m_selection.end())
      view_.Deselect(nullptr);
    else
      view_.KeepOnlySelected(obj);
    view_.Select(obj);
    const bool bitmap = dynamic_cast<CJewelDIBObject*>(obj) != nullptr;
    auto* ole = dynamic_cast<CJewelOleObject*>(obj);
    menu.setObjectName(QString::fromLatin1(ole ? "_OleObjectPopup_" : bitmap ? "_BitmapPopup_" : "_TextObjectPopup_"));
    add("Properties...", ID_OBJECT_PROPERTIES);
    add("Cu&t", ID_EDIT_CUT);
    add("&Copy", ID_EDIT_COPY);
    add("&Paste", ID_EDIT_PASTE);
    add("&Delete", ID_EDIT_CLEAR);
    if (ole) {
      // The item's verb, as the Edit menu names it.
      addText(JewelExchange::VerbText(ole), ID_OLE_VERB_FIRST, ole->m_pItem != nullptr);
    } else if (bitmap) {
      add("Save To File...", ID_SAVE_TO_FILE);
      add("Open Bitmap...", 0, false);
    } else {
      add("Open Text...", ID_OPEN_TEXT);
    }
  }
  lastPopup_ = menu.objectName();
  const QPoint global = view_.canvas()->mapToGlobal(p);
  // popupRunner_, when set, replaces the modal menu and must return one of its actions or null.
  // The action belongs to the local menu, so it is used before this method returns.
  QAction* chosen = popupRunner_ ? popupRunner_(menu, global) : menu.exec(global);
  if (chosen && chosen->data().toUInt()) view_.OnCmdMsg(chosen->data().toUInt(), nullptr);
}

void JewelPointer::OnRButtonUp(QPoint p) {
  if (!view_.m_bZoomTool) return;
  Point lp{p.x(), p.y()};
  view_.DeviceToLogicalPoint(lp);
  view_.ZoomAtPoint(lp, std::max(view_.GetZoomPercent() / 2, kZoomMin));
}

// Runs every 100 ms while the pointer is outside the page area. The step is the distance past the
// edge: with the right edge at 400, the pointer at 430 and the bar at 50, it moves to 80, limited
// to the bar's range.
void JewelPointer::OnTimer() {
  const QRect P = view_.PageArea();
  QScrollBar* hb = view_.area_->horizontalScrollBar();
  QScrollBar* vb = view_.area_->verticalScrollBar();
  const QPoint m = m_ptLastMouse;
  const int sx = hb->value(), sy = vb->value();
  int nx = sx, ny = sy;
  if (m.x() > P.right() && sx < hb->maximum()) {
    nx = std::min(sx + (m.x() - P.right()), hb->maximum());
    // The free corner is pinned to the edge that the pointer crossed, so the feedback stays within
    // the page area.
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
  // The anchor is in canvas pixels while the contents move under it. A scroll by 30 to the right
  // shifts it by -30 and so keeps it on the same spot of the page.
  if (m_bRubberBand) m_ptAnchor += QPoint(sx - nx, sy - ny);
  hb->setValue(nx);
  vb->setValue(ny);
  ++m_nScrollRedraws;
  view_.canvas()->update();
}

// The grab sends the following moves and the release to the canvas, so OnMouseMove and
// endOriginDrag carry the drag on from here.
void JewelPointer::OnRulerOriginStart() {
  if (view_.m_bZoomTool) return;
  m_bOriginDrag = 1;
  m_bOriginDragEntered = 0;
  view_.canvas()->grabMouse();
}

// Undoes the drag state as endOriginDrag does, but leaves the document's origin and objects
// unchanged.
void JewelPointer::OnRulerOriginCancel() {
  m_bOriginDrag = 0;
  killScrollTimer();
  m_ptCurrent = {};
  view_.canvas()->releaseMouse();
  view_.canvas()->update();
}

}  // namespace discforge::jewel
