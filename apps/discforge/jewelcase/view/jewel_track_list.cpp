// The track list of the jewel case insert: the track lines laid out in one or two columns, a
// track line's title and the disc's texts edited in the Text Edit dialog and handed back to the
// layout they come from.
#include "apps/discforge/jewelcase/view/jewel_track_list.h"

#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"
#include "ui/core/dialog.h"

namespace discforge::jewel {

// Takes the lines one at a time: clears the rotation, measures the text, places the rectangle by
// track number and area, then repaints. With two columns, lines in the front right area keep their
// top, left and right, and just the bottom is set anew.
void JewelTrackList::LayoutTrackLines(int page) {
  if (!view_.doc_ || (page != 0 && page != 1)) return;
  const int n = view_.doc_->m_pLayoutDoc ? view_.doc_->m_pLayoutDoc->CountAudioTracks() : 0;
  // Rounded up, so the left column takes the odd track: 7 tracks give 4 on the left and 3 on the
  // right.
  const int half = (n + 1) / 2;
  const bool one = (page == 0 ? view_.doc_->m_bFrontOneColumn : view_.doc_->m_bBackOneColumn) != 0;
  CJewelDoc::ObjectList& list = page == 0 ? view_.doc_->m_frontList : view_.doc_->m_backList;
  const Rect A = view_.doc_->GetInsideJacketRect(), B = view_.doc_->GetBackRect(),
             P = view_.doc_->GetFrontRightPanelRect();
  std::unique_ptr<DrawContext> dc = CreateMeasuringContext();
  // The selection frame follows the objects' rectangles, so it is repainted where it stood and
  // again after the rows have moved.
  view_.InvalidateSelectionHandles();
  for (auto& item : list) {
    auto* line = dynamic_cast<CJewelTrackLine*>(item.get());
    if (!line) continue;
    line->m_attr.m_lf.lfEscapement = 0;
    // Repaints the old place; the second call, after the rectangle has changed, repaints the new
    // one.
    line->Invalidate();
    std::int32_t wW = 0, rowH = 0;
    if (dc) {
      const LogFont old = dc->SelectFont(line->m_attr.m_lf);
      wW = dc->GetTextExtent("W").cx;
      // An empty title is measured with a filler text, so that its row still gets a height.
      rowH =
          dc->GetTextExtent(line->m_title.empty() ? std::string_view("AAWWMMXX") : std::string_view(line->m_title)).cy;
      dc->SelectFont(old);
    }
    const int k = line->m_nNumber;
    Rect& r = line->m_rect;
    const int area = line->m_nArea;
    if (!one) {
      if (area == kAreaFrontLeft || area == kAreaBack) {
        const Rect& a = area == kAreaFrontLeft ? A : B;
        const std::int32_t inset = area == kAreaBack ? 60 : 0;
        if (k <= half) {
          r.top = a.top + 400 + (k - 1) * rowH;
          r.left = a.left + inset;
          // The gap between the columns is one W wide, half of it on either side of the middle.
          r.right = a.left + a.width() / 2 - wW / 2;
        } else {
          // The right column starts again at the first row: with half = 4, track 5 gets offset 0
          // and track 6 one row height.
          r.top = a.top + 400 + (k - half - 1) * rowH;
          r.left = a.left + a.width() / 2 + wW / 2;
          r.right = a.right - inset;
        }
      }
    } else {
      const Rect& a = area == kAreaFrontRight ? P : area == kAreaFrontLeft ? A : B;
      if (area == kAreaFrontRight || area == kAreaFrontLeft || area == kAreaBack) r.top = a.top + 400 + (k - 1) * rowH;
      if (area == kAreaFrontRight)
        r.left = P.left + 100, r.right = P.right - 50;
      else if (area == kAreaFrontLeft)
        r.left = A.left + 100, r.right = A.right - 100;
      else if (area == kAreaBack)
        r.left = B.left + 110, r.right = B.right - 110;
    }
    r.bottom = r.top + rowH;
    line->Invalidate();
  }
  view_.InvalidateSelectionHandles();
  view_.canvas()->update();
}

// The disc page has no column flag and is left alone. The flag is stored before the layout runs
// because LayoutTrackLines reads it to choose its branch. Asking for the columns already in use
// moves nothing.
void JewelTrackList::SetColumns(bool one) {
  if (!view_.doc_ || view_.m_bShowDisc) return;
  int& flag = view_.m_bShowFront ? view_.doc_->m_bFrontOneColumn : view_.doc_->m_bBackOneColumn;
  if ((flag != 0) == one) return;
  flag = one;
  LayoutTrackLines(view_.m_bShowFront ? 0 : 1);
}

void JewelTrackList::InvalidateTrackLinesOf(const CJewelTrackLine* line) {
  CJewelDoc::ObjectList* list = view_.doc_ ? view_.doc_->GetCurrentPageList() : nullptr;
  if (!list || !line) return;
  for (auto& item : *list)
    if (auto* l = dynamic_cast<CJewelTrackLine*>(item.get()); l && l->m_nNumber == line->m_nNumber) l->Invalidate();
}

// On OK the text goes into the object first and then, depending on the kind, to the layout's owner
// and the document. Cancel, or a document that is gone when the dialog closes, leaves the object
// as it was.
void JewelTrackList::EditDiscInfo(CJewelDiscInfo* info) {
  struct Texts {
    unsigned header, prompt;
    int limit;
  };
  const int kind = info->m_nKind;
  Texts t{4032, 4033, -1};
  switch (kind) {
    case 0: t = {4008, 4009, 40}; break;
    case 1: t = {4001, 4004, 40}; break;
    case 2:
    case 3: t = {4012, 4013, -1}; break;
    case 4: t.limit = 30; break;
    case 7:
    case 8: t.limit = 127; break;
    case 9:
    case 10:
    case 11: t.limit = 36; break;
    default: break;
  }
  CJewelTextEditDialog dlg(t.header, t.prompt, &view_);
  dlg.m_text = QString::fromStdString(info->m_text);
  dlg.m_attr = info->m_attr;
  dlg.m_nLimit = t.limit;
  if (dlg.DoModal() != ui::IDOK || !view_.doc_) return;
  // A stored description has a positive height, so a negative one from the dialog is turned round.
  if (dlg.m_attr.m_lf.lfHeight < 0) dlg.m_attr.m_lf.lfHeight = -dlg.m_attr.m_lf.lfHeight;
  const std::string text = dlg.m_text.toStdString();
  info->m_text = text;
  info->m_attr = dlg.m_attr;
  JewelDocOwner* owner = view_.doc_->m_pLayoutDoc;
  switch (kind) {
    case 0:
      if (owner) owner->SetArtistName(text);
      view_.doc_->SetDiscInfoText0(text);
      break;
    case 1:
      if (owner) owner->SetDiscTitle(text);
      view_.doc_->SetDiscInfoText1(text);
      break;
    // Kinds 2 and 3 keep their text in this object alone, so it is fitted to the new text here.
    case 2:
    case 3:
      if (auto dc = CreateMeasuringContext()) info->SizeToText(*dc);
      break;
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      // A layout without a first session has no properties to take the text.
      if (owner && owner->HasFirstSession()) owner->SetFileSystemString(kind, text);
      view_.doc_->SetDiscInfoText(text, kind);
      break;
    // Kinds 5 and 6 come here: their text goes to the document but not to the owner, and
    // CJewelView::refreshDiscInfo computes it again.
    default: view_.doc_->SetDiscInfoText(text, kind); break;
  }
  view_.markModified();
  view_.canvas()->update();
}

void JewelTrackList::EditTrackLine(CJewelTrackLine* line) {
  JewelDocOwner* owner = view_.doc_ ? view_.doc_->m_pLayoutDoc : nullptr;
  // Paused before the dialog opens and resumed after OK and Cancel alike; a return added in
  // between would have to resume it too.
  if (owner) owner->PauseWorker();
  CJewelTextEditDialog dlg(4002, 4005, &view_);
  dlg.m_text = QString::fromStdString(line->m_title);
  dlg.m_attr = line->m_attr;
  if (dlg.DoModal() == ui::IDOK) {
    if (dlg.m_attr.m_lf.lfHeight < 0) dlg.m_attr.m_lf.lfHeight = -dlg.m_attr.m_lf.lfHeight;
    const std::int32_t oldRotation = line->m_attr.m_lf.lfEscapement;
    line->m_title = dlg.m_text.toStdString();
    line->m_attr = dlg.m_attr;
    // RotateRect runs once the new attributes are stored and is given the old angle, which is why
    // that angle is saved first.
    if (line->m_attr.m_lf.lfEscapement != oldRotation) line->RotateRect(oldRotation);
    line->Invalidate();
    if (auto dc = CreateMeasuringContext()) {
      const LogFont old = dc->SelectFont(line->m_attr.m_lf);
      const std::int32_t cy = dc->GetTextExtent(line->m_title).cy;
      dc->SelectFont(old);
      Rect& r = line->m_rect;
      // Angles are in tenths of a degree. The edge at the tops of the letters stays and the
      // opposite one moves to fit the text height: at 900 the tops face left, so right becomes
      // left + cy. Other angles keep the rectangle as it is.
      switch (line->m_attr.m_lf.lfEscapement) {
        case 0: r.bottom = r.top + cy; break;
        case 900: r.right = r.left + cy; break;
        case 1800: r.top = r.bottom - cy; break;
        case 2700: r.left = r.right - cy; break;
        default: break;
      }
    }
    if (owner && view_.doc_)
      owner->SetTrackTitle(view_.doc_->CountLeadingDataTracks() + line->m_nNumber - 1, line->m_title);
    InvalidateTrackLinesOf(line);
    view_.markModified();
    view_.canvas()->update();
  }
  if (owner) owner->ResumeWorker();
}

}  // namespace discforge::jewel
