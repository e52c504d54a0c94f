// The jewel view's options: filling the preference sheet's pages from the view and the insert,
// applying them back, and the Margins page's preview.
#include <QPainter>

#include <cmath>

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_options.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"

namespace discforge::jewel {

// Copies settings between the view, its document and a modal preference sheet. ShowOptions fills
// the pages, dividing lengths by the unit factor, and ApplyOptions multiplies them back into
// logical units. OK applies once after the sheet closes; the sheet's applied callback goes through
// OnOptionsApplied, which also refreshes the pages because the sheet stays open. m_pPrefSheet is
// set only while ShowOptions runs: it bars a second sheet and gives the apply methods their data.
// DrawOptionsPreview stands apart, lending a page's values to the view and document for one
// drawing and then putting the old ones back.
void CJewelView::ShowOptions(int startPage) {
  if (!doc_ || m_pPrefSheet) return;
  CJewelPreferenceSheet sheet(this, profile_, startPage);
  m_pPrefSheet = &sheet;
  // Logical units per displayed unit: with a factor of 100, an origin at 250 is shown as 2.5.
  const double u = GetUnitFactor();
  CViewPrefs& m = sheet.margins;
  m.m_crInsideJacket = doc_->m_crInsideJacket;
  m.m_crBackCover = doc_->m_crBackCover;
  m.m_crFrontCover = doc_->m_crFrontCover;
  m.m_crDiscPrinter = doc_->m_crDiscPrinter;
  m.m_dBackX = doc_->m_ptBackOrigin.x / u;
  m.m_dBackY = doc_->m_ptBackOrigin.y / u;
  m.m_dFrontX = doc_->m_ptFrontOrigin.x / u;
  m.m_dFrontY = doc_->m_ptFrontOrigin.y / u;
  m.m_dDiscX = doc_->m_ptDiscOrigin.x / u;
  m.m_dDiscY = doc_->m_ptDiscOrigin.y / u;
  m.m_dInnerRadius = m_dInnerRadius / u;
  m.m_dOuterRadius = m_dOuterRadius / u;
  // The factor is cut to a whole number here, and DrawOptionsPreview multiplies by this copy.
  m.m_nUnitX = m.m_nUnitY = int(u);
  CPrefsUnits& units = sheet.units;
  units.m_nUnits = m_nUnits;
  units.m_dGridDivX = m_dGridDivX;
  units.m_dGridDivY = m_dGridDivY;
  units.m_unitX = units.m_unitY = QString::fromStdString(GetUnitName(m_nUnits, false, false));
  units.m_bGrid = m_bGrid;
  units.m_bSnapToGrid = m_bSnapToGrid;
  // The order must match the CFontPrefs indexes by which ApplyOptions reads the fonts back;
  // otherwise the fonts would change places.
  sheet.fonts.m_lf = {doc_->m_lfTrack, doc_->m_lfTitle, doc_->m_lfBoxEdge, doc_->m_lfArtist};
  sheet.applied = [this] { OnOptionsApplied(); };
  if (sheet.DoModal() == ui::IDOK) {
    ApplyOptions(false);
    markModified();
    canvas()->update();
    redrawRulers();
  }
  // The sheet is a local, so the pointer must be cleared before returning, but only after
  // ApplyOptions has read the pages through it.
  m_pPrefSheet = nullptr;
}

void CJewelView::OnOptionsApplied() {
  if (!m_pPrefSheet) return;
  ApplyOptions(true);
  markModified();
  canvas()->update();
  redrawRulers();
}

void CJewelView::ApplyOptions(bool writeBack) {
  if (!doc_ || !m_pPrefSheet) return;
  CViewPrefs& m = m_pPrefSheet->margins;
  CPrefsUnits& units = m_pPrefSheet->units;
  // Taken before SetUnits, because the page values are still in the old unit.
  const double u = GetUnitFactor();
  doc_->m_crInsideJacket = m.m_crInsideJacket;
  doc_->m_crBackCover = m.m_crBackCover;
  doc_->m_crFrontCover = m.m_crFrontCover;
  doc_->m_crDiscPrinter = m.m_crDiscPrinter;
  m_dInnerRadius = u * m.m_dInnerRadius;
  m_dOuterRadius = u * m.m_dOuterRadius;
  const struct {
    int page;
    Point* origin;
    double x, y;
  } pages[] = {
      {CJewelDoc::kFront, &doc_->m_ptFrontOrigin, m.m_dFrontX, m.m_dFrontY},
      {CJewelDoc::kBack, &doc_->m_ptBackOrigin, m.m_dBackX, m.m_dBackY},
      {CJewelDoc::kDisc, &doc_->m_ptDiscOrigin, m.m_dDiscX, m.m_dDiscY},
  };
  // The objects move by the difference between the new and old origin, so the offset must be
  // worked out before the origin is overwritten. Fractions are cut off: with a factor of 100,
  // 1.239 becomes 123, and from an old origin of 100 the objects shift by 23.
  for (const auto& p : pages) {
    const Point now{std::int32_t(u * p.x), std::int32_t(u * p.y)};
    OffsetPageObjects(p.page, now.x - p.origin->x, now.y - p.origin->y);
    *p.origin = now;
  }
  // The point unit is not offered: no selection keeps the view's unit.
  if (units.m_nUnits >= 0) SetUnits(units.m_nUnits);
  m_dGridDivX = units.m_dGridDivX;
  m_dGridDivY = units.m_dGridDivY;
  m_bSnapToGrid = units.m_bSnapToGrid;
  m_bGrid = units.m_bGrid;
  CFontPrefs& f = m_pPrefSheet->fonts;
  doc_->m_lfTrack = f.m_lf[CFontPrefs::kTrack];
  doc_->m_lfTitle = f.m_lf[CFontPrefs::kTitle];
  doc_->m_lfBoxEdge = f.m_lf[CFontPrefs::kBoxEdge];
  doc_->m_lfArtist = f.m_lf[CFontPrefs::kArtist];
  if (!writeBack) return;
  // The factor is read again because SetUnits may have changed it. A length of 254 shown as 2.54
  // under a factor of 100 becomes 1 under a factor of 254.
  const double n = GetUnitFactor();
  m.m_dInnerRadius = m_dInnerRadius / n;
  m.m_dOuterRadius = m_dOuterRadius / n;
  m.m_dFrontX = doc_->m_ptFrontOrigin.x / n;
  m.m_dFrontY = doc_->m_ptFrontOrigin.y / n;
  m.m_dBackX = doc_->m_ptBackOrigin.x / n;
  m.m_dBackY = doc_->m_ptBackOrigin.y / n;
  m.m_dDiscX = doc_->m_ptDiscOrigin.x / n;
  m.m_dDiscY = doc_->m_ptDiscOrigin.y / n;
  m.m_nUnitX = m.m_nUnitY = int(n);
  // Must follow the refresh of the three origins, so that the values on show are taken from the
  // new ones.
  m.m_dX = m.originX();
  m.m_dY = m.originY();
  if (m.wasShown()) m.UpdateData(false);
}

// Whatever is changed here must be saved first and restored at the end, so a new early return in
// between would leave preview values in the live document.
void CJewelView::DrawOptionsPreview(QPainter& painter, QSize size, CViewPrefs& page) {
  if (!doc_) return;
  const double u = page.m_nUnitX;
  const std::uint32_t colours[4] = {doc_->m_crInsideJacket, doc_->m_crFrontCover, doc_->m_crBackCover,
                                    doc_->m_crDiscPrinter};
  const Point origins[3] = {doc_->m_ptFrontOrigin, doc_->m_ptBackOrigin, doc_->m_ptDiscOrigin};
  const double inner = m_dInnerRadius, outer = m_dOuterRadius, scale = m_dScale;
  const int grid = m_bGrid;
  const std::vector<CJewelObject*> selection = m_selection;
  m_bGrid = 0;
  m_selection.clear();
  m_dInnerRadius = u * page.m_dInnerRadius;
  m_dOuterRadius = u * page.m_dOuterRadius;
  // Set before SheetPixels and the mapping, which both take m_dScale; the sheet's size and its
  // drawing must agree.
  m_dScale = 100.0 / 20;

  // The disc sheet stands upright, the other two lie on their side.
  const bool disc = page.m_nPage == CViewPrefs::kDisc;
  const std::int32_t sw = disc ? kSheetShort : kSheetLong, sh = disc ? kSheetLong : kSheetShort;
  const double dpiX = canvas()->logicalDpiX(), dpiY = canvas()->logicalDpiY();
  const Size px = SheetPixels(dpiX, dpiY, m_dScale, sw, sh);
  // Centres the sheet: 200 pixels of room and a sheet of 100 give 49. Results below 3 become 2, so
  // a sheet too large for the room keeps its left and top edges in sight.
  int left = size.width() / 2 - px.cx / 2 - 1, top = size.height() / 2 - px.cy / 2 - 1;
  if (left < 3) left = 2;
  if (top < 3) top = 2;
  painter.save();
  painter.setTransform(JewelMapping::Screen(dpiX, dpiY, m_dScale, left, top).transform());
  QPen pen(Qt::black);
  // Width 0 makes a cosmetic pen, one pixel wide whatever the transform.
  pen.setWidth(0);
  painter.setPen(pen);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(0, 0, sw, sh));

  Point* origin = page.m_nPage == CViewPrefs::kFront  ? &doc_->m_ptFrontOrigin
                  : page.m_nPage == CViewPrefs::kBack ? &doc_->m_ptBackOrigin
                                                      : &doc_->m_ptDiscOrigin;
  const Point old = *origin;
  const Point now{std::int32_t(u * page.originX()), std::int32_t(u * page.originY())};
  *origin = now;
  // The page's objects really move for the drawing; the opposite offset after the switch brings
  // them back.
  OffsetPageObjects(page.m_nPage, now.x - old.x, now.y - old.y);
  switch (page.m_nPage) {
    case CViewPrefs::kFront:
      doc_->m_crInsideJacket = page.m_crInsideJacket;
      doc_->m_crFrontCover = page.m_crFrontCover;
      DrawJewelPage(painter, now.x, now.y, nullptr, false);
      break;
    case CViewPrefs::kBack:
      doc_->m_crBackCover = page.m_crBackCover;
      DrawBackPage(painter, now.x, now.y, nullptr, false);
      break;
    // As with the origin above, a page that is neither front nor back counts as the disc.
    default:
      doc_->m_crDiscPrinter = page.m_crDiscPrinter;
      DrawDiscPage(painter, now.x, now.y, nullptr, false);
      break;
  }
  OffsetPageObjects(page.m_nPage, old.x - now.x, old.y - now.y);
  painter.restore();

  doc_->m_crInsideJacket = colours[0];
  doc_->m_crFrontCover = colours[1];
  doc_->m_crBackCover = colours[2];
  doc_->m_crDiscPrinter = colours[3];
  doc_->m_ptFrontOrigin = origins[0];
  doc_->m_ptBackOrigin = origins[1];
  doc_->m_ptDiscOrigin = origins[2];
  m_dScale = scale;
  m_bGrid = grid;
  m_dInnerRadius = inner;
  m_dOuterRadius = outer;
  m_selection = selection;
}

}  // namespace discforge::jewel
