/*
 * Renders the view's two scales and the corner mark into a cached image and moves a pointer marker
 * over it. Reposition and Redraw rebuild the image and drop the marker; painting then just copies
 * the image to the screen. TrackCursor edits that same image in place, putting back the pixels
 * saved under the old marker before it saves and covers new ones. Tick spacing comes from the
 * view's unit factor and its logical-to-device mapping, so a change in either shows once the image
 * is rendered again. Presses and double clicks leave as signals.
 */
#include "apps/discforge/jewelcase/view/jewel_ruler.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "apps/discforge/jewelcase/view/jewel_view.h"

namespace discforge::jewel {

namespace {

QColor buttonFace(const QWidget& w) { return w.palette().color(QPalette::Button); }
QColor buttonShadow(const QWidget& w) { return w.palette().color(QPalette::Dark); }

// Rounds toward zero to a multiple of `step`.
std::int32_t towardZero(std::int32_t v, std::int32_t step) { return step > 0 ? v / step * step : v; }
// Rounds down to a multiple of `step`.
std::int32_t roundDown(std::int32_t v, std::int32_t step) {
  if (step <= 0) return v;
  std::int32_t q = v / step;
  // Integer division truncates toward zero, so a negative value with a remainder needs one step
  // more: -7 with step 5 gives q = -1, lowered to -2, hence -10.
  if (v % step != 0 && v < 0) --q;
  return q * step;
}

// Odd, so that 5 / 2 = 2 leaves two pixels on both sides of the centre line.
constexpr int kMarkerSpan = 5;  // pixels across the marker

}  // namespace

QFont RulerFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSize(8);
  return f;
}

CJewelRuler::CJewelRuler(CJewelView& view, Kind kind, QWidget* parent) : QWidget(parent), view_(view), kind_(kind) {
  // Indexed by the Kind value, so the order must match the enum.
  static const char* const names[] = {"vertRuler", "horzRuler", "cornerBox"};
  setObjectName(QString::fromLatin1(names[kind]));
  setProperty("controlId", 0xE808);
  setCursor(Qt::CrossCursor);
  // Without tracking, Qt reports moves only while a button is held, and the marker would not
  // follow a free pointer.
  setMouseTracking(true);
  setGeometry(0, 0, kRulerThickness, kRulerThickness);
  setFont(RulerFont());
  // Qt no longer erases the background first, so paintEvent has to cover the whole widget;
  // screen_, kept at the widget's size, does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CJewelRuler::Reposition(int cx, int cy) {
  // The max keeps a length from going negative in a tiny client area: cy = 15 gives 0 rather than
  // -5.
  switch (kind_) {
    case kVertical: setGeometry(0, kRulerThickness, kRulerThickness, std::max(cy - kRulerThickness, 0)); break;
    case kHorizontal: setGeometry(kRulerThickness, 0, std::max(cx - kRulerThickness, 0), kRulerThickness); break;
    case kCorner: setGeometry(0, 0, kRulerThickness, kRulerThickness); break;
  }
  Redraw();
}

// The fresh image holds no marker, so the flag is cleared with it; otherwise the next TrackCursor
// would paste outdated saved pixels onto the new scale.
void CJewelRuler::Redraw() {
  screen_ = renderScale();
  markerDrawn_ = false;
  markerPos_ = 0;
  update();
}

QImage CJewelRuler::renderScale() {
  // At least one pixel each way, since QPainter cannot paint on a null image.
  QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  image.fill(buttonFace(*this));
  QPainter p(&image);
  // The control bar's borders: light top and left, shadow bottom and right.
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, 0, image.width() - 1, 0);
  p.drawLine(0, 0, 0, image.height() - 1);
  p.setPen(buttonShadow(*this));
  p.drawLine(0, image.height() - 1, image.width() - 1, image.height() - 1);
  p.drawLine(image.width() - 1, 0, image.width() - 1, image.height() - 1);
  if (kind_ == kCorner)
    drawCornerMark(p);
  else
    paintScale(p);
  return image;
}

void CJewelRuler::paintEvent(QPaintEvent*) {
  // Catches a resize that did not come through Redraw. The marker is gone with the old image.
  if (screen_.size() != size()) screen_ = renderScale(), markerDrawn_ = false;
  QPainter p(this);
  p.drawImage(0, 0, screen_);
}

void CJewelRuler::drawCornerMark(QPainter& p) {
  const int d = 7, left = (kRulerThickness - d) / 2, c = left + d / 2;
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(left, left, d - 1, d - 1);
  p.drawLine(c, left - 3, c, left + d + 3 - 1);
  p.drawLine(left + d + 2 - 1, c, left - 3, c);
}

int CJewelRuler::unitPixels() const {
  Size s{view_.GetUnitFactor(), view_.GetUnitFactor()};
  view_.LogicalToDeviceSize(s);
  return kind_ == kVertical ? s.cy : s.cx;
}

// Picks a whole number of units wide enough for about 36 pixels. With u = 100 and 10 pixels to a
// unit, 36 pixels are 360 logical, so b = (360 / 100 + 1) * 100 = 400; the estimate from pixels
// gives 3 * 100, and the larger wins.
int CJewelRuler::majorStepLogical() const {
  const int u = view_.GetUnitFactor();
  const int up = std::max(unitPixels(), 1);
  Size l36{36, 36};
  view_.DeviceToLogicalSize(l36);
  const int along = kind_ == kVertical ? l36.cy : l36.cx;
  const std::int32_t b = (along / u + 1) * u;
  std::int32_t least = b;
  if (kind_ == kVertical) {
    // Room for three stacked digits.
    Size h{0, QFontMetrics(font()).height() - 2};
    view_.DeviceToLogicalSize(h);
    // Grows in steps of b, so it stays a whole number of units: with b = 400 and a digit line of
    // 140, three lines need 420 and the step becomes 800.
    least = b;
    while (least < 3 * h.cy) least += b;
  }
  return std::max(static_cast<std::int32_t>(std::max(36.0 / up, 1.0)) * u, least);
}

int CJewelRuler::majorStepPixels() const {
  Size s{majorStepLogical(), majorStepLogical()};
  view_.LogicalToDeviceSize(s);
  return kind_ == kVertical ? s.cy : s.cx;
}

void CJewelRuler::paintScale(QPainter& p) {
  const bool horz = kind_ == kHorizontal;
  const int u = view_.GetUnitFactor();
  const std::int32_t step = majorStepLogical();
  const int s = majorStepPixels();
  QWidget* client = view_.canvas();
  Point first{0, 0}, last{client->width(), client->height()};
  view_.DeviceToLogicalPoint(first);
  view_.DeviceToLogicalPoint(last);
  const int other = horz ? view_.vertRulerWidth() : view_.horzRulerHeight();
  Size otherLogical{other, other};
  view_.DeviceToLogicalSize(otherLogical);
  const std::int32_t visibleStart = horz ? first.x : first.y, visibleEnd = horz ? last.x : last.y;
  // Starts on a whole unit. With a visible start of 250, step and unit 100, and 53 logical under
  // the other ruler, 200 + 53 = 253 rounds down to 200. The step is a multiple of u as well, so
  // pos / u below leaves no remainder.
  std::int32_t pos = roundDown(towardZero(visibleStart, step) + (horz ? otherLogical.cx : otherLogical.cy), u);

  const QColor face = buttonFace(*this);
  p.setFont(font());
  const QFontMetrics fm(font());
  const int w = width(), h = height();
  // The test on step prevents an endless loop if the mapping yields none.
  for (; pos < visibleEnd && step > 0; pos += step) {
    Size d{pos - visibleStart, pos - visibleStart};
    view_.LogicalToDeviceSize(d);
    // Position in the ruler's own pixels, which begin after the other ruler. A negative t clips
    // the tick itself, though its half and quarter marks may still show.
    const int t = (horz ? d.cx : d.cy) - other;
    p.setPen(buttonShadow(*this));
    if (horz) {
      p.drawLine(t, 0, t, h - 3 - 1);
      p.drawLine(t + s / 2, h - 3, t + s / 2, h / 2 - 3);
      // The mark before t is the three-quarter mark of the preceding step.
      for (int q : {t + s / 4, t - s / 4}) p.drawLine(q, h - 3, q, h - h / 4 - 3);
    } else {
      p.drawLine(0, t, w - 2 - 1, t);
      p.drawLine(w / 2, t + s / 2, w - 2 - 1, t + s / 2);
      for (int q : {t + s / 4, t - s / 4}) p.drawLine(w - w / 4, q, w - 2 - 1, q);
    }
    const QString label = QString::number(pos / u);
    p.setPen(Qt::black);
    // The opaque background blanks the marks already drawn under the label, so text must come
    // after them.
    p.setBackground(face);
    p.setBackgroundMode(Qt::OpaqueMode);
    if (horz) {
      const int tw = fm.horizontalAdvance(label);
      p.drawText(QRect(t - 2 - tw, 2, tw, fm.height()), Qt::AlignRight | Qt::AlignTop, label);
    } else {
      // One digit a line, the last one just above the tick.
      const int line = fm.height() - 2;
      // Runs from the last digit upward: for "12" the 2 lands just above the tick and the 1 a line
      // higher.
      for (int i = int(label.size()) - 1, y = t - line; i >= 0; --i, y -= line)
        p.drawText(QRect(2, y, w - 4, fm.height()), Qt::AlignLeft | Qt::AlignTop, label.mid(i, 1));
    }
    p.setBackgroundMode(Qt::TransparentMode);
  }
  // Drawn after the loop so that the unit's name covers any label or tick at the right end.
  if (horz) {
    const QString name = QStringLiteral(" %1 ").arg(QString::fromStdString(GetUnitName(view_.m_nUnits, false, true)));
    const int tw = fm.horizontalAdvance(name);
    p.setPen(Qt::black);
    p.setBackground(face);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.drawText(QRect(w - 3 - tw, h / 2 - fm.height() / 2 - 2, tw, fm.height()), Qt::AlignLeft | Qt::AlignTop, name);
    p.setBackgroundMode(Qt::TransparentMode);
  }
}

QImage CJewelRuler::markerImage() const {
  const bool horz = kind_ == kHorizontal;
  QImage m(horz ? kMarkerSpan : kRulerThickness, horz ? kRulerThickness : kMarkerSpan, QImage::Format_ARGB32);
  m.fill(Qt::transparent);
  QPainter p(&m);
  p.setPen(Qt::black);
  // Forms a full-length line with a small head at the outer edge, 5 pixels wide, then 3, then 1.
  const int c = kMarkerSpan / 2;
  if (horz) {
    p.drawLine(c, 0, c, kRulerThickness - 1);
    p.drawLine(0, 0, kMarkerSpan - 1, 0);
    p.drawLine(1, 1, kMarkerSpan - 2, 1);
  } else {
    p.drawLine(0, c, kRulerThickness - 1, c);
    p.drawLine(0, 0, 0, kMarkerSpan - 1);
    p.drawLine(1, 1, 1, kMarkerSpan - 2);
  }
  return m;
}

// Takes client pixels of the view, not of the ruler, and converts them by taking off the other
// ruler's thickness. Does nothing for the corner box or a hidden ruler.
void CJewelRuler::TrackCursor(int x, int y) {
  if (kind_ == kCorner || isHidden()) return;
  if (screen_.size() != size()) screen_ = renderScale(), markerDrawn_ = false;
  const bool horz = kind_ == kHorizontal;
  const int pos = horz ? x - view_.vertRulerWidth() : y - view_.horzRulerHeight();
  const QImage marker = markerImage();
  const QPoint half = horz ? QPoint(kMarkerSpan / 2, 0) : QPoint(0, kMarkerSpan / 2);
  QPainter p(&screen_);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Restoring must precede the copy below: where the old and new positions overlap, saved_ would
  // otherwise pick up the old marker and leave a trail.
  if (markerDrawn_) p.drawImage((horz ? QPoint(markerPos_, 0) : QPoint(0, markerPos_)) - half, saved_);
  const QPoint at = (horz ? QPoint(pos, 0) : QPoint(0, pos)) - half;
  saved_ = screen_.copy(QRect(at, marker.size()));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(at, marker);
  markerPos_ = pos;
  markerDrawn_ = true;
  update();
}

void CJewelRuler::mousePressEvent(QMouseEvent* e) {
  // Sent on the press rather than the release, so the button is still down when the signal
  // arrives.
  if (kind_ == kCorner && e->button() == Qt::LeftButton) emit cornerClicked();
}

void CJewelRuler::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt's default handler would call mousePressEvent again; this override does not, so a double
  // click on the corner box emits cornerClicked once.
  if (kind_ != kCorner && e->button() == Qt::LeftButton) emit rulerDoubleClicked();
}

void CJewelRuler::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // Adds the offset that TrackCursor takes off again, so moves over the ruler and over the page
  // share one path.
  if (kind_ == kHorizontal)
    TrackCursor(p.x() + view_.vertRulerWidth(), p.y());
  else if (kind_ == kVertical)
    TrackCursor(p.x(), p.y() + view_.horzRulerHeight());
}

}  // namespace discforge::jewel
