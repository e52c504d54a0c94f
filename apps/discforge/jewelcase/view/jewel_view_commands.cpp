// The jewel view's editing commands: stacking order, alignment, justification, the track lines'
// columns and rows, the selection commands and the layout switches.
#include <algorithm>
#include <cmath>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_track_list.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"
#include "model/jewel/jewel_picture.h"
#include "ui/core/message_box.h"

namespace discforge::jewel {

namespace {

// Turns menu and toolbar commands into changes of the current page's object list and of the
// rectangles, texts and flags of its objects. bindEditCommands ties each command id to a handler
// and to a test that enables or checks it, and the handlers work on m_selection, which holds bare
// pointers to objects the document's page list owns. Commands for a single object take the first
// selected one and rely on being enabled only while exactly one is selected. Justify hands its
// mode to JustifySelection through three flags in the document, so the flags must be set before
// that call and cleared after it.
bool RectsOverlap(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// The page list is the stacking order: DrawObjectList paints it from the first entry to the last,
// so the last object lies on top. Only the first selected object is moved.
void CJewelView::Reorder(unsigned command) {
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list || m_selection.empty()) return;
  CJewelObject* obj = m_selection.front();
  auto it = std::find_if(list->begin(), list->end(), [obj](const auto& p) { return p.get() == obj; });
  // An object of another page is not this list's to move.
  if (it == list->end()) return;
  const auto index = std::distance(list->begin(), it);
  const auto last = static_cast<std::ptrdiff_t>(list->size()) - 1;
  // The target is an index in the list as it will be after the move. With four objects, moving
  // index 1 to the front gives 3; the erase leaves three entries, and inserting at 3 appends. The
  // min and max leave an object at either end where it is.
  std::ptrdiff_t to = index;
  switch (command) {
    case ID_ORDER_TO_FRONT: to = last; break;
    case ID_ORDER_TO_BACK: to = 0; break;
    case ID_ORDER_FORWARD_ONE: to = std::min(index + 1, last); break;
    case ID_ORDER_BACKWARD_ONE: to = std::max<std::ptrdiff_t>(index - 1, 0); break;
    default: return;
  }
  // Ownership moves into a local before the erase, so the object survives it and obj stays valid
  // for the repaint.
  auto item = std::move(*it);
  list->erase(it);
  list->insert(list->begin() + to, std::move(item));
  obj->Invalidate();
  canvas()->update();
}

void CJewelView::AlignSelection(int side) {
  if (side < 0 || side > 5) return;
  // Taken once, before an object moves, so that they line up with the same rectangle rather than
  // with one that shifts during the loop.
  const Rect b = GetSelectionRect();
  for (CJewelObject* o : m_selection) {
    Rect& r = o->m_rect;
    // Aligning moves an object without resizing it. The cases set only one leading edge, and the
    // far edges are rebuilt from the saved size. For bottoms at 500, an object 120 high gets top
    // 380 and bottom 500.
    const std::int32_t w = r.width(), h = r.height();
    switch (side) {
      case 0: r.top = b.top; break;
      case 1: r.top = b.bottom - h; break;
      case 2: r.left = b.right - w; break;
      case 3: r.left = b.left; break;
      case 4: r.top = b.top + (b.height() - h) / 2; break;
      case 5: r.left = b.left + (b.width() - w) / 2; break;
    }
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  canvas()->update();
}

// Moves one object within the panel, spine or disc it belongs to, keeping its size. With no
// justify flag set it does nothing, so it can be called when no justification is wanted.
void CJewelView::JustifySelection(CJewelObject* obj) {
  if (!doc_ || !obj) return;
  const int mode = doc_->m_bJustifyLeft ? 0 : doc_->m_bJustifyCenter ? 1 : doc_->m_bJustifyRight ? 2 : -1;
  if (mode < 0) return;
  Rect& r = obj->m_rect;
  const std::int32_t w = r.width(), h = r.height();
  // The inset keeps the back's text off the spines; centring ignores it.
  auto along = [&](std::int32_t& lo, std::int32_t& hi, std::int32_t size, std::int32_t areaLo, std::int32_t areaHi,
                   std::int32_t inset) {
    // For an area from 0 to 1500, a size of 300 and an inset of 60, left gives 60 to 360, centre
    // 600 to 900 and right 1140 to 1440.
    if (mode == 0)
      lo = areaLo + inset;
    else if (mode == 1)
      lo = areaLo + ((areaHi - areaLo) - size) / 2;
    else
      lo = areaHi - inset - size;
    hi = lo + size;
  };
  if (m_bShowFront) {
    // An object that overlaps the inside jacket at all is justified there, even if it reaches
    // across the fold. Touching edges do not count as overlap.
    const Rect a =
        RectsOverlap(r, doc_->GetInsideJacketRect()) ? doc_->GetInsideJacketRect() : doc_->GetFrontRightPanelRect();
    along(r.left, r.right, w, a.left, a.right, 0);
  } else if (m_bShowBack) {
    // Spine objects move along the spine's length, so left, centre and right become top, middle
    // and bottom, and the horizontal position is kept.
    if (obj->m_nArea == kAreaLeftSpine || obj->m_nArea == kAreaRightSpine) {
      const Rect s = obj->m_nArea == kAreaLeftSpine ? doc_->GetLeftSpineRect() : doc_->GetRightSpineRect();
      along(r.top, r.bottom, h, s.top, s.bottom, 0);
    } else {
      const Rect b = doc_->GetBackRect();
      along(r.left, r.right, w, b.left, b.right, 60);
    }
  } else if (m_bShowDisc) {
    const Rect d = doc_->GetDiscRect();
    along(r.left, r.right, w, d.left, d.right, 0);
  }
}

// A value of which outside 0 to 2 leaves the three flags clear, and the objects then stay where
// they are.
void CJewelView::Justify(int which) {
  if (!doc_) return;
  doc_->m_bJustifyLeft = which == 0;
  doc_->m_bJustifyCenter = which == 1;
  doc_->m_bJustifyRight = which == 2;
  // Handles and objects are invalidated both before and after the move, so that the old place is
  // repainted as well as the new one.
  InvalidateSelectionHandles();
  for (CJewelObject* o : m_selection) {
    o->Invalidate();
    JustifySelection(o);
    o->Invalidate();
  }
  InvalidateSelectionHandles();
  // The flags serve only this call. Left set, they would make later calls of JustifySelection move
  // objects too.
  doc_->m_bJustifyLeft = doc_->m_bJustifyCenter = doc_->m_bJustifyRight = 0;
  canvas()->update();
}

// The cast is checked before Select is called, because Select takes null to mean the whole page.
void CJewelView::SelectWhere(const std::function<bool(CJewelObject*)>& test) {
  setFocus();
  Deselect(nullptr);
  if (CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr)
    for (auto& item : *list)
      if (auto* o = dynamic_cast<CJewelObject*>(item.get()); o && test(o)) Select(o);
}

void CJewelView::OnInsertText() {
  if (!doc_) return;
  // The object belongs to this function until the dialog is confirmed. Cancelling, or entering
  // only blanks, destroys it without the page having changed.
  auto obj = std::make_unique<CJewelTextObject>(std::string(), doc_->m_pLayoutDoc);
  // The text goes where the mouse last was. The clamp to 0 keeps its corner from landing left of
  // or above the sheet's origin.
  Point p{pointer_->m_ptLastMouse.x(), pointer_->m_ptLastMouse.y()};
  DeviceToLogicalPoint(p);
  p.x = std::max(p.x, 0);
  p.y = std::max(p.y, 0);
  // A provisional 20 mm square, replaced by the text's own size below. It stays if no measuring
  // context can be made.
  obj->m_rect = {p.x, p.y, p.x + 200, p.y + 200};
  CJewelTextEditDialog dlg(4003, 4006, this);
  dlg.m_attr = obj->m_attr;
  if (dlg.DoModal() != ui::IDOK || dlg.m_text.trimmed().isEmpty()) return;
  obj->m_text = dlg.m_text.toStdString();
  obj->m_attr = dlg.m_attr;
  if (auto dc = CreateMeasuringContext()) obj->SizeToText(*dc);
  CJewelObject* added = static_cast<CJewelObject*>(doc_->AddObjectToCurrentPage(std::move(obj)));
  if (added) added->Invalidate();
  canvas()->update();
  redrawRulers();
}

// Picks the editor by the object's runtime type. Pictures only get a message, and an object of
// another kind, or null, fails the casts and is left alone.
void CJewelView::EditProperties(CJewelObject* obj) {
  if (auto* info = dynamic_cast<CJewelDiscInfo*>(obj)) return trackList_->EditDiscInfo(info);
  if (auto* line = dynamic_cast<CJewelTrackLine*>(obj)) return trackList_->EditTrackLine(line);
  if (dynamic_cast<CJewelDIBObject*>(obj)) {
    ui::AfxMessageBox(4014);
    return;
  }
  if (auto* ole = dynamic_cast<CJewelOleObject*>(obj)) return exchange_->OpenObject(ole);
  auto* text = dynamic_cast<CJewelTextObject*>(obj);
  if (!text) return;
  CJewelTextEditDialog dlg(4007, 4006, this);
  dlg.m_text = QString::fromStdString(text->m_text);
  dlg.m_attr = text->m_attr;
  if (dlg.DoModal() != ui::IDOK) return;
  text->m_text = dlg.m_text.toStdString();
  text->m_attr = dlg.m_attr;
  if (auto dc = CreateMeasuringContext()) text->SizeToText(*dc);
  markModified();
}

void CJewelView::OnOpenText() {
  if (m_selection.empty()) return;
  CJewelObject* o = m_selection.front();
  // The editing mark stays up for the duration of EditProperties, with a repaint after each change
  // so that the page shows it and then drops it.
  o->m_bEditing = 1;
  o->Invalidate();
  EditProperties(o);
  redrawRulers();
  o->m_bEditing = 0;
  o->Invalidate();
  canvas()->update();
}

void CJewelView::OnProperties() {
  if (m_selection.empty()) return;
  CJewelObject* o = m_selection.front();
  const double f = GetUnitFactor();
  CObjectPropertiesDialog dlg(this);
  // The dialog works in the view's unit: with a factor of 100, a left edge of 250 is shown as 2.5.
  // The order left, top, width, height has to match the dialog's index constants read below.
  dlg.m_value = {o->m_rect.left / f, o->m_rect.top / f, o->m_rect.width() / f, o->m_rect.height() / f};
  if (dlg.DoModal() != ui::IDOK) return;
  o->Invalidate();
  Rect& r = o->m_rect;
  // The conversion back cuts off fractions of 0.1 mm: 1.239 at a factor of 100 becomes 123. Top
  // and left must be set before bottom and right, which are built on them.
  r.top = int(dlg.m_value[CObjectPropertiesDialog::kTop] * f);
  r.bottom = r.top + int(dlg.m_value[CObjectPropertiesDialog::kHeight] * f);
  r.left = int(dlg.m_value[CObjectPropertiesDialog::kLeft] * f);
  r.right = r.left + int(dlg.m_value[CObjectPropertiesDialog::kWidth] * f);
  o->Invalidate();
  // Typed sizes refit the font whatever the automatic size says.
  if (auto* text = dynamic_cast<CJewelCDObject*>(o))
    if (auto dc = CreateMeasuringContext()) text->FitFontToRect(*dc);
  markModified();
  canvas()->update();
}

void CJewelView::bindEditCommands() {
  // The handlers behind this test use only the first selected object, so a larger selection
  // disables them rather than being partly ignored.
  auto one = [this](ui::CCmdUI& cmd) { cmd.Enable(m_selection.size() == 1); };
  auto any = [this](ui::CCmdUI& cmd) { cmd.Enable(!m_selection.empty()); };
  auto pageHasObjects = [this] {
    CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
    return list && !list->empty();
  };
  auto objects = [pageHasObjects](ui::CCmdUI& cmd) { cmd.Enable(pageHasObjects()); };

  for (unsigned id : {ID_ORDER_TO_FRONT, ID_ORDER_TO_BACK, ID_ORDER_FORWARD_ONE, ID_ORDER_BACKWARD_ONE}) {
    onCommand(id, [this, id] { Reorder(id); });
    onUpdate(id, one);
  }
  for (auto [id, which] : {std::pair{ID_LEFT_JUSTIFY, 0}, std::pair{ID_CENTER, 1}, std::pair{ID_RIGHT_JUSTIFY, 2}}) {
    // The init capture copies the value, since a structured binding cannot be captured by its name
    // before C++20.
    onCommand(id, [this, which = which] { Justify(which); });
    onUpdate(id, any);
  }
  // Aligning needs a second object to line up with. Only the enabling is bound here, not the
  // command.
  onUpdate(ID_ALIGN, [this](ui::CCmdUI& cmd) { cmd.Enable(m_selection.size() > 1); });

  onCommand(ID_ONE_COLUMN, [this] { trackList_->SetColumns(true); });
  onCommand(ID_TWO_COLUMNS, [this] { trackList_->SetColumns(false); });
  // Inside this loop, one is a bool that hides the enabling test of the same name above.
  for (auto [id, one] : {std::pair{ID_ONE_COLUMN, true}, std::pair{ID_TWO_COLUMNS, false}}) {
    onUpdate(id, [this, one = one](ui::CCmdUI& cmd) {
      cmd.Enable(!m_bShowDisc);
      if (m_bShowDisc || !doc_) return;
      const int flag = m_bShowFront ? doc_->m_bFrontOneColumn : doc_->m_bBackOneColumn;
      // The two items act as a pair: with the shown page's flag set, One Column is checked and Two
      // Columns is not.
      cmd.SetCheck((flag != 0) == one);
    });
  }
  onCommand(ID_BEST_FIT, [this] {
    // The lines must be remembered before the new layout, or Undo would have nothing earlier to
    // give back.
    if (doc_) doc_->RememberTrackLines();
    // The front is 0 and the back 1 here. askOverflow passes 1 for the front to the document's
    // function of the same name, so the arguments are not interchangeable.
    trackList_->LayoutTrackLines(m_bShowFront ? 0 : m_bShowBack ? 1 : -1);
  });
  // Undo gives back the track lines as they were before they were laid out anew.
  onCommand(ID_EDIT_UNDO, [this] {
    if (!doc_ || !doc_->UndoTrackLines()) return;
    // The selection's bare pointers are not carried across the exchange of track lines.
    Deselect(nullptr);
    canvas()->update();
  });
  onUpdate(ID_EDIT_UNDO, [this](ui::CCmdUI& cmd) { cmd.Enable(doc_ && doc_->CanUndoTrackLines()); });
  onUpdate(ID_BEST_FIT, [this, pageHasObjects](ui::CCmdUI& cmd) { cmd.Enable(!m_bShowDisc && pageHasObjects()); });

  // Binds a command to a view flag. No repaint follows, as a flag switched here affects later
  // operations and not the present picture.
  auto toggle = [this](unsigned id, int CJewelView::*flag) {
    onCommand(id, [this, flag] { this->*flag = !(this->*flag); });
    onUpdate(id, [this, flag](ui::CCmdUI& cmd) { cmd.SetCheck(this->*flag); });
  };
  // Both ids share one flag, so their check marks stay in step.
  toggle(ID_KEEP_ASPECT_WHEN_RESIZING, &CJewelView::m_bKeepAspect);
  toggle(ID_KEEP_ASPECT, &CJewelView::m_bKeepAspect);
  toggle(ID_AUTO_FONT_SIZE, &CJewelView::m_bAutoFontSize);
  for (auto [id, flag] : {std::pair{ID_DISPLAY_TRACK_NUMBER, &CJewelDoc::m_bShowTrackNumbers},
                          std::pair{ID_DISPLAY_TRACK_TIME, &CJewelDoc::m_bShowTrackTimes}}) {
    // These flags live in the document and change how track lines look, hence the repaint that
    // toggle does without.
    onCommand(id, [this, flag = flag] {
      if (!doc_) return;
      doc_->*flag = !(doc_->*flag);
      canvas()->update();
    });
    onUpdate(id, [this, flag = flag](ui::CCmdUI& cmd) { cmd.SetCheck(doc_ && doc_->*flag); });
  }

  onCommand(ID_SELECT_ALL, [this] { Select(nullptr); });
  onCommand(ID_SELECT_ALL_TRACKS,
            [this] { SelectWhere([](CJewelObject* o) { return dynamic_cast<CJewelTrackLine*>(o) != nullptr; }); });
  onCommand(ID_SELECT_ALL_DISC_INFO,
            [this] { SelectWhere([](CJewelObject* o) { return dynamic_cast<CJewelDiscInfo*>(o) != nullptr; }); });
  // Picks what is not a CJewelCDObject.
  onCommand(ID_SELECT_ALL_OBJECTS,
            [this] { SelectWhere([](CJewelObject* o) { return dynamic_cast<CJewelCDObject*>(o) == nullptr; }); });
  for (unsigned id : {ID_SELECT_ALL, ID_SELECT_ALL_TRACKS, ID_SELECT_ALL_DISC_INFO, ID_SELECT_ALL_OBJECTS})
    onUpdate(id, objects);
  onCommand(ID_INSERT_TEXT, [this] { OnInsertText(); });
  onCommand(ID_OBJECT_PROPERTIES, [this] { OnProperties(); });
  onUpdate(ID_OBJECT_PROPERTIES, one);
  onCommand(ID_OPEN_TEXT, [this] { OnOpenText(); });
  onUpdate(ID_OPEN_TEXT, one);
  // Calling this last means that binding the edit commands also binds the further ones.
  bindMoreCommands();
}

}  // namespace discforge::jewel
