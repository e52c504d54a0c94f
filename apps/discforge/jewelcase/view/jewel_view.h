#pragma once
// CJewelView: the "Jewel Case Insert" tab. Shows one page of the insert (front booklet, back tray
// card or disc label) on its paper sheet at a chosen zoom, with two rulers, an optional grid and
// the selection, prints the insert at true size and paints the front page for the CD Plus jacket.
//
// Logical units are 0.1 mm; the mapping (jewel_mapping.h) puts the sheet right of and below the
// rulers, moved by the scroll position. The scroll area's viewport is the view's client area; the
// rulers are its children and stay in place while the page scrolls. UI thread only.
#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "apps/discforge/jewelcase/view/jewel_mapping.h"
#include "apps/discforge/jewelcase/view/jewel_printing.h"
#include "model/engine/jacket_pictures.h"
#include "model/jewel/jewel_doc.h"
#include "ui/core/document.h"
#include "ui/core/strings.h"

class QAction;
class QMimeData;
class QMenu;
class QPainter;
class QPrinter;
class QTimer;

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences
namespace discforge::dataview {
class CCueCardWnd;
}

namespace discforge::jewel {

class CJewelObject;
class CJewelDiscInfo;
class CJewelOleObject;
class CJewelPreferenceSheet;
class CJewelRuler;
class CJewelTrackLine;
class CTextAttr;
class CViewPrefs;
class JewelExchange;
class JewelPictures;
class JewelPointer;
class JewelTrackList;
class CJewelTracker;
class CJewelView;

// Update hints the view answers.
enum JewelHint : long {
  kHintLayoutChanged = 1,
  kHintBlankInsert = 4,
  kHintDiscInfo = 8,
  kHintRepaint = 16,
  kHintOneObject = 32,
  kHintSelectionHandles = 64,
  kHintRulers = 128,
  kHintOverflow = 256,
  kHintSysColors = 512,
  kHintInitial = 0x800,
  kHintPalette = 0x2000,
  kHintFileAdded = 0x4000,
  kHintNodeRemoved = 0x8000,
};

// The client area: paints the page and tells the view of size changes.
class JewelScrollArea : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit JewelScrollArea(CJewelView& view);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;

 private:
  CJewelView& view_;
};

class CJewelView : public ui::CView, public engine::JacketRenderer {
  Q_OBJECT
 public:
  explicit CJewelView(QWidget* parent = nullptr);
  ~CJewelView() override;

  // The insert this view shows (the layout document's member) and the program's profile
  // ("Settings"/"bCueCards", the disc radii of "Margin"); set before the view is shown.
  void SetJewelDoc(CJewelDoc* doc) { doc_ = doc; }
  void SetProfile(preferences::ProfileStore* profile);
  CJewelDoc* GetJewelDoc() const { return doc_; }

  void OnInitialUpdate() override;
  void OnUpdate(ui::CView* sender, long hint, platform::CObject* obj) override;
  void OnActivateView(bool activate) override;
  // Closes an OLE item that is in-place active (none are yet).
  virtual void CloseInPlaceItem() {}

  // Coordinates (client pixels of the view's canvas) in place.
  void LogicalToDevicePoint(Point& p) const;
  void LogicalToDeviceSize(Size& s) const;
  void LogicalToDeviceRect(Rect& r) const;
  void DeviceToLogicalPoint(Point& p) const;
  void DeviceToLogicalSize(Size& s) const;
  void DeviceToLogicalRect(Rect& r) const;
  JewelMapping ScreenMapping() const;

  int GetUnitFactor() const { return UnitFactor(m_nUnits); }
  // Raises automation error 11018 for a value outside 0-4.
  void SetUnits(int units);
  int GetZoomPercent() const { return static_cast<int>(100 / m_dScale); }
  int SetZoomPercent(int percent);
  // Sets the scroll range for the current page's sheet and answers the sheet rectangle.
  Rect RecalcScrollSizes();
  Size scrollSize() const { return scrollSize_; }
  Rect GetSelectionRect() const;
  void Deselect(CJewelObject* obj);
  void InvalidateSelectionHandles();
  const std::vector<CJewelObject*>& selection() const { return m_selection; }
  // Appends `obj` unless selected (never toggles); null selects the whole page.
  void Select(CJewelObject* obj);

  // Selection and geometry in logical units (jewel_view_track.cpp).
  CJewelObject* ObjectAtPoint(Point p) const;  // the top-most
  void KeepOnlySelected(CJewelObject* obj);
  // `rect` in pixels; objects merely overlapping it are selected too.
  void SelectObjectsInRect(QRect rect, bool extend);
  void OffsetPageObjects(int page, std::int32_t dx, std::int32_t dy);
  void ResizeSelection(Rect oldRect, Rect newRect);
  // The client area without the rulers.
  QRect PageArea() const;

  // The mouse on the page and the context menus (jewel_pointer.h).
  JewelPointer& pointer() { return *pointer_; }
  void OnZoomTool();  // ID_ZOOM_TOOL
  void ZoomAtPoint(Point logical, int percent);

  // Editing commands (jewel_view_commands.cpp).
  // 0 tops, 1 bottoms, 2 right edges, 3 left edges, 4 vertical centres, 5 horizontal centres.
  void AlignSelection(int side);
  // Under one of the insert's justify flags.
  void JustifySelection(CJewelObject* obj);
  void Justify(int which);  // 0 left, 1 centre, 2 right
  // ID_ORDER_TO_FRONT, ID_ORDER_TO_BACK, ID_ORDER_FORWARD_ONE, ID_ORDER_BACKWARD_ONE.
  void Reorder(unsigned command);
  // Clears the selection and selects the page's objects the test accepts.
  void SelectWhere(const std::function<bool(CJewelObject*)>& test);
  void OnInsertText();  // ID_INSERT_TEXT, the Insert key
  void OnProperties();  // ID_OBJECT_PROPERTIES
  void OnOpenText();    // ID_OPEN_TEXT
  // The object's own editor: the Text Edit dialog for free text.
  void EditProperties(CJewelObject* obj);

  // Page commands (ID_PAGE_JEWEL_FRONT, ID_PAGE_JEWEL_BACK, ID_PAGE_DISC_PRINTER).
  void OnPageJewelFront() { showPage(CJewelDoc::kFront); }
  void OnPageJewelBack() { showPage(CJewelDoc::kBack); }
  void OnPageDiscPrinter() { showPage(CJewelDoc::kDisc); }
  // "&Zoom..." (ID_ZOOM).
  void OnPageZoom();
  void OnRuler();  // ID_VIEW_RULER
  void OnGrid();   // ID_GRID and ID_GRID_BUTTON

  // Options (jewel_view_options.cpp): the preference sheet at page 0 (ID_LAYOUT_OPTIONS) or 1 (a ruler's
  // double click); applying its pages, with `writeBack` showing the values in the new unit.
  void ShowOptions(int startPage);
  void ApplyOptions(bool writeBack);
  void OnOptionsApplied();  // the sheet's Apply, only while it is open
  // The Margins page's preview: the selected insert with the page's unapplied values at 20 %.
  void DrawOptionsPreview(QPainter& painter, QSize size, CViewPrefs& page);
  CJewelPreferenceSheet* m_pPrefSheet = nullptr;

  // Text, alignment, the data tree's picture and the keys (jewel_view_edit_more.cpp).
  void OnFonts();  // ID_FONTS
  void OnAlign();  // ID_ALIGN
  // Each target takes the attribute but keeps its own rotation, and is sized to its text.
  void SetTextAttributes(const CTextAttr& attr, bool selected, bool titles, bool tracks, bool boxEdge);
  void OnDataTreePicture();  // ID_DATA_TREE_PICTURE
  void OnCloseInPlace();     // ID_CLOSE_IN_PLACE
  // Keys after their default handling: scrolling and Insert.
  void OnKeyDown(int key, Qt::KeyboardModifiers mods);
  // The cursor over a client point: zoom cursor, tracker cursors over the selection; true when set.
  bool OnSetCursor(QPoint p, bool overClient);
  // The track lines and the disc's texts (jewel_track_list.h).
  JewelTrackList& trackList() { return *trackList_; }

  // Drawing (jewel_view_draw.cpp). `printing` is the printer and its preview.
  void OnDraw(QPainter& painter);
  void DrawJewelPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list, bool printing);
  void DrawBackPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list, bool printing);
  void DrawDiscPage(QPainter& painter, std::int32_t x, std::int32_t y, CJewelDoc::ObjectList* list, bool printing);
  void DrawGrid(QPainter& painter);
  void DrawObjectList(QPainter& painter, CJewelDoc::ObjectList& list, bool printing);

  // Printing and preview (jewel_printing.h).
  JewelPrinting& printing() { return *printing_; }

  // The CD Plus jacket: the front page at the view's zoom as a 24-bit packed DIB, one pixel
  // larger each way; works while another tab is shown.
  std::vector<std::uint8_t> RenderFrontPage() override;
  QImage RenderFrontImage();

  JewelScrollArea* scrollArea() const { return area_; }
  QWidget* canvas() const;
  CJewelRuler* horzRuler() const { return m_horzRuler; }
  CJewelRuler* vertRuler() const { return m_vertRuler; }
  CJewelRuler* cornerBox() const { return m_cornerBox; }
  dataview::CCueCardWnd* cueCard() const { return m_pCueCard; }
  // Ruler thicknesses in pixels (0 while hidden).
  int vertRulerWidth() const;
  int horzRulerHeight() const;
  // The status text of the zoom (ID_INDICATOR_ZOOM) and selection (ID_INDICATOR_SELECTION) panes.
  QString zoomPaneText() const;
  QString selectionPaneText() const;
  // The first status pane's text for the pointer at a client point.
  QString positionText(QPoint client) const;
  void setStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }

  // The view's state: page shown, scale (100 / zoom), unit index, tools, grid, rulers, the page
  // counts last seen, the pending questions and the printing mode.
  int m_bShowFront = 1, m_bShowBack = 0, m_bShowDisc = 0;
  double m_dScale = 4.0 / 3.0;
  int m_nUnits = 1;
  int m_bZoomTool = 0;
  int m_bTrueScale = 0;
  int m_bGrid = 0, m_bSnapToGrid = 0, m_bKeepAspect = 0, m_bAutoFontSize = 1;
  double m_dGridDivX = 1.0, m_dGridDivY = 1.0;
  std::uint32_t m_crGridFrame = 0xFF0000;  // RGB(0, 0, 255)
  double m_dOuterRadius = kDiscOuterRadius, m_dInnerRadius = kDiscInnerRadius;
  int m_bHorzRuler = 1, m_bVertRuler = 1;
  int m_bRulersStale = 0;
  int m_nFrontCount = 0, m_nBackCount = 0;
  int m_bLayoutChanged = 0;
  int m_bFrontOverflow = 0, m_bBackOverflow = 0;
  int m_bPrintPreview = 0;
  int m_bBestFitAfterFonts = 1;
  // Interaction.
  double m_dSnapTolerance = 0.5;
  int m_bTrackMoving = 0;

  // Exchange with other programs (jewel_exchange.h): the clipboard commands, Insert New Object,
  // drag and drop; and picture acquisition (jewel_pictures.h): scanning and Save To File.
  JewelExchange& exchange() { return *exchange_; }
  JewelPictures& pictures() { return *pictures_; }

 private:
  friend class JewelExchange;
  friend class JewelPictures;
  friend class JewelPointer;
  friend class JewelPrinting;
  friend class JewelTrackList;
  void bindExchangeCommands();
  std::unique_ptr<JewelExchange> exchange_;
  std::unique_ptr<JewelPictures> pictures_;
  std::unique_ptr<JewelPrinting> printing_;
  std::unique_ptr<JewelTrackList> trackList_;

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  friend class JewelScrollArea;
  friend class CJewelTracker;
  void markModified();
  void showPage(int page);
  void bindCommands();
  void bindEditCommands();
  void bindMoreCommands();
  void commonTail();
  void refreshDiscInfo();
  void placeRulers();
  void redrawRulers();
  void updateScrollBars();
  void askOverflow(int front);
  void fillCueCard();
  // The mapping of the page being drawn: the screen's, or true size for printing and copies.
  QTransform drawingTransform() const;

  CJewelDoc* doc_ = nullptr;
  preferences::ProfileStore* profile_ = nullptr;
  JewelScrollArea* area_ = nullptr;
  CJewelRuler* m_horzRuler = nullptr;
  CJewelRuler* m_vertRuler = nullptr;
  CJewelRuler* m_cornerBox = nullptr;
  std::vector<CJewelObject*> m_selection;
  dataview::CCueCardWnd* m_pCueCard = nullptr;
  Size scrollSize_;
  bool scrollSet_ = false;
  std::function<void(const QString&)> statusSink_;
  // While a picture is rendered (printing, jacket): the painter's device is not the screen.
  bool offscreen_ = false;
  std::unique_ptr<JewelPointer> pointer_;
};

// The insert's strings the view shows (4000, 4031, 125 and the view's words).
void AddJewelViewStrings(ui::StringTable& table);
void AddJewelExchangeStrings(ui::StringTable& table);

}  // namespace discforge::jewel
