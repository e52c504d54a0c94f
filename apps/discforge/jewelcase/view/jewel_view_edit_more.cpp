// The jewel view's text attributes (Fonts), Align, the property dialogs of disc information and
// track lines, the data tree's picture, the keys and the cursor, and the options command.
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/dataview/data_tree.h"
#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_edit_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_pointer.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_text_dlgs.h"
#include "apps/discforge/jewelcase/view/jewel_track_list.h"
#include "apps/discforge/jewelcase/view/jewel_tracker.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "model/jewel/jewel_object.h"
#include "ui/core/message_box.h"

namespace discforge::jewel {

namespace {

// Turns commands and raw input into changes on the page the view shows. bindMoreCommands ties the
// parts together: it maps command ids to handlers, sends a double click on a ruler to the options
// and installs an InputFilter that feeds OnKeyDown and OnSetCursor. The handlers share doc_, whose
// current page list holds the objects, and m_selection, which points to the selected ones. OnFonts
// and OnAlign first run a modal dialog and change nothing if it is cancelled; OnFonts then hands
// the chosen flags to SetTextAttributes.
constexpr unsigned kFontsHeader = 4010, kRefreshDataView = 4036;

// Keys reach the view, the pointer's moves and exits the canvas. Events that come while the view
// is being destroyed find it no longer a CJewelView and pass.
class InputFilter : public QObject {
 public:
  // The view is the filter's QObject parent and deletes it. The canvas is not owned, only compared
  // by address.
  InputFilter(CJewelView& view, QWidget* canvas) : QObject(&view), canvas_(canvas) {}
  // Returns false on every path, so the watched widgets still handle their own events.
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* view = qobject_cast<CJewelView*>(parent());
    if (!view) return false;
    if (watched == view && e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      view->OnKeyDown(k->key(), k->modifiers());
      return false;
    }
    if (watched == canvas_) {
      // While the pointer is tracking a drag, the cursor is left as it is.
      if (e->type() == QEvent::MouseMove && !view->pointer().tracking())
        view->OnSetCursor(static_cast<QMouseEvent*>(e)->position().toPoint(), true);
      else if (e->type() == QEvent::Leave)
        view->OnSetCursor({}, false);
    }
    return false;
  }

 private:
  QWidget* canvas_;
};

}  // namespace

// Selected objects are taken from m_selection, the other groups from the current page. An object
// that falls under several flags is simply given the same attributes again, with the same result.
void CJewelView::SetTextAttributes(const CTextAttr& attr, bool selected, bool titles, bool tracks, bool boxEdge) {
  std::unique_ptr<DrawContext> dc = CreateMeasuringContext();
  auto give = [&](CJewelCDObject* o) {
    // Everything except lfEscapement is copied, so text set at an angle keeps its own angle when
    // it takes a font chosen for other text.
    const std::int32_t rotation = o->m_attr.m_lf.lfEscapement;
    o->m_attr = attr;
    o->m_attr.m_lf.lfEscapement = rotation;
    // Without a measuring context the font still changes, but the object keeps its old size.
    if (dc) o->SizeToText(*dc);
    o->Invalidate();
  };
  if (selected)
    for (CJewelObject* o : m_selection)
      if (auto* text = dynamic_cast<CJewelCDObject*>(o)) give(text);
  if (!(titles || tracks || boxEdge)) return;
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list) return;
  for (auto& item : *list) {
    auto* info = dynamic_cast<CJewelDiscInfo*>(item.get());
    auto* line = dynamic_cast<CJewelTrackLine*>(item.get());
    if ((info && titles) || (line && tracks)) give(static_cast<CJewelCDObject*>(item.get()));
    if (info && boxEdge && (info->m_nKind == 2 || info->m_nKind == 3)) give(info);
  }
}

// The dialog starts with the attributes of the last text object on the page, unless a text object
// is selected; then the last selected one wins. With texts A, B and C on the page and A selected,
// it opens with A's font.
void CJewelView::OnFonts() {
  CJewelDoc::ObjectList* list = doc_ ? doc_->GetCurrentPageList() : nullptr;
  if (!list) return;
  CJewelFontsDialog dlg(kFontsHeader, this);
  bool infos = false, boxEdge = false, lines = false;
  for (auto& item : *list) {
    if (auto* t = dynamic_cast<CJewelCDObject*>(item.get())) dlg.m_attr = t->m_attr;
    if (auto* info = dynamic_cast<CJewelDiscInfo*>(item.get())) {
      infos = true;
      boxEdge = boxEdge || info->m_nKind == 2;
    }
    lines = lines || dynamic_cast<CJewelTrackLine*>(item.get());
  }
  for (CJewelObject* o : m_selection)
    if (auto* t = dynamic_cast<CJewelCDObject*>(o)) dlg.m_attr = t->m_attr;
  // Any selection ticks and enables this choice, even one without text; SetTextAttributes then
  // skips the objects that are not text.
  dlg.m_bSelected = dlg.m_bEnableSelected = !m_selection.empty();
  dlg.m_bEnableTitles = infos;
  dlg.m_bEnableBoxEdge = boxEdge;
  dlg.m_bEnableTracks = lines;
  dlg.m_bEnableBestFit = !m_bShowDisc;
  if (dlg.DoModal() != ui::IDOK) return;
  // SizeToText can move the edges of selected objects, so the handles are invalidated at their old
  // places before the change and at their new places after it.
  InvalidateSelectionHandles();
  SetTextAttributes(dlg.m_attr, dlg.m_bSelected, dlg.m_bTitles, dlg.m_bTracks, dlg.m_bBoxEdge);
  InvalidateSelectionHandles();
  m_bBestFitAfterFonts = dlg.m_bBestFit;
  // The fit must follow SetTextAttributes, because the track lines have to be laid out with the
  // new font.
  if (m_bBestFitAfterFonts) trackList_->LayoutTrackLines(m_bShowFront ? 0 : m_bShowBack ? 1 : -1);
  markModified();
  canvas()->update();
}

void CJewelView::OnAlign() {
  CJewelAlignDialog dlg(this);
  if (dlg.DoModal() != ui::IDOK) return;
  // The horizontal and vertical choices are independent, so Left with Top calls AlignSelection(3)
  // and then AlignSelection(0). Within each group the first flag set wins.
  if (dlg.m_bLeft)
    AlignSelection(3);
  else if (dlg.m_bRight)
    AlignSelection(2);
  else if (dlg.m_bHCenter)
    AlignSelection(5);
  if (dlg.m_bTop)
    AlignSelection(0);
  else if (dlg.m_bBottom)
    AlignSelection(1);
  else if (dlg.m_bVCenter)
    AlignSelection(4);
  markModified();
}

void CJewelView::OnDataTreePicture() {
  if (!doc_) return;
  dataview::CDataView* data = nullptr;
  // Stops at the first data view of the document. Each failed cast overwrites data with null, so
  // it ends null when no view matches.
  if (ui::CDocument* d = GetDocument())
    for (ui::CView* v : d->views())
      if ((data = dynamic_cast<dataview::CDataView*>(v))) break;
  if (!data || !data->tree() || data->tree()->clientBitmap().isNull()) {
    ui::AfxMessageBox(kRefreshDataView);
    return;
  }
  // RGB32 stores each pixel in one 32-bit word, which is what allows the cast below. The row
  // stride is passed in pixels: 800 bytes per line make a stride of 200.
  const QImage image = data->tree()->clientBitmap().toImage().convertToFormat(QImage::Format_RGB32);
  // The picture goes in at the last mouse position, converted from device to logical units.
  Point p{pointer_->m_ptLastMouse.x(), pointer_->m_ptLastMouse.y()};
  DeviceToLogicalPoint(p);
  // The pixels belong to the local image, so the pointer is good only until this function returns.
  doc_->InsertBitmap(reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(), image.height(),
                     std::int32_t(image.bytesPerLine() / 4), p);
  canvas()->update();
}

void CJewelView::OnCloseInPlace() { CloseInPlaceItem(); }

void CJewelView::OnKeyDown(int key, Qt::KeyboardModifiers mods) {
  QScrollBar* hb = area_->horizontalScrollBar();
  QScrollBar* vb = area_->verticalScrollBar();
  const bool ctrl = mods & Qt::ControlModifier;
  switch (key) {
    case Qt::Key_PageUp: vb->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: vb->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Left: hb->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: hb->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Up: vb->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: vb->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    // Home and End act only with Ctrl, jumping to the top left or bottom right corner; both bars
    // move together.
    case Qt::Key_Home:
      if (ctrl) {
        hb->setValue(hb->minimum());
        vb->setValue(vb->minimum());
      }
      break;
    case Qt::Key_End:
      if (ctrl) {
        hb->setValue(hb->maximum());
        vb->setValue(vb->maximum());
      }
      break;
    case Qt::Key_Insert: OnCmdMsg(ID_INSERT_TEXT, nullptr); break;
    default: break;
  }
}

// Returns true when a special cursor applies, false for the plain arrow. The zoom tool comes
// first, so selection handles get no cursor of their own while it is active. p is not read when
// overClient is false, which lets the filter pass an empty point on Leave.
bool CJewelView::OnSetCursor(QPoint p, bool overClient) {
  if (m_bZoomTool) {
    pointer_->m_bZoomToolOutside = overClient ? 0 : 1;
    if (overClient) canvas()->setCursor(Qt::CrossCursor);
    return overClient;
  }
  if (overClient && !m_selection.empty()) {
    CJewelTracker tracker(*this);
    const int hit = tracker.HitTest(p);
    if (hit >= 0) {
      canvas()->setCursor(CJewelTracker::CursorFor(hit));
      return true;
    }
  }
  canvas()->setCursor(Qt::ArrowCursor);
  return false;
}

// Call this once, with the canvas already created: a second call would install a second filter,
// and each key would then scroll twice. Missing rulers are skipped.
void CJewelView::bindMoreCommands() {
  onCommand(ID_FONTS, [this] { OnFonts(); });
  onCommand(ID_ALIGN, [this] { OnAlign(); });
  onCommand(ID_LAYOUT_OPTIONS, [this] { ShowOptions(0); });
  onCommand(ID_DATA_TREE_PICTURE, [this] { OnDataTreePicture(); });
  onCommand(ID_CLOSE_IN_PLACE, [this] { OnCloseInPlace(); });
  // These stay enabled even without a document, so the handlers that need one test for it
  // themselves.
  for (unsigned id : {ID_FONTS, ID_LAYOUT_OPTIONS, ID_DATA_TREE_PICTURE, ID_CLOSE_IN_PLACE})
    onUpdate(id, [](ui::CCmdUI& cmd) { cmd.Enable(true); });
  for (CJewelRuler* r : {m_horzRuler, m_vertRuler})
    if (r) connect(r, &CJewelRuler::rulerDoubleClicked, this, [this] { ShowOptions(1); });
  auto* filter = new InputFilter(*this, canvas());
  installEventFilter(filter);
  canvas()->installEventFilter(filter);
}

}  // namespace discforge::jewel
