/*
 * Shows one page of the jewel case document (front, back or disc) in a scrolling client area with
 * rulers, and keeps the selection, zoom and grid state that editing works on. The scroll area
 * passes paints, resizes and mouse events to the view, which converts between logical units and
 * pixels through a mapping built afresh from zoom, scroll position and ruler size. Document
 * changes arrive as hints in OnUpdate, and commonTail then drops selected objects that no longer
 * exist and decides on the cue card. Commands are bound once, at construction, to the view itself
 * or to its helper objects.
 */
#include "apps/discforge/jewelcase/view/jewel_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/cue_card.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pictures.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_track_list.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"
#include "model/jewel/jewel_profile.h"
#include "model/preferences/profile_store.h"
#include "platform/automation/auto_errors.h"
#include "ui/core/message_box.h"
#include "ui/core/strings.h"

namespace discforge::jewel {

namespace {
constexpr unsigned kCueCardText = 125;
constexpr unsigned kAskReposition = 4000;
// Pixels of the selection's border that are repainted, measured inwards. It matches
// CJewelTracker::kHandleSize, as the handles lie inside the rectangle; a smaller band would leave
// parts of them on screen.
constexpr int kHandleBand = 6;
// The view that tells the user of pictures that cannot be drawn.
CJewelView* g_pictureTeller = nullptr;
}  // namespace

void AddJewelViewStrings(ui::StringTable& table) {
  table.add({
      {kCueCardText,
       "This view is used to create and print inserts for the jewel case of your CD.  You can add clipart to your "
       "jewel case by pasting or dragging it from graphics applications."},
      {kAskReposition,
       "The disc layout has been changed.  Do you want to automatically reposition the track objects to account for "
       "the change?"},
      {4031, "The track list exceeds the bottom of the page. Do you want to re-arrange it?"},
  });
  // The editing and exchange parts add their own strings, so a caller reaches them through this
  // function.
  AddJewelEditStrings(table);
  AddJewelExchangeStrings(table);
}

// The client area.

JewelScrollArea::JewelScrollArea(CJewelView& view) : QAbstractScrollArea(&view), view_(view) {
  setObjectName(QStringLiteral("jewelScrollArea"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setObjectName(QStringLiteral("jewelCanvas"));
  // Without tracking, Qt sends move events just while a button is down, and the ruler marks and
  // the position text would stand still.
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // the drawing covers the client area
  // Focus meant for the client area lands on the view itself, which the constructor's focusChanged
  // handler relies on when it compares the new focus with this.
  viewport()->setFocusProxy(&view);
}

void JewelScrollArea::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  view_.OnDraw(painter);
}

void JewelScrollArea::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // Rulers and scroll ranges both depend on the client size, so they are worked out again here;
  // the cue card is placed anew as well.
  view_.placeRulers();
  view_.updateScrollBars();
  if (view_.m_pCueCard) view_.m_pCueCard->Reposition();
}

// Nothing is shifted on screen: the drawing takes its origin from the scroll bars, so a full
// repaint shows the new position. A ruler is redrawn when the scroll went along its own axis.
void JewelScrollArea::scrollContentsBy(int dx, int dy) {
  viewport()->update();
  if (dx && view_.m_horzRuler) view_.m_horzRuler->Redraw();
  if (dy && view_.m_vertRuler) view_.m_vertRuler->Redraw();
}

// The pointer helper sees mouse events first. A button event it handles stops here, while a move
// goes on to the rulers, the status text and the base class whatever the helper answers.
bool JewelScrollArea::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (view_.pointer_->mouseEvent(e)) return true;
      break;
    case QEvent::MouseMove: view_.pointer_->mouseEvent(e); break;
    default: break;
  }
  if (e->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
    // Set by kHintRulers, so the rulers are drawn a second time on the first mouse move after that
    // hint.
    if (view_.m_bRulersStale) {
      view_.m_bRulersStale = 0;
      view_.redrawRulers();
    }
    if (view_.m_horzRuler) view_.m_horzRuler->TrackCursor(p.x(), p.y());
    if (view_.m_vertRuler) view_.m_vertRuler->TrackCursor(p.x(), p.y());
    // While something is being dragged, or another window is active, the position text is held
    // back.
    if (view_.statusSink_ && view_.isActiveWindow() && !view_.pointer_->tracking())
      view_.statusSink_(view_.positionText(p));
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// The view.

CJewelView::CJewelView(QWidget* parent) : CView(parent) {
  setObjectName(QStringLiteral("CJewelView"));
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Made before the scroll area, whose event handler calls it without a null check.
  pointer_ = std::make_unique<JewelPointer>(*this);
  area_ = new JewelScrollArea(*this);
  layout->addWidget(area_);
  QWidget* client = area_->viewport();
  // The rulers are children of the client area and lie over its edges, which is why ScreenMapping
  // moves the origin by their thickness.
  m_vertRuler = new CJewelRuler(*this, CJewelRuler::kVertical, client);
  m_horzRuler = new CJewelRuler(*this, CJewelRuler::kHorizontal, client);
  m_cornerBox = new CJewelRuler(*this, CJewelRuler::kCorner, client);
  connect(m_cornerBox, &CJewelRuler::cornerClicked, this, [this] { pointer_->OnRulerOriginStart(); });
  printing_ = std::make_unique<JewelPrinting>(*this);
  trackList_ = std::make_unique<JewelTrackList>(*this);
  bindCommands();
  // A picture that cannot be drawn is told once, after the paint or the print that met it.
  g_pictureTeller = this;
  // There is one reporter for the whole program, so the view created last receives the failures;
  // the destructor checks for this before it removes the reporter.
  SetPictureFailureReporter([this](int width, int height, const QString& why) {
    // A message box opened during a paint would start a nested event loop inside it. With this as
    // the context object, a queued message is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [width, height, why] {
      ui::messageBox(kMsgPictureNotDrawn, {QString::number(width), QString::number(height), why},
                     ui::MB_OK | ui::MB_ICONEXCLAMATION);
    });
  });
  // The previous focus tells whether the user came from the tab strip.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Acts when the focus arrives at the view from elsewhere; other focus changes in the
    // application pass through here too and are ignored.
    if (now != this || old == this) return;
    // The tab strip is recognised by its class name as text, so this string has to follow if that
    // class is renamed or moved to another namespace.
    if (old && old->inherits("discforge::shell::CTABList")) {
      Deselect(nullptr);
      OnUpdate(nullptr, kHintDiscInfo, nullptr);
    }
    if (m_bLayoutChanged) {
      update();
      // Cleared before the question is asked: closing the box gives the focus back and runs this
      // handler again, which would otherwise ask a second time.
      m_bLayoutChanged = 0;
      if (ui::AfxMessageBox(kAskReposition, ui::MB_YESNO) == ui::IDYES && doc_) {
        doc_->RememberTrackLines();
        doc_->LayoutTrackLines(1);
        doc_->LayoutTrackLines(0);
        area_->viewport()->update();
      }
    }
    redrawRulers();
  });
}

CJewelView::~CJewelView() {
  // A view created later may have taken over the reporting, and its reporter must stay.
  if (g_pictureTeller == this) {
    SetPictureFailureReporter({});
    g_pictureTeller = nullptr;
  }
  // Both helpers were built on this view, so they go first, while its other members still exist.
  exchange_.reset();
  pictures_.reset();
  engine::JacketServices s = engine::CurrentJacketServices();
  // The jacket services are shared by the program. The renderer is cleared just when it is this
  // view, or the services would keep a pointer to a destroyed object.
  if (s.renderer == this) {
    s.renderer = nullptr;
    engine::SetJacketServices(s);
  }
}

// The pointer is kept without ownership and read again in commonTail, so the profile has to
// outlive its use here. Null is accepted and leaves the two radii as they were.
void CJewelView::SetProfile(preferences::ProfileStore* profile) {
  profile_ = profile;
  if (profile) {
    m_dOuterRadius = ReadMarginSetting(*profile, "Margin\\OuterRadius");
    m_dInnerRadius = ReadMarginSetting(*profile, "Margin\\InnerRadius");
  }
}

QWidget* CJewelView::canvas() const { return area_->viewport(); }
int CJewelView::vertRulerWidth() const { return m_vertRuler ? m_vertRuler->thickness() : 0; }
int CJewelView::horzRulerHeight() const { return m_horzRuler ? m_horzRuler->thickness() : 0; }

// True scale ignores zoom, scrolling and rulers. Otherwise the origin lies behind the rulers and
// moves back by the scroll position: a ruler 20 pixels wide and a scroll value of 150 put it at x
// = -130.
JewelMapping CJewelView::ScreenMapping() const {
  const QWidget* c = canvas();
  if (m_bTrueScale) return JewelMapping::TrueSize(c->logicalDpiX(), c->logicalDpiY());
  return JewelMapping::Screen(c->logicalDpiX(), c->logicalDpiY(), m_dScale,
                              vertRulerWidth() - area_->horizontalScrollBar()->value(),
                              horzRulerHeight() - area_->verticalScrollBar()->value());
}

void CJewelView::LogicalToDevicePoint(Point& p) const { p = ScreenMapping().LogicalToDevice(p); }
void CJewelView::LogicalToDeviceSize(Size& s) const { s = ScreenMapping().LogicalToDeviceSize(s); }
void CJewelView::DeviceToLogicalPoint(Point& p) const { p = ScreenMapping().DeviceToLogical(p); }
void CJewelView::DeviceToLogicalSize(Size& s) const { s = ScreenMapping().DeviceToLogicalSize(s); }

// The corners are converted separately and then put in order, so the result has left <= right and
// top <= bottom even if the given rectangle was turned round.
void CJewelView::LogicalToDeviceRect(Rect& r) const {
  const JewelMapping m = ScreenMapping();
  const Point a = m.LogicalToDevice({r.left, r.top}), b = m.LogicalToDevice({r.right, r.bottom});
  r = normalized({a.x, a.y, b.x, b.y});
}

void CJewelView::DeviceToLogicalRect(Rect& r) const {
  const JewelMapping m = ScreenMapping();
  const Point a = m.DeviceToLogical({r.left, r.top}), b = m.DeviceToLogical({r.right, r.bottom});
  r = normalized({a.x, a.y, b.x, b.y});
}

void CJewelView::SetUnits(int units) {
  // Units run from 0 to 4. The check comes before the assignment, so a refused value leaves the
  // current units in place.
  if (units < 0 || units > 4) platform::automation::ThrowAutoError(11018);
  m_nUnits = units;
  canvas()->update();
  redrawRulers();
}

// The scale is the inverse of the percentage: 200 gives 0.5 and 50 gives 2.0, so percent must be
// above zero. Returns the former percentage. Scroll ranges and the picture are not refreshed here;
// that is left to the caller.
int CJewelView::SetZoomPercent(int percent) {
  const int old = GetZoomPercent();
  m_dScale = 100.0 / percent;
  return old;
}

// The scrolled size is the sheet in pixels at the current zoom plus the rulers, which cover part
// of the client area. Call it after a change of zoom, page or rulers. The returned sheet is in
// logical units.
Rect CJewelView::RecalcScrollSizes() {
  const Rect sheet = doc_ ? doc_->GetSheetRect() : Rect{};
  const QWidget* c = canvas();
  Size px = SheetPixels(c->logicalDpiX(), c->logicalDpiY(), m_dScale, sheet.width(), sheet.height());
  px.cx += vertRulerWidth();
  px.cy += horzRulerHeight();
  scrollSize_ = px;
  scrollSet_ = true;
  updateScrollBars();
  return sheet;
}

void CJewelView::updateScrollBars() {
  const QSize client = canvas()->size();
  QScrollBar* h = area_->horizontalScrollBar();
  QScrollBar* v = area_->verticalScrollBar();
  // The range is what does not fit: 1500 pixels of content in a client 1000 wide scroll from 0 to
  // 500, and smaller content gives 0. Narrowing the range makes Qt pull the current value back
  // into it.
  h->setRange(0, std::max(0, scrollSize_.cx - client.width()));
  v->setRange(0, std::max(0, scrollSize_.cy - client.height()));
  // A page is a tenth of the content and a line a hundredth, with 1 as the least so that small
  // sheets still scroll.
  h->setPageStep(std::max(1, scrollSize_.cx / 10));
  v->setPageStep(std::max(1, scrollSize_.cy / 10));
  h->setSingleStep(std::max(1, scrollSize_.cx / 100));
  v->setSingleStep(std::max(1, scrollSize_.cy / 100));
}

void CJewelView::placeRulers() {
  const QSize s = canvas()->size();
  for (CJewelRuler* r : {m_vertRuler, m_horzRuler, m_cornerBox})
    if (r) r->Reposition(s.width(), s.height());
}

void CJewelView::redrawRulers() {
  for (CJewelRuler* r : {m_vertRuler, m_horzRuler, m_cornerBox})
    if (r) r->Redraw();
}

// The union of the selected rectangles in logical units: (100, 100, 300, 200) and (250, 50, 400,
// 150) give (100, 50, 400, 200). It starts from the first object, since joining with the blank u
// would stretch the result to that rectangle's corners.
Rect CJewelView::GetSelectionRect() const {
  Rect u;
  bool any = false;
  for (const CJewelObject* o : m_selection) {
    const Rect r = normalized(o->m_rect);
    if (!any)
      u = r, any = true;
    else
      u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
  }
  return u;
}

// Repaints just the frame of the selection. Since the frame is computed from the present selection
// and rectangles, callers run this both before and after changing either; leaving out the first
// call would leave old handles on screen.
void CJewelView::InvalidateSelectionHandles() {
  Rect r = GetSelectionRect();
  if (r.width() == 0 || r.height() == 0) return;
  LogicalToDeviceRect(r);
  const QRect outer(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
  QRegion band(outer.adjusted(-1, -1, 1, 1));
  // In a selection less than about twice the band wide or high, the inner rectangle is empty,
  // nothing is cut out and the whole area is repainted.
  band -= QRegion(outer.adjusted(kHandleBand, kHandleBand, -kHandleBand, -kHandleBand));
  canvas()->update(band);
}

// Null selects the current page's objects anew, after clearing the list so that none is entered
// twice. An object already selected is left where it is. The list holds plain pointers; the
// document owns the objects.
void CJewelView::Select(CJewelObject* obj) {
  if (!obj) {
    InvalidateSelectionHandles();
    m_selection.clear();
    if (CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr)
      for (auto& item : *list)
        if (auto* o = dynamic_cast<CJewelObject*>(item.get())) m_selection.push_back(o);
    InvalidateSelectionHandles();
    return;
  }
  if (std::find(m_selection.begin(), m_selection.end(), obj) != m_selection.end()) return;
  InvalidateSelectionHandles();
  m_selection.push_back(obj);
  InvalidateSelectionHandles();
}

// Null empties the selection; an object that is not in it changes nothing. The objects must still
// exist, because their rectangles are read for the repaint.
void CJewelView::Deselect(CJewelObject* obj) {
  InvalidateSelectionHandles();
  if (!obj)
    m_selection.clear();
  else
    m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), obj), m_selection.end());
  InvalidateSelectionHandles();
}

void CJewelView::showPage(int page) {
  // The old page's selection is dropped first, while the mapping and scroll ranges still belong to
  // that page.
  Deselect(nullptr);
  m_bShowFront = page == CJewelDoc::kFront;
  m_bShowBack = page == CJewelDoc::kBack;
  m_bShowDisc = page == CJewelDoc::kDisc;
  // Has to be stored before commonTail, which asks the document for the current page's list.
  if (doc_) doc_->m_nCurrentPage = static_cast<std::uint16_t>(page);
  RecalcScrollSizes();
  canvas()->update();
  commonTail();
}

void CJewelView::OnInitialUpdate() {
  if (doc_) {
    const int page = doc_->m_nCurrentPage;
    m_bShowFront = page == CJewelDoc::kFront;
    m_bShowBack = page == CJewelDoc::kBack;
    m_bShowDisc = page == CJewelDoc::kDisc;
  }
  RecalcScrollSizes();
  // OnUpdate has no case for this hint, so the call just runs commonTail, which can bring up the
  // cue card on an empty page.
  OnUpdate(nullptr, kHintInitial, nullptr);
}

void CJewelView::OnActivateView(bool activate) {
  if (activate) redrawRulers();
}

// Hints without a case still reach commonTail, so a new case should leave the switch with break
// and not return.
void CJewelView::OnUpdate(ui::CView*, long hint, platform::CObject* obj) {
  switch (hint) {
    case kHintLayoutChanged:
      Deselect(nullptr);
      canvas()->update();
      if (doc_) {
        for (auto [list, count] :
             {std::pair{&doc_->m_frontList, &m_nFrontCount}, std::pair{&doc_->m_backList, &m_nBackCount}}) {
          if (list->empty())
            *count = 0;
          else if (int(list->size()) != *count)
            *count = int(list->size());
        }
      }
      // The question about repositioning is not asked here but when the view next receives the
      // focus, unless commonTail or a loss of focus clears the flag before that.
      m_bLayoutChanged = 1;
      break;
    case kHintBlankInsert:
      // Comes before the document clears its layout, since deselecting reads the rectangles of the
      // selected objects.
      Deselect(nullptr);
      if (doc_) doc_->ClearForNewLayout();
      m_bLayoutChanged = 0;
      canvas()->update();
      break;
    case kHintDiscInfo: refreshDiscInfo(); break;
    case kHintRepaint: canvas()->update(); break;
    case kHintOneObject:
      if (auto* o = dynamic_cast<CJewelObject*>(obj)) {
        Rect r = o->m_rect;
        LogicalToDeviceRect(r);
        // Grown by one pixel on each side to take in rounding in the conversion and the object's
        // edge. An obj that is not a CJewelObject is ignored.
        canvas()->update(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)).adjusted(-1, -1, 1, 1));
      }
      break;
    case kHintSelectionHandles: InvalidateSelectionHandles(); break;
    case kHintRulers:
      redrawRulers();
      m_bRulersStale = 1;
      break;
    case kHintOverflow:
      if (doc_) {
        // Here 1 stands for the front and 0 for the back, the reverse of the page argument of
        // JewelTrackList::LayoutTrackLines.
        m_bFrontOverflow = doc_->TrackLinesOverflow(1);
        m_bBackOverflow = doc_->TrackLinesOverflow(0);
      }
      break;
    case kHintSysColors: redrawRulers(); break;
    case kHintFileAdded:
    case kHintNodeRemoved:
      // refreshDiscInfo can remove objects, so the selection is let go beforehand.
      Deselect(nullptr);
      refreshDiscInfo();
      break;
    default: break;
  }
  commonTail();
}

// Brings the disc's texts up to date from the layout's owner. Title and artist are set in any
// case; the file system strings, file count and size need a first session. Without a document or
// an owner nothing happens.
void CJewelView::refreshDiscInfo() {
  if (!doc_ || !doc_->m_pLayoutDoc) return;
  JewelDocOwner& owner = *doc_->m_pLayoutDoc;
  doc_->SyncWithLayout();
  doc_->SetDiscInfoText(owner.GetDiscTitle(), 1);
  doc_->SetDiscInfoText(owner.GetArtistName(), 0);
  if (owner.HasFirstSession()) {
    for (int kind : {4, 7, 8, 9, 10, 11})
      if (auto text = owner.GetFileSystemString(kind)) doc_->SetDiscInfoText(*text, kind);
    const std::uint32_t files = owner.GetTotalFileCount();
    char buf[64];
    std::snprintf(buf, sizeof buf, "Total files: %u", files);
    doc_->SetDiscInfoText(buf, 5);
    // A count of zero is not shown: its object is removed and its created flag reset. The size
    // below is treated the same way.
    if (files == 0) {
      doc_->RemoveDiscInfoObjects(5);
      doc_->m_bCreated[CJewelDoc::kTotalFiles] = 0;
    }
    const std::uint32_t blocks = owner.GetTotalSizeBlocks();
    doc_->SetDiscInfoText("File size: " + owner.FormatSize(blocks), 6);
    if (blocks == 0) {
      doc_->RemoveDiscInfoObjects(6);
      doc_->m_bCreated[CJewelDoc::kFileSize] = 0;
    }
  }
  canvas()->update();
}

// Ends both OnUpdate and showPage: it prunes the selection, settles the pending reposition
// question, and shows or removes the cue card.
void CJewelView::commonTail() {
  // The document deletes objects on its own (a new or loaded layout): those leave the selection.
  CJewelDoc::ObjectList* current = doc_ ? doc_->GetCurrentPageList() : nullptr;
  // The pointers are compared and not followed, because the object behind one may already be
  // deleted. Objects on another page than the current one drop out as well.
  std::erase_if(m_selection, [current](CJewelObject* o) {
    return !current || std::none_of(current->begin(), current->end(), [o](const auto& p) { return p.get() == o; });
  });
  // When the page on show has overflowing track lines, the pending question about repositioning is
  // withdrawn.
  if ((m_bFrontOverflow && m_bShowFront) || (m_bBackOverflow && m_bShowBack)) m_bLayoutChanged = 0;
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (list && !list->empty()) {
    // The card belongs on an empty page, so the first object removes it. Deleting a null pointer
    // does nothing.
    delete m_pCueCard;  // clears m_pCueCard
    m_pCueCard = nullptr;
    return;
  }
  if (m_pCueCard) return;
  // A missing setting counts as 1, so the card appears unless it was turned off.
  if (profile_ && profile_->getInt("Settings", "bCueCards", 1) == 0) return;
  const bool hadFocus = hasFocus();
  // The card enters itself through the address it is given, which is what the test above relies on
  // to avoid a second one.
  new dataview::CCueCardWnd(canvas(), kCueCardText, &m_pCueCard);
  if (hadFocus) setFocus();
}

void CJewelView::focusOutEvent(QFocusEvent* e) {
  CView::focusOutEvent(e);
  // Leaving the view drops a pending question, so it is the changes arriving while the focus is
  // elsewhere that get asked about on return.
  m_bLayoutChanged = 0;
  if (doc_ && m_bShowFront) m_nFrontCount = int(doc_->m_frontList.size());
  if (doc_ && m_bShowBack) m_nBackCount = int(doc_->m_backList.size());
  redrawRulers();
}

void CJewelView::OnPageZoom() {
  const QWidget* c = canvas();
  const Rect sheet = doc_ ? doc_->GetSheetRect() : Rect{};
  const Size px = SheetPixels(c->logicalDpiX(), c->logicalDpiY(), m_dScale, sheet.width(), sheet.height());
  // How many client areas the sheet fills at the present scale: 1500 pixels in a client 1000 wide
  // give 1.5. The minimum of 1 avoids a division by zero in a client without size.
  const double rx = double(px.cx) / std::max(c->width(), 1), ry = double(px.cy) / std::max(c->height(), 1);
  CJewelZoomDialog dlg(m_dScale, rx, ry, this);
  if (dlg.DoModal() != ui::IDOK) return;
  m_dScale = dlg.scale();
  // The scroll ranges follow the new scale before the repaint; Cancel has returned above with
  // nothing changed.
  RecalcScrollSizes();
  canvas()->update();
  redrawRulers();
  if (m_cornerBox) m_cornerBox->Reposition(c->width(), c->height());
}

// Toggles both rulers, one after the other. The corner box shows when both are on: from both off,
// the first flip still sees the other flag at 0 and leaves it hidden, and the second sees 1 and
// shows it.
void CJewelView::OnRuler() {
  const QSize s = canvas()->size();
  auto flip = [&](int& flag, CJewelRuler* ruler, CJewelRuler* other, int otherFlag) {
    flag = !flag;
    if (!flag) {
      ruler->hide();
      m_cornerBox->hide();
    } else {
      ruler->show();
      if (otherFlag) m_cornerBox->show();
    }
    canvas()->update();
    // The other ruler is placed anew because showing or hiding this one changes the room beside
    // it.
    other->Reposition(s.width(), s.height());
  };
  flip(m_bHorzRuler, m_horzRuler, m_vertRuler, m_bVertRuler);
  flip(m_bVertRuler, m_vertRuler, m_horzRuler, m_bHorzRuler);
  RecalcScrollSizes();
  redrawRulers();
}

void CJewelView::OnGrid() {
  m_bGrid = !m_bGrid;
  // Snapping needs the grid, so it goes off with it and stays off when the grid returns. The snap
  // command is likewise disabled without a grid.
  if (!m_bGrid) m_bSnapToGrid = 0;
  canvas()->update();
}

QString CJewelView::zoomPaneText() const { return QString::asprintf("%s: %d%%", "Zoom", GetZoomPercent()); }

QString CJewelView::selectionPaneText() const {
  if (m_selection.empty()) return {};
  return QString::asprintf("%d %s.", int(m_selection.size()), "item(s) selected");
}

// Converts the client point to logical units and divides by the unit factor: with a factor of 100,
// a logical x of 2540 reads 25.40.
QString CJewelView::positionText(QPoint client) const {
  Point p{client.x(), client.y()};
  DeviceToLogicalPoint(p);
  const double f = GetUnitFactor();
  return QString::asprintf("%s(%.2f, %.2f)", "Position:", p.x / f, p.y / f);
}

void CJewelView::bindCommands() {
  const struct {
    unsigned id;
    int page;
  } pages[] = {{ID_PAGE_JEWEL_FRONT, CJewelDoc::kFront},
               {ID_PAGE_JEWEL_BACK, CJewelDoc::kBack},
               {ID_PAGE_DISC_PRINTER, CJewelDoc::kDisc}};
  for (auto [id, page] : pages) {
    // The page is copied into the handler, since the table and the loop variable are gone by the
    // time the command runs.
    onCommand(id, [this, page = page] { showPage(page); });
    onUpdate(id, [this, page = page](ui::CCmdUI& cmd) {
      cmd.SetCheck(page == CJewelDoc::kFront ? m_bShowFront : page == CJewelDoc::kBack ? m_bShowBack : m_bShowDisc);
    });
  }
  onCommand(ID_ZOOM, [this] { OnPageZoom(); });
  onUpdate(ID_ZOOM, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  onCommand(ID_ZOOM_TOOL, [this] { OnZoomTool(); });
  onUpdate(ID_ZOOM_TOOL, [this](ui::CCmdUI& cmd) { cmd.SetCheck(m_bZoomTool); });
  for (unsigned id : {ID_GRID, ID_GRID_BUTTON}) {
    onCommand(id, [this] { OnGrid(); });
    onUpdate(id, [this](ui::CCmdUI& cmd) { cmd.SetCheck(m_bGrid); });
  }
  onCommand(ID_SNAP_TO_GRID, [this] {
    m_bSnapToGrid = !m_bSnapToGrid;
    canvas()->update();
  });
  onUpdate(ID_SNAP_TO_GRID, [this](ui::CCmdUI& cmd) {
    cmd.Enable(m_bGrid != 0);
    if (m_bGrid) cmd.SetCheck(m_bSnapToGrid);
  });
  onCommand(ID_VIEW_RULER, [this] { OnRuler(); });
  // The tick follows the vertical ruler's flag, although the command toggles both rulers.
  onUpdate(ID_VIEW_RULER, [this](ui::CCmdUI& cmd) { cmd.SetCheck(m_bVertRuler); });
  onUpdate(ID_INDICATOR_ZOOM, [this](ui::CCmdUI& cmd) { cmd.SetText(zoomPaneText()); });
  onUpdate(ID_INDICATOR_SELECTION, [this](ui::CCmdUI& cmd) { cmd.SetText(selectionPaneText()); });
  bindEditCommands();
  bindExchangeCommands();
  onCommand(ID_FILE_PRINT, [this] { printing_->OnFilePrint(); });
  onCommand(ID_FILE_PRINT_PREVIEW, [this] { printing_->OnFilePrintPreview(); });
}

// The exchange and picture commands go to the helpers that carry them out.
void CJewelView::bindExchangeCommands() {
  // The helpers exist before the handlers below are bound, as those call them without a null
  // check.
  exchange_ = std::make_unique<JewelExchange>(*this);
  pictures_ = std::make_unique<JewelPictures>(*this);
  auto any = [this](ui::CCmdUI& cmd) { cmd.Enable(!m_selection.empty()); };
  auto paste = [this](ui::CCmdUI& cmd) { cmd.Enable(exchange_->CanPaste()); };
  onCommand(ID_EDIT_COPY, [this] { exchange_->OnEditCopy(); });
  // Copy needs objects on the page but no selection, unlike cut and clear.
  onUpdate(ID_EDIT_COPY, [this](ui::CCmdUI& cmd) {
    CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
    cmd.Enable(list && !list->empty());
  });
  onCommand(ID_EDIT_CUT, [this] { exchange_->OnEditCut(); });
  onUpdate(ID_EDIT_CUT, any);
  onCommand(ID_EDIT_PASTE, [this] { exchange_->OnEditPaste(); });
  onUpdate(ID_EDIT_PASTE, paste);
  onCommand(ID_EDIT_PASTE_SPECIAL, [this] { exchange_->OnEditPasteSpecial(); });
  onUpdate(ID_EDIT_PASTE_SPECIAL, paste);
  onCommand(ID_EDIT_CLEAR, [this] { exchange_->OnEditClear(); });
  onUpdate(ID_EDIT_CLEAR, any);
  onCommand(ID_OLE_INSERT_NEW, [this] { exchange_->OnInsertObject(); });
  onUpdate(ID_OLE_INSERT_NEW, [this](ui::CCmdUI& cmd) { cmd.Enable(!m_bZoomTool); });
  onCommand(ID_EDIT_PASTE_LINK, [this] { exchange_->OnEditPasteLink(); });
  onUpdate(ID_EDIT_PASTE_LINK, [this](ui::CCmdUI& cmd) { cmd.Enable(!exchange_->ClipboardFile().isEmpty()); });
  onCommand(ID_OLE_EDIT_LINKS, [this] { exchange_->OnEditLinks(); });
  onUpdate(ID_OLE_EDIT_LINKS, [this](ui::CCmdUI& cmd) { cmd.Enable(!exchange_->LinkedObjects().empty()); });
  // The verb names the selected object's type: "Open PNG image &Object".
  onCommand(ID_OLE_VERB_FIRST, [this] { exchange_->OnObjectVerb(); });
  onUpdate(ID_OLE_VERB_FIRST, [this](ui::CCmdUI& cmd) {
    const CJewelOleObject* ole = exchange_->SelectedOleObject();
    // The object is tested before its item, as there may be no OLE object selected. VerbText is
    // called in that case too and has to accept null.
    cmd.Enable(ole && ole->m_pItem);
    cmd.SetText(JewelExchange::VerbText(ole));
  });
  onCommand(ID_ACQUIRE_SELECT_SOURCE, [this] { pictures_->OnSelectSource(); });
  onCommand(ID_ACQUIRE, [this] { pictures_->OnAcquire(); });
  // Both scanning commands are disabled while an image source is open.
  for (unsigned id : {ID_ACQUIRE_SELECT_SOURCE, ID_ACQUIRE})
    onUpdate(id, [](ui::CCmdUI& cmd) { cmd.Enable(!CTwainLink::Instance().sourceOpen()); });
  onCommand(ID_SAVE_TO_FILE, [this] { pictures_->OnSaveToFile(); });
  onUpdate(ID_SAVE_TO_FILE, [this](ui::CCmdUI& cmd) {
    // Exactly one selected object, and it must be a bitmap object. The size is tested first
    // because front() on an empty list is undefined.
    cmd.Enable(m_selection.size() == 1 && dynamic_cast<CJewelDIBObject*>(m_selection.front()) != nullptr);
  });
}

}  // namespace discforge::jewel
