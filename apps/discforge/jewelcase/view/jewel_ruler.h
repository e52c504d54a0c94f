#pragma once
// CJewelRuler: the jewel view's rulers (kind 0 vertical along the left edge, 1 horizontal along
// the top) and the corner box where they meet (kind 2). A ruler shows the scale in the view's unit
// and a marker that follows the pointer; it paints into an off-screen image copied in one piece,
// and the marker saves and restores only the pixels under it. UI thread only.
#include <QImage>
#include <QWidget>

namespace discforge::jewel {

class CJewelView;

inline constexpr int kRulerThickness = 20;

class CJewelRuler : public QWidget {
  Q_OBJECT
 public:
  enum Kind { kVertical = 0, kHorizontal = 1, kCorner = 2 };
  CJewelRuler(CJewelView& view, Kind kind, QWidget* parent);

  Kind kind() const { return kind_; }
  // Places the ruler for a client area of cx by cy pixels and redraws it.
  void Reposition(int cx, int cy);
  // Repaints the scale and forgets the marker.
  void Redraw();
  // The pointer at (x, y) in the view's client pixels.
  void TrackCursor(int x, int y);
  // Width (vertical) or height (horizontal) the view's mapping leaves for it; 0 while hidden.
  int thickness() const { return isHidden() ? 0 : kRulerThickness; }
  // The scale as painted (no marker), for checks.
  QImage renderScale();
  bool markerDrawn() const { return markerDrawn_; }
  int markerPosition() const { return markerPos_; }

  // The scale's geometry in pixels along the ruler: the unit and the major step.
  int unitPixels() const;
  int majorStepPixels() const;
  int majorStepLogical() const;

 signals:
  void cornerClicked();
  void rulerDoubleClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void paintScale(QPainter& p);
  void drawCornerMark(QPainter& p);
  QImage markerImage() const;

  CJewelView& view_;
  Kind kind_;
  QImage screen_;  // what the ruler shows: the scale with the marker
  QImage saved_;   // the scale's pixels under the marker
  int markerPos_ = 0;
  bool markerDrawn_ = false;
};

// The font of the rulers' texts: the platform's UI font at 8 points.
QFont RulerFont();

}  // namespace discforge::jewel
