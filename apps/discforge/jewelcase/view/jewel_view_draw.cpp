// The jewel view's painting: the area round the sheet, the sheet and its shadow, the insert of the
// current page in its colours with outline, fold or spine lines, the grid, the objects and the
// selection handles, and the page captions. The page operations also paint printed sheets (no
// shadow, grid or handles; the disc label cut at its circle) and the CD Plus jacket picture.
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/engine/jacket_pictures.h"
#include "model/jewel/jewel_object.h"
#include "ui/core/message_box.h"

namespace discforge::jewel {

namespace {

// Paints the shown page in a fixed order, back to front: surroundings, sheet, caption, page
// ground, grid, objects, handles and finally the pointer's feedback. OnDraw sets the painter to
// the screen mapping and calls one of three page functions, which take the page's corner in
// logical units, an optional object list in place of the document's own, and a printing flag that
// leaves out the screen-only parts. RenderFrontImage calls the front page function with a painter
// on an image instead. Sizes fixed in pixels, such as shadows and handles, are converted to
// logical units or drawn with the transform reset.
constexpr unsigned kAskOverflow = 4031;
// In device pixels, so handles keep their size at each zoom.
constexpr int kHandleSize = 6;

QRectF rectF(const Rect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

QPen hairline(const QColor& c) {
  QPen pen(c);
  pen.setWidth(0);  // one device pixel at any zoom
  return pen;
}

// An outline drawn edge by edge along the rectangle's own coordinates (right and bottom included).
void outline(QPainter& p, const Rect& r) {
  // The first corner is repeated at the end to close the line.
  const QPointF pts[] = {{double(r.left), double(r.top)},
                         {double(r.right), double(r.top)},
                         {double(r.right), double(r.bottom)},
                         {double(r.left), double(r.bottom)},
                         {double(r.left), double(r.top)}};
  p.drawPolyline(pts, 5);
}

// The drop shadows' pattern: every other pixel dark, lined up with the device's origin.
QBrush shadowBrush(const QPainter& p) {
  QBrush b(QColor(64, 64, 64), Qt::Dense4Pattern);
  // The inverse cancels the painter's scale and offset for the pattern. Without it the dots would
  // grow with the zoom and shift as the page scrolls.
  b.setTransform(p.transform().inverted());
  return b;
}

}  // namespace

QTransform CJewelView::drawingTransform() const { return ScreenMapping().transform(); }

void CJewelView::OnDraw(QPainter& painter) {
  // The mapping depends on the scroll range, which must be set before the first paint uses it.
  if (!scrollSet_) RecalcScrollSizes();
  const QTransform device = drawingTransform();
  painter.setTransform(device);
  const QRect client = canvas()->rect();
  const Rect sheet = doc_ ? doc_->GetSheetRect() : Rect{};
  // Round the sheet: the button-shadow colour.
  {
    painter.save();
    painter.resetTransform();
    // The surroundings are filled in whole pixels, so the sheet is mapped by hand and the
    // transform reset.
    const QRect s = device.mapRect(rectF(sheet)).toRect();
    const QColor around = palette().color(QPalette::Dark);
    // Strips beside the sheet are filled instead of the whole client area, so the sheet is not
    // painted twice. QRect's right and bottom are the last pixels inside: with a sheet ending at
    // pixel 619, this strip starts at 620.
    if (client.right() > s.right()) painter.fillRect(QRect(QPoint(s.right() + 1, 0), client.bottomRight()), around);
    if (client.bottom() > s.bottom())
      painter.fillRect(QRect(QPoint(client.left(), s.bottom() + 1), QPoint(s.right(), client.bottom())), around);
    if (s.left() > 0) painter.fillRect(QRect(QPoint(0, 0), QPoint(s.left() - 1, client.bottom())), around);
    if (s.top() > 0) painter.fillRect(QRect(QPoint(0, 0), QPoint(client.right(), s.top() - 1)), around);
    painter.restore();
  }
  // Without a document the sheet is empty and the strips above have already covered the whole
  // client area.
  if (!doc_) return;
  // The sheet: white with a black outline and a drop shadow.
  painter.setPen(hairline(Qt::black));
  painter.fillRect(rectF(sheet), Qt::white);
  outline(painter, sheet);
  auto dropShadow = [&](const Rect& r) {
    // Pixel sizes turned into logical ones, so the shadow keeps its width while zooming: 7 pixels
    // at the right, 5 below, each starting 8 pixels in from the corner. The right strip also
    // covers the lower right corner, so the two do not overlap.
    Size a{7, 5}, b{8, 8};
    DeviceToLogicalSize(a);
    DeviceToLogicalSize(b);
    const QBrush brush = shadowBrush(painter);
    painter.fillRect(rectF({r.left + b.cx, r.bottom, r.right, r.bottom + a.cy}), brush);
    painter.fillRect(rectF({r.right, r.top + b.cy, r.right + a.cx, r.bottom + a.cy}), brush);
  };
  dropShadow(sheet);

  // Captions above the page's origin.
  painter.setPen(hairline(Qt::black));
  LogFont lf;
  // In logical units, thus 4.2 mm on the sheet; the captions grow and shrink with the page.
  lf.lfHeight = 42;
  lf.lfWeight = 400;
  lf.lfOutPrecision = 7;
  lf.lfClipPrecision = 1;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 2;
  lf.setFaceName("Arial");
  const QFont font = FontFromLogFont(lf);
  painter.setFont(font);
  const QFontMetricsF fm(font);
  auto caption = [&](Point at, const char* text) {
    // Qt draws text from its baseline, so the ascent is added to the top. For a page at 300 with a
    // font height of 48, leading of 2 and ascent of 38, the top is 250 and the baseline 288.
    const double y = at.y - fm.height() - fm.leading();
    painter.drawText(QPointF(at.x, y + fm.ascent()), QString::fromLatin1(text));
  };
  // The front is the fallback when neither the disc nor the back flag is set. A null list makes
  // the page functions use the document's own.
  if (m_bShowDisc) {
    caption(doc_->m_ptDiscOrigin, "Compact Disc");
    DrawDiscPage(painter, doc_->m_ptDiscOrigin.x, doc_->m_ptDiscOrigin.y, nullptr, false);
  } else if (m_bShowBack) {
    caption(doc_->m_ptBackOrigin, "Back Cover");
    DrawBackPage(painter, doc_->m_ptBackOrigin.x, doc_->m_ptBackOrigin.y, nullptr, false);
  } else {
    caption(doc_->m_ptFrontOrigin, "Inside Jacket");
    // The booklet's right half starts where the inside jacket ends, so its caption does too.
    caption({doc_->m_ptFrontOrigin.x + kInsideJacket.right, doc_->m_ptFrontOrigin.y}, "Front Cover");
    DrawJewelPage(painter, doc_->m_ptFrontOrigin.x, doc_->m_ptFrontOrigin.y, nullptr, false);
  }
  // Painted last, to lie over the page and its objects.
  pointer_->drawFeedback(painter);
}

// Offers to lay the track lines out again when they overflow the front (1) or the back (0). The
// old lines are remembered first, so Undo can bring them back.
void CJewelView::askOverflow(int front) {
  if (ui::AfxMessageBox(kAskOverflow, ui::MB_YESNO) == ui::IDYES && doc_) {
    doc_->RememberTrackLines();
    doc_->LayoutTrackLines(front);
    // While rendering offscreen, the caller draws the object list right after this call and so
    // picks up the new layout without a repaint.
    if (!offscreen_) canvas()->update();
  }
}

// Paints the booklet with its upper left corner at x, y. A null list stands for the document's
// front list. Printing leaves out the shadow, the grid and, in DrawObjectList, the handles.
void CJewelView::DrawJewelPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list,
                               bool printing) {
  if (!doc_) return;
  const Point at{x, y};
  const Rect booklet = kFrontPage.moved(at), left = kInsideJacket.moved(at), right = kFrontRightPanel.moved(at);
  if (!printing) {
    Size a{7, 5}, b{8, 8};
    DeviceToLogicalSize(a);
    DeviceToLogicalSize(b);
    const QBrush brush = shadowBrush(painter);
    painter.fillRect(rectF({booklet.left + b.cx, booklet.bottom, booklet.right, booklet.bottom + a.cy}), brush);
    painter.fillRect(rectF({booklet.right, booklet.top + b.cy, booklet.right + a.cx, booklet.bottom + a.cy}), brush);
  }
  // The halves are filled before the outline and the fold, which would otherwise be painted over.
  painter.fillRect(rectF(left), ColorFromRef(doc_->m_crInsideJacket));
  painter.fillRect(rectF(right), ColorFromRef(doc_->m_crFrontCover));
  painter.setPen(hairline(Qt::black));
  outline(painter, booklet);
  const std::int32_t fold = booklet.left + (booklet.right - booklet.left) / 2;
  painter.drawLine(QPointF(fold, booklet.top), QPointF(fold, booklet.bottom));
  if (!printing) DrawGrid(painter);
  if (m_bFrontOverflow) {
    // Cleared before asking, so that a repaint while the message box is open does not ask again.
    m_bFrontOverflow = 0;
    // On paper or in a picture the question has to come now, as the answer decides which lines are
    // drawn below. On screen it is queued, because a modal box must not run inside a paint event.
    if (printing || offscreen_)
      askOverflow(1);
    else
      QMetaObject::invokeMethod(
          this, [this] { askOverflow(1); }, Qt::QueuedConnection);
  }
  DrawObjectList(painter, list ? *list : doc_->m_frontList, printing);
}

// Works like DrawJewelPage, with a single ground colour and a line one spine width in from each
// side.
void CJewelView::DrawBackPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list,
                              bool printing) {
  if (!doc_) return;
  const Rect back = kBackPage.moved({x, y});
  if (!printing) {
    Size a{7, 5}, b{8, 8};
    DeviceToLogicalSize(a);
    DeviceToLogicalSize(b);
    const QBrush brush = shadowBrush(painter);
    painter.fillRect(rectF({back.left + b.cx, back.bottom, back.right, back.bottom + a.cy}), brush);
    painter.fillRect(rectF({back.right, back.top + b.cy, back.right + a.cx, back.bottom + a.cy}), brush);
  }
  painter.fillRect(rectF(back), ColorFromRef(doc_->m_crBackCover));
  painter.setPen(hairline(Qt::black));
  outline(painter, back);
  // These lines mark where the card folds into its spines.
  painter.drawLine(QPointF(back.left + kSpineWidth, back.top), QPointF(back.left + kSpineWidth, back.bottom));
  painter.drawLine(QPointF(back.right - kSpineWidth, back.top), QPointF(back.right - kSpineWidth, back.bottom));
  if (!printing) DrawGrid(painter);
  if (m_bBackOverflow) {
    // The same handling as for the front: the flag is cleared first, then the question is asked at
    // once or queued.
    m_bBackOverflow = 0;
    if (printing || offscreen_)
      askOverflow(0);
    else
      QMetaObject::invokeMethod(
          this, [this] { askOverflow(0); }, Qt::QueuedConnection);
  }
  DrawObjectList(painter, list ? *list : doc_->m_backList, printing);
}

// Paints the label as a circle in the square whose upper left corner is x, y. The radii come from
// the view's settings, not from a fixed page rectangle.
void CJewelView::DrawDiscPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list,
                              bool printing) {
  if (!doc_) return;
  // Diameter, centre and hub radius in whole logical units. With radii of 585 and 180, the disc
  // spans 0 to 1170 and the hub 405 to 765, before the shift by x, y.
  const std::int32_t d = static_cast<std::int32_t>(2 * m_dOuterRadius);
  const std::int32_t c = d / 2, r = static_cast<std::int32_t>(m_dInnerRadius);
  const QRectF outer = rectF(Rect{0, 0, d, d}.moved({x, y}));
  const QRectF hub = rectF(Rect{c - r, c - r, c + r, c + r}.moved({x, y}));
  // Pen, brush and composition mode change below, and the restore at the end keeps them from
  // leaking into what the caller paints next.
  painter.save();
  if (!printing) {
    Size off{4, 4};
    DeviceToLogicalSize(off);
    painter.setPen(hairline(Qt::black));
    painter.setBrush(QColor(100, 100, 100));
    // A full circle moved by 4 pixels; the disc painted over it leaves only a crescent showing.
    painter.drawEllipse(outer.translated(off.cx, off.cy));
  }
  painter.setPen(hairline(Qt::white));
  painter.setBrush(ColorFromRef(doc_->m_crDiscPrinter));
  painter.drawEllipse(outer);
  if (!printing) DrawGrid(painter);
  DrawObjectList(painter, list ? *list : doc_->m_discList, printing);
  if (printing) {
    // Everything on the sheet outside the disc is white, object parts that stick out included;
    // painted before the outlines, which lie on the circle and would be half covered after.
    QPainterPath sheet, disc;
    // The mask starts at the painter's origin and not at x, y, so when printing, logical 0, 0 has
    // to be the sheet's corner.
    sheet.addRect(0, 0, kSheetShort, kSheetLong);
    disc.addEllipse(outer);
    painter.fillPath(sheet.subtracted(disc), Qt::white);
    // Only the preview shows black edges. On paper this pen draws nothing, leaving no visible ring
    // on the label.
    const QPen edge = m_bPrintPreview ? hairline(Qt::black) : QPen(Qt::NoPen);
    painter.setPen(edge);
    painter.setBrush(Qt::white);
    // Filled after the objects, so whatever reaches into the hub is covered.
    painter.drawEllipse(hub);
    painter.setBrush(Qt::NoBrush);
    // The white pass covers the rim left by the earlier drawing before the preview's black edge
    // goes on top.
    painter.setPen(hairline(Qt::white));
    painter.drawEllipse(outer);
    painter.setPen(edge);
    painter.drawEllipse(outer);
  } else {
    // The hub: a checkerboard over what lies below, then outlines that show on any colour.
    const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    QBrush checker(Qt::black, Qt::Dense4Pattern);
    checker.setTransform(painter.transform().inverted());
    painter.setPen(hairline(Qt::black));
    painter.setBrush(checker);
    painter.drawEllipse(hub);
    painter.setBrush(Qt::NoBrush);
    if (raster) painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(hairline(raster ? Qt::white : Qt::black));
    painter.drawEllipse(outer);
    painter.drawEllipse(hub);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  painter.restore();
}

void CJewelView::DrawGrid(QPainter& painter) {
  if (!m_bGrid || !doc_) return;
  const int u = GetUnitFactor();
  // One grid step in logical units: a unit factor of 100 with 4 divisions gives 25.
  double sx = u / m_dGridDivX, sy = u / m_dGridDivY;
  // The step's exact length in pixels, not a rounded one: rounding 2.8 up to 3 would leave the
  // stretched grid 8.4 pixels apart instead of at least 9.
  const QTransform scale = painter.transform();
  // The step is cut to whole logical units before it is measured in pixels.
  const double pxx = std::trunc(sx) * std::abs(scale.m11()), pxy = std::trunc(sy) * std::abs(scale.m22());
  Size m{9, 9};
  DeviceToLogicalSize(m);
  // The tiny surplus keeps a step of exactly 9 pixels from being cut to 8 by a later truncation.
  constexpr double kMinPixels = 9.0 + 1e-9;
  // Steps under 9 pixels are stretched to 9 and larger ones kept. A step of 10 units at 0.28
  // pixels per unit is 2.8 pixels and becomes about 32.1 units. Below one pixel the quotient would
  // get huge, so 9 pixels in logical units are taken directly.
  sx = pxx >= 1.0 ? sx * std::max(kMinPixels / pxx, 1.0) : m.cx;
  sy = pxy >= 1.0 ? sy * std::max(kMinPixels / pxy, 1.0) : m.cy;
  Size step{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
  LogicalToDeviceSize(step);
  const Rect sheet = doc_->GetSheetRect();
  // The part in view, in logical units, so that only points near it are computed.
  Rect visible{0, 0, canvas()->width(), canvas()->height()};
  DeviceToLogicalRect(visible);
  const QTransform t = painter.transform();
  painter.save();
  // Both directions must exceed 140 pixels for the round dots; otherwise single pixels are drawn.
  if (step.cx > 140 && step.cy > 140) {
    // Coarse: small dots in whole pixels.
    Size unit{u, u};
    LogicalToDeviceSize(unit);
    const double dx = std::max(unit.cx / m_dGridDivX, 9.0), dy = std::max(unit.cy / m_dGridDivY, 9.0);
    Size stepL{static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)};
    DeviceToLogicalSize(stepL);
    // At least one unit, since a step of 0 would keep the loops below from ending.
    const double lx = std::max(stepL.cx, 1), ly = std::max(stepL.cy, 1);
    // Starts on a multiple of the step, so the points stay fixed to the sheet while scrolling: a
    // view from 530 with a step of 100 starts at 500.
    const double x0 = std::trunc(visible.left / lx) * lx, y0 = std::trunc(visible.top / ly) * ly;
    // The extra step makes the exclusive bound include the last point. With the view at 530 to
    // 1330 the end is 1400, and the last column is 1300. The second value stops the grid at the
    // sheet's edge.
    const double xEnd = std::min(x0 - visible.left + visible.right + lx, sheet.width() + lx);
    const double yEnd = std::min(y0 - visible.top + visible.bottom + ly, sheet.height() + ly);
    // Positions go through the saved transform by hand, so each dot stays 4 pixels wide whatever
    // the zoom.
    painter.resetTransform();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 255));
    for (double gy = y0; gy < yEnd; gy += ly)
      for (double gx = x0; gx < xEnd; gx += lx) {
        const QPoint p = t.map(QPointF(gx, gy)).toPoint();
        painter.drawEllipse(QRect(p.x() - 2, p.y() - 2, 4, 4));
      }
  } else {
    const double x0 = std::trunc(visible.left / sx) * sx, y0 = std::trunc(visible.top / sy) * sy;
    const double xEnd = std::min(x0 - visible.left + visible.right + std::trunc(sx), sheet.width() + std::trunc(sx));
    const double yEnd = std::min(y0 - visible.top + visible.bottom + std::trunc(sy), sheet.height() + std::trunc(sy));
    // The points are gathered and drawn in one call, as a fine grid can have very many.
    QPolygon points;
    for (double gy = y0; gy < yEnd; gy += sy)
      for (double gx = x0; gx < xEnd; gx += sx) points << t.map(QPointF(gx, gy)).toPoint();
    painter.resetTransform();
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    painter.drawPoints(points);
  }
  painter.restore();
  painter.save();
  painter.setPen(hairline(ColorFromRef(m_crGridFrame)));
  const QPointF frame[] = {{double(sheet.right), double(sheet.top)},
                           {double(sheet.right), double(sheet.bottom)},
                           {double(sheet.left), double(sheet.bottom)},
                           {double(sheet.left), double(sheet.top)},
                           {double(sheet.right), double(sheet.top)}};
  painter.drawPolyline(frame, 5);
  painter.restore();
}

// Paints in list order, so later objects cover earlier ones. Entries that are not a CJewelObject
// are skipped.
void CJewelView::DrawObjectList(QPainter& painter, CJewelDoc::ObjectList& list, bool printing) {
  {
    painter.save();
    QtDrawContext dc(painter);
    for (auto& item : list)
      if (auto* o = dynamic_cast<CJewelObject*>(item.get())) o->Draw(dc, o->m_rect);
    painter.restore();
  }
  if (m_selection.empty() || printing) return;
  // Handles in pixels: the outline grown by one pixel and eight inverted squares inside it.
  Rect r = GetSelectionRect();
  // Mapped to pixels while the painter still has the page's transform, which is reset just below.
  const QRect box = painter.transform().mapRect(rectF(r)).toRect();
  painter.save();
  painter.resetTransform();
  const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
  if (raster) painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.setPen(hairline(raster ? Qt::white : Qt::black));
  painter.setBrush(Qt::NoBrush);
  // Qt draws this outline one pixel beyond the rectangle's last column and row, so only the left
  // and top need moving. A box over pixels 100 to 149 gets lines at 99 and 150.
  painter.drawRect(box.adjusted(-1, -1, 0, 0));
  // Handles lie inside the box: over pixels 100 to 149, the middle one starts at 122 and the right
  // one at 144, ending at 149.
  const int cx = box.left() + (box.width() - kHandleSize) / 2, cy = box.top() + (box.height() - kHandleSize) / 2;
  const int rx = box.right() - kHandleSize + 1, by = box.bottom() - kHandleSize + 1;
  const QPoint handles[] = {{box.left(), box.top()}, {cx, box.top()}, {rx, box.top()}, {rx, cy}, {rx, by}, {cx, by},
                            {box.left(), by},        {box.left(), cy}};
  painter.setPen(Qt::NoPen);
  for (const QPoint& h : handles)
    painter.fillRect(QRect(h, QSize(kHandleSize, kHandleSize)), raster ? Qt::white : Qt::black);
  painter.restore();
}

// The CD Plus jacket's picture: the front page at the view's zoom.
QImage CJewelView::RenderFrontImage() {
  // The page is drawn below as if for the screen, so a remaining selection would leave its handles
  // in the picture.
  Deselect(nullptr);
  // Makes an overflow question come at once instead of being queued, and is put back on return.
  const QScopedValueRollback<bool> copying(offscreen_, true);
  const JewelMapping screen = ScreenMapping();
  const Size page = screen.LogicalToDeviceSize({kFrontPage.width(), kFrontPage.height()});
  // One pixel more each way, because the outline includes the right and bottom edges: a page 800
  // pixels wide has lines at 0 and 800.
  QImage image(page.cx + 1, page.cy + 1, QImage::Format_RGB888);
  image.fill(Qt::white);
  // Dots per metre from dots per inch: 96 gives 3780.
  image.setDotsPerMeterX(qRound(canvas()->logicalDpiX() / 0.0254));
  image.setDotsPerMeterY(qRound(canvas()->logicalDpiY() / 0.0254));
  QPainter painter(&image);
  JewelMapping m = screen;
  // Keeps the screen's scale but drops the offset for rulers and scrolling, so the page starts at
  // the image's corner.
  m.originX = m.originY = 0;
  painter.setTransform(m.transform());
  DrawJewelPage(painter, 0, 0, nullptr, false);
  // The painter must let go of the image before it is returned.
  painter.end();
  return image;
}

// Gives an empty result without a document. Otherwise the image's pixels are repacked into the
// byte order and row layout handed to MakePackedPicture.
std::vector<std::uint8_t> CJewelView::RenderFrontPage() {
  if (!doc_) return {};
  const QImage image = RenderFrontImage();
  // Rows are packed without gaps, whereas QImage pads its lines to four bytes: 801 pixels take
  // 2403 bytes here and 2404 there. Each line is therefore fetched by its own pointer.
  std::vector<std::uint8_t> rows(std::size_t(image.width()) * image.height() * 3);
  std::size_t at = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x, at += 3) {
      rows[at] = line[x * 3 + 2];  // blue, green, red
      rows[at + 1] = line[x * 3 + 1];
      rows[at + 2] = line[x * 3];
    }
  }
  return engine::MakePackedPicture(image.width(), image.height(), 24, {}, rows);
}

}  // namespace discforge::jewel
