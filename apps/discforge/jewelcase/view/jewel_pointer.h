#pragma once
// The jewel view's pointer: the mouse on the page (selecting, the tracker that moves and resizes
// the selection, the rubber band, the origin drag out of the rulers' corner box, automatic
// scrolling, the zoom tool's clicks) and the right-click menus. Points are client pixels of the
// view's canvas. UI thread only.
#include <QPoint>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

#include "model/jewel/jewel_types.h"

class QAction;
class QEvent;
class QMenu;
class QPainter;
class QTimer;

namespace discforge::jewel {

class CJewelTracker;
class CJewelView;

class JewelPointer {
 public:
  explicit JewelPointer(CJewelView& view);
  ~JewelPointer();

  void OnLButtonDown(Qt::KeyboardModifiers mods, QPoint p);
  void OnMouseMove(QPoint p);
  void OnLButtonUp(QPoint p);
  void OnLButtonDblClk(Qt::KeyboardModifiers mods, QPoint p);
  void OnRButtonDown(QPoint p);
  void OnRButtonUp(QPoint p);
  void OnTimer();
  void OnRulerOriginStart();
  void OnRulerOriginCancel();
  // The canvas's mouse events; true when taken.
  bool mouseEvent(QEvent* e);
  // The rubber band and the tracker's rectangle over the page being painted.
  void drawFeedback(QPainter& painter);
  // The status pane while the tracker moves or resizes the selection.
  void showMovePosition(Rect pixels);
  void showResizeSize(Rect pixels);

  // Shows context menus; tests answer them. Null: QMenu::exec.
  using PopupRunner = std::function<QAction*(QMenu&, QPoint global)>;
  void setPopupRunner(PopupRunner runner) { popupRunner_ = std::move(runner); }
  // The menu last shown by a right click (its object name is the popup's name).
  QString lastPopupName() const { return lastPopup_; }
  bool tracking() const { return tracker_ != nullptr; }

  QPoint m_ptAnchor, m_ptCurrent, m_ptLastMouse;
  int m_bRubberBand = 0, m_bOriginDrag = 0, m_bOriginDragEntered = 0, m_bAutoScrollTimer = 0;
  int m_nScrollRedraws = 0;
  int m_bZoomToolOutside = 0;

 private:
  void StartTracking(QPoint p);
  void endRubberBand();
  void endOriginDrag();
  void killScrollTimer();

  CJewelView& view_;
  QTimer* scrollTimer_ = nullptr;
  std::unique_ptr<CJewelTracker> tracker_;
  int trackHit_ = -1;
  QPoint trackPress_;
  PopupRunner popupRunner_;
  QString lastPopup_;
};

}  // namespace discforge::jewel
